#include "base/3d/animation/FacialActionUnitResource.h"

#include <cmath>

#include "base/3d/animation/CharacterSet.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/animation/AnimationClip.h"
#include "base/3d/animation/AnimationKeyframe.h"
#include "base/3d/animation/AnimationTrack.h"

namespace facial_action_unit_resource_detail
{
const FacialActionUnitResource::Pose identityPose;

Quaternion normalizedOrIdentity(const Quaternion& q)
{
    const float length = std::sqrt(q.dot(q));
    if (!(length > 0.0f))
        return Quaternion();
    return Quaternion(q.w / length, q.x / length, q.y / length, q.z / length);
}
} // namespace facial_action_unit_resource_detail

FacialActionUnitResource::FacialActionUnitResource(const char* name, int32_t typeId) : Resource(name, typeId) {}

FacialActionUnitResource::FacialActionUnitResource(const char* name, int32_t typeId, ScenegraphNode* rootNode)
    : Resource(name, typeId), mRootNode(rootNode)
{
}

bool FacialActionUnitResource::beginLoad(bool)
{
    using facial_action_unit_resource_detail::normalizedOrIdentity;
    if (mPrepared || getStreamingState() != STATE_IDLE)
        return mPrepared;
    mNumBones = 0;
    mNumPoses = 0;
    mBoneIndices.clear();
    mPoses.clear();
    if (mRootNode == nullptr)
        return false;

    CharacterSet* set = nullptr;
    for (uint32_t i = 0; i < mRootNode->getNumChildren() && set == nullptr; ++i)
    {
        ScenegraphNode* child = static_cast<ScenegraphNode*>(mRootNode->getChildAt(i));
        if (child->isOfType(EntityType::RawTransformGroup))
            set = static_cast<RawTransformGroup*>(child)->getCharacterSet();
    }
    if (set == nullptr || set->getNumClips() == 0)
        return false;
    const AnimationClip* clip = set->getClip(0);
    const uint32_t bones = clip->getNumTracks();
    const uint32_t poses = bones > 0 ? clip->getTrack(0)->getNumKeyframes() : 0;
    mPoses.assign(static_cast<size_t>(bones) * poses, Pose());
    mNumBones = bones;
    mNumPoses = poses;

    const std::vector<TransformGroup*>& nodes = set->getBoundNodes();
    for (uint32_t b = 0; b < bones; ++b)
    {
        if (b < nodes.size() && nodes[b]->getName() != nullptr)
            mBoneIndices[nodes[b]->getName()] = b;
        // Poses are counted on the first track; a shorter track leaves its missing poses at the
        // identity instead of being read past its end.
        const AnimationTrack* track = clip->getTrack(b);
        const uint32_t keyframes = track->getNumKeyframes() < poses ? track->getNumKeyframes() : poses;
        for (uint32_t p = 0; p < keyframes; ++p)
        {
            const AnimationKeyframe* keyframe = track->getKeyframe(p);
            Pose& pose = mPoses[b + static_cast<size_t>(p) * bones];
            if (keyframe->hasTranslation())
            {
                const Vector3 translation = keyframe->getTranslation();
                pose.translation[0] = translation.x;
                pose.translation[1] = translation.y;
                pose.translation[2] = translation.z;
            }
            if (keyframe->hasRotation())
            {
                const Quaternion rotation = normalizedOrIdentity(normalizedOrIdentity(keyframe->getRotation()));
                pose.rotation[0] = rotation.w;
                pose.rotation[1] = rotation.x;
                pose.rotation[2] = rotation.y;
                pose.rotation[3] = rotation.z;
            }
        }
    }
    mPrepared = !mPoses.empty();
    return mPrepared;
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

int32_t FacialActionUnitResource::getBoneIndex(const char* name) const
{
    auto found = mBoneIndices.find(name);
    return found != mBoneIndices.end() ? static_cast<int32_t>(found->second) : -1;
}
