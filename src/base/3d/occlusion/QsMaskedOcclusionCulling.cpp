#include "base/3d/occlusion/QsMaskedOcclusionCulling.h"

#include <cpuid.h>
#include <immintrin.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "base/3d/occlusion/OcclusionRasterizerAvx2.h"
#include "base/3d/occlusion/OcclusionRasterizerSse41.h"
#include "base/misc/Log.h"

namespace occlusion_factory
{
// The processor's own identification. XGETBV is compiled for this one function only: it runs only
// after OSXSAVE said the instruction is there.
class ProcessorIdentification : public ICpuIdentification
{
public:
    void readLeaf(uint32_t leaf, uint32_t registers[4]) const override
    {
        unsigned int a = 0;
        unsigned int b = 0;
        unsigned int c = 0;
        unsigned int d = 0;
        // A leaf beyond the processor's highest reads as zeros.
        if (!__get_cpuid_count(leaf, 0, &a, &b, &c, &d))
            a = b = c = d = 0;
        registers[0] = a;
        registers[1] = b;
        registers[2] = c;
        registers[3] = d;
    }
    uint64_t readEnabledRegisterState() const override { return readXcr0(); }

private:
    __attribute__((target("xsave"))) static uint64_t readXcr0() { return _xgetbv(0); }
};

constexpr uint32_t LEAF1_ECX_FMA = 1u << 12;
constexpr uint32_t LEAF1_ECX_SSE41 = 1u << 19;
constexpr uint32_t LEAF1_ECX_MOVBE = 1u << 22;
constexpr uint32_t LEAF1_ECX_OSXSAVE = 1u << 27;
constexpr uint32_t EXT1_ECX_LZCNT = 1u << 5;
constexpr uint32_t LEAF7_EBX_BMI1 = 1u << 3;
constexpr uint32_t LEAF7_EBX_AVX2 = 1u << 5;
constexpr uint32_t LEAF7_EBX_BMI2 = 1u << 8;
constexpr uint32_t LEAF7_EBX_AVX512F = 1u << 16;
constexpr uint32_t LEAF7_EBX_AVX512DQ = 1u << 17;
constexpr uint32_t LEAF7_EBX_AVX512BW = 1u << 30;
// XCR0: SSE and AVX state; opmask, upper halves of ZMM0-15 and ZMM16-31.
constexpr uint64_t XCR0_SSE_AVX = (1u << 1) | (1u << 2);
constexpr uint64_t XCR0_AVX512 = (1u << 5) | (1u << 6) | (1u << 7);

bool hasAll(uint64_t value, uint64_t bits)
{
    return (value & bits) == bits;
}

// The object of a level; null when its memory cannot be allocated.
QsMaskedOcclusionCulling* createAtLevel(int32_t level)
{
    if (level > 3)
        level = 3;
    if (level >= 2)
    {
        if (OcclusionRasterizerAvx2* object = OcclusionRasterizerAvx2::create())
            return object;
    }
    static_assert(sizeof(OcclusionRasterizerSse41) == sizeof(OcclusionRasterizerSse2),
                  "both 128-bit objects share one layout");
    void* memory = allocateAligned(64, sizeof(OcclusionRasterizerSse41));
    if (!memory)
    {
        Log::getInstance().printError("Error: QsMaskedOcclusionCulling: cannot allocate the occlusion rasterizer\n");
        return nullptr;
    }
    QsMaskedOcclusionCulling* object = nullptr;
    if (level >= 1)
        object = new (memory) OcclusionRasterizerSse41();
    else
        object = new (memory) OcclusionRasterizerSse2();
    object->setBufferSize(8, 4);
    return object;
}
} // namespace occlusion_factory

QsMaskedOcclusionCulling::QsMaskedOcclusionCulling()
    : allocateAligned(&::allocateAligned), freeAligned(&::freeAligned), counters{}
{
}

QsMaskedOcclusionCulling::~QsMaskedOcclusionCulling() = default;

void QsMaskedOcclusionCulling::finish(QsMaskedOcclusionCulling* object)
{
    if (!object)
        return;
    FreeAlignedFunction release = object->freeAligned;
    object->~QsMaskedOcclusionCulling();
    release(object);
}

void QsMaskedOcclusionCulling::Deleter::operator()(QsMaskedOcclusionCulling* object) const
{
    finish(object);
}

QsMaskedOcclusionCulling* QsMaskedOcclusionCulling::create()
{
    return occlusion_factory::createAtLevel(detectSimdLevel());
}

QsMaskedOcclusionCulling* QsMaskedOcclusionCulling::createForSimdLevel(int32_t level)
{
    const int32_t detected = detectSimdLevel();
    return occlusion_factory::createAtLevel(level < detected ? level : detected);
}

int32_t detectSimdLevel()
{
    return detectSimdLevel(occlusion_factory::ProcessorIdentification());
}

int32_t detectSimdLevel(const ICpuIdentification& identification)
{
    using namespace occlusion_factory;
    uint32_t leaf0[4];
    identification.readLeaf(0, leaf0);
    const uint32_t highestStandard = leaf0[0];
    if (highestStandard < 1)
        return 0;
    uint32_t leaf1[4];
    identification.readLeaf(1, leaf1);
    const uint32_t ecx1 = leaf1[2];

    uint32_t extended0[4];
    identification.readLeaf(0x80000000u, extended0);
    uint32_t extendedEcx1 = 0;
    const bool hasExtended1 = extended0[0] >= 0x80000001u;
    if (hasExtended1)
    {
        uint32_t extended1[4];
        identification.readLeaf(0x80000001u, extended1);
        extendedEcx1 = extended1[2];
    }

    const bool sse41 = (ecx1 & LEAF1_ECX_SSE41) != 0;
    if (!hasAll(ecx1, LEAF1_ECX_FMA | LEAF1_ECX_MOVBE | LEAF1_ECX_OSXSAVE) || !hasExtended1 ||
        !(extendedEcx1 & EXT1_ECX_LZCNT) || !sse41)
        return sse41 ? 1 : 0;

    // From here on the processor has the 256-bit instructions; without the state the system saves
    // for them, or without AVX2 and BMI, it gets the base level, as the detection always did.
    const uint64_t xcr0 = identification.readEnabledRegisterState();
    if (!hasAll(xcr0, XCR0_SSE_AVX) || highestStandard < 7)
        return 0;
    uint32_t leaf7[4];
    identification.readLeaf(7, leaf7);
    const uint32_t ebx7 = leaf7[1];
    if (!hasAll(ebx7, LEAF7_EBX_BMI1 | LEAF7_EBX_AVX2 | LEAF7_EBX_BMI2))
        return 0;
    if (hasAll(xcr0, XCR0_AVX512) && hasAll(ebx7, LEAF7_EBX_AVX512F | LEAF7_EBX_AVX512DQ | LEAF7_EBX_AVX512BW))
        return 3;
    return 2;
}

void* allocateAligned(uint64_t alignment, uint64_t size)
{
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    // aligned_alloc wants a multiple of the alignment.
    const uint64_t rounded = (size + alignment - 1) & ~(alignment - 1);
    if (rounded < size || rounded == 0)
        return nullptr;
    return std::aligned_alloc(static_cast<size_t>(alignment), static_cast<size_t>(rounded));
}

void freeAligned(void* pointer)
{
    std::free(pointer);
}
