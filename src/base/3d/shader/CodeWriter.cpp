#include "base/3d/shader/CodeWriter.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

void CodeWriter::print(const char* format, ...)
{
    mBuffer.append(mIndentText);
    char stackText[256];
    va_list args;
    va_start(args, format);
    int needed = std::vsnprintf(stackText, sizeof(stackText), format, args);
    va_end(args);
    if (needed < 0)
        return;
    if (needed < int(sizeof(stackText)))
    {
        mBuffer.append(stackText, uint32_t(needed));
        return;
    }
    std::unique_ptr<char[]> heapText(new char[size_t(needed) + 1]);
    va_start(args, format);
    std::vsnprintf(heapText.get(), size_t(needed) + 1, format, args);
    va_end(args);
    mBuffer.append(heapText.get(), uint32_t(needed));
}

void CodeWriter::indent(int32_t delta)
{
    int64_t level = int64_t(mIndentation) + delta;
    mIndentation = level < 0 ? 0 : int32_t(level);
    mIndentText.assign(size_t(mIndentation), ' ');
}
