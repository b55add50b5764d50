#pragma once
// The headers of texture files (size, format, mip count), read from disk once per file and process,
// for texture streaming, which needs them before it decides what to read. Entries are never evicted:
// a file changed on disk keeps its first header for the rest of the process. A failed read is not
// remembered, so a file that appears later is found.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/2d/ImageDesc.h"

class TextureHeaderCache
{
public:
    // The results of reading one file's header. The arrays it points to (headerCopy and the
    // header's chunk sizes) belong to the cache and live as long as the process.
    struct HeaderEntry
    {
        ImageDesc header;
        uint8_t needsFlip = 0;
        // Where the texel data starts in the file.
        uint64_t dataPosition = 0;
        const uint8_t* headerCopy = nullptr;
    };

    static TextureHeaderCache& getInstance();

    TextureHeaderCache() = default;
    // Frees every entry's arrays.
    ~TextureHeaderCache();
    TextureHeaderCache(const TextureHeaderCache&) = delete;
    TextureHeaderCache& operator=(const TextureHeaderCache&) = delete;

    // The cached header of path, read on the first request; false (nothing cached) when the file
    // cannot be read. Callers of a first request for the same file wait for each other.
    bool getHeader(const char* path, HeaderEntry& out);

private:
    std::mutex mMutex;
    std::unordered_map<std::string, HeaderEntry> mHeaders;
};
