// Fuzz target of the QS2D reader: any bytes as a file held in memory. The first byte chooses the
// flip request, the mip skip and whether chunks are detiled and decompressed, so every reading path
// sees hostile headers, tables and chunk data. The ZARA module stays absent (a build without it must
// still refuse such chunks cleanly).
#include <cstddef>
#include <cstdint>

#include "base/2d/ImageDesc.h"
#include "base/2d/Qs2dFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0xFFFFFFFFu)
        return 0;
    const uint8_t options = data[0];
    ImageDesc image;
    ImageUtil::loadQs2dFromMemory((options & 0x40) != 0 ? "fuzzH.dxt" : "fuzz.dxt", data + 1,
                                  static_cast<uint32_t>(size - 1), (options & 1) != 0, image, (options >> 1) & 7,
                                  (options & 0x10) != 0, (options & 0x20) != 0);
    delete[] image.data;
    delete[] image.compressedSizes;
    return 0;
}
