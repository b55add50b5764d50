#include "base/3d/proceduralplacement/ProceduralPlacementMaskKinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/2d/ImageUtil.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/terrain/BaseTerrain.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/HeightGridMath.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/ShaHash.h"
#include "base/misc/SimplexNoise.h"
#include "base/misc/Spline.h"
#include "base/misc/Vector3.h"

namespace procedural_placement_mask_kinds_detail
{
// The permutation of the improved lattice noise that the simplex kinds start from.
constexpr uint8_t REFERENCE_PERMUTATION[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

std::string idOverSource(const ProceduralPlacementMask& source, const void* bytes, size_t length, bool asBlock)
{
    ShaHash hash;
    MaskId::addText(hash, source.getId());
    if (asBlock)
        MaskId::addBlock(hash, std::string(static_cast<const char*>(bytes), length));
    else
        hash.update(bytes, length);
    return MaskId::finish(hash);
}

// Low 8 bits of the value truncated toward zero; values beyond the integer range count as 0.
uint32_t wrapToByte(float value)
{
    if (!(value > -9.0e18f && value < 9.0e18f))
        return 0;
    return uint32_t(static_cast<int64_t>(value)) & 0xFF;
}

} // namespace procedural_placement_mask_kinds_detail

uint32_t getPlacementMaskSize()
{
    uint32_t width = 0;
    uint32_t height = 0;
    ProceduralPlacementManager::getInstance().getPlacementGridSize(width, height);
    return width != 0 ? width : ProceduralPlacementMask::DEFAULT_SIZE;
}

// --- Const and clear ---

ProceduralPlacementConstMask::ProceduralPlacementConstMask(float value) : mValue(value)
{
    // Its own id (the cache key) keeps masks built on different constants apart in the cache.
    mId = computeKey(value);
    const uint32_t size = getPlacementMaskSize();
    allocateGrid(size, size);
    std::fill(mGrid.begin(), mGrid.end(), value);
}

std::string ProceduralPlacementConstMask::computeKey(float value)
{
    return MaskId::ofBlock(MaskId::format("%f", double(value)));
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementConstMask::clone() const
{
    auto copy = std::unique_ptr<ProceduralPlacementConstMask>(new ProceduralPlacementConstMask(*this));
    copy->mId.clear();
    return copy;
}

float ProceduralPlacementConstMask::sampleAt(uint32_t, uint32_t) const
{
    return mValue;
}

ProceduralPlacementClearMask::ProceduralPlacementClearMask()
{
    mId = MaskId::ofBlock("clear");
    const uint32_t size = getPlacementMaskSize();
    allocateGrid(size, size);
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementClearMask::clone() const
{
    auto copy = std::unique_ptr<ProceduralPlacementClearMask>(new ProceduralPlacementClearMask(*this));
    copy->mId.clear();
    return copy;
}

// --- Rebuildable kinds ---

void ProceduralPlacementRebuildableMask::collectBounds(MaskRect& rect) const
{
    for (const ProceduralPlacementMask* operand : mOperands)
        operand->collectBounds(rect);
    if (mRebuild)
        rect = MaskRect{0, int32_t(mWidth), 0, int32_t(mHeight)};
    else
        rect.unite(mDirtyRect);
}

void ProceduralPlacementRebuildableMask::updateRegion(const MaskRect&)
{
    if (mRebuild)
        rebuild();
}

ProceduralPlacementTerrainSlopeMask::ProceduralPlacementTerrainSlopeMask(const BaseTerrain* terrain)
    : mTerrain(terrain)
{
    mId = MaskId::ofBlock("terrainSlope");
    rebuild();
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementTerrainSlopeMask::clone() const
{
    auto copy =
        std::unique_ptr<ProceduralPlacementTerrainSlopeMask>(new ProceduralPlacementTerrainSlopeMask(*this));
    copy->mId.clear();
    copy->mOperands.clear();
    copy->mDirtyRect.clear();
    return copy;
}

void ProceduralPlacementTerrainSlopeMask::rebuild()
{
    const uint32_t size = mTerrain != nullptr ? mTerrain->getSize() : 0;
    if (size == 0 || !mTerrain->hasHeights())
        return;
    allocateGrid(size, size);
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            Vector3 n;
            mTerrain->computeNormal(x, y, n);
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            mGrid[size_t(y) * size + x] = length > 0.0f ? (1.0f - n.y / length) * 255.0f : 0.0f;
        }
    }
}

ProceduralPlacementTerrainHeightMapMask::ProceduralPlacementTerrainHeightMapMask(const BaseTerrain* terrain)
    : mTerrain(terrain)
{
    mId = MaskId::ofBlock("terrainHeightMap");
    rebuild();
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementTerrainHeightMapMask::clone() const
{
    auto copy = std::unique_ptr<ProceduralPlacementTerrainHeightMapMask>(
        new ProceduralPlacementTerrainHeightMapMask(*this));
    copy->mId.clear();
    copy->mOperands.clear();
    copy->mDirtyRect.clear();
    return copy;
}

void ProceduralPlacementTerrainHeightMapMask::rebuild()
{
    const uint16_t* heights = mTerrain != nullptr ? mTerrain->getHeights() : nullptr;
    if (heights == nullptr)
        return;
    const uint32_t size = mTerrain->getSize();
    allocateGrid(size, size);
    const float factor = mTerrain->getHeightMultiplier();
    for (size_t i = 0; i < mGrid.size(); ++i)
        mGrid[i] = float(heights[i]) * factor;
}

// --- Kinds over one source ---

void ProceduralPlacementDerivedMask::setUp(ProceduralPlacementMask* source, const std::string& describe,
                                          bool describeIsBlock)
{
    mId = procedural_placement_mask_kinds_detail::idOverSource(*source, describe.data(), describe.size(),
                                                               describeIsBlock);
    mOperands.push_back(source);
    allocateGrid(source->getWidth(), source->getHeight());
    computeCells(0, mWidth, 0, mHeight);
}

void ProceduralPlacementDerivedMask::updateRegion(const MaskRect& rect)
{
    const uint32_t x0 = uint32_t(std::clamp<int64_t>(rect.minX, 0, mWidth));
    const uint32_t x1 = uint32_t(std::clamp<int64_t>(rect.maxX, 0, mWidth));
    const uint32_t y0 = uint32_t(std::clamp<int64_t>(rect.minY, 0, mHeight));
    const uint32_t y1 = uint32_t(std::clamp<int64_t>(rect.maxY, 0, mHeight));
    if (x0 >= x1 || y0 >= y1 || mOperands.empty())
        return;
    if (mGrid.size() != size_t(mWidth) * mHeight)
        mGrid.assign(size_t(mWidth) * mHeight, 0.0f);
    computeCells(x0, x1, y0, y1);
}

ProceduralPlacementThresholdMask::ProceduralPlacementThresholdMask(ProceduralPlacementMask* source,
                                                                   const char* operatorText, int32_t threshold)
    : mThreshold(threshold)
{
    mOperatorText = operatorText ? operatorText : "";
    setUp(source, MaskId::format("%s%d", mOperatorText.c_str(), threshold), true);
}

std::string ProceduralPlacementThresholdMask::computeId(const ProceduralPlacementMask& source,
                                                        const char* operatorText, int32_t threshold)
{
    const std::string describe = MaskId::format("%s%d", operatorText ? operatorText : "", threshold);
    return procedural_placement_mask_kinds_detail::idOverSource(source, describe.data(), describe.size(), true);
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementThresholdMask::clone() const
{
    return std::make_unique<ProceduralPlacementMask>(*this);
}

void ProceduralPlacementThresholdMask::computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    ProceduralPlacementMask* src = source();
    const bool indexSource = src->isIndexMask();
    const float* data = indexSource ? nullptr : src->getData();
    const float t = float(mThreshold);
    const int mode = mOperatorText == ">" ? 1 : (mOperatorText == "==" ? 2 : 0);
    for (uint32_t y = y0; y < y1; ++y)
    {
        for (uint32_t x = x0; x < x1; ++x)
        {
            const float v = indexSource ? src->sampleAt(x, y) : data[size_t(y) * mWidth + x];
            const bool pass = mode == 1 ? v > t : (mode == 2 ? v == t : v < t);
            mGrid[size_t(y) * mWidth + x] = pass ? 255.0f : 0.0f;
        }
    }
}

ProceduralPlacementRemapMask::ProceduralPlacementRemapMask(ProceduralPlacementMask* source, uint32_t count,
                                                           const float* values)
{
    std::vector<std::pair<float, float>> points;
    for (uint32_t i = 0; i + 1 < count; i += 2)
        points.emplace_back(values[i], values[i + 1]);
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& point : points)
    {
        mX.push_back(point.first);
        mY.push_back(point.second);
    }
    mId = computeId(*source, count, values);
    mOperands.push_back(source);
    allocateGrid(source->getWidth(), source->getHeight());
    computeCells(0, mWidth, 0, mHeight);
}

std::string ProceduralPlacementRemapMask::computeId(const ProceduralPlacementMask& source, uint32_t count,
                                                    const float* values)
{
    return procedural_placement_mask_kinds_detail::idOverSource(source, values, size_t(count) * sizeof(float),
                                                                 false);
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementRemapMask::clone() const
{
    return std::make_unique<ProceduralPlacementMask>(*this);
}

float ProceduralPlacementRemapMask::remap(float value) const
{
    float b = value * 0.003921569f;
    const size_t n = mX.size();
    auto line = [&](size_t i, size_t j) { return mY[i] + (b - mX[i]) / (mX[j] - mX[i]) * (mY[j] - mY[i]); };
    if (b > 1.0f)
    {
        if (n >= 2)
            b = line(n - 2, n - 1);
    }
    else if (b >= 0.0f)
    {
        for (size_t j = 1; j < n; ++j)
        {
            if (b <= mX[j])
            {
                b = line(j - 1, j);
                break;
            }
        }
    }
    else if (n >= 2)
    {
        b = line(0, 1);
    }
    return float(procedural_placement_mask_kinds_detail::wrapToByte(b * 255.0f));
}

void ProceduralPlacementRemapMask::computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    ProceduralPlacementMask* src = source();
    for (uint32_t y = y0; y < y1; ++y)
    {
        for (uint32_t x = x0; x < x1; ++x)
            mGrid[size_t(y) * mWidth + x] = remap(src->sampleAt(x, y));
    }
}

ProceduralPlacementClampedMask::ProceduralPlacementClampedMask(ProceduralPlacementMask* source, float minimum,
                                                               float maximum)
    : mMinimum(minimum), mMaximum(maximum)
{
    setUp(source, MaskId::format("%f%f", double(minimum), double(maximum)), true);
}

std::string ProceduralPlacementClampedMask::computeId(const ProceduralPlacementMask& source, float minimum,
                                                      float maximum)
{
    const std::string describe = MaskId::format("%f%f", double(minimum), double(maximum));
    return procedural_placement_mask_kinds_detail::idOverSource(source, describe.data(), describe.size(), true);
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementClampedMask::clone() const
{
    return std::make_unique<ProceduralPlacementMask>(*this);
}

void ProceduralPlacementClampedMask::computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    ProceduralPlacementMask* src = source();
    for (uint32_t y = y0; y < y1; ++y)
    {
        for (uint32_t x = x0; x < x1; ++x)
        {
            const float v = src->sampleAt(x, y);
            mGrid[size_t(y) * mWidth + x] = v < mMinimum ? mMinimum : std::min(v, mMaximum);
        }
    }
}

ProceduralPlacementScaleMask::ProceduralPlacementScaleMask(ProceduralPlacementMask* source, uint32_t width,
                                                           uint32_t height)
    : mSource(source), mSourceWidth(source->getWidth()), mSourceHeight(source->getHeight())
{
    const std::string describe = MaskId::format("%u%u", width, height);
    mId = procedural_placement_mask_kinds_detail::idOverSource(*source, describe.data(), describe.size(), true);
    mOperands.push_back(source);
    allocateGrid(width, height);
    const float* data = source->getData();
    for (uint32_t y = 0; y < height; ++y)
    {
        const size_t row = size_t(uint64_t(y) * mSourceHeight / height) * mSourceWidth;
        for (uint32_t x = 0; x < width; ++x)
            mGrid[size_t(y) * width + x] = data[row + size_t(uint64_t(x) * mSourceWidth / width)];
    }
    mValues.assign(mGrid.size(), 0.0f);
    computeCells(0, width, 0, height);
}

std::string ProceduralPlacementScaleMask::computeId(const ProceduralPlacementMask& source, uint32_t width,
                                                    uint32_t height)
{
    const std::string describe = MaskId::format("%u%u", width, height);
    return procedural_placement_mask_kinds_detail::idOverSource(source, describe.data(), describe.size(), true);
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementScaleMask::clone() const
{
    return std::unique_ptr<ProceduralPlacementScaleMask>(new ProceduralPlacementScaleMask(*this));
}

float ProceduralPlacementScaleMask::sampleAt(uint32_t col, uint32_t row) const
{
    if (col >= mWidth || row >= mHeight || mValues.empty())
        return 0.0f;
    return mValues[size_t(row) * mWidth + col];
}

void ProceduralPlacementScaleMask::updateRegion(const MaskRect& rect)
{
    if (rect.isEmpty() || mSourceWidth == 0 || mSourceHeight == 0)
        return;
    const auto mapMin = [](int32_t v, uint32_t size, uint32_t sourceSize) {
        return uint32_t(std::clamp<int64_t>(int64_t(v) * size / sourceSize, 0, size));
    };
    // The upper edge rounds up so that a partly covered cell is refreshed too.
    const auto mapMax = [](int32_t v, uint32_t size, uint32_t sourceSize) {
        return uint32_t(std::clamp<int64_t>((int64_t(v) * size + sourceSize - 1) / sourceSize, 0, size));
    };
    const uint32_t x0 = mapMin(std::max(rect.minX, 0), mWidth, mSourceWidth);
    const uint32_t x1 = mapMax(rect.maxX, mWidth, mSourceWidth);
    const uint32_t y0 = mapMin(std::max(rect.minY, 0), mHeight, mSourceHeight);
    const uint32_t y1 = mapMax(rect.maxY, mHeight, mSourceHeight);
    if (x0 < x1 && y0 < y1)
        computeCells(x0, x1, y0, y1);
}

void ProceduralPlacementScaleMask::computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    const float sx = float(mSourceWidth) / float(mWidth);
    const float sy = float(mSourceHeight) / float(mHeight);
    for (uint32_t y = y0; y < y1; ++y)
    {
        const uint32_t row = std::min(uint32_t(sy * float(y)), mSourceHeight - 1);
        for (uint32_t x = x0; x < x1; ++x)
        {
            const uint32_t col = std::min(uint32_t(sx * float(x)), mSourceWidth - 1);
            mValues[size_t(y) * mWidth + x] = mSource->sampleAt(col, row);
        }
    }
}

ProceduralPlacementSignedDistanceMask::ProceduralPlacementSignedDistanceMask(ProceduralPlacementMask* source,
                                                                             float startValue, float endValue,
                                                                             int32_t band)
    : mStart(startValue), mEnd(endValue), mBand(band)
{
    setUp(source, MaskId::format("%f%f%d", double(startValue), double(endValue), band), true);
}

std::string ProceduralPlacementSignedDistanceMask::computeId(const ProceduralPlacementMask& source,
                                                             float startValue, float endValue, int32_t band)
{
    const std::string describe = MaskId::format("%f%f%d", double(startValue), double(endValue), band);
    return procedural_placement_mask_kinds_detail::idOverSource(source, describe.data(), describe.size(), true);
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementSignedDistanceMask::clone() const
{
    auto copy = std::make_unique<ProceduralPlacementMask>(*this);
    return copy;
}

void ProceduralPlacementSignedDistanceMask::collectBounds(MaskRect& rect) const
{
    for (const ProceduralPlacementMask* operand : mOperands)
        operand->collectBounds(rect);
    if (mBand < 1)
    {
        rect.unite(mDirtyRect);
        return;
    }
    if (rect.isEmpty())
        return;
    rect.minX = int32_t(std::clamp<int64_t>(int64_t(rect.minX) - mBand, 0, mWidth));
    rect.maxX = int32_t(std::clamp<int64_t>(int64_t(rect.maxX) + mBand, 0, mWidth));
    rect.minY = int32_t(std::clamp<int64_t>(int64_t(rect.minY) - mBand, 0, mHeight));
    rect.maxY = int32_t(std::clamp<int64_t>(int64_t(rect.maxY) + mBand, 0, mHeight));
}

void ProceduralPlacementSignedDistanceMask::updateRegion(const MaskRect& rect)
{
    MaskRect grown = rect;
    if (mBand >= 1 && !rect.isEmpty())
    {
        grown.minX = int32_t(std::max<int64_t>(int64_t(rect.minX) - mBand, INT32_MIN));
        grown.maxX = int32_t(std::min<int64_t>(int64_t(rect.maxX) + mBand, INT32_MAX));
        grown.minY = int32_t(std::max<int64_t>(int64_t(rect.minY) - mBand, INT32_MIN));
        grown.maxY = int32_t(std::min<int64_t>(int64_t(rect.maxY) + mBand, INT32_MAX));
    }
    ProceduralPlacementDerivedMask::updateRegion(grown);
}

void ProceduralPlacementSignedDistanceMask::computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1)
{
    // Only the shapes inside the rectangle count: the field is computed over a copy of it.
    const uint32_t w = x1 - x0;
    const uint32_t h = y1 - y0;
    const float* data = source()->getData();
    const uint32_t sourceWidth = source()->getWidth();
    std::vector<float> coverage(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
            coverage[size_t(y) * w + x] = std::clamp(data[size_t(y0 + y) * sourceWidth + x0 + x], 0.0f, 1.0f);
    }
    std::vector<float> field(coverage.size());
    ImageUtil::computeSignedDistanceFieldFromFloats(coverage.data(), w, h, field.data());
    const float band = float(std::abs(mBand));
    for (uint32_t y = 0; y < h; ++y)
    {
        for (uint32_t x = 0; x < w; ++x)
        {
            const float s = field[size_t(y) * w + x];
            const float d = mBand >= 0 ? s : -s;
            float value = 0.0f;
            if (d >= 0.0f)
            {
                if (band == 0.0f)
                    value = d < 1.0f ? mStart : 0.0f; // a step: the border cells only
                else if (d <= band)
                    value = mStart + (mEnd - mStart) * d / band;
            }
            mGrid[size_t(y0 + y) * mWidth + x0 + x] = value;
        }
    }
}

// --- Noise ---

ProceduralPlacementPerlinNoiseMask::ProceduralPlacementPerlinNoiseMask(uint32_t seed, float frequency,
                                                                       float persistence, uint32_t octaves)
    : mSeed(seed), mFrequency(frequency), mPersistence(persistence), mOctaves(octaves)
{
    mId = computeId(seed, frequency, persistence, octaves);
    const uint32_t size = getPlacementMaskSize();
    mWidth = size;
    mHeight = size;
    // 0 octaves would average over nothing; one octave is what such a mask means.
    const uint32_t usedOctaves = std::max(octaves, 1u);
    mValues.resize(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            const float n = MathUtil::fractalValueNoise2D(float(x) * frequency, float(y) * frequency, persistence,
                                                          usedOctaves, int32_t(seed));
            mValues[size_t(y) * size + x] = (n + 1.0f) * 127.5f;
        }
    }
}

std::string ProceduralPlacementPerlinNoiseMask::computeId(uint32_t seed, float frequency, float persistence,
                                                          uint32_t octaves)
{
    return MaskId::ofBlock(MaskId::format("%u%f%f%u", seed, double(frequency), double(persistence), octaves));
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementPerlinNoiseMask::clone() const
{
    auto copy = std::unique_ptr<ProceduralPlacementPerlinNoiseMask>(new ProceduralPlacementPerlinNoiseMask(*this));
    copy->mId.clear();
    return copy;
}

float ProceduralPlacementPerlinNoiseMask::sampleAt(uint32_t col, uint32_t row) const
{
    if (col >= mWidth || row >= mHeight || mValues.empty())
        return 0.0f;
    return mValues[size_t(row) * mWidth + col];
}

bool ProceduralPlacementPerlinNoiseMask::testPresence(uint32_t col, uint32_t row)
{
    const float* data = getData();
    return drawPresence(procedural_placement_mask_kinds_detail::wrapToByte(data[size_t(row) * mWidth + col]));
}

void ProceduralPlacementSimplexNoiseMask::seedPermutation(uint32_t seed, uint8_t* table)
{
    seed %= 65536;
    if (seed < 256)
        seed |= seed << 8;
    for (uint32_t i = 0; i < 256; ++i)
    {
        const uint8_t key = (i & 1) != 0 ? uint8_t(seed & 0xFF) : uint8_t((seed >> 8) & 0xFF);
        const uint8_t v = procedural_placement_mask_kinds_detail::REFERENCE_PERMUTATION[i] ^ key;
        table[i] = v;
        table[i + 256] = v;
    }
}

ProceduralPlacementSimplexNoiseMask::ProceduralPlacementSimplexNoiseMask(uint32_t seed)
{
    mId = computeId(seed);
    seedPermutation(seed, mPermutation);
    const uint32_t size = getPlacementMaskSize();
    mWidth = size;
    mHeight = size;
    mValues.resize(size_t(size) * size);
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
            mValues[size_t(y) * size + x] = (simplexNoise2D(float(x), float(y), mPermutation) + 1.0f) * 127.5f;
    }
}

std::string ProceduralPlacementSimplexNoiseMask::computeId(uint32_t seed)
{
    return MaskId::ofBlock(MaskId::format("%u", seed));
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementSimplexNoiseMask::clone() const
{
    auto copy =
        std::unique_ptr<ProceduralPlacementSimplexNoiseMask>(new ProceduralPlacementSimplexNoiseMask(*this));
    copy->mId.clear();
    return copy;
}

float ProceduralPlacementSimplexNoiseMask::sampleAt(uint32_t col, uint32_t row) const
{
    if (col >= mWidth || row >= mHeight || mValues.empty())
        return 0.0f;
    return mValues[size_t(row) * mWidth + col];
}

ProceduralPlacementIndexPerlinNoiseMask::ProceduralPlacementIndexPerlinNoiseMask(uint32_t indexCount,
                                                                                 int32_t seed, float frequency)
    : mIndexCount(indexCount), mSeed(seed), mFrequency(frequency)
{
    mId = computeId(indexCount, seed, frequency);
    const uint32_t size = getPlacementMaskSize();
    allocateGrid(size, size);
    std::fill(mGrid.begin(), mGrid.end(), 255.0f);
    mVotes.assign(indexCount, 0.0f);
    mIndices.resize(mGrid.size());
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            uint32_t index = indexCount;
            if (indexCount >= 2)
            {
                std::fill(mVotes.begin(), mVotes.end(), 0.0f);
                index = MathUtil::pickVariantByNoise(mVotes.data(), indexCount, x, y, frequency, seed);
            }
            mIndices[size_t(y) * size + x] = float(index);
        }
    }
}

ProceduralPlacementIndexPerlinNoiseMask::ProceduralPlacementIndexPerlinNoiseMask(
    ProceduralPlacementIndexPerlinNoiseMask* first, const char* operatorText, ProceduralPlacementMask* second)
    : ProceduralPlacementMask(*first), mIndexCount(first->mIndexCount), mSeed(first->mSeed),
      mFrequency(first->mFrequency), mVotes(first->mIndexCount, 0.0f)
{
    mId = computeCombinedId(*first, operatorText, *second);
    mOperands = {first, second};
    mOperatorText = operatorText ? operatorText : "";
    combine(first, mOperatorText.c_str(), second);
    mIndices = first->mIndices;
}

std::string ProceduralPlacementIndexPerlinNoiseMask::computeId(uint32_t indexCount, int32_t seed, float frequency)
{
    return MaskId::ofBlock(MaskId::format("%u%u%f", indexCount, uint32_t(seed), double(frequency)));
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementIndexPerlinNoiseMask::clone() const
{
    auto copy = std::unique_ptr<ProceduralPlacementIndexPerlinNoiseMask>(
        new ProceduralPlacementIndexPerlinNoiseMask(*this));
    copy->mId.clear();
    copy->mOperands.clear();
    copy->mOperatorText.clear();
    copy->mDirtyRect.clear();
    return copy;
}

float ProceduralPlacementIndexPerlinNoiseMask::sampleAt(uint32_t col, uint32_t row) const
{
    if (col >= mWidth || row >= mHeight || mIndices.empty())
        return 0.0f;
    return mIndices[size_t(row) * mWidth + col];
}

bool ProceduralPlacementIndexPerlinNoiseMask::testPresence(uint32_t col, uint32_t row)
{
    const float* data = getData();
    return drawPresence(procedural_placement_mask_kinds_detail::wrapToByte(data[size_t(row) * mWidth + col]));
}

ProceduralPlacementIndexSimplexNoiseMask::ProceduralPlacementIndexSimplexNoiseMask(uint32_t indexCount,
                                                                                   int32_t seed)
    : mHighestIndex(indexCount < 2 ? 1 : indexCount - 1)
{
    mId = computeId(indexCount, seed);
    ProceduralPlacementSimplexNoiseMask::seedPermutation(uint32_t(seed), mPermutation);
    const uint32_t size = getPlacementMaskSize();
    allocateGrid(size, size);
    std::fill(mGrid.begin(), mGrid.end(), 255.0f);
    mIndices.resize(mGrid.size());
    for (uint32_t y = 0; y < size; ++y)
    {
        for (uint32_t x = 0; x < size; ++x)
        {
            const float s = simplexNoise2D(float(x), float(y), mPermutation);
            const float o = float(mHighestIndex) * (s + 1.0f) * 0.5f;
            mIndices[size_t(y) * size + x] = std::floor(o + 0.5f);
        }
    }
}

ProceduralPlacementIndexSimplexNoiseMask::ProceduralPlacementIndexSimplexNoiseMask(
    ProceduralPlacementIndexSimplexNoiseMask* first, const char* operatorText, ProceduralPlacementMask* second)
    : ProceduralPlacementMask(*first), mHighestIndex(first->mHighestIndex)
{
    mId = computeCombinedId(*first, operatorText, *second);
    mOperands = {first, second};
    mOperatorText = operatorText ? operatorText : "";
    std::memcpy(mPermutation, first->mPermutation, sizeof(mPermutation));
    combine(first, mOperatorText.c_str(), second);
    mIndices = first->mIndices;
}

std::string ProceduralPlacementIndexSimplexNoiseMask::computeId(uint32_t indexCount, int32_t seed)
{
    return MaskId::ofBlock(MaskId::format("%u%u", indexCount, uint32_t(seed)));
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementIndexSimplexNoiseMask::clone() const
{
    auto copy = std::unique_ptr<ProceduralPlacementIndexSimplexNoiseMask>(
        new ProceduralPlacementIndexSimplexNoiseMask(*this));
    copy->mId.clear();
    copy->mOperands.clear();
    copy->mOperatorText.clear();
    copy->mDirtyRect.clear();
    return copy;
}

float ProceduralPlacementIndexSimplexNoiseMask::sampleAt(uint32_t col, uint32_t row) const
{
    if (col >= mWidth || row >= mHeight || mIndices.empty())
        return 0.0f;
    return mIndices[size_t(row) * mWidth + col];
}

bool ProceduralPlacementIndexSimplexNoiseMask::testPresence(uint32_t col, uint32_t row)
{
    const float* data = getData();
    return drawPresence(procedural_placement_mask_kinds_detail::wrapToByte(data[size_t(row) * mWidth + col]));
}

// --- Spline mask ---

void SplineSampling::getWorldDirection(ScenegraphNode* node, float t, float& x, float& y, float& z)
{
    x = 0.0f;
    y = 0.0f;
    z = 1.0f;
    if (!std::isfinite(t) || !node->isOfType(EntityType::QsShape))
        return;
    Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
    if (geometry == nullptr || !geometry->isOfType(EntityType::SplineGeometry))
        return;
    const Spline* spline = static_cast<SplineGeometry*>(geometry)->getSpline();
    if (spline == nullptr)
        return;
    Vector3 position;
    Vector3 tangent;
    spline->evaluate(t, position, tangent);
    ScenegraphNode::updateWorldTransform(node);
    Vector3 direction = ScenegraphNode::getWorldMatrix(node).transformDirection(tangent);
    const float lengthSq = direction.x * direction.x + direction.y * direction.y + direction.z * direction.z;
    if (lengthSq > 1e-6f)
    {
        const float length = std::sqrt(lengthSq);
        direction.x /= length;
        direction.y /= length;
        direction.z /= length;
    }
    if (!std::isfinite(direction.z))
        return;
    x = direction.x;
    y = direction.y;
    z = direction.z;
}

bool SplineSampling::isInsideOrientedRect(double x, double z, double centreX, double centreZ, double length,
                                          double width, double angle)
{
    const double dx = x - centreX;
    const double dz = z - centreZ;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return std::fabs(c * dx + s * dz) <= length / 2.0 && std::fabs(c * dz - s * dx) <= width / 2.0;
}

namespace procedural_placement_mask_kinds_detail
{
const Spline* splineOf(ScenegraphNode* node)
{
    if (node == nullptr || !node->isOfType(EntityType::QsShape))
        return nullptr;
    Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
    if (geometry == nullptr || !geometry->isOfType(EntityType::SplineGeometry))
        return nullptr;
    return static_cast<SplineGeometry*>(geometry)->getSpline();
}
} // namespace procedural_placement_mask_kinds_detail

ProceduralPlacementSplineMask::ProceduralPlacementSplineMask(const std::vector<ScenegraphNode*>& splineNodes,
                                                             uint32_t stampWidth)
    : mSplineNodes(splineNodes), mStampWidth(stampWidth)
{
    mId = computeKey(splineNodes, stampWidth);
    allocateGrid(DEFAULT_SIZE, DEFAULT_SIZE);
    rasterise();
}

std::string ProceduralPlacementSplineMask::computeKey(const std::vector<ScenegraphNode*>& splineNodes,
                                                      uint32_t stampWidth)
{
    ShaHash hash;
    MaskId::addBlock(hash, MaskId::format("%u", stampWidth));
    for (ScenegraphNode* node : splineNodes)
    {
        if (node->isOfType(EntityType::TransformGroup))
        {
            TransformGroup* group = static_cast<TransformGroup*>(node);
            const Vector3 translation = group->getTranslation();
            const Vector3 rotation = group->getRotation();
            MaskId::addBlock(hash, MaskId::format("%f%f%f", double(translation.x), double(translation.y),
                                                  double(translation.z)));
            MaskId::addBlock(hash,
                             MaskId::format("%f%f%f", double(rotation.x), double(rotation.y), double(rotation.z)));
        }
        if (const Spline* spline = procedural_placement_mask_kinds_detail::splineOf(node))
        {
            for (uint32_t i = 0; i < spline->getNumControlPoints(); ++i)
                MaskId::addBlock(hash, MaskId::format("%f", double(spline->getCumulativeLength(i))));
        }
    }
    return MaskId::finish(hash);
}

std::unique_ptr<ProceduralPlacementMask> ProceduralPlacementSplineMask::clone() const
{
    auto copy = std::unique_ptr<ProceduralPlacementSplineMask>(new ProceduralPlacementSplineMask(*this));
    copy->mId.clear();
    copy->mDirtyRect.clear();
    return copy;
}

void ProceduralPlacementSplineMask::updateRegion(const MaskRect&)
{
    rasterise();
}

void ProceduralPlacementSplineMask::rasterise()
{
    TerrainTransformGroup* terrainNode = ProceduralPlacementManager::getInstance().getSceneTerrain();
    if (terrainNode == nullptr)
        return;
    const WorldToGridMapping& mapping = terrainNode->getTerrain().getMapping(BaseTerrain::MAPPING_HEIGHT_GRID);
    std::fill(mGrid.begin(), mGrid.end(), 0.0f);
    const float w = float(mStampWidth);
    for (ScenegraphNode* node : mSplineNodes)
    {
        const Spline* spline = procedural_placement_mask_kinds_detail::splineOf(node);
        if (spline == nullptr)
            continue;
        const float length = spline->getTotalLength();
        if (!(length > 0.0f))
            continue;
        ScenegraphNode::updateWorldTransform(node);
        const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
        const float step = 1.25f / length;
        for (float t = 0.0f; t <= 1.0f; t += step)
        {
            Vector3 local;
            Vector3 tangent;
            spline->evaluate(t, local, tangent);
            const Vector3 p = world.transformPoint(local);
            float dx = 0.0f, dy = 0.0f, dz = 1.0f;
            SplineSampling::getWorldDirection(node, t, dx, dy, dz);
            const double angle = std::atan2(double(dz), double(dx));
            for (int32_t z = int32_t(p.z - w); z < int32_t(p.z + w); ++z)
            {
                for (int32_t x = int32_t(p.x - w); x < int32_t(p.x + w); ++x)
                {
                    if (!SplineSampling::isInsideOrientedRect(x, z, p.x, p.z, w, w, angle))
                        continue;
                    float gx = 0.0f;
                    float gz = 0.0f;
                    mapping.map(float(x), float(z), gx, gz);
                    if (!(gx >= 0.0f && gz >= 0.0f))
                        continue;
                    const uint32_t col = uint32_t(gx);
                    const uint32_t row = uint32_t(gz);
                    if (col < mWidth && row < mHeight)
                        mGrid[size_t(row) * mWidth + col] = 255.0f;
                }
            }
        }
    }
}
