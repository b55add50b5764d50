#pragma once
// Bilinear upsampling of values sampled on a coarse grid (one sample every 2^shift fine cells) into
// a window of the fine grid, written or added. The terrain fill data plane brings terrain heights
// and density-based heights of a coarser resolution to its own resolution with it, one rectangle at
// a time.
#include <cstdint>
#include <vector>

class GridUpsampler
{
public:
    // The fine window (x0, y0, width, height); the caller then fills the coarse samples that cover
    // it (getCoarseSamples), sample (cx, cy) lying on the fine point (cx << shift, cy << shift).
    GridUpsampler(uint32_t x0, uint32_t y0, uint32_t width, uint32_t height, uint32_t shift);

    // Row by row, getCoarseWidth() samples per row; the first is coarse point
    // (getCoarseX0(), getCoarseY0()).
    float* getCoarseSamples() { return mCoarse.data(); }
    uint32_t getCoarseX0() const { return mCoarseX0; }
    uint32_t getCoarseY0() const { return mCoarseY0; }
    uint32_t getCoarseWidth() const { return mCoarseWidth; }
    uint32_t getCoarseHeight() const { return mCoarseHeight; }

    // Writes the window into out: width x height values, row by row with stride width.
    void write(float* out);
    // The same, adding to what out holds.
    void accumulate(float* out);

private:
    void produce(float* out, bool add);
    void expandRow(uint32_t coarseRow, float* fineRow) const;

    uint32_t mX0;
    uint32_t mY0;
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mShift;
    uint32_t mScale;
    uint32_t mCoarseX0;
    uint32_t mCoarseY0;
    uint32_t mCoarseWidth = 0;
    uint32_t mCoarseHeight = 0;
    uint32_t mOffsetX;
    std::vector<float> mCoarse;
    std::vector<float> mRowA;
    std::vector<float> mRowB;
    std::vector<float> mWeight;         // k / scale for k = 0 to scale
    std::vector<float> mOneMinusWeight; // 1 - k / scale
};
