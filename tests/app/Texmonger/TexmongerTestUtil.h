#pragma once
// Shared by Texmonger's tests: a folder loader for plain paths and small file builders.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

namespace texmonger_test
{
inline void ensureNativeFileLoader()
{
    static bool registered = false;
    if (!registered)
    {
        registered = true;
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
    }
}

inline void putWord(std::string& bytes, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// "DDS " and a 124-byte header of an 8-bit RGBA image, optionally with the tool's stamp words.
inline std::string makeDdsHeader(uint32_t marker, uint32_t stampFlags, const char* fourCC = nullptr)
{
    std::string bytes(128, '\0');
    std::memcpy(&bytes[0], "DDS ", 4);
    putWord(bytes, 4, 124);
    putWord(bytes, 8, 0x1007);
    putWord(bytes, 12, 4);
    putWord(bytes, 16, 4);
    putWord(bytes, 4 + 28, marker);
    putWord(bytes, 4 + 36, stampFlags);
    for (int i = 0; i < 16; ++i)
        bytes[4 + 40 + i] = static_cast<char>(0xA0 + i);
    putWord(bytes, 4 + 72, 32);
    if (fourCC != nullptr)
    {
        putWord(bytes, 4 + 76, 4);
        std::memcpy(&bytes[4 + 80], fourCC, 4);
    }
    else
    {
        putWord(bytes, 4 + 76, 0x41);
        putWord(bytes, 4 + 84, 32);
        putWord(bytes, 4 + 88, 0xFF);
        putWord(bytes, 4 + 92, 0xFF00);
        putWord(bytes, 4 + 96, 0xFF0000);
        putWord(bytes, 4 + 100, 0xFF000000u);
    }
    putWord(bytes, 4 + 104, 0x1000);
    return bytes;
}
}
