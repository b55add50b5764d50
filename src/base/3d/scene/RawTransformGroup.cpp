#include "base/3d/scene/RawTransformGroup.h"

#include <algorithm>
#include <cmath>

#include "base/3d/animation/CharacterSet.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/misc/EngineServices.h"
#include "base/misc/MathUtil.h"

RawTransformGroup::RawTransformGroup(const char* name) : ScenegraphNode(name, true)
{
    addTypeBits(EntityType::RawTransformGroup);
    mFlags |= FLAG_WORLD_DIRTY;
    mPhysicsObject = new PhysicsObject();
    mPhysicsObjectIsPlain = true;
}

RawTransformGroup::~RawTransformGroup()
{
    delete mPhysicsObject;
    mPhysicsObject = nullptr;
    if (mCharacterSet != nullptr)
    {
        CharacterSet* set = mCharacterSet;
        mCharacterSet = nullptr;
        set->release();
    }
    VisibilityConditionRegistry::getInstance().release(mVisibilityCondition);
    mVisibilityCondition = nullptr;
    mReferenceFile.reset();
}

RawTransformGroup* RawTransformGroup::getTransformParent() const
{
    if (mParent == nullptr || !mParent->isOfType(EntityType::RawTransformGroup))
        return nullptr;
    return static_cast<RawTransformGroup*>(mParent);
}

void RawTransformGroup::removeChildAt(uint32_t index, bool destroying)
{
    if (index >= mChildren.size())
        return;
    Node* child = mChildren[index];
    ScenegraphNode::removeChildAt(index, destroying);
    // A dying child needs no inherited state.
    if (!destroying && child->isOfType(EntityType::RawTransformGroup))
        static_cast<RawTransformGroup*>(child)->updateInherited(0x5F, 0);
}

uint32_t RawTransformGroup::insertChild(Node* child, uint32_t position)
{
    bool childHadParent = child->getParent() != nullptr;
    uint32_t index = ScenegraphNode::insertChild(child, position);
    if (index == APPEND || !child->isOfType(EntityType::RawTransformGroup))
        return index;
    RawTransformGroup* group = static_cast<RawTransformGroup*>(child);

    uint32_t worldDirty = INHERIT_WORLD_DIRTY;
    // A fresh child under a parentless node at the origin keeps its world matrices: nothing above
    // it moves them.
    if (!childHadParent && mParent == nullptr)
    {
        const Matrix4x4& world = getWorldMatrix(this);
        const Matrix4x4 identity;
        worldDirty = 0;
        for (int r = 0; r < 4 && worldDirty == 0; ++r)
        {
            for (int c = 0; c < 3; ++c)
            {
                if (std::fabs(world.m[r][c] - identity.m[r][c]) >= 1e-4f)
                {
                    worldDirty = INHERIT_WORLD_DIRTY;
                    break;
                }
            }
        }
    }
    uint32_t changes = worldDirty;
    if (((mFlags ^ group->mFlags) & FLAG_EFFECTIVELY_VISIBLE) != 0 && (group->mFlags & FLAG_VISIBLE) != 0)
        changes |= INHERIT_VISIBILITY;
    if (((mFlags | group->mFlags) & FLAG_IN_LOD_GROUP) != 0)
        changes |= INHERIT_LOD;
    group->updateInherited(changes | INHERIT_CLIP_DISTANCES | INHERIT_OBJECT_MASK | INHERIT_VISIBILITY_CONDITION, 0);
    return index;
}

void RawTransformGroup::updateInherited(uint32_t flags, uint32_t source)
{
    RawTransformGroup* parent = getTransformParent();
    uint32_t f = flags;

    // The subtree is already out of date and nobody below listens.
    if ((mFlags & (FLAG_WORLD_DIRTY | FLAG_SUBTREE_HAS_LISTENERS)) == FLAG_WORLD_DIRTY)
        f &= ~INHERIT_WORLD_DIRTY;

    if ((flags & INHERIT_VISIBILITY) != 0)
    {
        bool isRoot = EngineServices::getInstance().renderRoot == this;
        bool effective = (mFlags & FLAG_VISIBLE) != 0 &&
                         (isRoot || (parent != nullptr && (parent->mFlags & FLAG_EFFECTIVELY_VISIBLE) != 0));
        if (effective != ((mFlags & FLAG_EFFECTIVELY_VISIBLE) != 0))
        {
            if (effective)
                mFlags |= FLAG_EFFECTIVELY_VISIBLE;
            else
                mFlags &= ~FLAG_EFFECTIVELY_VISIBLE;
        }
        else
        {
            f &= ~INHERIT_VISIBILITY;
        }
    }

    if ((f & INHERIT_LOD) != 0 && !isOfType(EntityType::LODTransformGroup))
    {
        if (parent != nullptr && (parent->mFlags & FLAG_IN_LOD_GROUP) != 0)
            mFlags |= FLAG_IN_LOD_GROUP;
        else
            mFlags &= ~FLAG_IN_LOD_GROUP;
    }

    if ((f & INHERIT_CLIP_DISTANCES) != 0)
    {
        float clip = mClipDistance;
        float minClip = mMinClipDistance;
        if (parent != nullptr)
        {
            clip = std::min(mClipDistance, parent->mEffectiveClipDistance);
            minClip = std::max(mMinClipDistance, parent->mEffectiveMinClipDistance);
        }
        if (clip == mEffectiveClipDistance && minClip == mEffectiveMinClipDistance)
        {
            f &= ~INHERIT_CLIP_DISTANCES;
        }
        else
        {
            mEffectiveClipDistance = clip;
            mEffectiveMinClipDistance = minClip;
        }
    }

    if ((f & (INHERIT_OBJECT_MASK | INHERIT_OBJECT_MASK_FORCED)) != 0)
    {
        bool forced = (f & INHERIT_OBJECT_MASK_FORCED) != 0;
        bool changed = false;
        if ((mFlags & FLAG_OWN_OBJECT_MASK) == 0)
        {
            uint32_t inherited = parent != nullptr ? parent->mObjectMask : DEFAULT_OBJECT_MASK;
            if (inherited != mObjectMask)
            {
                mObjectMask = inherited;
                changed = true;
            }
        }
        if (changed || forced)
            f |= INHERIT_OBJECT_MASK;
        else
            f &= ~INHERIT_OBJECT_MASK;
        f &= ~INHERIT_OBJECT_MASK_FORCED;
    }

    if ((f & (INHERIT_VISIBILITY_CONDITION | INHERIT_VISIBILITY_CONDITION_FORCED)) != 0)
    {
        bool forced = (f & INHERIT_VISIBILITY_CONDITION_FORCED) != 0;
        VisibilityConditionRecord* wanted = mVisibilityCondition;
        if ((mFlags & FLAG_OWN_VISIBILITY_CONDITION) == 0)
            wanted = parent != nullptr ? parent->mVisibilityCondition : nullptr;
        bool changed = wanted != mVisibilityCondition;
        if (changed)
        {
            VisibilityConditionRegistry::addReference(wanted);
            VisibilityConditionRegistry::getInstance().release(mVisibilityCondition);
            mVisibilityCondition = wanted;
        }
        if (changed || forced)
            f |= INHERIT_VISIBILITY_CONDITION;
        else
            f &= ~INHERIT_VISIBILITY_CONDITION;
        f &= ~INHERIT_VISIBILITY_CONDITION_FORCED;
    }

    if (f == 0)
        return;
    if ((f & INHERIT_WORLD_DIRTY) != 0)
    {
        mFlags |= FLAG_WORLD_DIRTY;
        for (WorldTransformationDirtyListener* listener : mWorldTransformListeners)
            listener->onWorldTransformationDirty(this, source);
    }
    bool jointMovedByPhysics = source == 1 && (mPhysicsObject->getFlags() & PhysicsObject::FLAG_JOINT) != 0;
    const uint32_t dynamicBody = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC;
    for (size_t i = 0; i < mChildren.size(); ++i)
    {
        if (!mChildren[i]->isOfType(EntityType::RawTransformGroup))
            continue;
        RawTransformGroup* child = static_cast<RawTransformGroup*>(mChildren[i]);
        if (jointMovedByPhysics && (child->mPhysicsObject->getFlags() & dynamicBody) == dynamicBody)
        {
            // The simulated body below a joint keeps its place in the world; only its local
            // matrix follows the moved joint.
            Matrix4x4 inverseWorld;
            if (!MathUtil::invertAffineMatrix4x4(inverseWorld, getWorldMatrix(this)))
                inverseWorld.setIdentity();
            Matrix4x4 local;
            Matrix4x4::multiplyAffine(local, inverseWorld, getWorldMatrix(child));
            child->setLocalMatrix(local);
            if ((f & ~INHERIT_WORLD_DIRTY) != 0)
                child->updateInherited(f & ~INHERIT_WORLD_DIRTY, 1);
            continue;
        }
        child->updateInherited(f, source);
    }
}

void RawTransformGroup::setLocalMatrix(const Matrix4x4& matrix)
{
    mLocalMatrix = matrix;
}

void RawTransformGroup::setVisibility(bool visible)
{
    if (visible == ((mFlags & FLAG_VISIBLE) != 0))
        return;
    if (visible)
        mFlags |= FLAG_VISIBLE;
    else
        mFlags &= ~FLAG_VISIBLE;
    updateInherited(INHERIT_VISIBILITY, 0);
}

void RawTransformGroup::setLockedGroup(bool locked)
{
    if (locked)
        mFlags |= FLAG_LOCKED_GROUP;
    else
        mFlags &= ~FLAG_LOCKED_GROUP;
}

void RawTransformGroup::setUnbounded(bool unbounded)
{
    if (unbounded)
        mFlags |= FLAG_UNBOUNDED;
    else
        mFlags &= ~FLAG_UNBOUNDED;
}

void RawTransformGroup::setClipDistance(float distance)
{
    if (distance == mClipDistance)
        return;
    mClipDistance = distance;
    updateInherited(INHERIT_CLIP_DISTANCES, 0);
}

void RawTransformGroup::setMinClipDistance(float distance)
{
    if (distance == mMinClipDistance)
        return;
    mMinClipDistance = distance;
    updateInherited(INHERIT_CLIP_DISTANCES, 0);
}

void RawTransformGroup::setObjectMask(uint32_t mask)
{
    if (mask != mObjectMask)
    {
        mObjectMask = mask;
        if (mask != 0)
            mFlags |= FLAG_OWN_OBJECT_MASK;
        else
            mFlags &= ~FLAG_OWN_OBJECT_MASK;
        updateInherited(INHERIT_OBJECT_MASK | INHERIT_OBJECT_MASK_FORCED, 0);
    }
    else if (mask != 0)
    {
        mFlags |= FLAG_OWN_OBJECT_MASK;
    }
}

void RawTransformGroup::setPhysicsObject(PhysicsObject* object)
{
    if (object == nullptr || object == mPhysicsObject)
        return;
    delete mPhysicsObject;
    mPhysicsObject = object;
    mPhysicsObjectIsPlain = false;
}

void RawTransformGroup::setCharacterSet(CharacterSet* set)
{
    if (set != nullptr)
        set->addRef();
    CharacterSet* old = mCharacterSet;
    mCharacterSet = set;
    if (old != nullptr)
        old->release();
}

void ScenegraphNode::setVisibilityCondition(VisibilityConditionRecord* condition, bool forceOwn)
{
    if (!isOfType(EntityType::RawTransformGroup))
        return;
    RawTransformGroup* self = static_cast<RawTransformGroup*>(this);
    VisibilityConditionRecord* wanted = nullptr;
    if (condition != nullptr)
    {
        mFlags |= FLAG_OWN_VISIBILITY_CONDITION;
        wanted = condition->value.isEmpty() ? nullptr : condition;
    }
    else if (forceOwn)
    {
        mFlags |= FLAG_OWN_VISIBILITY_CONDITION;
    }
    else
    {
        mFlags &= ~FLAG_OWN_VISIBILITY_CONDITION;
        RawTransformGroup* parent = self->getTransformParent();
        wanted = parent != nullptr ? parent->mVisibilityCondition : nullptr;
    }
    if (wanted == self->mVisibilityCondition)
        return;
    VisibilityConditionRegistry::addReference(wanted);
    VisibilityConditionRegistry::getInstance().release(self->mVisibilityCondition);
    self->mVisibilityCondition = wanted;
    self->updateInherited(INHERIT_VISIBILITY_CONDITION | INHERIT_VISIBILITY_CONDITION_FORCED, 0);
}

void ScenegraphNode::setWorldMatrix(const Matrix4x4& world)
{
    if (!isOfType(EntityType::RawTransformGroup))
        return;
    Matrix4x4 local = world;
    ScenegraphNode* parent = getSceneParent();
    if (parent != nullptr)
    {
        Matrix4x4 inverseParent;
        if (!MathUtil::invertAffineMatrix4x4(inverseParent, getWorldMatrix(parent)))
            inverseParent.setIdentity();
        Matrix4x4::multiplyAffine(local, inverseParent, world);
    }
    RawTransformGroup* self = static_cast<RawTransformGroup*>(this);
    self->setLocalMatrix(local);
    self->updateInherited(INHERIT_WORLD_DIRTY, 0);
}

void ScenegraphNode::setReferenceFile(ScenegraphNode* node, const char* fileName, uint8_t runtimeLoaded)
{
    if (!node->isOfType(EntityType::RawTransformGroup))
        return;
    RawTransformGroup* group = static_cast<RawTransformGroup*>(node);
    group->mReferenceFile.reset();
    if (fileName == nullptr || fileName[0] == '\0')
        return;
    group->mReferenceFile = std::make_unique<RawTransformGroup::ReferenceFile>();
    group->mReferenceFile->fileName = fileName;
    group->mReferenceFile->runtimeLoaded = runtimeLoaded;
}

bool ScenegraphNode::isInsideReference(ScenegraphNode* node, ScenegraphNode* start)
{
    for (Node* n = start != nullptr ? start : node; n != nullptr; n = n->getParent())
    {
        if (!n->isOfType(EntityType::RawTransformGroup))
            continue;
        const RawTransformGroup::ReferenceFile* reference = static_cast<RawTransformGroup*>(n)->getReferenceFile();
        if (reference != nullptr && !reference->fileName.empty())
            return true;
    }
    return false;
}
