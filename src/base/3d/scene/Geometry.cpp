#include "base/3d/scene/Geometry.h"

#include "base/misc/BoundingVolume.h"
#include "base/misc/IndexedTriangleSet.h"

const char* getShaderTypeName(int32_t shaderType)
{
    static const char* const NAMES[] = {"DEFAULT",         "FOLIAGE",    "TERRAIN",   "TERRAIN_DETAIL",
                                        "PARTICLE_SYSTEM", "FILL_PLANE", "TYRE_TRACK"};
    return shaderType >= 0 && shaderType <= 6 ? NAMES[shaderType] : "INVALID";
}

Geometry::Geometry(const char* name, bool registerId) : Entity(name, registerId)
{
    addTypeBits(EntityType::Geometry);
}

Geometry::~Geometry() = default;

void Geometry::setTriangleSet(std::unique_ptr<IndexedTriangleSet> set)
{
    mTriangleSet = std::move(set);
    mShadingFlags &= ~(SHADING_SKINNED | SHADING_SINGLE_WEIGHT | SHADING_NO_BIND_POSE);
    if (mTriangleSet && mTriangleSet->hasSkinning())
    {
        mShadingFlags |= SHADING_SKINNED;
        if ((mTriangleSet->mAttributeFlags & TriangleSet::ATTR_SINGLE_BONE) != 0)
            mShadingFlags |= SHADING_SINGLE_WEIGHT;
        if (mTriangleSet->mNoBindPose)
            mShadingFlags |= SHADING_NO_BIND_POSE;
    }
}

void Geometry::setBoundingVolume(std::unique_ptr<BoundingVolume> volume)
{
    mBoundingVolume = std::move(volume);
}
