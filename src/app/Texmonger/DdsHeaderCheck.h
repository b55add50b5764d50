#pragma once
// Reads the head of a DDS file as Texmonger looks at existing files: the banner, the 124-byte header
// and, when the pixel format names "DX10", the 20-byte extension, reporting what is missing.
#include <cstdint>

#include "base/2d/ImageDesc.h"

class File;

struct DdsFileHeader
{
    // "DDS " and the 124-byte header.
    uint8_t bytes[128] = {};
    uint8_t dx10[20] = {};
    bool hasDx10 = false;
    // What the image library reads from the header (no data).
    ImageDesc image;
};

// False after one of "Failed to read file", "Invalid dds banner", "Invalid dds header dx10" or the
// image library's own message about the header.
bool readDdsFileHeader(File& file, const char* path, DdsFileHeader& header);
// Opens the file; false without a message when it cannot be opened.
bool readDdsFileHeader(const char* path, DdsFileHeader& header);
