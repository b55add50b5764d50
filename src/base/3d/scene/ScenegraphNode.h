#pragma once
// The scene-graph layer of a node: the node flag word, the local and cached world matrices, the
// listeners that follow the node's world position and the node's user attributes. Every
// ScenegraphNode is constructed as part of a RawTransformGroup (or a class below it); operations
// that need the transform-group state are declared here under their scene-graph names and act on
// that part.
#include <cstdint>
#include <map>
#include <vector>

#include "base/3d/scene/Node.h"
#include "base/3d/scene/SceneNodeMemory.h"
#include "base/3d/scene/UserAttributes.h"
#include "base/misc/Matrix4x4.h"

class CharacterSet;
class QsShape;
class TransformGroup;
struct VisibilityConditionRecord;
struct splitShapeContext;

class ScenegraphNode : public Node
{
public:
    // Node flag word.
    static constexpr uint32_t FLAG_VISIBLE = 0x1;
    static constexpr uint32_t FLAG_EFFECTIVELY_VISIBLE = 0x2;
    static constexpr uint32_t FLAG_UNBOUNDED = 0x4;
    static constexpr uint32_t FLAG_IN_LOD_GROUP = 0x8;
    static constexpr uint32_t FLAG_SUBTREE_HAS_LISTENERS = 0x10;
    static constexpr uint32_t FLAG_LOCKED_GROUP = 0x80;
    // Bits the editor's scene-graph tree keeps on the nodes it shows: expanded in the tree,
    // selected in the tree, expanded by the search, matching the search. The engine never reads
    // them.
    static constexpr uint32_t FLAG_TREE_EXPANDED = 0x20;
    static constexpr uint32_t FLAG_TREE_SELECTED = 0x40;
    static constexpr uint32_t FLAG_TREE_SEARCH_EXPANDED = 0x100;
    static constexpr uint32_t FLAG_TREE_SEARCH_MATCH = 0x200;
    static constexpr uint32_t TREE_FLAGS = FLAG_TREE_EXPANDED | FLAG_TREE_SELECTED | FLAG_TREE_SEARCH_EXPANDED |
                                           FLAG_TREE_SEARCH_MATCH;
    static constexpr uint32_t FLAG_WORLD_DIRTY = 0x400;
    static constexpr uint32_t FLAG_OWN_VISIBILITY_CONDITION = 0x800;
    static constexpr uint32_t FLAG_OWN_OBJECT_MASK = 0x1000;
    static constexpr uint32_t FLAG_COMPONENTS_STALE = 0x2000;
    // Shapes, lights, audio sources: world bounds out of date; LOD groups: level blending on.
    static constexpr uint32_t FLAG_BOUNDS_DIRTY = 0x4000;
    static constexpr uint32_t FLAG_IN_CULLING_WORLD = 0x8000;
    static constexpr uint32_t FLAG_CHANGED = 0x10000;
    static constexpr uint32_t FLAG_QUEUED = 0x20000;

    // Change bits of updateInherited.
    static constexpr uint32_t INHERIT_WORLD_DIRTY = 0x1;
    static constexpr uint32_t INHERIT_VISIBILITY = 0x2;
    static constexpr uint32_t INHERIT_LOD = 0x4;
    static constexpr uint32_t INHERIT_CLIP_DISTANCES = 0x8;
    static constexpr uint32_t INHERIT_OBJECT_MASK = 0x10;
    static constexpr uint32_t INHERIT_OBJECT_MASK_FORCED = 0x20;
    static constexpr uint32_t INHERIT_VISIBILITY_CONDITION = 0x40;
    static constexpr uint32_t INHERIT_VISIBILITY_CONDITION_FORCED = 0x80;

    // An object that follows a node's world position (physics bodies, overlays, skin bones, split
    // shapes). Whoever adds or removes one calls updateSubtreeFlags (1) on the node afterwards; the
    // add and remove helpers below do.
    class WorldTransformationDirtyListener
    {
    public:
        virtual ~WorldTransformationDirtyListener() = default;
        // Once, when the node is destroyed.
        virtual void onNodeReleased(ScenegraphNode* node) = 0;
        // Every time the node's world matrix becomes out of date; source 1 when the physics step
        // wrote the transform back, else 0.
        virtual void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) = 0;
    };

    SCENE_NODE_MEMORY_OPERATORS

    ScenegraphNode(const char* name, bool registerId);
    // Tells the listeners (onNodeReleased), frees the user attributes, then the Node part detaches
    // the node from its parent and destroys the children.
    ~ScenegraphNode() override;

    void removeChildAt(uint32_t index, bool destroying) override;
    uint32_t insertChild(Node* child, uint32_t position) override;
    // Mask bit 1: recomputes flag 0x10 here and walks up while it changes.
    virtual void updateSubtreeFlags(uint32_t mask);
    virtual void updateInherited(uint32_t flags, uint32_t source) = 0;

    uint32_t getFlags() const { return mFlags; }
    bool hasFlags(uint32_t flags) const { return (mFlags & flags) == flags; }
    // Sets or clears tree bits (TREE_FLAGS); other bits of mask are ignored.
    void setTreeFlags(uint32_t mask, bool on)
    {
        mask &= TREE_FLAGS;
        mFlags = on ? (mFlags | mask) : (mFlags & ~mask);
    }

    void addWorldTransformationDirtyListener(WorldTransformationDirtyListener* listener);
    // False when the listener is not in the list.
    bool removeWorldTransformationDirtyListener(WorldTransformationDirtyListener* listener);
    const std::vector<WorldTransformationDirtyListener*>& getWorldTransformListeners() const
    {
        return mWorldTransformListeners;
    }

    UserAttributes& getUserAttributes() { return mUserAttributes; }
    const UserAttributes& getUserAttributes() const { return mUserAttributes; }

    const Matrix4x4& getLocalMatrix() const { return mLocalMatrix; }
    // Recomputes the world matrix when flag 0x400 is set: local followed by the parent's (updated)
    // world matrix, or the local matrix at a root.
    static void updateWorldTransform(ScenegraphNode* node);
    // Every reader of a world matrix goes through here.
    static const Matrix4x4& getWorldMatrix(ScenegraphNode* node);
    const Matrix4x4& getWorldMatrix() { return getWorldMatrix(this); }
    Vector3 getWorldTranslation() { return getWorldMatrix(this).getTranslation(); }

    // Sets the local matrix so that the world matrix becomes world (a singular parent world matrix
    // counts as the identity), then marks the subtree's world matrices dirty.
    void setWorldMatrix(const Matrix4x4& world);

    // Child reached along decimal child indices separated by '>' or '|' ("0>2|1"); null when an
    // index is out of range. A text that does not start with a digit gives this node.
    ScenegraphNode* findChildByIndexPath(const char* path);
    // Child reached along child indices separated by "|" (anything else up to the next "|" is
    // skipped). Each index is decimal, or binary, octal or hexadecimal after "0b", "0o" or "0x" (the
    // letter in either case); "0|0x1|10" is child 0, its child 1, that one's child 10. An empty path
    // gives node; an index out of range gives null.
    static ScenegraphNode* findChildByNumberPath(ScenegraphNode* node, const char* path);
    // Appends node, then in pre-order every node below it (all kinds), whose type mask shares a bit
    // with mask.
    static void collectNodesOfType(Node* node, uint64_t mask, std::vector<Node*>& out);

    // Whether the editor marker of this transform group (NameTag, Diamond, Diamond and Arrows) is
    // hit by a pick ray; screenPoint is the pick position in the unit viewport (0 to 1). The distance
    // from the ray origin to the node is written in every case, for the picking order.
    bool hitTestMarker(const Vector3& rayOrigin, const Vector3& rayDirection, const Vector2& screenPoint,
                       float& distanceOut);

    // The node's own visibility condition (flag 0x800): a record whose value is the empty condition
    // counts as none. Null with forceOwn still blocks the parent's condition; null without it takes
    // the parent's again. Takes its own reference of the record.
    void setVisibilityCondition(VisibilityConditionRecord* condition, bool forceOwn);

    // Recomputes translation, rotation and scale of a transform group from its local matrix and
    // clears flag 0x2000.
    static void updateTransformComponents(ScenegraphNode* node);
    // Deletes the node's reference record; a non-empty name creates a new one.
    static void setReferenceFile(ScenegraphNode* node, const char* fileName, uint8_t runtimeLoaded);
    // True when a node from start (or from node when start is null) up to the root is a reference.
    static bool isInsideReference(ScenegraphNode* node, ScenegraphNode* start);

    // Placement of transform groups (other nodes are left alone). The matrix is taken as a pure
    // rotation plus translation.
    void setWorldRotationAndTranslation(const Matrix4x4& world);
    // Yaw about the world y axis, pitch about the node's world x axis (radians); only the rotation
    // changes.
    void rotateYawPitch(float yaw, float pitch);
    // The same turn about a pivot: position and orientation both change.
    void orbitAroundPoint(float yaw, float pitch, const Vector3& pivot);
    // Keeps the world orientation and puts the node at point + (world z axis) * distance.
    void placeAtDistance(const Vector3& point, float distance);

    // --- Subtree cloning ---
    using CloneNodeMap = std::map<ScenegraphNode*, ScenegraphNode*>;
    using CloneShapeMap = std::map<QsShape*, QsShape*>;
    // Registers a copied split shape with the mesh split manager; false when the manager had
    // already cut that shape away. Installed by the manager; without it split shapes stay.
    using SplitShapeRegistration = bool (*)(QsShape* shape, int32_t streamingMode, splitShapeContext* splitIds);
    static SplitShapeRegistration splitShapeRegistration;

    // Copies the transform-group subtree of source: every node by its own copy, skinned shapes
    // bound to a consistent skeleton, character sets rebound. The copy goes under newParent (when
    // given), then its "onCreate" functions run (when asked, parents first), split shapes are
    // registered and the copy joins physics (when asked). Returns the root copy, or null when
    // source is no transform group (or its copy was cut away as a split shape).
    // streamingMode: 1 synchronous, 2 background, for geometry that must be rebuilt.
    static TransformGroup* clone(ScenegraphNode* source, bool addToPhysics, bool callOnCreate, int32_t streamingMode,
                                 ScenegraphNode* newParent, splitShapeContext* splitShapeIds,
                                 std::vector<ScenegraphNode*>* removedSplitShapes);
    // One node and, recursively, its transform-group children; null for a node already in nodeMap
    // or one that is no transform group.
    static TransformGroup* cloneNode(ScenegraphNode* source, int32_t streamingMode, CloneNodeMap& nodeMap,
                                     std::vector<ScenegraphNode*>& createdList, CloneShapeMap& shapeMap,
                                     std::vector<QsShape*>& splitShapeList);
    // Binds a copy of the first character set below sourceRoot to the nodes of targetRoot at the
    // same child positions.
    static bool cloneCharacterSetTo(ScenegraphNode* sourceRoot, ScenegraphNode* targetRoot);
    // The first character set below root: the children's sets in child order, then each child's
    // subtree the same way. The root's own set does not count.
    static CharacterSet* findCharacterSet(ScenegraphNode* root);

protected:
    friend class SceneChangeQueues;

    // Parent as a scene-graph node, null at a root or below a plain Node.
    ScenegraphNode* getSceneParent() const;

    uint32_t mFlags = FLAG_VISIBLE;
    std::vector<WorldTransformationDirtyListener*> mWorldTransformListeners;
    UserAttributes mUserAttributes;
    Matrix4x4 mLocalMatrix;
    // Valid only while flag 0x400 is clear.
    Matrix4x4 mWorldMatrix;
};

// Records source -> target, then pairs their children by index (up to the smaller child count) and
// recurses.
void mapSubtreeByIndex(ScenegraphNode* source, ScenegraphNode* target, ScenegraphNode::CloneNodeMap& map);
// The lowest common transform-group ancestor of the bones (a bone itself when the others lie below
// it); null when some bone's chain never meets the first bone's.
ScenegraphNode* findBoneHierarchyRoot(uint32_t count, ScenegraphNode* const* bones);
