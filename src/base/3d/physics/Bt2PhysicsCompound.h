#pragma once
// Compound bodies: the mass, centre of mass and principal inertia of a body built from the convex
// shapes of several scene nodes, the placement of those shapes in the body frame, and the
// per-child material features that ride on the compound record: collision filters per child
// (checked by the layer's own compound collision algorithms, since Bullet's see neither objects nor
// child indices) and the friction velocity of conveyor-belt surfaces (set up in Bullet's
// contact-added callback).
#include <LinearMath/btTransform.h>

#include <cstdint>

#include "base/3d/physics/Bt2PhysicsContextManager.h"

class ScenegraphNode;
class btCollisionAlgorithmCreateFunc;
class btCollisionObjectWrapper;
class btCompoundShape;
class btManifoldPoint;
class btRigidBody;

class Bt2PhysicsCompound
{
public:
    // The anisotropic-friction mode that marks a friction-velocity body (Bullet uses 1 and 2 only);
    // the friction's x component carries the speed.
    static constexpr int FRICTION_VELOCITY_MODE = 4;
    static constexpr uint32_t MAX_CHILDREN = 40;

    struct MassResult
    {
        // The node frame in the body frame (the inverse of the principal frame).
        btTransform nodeOffset;
        float mass = 0.0f;
        btVector3 inertia{0.0f, 0.0f, 0.0f};
    };

    // The mass properties of root's compound; nodes holds one node per child (null entries are
    // skipped) or is null when every child belongs to root. Places the children in the body frame
    // and writes the centre and mass into root's object. False when the children have no mass (the
    // result then keeps the object's mass with the smallest inertia and the children stay put).
    // Main thread only: works in one fixed table.
    static bool computeCompoundMassProperties(ScenegraphNode* root, ScenegraphNode* const* nodes,
                                              btCompoundShape* compound, MassResult& out);
    // Each child with a node is placed relative to root; used for kinematic compounds.
    static void resetCompoundChildTransforms(ScenegraphNode* root, ScenegraphNode* const* nodes,
                                             btCompoundShape* compound);
    // Recomputes a moving compound body after its nodes or settings changed; oldOffset gets the
    // previous node offset. False (nothing changed) for bodies that are not node-bound moving
    // compounds with a motion state and a rigid-body object.
    static bool recomputeCompoundMassProperties(btRigidBody* body, btTransform& oldOffset);

    // Bullet's contact-added callback: internal-edge adjustment and friction velocity.
    static bool frictionVelocityContactCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int part0,
                                                int index0, const btCollisionObjectWrapper* w1, int part1, int index1);
    // Whether child i of the compound may touch other, and child i0 of w0 child i1 of w1.
    static bool compoundChildFilter(const btCollisionObjectWrapper* other, const btCollisionObjectWrapper* compound,
                                    int childIndex);
    static bool compoundChildPairFilter(const btCollisionObjectWrapper* w0, int childIndex0,
                                        const btCollisionObjectWrapper* w1, int childIndex1);

    // The layer's compound collision algorithms (compound against anything, and compound against
    // compound), which call the two filters before a child or a pair of children is tested.
    static btCollisionAlgorithmCreateFunc* createCompoundCreateFunc(bool swapped);
    static btCollisionAlgorithmCreateFunc* createCompoundCompoundCreateFunc();
    static int getAlgorithmSize();
};
