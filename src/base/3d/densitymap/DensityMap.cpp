#include "base/3d/densitymap/DensityMap.h"

bool DensityMapDesc::lessThan(const ResourceDesc& other) const
{
    const auto& o = static_cast<const DensityMapDesc&>(other);
    if (chunkedLayout != o.chunkedLayout)
        return chunkedLayout < o.chunkedLayout;
    if (valueBits != o.valueBits)
        return valueBits < o.valueBits;
    if (stateBits != o.stateBits)
        return stateBits < o.stateBits;
    return compressionRangeStarts < o.compressionRangeStarts;
}

DensityMap::DensityMap(const char* name, int32_t typeId, const DensityMapDesc* desc) : Resource(name, typeId)
{
    if (desc != nullptr)
        mDesc = *desc;
}

bool DensityMap::beginLoad(bool)
{
    // The QDM and QRLE readers are not part of this build: nothing can be prepared.
    return mPrepared;
}

bool DensityMap::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    return streamPrepared();
}
