#pragma once
// The first scene-graph class with a place in space: a local matrix relative to the parent, the
// cached world matrix, and the state that children inherit (effective visibility, level-of-detail
// membership, clip distances, object mask and visibility condition). Inherited state travels down
// through updateInherited and stops at the first node whose effective value does not change.
#include <cstdint>
#include <memory>
#include <string>

#include "base/3d/scene/ScenegraphNode.h"

class PhysicsObject;
class CharacterSet;

class RawTransformGroup : public ScenegraphNode
{
public:
    static constexpr float DEFAULT_CLIP_DISTANCE = 1000000.0f;
    static constexpr uint32_t DEFAULT_OBJECT_MASK = 0xff00ff;

    // The record of a node that stands for another scene file.
    struct ReferenceFile
    {
        std::string fileName;
        uint8_t runtimeLoaded = 0;
    };

    // Deletes the physics object, releases the character set and the visibility condition and
    // deletes the reference record before the scene-graph part goes.
    ~RawTransformGroup() override;

    // After the scene-graph behaviour, a moved transform group takes over its new parent's state
    // (or, detached, recomputes it as a root).
    void removeChildAt(uint32_t index, bool destroying) override;
    uint32_t insertChild(Node* child, uint32_t position) override;
    void updateInherited(uint32_t flags, uint32_t source) override;
    // Stores the matrix; the caller then calls updateInherited (1, source).
    virtual void setLocalMatrix(const Matrix4x4& matrix);

    // The own visibility flag; effective visibility follows through the subtree.
    void setVisibility(bool visible);
    bool getVisibility() const { return (mFlags & FLAG_VISIBLE) != 0; }
    bool isEffectivelyVisible() const { return (mFlags & FLAG_EFFECTIVELY_VISIBLE) != 0; }
    void setLockedGroup(bool locked);
    void setUnbounded(bool unbounded);

    void setClipDistance(float distance);
    void setMinClipDistance(float distance);
    float getClipDistance() const { return mClipDistance; }
    float getMinClipDistance() const { return mMinClipDistance; }
    float getEffectiveClipDistance() const { return mEffectiveClipDistance; }
    float getEffectiveMinClipDistance() const { return mEffectiveMinClipDistance; }

    // A value different from the current mask is stored and becomes the node's own (flag 0x1000)
    // unless it is 0, which returns the node to its parent's mask.
    void setObjectMask(uint32_t mask);
    // The own mask, 0 when the node inherits its parent's.
    uint32_t getObjectMask() const { return (mFlags & FLAG_OWN_OBJECT_MASK) != 0 ? mObjectMask : 0; }
    // The mask in effect, own or inherited.
    uint32_t getEffectiveObjectMask() const { return mObjectMask; }

    // The shared record in effect (own or inherited); null for none.
    VisibilityConditionRecord* getVisibilityCondition() const { return mVisibilityCondition; }

    PhysicsObject* getPhysicsObject() const { return mPhysicsObject; }
    // Takes ownership; the previous object is deleted. Null is ignored: a node always has one.
    void setPhysicsObject(PhysicsObject* object);

    CharacterSet* getCharacterSet() const { return mCharacterSet; }
    // Takes a reference of set (may be null) and releases the previous one.
    void setCharacterSet(CharacterSet* set);

    const ReferenceFile* getReferenceFile() const { return mReferenceFile.get(); }

    uint8_t getDebugMarkerShape() const { return mDebugMarkerShape; }
    uint8_t getDebugMarkerColor() const { return mDebugMarkerColor; }
    void setDebugMarkerShape(uint8_t shape) { mDebugMarkerShape = shape; }
    void setDebugMarkerColor(uint8_t color) { mDebugMarkerColor = color; }

protected:
    explicit RawTransformGroup(const char* name);

    friend class ScenegraphNode;

    // Parent as a transform group, null otherwise.
    RawTransformGroup* getTransformParent() const;

    VisibilityConditionRecord* mVisibilityCondition = nullptr;
    std::unique_ptr<ReferenceFile> mReferenceFile;
    PhysicsObject* mPhysicsObject = nullptr;
    CharacterSet* mCharacterSet = nullptr;
    float mClipDistance = DEFAULT_CLIP_DISTANCE;
    float mMinClipDistance = 0.0f;
    uint32_t mObjectMask = DEFAULT_OBJECT_MASK;
    float mEffectiveClipDistance = DEFAULT_CLIP_DISTANCE;
    float mEffectiveMinClipDistance = 0.0f;
    uint8_t mDebugMarkerShape = 0;
    uint8_t mDebugMarkerColor = 0;
    // True while the physics object is the plain record made with the node: a copy then takes the
    // source's flags into it without looking at the record itself.
    bool mPhysicsObjectIsPlain = false;
};
