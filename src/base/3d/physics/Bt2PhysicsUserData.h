#pragma once
// The records that hang on the user pointer of the layer's Bullet objects (collision objects,
// shapes, constraints). They lead from a Bullet object back to the scene: the node and its entity
// id, a readable name for messages and statistics, and a word of type flags that tells queries,
// reports and the sync point how to treat the object. Each record frees only what it owns; the
// entries of a compound record belong to whoever deletes the record.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/3d/terrain/BaseTerrain.h"

class IJointBreakReport;
class ScenegraphNode;
class btTypedConstraint;
class Bt2ScenegraphPhysicsContext;

class Bt2PhysicsUtil::UserDataBaseClass
{
public:
    UserDataBaseClass() = default;
    explicit UserDataBaseClass(const char* name) : name(name != nullptr ? name : "") {}
    virtual ~UserDataBaseClass() = default;

    std::string name;
};

class Bt2PhysicsUtil::PhysicsUserData : public Bt2PhysicsUtil::UserDataBaseClass
{
public:
    // node and entityId are valid; queries and reports may name the object.
    static constexpr uint32_t FLAG_NODE_BOUND = 0x1;
    static constexpr uint32_t FLAG_COMPOUND = 0x2;
    static constexpr uint32_t FLAG_JOINT = 0x4;
    static constexpr uint32_t FLAG_SUB_SHAPE_INDEX = 0x8;
    static constexpr uint32_t FLAG_TERRAIN = 0x10;
    static constexpr uint32_t FLAG_TRIGGER = 0x20;
    // The trigger's second reporting option; only with FLAG_TRIGGER.
    static constexpr uint32_t FLAG_TRIGGER_REPORT_STATICS = 0x40;
    // Entries hold one row per child node.
    static constexpr uint32_t FLAG_MULTI_NODE = 0x80;
    // Set once when the object's removal is requested, never cleared.
    static constexpr uint32_t FLAG_REMOVAL_REQUESTED = 0x100;

    PhysicsUserData() = default;
    PhysicsUserData(const char* name, uint32_t flags) : UserDataBaseClass(name), flags(flags) {}

    // What queries and reports may name: node-bound and not being removed.
    bool isReportable() const { return (flags & (FLAG_NODE_BOUND | FLAG_REMOVAL_REQUESTED)) == FLAG_NODE_BOUND; }
    bool isRemovalRequested() const { return (flags & FLAG_REMOVAL_REQUESTED) != 0; }

    uint32_t flags = 0;
};

// The record of a body (or ghost object, or scene joint) that belongs to one scene node.
class Bt2PhysicsUtil::TransformUserData : public Bt2PhysicsUtil::PhysicsUserData
{
public:
    // Name, node and entity id from the node (null gives an unnamed record with id 0); flags gain
    // FLAG_NODE_BOUND.
    TransformUserData(ScenegraphNode* node, uint32_t flags);

    ScenegraphNode* node = nullptr;
    // The node's 32-bit entity id, in a 64-bit slot.
    uint64_t entityId = 0;
    // Valid with FLAG_SUB_SHAPE_INDEX.
    int32_t subShapeIndex = -1;
};

// The record of a body built from several child shapes: one entry per child of the compound shape,
// in the compound's child order.
class Bt2PhysicsUtil::CompoundUserData : public Bt2PhysicsUtil::TransformUserData
{
public:
    struct ChildEntry
    {
        ScenegraphNode* node = nullptr;
        // Group in the low half, mask in the high half; 0 while the child's collision is off.
        uint64_t collisionFilter = 0;
        float frictionVelocity = 0.0f;
    };

    // flags gain FLAG_NODE_BOUND and FLAG_COMPOUND; the childCount entries are left for the creator
    // to fill. The destructor does not free them (freeEntries does).
    CompoundUserData(uint32_t flags, uint32_t childCount, ScenegraphNode* node);

    // Frees the entries; whoever deletes a record with FLAG_COMPOUND calls it first.
    void freeEntries();

    ChildEntry* entries = nullptr;
};

// The record of a joint made by a script between two bodies.
class Bt2PhysicsUtil::LightJointUserData : public Bt2PhysicsUtil::PhysicsUserData
{
public:
    LightJointUserData() : PhysicsUserData("", FLAG_JOINT) {}
    LightJointUserData(const LightJointUserData& other) = default;
    LightJointUserData& operator=(const LightJointUserData& other) = default;

    uint32_t jointId = 0;
    btTypedConstraint* constraint = nullptr;
    // Told when the joint breaks; null means the context's own listener.
    IJointBreakReport* breakReport = nullptr;
};

// The record of the terrain's heightfield body. It is also the owner of the terrain's height
// buffer while the body exists: the collision data reads that buffer in place, so a terrain that
// gives its heights up hands the buffer here, and it is freed with the body.
class Bt2PhysicsUtil::TerrainUserData : public Bt2PhysicsUtil::TransformUserData, public BaseTerrain::HeightmapDataOwner
{
public:
    static constexpr uint32_t TERRAIN_FLAGS = FLAG_NODE_BOUND | FLAG_TERRAIN;

    TerrainUserData(ScenegraphNode* node, const uint16_t* heights, Bt2ScenegraphPhysicsContext* context)
        : TransformUserData(node, TERRAIN_FLAGS), heights(heights), context(context)
    {
    }

    void releaseHeightmapData(std::vector<uint16_t>&& buffer) override
    {
        releasedHeights = std::move(buffer);
        heightsReleased = true;
    }

    bool heightsReleased = false;
    const uint16_t* heights = nullptr;
    Bt2ScenegraphPhysicsContext* context = nullptr;
    // The buffer the terrain gave up, kept until the body goes.
    std::vector<uint16_t> releasedHeights;
};
