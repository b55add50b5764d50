// A ten-instruction integer edit over a 2048 x 2048 region of a 16-bit density map, once as a DPU
// program from FBLOAD to FBSTORE and once through the tile cache's rectangle reads and writes with a
// scalar loop. The DPU run is meant to take no longer than the scalar edit.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/2d/BitmapTileCache.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/3d/dpu/DPUContext.h"
#include "base/3d/dpu/DPUFrameBuffer.h"
#include "base/3d/dpu/DPUISA.h"
#include "base/3d/dpu/DPUInstance.h"
#include "base/3d/dpu/DPUProgram.h"
#include "base/misc/QsSpannedPolygon.h"

namespace
{
constexpr uint32_t SIDE = 2048;

std::unique_ptr<DensityMap> makeMap()
{
    DensityMapDesc desc;
    desc.planar = 1;
    desc.numChannels = 16;
    auto map = std::make_unique<DensityMap>("", 1, &desc);
    map->create(SIDE, SIDE, false);
    return map;
}

void emit(std::vector<uint8_t>& code, const char* mnemonic, std::initializer_list<uint32_t> operands)
{
    const DPUISA::InstInfo* info = DPUISA::getInstance().findInstruction(mnemonic);
    code.push_back(uint8_t(info->opcode));
    code.push_back(uint8_t(info->opcode >> 8));
    uint32_t i = 0;
    for (uint32_t value : operands)
    {
        if (DPUISA::getOperandBytes(info->operandKinds[i++]) == 2)
            code.push_back(uint8_t(value >> 8));
        code.push_back(uint8_t(value));
    }
}

uint32_t editValue(uint32_t v)
{
    v += 3;
    uint32_t t = ((v * 5u) ^ 0x55u) & 0xFFu;
    v = (v + t - 1u) & 0xFFFFu;
    return v;
}
}

static void BM_DPURegionEdit(benchmark::State& state)
{
    auto map = makeMap();
    std::vector<uint8_t> code;
    emit(code, "FBLOAD", {0, 0});
    emit(code, "ADDG", {0, 0, 0x100});
    emit(code, "MULG", {1, 0, 0x101});
    emit(code, "XORG", {1, 1, 0x102});
    emit(code, "ANDG", {1, 1, 0x103});
    emit(code, "ADD", {0, 0, 1});
    emit(code, "SUBG", {0, 0, 0x104});
    emit(code, "ANDG", {0, 0, 0x105});
    emit(code, "FBSTORE", {0, 0});
    emit(code, "END", {});
    const uint32_t constants[] = {3, 5, 0x55, 0xFF, 1, 0xFFFF};
    DPUProgram program(code.data(), uint32_t(code.size()), constants, 6, 2, 0, 2, 1);
    DPUContext& context = *DPUInstance::get()->context;
    context.setProgram(&program);
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    TiledBitmapFrameBuffer frameBuffer(map.get(), cache);
    context.setFrameBuffer(0, &frameBuffer);
    const float square[] = {0.0f, 0.0f, float(SIDE), 0.0f, float(SIDE), float(SIDE), 0.0f, float(SIDE)};
    QsSpannedPolygon outline = QsSpannedPolygon::createFromPoints(square, 4);
    QsSpannedPolygon polygon(&outline);
    for (auto _ : state)
    {
        QsSpannedPolygon::ScanState scan;
        QsSpannedPolygon::setScaled(scan, polygon, 0.5f, 0.5f, 1.0f, 1.0f, SIDE, SIDE);
        DPURegion region;
        region.x0 = scan.columnStart;
        region.x1 = scan.columnEnd;
        region.y0 = scan.rowStart;
        region.y1 = scan.rowEnd;
        region.scan = &scan;
        int32_t pixels = 0;
        benchmark::DoNotOptimize(context.executeRegion(region, pixels));
        frameBuffer.flush();
    }
    context.setFrameBuffer(0, nullptr);
    context.setProgram(nullptr);
    cache->removeBitmap(map.get());
    state.SetItemsProcessed(int64_t(state.iterations()) * SIDE * SIDE);
}
BENCHMARK(BM_DPURegionEdit)->Unit(benchmark::kMillisecond);

static void BM_TileCacheRectEdit(benchmark::State& state)
{
    auto map = makeMap();
    BitmapTileCache* cache = BitmapTileCache::getCurrentThreadCache();
    constexpr uint32_t ROWS = 64;
    std::vector<uint16_t> rows(size_t(SIDE) * ROWS);
    for (auto _ : state)
    {
        for (uint32_t y = 0; y < SIDE; y += ROWS)
        {
            cache->readRect16(map.get(), 0, 16, 0, y, SIDE, ROWS, rows.data(), SIDE, nullptr);
            for (uint16_t& value : rows)
                value = uint16_t(editValue(value));
            cache->writeRect16(map.get(), 0, 16, 0, y, SIDE, ROWS, rows.data(), SIDE);
        }
    }
    cache->removeBitmap(map.get());
    state.SetItemsProcessed(int64_t(state.iterations()) * SIDE * SIDE);
}
BENCHMARK(BM_TileCacheRectEdit)->Unit(benchmark::kMillisecond);
