#include "base/3d/animation/particle/ParticleSystem.h"

#include "base/3d/scene/QsShape.h"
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

void ParticleSystem::setEmitterShape(ScenegraphNode* node, bool)
{
    mDesc.emitterShape.reset();
    mEmitterShapeNodeId = 0;
    if (!node || !node->isOfType(EntityType::QsShape))
        return;
    Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
    const IndexedTriangleSet* set = geometry ? geometry->getTriangleSet() : nullptr;
    // A copy: the geometry may drop its CPU arrays once uploaded.
    if (set && set->mPositions && !set->mCpuDataReleased)
    {
        mDesc.emitterShape = std::shared_ptr<const IndexedTriangleSet>(set->clone());
        mEmitterShapeNodeId = node->getId();
    }
}
