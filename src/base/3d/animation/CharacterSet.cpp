#include "base/3d/animation/CharacterSet.h"

#include "base/3d/scene/TransformGroup.h"
#include "base/3d/animation/AnimationClip.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"

CharacterSet::CharacterSetSource::CharacterSetSource() = default;

CharacterSet::CharacterSetSource::~CharacterSetSource() = default;

CharacterSet::CharacterSet(const char* name, CharacterSetSource* source)
    : Entity(name, true), mSource(source != nullptr ? source : new CharacterSetSource())
{
    addTypeBits(EntityType::CharacterSet);
    mSource->addRef();
}

CharacterSet::~CharacterSet()
{
    mSource->release();
}

void CharacterSet::addClip(std::unique_ptr<AnimationClip> clip)
{
    mSource->mChannelFlags |= clip->getChannelMask();
    mSource->mClips.push_back(std::move(clip));
}

void CharacterSet::bindNodes(ScenegraphNode* const* nodes, uint32_t count)
{
    const bool hadBindPose = !mSource->mBindTranslations.empty();
    for (uint32_t i = 0; i < count; ++i)
    {
        ScenegraphNode* node = nodes[i];
        if (node == nullptr || !node->isOfType(EntityType::TransformGroup))
        {
            Log::getInstance().printWarning("Warning: CharacterSet binding failed: %s.\n",
                                            node != nullptr && node->getName() ? node->getName() : "(none)");
            return;
        }
        TransformGroup* group = static_cast<TransformGroup*>(node);
        mBoundNodes.push_back(group);
        if (!hadBindPose)
        {
            const Vector3 translation = group->getTranslation();
            const Vector3 rotation = group->getRotation();
            const Vector3 scale = group->getScale();
            Matrix4x4 rotationMatrix;
            Matrix4x4::compose(rotationMatrix, rotation, Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
            Quaternion quaternion;
            MathUtil::matrixToQuaternion(quaternion, rotationMatrix);
            mSource->mBindTranslations.push_back(translation);
            mSource->mBindRotations.push_back(quaternion);
            mSource->mBindScales.push_back(scale);
            mSource->mBindVisibility.push_back(group->getVisibility());
        }
        group->setCharacterSet(this);
    }
    for (const std::unique_ptr<AnimationClip>& clip : mSource->mClips)
    {
        if (clip->getNumTracks() < mBoundNodes.size())
        {
            Log::getInstance().printWarning("Warning: CharacterSet clip failure. All clips must contain the same "
                                            "number of transformations.\n");
            return;
        }
    }
    mEnabled = true;
    mDirty = true;
}

int32_t CharacterSet::getClipIndex(const char* name) const
{
    for (size_t i = 0; i < mSource->mClips.size(); ++i)
    {
        if (mSource->mClips[i]->getName() == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool CharacterSet::cloneForNodes(CharacterSet* set, const std::map<ScenegraphNode*, ScenegraphNode*>& nodeMap)
{
    std::vector<ScenegraphNode*> copies;
    copies.reserve(set->mBoundNodes.size());
    for (TransformGroup* node : set->mBoundNodes)
    {
        auto it = node ? nodeMap.find(node) : nodeMap.end();
        if (it == nodeMap.end() || !it->second)
        {
            Log::getInstance().printWarning(
                "Warning: CharacterSet cloning failed. Could not find Transformgroup '%s' in Characterset '%s'\n",
                node && node->getName() ? node->getName() : "unknown", set->getName() ? set->getName() : "");
            return false;
        }
        copies.push_back(it->second);
    }
    CharacterSet* copy = new CharacterSet(set->getName(), set->mSource);
    // Held while binding, so that the set survives even when no node takes a reference.
    copy->addRef();
    copy->bindNodes(copies.data(), static_cast<uint32_t>(copies.size()));
    copy->release();
    return true;
}
