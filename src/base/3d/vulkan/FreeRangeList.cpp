#include "base/3d/vulkan/FreeRangeList.h"

#include <algorithm>

namespace free_range_list_detail
{
uint64_t roundUpTo(uint64_t value, uint64_t multiple)
{
    return multiple <= 1 ? value : (value + multiple - 1) / multiple * multiple;
}
}

FreeRangeList::FreeRangeList(uint32_t size, uint32_t granularity)
    : mSize(size), mGranularity(granularity == 0 ? 1 : granularity), mTotalFree(size), mLargestFree(size)
{
    mRanges.push_back({size, 0});
}

bool FreeRangeList::allocate(uint32_t size, uint32_t alignment, Placement& out)
{
    using free_range_list_detail::roundUpTo;
    const uint64_t a = std::max(alignment, mGranularity);
    for (size_t i = 0; i < mRanges.size(); ++i)
    {
        FreeRange& range = mRanges[i];
        // 64-bit so that a start near the top of the 32-bit range cannot wrap into a false fit.
        const uint64_t aligned = roundUpTo(range.offset, a);
        const uint64_t needed = aligned + size - range.offset;
        if (needed > range.size)
            continue;
        const uint64_t consumed = std::min<uint64_t>(roundUpTo(needed, mGranularity), range.size);
        out.offset = range.offset;
        out.consumed = static_cast<uint32_t>(consumed);
        out.aligned = static_cast<uint32_t>(aligned);
        if (consumed < range.size)
        {
            range.offset += static_cast<uint32_t>(consumed);
            range.size -= static_cast<uint32_t>(consumed);
        }
        else
        {
            mRanges.erase(mRanges.begin() + static_cast<std::ptrdiff_t>(i));
        }
        mLargestFreeStale = true;
        return true;
    }
    return false;
}

void FreeRangeList::release(uint32_t offset, uint32_t size)
{
    auto next = std::find_if(mRanges.begin(), mRanges.end(), [offset](const FreeRange& r) { return r.offset >= offset; });
    const bool hasPrevious = next != mRanges.begin();
    const bool previousTouches = hasPrevious && (next - 1)->offset + (next - 1)->size == offset;
    if (next != mRanges.end() && next->offset == offset + size)
    {
        if (previousTouches)
        {
            (next - 1)->size += size + next->size;
            mRanges.erase(next);
        }
        else
        {
            next->offset = offset;
            next->size += size;
        }
    }
    else if (previousTouches)
    {
        (next - 1)->size += size;
    }
    else
    {
        mRanges.insert(next, FreeRange{size, offset});
    }
    mLargestFreeStale = true;
}

uint32_t FreeRangeList::recomputeTotalFree()
{
    uint32_t total = 0;
    for (const FreeRange& range : mRanges)
        total += range.size;
    mTotalFree = total;
    return total;
}

uint32_t FreeRangeList::getLargestFree()
{
    if (mLargestFreeStale)
    {
        uint32_t largest = 0;
        for (const FreeRange& range : mRanges)
            largest = std::max(largest, range.size);
        mLargestFree = largest;
        mLargestFreeStale = false;
    }
    return mLargestFree;
}
