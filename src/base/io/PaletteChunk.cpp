#include "base/io/PaletteChunk.h"

#include <cstring>
#include <new>

namespace palette_chunk_detail
{
inline uint32_t loadWord(const uint8_t* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return word;
}

inline void storeWord(uint8_t* bytes, uint32_t word)
{
    std::memcpy(bytes, &word, sizeof(word));
}

inline uint32_t valueMask(uint32_t valueWidth)
{
    return (1u << valueWidth) - 1;
}

// The next wider form of a chunk's row: another palette form while it is narrower than the value,
// else raw.
inline uint32_t nextIndexBits(uint32_t indexBits, uint32_t valueWidth)
{
    uint32_t next = indexBits + 1;
    return (next <= 2 && next < valueWidth) ? next : valueWidth;
}
}

PaletteChunk* PaletteChunk::allocate(uint32_t indexBits)
{
    size_t bytes = sizeof(PaletteChunk) + size_t(indexBits) * 128;
    void* block = ::operator new(bytes);
    std::memset(block, 0, bytes);
    return new (block) PaletteChunk();
}

void PaletteChunk::destroy(PaletteChunk* chunk)
{
    if (chunk == nullptr)
        return;
    chunk->~PaletteChunk();
    ::operator delete(static_cast<void*>(chunk));
}

void PaletteChunk::setForm(uint32_t indexBits, uint32_t valueWidth)
{
    if (indexBits > 2 || indexBits >= valueWidth)
    {
        mIndexBits = static_cast<uint8_t>(valueWidth);
        mIndexMask = 0;
        mPaletteCount = 0;
        mExtraBits = 0;
        for (uint16_t& entry : mPalette)
            entry = UNUSED_ENTRY;
        mGet = &PaletteChunk::getRaw;
        mSet = &PaletteChunk::setRaw;
        return;
    }
    mIndexBits = static_cast<uint8_t>(indexBits);
    mIndexMask = static_cast<uint8_t>((1u << indexBits) - 1);
    mExtraBits = static_cast<uint8_t>(valueWidth - indexBits);
    mGet = indexBits == 0 ? &PaletteChunk::getUniform : &PaletteChunk::getIndexed;
    mSet = &PaletteChunk::setPalette;
}

PaletteChunk* PaletteChunk::create(uint32_t indexBits, uint32_t valueWidth, const uint16_t* palette, uint32_t count)
{
    if (valueWidth < 1)
        valueWidth = 1;
    if (valueWidth > 16)
        valueWidth = 16;
    bool raw = indexBits > 2 || indexBits >= valueWidth;
    PaletteChunk* chunk = allocate(raw ? valueWidth : indexBits);
    chunk->setForm(indexBits, valueWidth);
    if (raw)
        return chunk;
    uint32_t capacity = 1u << indexBits;
    if (count > capacity)
        count = capacity;
    for (uint32_t i = 0; i < MAX_PALETTE; ++i)
        chunk->mPalette[i] = i < count ? palette[i] : UNUSED_ENTRY;
    // Every cell reads entry 0 from the start, so entry 0 is always in use: without a given palette
    // the cells hold 0, as in the raw form.
    if (count == 0)
    {
        chunk->mPalette[0] = 0;
        count = 1;
    }
    chunk->mPaletteCount = static_cast<uint8_t>(count);
    return chunk;
}

uint32_t PaletteChunk::readIndex(uint32_t cell) const
{
    uint32_t bit = cell * mIndexBits;
    return (palette_chunk_detail::loadWord(mData + bit / 8) >> (bit % 8)) & mIndexMask;
}

void PaletteChunk::writeIndex(uint32_t cell, uint32_t index)
{
    uint32_t bit = cell * mIndexBits;
    uint8_t* bytes = mData + bit / 8;
    uint32_t shift = bit % 8;
    uint32_t word = palette_chunk_detail::loadWord(bytes);
    word = (word & ~(uint32_t(mIndexMask) << shift)) | ((index & mIndexMask) << shift);
    palette_chunk_detail::storeWord(bytes, word);
}

uint32_t PaletteChunk::getUniform(const PaletteChunk* chunk, uint32_t, uint32_t shift, uint32_t mask)
{
    return (uint32_t(chunk->mPalette[0]) >> shift) & mask;
}

uint32_t PaletteChunk::getIndexed(const PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask)
{
    return (uint32_t(chunk->mPalette[chunk->readIndex(cell)]) >> shift) & mask;
}

uint32_t PaletteChunk::getRaw(const PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask)
{
    uint32_t bit = cell * chunk->mIndexBits + shift;
    return (palette_chunk_detail::loadWord(chunk->mData + bit / 8) >> (bit % 8)) & mask;
}

bool PaletteChunk::setValue(uint32_t cell, uint32_t shift, uint32_t mask, uint32_t value)
{
    uint32_t valueWidth = getValueWidth();
    uint32_t fullMask = palette_chunk_detail::valueMask(valueWidth);
    // A field reaching past the value would spill into the neighbouring cell of the raw form.
    uint32_t fieldMask = (shift < valueWidth ? (mask << shift) : 0u) & fullMask;
    uint32_t shifted = shift < valueWidth ? (value << shift) : 0u;
    if (mExtraBits == 0)
    {
        uint32_t bit = cell * mIndexBits;
        uint8_t* bytes = mData + bit / 8;
        uint32_t bitShift = bit % 8;
        uint32_t word = palette_chunk_detail::loadWord(bytes);
        word = (word & ~(fieldMask << bitShift)) | ((shifted & fieldMask) << bitShift);
        palette_chunk_detail::storeWord(bytes, word);
        return true;
    }

    uint32_t old = getFullValue(cell);
    uint32_t newValue = (old & ~fieldMask) | (shifted & fieldMask);
    // Only used entries are compared: an unused entry holds the marker 0xFFFF, and matching a
    // written 0xFFFF against it would point the cell at an entry that a later value takes over.
    for (uint32_t i = 0; i < mPaletteCount; ++i)
    {
        if (mPalette[i] == newValue)
        {
            if (mIndexBits != 0)
                writeIndex(cell, i);
            return true;
        }
    }
    uint32_t capacity = 1u << mIndexBits;
    if (mPaletteCount >= capacity)
        return false;
    mPalette[mPaletteCount] = static_cast<uint16_t>(newValue);
    writeIndex(cell, mPaletteCount);
    ++mPaletteCount;
    return true;
}

PaletteChunk* PaletteChunk::setPalette(PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask,
                                       uint32_t value)
{
    if (chunk->setValue(cell, shift, mask, value))
        return chunk;
    // Walk the row of wider forms; intermediate chunks are this function's own and are freed here.
    PaletteChunk* current = chunk;
    for (;;)
    {
        PaletteChunk* wider =
            current->convertTo(palette_chunk_detail::nextIndexBits(current->mIndexBits, current->getValueWidth()));
        if (current != chunk)
            destroy(current);
        current = wider;
        if (current->setValue(cell, shift, mask, value))
            return current;
    }
}

PaletteChunk* PaletteChunk::setRaw(PaletteChunk* chunk, uint32_t cell, uint32_t shift, uint32_t mask, uint32_t value)
{
    chunk->setValue(cell, shift, mask, value);
    return chunk;
}

PaletteChunk* PaletteChunk::convertTo(uint32_t newIndexBits) const
{
    uint32_t valueWidth = getValueWidth();
    bool raw = newIndexBits > 2 || newIndexBits >= valueWidth;
    PaletteChunk* chunk = allocate(raw ? valueWidth : newIndexBits);
    chunk->setForm(newIndexBits, valueWidth);
    uint32_t fullMask = palette_chunk_detail::valueMask(valueWidth);
    if (!raw)
    {
        for (uint32_t i = 0; i < MAX_PALETTE; ++i)
            chunk->mPalette[i] = UNUSED_ENTRY;
        if (mExtraBits != 0)
        {
            uint32_t count = mPaletteCount;
            uint32_t capacity = 1u << chunk->mIndexBits;
            if (count <= capacity)
            {
                for (uint32_t i = 0; i < count; ++i)
                    chunk->mPalette[i] = mPalette[i];
                chunk->mPaletteCount = static_cast<uint8_t>(count);
                if (mIndexBits == 0)
                    return chunk;  // every cell is entry 0, which the zeroed cells already say
                if (mIndexBits == 1 && chunk->mIndexBits == 2)
                {
                    for (uint32_t cell = 0; cell < NUM_CELLS; ++cell)
                        chunk->setValue(cell, 0, fullMask, getFullValue(cell));
                    return chunk;
                }
            }
        }
        // Any other conversion (from raw, or to a narrower palette) rebuilds the palette from the
        // cells; one that does not fit returns the raw form instead of losing values.
        chunk->mPaletteCount = 0;
        for (uint32_t cell = 0; cell < NUM_CELLS; ++cell)
        {
            if (!chunk->setValue(cell, 0, fullMask, getFullValue(cell)))
            {
                destroy(chunk);
                return convertTo(valueWidth);
            }
        }
        if (chunk->mPaletteCount == 0)
        {
            chunk->mPalette[0] = 0;
            chunk->mPaletteCount = 1;
        }
        return chunk;
    }
    for (uint32_t cell = 0; cell < NUM_CELLS; ++cell)
        chunk->setValue(cell, 0, fullMask, getFullValue(cell));
    return chunk;
}

PaletteChunk* PaletteChunk::compact()
{
    uint16_t distinct[MAX_PALETTE];
    uint32_t numDistinct = 0;
    for (uint32_t cell = 0; cell < NUM_CELLS; ++cell)
    {
        uint32_t value = getFullValue(cell);
        uint32_t i = 0;
        while (i < numDistinct && distinct[i] != value)
            ++i;
        if (i < numDistinct)
            continue;
        if (numDistinct == MAX_PALETTE)
            return this;
        distinct[numDistinct++] = static_cast<uint16_t>(value);
    }
    uint32_t chosen = numDistinct <= 1 ? 0 : (numDistinct == 2 ? 1 : 2);
    uint32_t valueWidth = getValueWidth();
    bool chosenRaw = chosen >= valueWidth;
    if (chosenRaw ? mExtraBits == 0 : (mIndexBits == chosen && mExtraBits != 0 && mPaletteCount == numDistinct))
        return this;
    PaletteChunk* chunk = create(chosen, valueWidth, distinct, numDistinct);
    uint32_t fullMask = palette_chunk_detail::valueMask(valueWidth);
    for (uint32_t cell = 0; cell < NUM_CELLS; ++cell)
        chunk->setValue(cell, 0, fullMask, getFullValue(cell));
    return chunk;
}
