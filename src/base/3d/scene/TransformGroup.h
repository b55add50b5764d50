#pragma once
// A transform group with editable components: translation, Euler rotation (radians, x then y then
// z about the fixed axes) and scale kept beside the local matrix. Every concrete scene node derives
// from it. Setting a component rebuilds the matrix at once; setting the matrix directly marks the
// components stale (flag 0x2000) and they are recomputed on the next read.
#include "base/3d/scene/RawTransformGroup.h"
#include "base/misc/Vector3.h"

class TransformGroup : public RawTransformGroup
{
public:
    explicit TransformGroup(const char* name);
    // A trigger body still holding trigger callbacks drops them with a warning.
    ~TransformGroup() override;

    // Marks the components stale, then stores the matrix.
    void setLocalMatrix(const Matrix4x4& matrix) override;
    // Rebuilds the local matrix from the components and marks the subtree's world matrices dirty.
    void updateLocalMatrix();

    const Vector3& getTranslation();
    const Vector3& getRotation();
    const Vector3& getScale();
    void setTranslation(const Vector3& translation);
    void setRotation(const Vector3& rotation);
    void setScale(const Vector3& scale);

    // Takes over the common transform-group state of source (used by every clone after it built the
    // copy): components, a clone of the physics object, clip distances, the own object mask and
    // visibility condition, the reference file, the locked, visible and unbounded flags, the user
    // attributes and the debug markers.
    void copyStateFrom(TransformGroup* source);
    // The node's own copy for subtree cloning, without children: every node kind with state of its
    // own overrides it. A plain transform group (and every kind that adds nothing a copy must
    // carry, terrain and foliage groups among them) copies as a TransformGroup of the same name.
    virtual TransformGroup* createNodeCopy(int32_t streamingMode);

protected:
    friend class ScenegraphNode;
    // The scene loader sets all three components before one rebuild of the matrix.
    friend class I3DLoad;

    Vector3 mTranslation;
    Vector3 mRotation;
    Vector3 mScale{1.0f, 1.0f, 1.0f};

private:
    // Stores a local matrix built from the current components, as updateLocalMatrix does.
    void applyComposedLocalMatrix(const Matrix4x4& local);

    // True while the local matrix is exactly what the components compose to (the last change of
    // either went through updateLocalMatrix): a copy can then take the matrix instead of
    // composing it again.
    bool mLocalMatrixComposed = false;
};
