#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <string>

#include <zlib.h>

#include "ImageFileTestUtil.h"

namespace png_chunk_limit_test
{
using image_file_test::ImageFileFixture;
using image_file_test::OwnedImage;

std::string bigEndian(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A chunk whose length field says claimedLength while only data follows, with a matching CRC.
std::string chunk(const char* type, const std::string& data, uint32_t claimedLength)
{
    std::string body = std::string(type, 4) + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return bigEndian(claimedLength) + body + bigEndian(static_cast<uint32_t>(crc));
}

// A 1 x 1 grey image whose first ancillary chunk claims about 1.6 GB but brings a few bytes.
std::string lyingTextChunkPng()
{
    const std::string header = bigEndian(1) + bigEndian(1) + std::string("\x08\x00\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header, 13) +
           chunk("tEXt", std::string("Comment\0x", 9), 0x5F00A900u);
}

// The peak resident size of the process so far, in MiB.
long peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

class PngChunkLimit : public ImageFileFixture
{
};
} // namespace png_chunk_limit_test

using namespace png_chunk_limit_test;

// The reader used to allocate and clear whatever a chunk claimed before finding the data missing.
TEST_F(PngChunkLimit, AChunkClaimingGigabytesIsRefusedWithoutAllocatingThem)
{
    const std::string file = lyingTextChunkPng();
    writeBytes("lying.png", file);
    const long peakBefore = peakResidentMiB();

    OwnedImage image;
    EXPECT_FALSE(ImageUtil::loadPngFromMemory(reinterpret_cast<const uint8_t*>(file.data()), file.size(), false, image));
    EXPECT_EQ(image.data, nullptr);

    OwnedImage header;
    bool needsFlip = false;
    uint64_t dataPosition = 0;
    uint8_t* headerCopy = nullptr;
    EXPECT_FALSE(ImageUtil::loadPngHeader(path("lying.png").c_str(), false, header, needsFlip, dataPosition, headerCopy));

    EXPECT_LT(peakResidentMiB() - peakBefore, 256) << "MiB of peak growth";
}
