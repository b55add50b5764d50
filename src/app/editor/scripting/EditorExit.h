#pragma once
// The editor script function "editorExit" (exit code): ends the editor's main loop so that the
// process exits with the given code. Scripts use it to end unattended editor runs.
#include <cstdint>

// Nothing happens outside a running editor application.
void editorExit(int32_t exitCode);
