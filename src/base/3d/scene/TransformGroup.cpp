#include "base/3d/scene/TransformGroup.h"

#include <typeinfo>

#include "base/3d/scene/PhysicsObject.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"

TransformGroup::TransformGroup(const char* name) : RawTransformGroup(name)
{
    addTypeBits(EntityType::TransformGroup);
    mFlags &= ~FLAG_COMPONENTS_STALE;
}

TransformGroup::~TransformGroup()
{
    const uint32_t triggerBody = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_TRIGGER;
    bool (*removeAllTriggers)(uint32_t) = EngineServices::getInstance().removeAllTriggers;
    if (mPhysicsObject != nullptr && (mPhysicsObject->getFlags() & triggerBody) == triggerBody &&
        removeAllTriggers != nullptr && removeAllTriggers(getId()))
        Log::getInstance().printWarning("Warning: Deleting object '%s' before all triggers are removed.\n",
                                        getName() != nullptr ? getName() : "");
}

void TransformGroup::setLocalMatrix(const Matrix4x4& matrix)
{
    mFlags |= FLAG_COMPONENTS_STALE;
    mLocalMatrixComposed = false;
    mLocalMatrix = matrix;
}

void TransformGroup::updateLocalMatrix()
{
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        ScenegraphNode::updateTransformComponents(this);
    Matrix4x4 local;
    Matrix4x4::compose(local, mRotation, mScale, mTranslation);
    applyComposedLocalMatrix(local);
}

void TransformGroup::applyComposedLocalMatrix(const Matrix4x4& local)
{
    setLocalMatrix(local);
    updateInherited(INHERIT_WORLD_DIRTY, 0);
    mFlags &= ~FLAG_COMPONENTS_STALE;
    mLocalMatrixComposed = true;
}

void ScenegraphNode::updateTransformComponents(ScenegraphNode* node)
{
    if (!node->isOfType(EntityType::TransformGroup))
        return;
    TransformGroup* group = static_cast<TransformGroup*>(node);
    group->mTranslation = group->mLocalMatrix.getTranslation();
    Matrix4x4::getScale(group->mLocalMatrix, group->mScale);
    Matrix4x4::getEulerAngles(group->mLocalMatrix, group->mRotation, &group->mScale);
    group->mFlags &= ~FLAG_COMPONENTS_STALE;
    // Components read back from a matrix need not compose to that matrix bit for bit.
    group->mLocalMatrixComposed = false;
}

const Vector3& TransformGroup::getTranslation()
{
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        ScenegraphNode::updateTransformComponents(this);
    return mTranslation;
}

const Vector3& TransformGroup::getRotation()
{
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        ScenegraphNode::updateTransformComponents(this);
    return mRotation;
}

const Vector3& TransformGroup::getScale()
{
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        ScenegraphNode::updateTransformComponents(this);
    return mScale;
}

// Each setter brings the other components up to date first, so a stale matrix does not overwrite
// the value just stored.
void TransformGroup::setTranslation(const Vector3& translation)
{
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        ScenegraphNode::updateTransformComponents(this);
    mTranslation = translation;
    updateLocalMatrix();
}

void TransformGroup::setRotation(const Vector3& rotation)
{
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        ScenegraphNode::updateTransformComponents(this);
    mRotation = rotation;
    updateLocalMatrix();
}

void TransformGroup::setScale(const Vector3& scale)
{
    if ((mFlags & FLAG_COMPONENTS_STALE) != 0)
        ScenegraphNode::updateTransformComponents(this);
    mScale = scale;
    updateLocalMatrix();
}

void TransformGroup::copyStateFrom(TransformGroup* source)
{
    if (source == this)
        return;
    if ((source->mFlags & FLAG_COMPONENTS_STALE) != 0)
        ScenegraphNode::updateTransformComponents(source);
    mTranslation = source->mTranslation;
    mRotation = source->mRotation;
    mScale = source->mScale;
    mFlags &= ~FLAG_COMPONENTS_STALE;
    // The same components compose to the same matrix: a source whose matrix is their composition
    // gives it as it is.
    if (source->mLocalMatrixComposed)
        applyComposedLocalMatrix(source->mLocalMatrix);
    else
        updateLocalMatrix();

    // A plain record onto a plain record is a copy of the flags, which is all its clone does; other
    // kinds bring their own copy.
    if (mPhysicsObjectIsPlain && typeid(*source->mPhysicsObject) == typeid(PhysicsObject))
        mPhysicsObject->setFlags(source->mPhysicsObject->getFlags());
    else
        setPhysicsObject(source->mPhysicsObject->clone(this));

    setClipDistance(source->mClipDistance);
    setMinClipDistance(source->mMinClipDistance);
    // Without an own mask on either side the mask is the inherited one already.
    if (((source->mFlags | mFlags) & FLAG_OWN_OBJECT_MASK) != 0)
        setObjectMask(source->getObjectMask());
    if ((source->mFlags & FLAG_OWN_VISIBILITY_CONDITION) != 0)
        setVisibilityCondition(source->mVisibilityCondition, true);
    const ReferenceFile* reference = source->getReferenceFile();
    if (reference != nullptr)
        ScenegraphNode::setReferenceFile(this, reference->fileName.c_str(), reference->runtimeLoaded);
    else if (mReferenceFile != nullptr)
        ScenegraphNode::setReferenceFile(this, nullptr, 0);
    setLockedGroup((source->mFlags & FLAG_LOCKED_GROUP) != 0);
    setVisibility((source->mFlags & FLAG_VISIBLE) != 0);
    setUnbounded((source->mFlags & FLAG_UNBOUNDED) != 0);
    mUserAttributes.copyFrom(source->mUserAttributes);
    mDebugMarkerShape = source->mDebugMarkerShape;
    mDebugMarkerColor = source->mDebugMarkerColor;
}
