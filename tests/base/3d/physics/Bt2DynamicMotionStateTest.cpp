#include <gtest/gtest.h>

#include <cmath>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"

namespace motion_state_test
{
Matrix4x4 pose(const Vector3& rotation, const Vector3& translation)
{
    Matrix4x4 m;
    Matrix4x4::compose(m, rotation, Vector3(1.0f, 1.0f, 1.0f), translation);
    return m;
}

void expectTransformNear(const btTransform& a, const btTransform& b)
{
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a.getBasis()[r][c], b.getBasis()[r][c], 1e-5f) << r << "," << c;
        EXPECT_NEAR(a.getOrigin()[r], b.getOrigin()[r], 1e-5f) << r;
    }
}
} // namespace motion_state_test

using namespace motion_state_test;

TEST(Bt2DynamicMotionState, MatrixRowsBecomeBasisColumnsAndRow3TheOrigin)
{
    const Matrix4x4 m = pose(Vector3(0.3f, -1.1f, 0.7f), Vector3(4.0f, 5.0f, 6.0f));
    btTransform t;
    matrixToTransform(m, t);
    for (int axis = 0; axis < 3; ++axis)
    {
        // Row axis of the matrix is where the axis goes: Bullet's basis column.
        const btVector3 image = t.getBasis() * btVector3(axis == 0, axis == 1, axis == 2);
        EXPECT_NEAR(image.x(), m.m[axis][0], 1e-6f);
        EXPECT_NEAR(image.y(), m.m[axis][1], 1e-6f);
        EXPECT_NEAR(image.z(), m.m[axis][2], 1e-6f);
    }
    EXPECT_EQ(t.getOrigin(), btVector3(4.0f, 5.0f, 6.0f));
    // A point goes through both the same way.
    const Vector3 p(1.0f, -2.0f, 0.5f);
    const Vector3 expected = m.transformPoint(p);
    const btVector3 moved = t * btVector3(p.x, p.y, p.z);
    EXPECT_NEAR(moved.x(), expected.x, 1e-5f);
    EXPECT_NEAR(moved.y(), expected.y, 1e-5f);
    EXPECT_NEAR(moved.z(), expected.z, 1e-5f);
    Matrix4x4 back;
    transformToMatrix(t, back);
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(back.m[r][c], m.m[r][c], 1e-6f);
    }
}

TEST(Bt2DynamicMotionState, BodyAndNodeFramesDifferByTheOffset)
{
    Bt2ScenegraphPhysicsContext context;
    btTransform nodeWorld;
    matrixToTransform(pose(Vector3(0.0f, 0.4f, 0.0f), Vector3(1.0f, 2.0f, 3.0f)), nodeWorld);
    btTransform offset;
    matrixToTransform(pose(Vector3(0.2f, 0.0f, 0.0f), Vector3(0.0f, -0.5f, 0.0f)), offset);
    Bt2ScenegraphPhysicsContext::DynamicMotionState state(&context, nodeWorld, offset);
    // Stamped as moved at the sync point before the current one.
    EXPECT_EQ(state.moveState, (context.getSyncCounter() - 1u) << 1);

    btTransform body;
    state.getWorldTransform(body);
    expectTransformNear(body * offset, nodeWorld);

    btTransform newBody = body;
    newBody.getOrigin() += btVector3(0.0f, -1.0f, 0.0f);
    state.setWorldTransform(newBody);
    state.setWorldTransform(newBody);
    expectTransformNear(state.worldTransform, newBody * offset);
    ASSERT_EQ(context.getMovedList().size(), 1);
    EXPECT_EQ(context.getMovedList()[0], &state);
    EXPECT_EQ(state.moveState & Bt2ScenegraphPhysicsContext::DynamicMotionState::MOVE_QUEUED, 1u);

    btTransform frame = nodeWorld;
    state.frameToBodySpace(frame);
    expectTransformNear(frame, offset * nodeWorld);
    btVector3 point(1.0f, 0.0f, 0.0f);
    state.pointToBodySpace(point);
    EXPECT_NEAR((point - offset * btVector3(1.0f, 0.0f, 0.0f)).length(), 0.0f, 1e-6f);
}

TEST(Bt2DynamicMotionState, InverseHelpersUndoARigidTransform)
{
    btTransform a;
    matrixToTransform(pose(Vector3(0.5f, 1.0f, -0.25f), Vector3(-3.0f, 2.0f, 7.0f)), a);
    btTransform t;
    matrixToTransform(pose(Vector3(-0.1f, 0.2f, 0.3f), Vector3(1.0f, 1.0f, 1.0f)), t);
    btTransform product = a * t;
    inverseTimesInPlace(a, product);
    expectTransformNear(product, t);

    btVector3 p = a * btVector3(0.25f, -4.0f, 2.0f);
    invXformInPlace(a, p);
    EXPECT_NEAR(p.x(), 0.25f, 1e-5f);
    EXPECT_NEAR(p.y(), -4.0f, 1e-5f);
    EXPECT_NEAR(p.z(), 2.0f, 1e-5f);

    const Matrix4x4 m = pose(Vector3(0.5f, 1.0f, -0.25f), Vector3(-3.0f, 2.0f, 7.0f));
    Matrix4x4 inverse;
    ASSERT_TRUE(MathUtil::invertAffineMatrix4x4(inverse, m));
    const Vector3 world(3.0f, -1.0f, 2.0f);
    Vector3 local;
    worldToLocalPoint(m, world, local);
    const Vector3 expected = inverse.transformPoint(world);
    EXPECT_NEAR(local.x, expected.x, 1e-5f);
    EXPECT_NEAR(local.y, expected.y, 1e-5f);
    EXPECT_NEAR(local.z, expected.z, 1e-5f);
}

TEST(Bt2PhysicsUserData, RecordsCarryTheirNodeAndTypeFlags)
{
    using Data = Bt2PhysicsUtil::PhysicsUserData;
    TransformGroup node("crate");
    Bt2PhysicsUtil::TransformUserData trigger(&node, Data::FLAG_TRIGGER);
    EXPECT_EQ(trigger.flags, 0x21u);
    EXPECT_EQ(trigger.name, "crate");
    EXPECT_EQ(trigger.node, &node);
    EXPECT_EQ(trigger.entityId, node.getId());
    EXPECT_TRUE(trigger.isReportable());
    trigger.flags |= Data::FLAG_REMOVAL_REQUESTED;
    EXPECT_FALSE(trigger.isReportable());
    EXPECT_TRUE(trigger.isRemovalRequested());

    Bt2PhysicsUtil::CompoundUserData single(0, 1, &node);
    EXPECT_EQ(single.flags, 0x3u);
    Bt2PhysicsUtil::CompoundUserData several(Data::FLAG_MULTI_NODE, 3, &node);
    EXPECT_EQ(several.flags, 0x83u);
    ASSERT_NE(several.entries, nullptr);
    several.entries[2].collisionFilter = 0xff000000ffull;
    several.freeEntries();
    single.freeEntries();
    EXPECT_EQ(several.entries, nullptr);

    Bt2PhysicsUtil::LightJointUserData joint;
    joint.name = "Joint<a,b>";
    joint.jointId = 7;
    EXPECT_EQ(joint.flags, Data::FLAG_JOINT);
    EXPECT_FALSE(joint.isReportable());
    Bt2PhysicsUtil::LightJointUserData copy(joint);
    EXPECT_EQ(copy.name, "Joint<a,b>");
    EXPECT_EQ(copy.jointId, 7u);
    EXPECT_EQ(copy.flags, 4u);

    Bt2PhysicsUtil::TransformUserData unbound(nullptr, 0);
    EXPECT_EQ(unbound.name, "");
    EXPECT_EQ(unbound.entityId, 0u);
}
