#include "base/misc/Crc64.h"

#include <atomic>

namespace crc64_detail
{
constexpr uint64_t POLYNOMIAL = 0x800000000000001BULL;

uint64_t gTable[256];
std::atomic<bool> gTableBuilt{false};
}

void ensureCrc64Table()
{
    if (crc64_detail::gTableBuilt.load(std::memory_order_acquire))
        return;
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint64_t value = i;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) != 0 ? (value >> 1) ^ crc64_detail::POLYNOMIAL : value >> 1;
        crc64_detail::gTable[i] = value;
    }
    // Published only after all 256 entries are written.
    crc64_detail::gTableBuilt.store(true, std::memory_order_release);
}

void crc64UpdateBytes(uint64_t* crc, const void* data, uint64_t byteCount)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint64_t value = *crc;
    for (uint64_t i = 0; i < byteCount; ++i)
        value = crc64_detail::gTable[(value ^ bytes[i]) & 0xFF] ^ (value >> 8);
    *crc = value;
}

void crc64Update(uint64_t* crc, const void* data, uint32_t wordCount)
{
    crc64UpdateBytes(crc, data, static_cast<uint64_t>(wordCount) * 4);
}

uint64_t getCrc64TableEntry(uint32_t i)
{
    return crc64_detail::gTable[i & 0xFF];
}
