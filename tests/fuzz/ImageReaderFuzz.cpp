// Fuzz target of the DDS, PNG, JPEG and Radiance HDR readers: any bytes as a file held in memory.
// The first byte chooses the reader (or the content dispatch of the front door), the flip request
// and the mip skip, so every reader sees hostile headers and data directly, not only when the bytes
// happen to carry its signature.
#include <cstddef>
#include <cstdint>

#include "base/2d/ImageUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t options = data[0];
    const uint8_t* file = data + 1;
    const uint64_t fileSize = size - 1;
    const bool flip = (options & 0x8) != 0;
    ImageDesc image;
    switch (options & 0x7)
    {
    case 0:
        ImageUtil::loadDDSFromMemory((options & 0x80) != 0 ? "fuzzH.dds" : "fuzz.dds", file, fileSize, flip, image,
                                     (options >> 4) & 7);
        break;
    case 1:
        ImageUtil::loadPngFromMemory(file, fileSize, flip, image);
        break;
    case 2:
        ImageUtil::loadJpegFromMemory(file, fileSize, flip, image);
        break;
    case 3:
        ImageUtil::loadHdrFromMemory(file, fileSize, flip, image);
        break;
    default:
        ImageUtil::loadImageFromMemory("fuzz", file, fileSize, flip, image, (options >> 4) & 7, true, true);
        break;
    }
    // A successful load must describe exactly the bytes it allocated.
    if (image.data != nullptr && image.dataSize != 0)
    {
        volatile uint8_t sink = image.data[0] ^ image.data[image.dataSize - 1];
        (void)sink;
    }
    delete[] image.data;
    delete[] image.compressedSizes;
    return 0;
}
