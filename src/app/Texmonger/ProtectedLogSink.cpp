#include "app/Texmonger/ProtectedLogSink.h"

#include <cstdio>
#include <cstring>

#include "base/platform/PlatformThread.h"

ProtectedLogSink::ProtectedLogSink(ILogSink* target)
    : mTarget(target)
{
}

ProtectedLogSink::~ProtectedLogSink() = default;

void ProtectedLogSink::print(const char* text, uint32_t length)
{
    write(text, length, 0);
}

void ProtectedLogSink::printWarning(const char* text, uint32_t length)
{
    write(text, length, 1);
}

void ProtectedLogSink::printError(const char* text, uint32_t length)
{
    write(text, length, 2);
}

bool ProtectedLogSink::open()
{
    return true;
}

void ProtectedLogSink::flush()
{
}

void ProtectedLogSink::beginJob()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mJobNumbers[platformCurrentThreadId()] = mNextJobNumber++;
}

void ProtectedLogSink::setCurrentFile(const char* fileName)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mCurrentFiles[platformCurrentThreadId()] = fileName != nullptr ? fileName : "";
}

void ProtectedLogSink::clearCurrentFile()
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    mCurrentFiles.erase(platformCurrentThreadId());
}

void ProtectedLogSink::write(const char* text, uint32_t length, int channel)
{
    std::lock_guard<std::recursive_mutex> lock(mLock);
    uint64_t threadId = platformCurrentThreadId();
    std::string line;
    int32_t jobNumber = mJobNumbers[threadId];
    if (jobNumber != 0)
    {
        char prefix[32];
        std::snprintf(prefix, sizeof(prefix), "%5d: ", jobNumber);
        line += prefix;
    }
    // The hub's texts end in a NUL, but other callers hand over exactly length bytes; the message
    // ends at whichever comes first, so a text with an early NUL is cut there.
    size_t textLength = text != nullptr ? strnlen(text, length) : 0;
    if (textLength > 0 && text[textLength - 1] == '\n')
        --textLength;
    line.append(text != nullptr ? text : "", textLength);
    const std::string& fileName = mCurrentFiles[threadId];
    if (!fileName.empty())
    {
        line += " [";
        line += fileName;
        line += "]";
    }
    line += '\n';
    uint32_t lineLength = static_cast<uint32_t>(line.size());
    if (channel == 0)
    {
        mTarget->print(line.c_str(), lineLength);
    }
    else if (channel == 1)
    {
        ++mWarningCount;
        mTarget->printWarning(line.c_str(), lineLength);
    }
    else
    {
        mTarget->printError(line.c_str(), lineLength);
    }
}
