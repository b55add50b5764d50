// Fuzz target of the QDM reader (chunked density-map files, also wrapped as QDMZ): any bytes as a
// file held in memory. The first byte chooses the layout of the map the file is read into (channel
// count and compression ranges), so files of other layouts also take the regrouping path.
#include <cstddef>
#include <cstdint>

#include "base/3d/densitymap/ChunkedBitSquare.h"
#include "base/3d/densitymap/QdmFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0xFFFFFFFFu)
        return 0;
    const uint8_t options = data[0];
    uint32_t numChannels = 1 + (options & 15);
    uint32_t rangeCount = 1 + ((options >> 4) & 3) % 3;
    if (rangeCount > numChannels)
        rangeCount = numChannels;
    uint32_t starts[ChunkedBitSquare::MAX_RANGES] = {};
    for (uint32_t i = 1; i < rangeCount; ++i)
        starts[i - 1] = numChannels * i / rangeCount;
    if (ChunkedBitSquare::checkLayout(numChannels, rangeCount, starts) != nullptr)
        return 0;
    ChunkedBitSquare storage(numChannels, rangeCount, starts);
    if (QdmFile::parse(storage, data + 1, static_cast<uint32_t>(size - 1)))
    {
        // A parsed file must serialise again and read back into the same layout.
        uint32_t written = 0;
        uint8_t* bytes = QdmFile::serialize(storage, written);
        ChunkedBitSquare again(numChannels, rangeCount, starts);
        if (!QdmFile::parse(again, bytes, written))
            __builtin_trap();
        delete[] bytes;
    }
    return 0;
}
