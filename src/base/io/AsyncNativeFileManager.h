#pragma once
// Asynchronous reading of files on disk. DirectStorage does not exist on Linux, so the service is
// unavailable exactly as on a Windows machine without it: init fails and every open returns null,
// and callers read through ordinary files instead.
#include "base/io/DirectStorageAsyncNativeFile.h"

class AsyncNativeFileManager
{
public:
    static AsyncNativeFileManager& getInstance();

    // Configures the reader for the drive that holds path; false when the service is unavailable.
    bool init(const char* path);
    // Null for a null path or before a successful init.
    DirectStorageAsyncNativeFile* openFile(const char* path);

private:
    AsyncNativeFileManager() = default;

    bool mInitialized = false;
};
