#include "base/io/ZIPFile.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include <unzip.h>

#include "base/io/ZipReadStream.h"
#include "base/misc/Log.h"

namespace zip_file_detail
{
// The buffer grows with what really inflates, so a lying size costs no more than the true data.
constexpr uint32_t FIRST_READ_CHUNK = 1u << 20;
// Forward seeks of a streamed entry inflate into this much scratch space at a time.
constexpr uint32_t SKIP_CHUNK = 16384;

void reportDamaged(const char* name)
{
    Log::getInstance().printError("Error: Damaged zip entry '%s'.\n", name);
}
}

ZIPFile::ZIPFile(void* unzHandle, const char* name, uint32_t size, int64_t time) : mTime(time)
{
    unzFile zip = static_cast<unzFile>(unzHandle);
    if (zip == nullptr || name == nullptr)
        return;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
    {
        zip_file_detail::reportDamaged(name);
        return;
    }
    uint32_t capacity = std::max<uint32_t>(1, std::min(size, zip_file_detail::FIRST_READ_CHUNK));
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[capacity]);
    uint32_t done = 0;
    bool ok = data != nullptr;
    while (ok && done < size)
    {
        if (done == capacity)
        {
            const uint32_t grown = static_cast<uint32_t>(std::min<uint64_t>(size, uint64_t(capacity) * 2));
            std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[grown]);
            if (!bigger)
            {
                ok = false;
                break;
            }
            std::memcpy(bigger.get(), data.get(), done);
            data = std::move(bigger);
            capacity = grown;
        }
        const int n = unzReadCurrentFile(zip, data.get() + done, capacity - done);
        if (n <= 0)
        {
            ok = false;
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    // The CRC is only known once every byte went through; a mismatch means damaged data.
    const int closed = unzCloseCurrentFile(zip);
    if (!ok || closed != UNZ_OK)
    {
        zip_file_detail::reportDamaged(name);
        return;
    }
    adoptBuffer(data.release(), size);
}

ZIPStreamFile::ZIPStreamFile(const std::string& path, int archiveDescriptor, const char* name,
                             const ZipEntryPosition& position, uint64_t size, int64_t time)
    : mStream(new ZipReadStream()), mName(name != nullptr ? name : ""), mSize(size), mTime(time)
{
    NativeFile& file = mStream->getFile();
    if (!file.open(path.c_str(), NativeFile::MODE_READ, false))
    {
        Log::getInstance().printError("Error: Can't open zip archive '%s' to read '%s'.\n", path.c_str(), mName.c_str());
        return;
    }
    // The entry's position came from the archive object's file; another file now at the path
    // would have other entries there.
    struct stat mine;
    struct stat archive;
    if (fstat(file.getDescriptor(), &mine) != 0 || fstat(archiveDescriptor, &archive) != 0 ||
        mine.st_dev != archive.st_dev || mine.st_ino != archive.st_ino)
    {
        Log::getInstance().printError("Error: Zip archive '%s' was replaced while open; '%s' is not read.\n",
                                      path.c_str(), mName.c_str());
        return;
    }
    unzFile zip = static_cast<unzFile>(mStream->openZip(path.c_str()));
    if (zip == nullptr)
    {
        zip_file_detail::reportDamaged(mName.c_str());
        return;
    }
    unz64_file_pos pos{position.directoryOffset, position.entryNumber};
    if (unzGoToFilePos64(zip, &pos) != UNZ_OK || unzOpenCurrentFile(zip) != UNZ_OK)
    {
        unzClose(zip);
        zip_file_detail::reportDamaged(mName.c_str());
        return;
    }
    mZip = zip;
    mEntryOpen = true;
}

ZIPStreamFile::~ZIPStreamFile()
{
    if (mZip == nullptr)
        return;
    if (mEntryOpen)
        unzCloseCurrentFile(static_cast<unzFile>(mZip));
    unzClose(static_cast<unzFile>(mZip));
}

bool ZIPStreamFile::fail()
{
    if (!mFailed)
        zip_file_detail::reportDamaged(mName.c_str());
    mFailed = true;
    return false;
}

bool ZIPStreamFile::restart()
{
    unzFile zip = static_cast<unzFile>(mZip);
    // The CRC of a partly read entry is not known; closing it says nothing.
    if (mEntryOpen)
        unzCloseCurrentFile(zip);
    mEntryOpen = false;
    mInflated = 0;
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return fail();
    mEntryOpen = true;
    return true;
}

bool ZIPStreamFile::inflate(uint8_t* buffer, uint64_t size)
{
    unzFile zip = static_cast<unzFile>(mZip);
    uint8_t scratch[zip_file_detail::SKIP_CHUNK];
    uint64_t done = 0;
    while (done < size)
    {
        const uint64_t limit = buffer != nullptr ? (1u << 30) : sizeof(scratch);
        const unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(size - done, limit));
        const int n = unzReadCurrentFile(zip, buffer != nullptr ? buffer + done : scratch, chunk);
        if (n <= 0)
            return fail();
        done += static_cast<uint64_t>(n);
        mInflated += static_cast<uint64_t>(n);
    }
    if (mInflated == mSize && mEntryOpen)
    {
        // Every byte went through the CRC now.
        mEntryOpen = false;
        if (unzCloseCurrentFile(zip) != UNZ_OK)
            return fail();
    }
    return true;
}

uint32_t ZIPStreamFile::read(void* buffer, uint32_t size)
{
    if (mZip == nullptr || mFailed)
        return IO_ERROR;
    if (size == 0 || mPosition >= mSize)
        return 0;
    if (mPosition < mInflated && !restart())
        return IO_ERROR;
    if (mInflated < mPosition && !inflate(nullptr, mPosition - mInflated))
        return IO_ERROR;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(size, mSize - mPosition));
    if (!inflate(static_cast<uint8_t*>(buffer), count))
        return IO_ERROR;
    mPosition += count;
    return count;
}

bool ZIPStreamFile::seek(uint64_t position)
{
    mPosition = std::min(position, mSize);
    return true;
}
