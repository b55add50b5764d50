#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainUpdateTracker.h"
#include "base/misc/BitStream.h"
#include "base/misc/Vector3.h"
#include "TerrainTestUtil.h"

namespace terrain_update_tracker_test
{
// A 17 x 17 terrain of raw height 10 with an 8 x 8 type map and a tracker.
void loadTerrain(BaseTerrain& terrain, const terrain_test::Folder& folder, const std::string& name)
{
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(folder.file(name), 17, 10));
    ASSERT_TRUE(terrain.loadHeightMapWithReference(nullptr, folder.file(name).c_str()));
    terrain.setUnitsPerPixel(1.0f);
    terrain.updateDimensions();
    terrain.getLodTexture().setSize(8);
    terrain.getUpdateTracker()->setTypeMapSize(8, 8);
}

std::pair<int32_t, int32_t> rowOf(const DirtyRowRanges& rows, uint32_t row)
{
    return {rows.getRow(row).first, rows.getRow(row).end};
}
} // namespace terrain_update_tracker_test

TEST(TerrainUpdateTrackerTest, MarkingWidensRowsAndClipsToTheGrid)
{
    using terrain_update_tracker_test::rowOf;
    DirtyRowRanges rows(10, 4);
    rows.markRect(2, 1, 3, 1);
    rows.markRect(8, 1, 1, 1);
    EXPECT_EQ(rowOf(rows, 1), std::make_pair(2, 9));
    rows.markRect(-3, 2, 5, 9);
    EXPECT_EQ(rowOf(rows, 2), std::make_pair(0, 2));
    EXPECT_EQ(rowOf(rows, 3), std::make_pair(0, 2));
    EXPECT_EQ(rowOf(rows, 0), std::make_pair(-1, -1));
    rows.markRect(10, 0, 5, 5);
    rows.markRect(0, -5, 5, 5);
    EXPECT_EQ(rowOf(rows, 0), std::make_pair(-1, -1));
}

TEST(TerrainUpdateTrackerTest, ConnectionsReceiveEverythingChangedAndGridsAlternate)
{
    using namespace terrain_update_tracker_test;
    terrain_test::Folder folder;
    BaseTerrain terrain;
    loadTerrain(terrain, folder, "a.png");
    TerrainUpdateTracker& tracker = *terrain.getUpdateTracker();
    // The plain network load marks the whole grid; a late connection gets it too.
    EXPECT_EQ(rowOf(tracker.getTotalHeightRows(), 16), std::make_pair(0, 17));
    const float raised[2] = {5.0f, 6.0f};
    terrain.setHeights(3, 4, 2, 1, raised);
    const uint8_t painted = 3;
    terrain.getLodTexture().setTypeMapRegion(2, 2, 1, 1, &painted);
    terrain.typeMapChanged(2, 2, 1, 1);
    tracker.addConnection(7);
    tracker.addConnection(3);
    ASSERT_EQ(tracker.getNumConnections(), 2u);
    const TerrainUpdateTracker::Connection* late = tracker.findConnection(7);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(rowOf(*late->heightRows, 4), std::make_pair(0, 17));
    EXPECT_EQ(rowOf(*late->typeMapRows, 2), std::make_pair(2, 3));

    // Two writes: heights first, then the type map.
    BitStream stream(16);
    tracker.writeStream(stream, 7, Vector3(0.0f, 0.0f, 0.0f), 100000);
    ASSERT_GE(stream.getWriteOffset(), 2u);
    uint8_t bit = 0;
    ASSERT_TRUE(stream.readBool(&bit));
    EXPECT_EQ(bit, 1u);
    ASSERT_TRUE(stream.readBool(&bit));
    EXPECT_EQ(bit, 0u); // heights
    const uint32_t afterFirst = stream.getWriteOffset();
    tracker.writeStream(stream, 7, Vector3(0.0f, 0.0f, 0.0f), 100000);
    stream.setReadOffset(afterFirst);
    ASSERT_TRUE(stream.readBool(&bit));
    EXPECT_EQ(bit, 1u);
    ASSERT_TRUE(stream.readBool(&bit));
    EXPECT_EQ(bit, 1u); // type map
    // Nothing left: a single 0 bit. An unknown id writes nothing.
    const uint32_t afterSecond = stream.getWriteOffset();
    tracker.writeStream(stream, 7, Vector3(0.0f, 0.0f, 0.0f), 100000);
    EXPECT_EQ(stream.getWriteOffset(), afterSecond + 1);
    tracker.writeStream(stream, 99, Vector3(0.0f, 0.0f, 0.0f), 100000);
    EXPECT_EQ(stream.getWriteOffset(), afterSecond + 1);
}

TEST(TerrainUpdateTrackerTest, ABudgetSplitsARowAndTheRestFollowsLater)
{
    using namespace terrain_update_tracker_test;
    terrain_test::Folder folder;
    BaseTerrain terrain;
    ASSERT_TRUE(terrain_test::writeFlatHeightMap(folder.file("big.png"), 129, 1));
    ASSERT_TRUE(terrain.loadHeightMapWithReference(folder.file("big.png").c_str(), nullptr));
    terrain.setUnitsPerPixel(1.0f);
    terrain.updateDimensions();
    TerrainUpdateTracker& tracker = *terrain.getUpdateTracker();
    tracker.addConnection(1);
    tracker.markHeightRect(0, 64, 100, 1);
    BitStream stream(16);
    tracker.writeStream(stream, 1, Vector3(0.0f, 0.0f, 0.0f), 1000);
    // 18 + 40 + 16 x 100 > 1000: (1000 - 18 - 40) / 16 = 58 values now, 42 left.
    EXPECT_EQ(rowOf(*tracker.findConnection(1)->heightRows, 64), std::make_pair(58, 100));
    // Too small for one value: the single 0 bit, rows kept.
    const uint32_t before = stream.getWriteOffset();
    tracker.writeStream(stream, 1, Vector3(0.0f, 0.0f, 0.0f), 73);
    EXPECT_EQ(stream.getWriteOffset(), before + 1);
    EXPECT_EQ(rowOf(*tracker.findConnection(1)->heightRows, 64), std::make_pair(58, 100));
}

TEST(TerrainUpdateTrackerTest, AMessageCarriesTheRowsToAnotherTerrainWithoutEchoingThem)
{
    using namespace terrain_update_tracker_test;
    terrain_test::Folder folder;
    BaseTerrain a;
    BaseTerrain b;
    loadTerrain(a, folder, "a.png");
    loadTerrain(b, folder, "b.png");
    a.getUpdateTracker()->addConnection(1);
    b.getUpdateTracker()->addConnection(5);
    // Clear b's connection of its load marks so that only echoes would show.
    BitStream drain(16);
    for (int i = 0; i < 8; ++i)
        b.getUpdateTracker()->writeStream(drain, 5, Vector3(), 1u << 20);

    std::vector<float> values(17 * 3);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i) * 0.01f;
    a.setHeights(0, 5, 17, 3, values.data());

    BitStream stream(16);
    for (int i = 0; i < 4; ++i)
        a.getUpdateTracker()->writeStream(stream, 1, Vector3(0.0f, 0.0f, 2.0f), 1u << 20);
    for (int i = 0; i < 4; ++i)
        b.getUpdateTracker()->readStream(stream);
    for (uint32_t row = 0; row < 17; ++row)
    {
        for (uint32_t column = 0; column < 17; ++column)
            ASSERT_EQ(b.getHeights()[row * 17 + column], a.getHeights()[row * 17 + column]) << row << "," << column;
    }
    EXPECT_TRUE(b.getUpdateTracker()->findConnection(5)->heightRows->isClean());
}

TEST(TerrainUpdateTrackerTest, ASegmentOutsideTheGridIsConsumedAndTheNextOneStillApplies)
{
    using namespace terrain_update_tracker_test;
    terrain_test::Folder folder;
    BaseTerrain terrain;
    loadTerrain(terrain, folder, "a.png");
    BitStream stream(16);
    auto bit = [&stream](uint8_t value) { stream.writeBits(&value, 1, true); };
    auto u16 = [&stream](uint16_t value) { stream.writeBits(&value, 16, true); };
    bit(1);
    bit(0);
    u16(3);
    // Row 2, columns 15 to 20: 15 and 16 are inside, 17 to 19 are not.
    bit(1);
    u16(2);
    u16(15);
    u16(20);
    for (uint16_t v : {101, 102, 103, 104, 105})
        u16(v);
    // A segment that ends before it starts carries nothing.
    bit(0);
    u16(9);
    u16(4);
    // Row 4, column 1.
    bit(0);
    u16(1);
    u16(2);
    u16(77);
    terrain.getUpdateTracker()->readStream(stream);
    const uint16_t* h = terrain.getHeights();
    EXPECT_EQ(h[2 * 17 + 15], 101u);
    EXPECT_EQ(h[2 * 17 + 16], 102u);
    EXPECT_EQ(h[3 * 17 + 0], 10u); // nothing spilled into the next row
    EXPECT_EQ(h[4 * 17 + 1], 77u);
    EXPECT_EQ(stream.getReadOffset(), stream.getWriteOffset());
}
