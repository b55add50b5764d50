#pragma once
// Where the scene graph and the simulation meet for every moving body: the motion state holds the
// node's world transform and the fixed offset from the body's frame (centre of mass, principal
// axes) to the node's frame, answers Bullet's questions about where the body is, and takes Bullet's
// new poses on the physics thread without touching the scene graph: a new pose only queues the
// motion state in the context, and the context moves the node at the sync point on the main thread.
// Also the conversions between the engine's matrices and Bullet's transforms, and the small
// helpers that move frames and points between node space and body space.
#include <LinearMath/btMotionState.h>
#include <LinearMath/btTransform.h>

#include <cstdint>

#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"

struct Matrix4x4;
struct Vector3;
class btRigidBody;
class ScenegraphNode;

ATTRIBUTE_ALIGNED16(class) Bt2ScenegraphPhysicsContext::DynamicMotionState : public btMotionState
{
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    // Bit 0 of moveState: queued in the context's moved list.
    static constexpr uint32_t MOVE_QUEUED = 0x1;

    // nodeWorld: the node's world transform (scale included as the matrix has it); nodeOffset: the
    // node frame in the body frame (node = body x nodeOffset). The sync stamp says "moved at the
    // previous sync point", so that the first move is not reported as waking up.
    DynamicMotionState(Bt2ScenegraphPhysicsContext* context, const btTransform& nodeWorld,
                       const btTransform& nodeOffset);
    // From the node's world matrix, brought up to date first.
    DynamicMotionState(Bt2ScenegraphPhysicsContext* context, ScenegraphNode* node, const btTransform& nodeOffset);
    // Leaves the context's moved list first, so that the sync point never meets a deleted state.
    ~DynamicMotionState() override;

    // The body transform that belongs to the node transform: worldTransform x inverse(nodeOffset).
    void getWorldTransform(btTransform& bodyTransform) const override;
    // Physics thread: keeps the node transform of the new body pose and queues this state.
    void setWorldTransform(const btTransform& bodyTransform) override;

    // Appends this state to the context's moved list unless it is queued already.
    void markMoved();
    // A frame (or point) given in node space becomes one in body space: nodeOffset x frame.
    void frameToBodySpace(btTransform& frame) const;
    void pointToBodySpace(btVector3& point) const;

    // Null until the body exists; set once.
    btRigidBody* body = nullptr;
    Bt2ScenegraphPhysicsContext* context = nullptr;
    // The node frame's world transform, as last computed from the simulation.
    btTransform worldTransform;
    btTransform nodeOffset;
    // Bit 0 MOVE_QUEUED; bits 1 to 31 the context's sync counter when the node last moved.
    uint32_t moveState = 0;
    // The body's velocities as of the last sync point: what main-thread readers see while the next
    // step runs on the body's own values.
    float linearVelocity[3] = {0.0f, 0.0f, 0.0f};
    float angularVelocity[3] = {0.0f, 0.0f, 0.0f};
};

// Engine matrix (row-major, rows 0 to 2 the axes, row 3 the translation) to Bullet transform: the
// basis is the transpose of the 3 x 3 part, the origin row 3. Scale stays in the basis.
void matrixToTransform(const Matrix4x4& matrix, btTransform& out);
// The inverse conversion; column 3 becomes 0, 0, 0, 1.
void transformToMatrix(const btTransform& transform, Matrix4x4& out);
// t = inverse(a) x t, taking a's basis as a rotation.
void inverseTimesInPlace(const btTransform& a, btTransform& t);
// p = inverse(a) applied to p, taking a's basis as a rotation.
void invXformInPlace(const btTransform& a, btVector3& p);
// The point in the frame of m (rows 0 to 2 the axes, row 3 the origin): the inverse of m for a point
// when m's 3 x 3 part is a rotation.
void worldToLocalPoint(const Matrix4x4& m, const Vector3& p, Vector3& out);
