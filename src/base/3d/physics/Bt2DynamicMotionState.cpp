#include "base/3d/physics/Bt2DynamicMotionState.h"

#include "base/3d/scene/ScenegraphNode.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/Vector3.h"

Bt2ScenegraphPhysicsContext::DynamicMotionState::DynamicMotionState(Bt2ScenegraphPhysicsContext* context,
                                                                    const btTransform& nodeWorld,
                                                                    const btTransform& nodeOffset)
    : context(context), worldTransform(nodeWorld), nodeOffset(nodeOffset),
      moveState(context != nullptr ? (context->getSyncCounter() - 1u) << 1 : 0u)
{
}

namespace bt2_dynamic_motion_state_detail
{
btTransform nodeWorldTransform(ScenegraphNode* node)
{
    btTransform transform;
    transform.setIdentity();
    if (node != nullptr)
        matrixToTransform(ScenegraphNode::getWorldMatrix(node), transform);
    return transform;
}
} // namespace bt2_dynamic_motion_state_detail

Bt2ScenegraphPhysicsContext::DynamicMotionState::DynamicMotionState(Bt2ScenegraphPhysicsContext* context,
                                                                    ScenegraphNode* node,
                                                                    const btTransform& nodeOffset)
    : DynamicMotionState(context, bt2_dynamic_motion_state_detail::nodeWorldTransform(node), nodeOffset)
{
}

Bt2ScenegraphPhysicsContext::DynamicMotionState::~DynamicMotionState()
{
    if ((moveState & MOVE_QUEUED) != 0 && context != nullptr)
        context->removeFromMovedList(this);
}

void Bt2ScenegraphPhysicsContext::DynamicMotionState::getWorldTransform(btTransform& bodyTransform) const
{
    bodyTransform = worldTransform * nodeOffset.inverse();
}

void Bt2ScenegraphPhysicsContext::DynamicMotionState::setWorldTransform(const btTransform& bodyTransform)
{
    worldTransform = bodyTransform * nodeOffset;
    markMoved();
}

void Bt2ScenegraphPhysicsContext::DynamicMotionState::markMoved()
{
    if ((moveState & MOVE_QUEUED) != 0 || context == nullptr)
        return;
    moveState |= MOVE_QUEUED;
    context->getMovedList().push_back(this);
}

void Bt2ScenegraphPhysicsContext::DynamicMotionState::frameToBodySpace(btTransform& frame) const
{
    frame = nodeOffset * frame;
}

void Bt2ScenegraphPhysicsContext::DynamicMotionState::pointToBodySpace(btVector3& point) const
{
    point = nodeOffset * point;
}

void matrixToTransform(const Matrix4x4& matrix, btTransform& out)
{
    // Row i of Bullet's basis is column i of the engine matrix.
    out.getBasis().setValue(matrix.m[0][0], matrix.m[1][0], matrix.m[2][0], matrix.m[0][1], matrix.m[1][1],
                            matrix.m[2][1], matrix.m[0][2], matrix.m[1][2], matrix.m[2][2]);
    out.setOrigin(btVector3(matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]));
}

void transformToMatrix(const btTransform& transform, Matrix4x4& out)
{
    const btMatrix3x3& basis = transform.getBasis();
    for (int row = 0; row < 3; ++row)
    {
        for (int column = 0; column < 3; ++column)
            out.m[row][column] = basis[column][row];
        out.m[row][3] = 0.0f;
    }
    const btVector3& origin = transform.getOrigin();
    out.m[3][0] = origin.x();
    out.m[3][1] = origin.y();
    out.m[3][2] = origin.z();
    out.m[3][3] = 1.0f;
}

void inverseTimesInPlace(const btTransform& a, btTransform& t)
{
    const btMatrix3x3 inverseBasis = a.getBasis().transpose();
    t.setOrigin(inverseBasis * (t.getOrigin() - a.getOrigin()));
    t.setBasis(inverseBasis * t.getBasis());
}

void invXformInPlace(const btTransform& a, btVector3& p)
{
    p = a.getBasis().transpose() * (p - a.getOrigin());
}

void worldToLocalPoint(const Matrix4x4& m, const Vector3& p, Vector3& out)
{
    const float dx = p.x - m.m[3][0];
    const float dy = p.y - m.m[3][1];
    const float dz = p.z - m.m[3][2];
    out.x = m.m[0][0] * dx + m.m[0][1] * dy + m.m[0][2] * dz;
    out.y = m.m[1][0] * dx + m.m[1][1] * dy + m.m[1][2] * dz;
    out.z = m.m[2][0] * dx + m.m[2][1] * dy + m.m[2][2] * dz;
}
