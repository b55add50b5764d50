#include "base/3d/dpu/DtuFormatTable.h"

#include <cstdlib>
#include <cstring>

#include "base/misc/Log.h"

const DtuFormatTable& DtuFormatTable::getInstance()
{
    static const DtuFormatTable* table = new DtuFormatTable();
    return *table;
}

DtuFormatTable::DtuFormatTable()
{
    std::memset(mPixelFormatMap, NO_FORMAT, sizeof(mPixelFormatMap));
    build();
}

uint8_t DtuFormatTable::findOrAdd(const std::string& name)
{
    for (const DtuFormat& format : mFormats)
        if (format.name == name)
            return format.index;
    if (mFormats.size() >= MAX_FORMATS)
    {
        Log::getInstance().printError("FATAL: Too many DTU formats\n");
        std::abort();
    }
    DtuFormat format;
    format.index = uint8_t(mFormats.size());
    format.name = name;
    uint32_t bit = 0;
    const char* p = name.c_str();
    while (*p)
    {
        int channel = *p == 'R' ? 0 : *p == 'G' ? 1 : *p == 'B' ? 2 : *p == 'A' ? 3 : -1;
        if (channel >= 0)
        {
            ++p;
            uint32_t width = 0;
            while (*p >= '0' && *p <= '9')
                width = width * 10 + uint32_t(*p++ - '0');
            format.bitOffsets[channel] = uint8_t(bit);
            format.bitWidths[channel] = uint8_t(width);
            format.channelMasks[channel] = width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
            bit += width;
            continue;
        }
        bool n = p[1] == 'N';
        if (*p == 'U')
            format.type = n ? DtuFormat::TYPE_UN : DtuFormat::TYPE_U;
        else if (*p == 'S')
            format.type = n ? DtuFormat::TYPE_SN : DtuFormat::TYPE_S;
        else if (*p == 'O')
            format.type = n ? DtuFormat::TYPE_ON : DtuFormat::TYPE_O;
        else if (*p == 's')
            format.type = DtuFormat::TYPE_SRGB;
        else if (*p == 'F')
            format.type = DtuFormat::TYPE_F;
        break;
    }
    format.byteSize = uint8_t(bit / 8);
    format.channelCount = format.bitWidths[3] ? 4 : format.bitWidths[2] ? 3 : format.bitWidths[1] ? 2 : 1;
    mFormats.push_back(format);
    return format.index;
}

void DtuFormatTable::mapFormat(PixelFormat pixelFormat, const char* name)
{
    mPixelFormatMap[pixelFormat] = findOrAdd(name);
}

void DtuFormatTable::build()
{
    static const char* const UN_FORMATS[] = {"B5G5R5A1UN", "R5G5B5A1UN", "R5G6B5UN",   "R4G4B4A4UN",
                                             "R8UN",       "R8G8UN",     "R8G8B8UN",   "B8G8R8UN",
                                             "R8G8B8A8UN", "B8G8R8A8UN"};
    static const PixelFormat UN_PIXEL_FORMATS[] = {PF_A1R5G5B5,   PF_R5G5B5A1,   PF_R5G6B5,    PF_R4G4B4A4,
                                                   PF_BYTE_R8,    PF_BYTE_RG16,  PF_BYTE_RGB24, PF_BYTE_BGR24,
                                                   PF_BYTE_RGBA32, PF_BYTE_BGRA32};
    for (uint32_t i = 0; i < 10; ++i)
    {
        std::string name = UN_FORMATS[i];
        mapFormat(UN_PIXEL_FORMATS[i], name.c_str());
        findOrAdd(name.substr(0, name.size() - 2) + "s");
    }
    mapFormat(PF_BYTE_R8_UINT, "R8U");
    mapFormat(PF_BYTE_RG16_UINT, "R8G8U");
    mapFormat(PF_BYTE_RGBA32_UINT, "R8G8B8A8U");
    mapFormat(PF_R10G10B10A2, "R10G10B10A2UN");
    mapFormat(PF_SHORT_R16, "R16UN");
    mapFormat(PF_SHORT_R16_UINT, "R16U");
    mapFormat(PF_SHORT_RG32_UINT, "R16G16U");
    mapFormat(PF_SHORT_RGB48_UINT, "R16G16B16U");
    mapFormat(PF_SHORT_RGBA64_UINT, "R16G16B16A16U");
    mapFormat(PF_INT_R32_UINT, "R32U");
    mapFormat(PF_INT_RG64_UINT, "R32G32U");
    mapFormat(PF_INT_RGBA128_UINT, "R32G32B32A32U");
    mapFormat(PF_INT_R32_SINT, "R32S");
    mapFormat(PF_INT_RG64_SINT, "R32G32S");
    mapFormat(PF_INT_RGBA128_SINT, "R32G32B32A32S");
    mapFormat(PF_FLOAT_R11G11B10, "R11G11B10F");
    mapFormat(PF_FLOAT_R16, "R16F");
    mapFormat(PF_FLOAT_RG32, "R16G16F");
    mapFormat(PF_FLOAT_RGBA64, "R16G16B16A16F");
    mapFormat(PF_FLOAT_R32, "R32F");
    mapFormat(PF_FLOAT_RG64, "R32G32F");
    mapFormat(PF_FLOAT_RGB96, "R32G32B32F");
    mapFormat(PF_FLOAT_RGBA128, "R32G32B32A32F");
    static const char* const MORE[] = {"R32F",      "R32G32F",       "R32G32B32F", "R32G32B32A32F", "R16G16S",
                                       "R16G16B16A16S", "R8G8B8A8U", "R16G16SN",   "R16G16B16A16SN", "R8G8B8A8UN",
                                       "R32S",      "R32G32S",       "R32G32B32S", "R32G32B32A32S", "R32U"};
    for (const char* name : MORE)
        findOrAdd(name);
}
