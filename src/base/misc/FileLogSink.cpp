#include "base/misc/FileLogSink.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

FileLogSink::FileLogSink(const std::string& path, bool timeStamps)
    : mPath(path)
    , mTimeStamps(timeStamps)
{
}

FileLogSink::~FileLogSink() = default;

bool FileLogSink::open()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    int fd = ::open(mPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    mAtLineStart = true;
    ::close(fd);
    return true;
}

void FileLogSink::flush()
{
}

void FileLogSink::printWarning(const char* text, uint32_t length)
{
    print(text, length);
}

void FileLogSink::printError(const char* text, uint32_t length)
{
    print(text, length);
}

void FileLogSink::writePiece(int fd, const char* data, size_t length)
{
    while (length > 0)
    {
        ssize_t written = ::write(fd, data, length);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            // A full disk or any other failure loses this piece only; the log must never stop the
            // program, and reporting through the log from inside it would recurse.
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void FileLogSink::writeTimeStamp(int fd)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[128];
    size_t length = std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M ", &local);
    writePiece(fd, stamp, length);
}

void FileLogSink::print(const char* text, uint32_t length)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (mFirstWrite)
    {
        flags |= O_TRUNC;
        mFirstWrite = false;
    }
    else
    {
        flags |= O_APPEND;
    }
    int fd = ::open(mPath.c_str(), flags, 0644);
    if (fd < 0)
        return;

    uint32_t start = 0;
    bool stamped = false;
    auto stampOnce = [&]() {
        if (mTimeStamps && mAtLineStart && !stamped)
        {
            writeTimeStamp(fd);
            stamped = true;
        }
    };
    for (uint32_t i = 0; i < length; ++i)
    {
        char c = text[i];
        if (c == '\n' || c == '\r')
        {
            if (i > start)
            {
                stampOnce();
                writePiece(fd, text + start, i - start);
            }
            writePiece(fd, "\r\n", 2);
            mAtLineStart = true;
            if (c == '\r' && i + 1 < length && text[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        else if (i == length - 1)
        {
            stampOnce();
            writePiece(fd, text + start, length - start);
            mAtLineStart = false;
        }
    }
    ::close(fd);
}
