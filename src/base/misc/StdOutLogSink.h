#pragma once
// The log sink that copies every message to the process's standard streams: errors to standard
// error, plain messages and warnings to standard output, each flushed at once. The programs add it
// first at start-up and remove it last at exit.
#include "base/misc/Log.h"

class StdOutLogSink : public ILogSink
{
public:
    void print(const char* text, uint32_t length) override;
    void printWarning(const char* text, uint32_t length) override;
    void printError(const char* text, uint32_t length) override;
    bool open() override;
    void flush() override;
};
