#pragma once
// 1024 cells of values up to 16 bits wide, stored in the least space their variety allows: one
// value for all cells, a palette of 2 values (1 bit per cell), a palette of up to 4 values (2 bits
// per cell), or the raw bits of every cell. The density-map data keeps its values in a table of
// such chunks. A write that the current form cannot hold moves the chunk to the next wider form;
// compact() goes back to the narrowest form that fits. Every chunk is one block: the header below
// followed by indexBits * 128 bytes of cells and 4 spare bytes, so that cell reads and writes are
// one 32-bit load or store even at the end.
//
// A cell's value is addressed as a bit field (shift, mask) so that several channels share it;
// a write replaces only that field.
#include <cstdint>

class PaletteChunk
{
public:
    static constexpr uint32_t NUM_CELLS = 1024;
    static constexpr uint32_t MAX_PALETTE = 4;
    // Marks unused palette entries.
    static constexpr uint16_t UNUSED_ENTRY = 0xFFFF;

    using GetFunction = uint32_t (*)(const PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask);
    // Returns the chunk to use from now on (this one, or a wider one that replaces it).
    using SetFunction = PaletteChunk* (*)(PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask,
                                          uint32_t value);

    // indexBits 0 to 2 gives that palette form with count entries copied from palette (count 0
    // counts as the single entry 0); above 2, or when the index is as wide as the value, the raw
    // form. valueWidth is 1 to 16 bits. Every cell starts as palette entry 0 (or raw value 0).
    static PaletteChunk* create(uint32_t indexBits, uint32_t valueWidth, const uint16_t* palette, uint32_t count);
    static void destroy(PaletteChunk* chunk);

    uint32_t get(uint32_t cell, uint32_t shift, uint32_t mask) const { return mGet(this, cell, shift, mask); }
    // When the result differs from this chunk, the caller destroys this chunk and keeps the result.
    PaletteChunk* set(uint32_t cell, uint32_t shift, uint32_t mask, uint32_t value)
    {
        return mSet(this, cell, shift, mask, value);
    }
    // Writes with the current form only; false (nothing changed) when the form cannot hold it.
    bool setValue(uint32_t cell, uint32_t shift, uint32_t mask, uint32_t value);
    // The same cells in another form; this chunk is left to the caller.
    PaletteChunk* convertTo(uint32_t newIndexBits) const;
    // The narrowest form holding the cells, or this chunk when it already is; when a new chunk is
    // returned the caller destroys this one.
    PaletteChunk* compact();

    uint32_t getIndexBits() const { return mIndexBits; }
    uint32_t getValueWidth() const { return uint32_t(mIndexBits) + mExtraBits; }
    uint32_t getPaletteCount() const { return mPaletteCount; }
    uint16_t getPaletteEntry(uint32_t i) const { return mPalette[i]; }
    bool isRaw() const { return mExtraBits == 0; }
    // The cells as stored: indexBits * 128 bytes, cell c at bits [c * indexBits, + indexBits),
    // least significant bit first (the density-map files copy them as they are).
    uint8_t* getData() { return mData; }
    const uint8_t* getData() const { return mData; }
    uint32_t getDataSize() const { return uint32_t(mIndexBits) * 128; }
    // Bytes of the block.
    uint32_t getMemorySize() const { return 32 + uint32_t(mIndexBits) * 128; }
    uint32_t getFullValue(uint32_t cell) const { return get(cell, 0, (1u << getValueWidth()) - 1); }

private:
    PaletteChunk() = default;
    static PaletteChunk* allocate(uint32_t indexBits);
    void setForm(uint32_t indexBits, uint32_t valueWidth);
    uint32_t readIndex(uint32_t cell) const;
    void writeIndex(uint32_t cell, uint32_t index);

    static uint32_t getUniform(const PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask);
    static uint32_t getIndexed(const PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask);
    static uint32_t getRaw(const PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask);
    static PaletteChunk* setPalette(PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask, uint32_t value);
    static PaletteChunk* setRaw(PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask, uint32_t value);

    GetFunction mGet;
    SetFunction mSet;
    uint8_t mIndexBits;
    uint8_t mIndexMask;
    uint8_t mPaletteCount;
    uint8_t mExtraBits;
    uint16_t mPalette[MAX_PALETTE];
    // indexBits * 128 bytes of cells, then 4 spare bytes; the block is allocated to that size.
    uint8_t mData[4];
};
