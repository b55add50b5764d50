#include <gtest/gtest.h>

#include "DPUTestHarness.h"
#include "base/2d/BitmapTileCache.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/dpu/DPUFrameBuffer.h"
#include "base/3d/dpu/DPUInstance.h"
#include "base/misc/QsSpannedPolygon.h"

using DPUTestHarness::Assembler;

namespace
{
DensityMapDesc dpuPlanarDesc(uint32_t channels)
{
    DensityMapDesc desc;
    desc.planar = 1;
    desc.numChannels = channels;
    desc.numTypeIndexChannels = 0;
    return desc;
}

uint32_t dpuPattern(uint32_t x, uint32_t y)
{
    return (x * 7 + y * 3) & 127;
}

void dpuPaint(DensityMap& map)
{
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    for (uint32_t y = 0; y < map.getHeight(); ++y)
        for (uint32_t x = 0; x < map.getWidth(); ++x)
            cache->setValueBits(&map, x, y, dpuPattern(x, y), map.getChannelMask());
    cache->flushBitmap(&map);
}
}

TEST(DPURegion, TriangleEditReachesTheDensityMap)
{
    DensityMapDesc desc = dpuPlanarDesc(8);
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(64, 64, false));
    dpuPaint(map);

    DPUInstance* dpu = DPUInstance::get();
    DPUContext& context = *dpu->context;
    Assembler code;
    code.op("FBLOAD", {0, 0}).op("ADDG", {0, 0, 0x100}).op("FBSTORE", {0, 0}).op("END");
    auto program = DPUTestHarness::makeProgram(code, 1, 0, 2, {1});
    ASSERT_TRUE(context.setProgram(program.get()));
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    TiledBitmapFrameBuffer frameBuffer(&map, cache);
    context.setFrameBuffer(0, &frameBuffer);

    const float points[] = {3.0f, 2.0f, 60.0f, 10.0f, 20.0f, 55.0f};
    QsSpannedPolygon outline = QsSpannedPolygon::createFromPoints(points, 3);
    QsSpannedPolygon triangle(&outline);
    QsSpannedPolygon::ScanState state;
    QsSpannedPolygon::setScaled(state, triangle, 0.5f, 0.5f, 1.0f, 1.0f, 64, 64);
    DPURegion region;
    region.x0 = state.columnStart;
    region.x1 = state.columnEnd;
    region.y0 = state.rowStart;
    region.y1 = state.rowEnd;
    region.scan = &state;
    int32_t pixels = 0;
    const int32_t callsBefore = dpu->statistics->regionCalls;
    uint32_t blocks = context.executeRegion(region, pixels);
    frameBuffer.flush();
    context.setFrameBuffer(0, nullptr);
    context.setProgram(nullptr);
    EXPECT_GT(blocks, 0u);
    EXPECT_EQ(dpu->statistics->regionCalls, callsBefore + 1);

    // The pixels inside: the same scan, walked again.
    std::vector<uint8_t> inside(64 * 64, 0);
    QsSpannedPolygon::ScanState again;
    QsSpannedPolygon::setScaled(again, triangle, 0.5f, 0.5f, 1.0f, 1.0f, 64, 64);
    int32_t counted = 0;
    for (int32_t y = again.rowStart; y < again.rowEnd; ++y)
    {
        QsSpannedPolygon::advanceToRow(again, y);
        for (uint32_t k = 0; k < again.rowIntervals.size(); ++k)
            for (int32_t x = again.rowIntervals[k].start; x < again.rowIntervals[k].end; ++x, ++counted)
                inside[size_t(y) * 64 + size_t(x)] = 1;
    }
    EXPECT_EQ(pixels, counted);
    EXPECT_GT(counted, 1000);
    EXPECT_TRUE(inside[20 * 64 + 25]);
    EXPECT_FALSE(inside[60 * 64 + 60]);
    cache->removeBitmap(&map);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(map.getStoredValue(x, y), dpuPattern(x, y) + inside[y * 64 + x]) << x << "," << y;
}

TEST(TiledBitmapFrameBuffer, LoadsAtScalesAndStoresEnabledLanes)
{
    DensityMapDesc desc = dpuPlanarDesc(16);
    DensityMap map("", 1, &desc);
    ASSERT_TRUE(map.create(64, 64, false));
    dpuPaint(map);
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    TiledBitmapFrameBuffer frameBuffer(&map, cache);
    DPUContext* context = DPUContext::allocate();
    Assembler code;
    code.op("END");
    auto program = DPUTestHarness::makeProgram(code, 2, 0, 2);
    ASSERT_TRUE(context->setProgram(program.get()));
    context->appendBlock(3, 2, 0xFFFF);
    context->exec[0] = 0x0001;
    for (uint32_t lane = 0; lane < 16; ++lane)
        context->laneMasks[0][lane] = lane == 0 ? ~0u : 0u;
    const uint8_t active[1] = {0};

    frameBuffer.loadBlocks(*context, 0, 2, 0, active, 1);
    for (uint32_t lane = 0; lane < 16; ++lane)
        EXPECT_EQ(context->vectorBlock(0, 0)[lane], dpuPattern(3, 2)) << lane;
    frameBuffer.loadBlocks(*context, 0, 1, 0, active, 1);
    for (uint32_t lane : {0u, 1u, 4u, 5u})
        EXPECT_EQ(context->vectorBlock(0, 0)[lane], dpuPattern(6, 4)) << lane;
    EXPECT_EQ(context->vectorBlock(0, 0)[2], dpuPattern(7, 4));
    frameBuffer.loadBlocks(*context, 0, 0, 0, active, 1);
    EXPECT_EQ(context->vectorBlock(0, 0)[6], dpuPattern(14, 9));
    for (uint32_t lane = 0; lane < 16; ++lane)
        context->vectorBlock(1, 0)[lane] = 999;
    frameBuffer.loadBlocksMasked(*context, 0, 0, 1, active, 1);
    EXPECT_EQ(context->vectorBlock(1, 0)[0], dpuPattern(12, 8));
    EXPECT_EQ(context->vectorBlock(1, 0)[1], 999u);

    for (uint32_t lane = 0; lane < 16; ++lane)
        context->vectorBlock(1, 0)[lane] = 500 + lane;
    frameBuffer.storeBlocks(*context, 0, 1, active, 1);
    EXPECT_TRUE(frameBuffer.isDirty());
    frameBuffer.flush();
    EXPECT_FALSE(frameBuffer.isDirty());
    for (uint32_t y = 8; y < 12; ++y)
        for (uint32_t x = 12; x < 16; ++x)
            EXPECT_EQ(map.getStoredValue(x, y), x == 12 && y == 8 ? 500u : dpuPattern(x, y)) << x << "," << y;
    char text[96];
    char type[32];
    frameBuffer.describe(text, type, 0);
    EXPECT_EQ(std::string(text).rfind("64 x 64 [16x16] @ 16bpp [", 0), 0u) << text;
    EXPECT_STREQ(type, "SparseDensityMap");
    frameBuffer.release();
    DPUContext::destroy(context);
}
