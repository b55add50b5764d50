#include "base/3d/ParticleSystem.h"

#include "base/misc/IndexedTriangleSet.h"

void ParticleSystemDesc::setDefaults()
{
    *this = ParticleSystemDesc();
}

ParticleSystem::ParticleSystem(const ParticleSystemDesc& desc) : Geometry(desc.name.c_str(), true), mDesc(desc)
{
    addTypeBits(EntityType::ParticleSystem);
    mGeometryFlags |= FLAG_PER_FRAME_UPDATE;
    mShadingFlags = (mShadingFlags & ~SHADING_TYPE_MASK) | (4u << SHADING_TYPE_SHIFT);
}

ParticleSystem::~ParticleSystem() = default;

bool ParticleSystem::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() == STATE_IDLE)
        setStreamingState(STATE_LOADED);
    return getStreamingState() == STATE_LOADED;
}
