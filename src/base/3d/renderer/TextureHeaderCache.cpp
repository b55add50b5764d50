#include "base/3d/renderer/TextureHeaderCache.h"

#include "base/2d/ImageUtil.h"

TextureHeaderCache& TextureHeaderCache::getInstance()
{
    static TextureHeaderCache instance;
    return instance;
}

TextureHeaderCache::~TextureHeaderCache()
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& entry : mHeaders)
    {
        delete[] entry.second.headerCopy;
        delete[] entry.second.header.compressedSizes;
        delete[] entry.second.header.data;
    }
    mHeaders.clear();
}

bool TextureHeaderCache::getHeader(const char* path, HeaderEntry& out)
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto found = mHeaders.find(path);
    if (found != mHeaders.end())
    {
        out = found->second;
        return true;
    }
    HeaderEntry entry;
    bool needsFlip = false;
    uint64_t dataPosition = 0;
    uint8_t* headerCopy = nullptr;
    if (!ImageUtil::loadImageHeader(path, true, entry.header, needsFlip, dataPosition, headerCopy))
    {
        delete[] headerCopy;
        delete[] entry.header.compressedSizes;
        delete[] entry.header.data;
        return false;
    }
    entry.needsFlip = needsFlip ? 1 : 0;
    entry.dataPosition = dataPosition;
    entry.headerCopy = headerCopy;
    mHeaders.emplace(path, entry);
    out = entry;
    return true;
}
