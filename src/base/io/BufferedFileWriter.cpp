#include "base/io/BufferedFileWriter.h"

#include <cstring>

BufferedFileWriter::BufferedFileWriter(File* file, bool owning)
    : mFile(file), mOwning(owning), mBuffer(new uint8_t[BUFFER_SIZE])
{
}

BufferedFileWriter::~BufferedFileWriter()
{
    if (mFile && mFile->isOpen())
        flush();
    if (mOwning)
        delete mFile;
}

bool BufferedFileWriter::flush()
{
    if (mUsed == 0)
        return !mFailed;
    if (!mFile)
    {
        mFailed = true;
        return false;
    }
    const uint32_t pending = mUsed;
    const uint32_t written = mFile->write(mBuffer.get(), pending);
    // Whatever was not accepted is dropped with the failure: the output is broken from here on, and
    // handing the same bytes over again later would put them out of order.
    mUsed = 0;
    if (written == IO_ERROR || written != pending)
        mFailed = true;
    if (written != IO_ERROR)
        mTotalWritten += written;
    return !mFailed;
}

bool BufferedFileWriter::isOpen()
{
    return mFile && mFile->isOpen();
}

uint32_t BufferedFileWriter::getType()
{
    return mFile ? mFile->getType() : TYPE_STREAM;
}

uint32_t BufferedFileWriter::read(void*, uint32_t)
{
    return IO_ERROR;
}

uint32_t BufferedFileWriter::write(const void* buffer, uint32_t size)
{
    if (!mFile)
    {
        mFailed = true;
        return IO_ERROR;
    }
    const uint8_t* data = static_cast<const uint8_t*>(buffer);
    if (size < BUFFER_SIZE)
    {
        uint32_t left = size;
        while (left > 0)
        {
            const uint32_t piece = left < BUFFER_SIZE - mUsed ? left : BUFFER_SIZE - mUsed;
            std::memcpy(mBuffer.get() + mUsed, data, piece);
            mUsed += piece;
            data += piece;
            left -= piece;
            if (mUsed == BUFFER_SIZE && !flush())
                return IO_ERROR;
        }
        return size;
    }
    if (!flush())
        return IO_ERROR;
    const uint32_t written = mFile->write(data, size);
    if (written == IO_ERROR || written != size)
        mFailed = true;
    if (written == IO_ERROR)
        return IO_ERROR;
    mTotalWritten += written;
    return written == size ? size : IO_ERROR;
}

bool BufferedFileWriter::seek(uint64_t)
{
    return false;
}

int64_t BufferedFileWriter::tell()
{
    return mFile ? mFile->tell() : 0;
}

int64_t BufferedFileWriter::getSize()
{
    return tell() + mUsed;
}
