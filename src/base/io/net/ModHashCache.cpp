#include "base/io/net/ModHashCache.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Md5Hash.h"

namespace mod_hash_cache_detail
{
// Mixed into cache keys, so a key never equals the plain digest of a path.
const char KEY_SALT[4] = {'V', 'm', 'h', 'c'};
constexpr uint32_t OPEN_READ = 0;

bool endsWithNoCase(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

// The file a path's hash is made of, and whether it must be a file on disk (else one from an
// archive).
void chooseFile(const std::string& path, std::string& chosen, bool& onDisk)
{
    chosen = path;
    onDisk = true;
    if (path.size() > 3 && endsWithNoCase(path, ".dlc") && getPathType(path.c_str()) == 1)
    {
        chosen = path.substr(0, path.size() - 4) + "/dlcDesc.xml";
        onDisk = false;
    }
    else if (endsWithNoCase(path, ".zaz") && path.size() >= 13 && strncasecmp(path.c_str(), "internalMods/", 13) == 0)
    {
        std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), OPEN_READ, false));
        if (file != nullptr && file->isOpen() && file->getType() == File::TYPE_DISK)
        {
            chosen = path.substr(0, path.size() - 4) + "/modDesc.xml";
            onDisk = false;
        }
    }
    if (chosen.size() > 1023)
        chosen.resize(1023);
}

File* openChosen(const std::string& chosen, bool onDisk)
{
    File* file = FileManager::getInstance().openFile(chosen.c_str(), OPEN_READ, false);
    if (file == nullptr)
        return nullptr;
    if (!file->isOpen() || (file->getType() == File::TYPE_DISK) != onDisk)
    {
        delete file;
        return nullptr;
    }
    return file;
}

void writeHex(const uint8_t* digest, char* output)
{
    static const char DIGITS[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
    {
        output[i * 2] = DIGITS[digest[i] >> 4];
        output[i * 2 + 1] = DIGITS[digest[i] & 15];
    }
}
}

bool hashFileContent(const char* text, File* file, ModHashCache::Entry& entry)
{
    const int64_t size = file->getSize();
    if (size < 0)
        return false;
    Md5Hash md5;
    if (size >= 1)
    {
        std::vector<uint8_t> chunk(static_cast<size_t>(size < 1048576 ? size : 1048576));
        for (;;)
        {
            const uint32_t got = file->read(chunk.data(), static_cast<uint32_t>(chunk.size()));
            if (got == File::IO_ERROR)
                return false;
            if (got == 0)
                break;
            md5.update(chunk.data(), got);
        }
    }
    if (text != nullptr && text[0] != '\0')
        md5.update(text, std::strlen(text));
    md5.final(entry.digest);
    entry.size = size;
    entry.modificationTime = file->getModificationTime();
    entry.validated = true;
    return true;
}

ModHashCache& ModHashCache::getInstance()
{
    static ModHashCache cache;
    return cache;
}

ModHashCache::Key ModHashCache::makeKey(const std::string& path, const char* text)
{
    uint8_t pathDigest[16];
    Md5Hash::compute(path.data(), path.size(), pathDigest);
    Md5Hash md5;
    md5.update(pathDigest, sizeof(pathDigest));
    md5.update(mod_hash_cache_detail::KEY_SALT, sizeof(mod_hash_cache_detail::KEY_SALT));
    if (text != nullptr)
        md5.update(text, std::strlen(text));
    Key key;
    md5.final(key.data());
    return key;
}

bool ModHashCache::computeHash(const char* path, const char* text, char* output, bool useCache)
{
    using namespace mod_hash_cache_detail;
    if (path == nullptr || output == nullptr)
        return false;
    std::string chosen;
    bool onDisk = true;
    chooseFile(path, chosen, onDisk);
    Entry entry;
    if (!useCache)
    {
        std::unique_ptr<File> file(openChosen(chosen, onDisk));
        if (file == nullptr || !hashFileContent(text, file.get(), entry))
            return false;
        writeHex(entry.digest, output);
        return true;
    }
    const Key key = makeKey(chosen, text);
    {
        std::lock_guard<std::mutex> lock(mLock);
        auto found = mEntries.find(key);
        if (found != mEntries.end())
        {
            if (found->second.validated)
            {
                writeHex(found->second.digest, output);
                return true;
            }
            std::unique_ptr<File> file(openChosen(chosen, onDisk));
            if (file == nullptr)
            {
                mEntries.erase(found);
                return false;
            }
            if (file->getSize() == found->second.size && file->getModificationTime() == found->second.modificationTime)
            {
                found->second.validated = true;
                writeHex(found->second.digest, output);
                return true;
            }
        }
    }
    std::unique_ptr<File> file(openChosen(chosen, onDisk));
    if (file == nullptr || !hashFileContent(text, file.get(), entry))
        return false;
    {
        std::lock_guard<std::mutex> lock(mLock);
        mEntries.emplace(key, entry);
    }
    writeHex(entry.digest, output);
    return true;
}

void ModHashCache::invalidate(const char* path, const char* text)
{
    const Key key = makeKey(path != nullptr ? path : "", text);
    std::lock_guard<std::mutex> lock(mLock);
    auto found = mEntries.find(key);
    if (found != mEntries.end())
        found->second.validated = false;
}

size_t ModHashCache::getNumEntries()
{
    std::lock_guard<std::mutex> lock(mLock);
    return mEntries.size();
}
