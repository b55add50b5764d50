#pragma once
// The content hash of mod files: the lower-case hexadecimal MD5 of a file's bytes followed by a
// text. The mod list names the expected hash of every mod; the manager compares it with the
// installed file to find updates, and the script function "getFileMD5" answers it for any file.
// Digests are cached per process by path and text and revalidated by size and modification time.
// Thread-safe: files are read outside the lock, so two threads may hash one file at once.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class File;

class ModHashCache
{
public:
    struct Entry
    {
        int64_t modificationTime = 0;
        int64_t size = 0;
        bool validated = false;
        uint8_t digest[16] = {};
    };

    static ModHashCache& getInstance();

    // Writes the 32 hexadecimal characters (no terminating zero) and returns true; false without a
    // message when the file is missing, of the wrong kind or cannot be read. A ".dlc" path that
    // names a file is hashed by its "dlcDesc.xml" from the archive; an "internalMods/...zaz" file on
    // disk by its "modDesc.xml" from the archive.
    bool computeHash(const char* path, const char* text, char* output, bool useCache);
    // The next lookup of path and text checks the file again.
    void invalidate(const char* path, const char* text);
    size_t getNumEntries();

private:
    using Key = std::array<uint8_t, 16>;
    static Key makeKey(const std::string& path, const char* text);

    std::mutex mLock;
    std::map<Key, Entry> mEntries;
};

// Digest, size and modification time of an open file, its bytes followed by text.
bool hashFileContent(const char* text, File* file, ModHashCache::Entry& entry);
