#pragma once
// The editor's crash handler with its default folders: the crash reporter folder below the local
// application-data folder and Wreckscribe from the program folder.
#include "base/platform/CrashHandler.h"

// Installs the handler with "Vantor Crash Reporter/" below the local application-data folder and
// the reporter "Wreckscribe" beside the program. Called first thing in the editor's start-up; a
// second call does nothing, and a folder that cannot be made leaves the editor without crash
// reporting.
void installCrashHandler(const char* version, const char* revision);
