#pragma once
// The DirectStorage run-time module that the engine start loads for the asynchronous file reader.
// It exists only on Windows: here loading reports the module missing, exactly as the Windows build
// does on a machine without it, and the reader takes its ordinary path.
// Loads the module unless it is loaded; false (with the error message) when it is not available.
bool loadDirectStorageRuntime();
// True only when the module and its three entry points were found.
bool isDirectStorageRuntimeLoaded();
// Forgets the entry points and frees the module (engine shut-down).
void unloadDirectStorageRuntime();
