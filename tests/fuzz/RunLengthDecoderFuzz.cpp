// Fuzz target of the run-length decoder that density-map files and undo snapshots go through: any
// bytes as encoded data. The first byte chooses the element width (1 or 2) and the bit width of
// the values, so both forms meet hostile count chains that claim far more values than fit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/misc/PagedBitArray.h"
#include "base/misc/RLEUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0xFFFFFFFFu)
        return 0;
    const uint8_t options = data[0];
    const uint8_t* encoded = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    std::vector<uint8_t> bytes(4096);
    RLEUtil::decode(encoded, length, bytes.data(), static_cast<uint32_t>(bytes.size()));
    uint32_t elementWidth = (options & 1) != 0 ? 2 : 1;
    uint32_t bits = 1 + ((options >> 1) & 15);
    PagedBitArray array(bits * 70000, (options & 0x80) != 0, false);
    RLEUtil::decodeToBitVector(encoded, length, elementWidth, bits, bits, array);
    return 0;
}
