#pragma once
// The planar bit storage of density maps: a bit count split over pages of 64 KiB, so that maps of
// any size never need one huge block. Bit n is bit n mod 8 of byte n / 8. A padded array carries 3
// bytes beyond its last bit, so that 32-bit windows read at its end stay inside it.
#include <cstdint>
#include <vector>

class PagedBitArray
{
public:
    static constexpr uint32_t PAGE_SIZE = 65536;

    // Pages start as 0xFF bytes when fill is set, else as zeros.
    PagedBitArray(uint32_t numBits, bool padded, bool fill);
    // Duplicates page by page.
    PagedBitArray(const PagedBitArray& other);
    PagedBitArray& operator=(const PagedBitArray&) = delete;
    ~PagedBitArray();

    // The little-endian 32-bit word starting at byteIndex. In the last 3 bytes of a page the word is
    // put together from that byte and the next two (which may lie on the next page): 24 bits. Bytes
    // beyond the array read as 0.
    uint32_t readWindow(uint32_t byteIndex) const;
    // Writes the low count bits of value at bitOffset, keeping the bits around the field. Up to 17
    // bits anywhere, up to 25 bits away from page ends. Bits beyond the array are not written.
    void writeBits(uint32_t bitOffset, uint32_t count, uint32_t value);
    // The count bits at bitOffset (same limits as writeBits).
    uint32_t readBits(uint32_t bitOffset, uint32_t count) const;
    // Zeroes every byte.
    void clear();

    uint32_t getNumBits() const { return mNumBits; }
    bool isPadded() const { return mPadded; }
    // ceil(bits / 8), plus 3 when padded.
    uint32_t getByteLength() const { return mByteLength; }
    uint32_t getNumPages() const { return static_cast<uint32_t>(mPages.size()); }
    uint8_t* getPage(uint32_t index) { return mPages[index]; }
    const uint8_t* getPage(uint32_t index) const { return mPages[index]; }
    // Bytes of a page that belong to the array (all but the last page are full).
    uint32_t getPageLength(uint32_t index) const;

private:
    uint8_t readByte(uint32_t byteIndex) const;
    void writeByte(uint32_t byteIndex, uint8_t value);
    void allocatePages(uint8_t fillByte);

    uint32_t mNumBits;
    bool mPadded;
    uint32_t mByteLength;
    std::vector<uint8_t*> mPages;
};
