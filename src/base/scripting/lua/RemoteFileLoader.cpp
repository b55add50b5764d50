#include "base/scripting/lua/RemoteFileLoader.h"

#include <algorithm>
#include <cstring>

#include "base/io/FileManager.h"
#include "base/misc/BitStream.h"
#include "base/misc/Log.h"
#include "base/scripting/lua/DebugWireProtocol.h"
#include "base/scripting/lua/RemoteFileChannel.h"

namespace remote_file_loader_detail
{
bool climbsOut(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (end - start == 2 && path.compare(start, 2, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}
} // namespace remote_file_loader_detail

bool isRemoteScriptPath(const char* path, bool isAbsolute, std::string& relativePath)
{
    if (path == nullptr)
        return false;
    if (isAbsolute)
    {
        std::string root = FileManager::getInstance().getBaseDirectory();
        size_t rootLength = root.size();
        if (rootLength == 0 || std::strncmp(path, root.c_str(), rootLength) != 0)
            return false;
        // "/data" must not take in "/database/...": the root ends at a separator.
        if (root.back() != '/' && root.back() != '\\' && path[rootLength] != '/' && path[rootLength] != '\\')
            return false;
        relativePath = path + rootLength;
        while (!relativePath.empty() && (relativePath[0] == '/' || relativePath[0] == '\\'))
            relativePath.erase(0, 1);
    }
    else
    {
        relativePath = path;
    }
    if (remote_file_loader_detail::climbsOut(relativePath))
        return false;
    size_t dot = relativePath.rfind('.');
    if (dot == std::string::npos)
        return false;
    return relativePath.compare(dot, std::string::npos, ".lua") == 0 ||
           relativePath.compare(dot, std::string::npos, ".xml") == 0;
}

TCPDebugListener::OurFile::OurFile(std::shared_ptr<RemoteFileChannel> channel, uint32_t handle, uint64_t size,
                                   uint64_t modificationTime, std::vector<uint8_t> prefetch)
    : mChannel(std::move(channel)), mHandle(handle), mSize(size), mModificationTime(modificationTime),
      mPrefetch(std::move(prefetch))
{
}

TCPDebugListener::OurFile::~OurFile()
{
    // A closed channel drops the message: the connection it belonged to is gone.
    mChannel->sendClose(mHandle);
    Log::getInstance().print("FS: closed handle %u\n", mHandle);
}

uint32_t TCPDebugListener::OurFile::read(void* buffer, uint32_t size)
{
    uint64_t n = size;
    if (mPosition + n > mSize)
        n = mSize > mPosition ? mSize - mPosition : 0;
    if (n == 0)
        return 0;
    uint8_t* destination = static_cast<uint8_t*>(buffer);
    uint32_t prefetched = 0;
    if (mPosition < mPrefetch.size())
    {
        prefetched = static_cast<uint32_t>(std::min<uint64_t>(mPrefetch.size() - mPosition, n));
        std::memcpy(destination, mPrefetch.data() + mPosition, prefetched);
        mPosition += prefetched;
        n -= prefetched;
        destination += prefetched;
        if (n == 0)
            return prefetched;
    }
    // Every chunk request goes out before the first reply is awaited, so the transfers overlap.
    std::vector<uint32_t> requests;
    std::vector<uint32_t> chunkSizes;
    for (uint64_t offset = 0; offset < n; offset += RemoteFileChannel::MAX_READ_CHUNK)
    {
        uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(n - offset, RemoteFileChannel::MAX_READ_CHUNK));
        requests.push_back(mChannel->sendReadRequest(mHandle, mPosition + offset, chunk));
        chunkSizes.push_back(chunk);
    }
    bool failed = false;
    for (size_t i = 0; i < requests.size(); ++i)
    {
        BitStream* reply = mChannel->waitForReply(requests[i]);
        if (reply == nullptr)
        {
            failed = true;
            continue;
        }
        int32_t status = static_cast<int32_t>(DebugWire::readU32(*reply));
        if (status < 0)
        {
            failed = true;
        }
        else
        {
            uint32_t byteCount = DebugWire::readU32(*reply);
            DebugWire::readU64(*reply);
            // The debugger's count is not trusted: never more than this chunk asked for (the
            // caller's buffer ends there) nor more than the frame holds.
            uint32_t copyCount = std::min(byteCount, chunkSizes[i]);
            std::vector<uint8_t> bytes(copyCount);
            if (copyCount > 0 && !reply->readAlignedBytes(bytes.data(), copyCount))
            {
                failed = true;
            }
            else
            {
                std::memcpy(destination, bytes.data(), copyCount);
                destination += copyCount;
            }
        }
        delete reply;
    }
    mPosition += n;
    Log::getInstance().print("FS: read %u+%u bytes from handle %u\n", prefetched, static_cast<uint32_t>(n), mHandle);
    if (failed)
        return IO_ERROR;
    return prefetched + static_cast<uint32_t>(n);
}

bool TCPDebugListener::OurFile::seek(uint64_t position)
{
    if (position > mSize)
        return false;
    mPosition = position;
    return true;
}

TCPDebugListener::OurFileLoader::OurFileLoader(uint32_t priority, std::shared_ptr<RemoteFileChannel> channel)
    : IFileLoader(priority), mChannel(std::move(channel))
{
}

File* TCPDebugListener::OurFileLoader::openFile(const char* path, int32_t mode, bool isAbsolute, bool async)
{
    (void)async;
    if (mode != 0)
        return nullptr;
    std::string relativePath;
    if (!isRemoteScriptPath(path, isAbsolute, relativePath))
        return nullptr;
    uint32_t handle = mChannel->allocateHandle();
    BitStream* reply = mChannel->waitForReply(mChannel->sendOpenRequest(handle, relativePath));
    if (reply == nullptr)
        return nullptr;
    int32_t status = static_cast<int32_t>(DebugWire::readU32(*reply));
    if (status < 0)
    {
        delete reply;
        return nullptr;
    }
    uint64_t size = DebugWire::readU64(*reply);
    uint64_t modificationTime = DebugWire::readU64(*reply);
    uint32_t prefetchLength = DebugWire::readU32(*reply);
    // A prefetch longer than the file or than the frame is a broken reply, not a file.
    uint32_t remainingBytes = (reply->getWriteOffset() - ((reply->getReadOffset() + 7) & ~7u)) / 8;
    if (prefetchLength > size || prefetchLength > remainingBytes)
    {
        Log::getInstance().printError("Error: FS: bad open reply for %s\n", path);
        delete reply;
        mChannel->sendClose(handle);
        return nullptr;
    }
    std::vector<uint8_t> prefetch(prefetchLength);
    if (prefetchLength > 0)
        reply->readAlignedBytes(prefetch.data(), prefetchLength);
    delete reply;
    File* file = new OurFile(mChannel, handle, size, modificationTime, std::move(prefetch));
    Log::getInstance().print("FS: opened %s handle %u with %u bytes prefetched\n", path, handle, prefetchLength);
    return file;
}

void TCPDebugListener::OurFileLoader::listDirectory(const char* path, std::vector<FileEntry>& entries)
{
    BitStream* reply = mChannel->waitForReply(mChannel->sendListRequest(path != nullptr ? path : ""));
    if (reply == nullptr)
        return;
    int32_t status = static_cast<int32_t>(DebugWire::readU32(*reply));
    if (status >= 0)
    {
        uint32_t count = DebugWire::readU32(*reply);
        uint32_t added = 0;
        // Each entry takes at least 19 bytes, so a count beyond what the frame holds stops early.
        while (added < count && reply->getReadOffset() + 19 * 8 <= reply->getWriteOffset())
        {
            FileEntry entry;
            entry.name = DebugWire::readString(*reply);
            entry.kind = DebugWire::readU8(*reply);
            entry.size = DebugWire::readU64(*reply);
            entry.modificationTime = DebugWire::readU64(*reply);
            entries.push_back(std::move(entry));
            ++added;
        }
        Log::getInstance().print("FS: found %u files from %s\n", count, path);
    }
    delete reply;
}

bool TCPDebugListener::OurFileLoader::fileExists(const char* path, bool isAbsolute)
{
    std::string relativePath;
    if (!isRemoteScriptPath(path, isAbsolute, relativePath))
        return false;
    BitStream* reply = mChannel->waitForReply(mChannel->sendExistsRequest(relativePath));
    if (reply == nullptr)
        return false;
    uint8_t exists = DebugWire::readU8(*reply);
    delete reply;
    Log::getInstance().print("FS: file %s %s exist\n", path, exists != 0 ? "does" : "does NOT");
    return exists != 0;
}
