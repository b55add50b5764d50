#pragma once
// Scene nodes with box geometry and rigid-body settings for the body tests: the nodes the scene
// loader would make, before they are added to physics.
#include <memory>
#include <string>

#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Vector3.h"
#include "support/CaptureLogSink.h"

namespace body_test
{
// A box of half extents half around the origin: 8 corners, 12 triangles.
inline std::unique_ptr<IndexedTriangleSet> makeBoxSet(const Vector3& half)
{
    static const uint16_t indices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(8, 0);
    for (uint32_t i = 0; i < 8; ++i)
    {
        float* p = set->mPositions.get() + 3 * static_cast<size_t>(i);
        p[0] = (i & 1) ? half.x : -half.x;
        p[1] = (i & 2) ? half.y : -half.y;
        p[2] = (i & 4) ? half.z : -half.z;
    }
    set->allocateIndices(36);
    for (uint32_t i = 0; i < 36; ++i)
        set->setIndex(indices[i], i);
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, 8, 0, 36, 1.0f, 0.0f, 1.0f, 0.0f));
    return set;
}

inline IndexedTriangleSetGeometry* makeBoxGeometry(const char* name, const Vector3& half)
{
    return new IndexedTriangleSetGeometry(name, makeBoxSet(half), Vector3(), 0.0f, 0, nullptr);
}

// A shape node below parent at position; bodyFlags 0 leaves the plain physics object.
inline QsShape* addShape(Node& parent, const char* name, Geometry* geometry, const Vector3& position,
                         uint32_t bodyFlags)
{
    auto* shape = new QsShape(name, geometry);
    shape->setTranslation(position);
    if (bodyFlags != 0)
    {
        auto* body = new Bt2PhysicsRBObject(shape);
        body->setFlags(body->getFlags() | PhysicsObject::FLAG_RIGID_BODY | bodyFlags);
        shape->setPhysicsObject(body);
    }
    parent.insertChild(shape, Node::APPEND);
    return shape;
}

inline QsShape* addBox(Node& parent, const char* name, const Vector3& half, const Vector3& position,
                       uint32_t bodyFlags)
{
    return addShape(parent, name, makeBoxGeometry(name, half), position, bodyFlags);
}

inline Bt2PhysicsRBObject* bodyObject(RawTransformGroup* node)
{
    return dynamic_cast<Bt2PhysicsRBObject*>(node->getPhysicsObject());
}

constexpr float STEP_MS = 16.666f;
constexpr uint32_t DYNAMIC = PhysicsObject::FLAG_DYNAMIC;
constexpr uint32_t STATIC = PhysicsObject::FLAG_STATIC;
constexpr uint32_t KINEMATIC = PhysicsObject::FLAG_KINEMATIC;
constexpr uint32_t COMPOUND = PhysicsObject::FLAG_COMPOUND;
constexpr uint32_t MEMBER = PhysicsObject::FLAG_COMPOUND_CHILD;

// An inline context (optionally without gravity) with a root that goes before it.
struct Scene
{
    explicit Scene(bool gravity = true)
    {
        context.setThreaded(false);
        if (!gravity)
            context.getWorld()->setGravity(btVector3(0, 0, 0));
    }
    ~Scene()
    {
        context.removeFromPhysics(root.get(), false);
        root.reset();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void run(int syncPoints)
    {
        for (int i = 0; i < syncPoints; ++i)
            context.runSyncPoint(STEP_MS);
    }

    Bt2ScenegraphPhysicsContext context;
    std::unique_ptr<TransformGroup> root = std::make_unique<TransformGroup>("root");
};

using testutil::CaptureLogSink;

inline size_t countContaining(const CaptureLogSink& log, const std::string& text)
{
    size_t count = 0;
    for (const auto& entry : log.entries())
    {
        if (entry.text.find(text) != std::string::npos)
            ++count;
    }
    return count;
}
} // namespace body_test
