#include "base/io/ZipReadStream.h"

#include <algorithm>
#include <cstring>

#include <unzip.h>

namespace zip_read_stream_detail
{
voidpf ZCALLBACK openStream(voidpf opaque, const void*, int)
{
    return opaque;
}

uLong ZCALLBACK readStream(voidpf, voidpf stream, void* buffer, uLong size)
{
    return static_cast<uLong>(static_cast<ZipReadStream*>(stream)->read(buffer, size));
}

uLong ZCALLBACK writeStream(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK tellStream(voidpf, voidpf stream)
{
    return static_cast<ZipReadStream*>(stream)->tell();
}

long ZCALLBACK seekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    return static_cast<long>(static_cast<ZipReadStream*>(stream)->seek(offset, origin));
}

int ZCALLBACK closeStream(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK errorStream(voidpf, voidpf stream)
{
    return static_cast<ZipReadStream*>(stream)->error();
}
}

void* ZipReadStream::openZip(const char* path)
{
    if (!mFile.isOpen())
        return nullptr;
    const int64_t size = mFile.getSize();
    mFileSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    zlib_filefunc64_def functions;
    functions.zopen64_file = zip_read_stream_detail::openStream;
    functions.zread_file = zip_read_stream_detail::readStream;
    functions.zwrite_file = zip_read_stream_detail::writeStream;
    functions.ztell64_file = zip_read_stream_detail::tellStream;
    functions.zseek64_file = zip_read_stream_detail::seekStream;
    functions.zclose_file = zip_read_stream_detail::closeStream;
    functions.zerror_file = zip_read_stream_detail::errorStream;
    functions.opaque = this;
    return unzOpen2_64(path, &functions);
}

ZipReadStream::Window* ZipReadStream::windowFor(uint64_t position)
{
    if (position >= mFileSize)
        return nullptr;
    Window* oldest = &mWindows[0];
    Window* newest = &mWindows[0];
    for (uint32_t i = 0; i < NUM_WINDOWS; ++i)
    {
        Window& window = mWindows[i];
        if (window.length != 0 && position >= window.start && position - window.start < window.length)
        {
            window.lastUse = ++mUseCounter;
            return &window;
        }
        if (window.lastUse < oldest->lastUse)
            oldest = &window;
        if (window.lastUse > newest->lastUse)
            newest = &window;
    }
    // A run of reads that goes on past the end of a window refills that window, so that the other
    // run (the central directory while the entries are read, or the reverse) keeps its own.
    Window* target = oldest;
    for (uint32_t i = 0; i < NUM_WINDOWS; ++i)
    {
        const Window& window = mWindows[i];
        const uint64_t end = window.start + window.length;
        if (window.length != 0 && position >= end && position - end < WINDOW_SIZE)
        {
            target = &mWindows[i];
            break;
        }
    }
    // minizip looks for the end records by stepping backwards from the end of the file; a window
    // that ends where the last one starts serves those steps in one read instead of one each.
    uint64_t start = position;
    if (target == oldest && newest->length != 0 && position < newest->start &&
        newest->start - position <= WINDOW_SIZE)
        start = newest->start >= WINDOW_SIZE ? newest->start - WINDOW_SIZE : 0;
    if (!mFile.seek(start))
    {
        mIoError = true;
        return nullptr;
    }
    ++mDiskReads;
    const uint32_t n = mFile.read(target->bytes, WINDOW_SIZE);
    if (n == File::IO_ERROR)
    {
        target->length = 0;
        mIoError = true;
        return nullptr;
    }
    target->start = start;
    target->length = n;
    target->lastUse = ++mUseCounter;
    return position - start < n ? target : nullptr;
}

uint64_t ZipReadStream::read(void* buffer, uint64_t size)
{
    uint64_t copied = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (copied < size)
    {
        Window* window = windowFor(mPosition);
        if (window == nullptr)
            break;
        const uint64_t offset = mPosition - window->start;
        const uint64_t count = std::min<uint64_t>(window->length - offset, size - copied);
        std::memcpy(out + copied, window->bytes + offset, count);
        mPosition += count;
        copied += count;
    }
    return copied;
}

int64_t ZipReadStream::seek(uint64_t offset, int origin)
{
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        mPosition = offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_CUR:
        mPosition += offset;
        return 0;
    case ZLIB_FILEFUNC_SEEK_END:
    {
        const int64_t size = mFile.getSize();
        mPosition = static_cast<uint64_t>(size > 0 ? size : 0) - offset;
        return 0;
    }
    default:
        return -1;
    }
}
