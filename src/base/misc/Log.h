#pragma once
// The process-wide log hub. Callers format printf-style; the hub formats once on the calling thread
// and hands the finished text with its length to every registered sink. Severity prefixes and the
// closing "\n" belong to the caller's format. The hub takes no lock and owns no sink.
#include <cstdarg>
#include <cstdint>

#include "base/misc/SmallVector.h"

// An output of the log hub. Sinks are called concurrently from any thread and guard their own state.
class ILogSink
{
public:
    virtual ~ILogSink() = default;
    // The text holds exactly length bytes of UTF-8; it need not end in "\n" nor be NUL-terminated.
    virtual void print(const char* text, uint32_t length) = 0;
    virtual void printWarning(const char* text, uint32_t length) = 0;
    virtual void printError(const char* text, uint32_t length) = 0;
    // Prepares the sink and tells whether it can write.
    virtual bool open() = 0;
    virtual void flush() = 0;
};

using LogFormatBuffer = SmallVector<char, 256>;

// Formats into the buffer; the buffer's size counts the closing NUL. Messages of any length are
// formatted whole; a format the formatter rejects gives the empty text.
void formatToBuffer(LogFormatBuffer& buffer, const char* format, va_list args);

class Log
{
public:
    static constexpr uint32_t MAX_SINKS = 6;

    static Log& getInstance();

    Log& print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Log& printWarning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Log& printError(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Log& vprint(const char* format, va_list args);
    Log& vprintWarning(const char* format, va_list args);
    Log& vprintError(const char* format, va_list args);

    // For finished text: no formatting, so "%" in the text stays as it is.
    Log& dispatchPrint(const char* text, uint32_t length);
    Log& dispatchWarning(const char* text, uint32_t length);
    Log& dispatchError(const char* text, uint32_t length);

    // Registration is not synchronised with printing; owners call these from the main thread at
    // their set-up and tear-down. A seventh sink is refused with an internal error message.
    void addSink(ILogSink* sink);
    void removeSink(ILogSink* sink);

    uint32_t getNumSinks() const;

private:
    struct SinkTable
    {
        uint32_t count = 0;
        ILogSink* sinks[MAX_SINKS] = {};
    };

    Log();
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    SinkTable mTable;
};
