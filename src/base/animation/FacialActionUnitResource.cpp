#include "base/animation/FacialActionUnitResource.h"

namespace facial_action_unit_resource_detail
{
const FacialActionUnitResource::Pose identityPose;
} // namespace facial_action_unit_resource_detail

FacialActionUnitResource::FacialActionUnitResource(const char* name, int32_t typeId) : Resource(name, typeId) {}

bool FacialActionUnitResource::beginLoad(bool)
{
    if (mPrepared)
        return true;
    mNumBones = 0;
    mNumPoses = 0;
    // Poses are read from a character below the root node; without one there is nothing to read.
    return false;
}

bool FacialActionUnitResource::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    return streamPrepared();
}

const FacialActionUnitResource::Pose& FacialActionUnitResource::getPose(uint32_t bone, uint32_t pose) const
{
    uint64_t index = static_cast<uint64_t>(bone) + static_cast<uint64_t>(pose) * mNumBones;
    if (index >= mPoses.size())
        return facial_action_unit_resource_detail::identityPose;
    return mPoses[index];
}
