#pragma once
// Indented, printf-style writer for the target-language code writers. Callers print whole lines;
// every print starts with the current indentation.
#include <cstdint>
#include <string>

#include "base/3d/shader/ChunkedBuffer.h"

class CodeWriter
{
public:
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Changes the indentation by delta spaces; it never drops below 0.
    void indent(int32_t delta);

    int32_t getIndentation() const { return mIndentation; }
    ChunkedBuffer& getBuffer() { return mBuffer; }

private:
    ChunkedBuffer mBuffer;
    int32_t mIndentation = 0;
    std::string mIndentText;
};
