#include "base/misc/StdOutLogSink.h"

#include <cstdio>

namespace std_out_log_sink_detail
{
// One write per message: the stream's own lock keeps concurrent messages whole.
void writeAndFlush(std::FILE* stream, const char* text, uint32_t length)
{
    if (length > 0)
        std::fwrite(text, 1, length, stream);
    std::fflush(stream);
}
}

void StdOutLogSink::print(const char* text, uint32_t length)
{
    std_out_log_sink_detail::writeAndFlush(stdout, text, length);
}

void StdOutLogSink::printWarning(const char* text, uint32_t length)
{
    std_out_log_sink_detail::writeAndFlush(stdout, text, length);
}

void StdOutLogSink::printError(const char* text, uint32_t length)
{
    std_out_log_sink_detail::writeAndFlush(stderr, text, length);
}

bool StdOutLogSink::open()
{
    return true;
}

void StdOutLogSink::flush()
{
}
