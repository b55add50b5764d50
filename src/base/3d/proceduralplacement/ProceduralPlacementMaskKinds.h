#pragma once
// The computed placement mask kinds: constants, the clear mask, terrain slope and heights, noise,
// masks derived from one source (threshold, remap, clamp, resampling, signed distance) and the
// spline mask. Each kind's id is the digest of the parameters that define it, so the mask cache
// hands out one instance per parameter set; kinds over a source follow its dirty rectangles.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/proceduralplacement/ProceduralPlacementMask.h"

class BaseTerrain;
class ScenegraphNode;

// The kinds sized by the placement grid take the main terrain's type-map size, 2048 without one.
uint32_t getPlacementMaskSize();

class ProceduralPlacementConstMask : public ProceduralPlacementMask
{
public:
    explicit ProceduralPlacementConstMask(float value);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    float sampleAt(uint32_t col, uint32_t row) const override;
    float getValue() const { return mValue; }
    // The cache key: digest of "%f" of the value.
    static std::string computeKey(float value);

private:
    float mValue = 0.0f;
};

class ProceduralPlacementClearMask : public ProceduralPlacementMask
{
public:
    ProceduralPlacementClearMask();
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
};

// Base of the kinds that are recomputed whole while their rebuild flag is set.
class ProceduralPlacementRebuildableMask : public ProceduralPlacementMask
{
public:
    void collectBounds(MaskRect& rect) const override;
    void updateRegion(const MaskRect& rect) override;
    void setRebuild(bool rebuild) { mRebuild = rebuild; }
    bool getRebuild() const { return mRebuild; }

protected:
    virtual void rebuild() = 0;
    bool mRebuild = false;
};

// Per height-grid cell (1 - n.y / |n|) * 255: 0 on flat ground, 255 on a vertical face.
class ProceduralPlacementTerrainSlopeMask : public ProceduralPlacementRebuildableMask
{
public:
    explicit ProceduralPlacementTerrainSlopeMask(const BaseTerrain* terrain);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;

protected:
    void rebuild() override;

private:
    const BaseTerrain* mTerrain = nullptr;
};

// Per height-grid cell the height in world units.
class ProceduralPlacementTerrainHeightMapMask : public ProceduralPlacementRebuildableMask
{
public:
    explicit ProceduralPlacementTerrainHeightMapMask(const BaseTerrain* terrain);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;

protected:
    void rebuild() override;

private:
    const BaseTerrain* mTerrain = nullptr;
};

// Base of the kinds computed from one source mask (its only operand).
class ProceduralPlacementDerivedMask : public ProceduralPlacementMask
{
public:
    void updateRegion(const MaskRect& rect) override;

protected:
    // Sets size, id (source id then describe), operand, and computes every cell.
    void setUp(ProceduralPlacementMask* source, const std::string& describe, bool describeIsBlock);
    // Recomputes the cells [x0, x1) x [y0, y1), already clamped.
    virtual void computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) = 0;
    ProceduralPlacementMask* source() const { return mOperands.empty() ? nullptr : mOperands[0]; }
};

class ProceduralPlacementThresholdMask : public ProceduralPlacementDerivedMask
{
public:
    ProceduralPlacementThresholdMask(ProceduralPlacementMask* source, const char* operatorText, int32_t threshold);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    static std::string computeId(const ProceduralPlacementMask& source, const char* operatorText, int32_t threshold);

protected:
    void computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) override;

private:
    int32_t mThreshold = 0;
};

class ProceduralPlacementRemapMask : public ProceduralPlacementDerivedMask
{
public:
    // values: count floats read as (x, y) pairs; a trailing unpaired value is ignored.
    ProceduralPlacementRemapMask(ProceduralPlacementMask* source, uint32_t count, const float* values);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    // The control values' float bits are hashed, so values differing only in fractions differ.
    static std::string computeId(const ProceduralPlacementMask& source, uint32_t count, const float* values);

protected:
    void computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) override;

private:
    float remap(float value) const;
    std::vector<float> mX;
    std::vector<float> mY;
};

class ProceduralPlacementClampedMask : public ProceduralPlacementDerivedMask
{
public:
    ProceduralPlacementClampedMask(ProceduralPlacementMask* source, float minimum, float maximum);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    static std::string computeId(const ProceduralPlacementMask& source, float minimum, float maximum);

protected:
    void computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) override;

private:
    float mMinimum = 0.0f;
    float mMaximum = 0.0f;
};

// Nearest resampling of the source to another size.
class ProceduralPlacementScaleMask : public ProceduralPlacementDerivedMask
{
public:
    ProceduralPlacementScaleMask(ProceduralPlacementMask* source, uint32_t width, uint32_t height);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    float sampleAt(uint32_t col, uint32_t row) const override;
    // The rectangle comes in source cells.
    void updateRegion(const MaskRect& rect) override;
    static std::string computeId(const ProceduralPlacementMask& source, uint32_t width, uint32_t height);

protected:
    void computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) override;

private:
    ProceduralPlacementScaleMask(const ProceduralPlacementScaleMask& other) = default;
    ProceduralPlacementMask* mSource = nullptr;
    uint32_t mSourceWidth = 0;
    uint32_t mSourceHeight = 0;
    std::vector<float> mValues;
};

// A ramp from start to end value across a band of cells outside (band > 0) or inside (band < 0)
// the source's shape; 0 elsewhere. Band 0 gives the start value on the border cells only.
class ProceduralPlacementSignedDistanceMask : public ProceduralPlacementDerivedMask
{
public:
    ProceduralPlacementSignedDistanceMask(ProceduralPlacementMask* source, float startValue, float endValue,
                                          int32_t band);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    void collectBounds(MaskRect& rect) const override;
    void updateRegion(const MaskRect& rect) override;
    static std::string computeId(const ProceduralPlacementMask& source, float startValue, float endValue,
                                 int32_t band);

protected:
    void computeCells(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) override;

private:
    float mStart = 0.0f;
    float mEnd = 0.0f;
    int32_t mBand = 0;
};

// Fractal value noise, (n + 1) * 127.5.
class ProceduralPlacementPerlinNoiseMask : public ProceduralPlacementMask
{
public:
    ProceduralPlacementPerlinNoiseMask(uint32_t seed, float frequency, float persistence, uint32_t octaves);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    float sampleAt(uint32_t col, uint32_t row) const override;
    bool testPresence(uint32_t col, uint32_t row) override;
    static std::string computeId(uint32_t seed, float frequency, float persistence, uint32_t octaves);

private:
    ProceduralPlacementPerlinNoiseMask(const ProceduralPlacementPerlinNoiseMask& other) = default;
    uint32_t mSeed = 0;
    float mFrequency = 0.0f;
    float mPersistence = 0.0f;
    uint32_t mOctaves = 0;
    std::vector<float> mValues;
};

// Simplex noise at whole cell coordinates, (s + 1) * 127.5.
class ProceduralPlacementSimplexNoiseMask : public ProceduralPlacementMask
{
public:
    explicit ProceduralPlacementSimplexNoiseMask(uint32_t seed);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    float sampleAt(uint32_t col, uint32_t row) const override;
    static std::string computeId(uint32_t seed);
    // The reference permutation with each entry XORed by a byte of the seed.
    static void seedPermutation(uint32_t seed, uint8_t* table);

private:
    ProceduralPlacementSimplexNoiseMask(const ProceduralPlacementSimplexNoiseMask& other) = default;
    uint8_t mPermutation[512] = {};
    std::vector<float> mValues;
};

// Full presence everywhere with one of n indices per cell chosen by lattice votes.
class ProceduralPlacementIndexPerlinNoiseMask : public ProceduralPlacementMask
{
public:
    ProceduralPlacementIndexPerlinNoiseMask(uint32_t indexCount, int32_t seed, float frequency);
    // The expression over presence values that keeps first's indices.
    ProceduralPlacementIndexPerlinNoiseMask(ProceduralPlacementIndexPerlinNoiseMask* first, const char* operatorText,
                                            ProceduralPlacementMask* second);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    bool isIndexMask() const override { return true; }
    float sampleAt(uint32_t col, uint32_t row) const override;
    bool testPresence(uint32_t col, uint32_t row) override;
    bool keepsFirstOperandCells() const override { return true; }
    static std::string computeId(uint32_t indexCount, int32_t seed, float frequency);

private:
    ProceduralPlacementIndexPerlinNoiseMask(const ProceduralPlacementIndexPerlinNoiseMask& other) = default;
    uint32_t mIndexCount = 0;
    int32_t mSeed = 0;
    float mFrequency = 0.0f;
    std::vector<float> mVotes;
    std::vector<float> mIndices;
};

class ProceduralPlacementIndexSimplexNoiseMask : public ProceduralPlacementMask
{
public:
    ProceduralPlacementIndexSimplexNoiseMask(uint32_t indexCount, int32_t seed);
    ProceduralPlacementIndexSimplexNoiseMask(ProceduralPlacementIndexSimplexNoiseMask* first,
                                             const char* operatorText, ProceduralPlacementMask* second);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    bool isIndexMask() const override { return true; }
    float sampleAt(uint32_t col, uint32_t row) const override;
    bool testPresence(uint32_t col, uint32_t row) override;
    bool keepsFirstOperandCells() const override { return true; }
    static std::string computeId(uint32_t indexCount, int32_t seed);

private:
    ProceduralPlacementIndexSimplexNoiseMask(const ProceduralPlacementIndexSimplexNoiseMask& other) = default;
    uint32_t mHighestIndex = 0;
    uint8_t mPermutation[512] = {};
    std::vector<float> mIndices;
};

// 255 along spline shapes: every 1.25 m a square of side stampWidth, turned to the tangent.
class ProceduralPlacementSplineMask : public ProceduralPlacementMask
{
public:
    ProceduralPlacementSplineMask(const std::vector<ScenegraphNode*>& splineNodes, uint32_t stampWidth);
    std::unique_ptr<ProceduralPlacementMask> clone() const override;
    // Re-rasterises whole: the splines may have moved.
    void updateRegion(const MaskRect& rect) override;
    // The cache key over stamp width, each spline's transform and arc lengths.
    static std::string computeKey(const std::vector<ScenegraphNode*>& splineNodes, uint32_t stampWidth);

private:
    ProceduralPlacementSplineMask(const ProceduralPlacementSplineMask& other) = default;
    void rasterise();
    std::vector<ScenegraphNode*> mSplineNodes;
    uint32_t mStampWidth = 0;
};

namespace SplineSampling
{
// The normalised world direction of the spline at t; (0, 0, 1) when t or the result is not finite.
void getWorldDirection(ScenegraphNode* node, float t, float& x, float& y, float& z);
bool isInsideOrientedRect(double x, double z, double centreX, double centreZ, double length, double width,
                          double angle);
}
