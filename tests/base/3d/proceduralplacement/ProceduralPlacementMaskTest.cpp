#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementMask.h"
#include "PlacementTestScene.h"
#include "support/TestLocale.h"

using namespace placement_test;

namespace placement_mask_test
{
// A 4 x 4 DDS holding one BC1 block: 8 bytes for 16 cells.
std::string bc1Dds()
{
    std::string bytes = "DDS ";
    uint32_t header[31] = {};
    header[0] = 124;
    header[1] = 0x1007 | 0x80000;
    header[2] = 4;
    header[3] = 4;
    header[4] = 8;
    header[18] = 32;
    header[19] = 0x4;
    std::memcpy(&header[20], "DXT1", 4);
    header[26] = 0x1000;
    bytes.append(reinterpret_cast<const char*>(header), sizeof(header));
    bytes.append(8, '\x55');
    return bytes;
}
} // namespace placement_mask_test

TEST(ProceduralPlacementMaskTest, GreyImagesLoadCellByCellAndOtherLayoutsAreConvertedOrRefused)
{
    CleanManagers clean;
    Folder dir;
    testutil::CaptureLogSink log;

    auto grey = makeMask(dir, "grey", 4, 2, {0, 1, 127, 255, 10, 20, 30, 40});
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->getWidth(), 4u);
    EXPECT_EQ(grey->getHeight(), 2u);
    EXPECT_EQ(grey->sampleAt(3, 0), 255.0f);
    EXPECT_EQ(grey->sampleAt(2, 1), 30.0f);

    // RGB and RGBA images of grey pixels load as those grey values.
    for (uint32_t channels : {3u, 4u})
    {
        std::vector<uint8_t> pixels;
        for (uint8_t value : {5, 60, 200, 7})
            pixels.insert(pixels.end(), channels, value);
        const std::string path = dir.file("colour" + std::to_string(channels) + ".png");
        ASSERT_TRUE(writeImage(path, 2, 2, channels, false, pixels));
        ProceduralPlacementMask mask("colour", path.c_str(), "ctx");
        ASSERT_TRUE(mask.loadFromFile()) << channels;
        EXPECT_EQ(cells(mask), (std::vector<float>{5, 60, 200, 7})) << channels;
    }

    // A 16-bit grey image keeps its levels in 8 bits.
    const std::string wide = dir.file("wide.png");
    ASSERT_TRUE(writeImage(wide, 2, 1, 1, true, {0x00, 0x00, 0xFF, 0xFF}));
    ProceduralPlacementMask wideMask("wide", wide.c_str(), "ctx");
    ASSERT_TRUE(wideMask.loadFromFile());
    EXPECT_EQ(cells(wideMask), (std::vector<float>{0, 255}));

    // A block-compressed image has fewer bytes than cells: refused, the mask stays as it was.
    const std::string dds = dir.file("block.dds");
    ASSERT_TRUE(testutil::writeFileBytes(dds, placement_mask_test::bc1Dds()));
    ProceduralPlacementMask compressed("bc1", dds.c_str(), "ctx");
    log.clear();
    EXPECT_FALSE(compressed.loadFromFile());
    EXPECT_FALSE(compressed.hasGrid());
    EXPECT_EQ(compressed.getWidth(), 2048u);
    EXPECT_TRUE(log.contains("Error: ")) << log.all();

    ProceduralPlacementMask missing("missing", dir.file("none.png").c_str(), "ctx");
    EXPECT_FALSE(missing.loadFromFile());
    EXPECT_FALSE(missing.hasGrid());
}

TEST(ProceduralPlacementMaskTest, RegionsAreClippedOnWriteAndRepeatTheEdgeOnRead)
{
    CleanManagers clean;
    Folder dir;
    auto mask = makeFilledMask(dir, "m", 8, 2, 0);
    ASSERT_NE(mask, nullptr);
    std::vector<uint8_t> bytes(20);
    for (uint8_t i = 0; i < 20; ++i)
        bytes[i] = i;
    mask->writeRegion(-10, 0, 20, 1, bytes.data());
    EXPECT_EQ(cells(*mask), (std::vector<float>{10, 11, 12, 13, 14, 15, 16, 17, 0, 0, 0, 0, 0, 0, 0, 0}));

    // Rows below the grid are dropped; nothing lands in another row.
    mask->writeRegion(6, 1, 4, 2, std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}.data());
    EXPECT_EQ(mask->sampleAt(6, 1), 1.0f);
    EXPECT_EQ(mask->sampleAt(7, 1), 2.0f);
    EXPECT_EQ(mask->sampleAt(0, 1), 0.0f);

    uint8_t out[4] = {};
    mask->readRegion(-2, 0, 4, 1, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{10, 10, 10, 11}));
}

TEST(ProceduralPlacementMaskTest, SavingWritesTruncatedBytesAndAMaskWithoutGridWritesNothing)
{
    CleanManagers clean;
    Folder dir;
    testutil::CaptureLogSink log;
    auto mask = makeFilledMask(dir, "m", 2, 2, 0);
    ASSERT_NE(mask, nullptr);
    // 12.7 through a combination: 12 + 0.7 is not representable in an image.
    auto twelve = makeFilledMask(dir, "twelve", 2, 2, 12);
    ProceduralPlacementMask sum(twelve.get(), "+", mask.get());
    float* data = sum.getData();
    data[0] = 12.7f;
    data[1] = 255.9f;
    data[2] = 256.0f;
    data[3] = -1.0f;
    const std::string saved = dir.file("saved.png");
    ASSERT_TRUE(sum.save(saved.c_str()));
    ProceduralPlacementMask reloaded("r", saved.c_str(), "ctx");
    ASSERT_TRUE(reloaded.loadFromFile());
    EXPECT_EQ(cells(reloaded), (std::vector<float>{12, 255, 0, 255}));

    ProceduralPlacementMask empty("e", dir.file("never.png").c_str(), "ctx");
    log.clear();
    EXPECT_FALSE(empty.save(""));
    EXPECT_TRUE(log.contains(": Could not save mask.\n")) << log.all();
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.png")));

    // A failed write leaves the old file whole: the target folder does not exist.
    EXPECT_FALSE(sum.save(dir.file("no/such/folder/x.png").c_str()));
}

TEST(ProceduralPlacementMaskTest, PresenceDrawsFollowTheLowByteAndRepeatForEqualMasks)
{
    CleanManagers clean;
    Folder dir;
    auto a = makeMask(dir, "a", 4, 1, {0, 255, 128, 1});
    auto b = makeMask(dir, "b", 4, 1, {0, 255, 128, 1});
    ASSERT_NE(a, nullptr);
    const uint64_t start = a->getRandomState();
    EXPECT_FALSE(a->testPresence(0, 0));
    EXPECT_EQ(a->getRandomState(), start);
    EXPECT_TRUE(a->testPresence(1, 0));
    EXPECT_NE(a->getRandomState(), start);
    EXPECT_FALSE(b->testPresence(0, 0));
    EXPECT_TRUE(b->testPresence(1, 0));
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(a->testPresence(2 + i % 2, 0), b->testPresence(2 + i % 2, 0)) << i;

    // About (v + 1) / 256 of the draws of value v pass.
    int passed = 0;
    for (int i = 0; i < 4096; ++i)
        passed += a->testPresence(2, 0) ? 1 : 0;
    EXPECT_NEAR(passed / 4096.0, 129.0 / 256.0, 0.05);
}

TEST(ProceduralPlacementMaskTest, FileMaskIdsHashPathAndContext)
{
    const std::string id = ProceduralPlacementMask("x", "a.png", "terrain").getId();
    EXPECT_EQ(id.size(), 27u);
    EXPECT_EQ(id.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_EQ(ProceduralPlacementMask("other name", "a.png", "terrain").getId(), id);
    EXPECT_NE(ProceduralPlacementMask("x", "terrain", "a.png").getId(), id);
    EXPECT_NE(ProceduralPlacementMask("x", "b.png", "terrain").getId(), id);
}

TEST(ProceduralPlacementMaskTest, IndexMasksTakeTheGreyLevelAsIndexAndAllowEveryCell)
{
    CleanManagers clean;
    Folder dir;
    const std::string path = dir.file("index.png");
    ASSERT_TRUE(writeImage(path, 2, 2, 1, false, {0, 1, 2, 3}));
    ProceduralPlacementIndexMask* mask = ProceduralPlacementManager::getInstance().createIndexMask("i", path.c_str(),
                                                                                                   "ctx");
    ASSERT_NE(mask, nullptr);
    EXPECT_TRUE(mask->isIndexMask());
    EXPECT_EQ(mask->sampleAt(1, 1), 3.0f);
    EXPECT_EQ(mask->sampleAt(5, 1), 0.0f);
    EXPECT_EQ(mask->getData()[3], 255.0f);
    EXPECT_TRUE(mask->testPresence(0, 0));
    ASSERT_EQ(mask->getIndexNames().size(), 1u);
    EXPECT_EQ(mask->getIndexNames()[0], "dont draw");

    // Saving writes the indices.
    const std::string saved = dir.file("saved.png");
    ASSERT_TRUE(mask->save(saved.c_str()));
    ProceduralPlacementMask reloaded("r", saved.c_str(), "ctx");
    ASSERT_TRUE(reloaded.loadFromFile());
    EXPECT_EQ(cells(reloaded), (std::vector<float>{0, 1, 2, 3}));
}

TEST(ProceduralPlacementMaskTest, CombinationsApplyTheOperatorCellByCell)
{
    CleanManagers clean;
    Folder dir;
    auto a = makeMask(dir, "a", 4, 1, {10, 0, 5, 7});
    auto b = makeMask(dir, "b", 4, 1, {0, 20, 5, 0});
    auto zero = makeFilledMask(dir, "zero", 4, 1, 0);
    ASSERT_TRUE(a && b && zero);
    // a - b holds a negative cell.
    ProceduralPlacementMask difference(a.get(), "-", b.get());
    EXPECT_EQ(cells(difference), (std::vector<float>{10, -20, 0, 7}));

    struct Case
    {
        ProceduralPlacementMask* first;
        const char* op;
        ProceduralPlacementMask* second;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {&difference, "and not", zero.get(), {10, 0, 0, 7}},
        {a.get(), "and", b.get(), {0, 0, 5, 0}},
        {&difference, "or", b.get(), {10, 20, 5, 7}},
        {a.get(), "+", b.get(), {10, 20, 10, 7}},
        {a.get(), "*", b.get(), {0, 0, 25, 0}},
        {a.get(), "/", b.get(), {0, 0, 1, 0}},
        {a.get(), "<", b.get(), {0, 255, 0, 0}},
        {a.get(), ">", b.get(), {255, 0, 0, 255}},
        {a.get(), "==", a.get(), {255, 255, 255, 255}},
        {a.get(), "!=", b.get(), {255, 255, 0, 255}},
        {a.get(), "AND", b.get(), {0, 0, 0, 0}},
        {a.get(), "and ", b.get(), {0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        ProceduralPlacementMask combined(c.first, c.op, c.second);
        EXPECT_EQ(cells(combined), c.expected) << c.op;
    }

    // Same inputs, same id; swapped operands or another operator, another id.
    const std::string id = ProceduralPlacementMask::computeCombinedId(*a, "and", *b);
    EXPECT_EQ(ProceduralPlacementMask(a.get(), "and", b.get()).getId(), id);
    EXPECT_NE(ProceduralPlacementMask::computeCombinedId(*b, "and", *a), id);
    EXPECT_NE(ProceduralPlacementMask::computeCombinedId(*a, "or", *b), id);
}

TEST(ProceduralPlacementMaskTest, ASmallerOperandIsStretchedOverTheLargerOne)
{
    CleanManagers clean;
    Folder dir;
    std::vector<uint8_t> smallCells(1024 * 1024);
    for (size_t i = 0; i < smallCells.size(); ++i)
        smallCells[i] = uint8_t(i * 7);
    auto small = makeMask(dir, "small", 1024, 1024, smallCells);
    auto large = makeFilledMask(dir, "large", 2048, 2048, 1);
    ASSERT_TRUE(small && large);
    for (bool smallFirst : {true, false})
    {
        ProceduralPlacementMask combined(smallFirst ? small.get() : large.get(), "+",
                                         smallFirst ? large.get() : small.get());
        ASSERT_EQ(combined.getWidth(), 2048u);
        ASSERT_EQ(combined.getHeight(), 2048u);
        for (uint32_t row : {0u, 1u, 777u, 2047u})
        {
            for (uint32_t col : {0u, 1u, 1000u, 2047u})
                EXPECT_EQ(combined.sampleAt(col, row), small->sampleAt(col / 2, row / 2) + 1.0f) << col << "," << row;
        }
    }

    // An unknown operator gives zeros of the large operand's size.
    ProceduralPlacementMask upper(small.get(), "AND", large.get());
    EXPECT_EQ(upper.getWidth(), 2048u);
    EXPECT_EQ(cells(upper), std::vector<float>(2048 * 2048, 0.0f));

    // Another aspect ratio: each axis has its own ratio and never reads past the small mask.
    auto flat = makeMask(dir, "flat", 4, 2, {1, 2, 3, 4, 5, 6, 7, 8});
    auto square = makeFilledMask(dir, "square", 8, 8, 0);
    ProceduralPlacementMask stretched(flat.get(), "+", square.get());
    EXPECT_EQ(stretched.sampleAt(7, 0), 4.0f);
    EXPECT_EQ(stretched.sampleAt(7, 7), 8.0f);
    EXPECT_EQ(stretched.sampleAt(0, 3), 1.0f);
    EXPECT_EQ(stretched.sampleAt(0, 4), 5.0f);

    // An index combination keeps the first operand's cells and indices.
    const std::string indexPath = dir.file("index.png");
    ASSERT_TRUE(writeImage(indexPath, 4, 2, 1, false, {0, 1, 2, 3, 4, 5, 6, 7}));
    ProceduralPlacementIndexMask index("i", indexPath.c_str(), "ctx");
    ASSERT_TRUE(index.loadFromFile());
    ProceduralPlacementIndexMask combinedIndex(&index, "and", square.get());
    EXPECT_EQ(combinedIndex.getWidth(), 4u);
    EXPECT_EQ(combinedIndex.getHeight(), 2u);
    EXPECT_EQ(combinedIndex.sampleAt(3, 1), 7.0f);
}

TEST(ProceduralPlacementMaskTest, CombinationsFollowChangedOperandsOnlyWhenTheyReportAChange)
{
    CleanManagers clean;
    Folder dir;
    auto a = makeFilledMask(dir, "a", 4, 4, 1);
    auto b = makeFilledMask(dir, "b", 4, 4, 2);
    ProceduralPlacementMask sum(a.get(), "+", b.get());
    const uint8_t painted[1] = {9};
    a->writeRegion(1, 1, 1, 1, painted);
    ProceduralPlacementMask::refreshDirtyRegion(sum);
    EXPECT_EQ(sum.sampleAt(1, 1), 3.0f) << "nothing reported, nothing recombined";

    a->getDirtyRect() = MaskRect{1, 2, 1, 2};
    ProceduralPlacementMask::refreshDirtyRegion(sum);
    EXPECT_EQ(sum.sampleAt(1, 1), 11.0f);
    EXPECT_EQ(ProceduralPlacementManager::getInstance().mArea, (MaskRect{1, 2, 1, 2}));
}

TEST(ProceduralPlacementMaskTest, IdTextsIgnoreTheProcessLocale)
{
    testutil::TempDir dir;
    if (!testutil::buildCommaLocale(dir))
        GTEST_SKIP() << "localedef is not available";
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    setenv("LOCPATH", dir.path().c_str(), 1);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "comma"), nullptr);
    const std::string text = MaskId::format("%f%u", 0.5, 7u);
    std::setlocale(LC_NUMERIC, previous.c_str());
    unsetenv("LOCPATH");
    EXPECT_EQ(text, "0.5000007");
}
