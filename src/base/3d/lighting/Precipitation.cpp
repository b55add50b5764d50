#include "base/3d/lighting/Precipitation.h"

#include "base/3d/scene/QsMaterial.h"
#include "base/misc/PCGRand.h"

void PrecipitationDesc::setDefaults()
{
    *this = PrecipitationDesc();
    randomOffset = MathUtil::getGlobalRandomFloat();
}

Precipitation::Precipitation(const PrecipitationDesc& desc, int32_t)
    : Geometry(desc.name.c_str(), true), mDesc(desc)
{
    addTypeBits(EntityType::Precipitation);
}

Precipitation::~Precipitation() = default;

void Precipitation::setDropMaterial(QsMaterial* material)
{
    mDropMaterial.reset(material);
}

bool Precipitation::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() == STATE_IDLE)
        setStreamingState(STATE_LOADED);
    return getStreamingState() == STATE_LOADED;
}
