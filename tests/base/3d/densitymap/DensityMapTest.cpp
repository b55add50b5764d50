// Density maps: layouts, QDM and QRLE files through the file manager, the tiles they serve, and
// damaged input that must change nothing.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/2d/BitmapTileCache.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/densitymap/ChunkedBitSquare.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/densitymap/QdmFile.h"
#include "base/3d/densitymap/QrleFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFile.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/PaletteChunk.h"
#include "base/io/LzmaCompression.h"
#include "base/misc/BitStream.h"
#include "base/misc/PagedBitArray.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace density_map_test
{
DensityMapDesc chunkedDesc(uint32_t numChannels, std::initializer_list<uint32_t> starts, uint32_t typeBits = 0)
{
    DensityMapDesc desc;
    desc.planar = 0;
    desc.numChannels = numChannels;
    desc.numTypeIndexChannels = typeBits;
    desc.compressionRangeCount = uint32_t(starts.size()) + 1;
    uint32_t i = 0;
    for (uint32_t start : starts)
        desc.compressionRangeStarts[i++] = start;
    return desc;
}

DensityMapDesc planarDesc(uint32_t numChannels, uint32_t typeBits = 0)
{
    DensityMapDesc desc;
    desc.planar = 1;
    desc.numChannels = numChannels;
    desc.numTypeIndexChannels = typeBits;
    return desc;
}

// A value per pixel with uniform chunks, two-value chunks and noisy chunks.
uint32_t pattern(uint32_t x, uint32_t y, uint32_t mask)
{
    uint32_t chunk = (x >> 5) + (y >> 5) * 7;
    switch (chunk % 3)
    {
    case 0:
        return (chunk * 37) & mask;
    case 1:
        return ((x + y) & 1 ? 0x5A : 0xA5) & mask;
    default:
        return ((x * 2654435761u) ^ (y * 40503u)) & mask;
    }
}

void paint(DensityMap& map)
{
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    for (uint32_t y = 0; y < map.getHeight(); ++y)
        for (uint32_t x = 0; x < map.getWidth(); ++x)
            cache->setValueBits(&map, x, y, pattern(x, y, map.getChannelMask()), map.getChannelMask());
    map.markDirty(0, 0, map.getWidth(), map.getHeight(), map.getChannelMask(), 0, true, 0);
}

// Files below a temporary folder, reached through the process-wide file manager by relative name.
class DensityMapFiles : public ::testing::Test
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
    std::string read(const std::string& name) { return testutil::readFileBytes(mDir.path() / name); }
    void write(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / name, bytes));
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader = nullptr;
};

std::string zlibWrap(const std::string& qdm)
{
    uLongf bound = compressBound(uLong(qdm.size()));
    std::string out(8 + bound, '\0');
    std::memcpy(&out[0], "ZMDF", 4);
    uint32_t raw = uint32_t(qdm.size());
    std::memcpy(&out[4], &raw, 4);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(&out[8]), &bound, reinterpret_cast<const Bytef*>(qdm.data()),
                        uLong(qdm.size()), 6),
              Z_OK);
    out.resize(8 + bound);
    return out;
}

void expectSameValues(DensityMap& expected, DensityMap& actual, uint32_t width, uint32_t height)
{
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            ASSERT_EQ(actual.getStoredValue(x, y), expected.getStoredValue(x, y)) << x << "," << y;
}

TEST(DensityMapDesc, OrdersByChannelsTypeBitsLayoutThenRanges)
{
    DensityMapDesc a = chunkedDesc(8, {4});
    DensityMapDesc b = chunkedDesc(8, {2, 6});
    DensityMapDesc c = chunkedDesc(8, {5});
    DensityMapDesc planarA = planarDesc(8);
    DensityMapDesc planarB = planarDesc(8);
    planarB.compressionRangeCount = 3;  // ignored for planar maps
    EXPECT_TRUE(a.lessThan(b));
    EXPECT_TRUE(a.lessThan(c));
    EXPECT_FALSE(c.lessThan(a));
    EXPECT_TRUE(a.lessThan(planarA));
    EXPECT_FALSE(planarA.lessThan(planarB));
    EXPECT_FALSE(planarB.lessThan(planarA));
    EXPECT_TRUE(chunkedDesc(4, {}).lessThan(a));
    std::unique_ptr<ResourceDesc> clone(planarB.clone());
    EXPECT_EQ(static_cast<DensityMapDesc*>(clone.get())->compressionRangeCount, 0u);
}

TEST(DensityMap, CreateChecksTheLayoutTheStorageCanHold)
{
    testutil::CaptureLogSink log;
    DensityMapDesc chunked = chunkedDesc(8, {4});
    DensityMap square("", 1, &chunked);
    EXPECT_FALSE(square.create(1024, 512, false));
    EXPECT_TRUE(log.contains("DensityMap: ChunkedBitSquare format requires square dimensions.\n"));
    EXPECT_FALSE(square.isLoaded());

    DensityMapDesc planar = planarDesc(8);
    DensityMap flat("", 1, &planar);
    EXPECT_TRUE(flat.create(1024, 512, false));
    EXPECT_EQ(flat.getInfo().width, 1024u);
    EXPECT_EQ(flat.getInfo().height, 512u);
    // Already loaded: refused, nothing changed.
    EXPECT_FALSE(flat.create(64, 64, true));
    EXPECT_EQ(flat.getWidth(), 1024u);
    EXPECT_EQ(flat.getStoredValue(3, 3), 0u);

    struct Case
    {
        const char* what;
        DensityMapDesc desc;
        uint32_t size;
    };
    const Case refused[] = {
        {"side not a power of two", chunkedDesc(8, {4}), 800},
        {"side below a chunk", chunkedDesc(8, {4}), 16},
        {"range wider than 16 bits", chunkedDesc(20, {2}), 64},
        {"ranges not ascending", chunkedDesc(8, {5, 3}), 64},
        {"range start beyond the channels", chunkedDesc(8, {9}), 64},
        {"planar map of 17 channels", planarDesc(17), 64},
    };
    for (const Case& c : refused)
    {
        DensityMap map("", 1, &c.desc);
        EXPECT_FALSE(map.create(c.size, c.size, false)) << c.what;
        EXPECT_FALSE(map.isLoaded()) << c.what;
    }
}

TEST(DensityMap, FilledMapsReadAllOnesAndZeroWidthRangesFollowTheLayoutRules)
{
    testutil::CaptureLogSink log;
    DensityMapDesc desc = chunkedDesc(10, {3, 3, 10});
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(64, 64, true));
    // The middle range is empty (warned), the trailing one is dropped silently.
    EXPECT_EQ(map.getChunkedStorage()->getRangeCount(), 3u);
    EXPECT_TRUE(log.contains("DensityMap has a 0-bit compression range; check the specification\n"));
    EXPECT_EQ(map.getStoredValue(10, 20), 0x3FFu);
    EXPECT_EQ(BitmapTileCache::getCurrentThreadCache()->getValue(&map, 63, 63), 0x3FFu);

    DensityMapDesc planar = planarDesc(5);
    DensityMap flat("", 1, &planar);
    ASSERT_TRUE(flat.create(48, 20, true));
    EXPECT_EQ(flat.getStoredValue(47, 19), 31u);
}

TEST(DensityMap, PlanarValueAcrossAPageBoundaryReadsBackAsWritten)
{
    // 13 bits per pixel: pixel 40329 starts at bit 524277 and ends on the next 64 KiB page.
    DensityMapDesc desc = planarDesc(13);
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(256, 256, false));
    uint32_t pixel = 40329;
    ASSERT_LT(pixel * 13, 65536u * 8);
    ASSERT_GT(pixel * 13 + 13, 65536u * 8);
    uint32_t x = pixel % 256;
    uint32_t y = pixel / 256;
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    cache->setValueBits(&map, x, y, 0x1ABC, 0x1FFF);
    cache->setValueBits(&map, x + 1, y, 0x1555, 0x1FFF);
    cache->removeBitmap(&map);
    EXPECT_EQ(map.getStoredValue(x, y), 0x1ABCu);
    EXPECT_EQ(map.getStoredValue(x + 1, y), 0x1555u);
    EXPECT_EQ(map.getStoredValue(x - 1, y), 0u);
    EXPECT_EQ(cache->getValue(&map, x, y), 0x1ABCu);
}

TEST(DensityMap, PrintInfoNamesTheFormatAndAMissingFilename)
{
    testutil::CaptureLogSink log;
    DensityMapDesc desc = planarDesc(4);
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(32, 32, false));
    map.dump();
    EXPECT_TRUE(log.contains("Class: DensityMap\n"));
    EXPECT_TRUE(log.contains("Format: Planar\n"));
    EXPECT_TRUE(log.contains("Filename: <none>\n"));
}

TEST_F(DensityMapFiles, QdmSavedWithTwoRangesLoadsIntoThreeRangesAndAsQdmz)
{
    DensityMapDesc twoRanges = chunkedDesc(8, {4});
    DensityMap source("field.png", 1, &twoRanges);
    ASSERT_TRUE(source.create(128, 128, false));
    paint(source);
    ASSERT_TRUE(source.save(nullptr));
    std::string qdm = read("field.qdm");
    ASSERT_FALSE(qdm.empty());

    // Same layout: same values and the same block forms.
    {
        DensityMap same("field.qdm", 1, &twoRanges);
        ASSERT_TRUE(same.beginLoad(true));
        expectSameValues(source, same, 128, 128);
        for (uint32_t chunk = 0; chunk < 16; ++chunk)
            for (uint32_t range = 0; range < 2; ++range)
                EXPECT_EQ(same.getChunkedStorage()->getBlock(chunk, range)->getIndexBits(),
                          source.getChunkedStorage()->getBlock(chunk, range)->getIndexBits());
    }

    DensityMapDesc threeRanges = chunkedDesc(8, {2, 6});
    {
        testutil::CaptureLogSink log;
        DensityMap converted("field.qdm", 1, &threeRanges);
        ASSERT_TRUE(converted.beginLoad(true));
        std::string expected =
            "Warning: QDM file has wrong number of compression ranges (2  should be 3). Converting format.\n";
        size_t count = 0;
        for (const auto& entry : log.entries())
        {
            if (entry.text == expected)
            {
                EXPECT_EQ(entry.channel, testutil::CaptureLogSink::Channel::Warning);
                ++count;
            }
        }
        EXPECT_EQ(count, 1u);
        expectSameValues(source, converted, 128, 128);
        EXPECT_EQ(BitmapTileCache::getCurrentThreadCache()->getValue(&converted, 70, 3), pattern(70, 3, 0xFF));
    }

    write("wrapped.qdm", zlibWrap(qdm));
    {
        DensityMap wrapped("wrapped.qdm", 1, &threeRanges);
        ASSERT_TRUE(wrapped.beginLoad(true));
        expectSameValues(source, wrapped, 128, 128);
    }

    write("long.qdm", qdm + "12345");
    {
        testutil::CaptureLogSink log;
        DensityMap longer("long.qdm", 1, &twoRanges);
        ASSERT_TRUE(longer.beginLoad(true));
        EXPECT_TRUE(log.contains("Warning: QDM file is too large\n"));
        expectSameValues(source, longer, 128, 128);
    }
}

TEST_F(DensityMapFiles, QdmHeaderReaderTellsSizeLayoutAndTheOldForm)
{
    DensityMapDesc desc = chunkedDesc(8, {3, 5});
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(256, 256, false));
    ASSERT_TRUE(map.save("head.qdm"));
    write("old.qdm", std::string("FDM ") + std::string("\x03\x05\x02\x06", 4));
    uint32_t width, height, channels, indexBits, chunkSize, rangeCount, starts[5] = {};
    std::unique_ptr<File> file(FileManager::getInstance().openFile("head.qdm", 0, false));
    ASSERT_TRUE(QdmFile::readHeader(file.get(), width, height, channels, indexBits, chunkSize, rangeCount, starts));
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(height, 256u);
    EXPECT_EQ(channels, 8u);
    EXPECT_EQ(chunkSize, 32u);
    EXPECT_EQ(rangeCount, 3u);
    EXPECT_EQ(starts[0], 3u);
    EXPECT_EQ(starts[1], 5u);
    file.reset(FileManager::getInstance().openFile("old.qdm", 0, false));
    ASSERT_TRUE(QdmFile::readHeader(file.get(), width, height, channels, indexBits, chunkSize, rangeCount, starts));
    EXPECT_EQ(width, 256u);
    EXPECT_EQ(channels, 6u);
    EXPECT_EQ(rangeCount, 1u);
}

TEST_F(DensityMapFiles, QrleOfATallImageGivesAChunkedMapItsTopSquare)
{
    const uint32_t width = 800;
    const uint32_t height = 1000;
    PagedBitArray array(width * height * 8, true, false);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            array.writeBits((y * width + x) * 8, 8, pattern(x, y, 0xFF));
    ASSERT_TRUE(writeQrleFile("tall.qrle", array, width, height, 8));

    testutil::CaptureLogSink log;
    DensityMapDesc desc = chunkedDesc(8, {4});
    DensityMap map("tall.qrle", 1, &desc);
    ASSERT_TRUE(map.beginLoad(true));
    std::string warning = "Warning: DensityMap chunked format requires a square input image. Using square sub data "
                          "of 'tall.qrle'.\n";
    size_t count = 0;
    for (const auto& entry : log.entries())
        count += entry.text == warning ? 1 : 0;
    EXPECT_EQ(count, 1u);
    for (uint32_t y = 0; y < 800; y += 7)
        for (uint32_t x = 0; x < 800; x += 3)
            ASSERT_EQ(map.getStoredValue(x, y), pattern(x, y, 0xFF)) << x << "," << y;
    EXPECT_EQ(map.getStoredValue(799, 799), pattern(799, 799, 0xFF));
    // The square lies in a power-of-two side; the rest is empty.
    EXPECT_EQ(map.getWidth(), 1024u);
    EXPECT_EQ(map.getStoredValue(900, 10), 0u);

    // A wide image gives its left square, row by row of the image.
    PagedBitArray wide(64 * 32 * 8, true, false);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            wide.writeBits((y * 64 + x) * 8, 8, pattern(x, y, 0xFF));
    ASSERT_TRUE(writeQrleFile("wide.qrle", wide, 64, 32, 8));
    DensityMap left("wide.qrle", 1, &desc);
    ASSERT_TRUE(left.beginLoad(true));
    EXPECT_EQ(left.getWidth(), 32u);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            ASSERT_EQ(left.getStoredValue(x, y), pattern(x, y, 0xFF)) << x << "," << y;

    // Planar maps keep the whole image, also pixels of its last partial tiles.
    DensityMapDesc flatDesc = planarDesc(8);
    DensityMap flat("tall.qrle", 1, &flatDesc);
    ASSERT_TRUE(flat.beginLoad(true));
    EXPECT_EQ(flat.getWidth(), 800u);
    EXPECT_EQ(flat.getHeight(), 1000u);
    EXPECT_EQ(BitmapTileCache::getCurrentThreadCache()->getValue(&flat, 799, 999), pattern(799, 999, 0xFF));
}

TEST_F(DensityMapFiles, QrleRoundTripsSixteenBitValuesAndQdmConvertsToPlanar)
{
    DensityMapDesc desc = planarDesc(12);
    DensityMap source("wide.png", 1, &desc);
    ASSERT_TRUE(source.create(64, 32, false));
    paint(source);
    ASSERT_TRUE(source.save(nullptr));
    DensityMap loaded("wide.png", 1, &desc);
    ASSERT_TRUE(loaded.beginLoad(true));  // the ".qrle" beside the named image
    expectSameValues(source, loaded, 64, 32);

    DensityMapDesc chunked = chunkedDesc(12, {6});
    DensityMap square("", 1, &chunked);
    ASSERT_TRUE(square.create(64, 64, false));
    paint(square);
    ASSERT_TRUE(square.save("square.qdm"));
    testutil::CaptureLogSink log;
    DensityMap planar("square.qdm", 1, &desc);
    ASSERT_TRUE(planar.beginLoad(true));
    EXPECT_TRUE(log.contains("Warning: DensityMap converting from QDM to planar data.\n"));
    expectSameValues(square, planar, 64, 64);
}

TEST_F(DensityMapFiles, DamagedFilesFailAndLeaveALoadedMapUnchanged)
{
    DensityMapDesc desc = chunkedDesc(8, {4});
    DensityMap source("", 1, &desc);
    ASSERT_TRUE(source.create(64, 64, false));
    paint(source);
    ASSERT_TRUE(source.save("good.qdm"));
    std::string qdm = read("good.qdm");

    DensityMap map("good.qdm", 1, &desc);
    ASSERT_TRUE(map.beginLoad(true));
    testutil::CaptureLogSink log;
    // Every cut fails to parse; a few of them go through the map's load as well.
    for (size_t length = 0; length < qdm.size(); ++length)
    {
        ChunkedBitSquare storage(8, 2, map.getCompressionRangeStarts());
        ASSERT_FALSE(QdmFile::parse(storage, reinterpret_cast<const uint8_t*>(qdm.data()), uint32_t(length)))
            << length;
    }
    EXPECT_TRUE(log.contains("QDM file is corrupted (read "));
    for (size_t length : {size_t(0), size_t(3), size_t(9), size_t(10), size_t(11), size_t(300), qdm.size() - 1})
    {
        write("cut.qdm", qdm.substr(0, length));
        ASSERT_FALSE(map.load("cut.qdm")) << length;
    }
    EXPECT_TRUE(log.contains("Error: DensityMap failed to load QDM file.\n"));
    expectSameValues(source, map, 64, 64);

    // The first block record: bits 0 with a palette of 5 entries.
    std::string badPalette = qdm;
    badPalette[10] = 0;
    badPalette[11] = 5;
    write("palette.qdm", badPalette);
    EXPECT_FALSE(map.load("palette.qdm"));
    // Raw bits that are not the range's width.
    std::string badBits = qdm;
    badBits[10] = 3;
    badBits[11] = 0;
    write("bits.qdm", badBits);
    EXPECT_FALSE(map.load("bits.qdm"));
    // QDMZ inside QDMZ inside ... is refused once too deep.
    std::string nested = qdm;
    for (int i = 0; i < 5; ++i)
        nested = zlibWrap(nested);
    write("nested.qdm", nested);
    EXPECT_FALSE(map.load("nested.qdm"));
    // A QDMZ that claims more than any map can need.
    std::string huge = zlibWrap(qdm);
    uint32_t claimed = 0xFFFFFFF0u;
    std::memcpy(&huge[4], &claimed, 4);
    write("huge.qdm", huge);
    EXPECT_FALSE(map.load("huge.qdm"));
    expectSameValues(source, map, 64, 64);

    // QRLE: a value width of 3 bytes and a body shorter than its length fail.
    DensityMapDesc planar = planarDesc(8);
    DensityMap flatSource("", 1, &planar);
    ASSERT_TRUE(flatSource.create(64, 64, false));
    paint(flatSource);
    ASSERT_TRUE(flatSource.save("good.qrle"));
    std::string qrle = read("good.qrle");
    DensityMap flat("good.qrle", 1, &planar);
    ASSERT_TRUE(flat.beginLoad(true));
    std::string threeBytes = qrle;
    threeBytes[13] = 3;
    write("three.qrle", threeBytes);
    EXPECT_FALSE(flat.load("three.qrle"));
    EXPECT_TRUE(log.contains("Error: Failed to load DensityMap qrle image 'three.qrle'.\n"));
    write("short.qrle", qrle.substr(0, qrle.size() - 1));
    EXPECT_FALSE(flat.load("short.qrle"));
    expectSameValues(flatSource, flat, 64, 64);

    // QRLZ whose zlib stream is damaged.
    std::string code = qrle.substr(21);
    uLongf bound = compressBound(uLong(code.size()));
    std::string packed(bound, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&packed[0]), &bound, reinterpret_cast<const Bytef*>(code.data()),
                        uLong(code.size()), 6),
              Z_OK);
    packed.resize(bound);
    packed[packed.size() / 2] ^= 0x55;
    packed[2] ^= 0x55;
    std::string qrlz = qrle.substr(0, 21);
    std::memcpy(&qrlz[0], "QRLZ", 4);
    uint32_t dataLength = uint32_t(4 + packed.size());
    std::memcpy(&qrlz[17], &dataLength, 4);
    uint32_t rawSize = uint32_t(code.size());
    qrlz += std::string(reinterpret_cast<const char*>(&rawSize), 4) + packed;
    write("damaged.qrle", qrlz);
    log.clear();
    EXPECT_FALSE(flat.load("damaged.qrle"));
    EXPECT_TRUE(log.contains("Error: Failed to decompress QRLE file\n"));
    expectSameValues(flatSource, flat, 64, 64);
}

TEST_F(DensityMapFiles, LoadPrefersQdmThenQrleThenTheNamedImage)
{
    DensityMapDesc desc = planarDesc(8);
    DensityMap qrleMap("", 1, &desc);
    ASSERT_TRUE(qrleMap.create(32, 32, true));
    ASSERT_TRUE(qrleMap.save("ground.qrle"));
    std::string resolved;
    EXPECT_TRUE(DensityMap::resolveFileName("ground.png", resolved));
    EXPECT_EQ(resolved, "ground.qrle");
    EXPECT_FALSE(DensityMap::resolveFileName("ground.qrle", resolved));
    EXPECT_FALSE(DensityMap::resolveFileName("ground", resolved));

    DensityMapDesc chunked = chunkedDesc(8, {});
    DensityMap qdmMap("", 1, &chunked);
    ASSERT_TRUE(qdmMap.create(32, 32, false));
    ASSERT_TRUE(qdmMap.save("ground.qdm"));
    EXPECT_TRUE(DensityMap::resolveFileName("ground.png", resolved));
    EXPECT_EQ(resolved, "ground.qdm");

    DensityMap loaded("ground.png", 1, &desc);
    ASSERT_TRUE(loaded.beginLoad(true));
    EXPECT_EQ(loaded.getStoredValue(5, 5), 0u);  // the QDM (zeros), not the QRLE (ones)
    EXPECT_EQ(qdmMap.makeSaveFileName("a.b/c.png"), "a.b/c.qdm");
    EXPECT_EQ(qrleMap.makeSaveFileName("noext"), "noext.qrle");
}

TEST(DensityMap, CompressedDataAndBitVectorStreamsRoundTrip)
{
    DensityMapDesc desc = planarDesc(3);
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(64, 48, false));
    paint(map);
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    ASSERT_TRUE(map.getCompressedData(data, size));
    uint32_t rawSize = 0;
    std::memcpy(&rawSize, data.get(), 4);
    ASSERT_EQ(rawSize, (64u * 48 * 3 + 7) / 8);
    std::vector<uint8_t> raw(rawSize);
    ASSERT_TRUE(lzmaDecompress(data.get() + 4, size - 4, raw.data(), rawSize));
    EXPECT_EQ(raw[0] & 7, pattern(0, 0, 7));

    BitStream stream(64);
    ASSERT_TRUE(map.writeToStream(stream));
    DensityMap copy("", 1, &desc);
    ASSERT_TRUE(copy.create(64, 48, true));
    ASSERT_TRUE(copy.readFromStream(stream));
    expectSameValues(map, copy, 64, 48);

    // Another size is refused and changes nothing; maps with type bits and chunked maps have no
    // stream.
    BitStream again(64);
    ASSERT_TRUE(map.writeToStream(again));
    DensityMap other("", 1, &desc);
    ASSERT_TRUE(other.create(64, 64, true));
    EXPECT_FALSE(other.readFromStream(again));
    EXPECT_EQ(other.getStoredValue(1, 1), 7u);
    DensityMapDesc typed = planarDesc(3, 1);
    DensityMap withTypes("", 1, &typed);
    ASSERT_TRUE(withTypes.create(64, 48, false));
    BitStream none(64);
    EXPECT_FALSE(withTypes.writeToStream(none));
    EXPECT_EQ(none.getWriteOffset(), 0u);
}

TEST(DensityMap, ReplacedBlocksAreFreedOnlyByTheSecondFollowingUpdate)
{
    DensityMapDesc desc = chunkedDesc(8, {4});
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(64, 64, false));
    ChunkedBitSquare* storage = map.getChunkedStorage();
    // A raw block holding one value: compaction turns it into a constant block.
    PaletteChunk::destroy(storage->getBlock(0, 1));
    storage->blockAt(0, 1) = PaletteChunk::create(4, 4, nullptr, 0);
    EXPECT_EQ(storage->getCompactCursor(), 0u);
    map.update(16.0f);
    EXPECT_EQ(storage->getBlock(0, 1)->getIndexBits(), 0u);
    EXPECT_EQ(storage->getNumRetired(), 1u);
    map.update(16.0f);
    EXPECT_EQ(storage->getNumRetired(), 0u);

    // Tiles written back retire the chunk's blocks the same way.
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    cache->setValueBits(&map, 40, 1, 0x37, 0xFF);
    map.markDirty(40, 1, 41, 2, 0xFF, 0, false, 0);
    EXPECT_EQ(storage->getNumRetired(), 2u);
    map.update(16.0f);
    EXPECT_EQ(storage->getNumRetired(), 2u);
    map.update(16.0f);
    EXPECT_EQ(storage->getNumRetired(), 0u);
    EXPECT_EQ(map.getStoredValue(40, 1), 0x37u);
}
}

namespace density_map_test
{
TEST(ChunkedBitSquare, CompactionFindsTheSmallestFormOfEveryBlock)
{
    // Ranges of widths 2, 1 and 5.
    const uint32_t starts[] = {2, 3};
    ChunkedBitSquare storage(8, 3, starts);
    storage.setSize(32);
    struct Case
    {
        const char* what;
        uint32_t range;
        uint32_t formBits; // the block's form before compaction
        std::vector<uint16_t> values;
        uint32_t compactedBits;
        bool raw;
    };
    const Case cases[] = {
        {"narrow raw block of one value", 0, 2, {3}, 0, false},
        {"narrow raw block of two values", 0, 2, {1, 2}, 1, false},
        {"narrow raw block of three values", 0, 2, {1, 2, 3}, 2, true},
        {"one-bit raw block of both values", 1, 1, {0, 1}, 1, true},
        {"one-bit raw block of one value", 1, 1, {1}, 0, false},
        {"one-bit palette of one used value", 2, 1, {9}, 0, false},
        {"two-bit palette of two used values", 2, 2, {9, 17}, 1, false},
        {"two-bit palette of three values", 2, 2, {9, 17, 30}, 2, false},
        {"raw block of four values", 2, 5, {1, 2, 3, 4}, 2, false},
        {"raw block of five values", 2, 5, {1, 2, 3, 4, 5}, 5, true},
    };
    for (const Case& c : cases)
    {
        uint32_t width = storage.getRange(c.range).width;
        uint16_t palette[4] = {c.values[0], c.values.size() > 1 ? c.values[1] : uint16_t(0)};
        PaletteChunk* block = PaletteChunk::create(c.formBits, width, palette, c.formBits == 1 ? 2 : 0);
        for (uint32_t p = 0; p < ChunkedBitSquare::CHUNK_PIXELS; ++p)
        {
            PaletteChunk* replaced = block->set(p, 0, (1u << width) - 1, c.values[p % c.values.size()]);
            if (replaced != block)
            {
                PaletteChunk::destroy(block);
                block = replaced;
            }
        }
        ASSERT_EQ(block->getIndexBits(), c.formBits) << c.what;
        storage.replaceBlock(0, c.range, block);
        storage.compactAll();
        const PaletteChunk* compacted = storage.getBlock(0, c.range);
        EXPECT_EQ(compacted->getIndexBits(), c.compactedBits) << c.what;
        EXPECT_EQ(compacted->isRaw(), c.raw) << c.what;
        for (uint32_t p = 0; p < ChunkedBitSquare::CHUNK_PIXELS; ++p)
            ASSERT_EQ(compacted->get(p, 0, (1u << width) - 1), c.values[p % c.values.size()]) << c.what;
    }
}
}

namespace density_map_test
{
TEST_F(DensityMapFiles, ImagesJoinTheirComponentsLittleEndianUpToTheChannelCount)
{
    ImageDesc image;
    image.width = 2;
    image.height = 2;
    image.format = IF_RGBA;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.numChannels = 4;
    uint8_t pixels[16] = {0x12, 0x34, 0x56, 0x78, 0xFF, 0x0F, 0, 0, 1, 2, 3, 4, 0, 0xFF, 0, 0};
    image.data = pixels;
    image.dataSize = sizeof(pixels);
    ASSERT_TRUE(ImageUtil::savePng("mask.png", image));

    DensityMapDesc desc = planarDesc(12);
    DensityMap planar("mask.png", 1, &desc);
    ASSERT_TRUE(planar.beginLoad(true));
    EXPECT_EQ(planar.getStoredValue(0, 0), 0x412u);
    EXPECT_EQ(planar.getStoredValue(1, 0), 0xFFFu);
    EXPECT_EQ(planar.getStoredValue(0, 1), 0x201u);
    EXPECT_EQ(planar.getStoredValue(1, 1), 0xF00u);

    DensityMapDesc chunked = chunkedDesc(6, {});
    DensityMap square("mask.png", 1, &chunked);
    ASSERT_TRUE(square.beginLoad(true));
    EXPECT_EQ(square.getWidth(), 32u);
    EXPECT_EQ(square.getStoredValue(0, 0), 0x12u);
    EXPECT_EQ(square.getStoredValue(1, 0), 0x3Fu);
    EXPECT_EQ(square.getStoredValue(5, 5), 0u);

    testutil::CaptureLogSink log;
    DensityMap missing("none.png", 1, &desc);
    EXPECT_FALSE(missing.beginLoad(true));
    EXPECT_TRUE(log.contains("Error: Failed to load DensityMap image 'none.png'.\n"));
    EXPECT_FALSE(missing.isLoaded());
}
}
