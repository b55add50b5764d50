#pragma once
// The free space of one memory or buffer block: free ranges in ascending offset order that never
// touch (a release merges with its neighbours). Allocation is first fit.
#include <cstdint>
#include <vector>

struct FreeRange
{
    uint32_t size;
    uint32_t offset;
};

class FreeRangeList
{
public:
    FreeRangeList(uint32_t size, uint32_t granularity);

    struct Placement
    {
        uint32_t offset;    // start of the consumed range
        uint32_t consumed;  // bytes taken, alignment padding and granularity rounding included
        uint32_t aligned;   // where the data goes
    };

    // First fit: in the first range where the data fits once its start is aligned to the larger of
    // alignment and the granularity, consumes from the range start to the data end rounded up to the
    // granularity. False when no range fits.
    bool allocate(uint32_t size, uint32_t alignment, Placement& out);
    void release(uint32_t offset, uint32_t size);

    uint32_t getSize() const { return mSize; }
    uint32_t getGranularity() const { return mGranularity; }
    const std::vector<FreeRange>& getRanges() const { return mRanges; }
    bool isEntirelyFree() const { return mRanges.size() == 1 && mRanges[0].size == mSize; }
    // Recomputes and stores the sum of the range sizes.
    uint32_t recomputeTotalFree();
    uint32_t getTotalFree() const { return mTotalFree; }
    // The largest range, recomputed when the ranges changed since the last call.
    uint32_t getLargestFree();

private:
    uint32_t mSize;
    uint32_t mGranularity;
    std::vector<FreeRange> mRanges;
    uint32_t mTotalFree;
    uint32_t mLargestFree;
    bool mLargestFreeStale = false;
};
