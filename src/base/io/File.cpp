#include "base/io/File.h"

#include <cstring>

uint32_t File::writeTextCRLF(const char* text, uint32_t length)
{
    if (text == nullptr || length == 0)
        return 0;
    uint32_t total = 0;
    uint32_t runStart = 0;
    for (;;)
    {
        const void* found = std::memchr(text + runStart, '\n', length - runStart);
        uint32_t runEnd = found != nullptr ? static_cast<uint32_t>(static_cast<const char*>(found) - text) : length;
        if (runEnd > runStart)
            total += write(text + runStart, runEnd - runStart);
        if (found == nullptr)
            return total;
        total += write("\r\n", 2);
        runStart = runEnd + 1;
    }
}
