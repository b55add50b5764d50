#include "base/io/AsyncNativeFileManager.h"

AsyncNativeFileManager& AsyncNativeFileManager::getInstance()
{
    static AsyncNativeFileManager instance;
    return instance;
}

bool AsyncNativeFileManager::init(const char*)
{
    // No DirectStorage library on this platform: the service stays uninitialised.
    mInitialized = false;
    return false;
}

DirectStorageAsyncNativeFile* AsyncNativeFileManager::openFile(const char* path)
{
    if (path == nullptr || !mInitialized)
        return nullptr;
    return nullptr;
}
