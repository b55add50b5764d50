#include "base/misc/Log.h"

#include <cstdio>

void formatToBuffer(LogFormatBuffer& buffer, const char* format, va_list args)
{
    buffer.setSize(buffer.capacity());
    va_list copy;
    va_copy(copy, args);
    int needed = std::vsnprintf(buffer.data(), buffer.capacity(), format, copy);
    va_end(copy);
    if (needed < 0)
    {
        buffer.setSize(1);
        buffer[0] = '\0';
        return;
    }
    uint32_t length = static_cast<uint32_t>(needed);
    if (length < buffer.capacity())
    {
        buffer.setSize(length + 1);
        return;
    }
    buffer.setSize(0);
    buffer.reserve(length + 1);
    buffer.setSize(length + 1);
    va_copy(copy, args);
    std::vsnprintf(buffer.data(), length + 1, format, copy);
    va_end(copy);
}

namespace
{
// Formats the message on the caller's stack and hands it on; the heap block, if any, is freed by
// the buffer's destructor even when a sink unwinds.
template <typename Dispatch>
Log& formatAndDispatch(Log& log, const char* format, va_list args, Dispatch dispatch)
{
    LogFormatBuffer buffer;
    formatToBuffer(buffer, format, args);
    return (log.*dispatch)(buffer.data(), buffer.size() - 1);
}
}

Log::Log() = default;

Log& Log::getInstance()
{
    // Function-local static: thread-safe one-time creation. The table lives inside the hub and has
    // nothing to free, so messages printed from other static destructors at exit stay safe.
    static Log instance;
    return instance;
}

Log& Log::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
    return *this;
}

Log& Log::printWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintWarning(format, args);
    va_end(args);
    return *this;
}

Log& Log::printError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintError(format, args);
    va_end(args);
    return *this;
}

Log& Log::vprint(const char* format, va_list args)
{
    return formatAndDispatch(*this, format, args, &Log::dispatchPrint);
}

Log& Log::vprintWarning(const char* format, va_list args)
{
    return formatAndDispatch(*this, format, args, &Log::dispatchWarning);
}

Log& Log::vprintError(const char* format, va_list args)
{
    return formatAndDispatch(*this, format, args, &Log::dispatchError);
}

// Count is read once: a sink added or removed from inside a sink call does not change this pass.
Log& Log::dispatchPrint(const char* text, uint32_t length)
{
    uint32_t count = mTable.count;
    for (uint32_t i = 0; i < count; ++i)
        mTable.sinks[i]->print(text, length);
    return *this;
}

Log& Log::dispatchWarning(const char* text, uint32_t length)
{
    uint32_t count = mTable.count;
    for (uint32_t i = 0; i < count; ++i)
        mTable.sinks[i]->printWarning(text, length);
    return *this;
}

Log& Log::dispatchError(const char* text, uint32_t length)
{
    uint32_t count = mTable.count;
    for (uint32_t i = 0; i < count; ++i)
        mTable.sinks[i]->printError(text, length);
    return *this;
}

void Log::addSink(ILogSink* sink)
{
    if (sink == nullptr)
        return;
    if (mTable.count >= MAX_SINKS)
    {
        printError("Internal Error: Log: cannot register more than %u log sinks\n", MAX_SINKS);
        return;
    }
    mTable.sinks[mTable.count++] = sink;
}

void Log::removeSink(ILogSink* sink)
{
    SinkTable& table = mTable;
    for (uint32_t i = 0; i < table.count; ++i)
    {
        if (table.sinks[i] != sink)
            continue;
        for (uint32_t j = i + 1; j < table.count; ++j)
            table.sinks[j - 1] = table.sinks[j];
        table.sinks[--table.count] = nullptr;
        return;
    }
}

uint32_t Log::getNumSinks() const
{
    return mTable.count;
}
