#include "base/3d/densitymap/ChunkedBitSquare.h"

#include "base/io/PaletteChunk.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/PagedBitArray.h"

ChunkedBitSquare::ChunkedBitSquare(uint32_t numChannels, uint32_t rangeCount, const uint32_t* starts)
    : mNumChannels(numChannels), mRangeCount(rangeCount)
{
    if (mRangeCount < 1)
        mRangeCount = 1;
    if (mRangeCount > MAX_RANGES)
        mRangeCount = MAX_RANGES;
    for (uint32_t i = 0; i < mRangeCount; ++i)
        mRanges[i].start = i == 0 ? 0 : starts[i - 1];
    for (uint32_t i = 0; i < mRangeCount; ++i)
    {
        uint32_t end = i + 1 < mRangeCount ? mRanges[i + 1].start : mNumChannels;
        mRanges[i].width = end > mRanges[i].start ? end - mRanges[i].start : 0;
    }
    // A last range without channels is a trailing separator in the description, not a range.
    while (mRangeCount > 1 && mRanges[mRangeCount - 1].width == 0)
        --mRangeCount;
    for (uint32_t i = 0; i < mRangeCount; ++i)
    {
        if (mRanges[i].width == 0)
            Log::getInstance().printWarning("DensityMap has a 0-bit compression range; check the specification\n");
        mRanges[i].mask = (1u << mRanges[i].width) - 1;
    }
    for (uint32_t c = 0; c < mNumChannels && c < 32; ++c)
    {
        uint32_t range = 0;
        for (uint32_t i = 0; i < mRangeCount; ++i)
        {
            if (mRanges[i].start <= c)
                range = i;
        }
        mRangeOfChannel[c] = uint8_t(range);
    }
}

ChunkedBitSquare::~ChunkedBitSquare()
{
    freeBlocks();
    for (PaletteChunk* block : mRetiredNew)
        PaletteChunk::destroy(block);
    for (PaletteChunk* block : mRetiredOld)
        PaletteChunk::destroy(block);
}

const char* ChunkedBitSquare::checkLayout(uint32_t numChannels, uint32_t rangeCount, const uint32_t* starts)
{
    if (numChannels < 1 || numChannels > 32)
        return "the channel count must be 1 to 32";
    if (rangeCount < 1 || rangeCount > MAX_RANGES)
        return "the compression range count must be 1 to 6";
    uint32_t previous = 0;
    for (uint32_t i = 1; i < rangeCount; ++i)
    {
        uint32_t start = starts[i - 1];
        // Equal starts make a zero-width range, which is only warned about; the last start may
        // equal the channel count (a trailing separator).
        if (start < previous || start > numChannels || (start == numChannels && i + 1 < rangeCount))
            return "the compression ranges must ascend inside the channels";
        if (start - previous > MAX_RANGE_WIDTH)
            return "a compression range is wider than 16 bits";
        previous = start;
    }
    if (numChannels - previous > MAX_RANGE_WIDTH)
        return "a compression range is wider than 16 bits";
    return nullptr;
}

bool ChunkedBitSquare::isValidSize(uint32_t size)
{
    return size >= CHUNK_SIZE && (size & (size - 1)) == 0 && MathUtil::getLog2(size) <= MAX_LOG2_SIZE;
}

void ChunkedBitSquare::freeBlocks()
{
    for (PaletteChunk* block : mBlocks)
        PaletteChunk::destroy(block);
    mBlocks.clear();
}

void ChunkedBitSquare::setSize(uint32_t size)
{
    freeBlocks();
    mSize = size;
    mLog2Size = MathUtil::getLog2(size);
    mChunkShift = mLog2Size >= CHUNK_SHIFT ? mLog2Size - CHUNK_SHIFT : 0;
    uint32_t perSide = 1u << mChunkShift;
    mNumChunks = perSide * perSide;
    mBlocks.assign(size_t(mNumChunks) * mRangeCount, nullptr);
    mCompactCursor = 0;
}

PaletteChunk* ChunkedBitSquare::makeConstantBlock(uint32_t range, uint32_t value) const
{
    uint16_t entry = uint16_t(value & mRanges[range].mask);
    return PaletteChunk::create(0, mRanges[range].width, &entry, 1);
}

void ChunkedBitSquare::fill(uint32_t value)
{
    for (uint32_t chunk = 0; chunk < mNumChunks; ++chunk)
    {
        for (uint32_t range = 0; range < mRangeCount; ++range)
        {
            PaletteChunk*& slot = blockAt(chunk, range);
            PaletteChunk::destroy(slot);
            slot = makeConstantBlock(range, value >> mRanges[range].start);
        }
    }
}

template <typename T>
PaletteChunk* ChunkedBitSquare::makeBlock(uint32_t range, const T* values) const
{
    const Range& r = mRanges[range];
    if (r.width == 0)
        return makeConstantBlock(range, 0);
    uint16_t palette[PaletteChunk::MAX_PALETTE];
    uint32_t count = 0;
    for (uint32_t p = 0; p < CHUNK_PIXELS; ++p)
    {
        uint32_t value = uint32_t(values[p]) & r.mask;
        uint32_t i = 0;
        while (i < count && palette[i] != value)
            ++i;
        if (i < count)
            continue;
        if (count == PaletteChunk::MAX_PALETTE)
        {
            count = PaletteChunk::MAX_PALETTE + 1;
            break;
        }
        palette[count++] = uint16_t(value);
    }
    if (count == 1)
        return PaletteChunk::create(0, r.width, palette, 1);
    uint32_t indexBits = count > PaletteChunk::MAX_PALETTE ? r.width : (count == 2 ? 1u : 2u);
    PaletteChunk* block = PaletteChunk::create(indexBits, r.width, palette, count > 4 ? 0 : count);
    for (uint32_t p = 0; p < CHUNK_PIXELS; ++p)
        block->setValue(p, 0, r.mask, uint32_t(values[p]) & r.mask);
    return block;
}

PaletteChunk* ChunkedBitSquare::makeBlock8(uint32_t range, const uint8_t* values) const
{
    return makeBlock(range, values);
}

PaletteChunk* ChunkedBitSquare::makeBlock16(uint32_t range, const uint16_t* values) const
{
    return makeBlock(range, values);
}

uint32_t ChunkedBitSquare::getValue(uint32_t x, uint32_t y, uint32_t count) const
{
    if (count == 0 || mBlocks.empty())
        return 0;
    if (count > mNumChannels)
        count = mNumChannels;
    uint32_t chunk = getChunkIndex(x, y);
    uint32_t pixel = getPixelInChunk(x, y);
    uint32_t last = mRangeOfChannel[count - 1];
    uint32_t value = 0;
    for (uint32_t range = 0; range <= last; ++range)
    {
        const PaletteChunk* block = getBlock(chunk, range);
        if (block != nullptr && mRanges[range].width != 0)
            value |= block->get(pixel, 0, mRanges[range].mask) << mRanges[range].start;
    }
    return count >= 32 ? value : value & ((1u << count) - 1);
}

void ChunkedBitSquare::fromPlanar(const PagedBitArray& array, uint32_t rowLength, uint32_t width, uint32_t height)
{
    uint32_t perSide = getChunksPerSide();
    uint16_t values[CHUNK_PIXELS];
    for (uint32_t cy = 0; cy < perSide; ++cy)
    {
        for (uint32_t cx = 0; cx < perSide; ++cx)
        {
            uint32_t chunk = cx + (cy << mChunkShift);
            for (uint32_t range = 0; range < mRangeCount; ++range)
            {
                const Range& r = mRanges[range];
                for (uint32_t py = 0; py < CHUNK_SIZE; ++py)
                {
                    uint32_t y = (cy << CHUNK_SHIFT) + py;
                    for (uint32_t px = 0; px < CHUNK_SIZE; ++px)
                    {
                        uint32_t x = (cx << CHUNK_SHIFT) + px;
                        uint32_t value = 0;
                        if (x < width && y < height && r.width != 0)
                        {
                            uint64_t bit = (uint64_t(y) * rowLength + x) * mNumChannels + r.start;
                            value = array.readBits(uint32_t(bit), r.width);
                        }
                        values[(py << CHUNK_SHIFT) + px] = uint16_t(value);
                    }
                }
                PaletteChunk*& slot = blockAt(chunk, range);
                PaletteChunk::destroy(slot);
                slot = makeBlock(range, values);
            }
        }
    }
}

void ChunkedBitSquare::retire(PaletteChunk* block)
{
    if (block != nullptr)
        mRetiredNew.pushBack(block);
}

void ChunkedBitSquare::replaceBlock(uint32_t chunk, uint32_t range, PaletteChunk* replacement)
{
    PaletteChunk*& slot = blockAt(chunk, range);
    retire(slot);
    slot = replacement;
}

namespace chunked_bit_square_detail
{
// Whether a block of 1 or 2 bits per cell already has its smallest form, told from its cell bytes
// without decoding them: 1 bit per cell holding two different values, or 2 bits holding at least
// three (raw blocks of such narrow ranges are their own palette). Saves of large maps compact every
// block.
bool isMinimalNarrowBlock(const PaletteChunk& block)
{
    uint32_t bits = block.getIndexBits();
    if (bits != 1 && bits != 2)
        return false;
    const uint8_t* data = block.getData();
    uint32_t used = 0;
    if (bits == 1)
    {
        for (uint32_t i = 0; i < 128 && used != 3; ++i)
            used |= (data[i] != 0 ? 2u : 0u) | (data[i] != 0xFF ? 1u : 0u);
    }
    else
    {
        for (uint32_t i = 0; i < 256 && used != 15; ++i)
        {
            uint32_t byte = data[i];
            used |= (1u << (byte & 3)) | (1u << ((byte >> 2) & 3)) | (1u << ((byte >> 4) & 3)) | (1u << (byte >> 6));
        }
    }
    uint16_t values[4];
    uint32_t distinct = 0;
    for (uint32_t index = 0; index < 4; ++index)
    {
        if ((used & (1u << index)) == 0)
            continue;
        if (!block.isRaw() && index >= block.getPaletteCount())
            return false;
        uint16_t value = block.isRaw() ? uint16_t(index) : block.getPaletteEntry(index);
        bool seen = false;
        for (uint32_t k = 0; k < distinct; ++k)
            seen = seen || values[k] == value;
        if (!seen)
            values[distinct++] = value;
    }
    return bits == 1 ? distinct == 2 : distinct >= 3;
}
}

void ChunkedBitSquare::compactChunk(uint32_t chunk)
{
    for (uint32_t range = 0; range < mRangeCount; ++range)
    {
        PaletteChunk* block = getBlock(chunk, range);
        // A constant block is already the smallest form; most blocks of a map are.
        if (block == nullptr || (block->getIndexBits() == 0 && !block->isRaw()) || mRanges[range].width == 0 ||
            chunked_bit_square_detail::isMinimalNarrowBlock(*block))
            continue;
        PaletteChunk* compacted = block->compact();
        if (compacted != block)
            replaceBlock(chunk, range, compacted);
    }
}

void ChunkedBitSquare::update()
{
    if (mNumChunks != 0)
    {
        if (mCompactCursor >= mNumChunks)
            mCompactCursor = 0;
        compactChunk(mCompactCursor);
        mCompactCursor = (mCompactCursor + 1) % mNumChunks;
    }
    for (PaletteChunk* block : mRetiredOld)
        PaletteChunk::destroy(block);
    mRetiredOld.clear();
    mRetiredOld.swap(mRetiredNew);
}

void ChunkedBitSquare::compactAll()
{
    for (uint32_t chunk = 0; chunk < mNumChunks; ++chunk)
        compactChunk(chunk);
    mCompactCursor = 0;
}
