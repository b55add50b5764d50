#include "base/2d/ASTCDecoder.h"

#include <cstring>

#include "base/2d/PixelFormatUtil.h"
#include "base/misc/Log.h"

namespace astc_decoder_detail
{
enum RangeKind : uint8_t
{
    RK_BITS,
    RK_TRITS,
    RK_QUINTS
};

struct Range
{
    RangeKind kind;
    uint8_t bits;
};

struct BlockMode
{
    uint32_t gridWidth = 0;
    uint32_t gridHeight = 0;
    bool dualPlane = false;
    Range weightRange = {RK_BITS, 0};
    bool error = false;
    bool voidExtent = false;
};

// The block as a 128-bit little-endian number.
struct Bits128
{
    uint64_t low;
    uint64_t high;

    explicit Bits128(const uint8_t* block)
    {
        std::memcpy(&low, block, 8);
        std::memcpy(&high, block + 8, 8);
    }
    Bits128(uint64_t l, uint64_t h) : low(l), high(h) {}

    // count <= 32; bits beyond 127 read as zero.
    uint32_t get(uint32_t position, uint32_t count) const
    {
        if (count == 0 || position >= 128)
            return 0;
        uint64_t value;
        if (position >= 64)
            value = high >> (position - 64);
        else if (position == 0)
            value = low;
        else
            value = (low >> position) | (high << (64 - position));
        return static_cast<uint32_t>(value & ((1ull << count) - 1));
    }

    static uint64_t reverse64(uint64_t v)
    {
        v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
        v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
        v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
        return __builtin_bswap64(v);
    }

    Bits128 reversed() const { return Bits128(reverse64(high), reverse64(low)); }
};

uint32_t iseBitCount(uint32_t count, Range range)
{
    switch (range.kind)
    {
    case RK_TRITS: return count * range.bits + (8 * count + 4) / 5;
    case RK_QUINTS: return count * range.bits + (7 * count + 2) / 3;
    default: return count * range.bits;
    }
}

// Weight ranges by the 3 range bits (2-7) and the precision bit.
const Range WEIGHT_RANGES[2][8] = {
    {{RK_BITS, 0}, {RK_BITS, 0}, {RK_BITS, 1}, {RK_TRITS, 0}, {RK_BITS, 2}, {RK_QUINTS, 0}, {RK_TRITS, 1}, {RK_BITS, 3}},
    {{RK_BITS, 0}, {RK_BITS, 0}, {RK_QUINTS, 1}, {RK_TRITS, 2}, {RK_BITS, 4}, {RK_QUINTS, 2}, {RK_TRITS, 3}, {RK_BITS, 5}},
};

// Colour ranges from the largest down: 256, 192, 160, 128, 96, 80, 64, 48, 40, 32, 24, 20, 16, 12,
// 10, 8, 6 values (smaller ones never fit fewer bits than the minimum check allows).
const Range COLOUR_RANGES[] = {
    {RK_BITS, 8},   {RK_TRITS, 6}, {RK_QUINTS, 5}, {RK_BITS, 7},   {RK_TRITS, 5}, {RK_QUINTS, 4},
    {RK_BITS, 6},   {RK_TRITS, 4}, {RK_QUINTS, 3}, {RK_BITS, 5},   {RK_TRITS, 3}, {RK_QUINTS, 2},
    {RK_BITS, 4},   {RK_TRITS, 2}, {RK_QUINTS, 1}, {RK_BITS, 3},   {RK_TRITS, 1}, {RK_BITS, 2},
    {RK_QUINTS, 0}, {RK_BITS, 1},
};
}

namespace astc_decoder_detail
{
BlockMode decodeASTCBlockMode(uint32_t bits)
{
    BlockMode mode;
    if ((bits & 0x1FF) == 0x1FC)
    {
        mode.voidExtent = true;
        return mode;
    }
    uint32_t rangeBits;
    bool precision = false;
    if ((bits & 3) != 0)
    {
        rangeBits = ((bits >> 4) & 1) | ((bits & 3) << 1);
        uint32_t a = (bits >> 5) & 3;
        uint32_t b = (bits >> 7) & 3;
        switch ((bits >> 2) & 3)
        {
        case 0: mode.gridWidth = b + 4; mode.gridHeight = a + 2; break;
        case 1: mode.gridWidth = b + 8; mode.gridHeight = a + 2; break;
        case 2: mode.gridWidth = a + 2; mode.gridHeight = b + 8; break;
        default:
            if (((bits >> 8) & 1) == 0)
            {
                mode.gridWidth = a + 2;
                mode.gridHeight = ((bits >> 7) & 1) + 6;
            }
            else
            {
                mode.gridWidth = ((bits >> 7) & 1) + 2;
                mode.gridHeight = a + 2;
            }
            break;
        }
        precision = ((bits >> 9) & 1) != 0;
        mode.dualPlane = ((bits >> 10) & 1) != 0;
    }
    else
    {
        if (((bits >> 2) & 3) == 0)
        {
            mode.error = true;
            return mode;
        }
        rangeBits = ((bits >> 4) & 1) | (((bits >> 2) & 3) << 1);
        uint32_t a = (bits >> 5) & 3;
        precision = ((bits >> 9) & 1) != 0;
        mode.dualPlane = ((bits >> 10) & 1) != 0;
        switch ((bits >> 7) & 3)
        {
        case 0: mode.gridWidth = 12; mode.gridHeight = a + 2; break;
        case 1: mode.gridWidth = a + 2; mode.gridHeight = 12; break;
        case 2:
            mode.gridWidth = a + 6;
            mode.gridHeight = ((bits >> 9) & 3) + 6;
            precision = false;
            mode.dualPlane = false;
            break;
        default:
            if ((bits >> 6) & 1)
            {
                mode.error = true;
                return mode;
            }
            mode.gridWidth = (bits >> 5) & 1 ? 10 : 6;
            mode.gridHeight = (bits >> 5) & 1 ? 6 : 10;
            break;
        }
    }
    mode.weightRange = WEIGHT_RANGES[precision ? 1 : 0][rangeBits];
    return mode;
}

void decodeTrits(uint32_t t, uint32_t out[5])
{
    uint32_t c;
    if (((t >> 2) & 7) == 7)
    {
        c = (((t >> 5) & 7) << 2) | (t & 3);
        out[4] = 2;
        out[3] = 2;
    }
    else
    {
        c = t & 0x1F;
        if (((t >> 5) & 3) == 3)
        {
            out[4] = 2;
            out[3] = (t >> 7) & 1;
        }
        else
        {
            out[4] = (t >> 7) & 1;
            out[3] = (t >> 5) & 3;
        }
    }
    if ((c & 3) == 3)
    {
        out[2] = 2;
        out[1] = (c >> 4) & 1;
        out[0] = (((c >> 3) & 1) << 1) | (((c >> 2) & 1) & ~((c >> 3) & 1) & 1);
    }
    else if (((c >> 2) & 3) == 3)
    {
        out[2] = 2;
        out[1] = 2;
        out[0] = c & 3;
    }
    else
    {
        out[2] = (c >> 4) & 1;
        out[1] = (c >> 2) & 3;
        out[0] = (((c >> 1) & 1) << 1) | ((c & 1) & ~((c >> 1) & 1) & 1);
    }
}

void decodeQuints(uint32_t q, uint32_t out[3])
{
    if (((q >> 1) & 3) == 3 && ((q >> 5) & 3) == 0)
    {
        uint32_t q0 = q & 1;
        out[2] = (q0 << 2) | ((((q >> 4) & 1) & ~q0 & 1) << 1) | (((q >> 3) & 1) & ~q0 & 1);
        out[1] = 4;
        out[0] = 4;
        return;
    }
    uint32_t c;
    if (((q >> 1) & 3) == 3)
    {
        out[2] = 4;
        c = (((q >> 3) & 3) << 3) | ((~(q >> 5) & 3) << 1) | (q & 1);
    }
    else
    {
        out[2] = (q >> 5) & 3;
        c = q & 0x1F;
    }
    if ((c & 7) == 5)
    {
        out[1] = 4;
        out[0] = (c >> 3) & 3;
    }
    else
    {
        out[1] = (c >> 3) & 3;
        out[0] = c & 7;
    }
}

// Trits come in groups of 5 packed into 8 bits, quints in groups of 3 packed into 7; the packed
// bits of a group are spread in pieces of packedBits[i] after the low bits of value i.
template <uint32_t N, void (*DecodeGroup)(uint32_t, uint32_t*), typename ReadBits>
void decodeASTCPackedGroups(const ReadBits& read, uint32_t position, uint32_t m, uint32_t count,
                            const uint8_t (&packedBits)[N], uint32_t* out)
{
    for (uint32_t group = 0; group < count; group += N)
    {
        uint32_t low[N], packed = 0, shift = 0;
        for (uint32_t i = 0; i < N; ++i)
        {
            low[i] = read(position, m);
            position += m;
            packed |= read(position, packedBits[i]) << shift;
            position += packedBits[i];
            shift += packedBits[i];
        }
        uint32_t digits[N];
        DecodeGroup(packed, digits);
        for (uint32_t i = 0; i < N && group + i < count; ++i)
            out[group + i] = (digits[i] << m) | low[i];
    }
}

// Reads count values of the range starting at bit start; bits at or past start + budget read as 0.
// Each output value is (trit or quint) << bits | low bits, the form the unquantisers take apart.
void decodeASTCIntegerSequence(const Bits128& data, uint32_t start, uint32_t budget, uint32_t count, Range range,
                               uint32_t* out)
{
    const uint32_t limit = start + budget;
    auto read = [&](uint32_t position, uint32_t n) -> uint32_t {
        if (n == 0 || position >= limit)
            return 0;
        uint32_t value = data.get(position, n);
        if (position + n > limit)
            value &= (1u << (limit - position)) - 1;
        return value;
    };
    const uint32_t m = range.bits;
    uint32_t position = start;
    if (range.kind == RK_BITS)
    {
        for (uint32_t i = 0; i < count; ++i, position += m)
            out[i] = read(position, m);
        return;
    }
    if (range.kind == RK_TRITS)
    {
        static const uint8_t TRIT_BITS[5] = {2, 2, 1, 2, 1};
        decodeASTCPackedGroups<5, decodeTrits>(read, position, m, count, TRIT_BITS, out);
        return;
    }
    static const uint8_t QUINT_BITS[3] = {3, 2, 2};
    decodeASTCPackedGroups<3, decodeQuints>(read, position, m, count, QUINT_BITS, out);
}

uint32_t replicateBits(uint32_t value, uint32_t bits, uint32_t targetBits)
{
    if (bits == 0)
        return 0;
    uint32_t result = 0;
    int32_t shift = static_cast<int32_t>(targetBits) - static_cast<int32_t>(bits);
    while (shift > -static_cast<int32_t>(bits))
    {
        result |= shift >= 0 ? value << shift : value >> -shift;
        shift -= static_cast<int32_t>(bits);
    }
    return result & ((1u << targetBits) - 1);
}

void unquantizeASTCColourValues(uint32_t* values, uint32_t count, Range range)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t v = values[i];
        if (range.kind == RK_BITS)
        {
            values[i] = replicateBits(v, range.bits, 8);
            continue;
        }
        uint32_t m = range.bits;
        uint32_t d = v >> m;
        uint32_t low = v & ((1u << m) - 1);
        uint32_t a = (low & 1) ? 0x1FF : 0;
        uint32_t b0 = (low >> 1) & 1, b1 = (low >> 2) & 1, b2 = (low >> 3) & 1, b3 = (low >> 4) & 1,
                 b4 = (low >> 5) & 1;
        uint32_t b = 0, c = 0;
        if (range.kind == RK_TRITS)
        {
            switch (m)
            {
            case 1: c = 204; break;
            case 2: c = 93; b = (b0 << 8) | (b0 << 4) | (b0 << 2) | (b0 << 1); break;
            case 3: c = 44; b = (b1 << 8) | (b0 << 7) | (b1 << 3) | (b0 << 2) | (b1 << 1) | b0; break;
            case 4: c = 22; b = (b2 << 8) | (b1 << 7) | (b0 << 6) | (b2 << 2) | (b1 << 1) | b0; break;
            case 5: c = 11; b = (b3 << 8) | (b2 << 7) | (b1 << 6) | (b0 << 5) | (b3 << 1) | b2; break;
            case 6: c = 5; b = (b4 << 8) | (b3 << 7) | (b2 << 6) | (b1 << 5) | (b0 << 4) | b4; break;
            default: break;
            }
        }
        else
        {
            switch (m)
            {
            case 1: c = 113; break;
            case 2: c = 54; b = (b0 << 8) | (b0 << 3) | (b0 << 2); break;
            case 3: c = 26; b = (b1 << 8) | (b0 << 7) | (b1 << 2) | (b0 << 1) | b1; break;
            case 4: c = 13; b = (b2 << 8) | (b1 << 7) | (b0 << 6) | (b2 << 1) | b1; break;
            case 5: c = 6; b = (b3 << 8) | (b2 << 7) | (b1 << 6) | (b0 << 5) | b3; break;
            default: break;
            }
        }
        uint32_t t = (d * c + b) ^ a;
        values[i] = (a & 0x80) | (t >> 2);
    }
}

void unquantizeASTCWeights(uint32_t* values, uint32_t count, Range range)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t v = values[i];
        uint32_t result;
        if (range.kind == RK_BITS)
        {
            result = replicateBits(v, range.bits, 6);
        }
        else if (range.bits == 0)
        {
            static const uint8_t TRIT_ONLY[3] = {0, 32, 63};
            static const uint8_t QUINT_ONLY[5] = {0, 16, 32, 47, 63};
            result = range.kind == RK_TRITS ? TRIT_ONLY[v < 3 ? v : 2] : QUINT_ONLY[v < 5 ? v : 4];
        }
        else
        {
            uint32_t m = range.bits;
            uint32_t d = v >> m;
            uint32_t low = v & ((1u << m) - 1);
            uint32_t a = (low & 1) ? 0x7F : 0;
            uint32_t b0 = (low >> 1) & 1, b1 = (low >> 2) & 1;
            uint32_t b = 0, c = 0;
            if (range.kind == RK_TRITS)
            {
                switch (m)
                {
                case 1: c = 50; break;
                case 2: c = 23; b = (b0 << 6) | (b0 << 2) | b0; break;
                default: c = 11; b = (b1 << 6) | (b0 << 5) | (b1 << 1) | b0; break;
                }
            }
            else
            {
                switch (m)
                {
                case 1: c = 28; break;
                default: c = 13; b = (b0 << 6) | (b0 << 1); break;
                }
            }
            uint32_t t = (d * c + b) ^ a;
            result = (a & 0x20) | (t >> 2);
        }
        values[i] = result > 32 ? result + 1 : result;
    }
}

void bitTransferSigned(int32_t& a, int32_t& b)
{
    b >>= 1;
    b |= a & 0x80;
    a >>= 1;
    a &= 0x3F;
    if (a & 0x20)
        a -= 0x40;
}

int32_t clampByte(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

void setEndpoint(int32_t* e, int32_t r, int32_t g, int32_t b, int32_t a)
{
    e[0] = clampByte(r);
    e[1] = clampByte(g);
    e[2] = clampByte(b);
    e[3] = clampByte(a);
}

void setBlueContracted(int32_t* e, int32_t r, int32_t g, int32_t b, int32_t a)
{
    setEndpoint(e, (r + b) >> 1, (g + b) >> 1, b, a);
}

// False for the HDR modes.
bool decodeASTCEndpoints(uint32_t mode, const uint32_t* values, int32_t e0[4], int32_t e1[4])
{
    int32_t v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = 0;
    uint32_t n = 2 * (mode / 4) + 2;
    for (uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<int32_t>(values[i]);
    switch (mode)
    {
    case 0:
        setEndpoint(e0, v[0], v[0], v[0], 255);
        setEndpoint(e1, v[1], v[1], v[1], 255);
        return true;
    case 1:
    {
        int32_t l0 = (v[0] >> 2) | (v[1] & 0xC0);
        int32_t l1 = l0 + (v[1] & 0x3F);
        setEndpoint(e0, l0, l0, l0, 255);
        setEndpoint(e1, l1, l1, l1, 255);
        return true;
    }
    case 4:
        setEndpoint(e0, v[0], v[0], v[0], v[2]);
        setEndpoint(e1, v[1], v[1], v[1], v[3]);
        return true;
    case 5:
        bitTransferSigned(v[1], v[0]);
        bitTransferSigned(v[3], v[2]);
        setEndpoint(e0, v[0], v[0], v[0], v[2]);
        setEndpoint(e1, v[0] + v[1], v[0] + v[1], v[0] + v[1], v[2] + v[3]);
        return true;
    case 6:
        setEndpoint(e0, (v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, 255);
        setEndpoint(e1, v[0], v[1], v[2], 255);
        return true;
    case 8:
        if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4])
        {
            setEndpoint(e0, v[0], v[2], v[4], 255);
            setEndpoint(e1, v[1], v[3], v[5], 255);
        }
        else
        {
            setBlueContracted(e0, v[1], v[3], v[5], 255);
            setBlueContracted(e1, v[0], v[2], v[4], 255);
        }
        return true;
    case 9:
        bitTransferSigned(v[1], v[0]);
        bitTransferSigned(v[3], v[2]);
        bitTransferSigned(v[5], v[4]);
        if (v[1] + v[3] + v[5] >= 0)
        {
            setEndpoint(e0, v[0], v[2], v[4], 255);
            setEndpoint(e1, v[0] + v[1], v[2] + v[3], v[4] + v[5], 255);
        }
        else
        {
            setBlueContracted(e0, v[0] + v[1], v[2] + v[3], v[4] + v[5], 255);
            setBlueContracted(e1, v[0], v[2], v[4], 255);
        }
        return true;
    case 10:
        setEndpoint(e0, (v[0] * v[3]) >> 8, (v[1] * v[3]) >> 8, (v[2] * v[3]) >> 8, v[4]);
        setEndpoint(e1, v[0], v[1], v[2], v[5]);
        return true;
    case 12:
        if (v[1] + v[3] + v[5] >= v[0] + v[2] + v[4])
        {
            setEndpoint(e0, v[0], v[2], v[4], v[6]);
            setEndpoint(e1, v[1], v[3], v[5], v[7]);
        }
        else
        {
            setBlueContracted(e0, v[1], v[3], v[5], v[7]);
            setBlueContracted(e1, v[0], v[2], v[4], v[6]);
        }
        return true;
    case 13:
        bitTransferSigned(v[1], v[0]);
        bitTransferSigned(v[3], v[2]);
        bitTransferSigned(v[5], v[4]);
        bitTransferSigned(v[7], v[6]);
        if (v[1] + v[3] + v[5] >= 0)
        {
            setEndpoint(e0, v[0], v[2], v[4], v[6]);
            setEndpoint(e1, v[0] + v[1], v[2] + v[3], v[4] + v[5], v[6] + v[7]);
        }
        else
        {
            setBlueContracted(e0, v[0] + v[1], v[2] + v[3], v[4] + v[5], v[6] + v[7]);
            setBlueContracted(e1, v[0], v[2], v[4], v[6]);
        }
        return true;
    default:
        return false;
    }
}

uint32_t hash52(uint32_t p)
{
    p ^= p >> 15;
    p -= p << 17;
    p += p << 7;
    p += p << 4;
    p ^= p >> 5;
    p += p << 16;
    p ^= p >> 7;
    p ^= p >> 3;
    p ^= p << 6;
    p ^= p >> 17;
    return p;
}

// The hash-derived parameters of one partitioning: computed once per block, then evaluated per texel.
struct PartitionSelector
{
    uint32_t rnum;
    uint32_t seeds[12];
    uint32_t partitionCount;
    bool smallBlock;

    PartitionSelector(uint32_t seed, uint32_t count, bool small) : partitionCount(count), smallBlock(small)
    {
        seed += (count - 1) * 1024;
        rnum = hash52(seed);
        const uint32_t shifts[12] = {0, 4, 8, 12, 16, 20, 24, 28, 18, 22, 26, 30};
        for (uint32_t i = 0; i < 12; ++i)
            seeds[i] = (i == 11 ? ((rnum >> 30) | (rnum << 2)) : (rnum >> shifts[i])) & 0xF;
        for (uint32_t& v : seeds)
            v *= v;
        uint32_t sh1, sh2;
        if (seed & 1)
        {
            sh1 = (seed & 2) ? 4 : 5;
            sh2 = count == 3 ? 6 : 5;
        }
        else
        {
            sh1 = count == 3 ? 6 : 5;
            sh2 = (seed & 2) ? 4 : 5;
        }
        uint32_t sh3 = (seed & 0x10) ? sh1 : sh2;
        for (uint32_t i = 0; i < 8; ++i)
            seeds[i] >>= (i % 2 == 0) ? sh1 : sh2;
        for (uint32_t i = 8; i < 12; ++i)
            seeds[i] >>= sh3;
    }

    uint32_t select(uint32_t x, uint32_t y, uint32_t z) const
    {
        if (smallBlock)
        {
            x <<= 1;
            y <<= 1;
            z <<= 1;
        }
        uint32_t a = (seeds[0] * x + seeds[1] * y + seeds[10] * z + (rnum >> 14)) & 0x3F;
        uint32_t b = (seeds[2] * x + seeds[3] * y + seeds[11] * z + (rnum >> 10)) & 0x3F;
        uint32_t c = (seeds[4] * x + seeds[5] * y + seeds[8] * z + (rnum >> 6)) & 0x3F;
        uint32_t d = (seeds[6] * x + seeds[7] * y + seeds[9] * z + (rnum >> 2)) & 0x3F;
        if (partitionCount < 4)
            d = 0;
        if (partitionCount < 3)
            c = 0;
        if (a >= b && a >= c && a >= d)
            return 0;
        if (b >= c && b >= d)
            return 1;
        if (c >= d)
            return 2;
        return 3;
    }
};

// The partition of texel (x, y, z) for a seed and partition count, by the ASTC format's hash.
uint32_t selectASTCPartition(uint32_t seed, uint32_t x, uint32_t y, uint32_t z, uint32_t partitionCount, bool smallBlock)
{
    return PartitionSelector(seed, partitionCount, smallBlock).select(x, y, z);
}

// Texel weights (0-64) from the grid by bilinear infill; plane selects the interleaved plane.
void infillASTCWeights(const uint32_t* gridWeights, uint32_t gridWidth, uint32_t gridHeight, uint32_t blockWidth,
                       uint32_t blockHeight, uint32_t planes, uint32_t plane, uint8_t* texelWeights)
{
    uint32_t ds = (1024 + blockWidth / 2) / (blockWidth - 1);
    uint32_t dt = (1024 + blockHeight / 2) / (blockHeight - 1);
    for (uint32_t t = 0; t < blockHeight; ++t)
    {
        for (uint32_t s = 0; s < blockWidth; ++s)
        {
            uint32_t gs = (ds * s * (gridWidth - 1) + 32) >> 6;
            uint32_t gt = (dt * t * (gridHeight - 1) + 32) >> 6;
            uint32_t js = gs >> 4, fs = gs & 0xF;
            uint32_t jt = gt >> 4, ft = gt & 0xF;
            uint32_t w11 = (fs * ft + 8) >> 4;
            uint32_t w10 = ft - w11;
            uint32_t w01 = fs - w11;
            uint32_t w00 = 16 - fs - ft + w11;
            uint32_t v0 = js + jt * gridWidth;
            auto weightAt = [&](uint32_t index, uint32_t factor) -> uint32_t {
                // A zero factor may sit beyond the grid's last row or column.
                return factor == 0 ? 0 : gridWeights[index * planes + plane] * factor;
            };
            uint32_t sum = weightAt(v0, w00) + weightAt(v0 + 1, w01) + weightAt(v0 + gridWidth, w10) +
                           weightAt(v0 + gridWidth + 1, w11);
            texelWeights[t * blockWidth + s] = static_cast<uint8_t>((sum + 8) >> 4);
        }
    }
}

// Decodes one block into UNORM16 values (4 per texel). Nonzero on failure, output untouched.
uint32_t decodeToUnorm16(const uint8_t* blockBytes, uint32_t blockWidth, uint32_t blockHeight, uint16_t* out)
{
    if (blockWidth < 4 || blockHeight < 4 || blockWidth > 12 || blockHeight > 12)
        return 1;
    const Bits128 block(blockBytes);
    const uint32_t texelCount = blockWidth * blockHeight;
    BlockMode mode = decodeASTCBlockMode(block.get(0, 11));
    if (mode.error)
        return 2;
    if (mode.voidExtent)
    {
        if (block.get(9, 1))
            return 3;
        uint32_t s0 = block.get(12, 13), s1 = block.get(25, 13), t0 = block.get(38, 13), t1 = block.get(51, 13);
        bool allOnes = s0 == 0x1FFF && s1 == 0x1FFF && t0 == 0x1FFF && t1 == 0x1FFF;
        if (!allOnes && (s0 >= s1 || t0 >= t1))
            return 4;
        uint16_t colour[4];
        for (uint32_t c = 0; c < 4; ++c)
            colour[c] = static_cast<uint16_t>(block.get(64 + 16 * c, 16));
        for (uint32_t i = 0; i < texelCount; ++i)
            std::memcpy(out + 4 * i, colour, sizeof(colour));
        return 0;
    }

    const uint32_t planes = mode.dualPlane ? 2 : 1;
    const uint32_t weightCount = mode.gridWidth * mode.gridHeight * planes;
    const uint32_t weightBits = iseBitCount(weightCount, mode.weightRange);
    if (weightCount > 64 || weightBits < 24 || weightBits > 96 || mode.gridWidth > blockWidth ||
        mode.gridHeight > blockHeight)
        return 5;

    const uint32_t partitionCount = block.get(11, 2) + 1;
    if (partitionCount == 4 && mode.dualPlane)
        return 6;

    uint32_t modes[4] = {};
    uint32_t extraModeBits = 0;
    uint32_t partitionSeed = 0;
    int32_t colourBitsAvailable;
    uint32_t colourStart;
    if (partitionCount == 1)
    {
        modes[0] = block.get(13, 4);
        colourBitsAvailable = 111 - static_cast<int32_t>(weightBits);
        colourStart = 17;
    }
    else
    {
        partitionSeed = block.get(13, 10);
        uint32_t encoded = block.get(23, 6);
        colourStart = 29;
        if ((encoded & 3) == 0)
        {
            for (uint32_t p = 0; p < partitionCount; ++p)
                modes[p] = encoded >> 2;
            colourBitsAvailable = 99 - static_cast<int32_t>(weightBits);
        }
        else
        {
            extraModeBits = 3 * partitionCount - 4;
            uint32_t extra = block.get(128 - weightBits - extraModeBits, extraModeBits);
            encoded |= extra << 6;
            uint32_t baseClass = (encoded & 3) - 1;
            uint32_t position = 2;
            uint32_t classBits[4];
            for (uint32_t p = 0; p < partitionCount; ++p, ++position)
                classBits[p] = (encoded >> position) & 1;
            for (uint32_t p = 0; p < partitionCount; ++p, position += 2)
                modes[p] = ((baseClass + classBits[p]) << 2) | ((encoded >> position) & 3);
            colourBitsAvailable = 100 - 3 * static_cast<int32_t>(partitionCount - 1) - static_cast<int32_t>(weightBits);
        }
    }
    if (mode.dualPlane)
        colourBitsAvailable -= 2;

    uint32_t colourValueCount = 0;
    for (uint32_t p = 0; p < partitionCount; ++p)
        colourValueCount += 2 * (modes[p] / 4) + 2;
    if (colourValueCount > 18 || colourBitsAvailable < static_cast<int32_t>((13 * colourValueCount + 4) / 5))
        return 7;

    Range colourRange = {RK_BITS, 1};
    for (const Range& candidate : COLOUR_RANGES)
    {
        if (static_cast<int32_t>(iseBitCount(colourValueCount, candidate)) <= colourBitsAvailable)
        {
            colourRange = candidate;
            break;
        }
    }

    uint32_t colourValues[18];
    decodeASTCIntegerSequence(block, colourStart, static_cast<uint32_t>(colourBitsAvailable), colourValueCount,
                              colourRange, colourValues);
    unquantizeASTCColourValues(colourValues, colourValueCount, colourRange);

    int32_t endpoints[4][2][4];
    uint32_t valueOffset = 0;
    for (uint32_t p = 0; p < partitionCount; ++p)
    {
        if (!decodeASTCEndpoints(modes[p], colourValues + valueOffset, endpoints[p][0], endpoints[p][1]))
            return 8;
        valueOffset += 2 * (modes[p] / 4) + 2;
    }

    uint32_t gridWeights[64];
    decodeASTCIntegerSequence(block.reversed(), 0, weightBits, weightCount, mode.weightRange, gridWeights);
    unquantizeASTCWeights(gridWeights, weightCount, mode.weightRange);

    uint8_t texelWeights[2][144];
    for (uint32_t plane = 0; plane < planes; ++plane)
        infillASTCWeights(gridWeights, mode.gridWidth, mode.gridHeight, blockWidth, blockHeight, planes, plane,
                          texelWeights[plane]);
    uint32_t secondPlaneChannel = 4;
    if (mode.dualPlane)
        secondPlaneChannel = block.get(128 - weightBits - extraModeBits - 2, 2);

    const PartitionSelector selector(partitionSeed, partitionCount, texelCount < 31);
    for (uint32_t y = 0; y < blockHeight; ++y)
    {
        for (uint32_t x = 0; x < blockWidth; ++x)
        {
            uint32_t i = y * blockWidth + x;
            uint32_t p = partitionCount == 1 ? 0 : selector.select(x, y, 0);
            for (uint32_t c = 0; c < 4; ++c)
            {
                uint32_t w = texelWeights[c == secondPlaneChannel ? 1 : 0][i];
                uint32_t e0 = static_cast<uint32_t>(endpoints[p][0][c]) * 257;
                uint32_t e1 = static_cast<uint32_t>(endpoints[p][1][c]) * 257;
                out[4 * i + c] = static_cast<uint16_t>((e0 * (64 - w) + e1 * w + 32) / 64);
            }
        }
    }
    return 0;
}
}

bool getASTCBlockSize(PixelFormat format, uint32_t& blockWidth, uint32_t& blockHeight)
{
    uint32_t blockBytes;
    if (format >= PF_ASTC4x4 && format <= PF_ASTC12x12_ALPHA &&
        getPixelFormatBlockGeometry(format, blockWidth, blockHeight, blockBytes))
        return true;
    blockWidth = 6;
    blockHeight = 6;
    return false;
}

uint32_t decodeASTCBlockToFloat(const uint8_t* block, uint32_t blockWidth, uint32_t blockHeight, float* texels)
{
    uint16_t values[144 * 4];
    uint32_t result = astc_decoder_detail::decodeToUnorm16(block, blockWidth, blockHeight, values);
    if (result != 0)
        return result;
    for (uint32_t i = 0; i < blockWidth * blockHeight * 4; ++i)
        texels[i] = values[i] == 65535 ? 1.0f : static_cast<float>(values[i]) * (1.0f / 65536.0f);
    return 0;
}

bool decodeASTCBlock(uint8_t* texels, const uint8_t* block, uint32_t blockWidth, uint32_t blockHeight)
{
    // The byte of a texel, n = int(F x 65536 + 0.5) / 256 clamped, is exactly the top 8 bits of E.
    uint16_t values[144 * 4];
    if (astc_decoder_detail::decodeToUnorm16(block, blockWidth, blockHeight, values) != 0)
        return false;
    for (uint32_t i = 0; i < blockWidth * blockHeight * 4; ++i)
        texels[i] = static_cast<uint8_t>(values[i] >> 8);
    return true;
}

void decodeASTCImage(const uint8_t* blocks, uint32_t width, uint32_t height, uint32_t blockWidth, uint32_t blockHeight,
                     float* output)
{
    if (blockWidth > 12 || blockHeight > 12)
    {
        Log::getInstance().printError("Error: Failed to decompress ASTC texture with invalid block size %ux%u\n",
                                      blockWidth, blockHeight);
        return;
    }
    if (blockWidth == 0 || blockHeight == 0)
        return;
    uint32_t blocksPerRow = (width + blockWidth - 1) / blockWidth;
    uint32_t blockRows = (height + blockHeight - 1) / blockHeight;
    uint8_t texels[144 * 4];
    for (uint32_t by = 0; by < blockRows; ++by)
    {
        for (uint32_t bx = 0; bx < blocksPerRow; ++bx)
        {
            const uint8_t* block = blocks + (static_cast<uint64_t>(by) * blocksPerRow + bx) * 16;
            if (!decodeASTCBlock(texels, block, blockWidth, blockHeight))
            {
                Log::getInstance().printError("Error: Failed to decompress ASTC texture (astc-codec returned error)");
                return;
            }
            uint32_t x0 = bx * blockWidth, y0 = by * blockHeight;
            uint32_t columns = width - x0 < blockWidth ? width - x0 : blockWidth;
            for (uint32_t r = 0; r < blockHeight && y0 + r < height; ++r)
            {
                float* out = output + (static_cast<uint64_t>(y0 + r) * width + x0) * 4;
                const uint8_t* in = texels + r * blockWidth * 4;
                for (uint32_t i = 0; i < columns * 4; ++i)
                    out[i] = static_cast<float>(in[i]) * 0.003921569f;
            }
        }
    }
}
