#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "base/2d/BC7Decoder.h"
#include "base/2d/ImageUtil.h"
#include "base/2d/Qs2dChunkDecoder.h"
#include "base/2d/Qs2dFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/ZaraModule.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace qs2d_file_test
{
struct Header
{
    uint32_t version = 8;
    uint32_t width = 4;
    uint32_t height = 4;
    uint8_t channels = 4;
    uint8_t maxMip = 0;
    uint8_t layers = 1;
    uint32_t flags = 0;
    uint16_t code = 5; // RGBA
    uint8_t flipped = 0;
    uint8_t dataType = 0;
    uint8_t compression = 0;
    uint8_t tiling = 0;
    uint8_t alignment = 0;
};

void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// A file from its header, header2 tables and chunks in file order (smallest level first).
std::string buildFile(const Header& h, const std::vector<uint32_t>& tables, const std::vector<std::string>& chunks)
{
    std::string out = "QS2D";
    putU32(out, h.version);
    putU32(out, h.width);
    putU32(out, h.height);
    putU32(out, 1);
    out.push_back(static_cast<char>(h.channels));
    out.push_back(static_cast<char>(h.maxMip));
    out.push_back(static_cast<char>(h.layers));
    out.push_back(0);
    putU32(out, h.flags);
    out.append(16, '\0');
    out.push_back(static_cast<char>(h.code));
    out.push_back(static_cast<char>(h.code >> 8));
    out.push_back(static_cast<char>(h.flipped));
    out.push_back(static_cast<char>(h.dataType));
    out.push_back(static_cast<char>(h.compression));
    out.push_back(static_cast<char>(h.tiling));
    out.push_back(static_cast<char>(h.alignment));
    out.push_back(0);
    for (uint32_t v : tables)
        putU32(out, v);
    for (const std::string& chunk : chunks)
    {
        if (h.alignment == 1)
            out.append((16 - out.size() % 16) % 16, '\0');
        out += chunk;
    }
    return out;
}

std::string pattern(size_t size, uint8_t seed)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>(seed + i * 7);
    return s;
}

std::string zlibCompress(const std::string& raw)
{
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9);
    out.resize(size);
    return out;
}

bool loadFromMemory(const std::string& file, ImageDesc& image, const char* name = "mem.dxt", uint32_t skip = 0,
                    bool flip = false, bool detile = true, bool decompress = true)
{
    return ImageUtil::loadQs2dFromMemory(name, reinterpret_cast<const uint8_t*>(file.data()),
                                         static_cast<uint32_t>(file.size()), flip, image, skip, detile, decompress);
}

std::string dataOf(const ImageDesc& image)
{
    return image.data != nullptr ? std::string(reinterpret_cast<const char*>(image.data), image.dataSize) : std::string();
}

void release(ImageDesc& image)
{
    delete[] image.data;
    delete[] image.compressedSizes;
    image.data = nullptr;
    image.compressedSizes = nullptr;
}

// Files below a temporary folder, reached through the process-wide file manager.
class Qs2dOnDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLoader = new NativeFileLoader(0, (mDir.path().string() + "/").c_str());
        FileManager::getInstance().addFileLoader(mLoader);
    }
    void TearDown() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }
    void write(const char* name, const std::string& bytes) { testutil::writeFileBytes(mDir.path() / name, bytes); }
    std::string read(const char* name) { return testutil::readFileBytes(mDir.path() / name); }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader = nullptr;
};

// A stand-in for the ZARA module: a stream is the bytes XOR 0x5A followed by any padding, tiling
// reverses the bytes, and the detiled resource may be made larger than asked, as a misbehaving
// module might.
class FakeResource final : public ZaraResource
{
public:
    explicit FakeResource(uint32_t size) : mBytes(size) {}
    void reserved() override {}
    void* getData() override { return mBytes.data(); }
    uint32_t getSize() override { return static_cast<uint32_t>(mBytes.size()); }
    std::vector<uint8_t> mBytes;
};

uint32_t gDetileExtra = 0;

const ZaraApi FAKE_ZARA = {
    nullptr,
    [](void* destination, const void* source, uint32_t sourceSize, uint32_t, uint32_t destinationSize, uint32_t) {
        if (sourceSize < destinationSize)
            return -1;
        for (uint32_t i = 0; i < destinationSize; ++i)
            static_cast<uint8_t*>(destination)[i] = static_cast<const uint8_t*>(source)[i] ^ 0x5A;
        return 0;
    },
    nullptr,
    nullptr,
    [](ZaraResource** out, ZaraResource* tiled) {
        auto* in = static_cast<FakeResource*>(tiled);
        auto* linear = new FakeResource(in->getSize() + gDetileExtra);
        for (uint32_t i = 0; i < in->getSize(); ++i)
            linear->mBytes[i] = in->mBytes[in->getSize() - 1 - i];
        for (uint32_t i = in->getSize(); i < linear->getSize(); ++i)
            linear->mBytes[i] = 0xEE;
        *out = linear;
        return 0;
    },
    [](ZaraResource** out, uint32_t size) {
        *out = new FakeResource(size);
        return 0;
    },
    [](ZaraResource* resource) { delete static_cast<FakeResource*>(resource); },
};

struct FakeZaraScope
{
    FakeZaraScope() { ZaraModule::setApi(&FAKE_ZARA); }
    ~FakeZaraScope()
    {
        ZaraModule::setApi(nullptr);
        gDetileExtra = 0;
    }
};

std::string xorBytes(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c ^ 0x5A);
    return s;
}
}

using qs2d_file_test::Header;
using Qs2dOnDisk = qs2d_file_test::Qs2dOnDisk;

TEST(Qs2dFile, ExtensionsAreRecognisedInAnyCase)
{
    for (const char* name : {"a.dxt", "b.PVR", "dir.x/c.Etc", "d.ast"})
        EXPECT_TRUE(ImageUtil::isQs2dExtension(name)) << name;
    for (const char* name : {"a.dds", "dxt", "a.dxt.bak", ""})
        EXPECT_FALSE(ImageUtil::isQs2dExtension(name)) << name;
}

TEST(Qs2dFile, BrokenHeadersAreRejected)
{
    const std::string good = qs2d_file_test::buildFile(Header{}, {}, {qs2d_file_test::pattern(64, 1)});
    std::string wrongMagic = good;
    wrongMagic[3] = 'E';
    Header old;
    old.version = 7;
    Header noChannels;
    noChannels.channels = 0;
    Header badCode;
    badCode.code = 44;
    Header compressed;
    compressed.compression = 1;
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {"short.dxt", good.substr(0, 51), "Error: Invalid qs2d file 'short.dxt'\n"},
        {"magic.dxt", wrongMagic, "Error: Invalid qs2d file 'magic.dxt'\n"},
        {"old.dxt", qs2d_file_test::buildFile(old, {}, {qs2d_file_test::pattern(64, 1)}), ""},
        {"none.dxt", qs2d_file_test::buildFile(noChannels, {}, {qs2d_file_test::pattern(64, 1)}),
         "Error: Failed to load image (texture format not recognized)\n"},
        {"code.dxt", qs2d_file_test::buildFile(badCode, {}, {qs2d_file_test::pattern(64, 1)}),
         "Error: Failed to load image (texture format not recognized)\n"},
        {"truncated.dxt", good.substr(0, good.size() - 1), "Error: Invalid qs2d file 'truncated.dxt'\n"},
        {"tables.dxt", qs2d_file_test::buildFile(compressed, {}, {}) + "ab",
         "Error: Failed to read header2 in qs2d file 'tables.dxt'\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        ImageDesc image;
        EXPECT_FALSE(qs2d_file_test::loadFromMemory(c.bytes, image, c.name)) << c.name;
        EXPECT_EQ(log.all(), c.message) << c.name;
        EXPECT_EQ(image.data, nullptr);
        EXPECT_EQ(image.compressedSizes, nullptr);
    }

    Header newer;
    newer.version = 9;
    ImageDesc image;
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(newer, {}, {qs2d_file_test::pattern(64, 1)}), image));
    EXPECT_EQ(qs2d_file_test::dataOf(image), qs2d_file_test::pattern(64, 1));
    EXPECT_EQ(image.isTextureFile, 1);
    EXPECT_EQ(image.rawFormatIntended, 1);
    EXPECT_EQ(image.dataType, IDT_UNSIGNED_BYTE);
    qs2d_file_test::release(image);
}

TEST(Qs2dFile, HugeDimensionsAndSizesFromTheFileAreRefusedBeforeAllocating)
{
    // Width and height whose level size wraps 32 bits, and a header2 size past the end of the file.
    Header huge;
    huge.width = 0x10000;
    huge.height = 0x10000;
    Header lying;
    lying.compression = 1;
    const std::string files[] = {
        qs2d_file_test::buildFile(huge, {}, {qs2d_file_test::pattern(64, 1)}),
        qs2d_file_test::buildFile(lying, {0xFFFFFF00u}, {qs2d_file_test::pattern(64, 1)}),
    };
    for (const std::string& file : files)
    {
        testutil::CaptureLogSink log;
        ImageDesc image;
        EXPECT_FALSE(qs2d_file_test::loadFromMemory(file, image, "bad.dxt"));
        EXPECT_EQ(log.all(), "Error: Invalid qs2d file 'bad.dxt'\n");
        EXPECT_EQ(image.data, nullptr);
    }
}

TEST(Qs2dFile, MipChainsLoadFaceMajorWithAlignedAndCompressedChunks)
{
    // Two-layer array, 8x8 RGBA with 4 levels, zlib chunks, aligned. File order: level 3 faces 0,1,
    // level 2 ..., level 0. Memory order: face 0 levels 0-3, face 1 levels 0-3.
    Header h;
    h.width = 8;
    h.height = 8;
    h.maxMip = 3;
    h.layers = 2;
    h.compression = 1;
    h.alignment = 1;
    const uint32_t sizes[4] = {256, 64, 16, 4};
    std::vector<std::string> raw(8), stored;
    std::vector<uint32_t> table;
    for (int level = 3; level >= 0; --level)
        for (int face = 0; face < 2; ++face)
        {
            std::string bytes = qs2d_file_test::pattern(sizes[level], static_cast<uint8_t>(16 * face + level));
            raw[face * 4 + level] = bytes;
            // The smallest level of face 1 is stored raw (its stored size equals its size).
            stored.push_back(level == 3 && face == 1 ? bytes : qs2d_file_test::zlibCompress(bytes));
            table.push_back(static_cast<uint32_t>(stored.back().size()));
        }
    const std::string file = qs2d_file_test::buildFile(h, table, stored);

    ImageDesc image;
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(file, image));
    std::string expected;
    for (const std::string& part : raw)
        expected += part;
    EXPECT_EQ(qs2d_file_test::dataOf(image), expected);
    EXPECT_EQ(image.textureType, TT_2D_ARRAY);
    EXPECT_EQ(image.arraySize, 2u);
    ASSERT_NE(image.compressedSizes, nullptr);
    for (size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(image.compressedSizes[i], table[i]);
    qs2d_file_test::release(image);

    // Without decompression the stored bytes come back as they are, still face-major.
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(file, image, "mem.dxt", 0, false, false, false));
    std::string storedFaceMajor;
    for (int face = 0; face < 2; ++face)
        for (int level = 0; level < 4; ++level)
            storedFaceMajor += stored[(3 - level) * 2 + face];
    EXPECT_EQ(qs2d_file_test::dataOf(image), storedFaceMajor);
    qs2d_file_test::release(image);

    // A skip of 2 keeps the two smallest levels and their sizes.
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(file, image, "mem.dxt", 2));
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.maxMipLevel, 1u);
    EXPECT_EQ(qs2d_file_test::dataOf(image), raw[2] + raw[3] + raw[6] + raw[7]);
    ASSERT_NE(image.compressedSizes, nullptr);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(image.compressedSizes[i], table[i]);
    qs2d_file_test::release(image);
}

TEST(Qs2dFile, MipSkipFollowsFlagsAndNames)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        uint32_t skip;
        uint32_t keptWidth;
    };
    const Case cases[] = {
        {"plain.dxt", 0, 2, 4},
        {"plain.dxt", 0, 9, 1}, // clamped to the last level
        {"rockH.dxt", 0, 2, 16},
        {"skipped.dxt", QS2D_FLAG_MIP_SKIPPED, 2, 8},
        {"kept.dxt", QS2D_FLAG_KEEP_MIPS, 2, 16},
        {"H.dxt", 0, 2, 16},
        {".Hdxt", 0, 2, 4},
    };
    for (const Case& c : cases)
    {
        Header h;
        h.width = 16;
        h.height = 16;
        h.maxMip = 4;
        h.code = 1; // R
        h.flags = c.flags;
        std::vector<std::string> chunks;
        for (int level = 4; level >= 0; --level)
            chunks.push_back(qs2d_file_test::pattern(size_t(16 >> level) * (16 >> level), static_cast<uint8_t>(level)));
        ImageDesc image;
        ASSERT_TRUE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(h, {}, chunks), image, c.name, c.skip));
        EXPECT_EQ(image.width, c.keptWidth) << c.name << " " << c.skip;
        EXPECT_EQ(image.dataSize, image.getMipChainSize(0, image.maxMipLevel + 1)) << c.name;
        qs2d_file_test::release(image);
    }
}

TEST(Qs2dFile, FlipRequestsFlipFlippableFormatsAndRefuseOthers)
{
    // BC1 8x8, one level: the flipped load equals flipping the stored data.
    Header bc1;
    bc1.width = 8;
    bc1.height = 8;
    bc1.code = 10;
    const std::string blocks = qs2d_file_test::pattern(32, 3);
    ImageDesc image;
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(bc1, {}, {blocks}), image, "a.dxt", 0, true));
    std::string expected = blocks;
    ImageUtil::flipImage(reinterpret_cast<uint8_t*>(expected.data()), 32, 8, 8, 1, IF_BC1, nullptr, false);
    EXPECT_EQ(qs2d_file_test::dataOf(image), expected);
    EXPECT_NE(expected, blocks);
    EXPECT_EQ(image.flipped, 1u);
    qs2d_file_test::release(image);

    // A cube map stored unflipped needs no flip when loaded with the flip request set.
    Header cube = bc1;
    cube.flags = QS2D_FLAG_CUBE;
    std::vector<std::string> faces(6, blocks);
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(cube, {}, faces), image, "c.dxt", 0, true));
    EXPECT_EQ(qs2d_file_test::dataOf(image).substr(0, 32), blocks);
    EXPECT_EQ(image.textureType, TT_CUBE);
    qs2d_file_test::release(image);

    // BC7 blocks without an exact mirror are re-encoded; only the first flipped chunk may warn.
    BC7BlockFields fields;
    std::memset(&fields, 0, sizeof(fields));
    fields.mode = 0;
    fields.partition = 14;
    std::string lossy(16, '\0');
    packBC7Block(reinterpret_cast<uint8_t*>(lossy.data()), fields);
    Header bc7;
    bc7.code = 19;
    bc7.layers = 2;
    {
        testutil::CaptureLogSink warnings;
        ASSERT_TRUE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(bc7, {}, {lossy, lossy}), image,
                                                   "rock.dxt", 0, true));
        EXPECT_EQ(warnings.all(), "Warning: Texture was flipped with quality loss: rock.dxt\n");
        qs2d_file_test::release(image);
    }

    Header astc = bc1;
    astc.code = 30;
    testutil::CaptureLogSink log;
    EXPECT_FALSE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(astc, {}, {std::string(64, '\0')}), image,
                                                "b.ast", 0, true));
    EXPECT_EQ(log.all(), "Error: Failed to load image (vertical flipping for compressed texture not supported)\n");
}

TEST(Qs2dFile, ManyChunksHaveNoHeader2AndAreReadRaw)
{
    // 97 layers of one level: too many chunks for header2, so compression type 1 stores raw chunks.
    Header h;
    h.layers = 97;
    h.compression = 1;
    h.code = 1;
    std::vector<std::string> chunks;
    std::string expected;
    for (int layer = 0; layer < 97; ++layer)
    {
        chunks.push_back(qs2d_file_test::pattern(16, static_cast<uint8_t>(layer)));
        expected += chunks.back();
    }
    ImageDesc image;
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(h, {}, chunks), image));
    EXPECT_EQ(qs2d_file_test::dataOf(image), expected);
    EXPECT_EQ(image.compressedSizes, nullptr);
    qs2d_file_test::release(image);
}

TEST(Qs2dFile, ZaraChunksNeedTheModule)
{
    // BC1 8x8 (32 bytes) in a ZARA stream, and tiled (4096 bytes, reversed by the stand-in).
    Header zara;
    zara.width = 8;
    zara.height = 8;
    zara.code = 10;
    zara.compression = 3;
    const std::string blocks = qs2d_file_test::pattern(32, 9);
    std::string stream = qs2d_file_test::xorBytes(blocks);
    stream += "x"; // stored size differs from the tiled size, so the chunk is decoded
    const std::string zaraFile = qs2d_file_test::buildFile(zara, {33}, {stream});

    Header gdeflate = zara;
    gdeflate.compression = 2;
    const std::string gdeflateFile = qs2d_file_test::buildFile(gdeflate, {5}, {"abcde"});

    ImageDesc image;
    {
        testutil::CaptureLogSink log;
        EXPECT_FALSE(qs2d_file_test::loadFromMemory(zaraFile, image));
        EXPECT_FALSE(qs2d_file_test::loadFromMemory(gdeflateFile, image));
        EXPECT_EQ(log.all(), "");
    }

    qs2d_file_test::FakeZaraScope zaraPresent;
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(zaraFile, image));
    EXPECT_EQ(qs2d_file_test::dataOf(image), blocks);
    qs2d_file_test::release(image);
    {
        // The stand-in refuses a stream shorter than its output.
        testutil::CaptureLogSink log;
        EXPECT_FALSE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(zara, {31}, {stream.substr(0, 31)}), image));
        EXPECT_EQ(log.all(), "Error: Failed to bcunpack texture data.\n");
    }
    Header bc6 = zara;
    bc6.code = 17;
    {
        testutil::CaptureLogSink log;
        EXPECT_FALSE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(bc6, {33}, {stream}), image));
        EXPECT_EQ(log.all(), "Error: Unsupported texture format for bcunpacking.\n");
    }

    // Tiled, zlib over ZARA: zlib -> 4100-byte ZARA stream -> 4096 tiled bytes -> 32 linear bytes.
    Header tiled = zara;
    tiled.compression = 4;
    tiled.tiling = 1;
    std::string tiledBytes(4096, '\0');
    for (size_t i = 0; i < 32; ++i)
        tiledBytes[4095 - i] = blocks[i];
    const std::string zaraStream = qs2d_file_test::xorBytes(tiledBytes) + "tail";
    const std::string zipped = qs2d_file_test::zlibCompress(zaraStream);
    const std::string tiledFile =
        qs2d_file_test::buildFile(tiled, {static_cast<uint32_t>(zipped.size()), 4100}, {zipped});
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(tiledFile, image));
    EXPECT_EQ(qs2d_file_test::dataOf(image), blocks);
    qs2d_file_test::release(image);
}

TEST(Qs2dFile, DetiledChunksNeverOverrunTheirPlace)
{
    // Two levels of 8x8 BC1 (32 + 8 bytes), tiled, uncompressed. The smallest level is read first;
    // a module that reports more detiled bytes than the level holds must not clobber it.
    qs2d_file_test::FakeZaraScope zaraPresent;
    qs2d_file_test::gDetileExtra = 64;
    Header h;
    h.width = 8;
    h.height = 8;
    h.maxMip = 1;
    h.code = 10;
    h.tiling = 1;
    const std::string level0 = qs2d_file_test::pattern(32, 1), level1 = qs2d_file_test::pattern(8, 100);
    auto tile = [](const std::string& linear) {
        std::string t(4096, '\0');
        for (size_t i = 0; i < linear.size(); ++i)
            t[4095 - i] = linear[i];
        return t;
    };
    ImageDesc image;
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(h, {}, {tile(level1), tile(level0)}), image));
    EXPECT_EQ(qs2d_file_test::dataOf(image), level0 + level1);
    qs2d_file_test::release(image);

    // Without detiling the tiled bytes are kept at their tiled size.
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(qs2d_file_test::buildFile(h, {}, {tile(level1), tile(level0)}), image,
                                               "t.dxt", 0, false, false, true));
    EXPECT_EQ(image.dataSize, 8192u);
    qs2d_file_test::release(image);
}

TEST(Qs2dChunkDecoder, ZlibOverZaraCases)
{
    ImageDesc image;
    image.format = IF_BC1;
    image.compressionType = QS2D_COMPRESSION_ZLIB_ZARA;
    const std::string raw = qs2d_file_test::pattern(32, 5);
    std::string destination(32, '\0');
    auto* out = reinterpret_cast<uint8_t*>(destination.data());
    // Stored as it is: nothing to do, the destination is not touched.
    EXPECT_TRUE(decompressQs2dChunk(image, reinterpret_cast<const uint8_t*>(raw.data()), 32, out, 32, 32));
    EXPECT_EQ(destination, std::string(32, '\0'));
    // zlib only.
    const std::string zipped = qs2d_file_test::zlibCompress(raw);
    EXPECT_TRUE(decompressQs2dChunk(image, reinterpret_cast<const uint8_t*>(zipped.data()),
                                    static_cast<uint32_t>(zipped.size()), out, 32, 32));
    EXPECT_EQ(destination, raw);
    // An intermediate size zlib cannot produce from the stored bytes is refused before allocating.
    EXPECT_FALSE(decompressQs2dChunk(image, reinterpret_cast<const uint8_t*>(zipped.data()),
                                     static_cast<uint32_t>(zipped.size()), out, 32, 0xFFFFFFF0u));
    image.compressionType = 7;
    EXPECT_FALSE(decompressQs2dChunk(image, reinterpret_cast<const uint8_t*>(raw.data()), 32, out, 32, 32));
    image.compressionType = QS2D_COMPRESSION_NONE;
    EXPECT_FALSE(decompressQs2dChunk(image, reinterpret_cast<const uint8_t*>(raw.data()), 16, out, 32, 32));
}

TEST_F(Qs2dOnDisk, HeaderSizesAndChunkRanges)
{
    // A cube map with 10 levels has 60 chunks: header2 is 240 bytes (480 for compression type 4).
    struct Case
    {
        uint8_t compression;
        uint8_t alignment;
        uint64_t dataPosition;
        uint64_t firstChunk;
    };
    const Case cases[] = {{1, 0, 52 + 240, 52 + 240}, {4, 0, 52 + 480, 52 + 480}, {1, 1, 52 + 240, 304}, {0, 1, 52, 64}};
    for (const Case& c : cases)
    {
        Header h;
        h.width = 512;
        h.height = 512;
        h.maxMip = 9;
        h.code = 10;
        h.flags = QS2D_FLAG_CUBE;
        h.compression = c.compression;
        h.alignment = c.alignment;
        std::vector<uint32_t> tables;
        std::vector<std::string> chunks;
        for (int level = 9; level >= 0; --level)
            for (int face = 0; face < 6; ++face)
            {
                uint32_t size = static_cast<uint32_t>(std::max(1, (512 >> level) / 4) * std::max(1, (512 >> level) / 4) * 8);
                chunks.push_back(qs2d_file_test::pattern(size, static_cast<uint8_t>(level * 6 + face)));
            }
        if (c.compression != 0)
        {
            for (const std::string& chunk : chunks)
                tables.push_back(static_cast<uint32_t>(chunk.size()));
            if (c.compression == 4)
                for (const std::string& chunk : chunks)
                    tables.push_back(static_cast<uint32_t>(chunk.size()));
        }
        write("cube.dxt", qs2d_file_test::buildFile(h, tables, chunks));

        ImageDesc image;
        bool needsFlip = true;
        uint64_t dataPosition = 0;
        uint8_t* headerCopy = nullptr;
        ASSERT_TRUE(ImageUtil::loadQs2dHeader("cube.dxt", false, image, needsFlip, dataPosition, headerCopy));
        EXPECT_EQ(dataPosition, c.dataPosition);
        // Stored unflipped and asked unflipped: a cube map then needs the flip.
        EXPECT_TRUE(needsFlip);
        EXPECT_EQ(image.data, nullptr);
        uint64_t offset = 0;
        uint32_t stored = 0, intermediate = 0, tiled = 0;
        ASSERT_TRUE(ImageUtil::getQs2dChunkRange(image, headerCopy, 0, 9, dataPosition, offset, stored, intermediate, tiled));
        EXPECT_EQ(offset, c.firstChunk);
        EXPECT_EQ(stored, 8u);
        // Level 0 face 5 is the last chunk of the file.
        ASSERT_TRUE(ImageUtil::getQs2dChunkRange(image, headerCopy, 5, 0, dataPosition, offset, stored, intermediate, tiled));
        EXPECT_EQ(offset + stored, read("cube.dxt").size());
        EXPECT_EQ(stored, 128u * 128 * 8);
        EXPECT_FALSE(ImageUtil::getQs2dChunkRange(image, headerCopy, 6, 0, dataPosition, offset, stored, intermediate, tiled));
        EXPECT_FALSE(ImageUtil::getQs2dChunkRange(image, headerCopy, 0, 10, dataPosition, offset, stored, intermediate, tiled));
        delete[] headerCopy;
        delete[] image.compressedSizes;
    }
}

TEST_F(Qs2dOnDisk, StreamingLoadsSmallLevelsFirstAndLargerOnesLater)
{
    Header h;
    h.width = 16;
    h.height = 16;
    h.maxMip = 4;
    h.code = 1;
    h.compression = 1;
    std::vector<std::string> raw(5), stored;
    std::vector<uint32_t> table;
    for (int level = 4; level >= 0; --level)
    {
        raw[level] = qs2d_file_test::pattern(size_t(16 >> level) * (16 >> level), static_cast<uint8_t>(level));
        stored.push_back(qs2d_file_test::zlibCompress(raw[level]));
        table.push_back(static_cast<uint32_t>(stored.back().size()));
    }
    write("stream.dxt", qs2d_file_test::buildFile(h, table, stored));

    // Budget 1 of 50 bytes holds levels 4, 3 and 2 (1 + 4 + 16 bytes), budget 2 all five.
    ImageDesc image;
    Qs2dStreamInfo info;
    ASSERT_TRUE(ImageUtil::loadQs2d("stream.dxt", false, 50, 1000, false, image, info));
    EXPECT_EQ(info.skippedMips, 2u);
    EXPECT_EQ(info.budget1MipCount, 3u);
    EXPECT_EQ(info.budget2MipCount, 5u);
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.maxMipLevel, 2u);
    EXPECT_EQ(qs2d_file_test::dataOf(image), raw[2] + raw[3] + raw[4]);
    qs2d_file_test::release(image);

    uint8_t* buffer = nullptr;
    uint32_t capacity = 0, size = 0;
    ASSERT_TRUE(ImageUtil::loadQs2dMips("stream.dxt", 0, 2, info, buffer, capacity, size));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), raw[0] + raw[1]);
    EXPECT_FALSE(ImageUtil::loadQs2dMips("stream.dxt", 4, 2, info, buffer, capacity, size));
    delete[] buffer;

    testutil::CaptureLogSink log;
    EXPECT_FALSE(ImageUtil::loadQs2d("missing.dxt", false, 100, 1000, false, image, info));
    EXPECT_EQ(log.all(), "Error: Missing qs2d file 'missing.dxt'\n");
}

TEST_F(Qs2dOnDisk, SaveWritesWhatLoadReads)
{
    // A zlib-compressed array of three layers with aligned chunks, loaded without decompression and
    // saved again, gives the same file back (sizes per chunk included, in file order).
    Header h;
    h.width = 8;
    h.height = 8;
    h.maxMip = 2;
    h.code = 19; // BC7
    h.layers = 3;
    h.flags = QS2D_FLAG_KEEP_MIPS;
    h.compression = 1;
    h.alignment = 1;
    h.dataType = 1; // the reader fills in the default type, which the writer then names
    std::vector<std::string> stored;
    std::vector<uint32_t> table;
    for (int level = 2; level >= 0; --level)
        for (int face = 0; face < 3; ++face)
        {
            uint32_t size = level == 0 ? 64 : 16;
            stored.push_back(qs2d_file_test::zlibCompress(qs2d_file_test::pattern(size, static_cast<uint8_t>(face + level))));
            table.push_back(static_cast<uint32_t>(stored.back().size()));
        }
    const std::string original = qs2d_file_test::buildFile(h, table, stored);
    ImageDesc image;
    ASSERT_TRUE(qs2d_file_test::loadFromMemory(original, image, "array.dxt", 0, false, false, false));
    image.keepAllMips = 1;
    ASSERT_TRUE(ImageUtil::saveQs2d("copy.dxt", image));
    EXPECT_EQ(read("copy.dxt"), original);
    qs2d_file_test::release(image);
}

TEST_F(Qs2dOnDisk, SaveRefusals)
{
    std::string pixels = qs2d_file_test::pattern(64, 0);
    ImageDesc image;
    image.width = 4;
    image.height = 4;
    image.numChannels = 4;
    image.format = IF_UNKNOWN;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.data = reinterpret_cast<uint8_t*>(pixels.data());
    image.dataSize = 64;

    // An unknown layout with 4 channels is saved as RGBA (code 5).
    ASSERT_TRUE(ImageUtil::saveQs2d("rgba.dxt", image));
    const std::string written = read("rgba.dxt");
    ASSERT_EQ(written.size(), 52u + 64);
    EXPECT_EQ(written[44], 5);
    EXPECT_EQ(written.substr(52), pixels);

    struct Case
    {
        const char* name;
        uint32_t channels;
        uint32_t skipped;
        uint32_t compression;
        const char* message;
    };
    const Case cases[] = {
        {"skipped.dxt", 4, 2, 0, "Error: Failed to save q2d image with num skipped mipmaps larger than 1\n"},
        {"five.dxt", 5, 0, 0, "Error: Failed to save image (texture format not supported)\n"},
        {"sizes.dxt", 4, 0, 1, "Error: Missing compressed size/content from provided desc (saving sizes.dxt)\n"},
    };
    for (const Case& c : cases)
    {
        // A refused save gives up what it had written: the texture already there stays whole.
        write(c.name, "old texture");
        testutil::CaptureLogSink log;
        ImageDesc copy = image;
        copy.numChannels = c.channels;
        copy.numSkippedMipmaps = c.skipped;
        copy.compressionType = c.compression;
        EXPECT_FALSE(ImageUtil::saveQs2d(c.name, copy)) << c.name;
        EXPECT_EQ(log.all(), c.message);
        EXPECT_EQ(read(c.name), "old texture") << c.name;
    }
    // Nothing but the targets is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(mDir.path()), std::filesystem::directory_iterator()), 4);

    // Sizes that ask for more bytes than the image holds are refused rather than read past data.
    uint32_t sizes[1] = {1000};
    ImageDesc lying = image;
    lying.compressionType = 1;
    lying.compressedSizes = sizes;
    testutil::CaptureLogSink log;
    EXPECT_FALSE(ImageUtil::saveQs2d("lying.dxt", lying));
    EXPECT_EQ(log.all(), "Error: Missing compressed size/content from provided desc (saving lying.dxt)\n");
}
