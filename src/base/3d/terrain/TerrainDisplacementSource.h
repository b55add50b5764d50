#pragma once
// What a terrain gives physics about its deformable soil: two bitmaps over one pixel grid, finer
// than the height grid by a power of two. The soil-level map holds per pixel how far the soil is
// pressed down (its default value is the undisturbed level); the displacement map holds the
// resulting height offset in bits 0..7 (128 = none) and three 4-bit soil factors in bits 16..27
// (dry, wet, rate). The terrain keeps the bitmaps alive; physics reads them through per-thread
// tile caches and lowers the soil under wheels.
class TiledBitmap;

struct TerrainDisplacementSource
{
    // Height of one displacement unit before the terrain's height multiplier.
    float displacementScale = 1.0f;
    TiledBitmap* soilLevelMap = nullptr;
    TiledBitmap* displacementMap = nullptr;
};
