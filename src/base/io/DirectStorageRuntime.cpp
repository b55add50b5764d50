#include "base/io/DirectStorageRuntime.h"

#include "base/misc/Log.h"

bool loadDirectStorageRuntime()
{
    // No DirectStorage exists for Linux, so the module is never found.
    Log::getInstance().printError("[DirectStorage] Failed to load dstorage.dll\n");
    return false;
}

bool isDirectStorageRuntimeLoaded()
{
    return false;
}

void unloadDirectStorageRuntime()
{
}
