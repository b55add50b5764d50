#include "base/3d/shader/InterpolatorPacking.h"

#include <algorithm>
#include <cstring>

#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTType.h"

namespace interpolator_packing_detail
{
struct Collected
{
    uint32_t entryIndex;
    uint32_t componentCount;
    uint32_t baseKind;
    uint32_t mode;
};

struct OpenRegister
{
    uint32_t used;
    uint32_t baseKind;
    uint32_t mode;
    size_t leader; // placement that opened the register
};

uint32_t baseKindOf(const QsTType* type)
{
    while (type != nullptr && type->kind == QsTType::KIND_ARRAY)
        type = type->element;
    return type != nullptr && type->isNumeric() ? type->base : 0;
}
}

bool isTexcoordSemantic(const char* semantic)
{
    if (semantic == nullptr || std::strncmp(semantic, "TEXCOORD", 8) != 0)
        return false;
    const char* digits = semantic + 8;
    if (*digits == '\0')
        return false;
    for (; *digits != '\0'; ++digits)
    {
        if (*digits < '0' || *digits > '9')
            return false;
    }
    return true;
}

std::vector<InterpolatorPlacement> packInterpolators(const QsTStructMember* entries, uint32_t count)
{
    using namespace interpolator_packing_detail;
    std::vector<InterpolatorPlacement> whole;
    std::vector<Collected> collected;
    uint32_t registerCount = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const QsTStructMember& entry = entries[i];
        if (!isTexcoordSemantic(entry.semantic) || entry.type == nullptr)
            continue;
        const QsTType* type = entry.type;
        if (type->kind >= QsTType::KIND_MATRIX)
        {
            InterpolatorPlacement placement;
            placement.entryIndex = i;
            placement.registerIndex = registerCount;
            for (uint32_t c = 0; c < 4; ++c)
                placement.components[c] = c;
            placement.baseKind = baseKindOf(type);
            whole.push_back(placement);
            registerCount += QsTType::getRowCount(type);
            continue;
        }
        uint32_t components = type->kind == QsTType::KIND_VECTOR ? type->getVectorSize() : 1;
        collected.push_back({i, components, type->base, entry.qualifiers & QUALIFIER_INTERPOLATION_MASK});
    }
    // Wide values first, so narrower ones fill the gaps they leave; the stable order keeps both
    // stages of a program in agreement.
    std::stable_sort(collected.begin(), collected.end(), [](const Collected& a, const Collected& b) {
        if (a.baseKind != b.baseKind)
            return a.baseKind > b.baseKind;
        return a.componentCount > b.componentCount;
    });

    std::vector<InterpolatorPlacement> result;
    // Leaders point into the result: it must not move while it is filled.
    result.reserve(whole.size() + collected.size());
    result.insert(result.end(), whole.begin(), whole.end());
    std::vector<OpenRegister> registers;
    for (const Collected& item : collected)
    {
        size_t slot = registers.size();
        for (size_t r = 0; r < registers.size(); ++r)
        {
            const OpenRegister& open = registers[r];
            if (open.used + item.componentCount <= 4 && open.baseKind == item.baseKind && open.mode == item.mode)
            {
                slot = r;
                break;
            }
        }
        uint32_t start = 0;
        if (slot == registers.size())
            registers.push_back({0, item.baseKind, item.mode, result.size()});
        else
            start = registers[slot].used;
        OpenRegister& open = registers[slot];

        InterpolatorPlacement placement;
        placement.entryIndex = item.entryIndex;
        placement.registerIndex = registerCount + uint32_t(slot);
        for (uint32_t c = 0; c < item.componentCount; ++c)
            placement.components[c] = start + c;
        placement.componentCount = item.componentCount;
        placement.baseKind = item.baseKind;
        uint32_t end = start + item.componentCount;
        if (start > 0)
        {
            InterpolatorPlacement& leader = result[open.leader];
            placement.leader = &leader;
            leader.componentCount = std::max(leader.componentCount, end);
        }
        open.used = end;
        result.push_back(placement);
    }
    return result;
}

void relinkInterpolatorLeaders(std::vector<InterpolatorPlacement>& placements)
{
    for (InterpolatorPlacement& placement : placements)
    {
        placement.leader = nullptr;
        if (placement.componentCount == 0 || placement.components[0] == 0)
            continue;
        for (InterpolatorPlacement& candidate : placements)
        {
            if (&candidate != &placement && candidate.registerIndex == placement.registerIndex &&
                candidate.componentCount != 0 && candidate.components[0] == 0)
            {
                placement.leader = &candidate;
                break;
            }
        }
    }
}
