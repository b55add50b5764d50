#pragma once
// The chunked storage of density maps: a square of 32 x 32-pixel chunks whose pixel bits are split
// into up to 6 compression ranges of channels; each range of each chunk is one PaletteChunk in the
// smallest form that holds its values (one value, a 1- or 2-bit palette, or raw bits). Uniform
// areas thus cost a block header per range, and only ranges with real detail cost bits per pixel.
//
// Blocks replaced while tiles are written back are not freed at once: they wait in two retired
// lists until the second following update, so that a reader still holding one finishes safely.
#include <cstdint>
#include <vector>

#include "base/misc/SmallVector.h"

class PagedBitArray;
class PaletteChunk;

class ChunkedBitSquare
{
public:
    static constexpr uint32_t MAX_RANGES = 6;
    static constexpr uint32_t MAX_RANGE_WIDTH = 16;
    static constexpr uint32_t CHUNK_SHIFT = 5;
    static constexpr uint32_t CHUNK_SIZE = 32;
    static constexpr uint32_t CHUNK_PIXELS = 1024;
    // The largest side: 2^15 pixels keeps every pixel index and bit offset inside 32 bits.
    static constexpr uint32_t MAX_LOG2_SIZE = 15;

    struct Range
    {
        uint32_t start = 0;
        uint32_t width = 0;
        uint32_t mask = 0;
    };

    // starts: first channels of ranges 1 to rangeCount - 1 (range 0 starts at channel 0); the
    // layout must have passed checkLayout. A zero-width range in the middle warns and stays with
    // mask 0; a zero-width last range is dropped.
    ChunkedBitSquare(uint32_t numChannels, uint32_t rangeCount, const uint32_t* starts);
    ~ChunkedBitSquare();
    ChunkedBitSquare(const ChunkedBitSquare&) = delete;
    ChunkedBitSquare& operator=(const ChunkedBitSquare&) = delete;

    // Null when the storage can hold the layout, else what is wrong with it: ranges that do not
    // ascend or reach numChannels, ranges wider than 16 bits, more than 6 ranges, or more than 32
    // channels.
    static const char* checkLayout(uint32_t numChannels, uint32_t rangeCount, const uint32_t* starts);
    static bool isValidSize(uint32_t size);

    // Frees the blocks and allocates an empty (all null) table for a side of size pixels, which
    // must be a power of two from 32 (isValidSize).
    void setSize(uint32_t size);
    void freeBlocks();
    // Every block of every chunk becomes a constant block of value (cut to each range).
    void fill(uint32_t value);

    // Bits [0, count) of pixel (x, y).
    uint32_t getValue(uint32_t x, uint32_t y, uint32_t count) const;

    // Fills the square from a planar array of numChannels bits per pixel, row by row with rows of
    // rowLength pixels: the top-left width x height pixels are taken, the rest of the square is 0.
    // The size must have been set.
    void fromPlanar(const PagedBitArray& array, uint32_t rowLength, uint32_t width, uint32_t height);

    // Retires the block in place and installs replacement.
    void replaceBlock(uint32_t chunk, uint32_t range, PaletteChunk* replacement);
    // One compaction step (the next chunk's blocks), then the blocks retired two updates ago are
    // freed. Called once per frame on the main thread.
    void update();
    // Every block in its smallest form (replaced blocks retired); the cursor starts over.
    void compactAll();

    // A block of the range holding the 1024 values (masked to the range width), in the smallest
    // form that holds them.
    PaletteChunk* makeBlock8(uint32_t range, const uint8_t* values) const;
    PaletteChunk* makeBlock16(uint32_t range, const uint16_t* values) const;
    // An empty block of the range (constant value), the form a zero-width range has too.
    PaletteChunk* makeConstantBlock(uint32_t range, uint32_t value) const;

    PaletteChunk* getBlock(uint32_t chunk, uint32_t range) const { return mBlocks[chunk * mRangeCount + range]; }
    PaletteChunk*& blockAt(uint32_t chunk, uint32_t range) { return mBlocks[chunk * mRangeCount + range]; }

    uint32_t getNumChannels() const { return mNumChannels; }
    uint32_t getRangeCount() const { return mRangeCount; }
    const Range& getRange(uint32_t index) const { return mRanges[index]; }
    uint32_t getRangeOfChannel(uint32_t channel) const { return mRangeOfChannel[channel]; }
    uint32_t getSize() const { return mSize; }
    uint32_t getLog2Size() const { return mLog2Size; }
    uint32_t getChunkShift() const { return mChunkShift; }
    uint32_t getChunksPerSide() const { return mChunkShift == 0 && mSize == 0 ? 0 : 1u << mChunkShift; }
    uint32_t getNumChunks() const { return mNumChunks; }
    uint32_t getCompactCursor() const { return mCompactCursor; }
    uint32_t getChunkIndex(uint32_t x, uint32_t y) const
    {
        return (x >> CHUNK_SHIFT) + ((y >> CHUNK_SHIFT) << mChunkShift);
    }
    static uint32_t getPixelInChunk(uint32_t x, uint32_t y) { return ((y & 31u) << CHUNK_SHIFT) + (x & 31u); }
    // Blocks waiting to be freed (both lists).
    uint32_t getNumRetired() const { return uint32_t(mRetiredNew.size() + mRetiredOld.size()); }

private:
    template <typename T>
    PaletteChunk* makeBlock(uint32_t range, const T* values) const;
    void retire(PaletteChunk* block);
    void compactChunk(uint32_t chunk);

    uint32_t mNumChannels;
    uint32_t mRangeCount;
    Range mRanges[MAX_RANGES];
    uint8_t mRangeOfChannel[32] = {};
    uint32_t mSize = 0;
    uint32_t mLog2Size = 0;
    uint32_t mChunkShift = 0;
    uint32_t mNumChunks = 0;
    std::vector<PaletteChunk*> mBlocks;
    uint32_t mCompactCursor = 0;
    SmallVector<PaletteChunk*, 32> mRetiredNew;
    SmallVector<PaletteChunk*, 32> mRetiredOld;
};
