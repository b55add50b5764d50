#include "base/misc/RLEUtil.h"

#include "base/misc/PagedBitArray.h"
#include "base/misc/SourceError.h"

namespace rle_util_detail
{
struct ByteElements
{
    static constexpr uint32_t MAX_COUNT = 0xFF;
    const uint8_t* data;
    uint32_t count;
    uint32_t operator[](uint32_t i) const { return data[i]; }
};

struct WordElements
{
    static constexpr uint32_t MAX_COUNT = 0xFFFF;
    const uint8_t* data;
    uint32_t count;
    uint32_t operator[](uint32_t i) const { return uint32_t(data[2 * i]) | (uint32_t(data[2 * i + 1]) << 8); }
};

// The shared encoding loop: every value is emitted; a value equal to the one before forms a pair,
// followed by the count of further copies (units of maxCount continue the count). The value that
// ends a run is emitted and starts afresh: it never pairs with the run before it.
template <typename Unit, uint32_t MaxCount, typename Value>
void encodeValues(Value&& valueAt, uint32_t count, RunLengthBuffer<Unit>& out)
{
    if (count == 0)
        return;
    uint32_t previous = valueAt(0);
    out.push(static_cast<Unit>(previous));
    uint32_t n = 1;
    while (n < count)
    {
        uint32_t current = valueAt(n++);
        out.push(static_cast<Unit>(current));
        if (current != previous)
        {
            previous = current;
            continue;
        }
        bool differs = false;
        uint32_t different = 0;
        for (;;)
        {
            uint32_t copies = 0;
            while (copies < MaxCount && n < count)
            {
                uint32_t value = valueAt(n++);
                if (value != previous)
                {
                    differs = true;
                    different = value;
                    break;
                }
                ++copies;
            }
            out.push(static_cast<Unit>(copies));
            if (copies < MaxCount)
                break;
        }
        if (!differs)
            return;
        out.push(static_cast<Unit>(different));
        previous = different;
    }
}

// Runs the decoding loop; emit(value, copies) returns false once the output is full.
template <typename Elements, typename Emit>
void decodeElements(const Elements& elements, Emit&& emit)
{
    uint32_t previous = 0;
    bool armed = false;
    uint32_t position = 0;
    while (position < elements.count)
    {
        uint32_t value = elements[position];
        if (!emit(value, uint64_t(1)))
            return;
        if (value != previous || !armed)
        {
            armed = true;
            previous = value;
            ++position;
            continue;
        }
        if (position + 1 >= elements.count)
        {
            // A count missing at the end of the stream counts as no count.
            ++position;
            continue;
        }
        uint32_t element = elements[position + 1];
        position += 2;
        uint64_t copies = element;
        while (element == Elements::MAX_COUNT && position < elements.count)
        {
            element = elements[position++];
            copies += element;
        }
        if (copies != 0 && !emit(value, copies))
            return;
        armed = false;
        previous = value;
    }
}
}

uint32_t RLEUtil::decode(const uint8_t* data, uint32_t length, uint8_t* output, uint32_t outputSize)
{
    uint32_t written = 0;
    rle_util_detail::ByteElements elements{data, length};
    rle_util_detail::decodeElements(elements, [&](uint32_t value, uint64_t copies) {
        while (copies-- != 0)
        {
            if (written >= outputSize)
                return false;
            output[written++] = static_cast<uint8_t>(value);
        }
        return written < outputSize;
    });
    return written;
}

uint32_t RLEUtil::decodeToBitVector(const uint8_t* data, uint32_t length, uint32_t elementWidth, uint32_t stride,
                                    uint32_t bitWidth, PagedBitArray& output)
{
    if (elementWidth != 1 && elementWidth != 2)
    {
        logSourceError("Error", "RLEUtil: decoding to BitVector is only supported with input char width 1 or 2",
                       nullptr, "src/base/misc/RLEUtil", 106);
        return 0;
    }
    uint64_t numBits = output.getNumBits();
    uint32_t index = 0;
    auto emit = [&](uint32_t value, uint64_t copies) {
        while (copies-- != 0)
        {
            uint64_t bitOffset = uint64_t(stride) * index;
            if (bitOffset + bitWidth > numBits)
                return false;
            output.writeBits(static_cast<uint32_t>(bitOffset), bitWidth, value);
            ++index;
        }
        return true;
    };
    if (elementWidth == 1)
        rle_util_detail::decodeElements(rle_util_detail::ByteElements{data, length}, emit);
    else
        rle_util_detail::decodeElements(rle_util_detail::WordElements{data, length / 2}, emit);
    return index;
}

void RLEUtil::encodeRunLength8(const uint8_t* bytes, uint32_t count, RunLengthBuffer<uint8_t>& out)
{
    rle_util_detail::encodeValues<uint8_t, 0xFF>([bytes](uint32_t n) { return uint32_t(bytes[n]); }, count, out);
}

void RLEUtil::encodeRunLengthBits(const PagedBitArray& array, uint32_t count, uint32_t stride, uint32_t bits,
                                  RunLengthBuffer<uint8_t>& out)
{
    uint32_t width = bits > 8 ? 8 : bits;
    rle_util_detail::encodeValues<uint8_t, 0xFF>(
        [&array, stride, width](uint32_t n) { return array.readBits(uint32_t(uint64_t(n) * stride), width); }, count,
        out);
}

void RLEUtil::encodeRunLengthBits16(const PagedBitArray& array, uint32_t count, uint32_t stride, uint32_t bits,
                                    RunLengthBuffer<uint16_t>& out)
{
    uint32_t width = bits > 16 ? 16 : bits;
    rle_util_detail::encodeValues<uint16_t, 0xFFFF>(
        [&array, stride, width](uint32_t n) { return array.readBits(uint32_t(uint64_t(n) * stride), width); }, count,
        out);
}
