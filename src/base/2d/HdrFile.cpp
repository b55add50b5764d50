// Radiance RGBE pictures (".hdr"): read from memory into float RGB, written with run-length
// scanlines as the Radiance tools write them. No messages: every failure is a false result.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/2d/ImageUtil.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"

namespace hdr_file_detail
{
constexpr uint32_t MIN_RLE_WIDTH = 8;
constexpr uint32_t MAX_RLE_WIDTH = 0x7FFF;
constexpr uint32_t MAX_RUN = 127;
constexpr uint32_t MIN_RUN = 4;

const uint8_t* findText(const uint8_t* begin, const uint8_t* end, const char* text)
{
    size_t n = std::strlen(text);
    if (static_cast<size_t>(end - begin) < n)
        return nullptr;
    return static_cast<const uint8_t*>(memmem(begin, static_cast<size_t>(end - begin), text, n));
}

// Decimal digits at p; false without digits or beyond the largest size we accept.
bool parseNumber(const uint8_t*& p, const uint8_t* end, uint32_t& value)
{
    uint64_t v = 0;
    const uint8_t* start = p;
    while (p < end && *p >= '0' && *p <= '9')
    {
        v = v * 10 + uint32_t(*p - '0');
        if (v > 0xFFFFFFFFull)
            return false;
        ++p;
    }
    value = static_cast<uint32_t>(v);
    return p != start;
}

void floatToRgbe(const float* rgb, uint8_t* rgbe)
{
    float v = rgb[0];
    if (rgb[1] > v)
        v = rgb[1];
    if (rgb[2] > v)
        v = rgb[2];
    if (!(v >= 1e-32f))
    {
        rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
        return;
    }
    int e;
    float m = std::frexp(v, &e);
    rgbe[0] = static_cast<uint8_t>(rgb[0] * m * 256.0f / v);
    rgbe[1] = static_cast<uint8_t>(rgb[1] * m * 256.0f / v);
    rgbe[2] = static_cast<uint8_t>(rgb[2] * m * 256.0f / v);
    rgbe[3] = static_cast<uint8_t>(e + 128);
}

// One plane of a run-length scanline into every 4th byte of out.
bool decodePlane(const uint8_t*& p, const uint8_t* end, uint8_t* out, uint32_t width)
{
    uint32_t x = 0;
    while (x < width)
    {
        if (p >= end)
            return false;
        uint32_t count = *p++;
        if (count > 128)
        {
            count -= 128;
            if (p >= end || count > width - x)
                return false;
            uint8_t value = *p++;
            for (uint32_t i = 0; i < count; ++i)
                out[4 * (x + i)] = value;
        }
        else
        {
            if (count == 0 || count > width - x || count > static_cast<uint64_t>(end - p))
                return false;
            for (uint32_t i = 0; i < count; ++i)
                out[4 * (x + i)] = p[i];
            p += count;
        }
        x += count;
    }
    return true;
}

bool writeAll(File* file, const void* data, uint32_t size)
{
    return file->write(data, size) == size;
}

// The Radiance reference encoder: runs of at least 4 equal bytes become run packets, a short run
// of 2 or 3 right after the last packet too, everything else literal packets of up to 128 bytes.
bool encodePlane(File* file, const uint8_t* data, uint32_t width)
{
    uint32_t current = 0;
    while (current < width)
    {
        uint32_t begin = current;
        uint32_t runCount = 0;
        while (runCount < MIN_RUN && begin < width)
        {
            begin += runCount;
            runCount = 1;
            while (begin + runCount < width && runCount < MAX_RUN && data[begin + runCount] == data[begin])
                ++runCount;
        }
        if (begin - current > 1 && begin - current < MIN_RUN)
        {
            uint32_t next = current + 1;
            while (next < begin && data[next] == data[current])
                ++next;
            if (next == begin)
            {
                uint8_t packet[2] = {static_cast<uint8_t>(128 + begin - current), data[current]};
                if (!writeAll(file, packet, 2))
                    return false;
                current = begin;
            }
        }
        while (current < begin)
        {
            uint32_t count = begin - current;
            if (count > 128)
                count = 128;
            uint8_t header = static_cast<uint8_t>(count);
            if (!writeAll(file, &header, 1) || !writeAll(file, data + current, count))
                return false;
            current += count;
        }
        if (runCount >= MIN_RUN)
        {
            uint8_t packet[2] = {static_cast<uint8_t>(128 + runCount), data[begin]};
            if (!writeAll(file, packet, 2))
                return false;
            current += runCount;
        }
    }
    return true;
}
}

void rgbeToFloat(const uint8_t* rgbe, float* rgb)
{
    if (rgbe[3] == 0)
    {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    float f = std::ldexp(1.0f, int(rgbe[3]) - 136);
    rgb[0] = rgbe[0] * f;
    rgb[1] = rgbe[1] * f;
    rgb[2] = rgbe[2] * f;
}

namespace ImageUtil
{
bool loadHdrFromMemory(const uint8_t* data, uint64_t size, bool flip, ImageDesc& image)
{
    using namespace hdr_file_detail;
    if (data == nullptr)
        return false;
    const uint8_t* end = data + size;
    const uint8_t* p = findText(data, end, "-Y ");
    if (p == nullptr)
        return false;
    p += 3;
    uint32_t height = 0, width = 0;
    if (!parseNumber(p, end, height))
        return false;
    p = findText(p, end, "+X ");
    if (p == nullptr)
        return false;
    p += 3;
    if (!parseNumber(p, end, width))
        return false;
    ++p; // the line end
    if (p > end || width == 0 || height == 0)
        return false;

    // Every scanline takes at least this many bytes; a header that promises more rows than the data
    // can hold is refused before the floats are allocated.
    bool flat = width < MIN_RLE_WIDTH || width > MAX_RLE_WIDTH;
    uint64_t minLineBytes = flat ? uint64_t(width) * 4 : 4 + 4 * 2 * ((uint64_t(width) + 127) / 128);
    uint64_t remaining = static_cast<uint64_t>(end - p);
    uint64_t floatBytes = uint64_t(width) * height * 12;
    if (uint64_t(height) * minLineBytes > remaining || floatBytes > MAX_DECODED_IMAGE_BYTES)
        return false;

    image.width = width;
    image.height = height;
    image.depth = 1;
    image.arraySize = 1;
    image.maxMipLevel = 0;
    image.numChannels = 3;
    image.format = IF_RGB;
    image.dataType = IDT_SIGNED_FLOAT;
    image.flipped = flip ? 1 : 0;
    image.dataSize = static_cast<uint32_t>(floatBytes);
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[floatBytes]);
    float* out = reinterpret_cast<float*>(pixels.get());

    std::unique_ptr<uint8_t[]> line(new uint8_t[uint64_t(width) * 4]);
    for (uint32_t y = 0; y < height; ++y)
    {
        float* row = out + uint64_t(flip ? height - 1 - y : y) * width * 3;
        if (flat)
        {
            for (uint32_t x = 0; x < width; ++x, p += 4)
                rgbeToFloat(p, row + 3 * x);
            continue;
        }
        if (end - p < 4 || p[0] != 2 || p[1] != 2 || p[2] >= 128 || ((uint32_t(p[2]) << 8) | p[3]) != width)
            return false;
        p += 4;
        for (uint32_t plane = 0; plane < 4; ++plane)
        {
            if (!decodePlane(p, end, line.get() + plane, width))
                return false;
        }
        for (uint32_t x = 0; x < width; ++x)
            rgbeToFloat(line.get() + 4 * x, row + 3 * x);
    }
    image.data = pixels.release();
    return true;
}

bool saveHdr(const char* path, const ImageDesc& image)
{
    using namespace hdr_file_detail;
    if (image.format != IF_RGB || image.dataType != IDT_SIGNED_FLOAT || image.numChannels != 3)
        return false;
    uint64_t floatBytes = uint64_t(image.width) * image.height * 12;
    if (image.data == nullptr || image.width == 0 || image.height == 0 || floatBytes > image.dataSize)
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file)
        return false;
    char header[256];
    int length = std::snprintf(header, sizeof(header),
                               "#?RADIANCE\n#Made with Vantor Engine\nFORMAT=32-bit_rle_rgbe\n\n-Y %u +X %u\n",
                               image.height, image.width);
    if (!writeAll(file.get(), header, static_cast<uint32_t>(length)))
        return false;

    uint32_t width = image.width;
    bool flat = width < MIN_RLE_WIDTH || width > MAX_RLE_WIDTH;
    std::unique_ptr<uint8_t[]> planes(new uint8_t[uint64_t(width) * 4]);
    const float* pixels = reinterpret_cast<const float*>(image.data);
    for (uint32_t y = 0; y < image.height; ++y)
    {
        const float* row = pixels + uint64_t(image.flipped == 1 ? image.height - 1 - y : y) * width * 3;
        for (uint32_t x = 0; x < width; ++x)
        {
            uint8_t rgbe[4];
            floatToRgbe(row + 3 * x, rgbe);
            for (uint32_t c = 0; c < 4; ++c)
                planes[uint64_t(c) * width + x] = rgbe[c];
        }
        if (flat)
        {
            for (uint32_t x = 0; x < width; ++x)
            {
                uint8_t rgbe[4] = {planes[x], planes[width + x], planes[2 * uint64_t(width) + x],
                                   planes[3 * uint64_t(width) + x]};
                if (!writeAll(file.get(), rgbe, 4))
                    return false;
            }
            continue;
        }
        uint8_t lineHeader[4] = {2, 2, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width & 0xFF)};
        if (!writeAll(file.get(), lineHeader, 4))
            return false;
        for (uint32_t c = 0; c < 4; ++c)
        {
            if (!encodePlane(file.get(), planes.get() + uint64_t(c) * width, width))
                return false;
        }
    }
    // Every early return above follows a failed write, which the file does not commit.
    return file->close();
}
}
