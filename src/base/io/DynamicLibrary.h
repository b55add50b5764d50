#pragma once
// Shared objects opened at run time (the Windows build's run-time DLLs). Every library gets an id in
// load order from a process-wide registry; modules stay loaded until the process ends.
#include <cstdint>

// Opens the library by file name (searched like dlopen does). On success stores the new id (1 for the
// first library) and returns true; on failure logs the reason and returns false.
bool loadDynamicLibrary(const char* fileName, int32_t* outId);

// The address of a symbol of a registered library; null for an unknown id or a missing symbol.
void* getDynamicLibrarySymbol(int32_t id, const char* symbolName);
