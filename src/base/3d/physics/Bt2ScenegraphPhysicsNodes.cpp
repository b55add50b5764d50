// The context's operations that bring scene nodes into the Bullet world and take them out again.
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofConstraint.h>
#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsCharacterController.h"
#include "base/3d/physics/Bt2PhysicsColShapeCache.h"
#include "base/3d/physics/Bt2PhysicsCompound.h"
#include "base/3d/physics/Bt2PhysicsJointObject.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2HeightfieldTerrainShape.h"
#include "base/3d/physics/Bt2World.h"
#include "base/3d/physics/TerrainCollisionData.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/Entity.h"
#include "base/misc/Log.h"
#include "base/misc/Matrix4x4.h"

namespace bt2_scenegraph_nodes_detail
{
RawTransformGroup* asTransformGroup(Node* node)
{
    if (node == nullptr || (node->getTypeMask() & EntityType::RawTransformGroup) == 0)
        return nullptr;
    return static_cast<RawTransformGroup*>(node);
}

uint32_t flagsOf(Node* node)
{
    RawTransformGroup* group = asTransformGroup(node);
    if (group == nullptr || group->getPhysicsObject() == nullptr)
        return 0;
    return group->getPhysicsObject()->getFlags();
}

Bt2PhysicsRBObject* rigidBodyObjectOf(Node* node)
{
    RawTransformGroup* group = asTransformGroup(node);
    if (group == nullptr || (flagsOf(node) & PhysicsObject::FLAG_RIGID_BODY) == 0)
        return nullptr;
    return dynamic_cast<Bt2PhysicsRBObject*>(group->getPhysicsObject());
}

bool isShapeNode(Node* node)
{
    return node != nullptr && (node->getTypeMask() & EntityType::QsShape) != 0;
}

Geometry* geometryOf(ScenegraphNode* node)
{
    return isShapeNode(node) ? static_cast<QsShape*>(node)->getGeometry() : nullptr;
}

// A transform group whose object is a rigid body that is a compound root or not a member.
bool isBodyRoot(Node* node)
{
    const uint32_t flags = flagsOf(node);
    if (asTransformGroup(node) == nullptr || (flags & PhysicsObject::FLAG_RIGID_BODY) == 0)
        return false;
    return (flags & PhysicsObject::FLAG_COMPOUND) != 0 || (flags & PhysicsObject::FLAG_COMPOUND_CHILD) == 0;
}

void forEachChildGroup(ScenegraphNode* node, const std::function<void(ScenegraphNode*)>& visit)
{
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        Node* child = node->getChildAt(i);
        if (asTransformGroup(child) != nullptr)
            visit(static_cast<ScenegraphNode*>(child));
    }
}

// The compound members below a root: shapes marked COMPOUND_CHILD; nested compound roots keep
// their subtrees.
void collectMembers(ScenegraphNode* node, std::vector<ScenegraphNode*>& list)
{
    const uint32_t member = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_COMPOUND_CHILD;
    if (isShapeNode(node) && (flagsOf(node) & member) == member &&
        std::find(list.begin(), list.end(), node) == list.end())
        list.push_back(node);
    forEachChildGroup(node, [&list](ScenegraphNode* child) {
        const uint32_t root = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_COMPOUND;
        if ((flagsOf(child) & root) != root)
            collectMembers(child, list);
    });
}

btTransform orthonormalWorld(ScenegraphNode* node)
{
    Matrix4x4 matrix = ScenegraphNode::getWorldMatrix(node);
    Matrix4x4::orthonormalize(matrix);
    btTransform transform;
    matrixToTransform(matrix, transform);
    return transform;
}

float bulletFriction(const Bt2PhysicsRBObject& object)
{
    return std::sqrt(std::max(std::max(object.getDynamicFriction(), object.getStaticFriction()), 0.0f));
}

void wakeUnlessFixed(btRigidBody& body)
{
    if (&body != &btTypedConstraint::getFixedBody() && !body.isStaticOrKinematicObject())
        body.activate(true);
}

// The frame of the constraint on body's side, if the constraint has frames.
bool rebaseConstraintFrame(btTypedConstraint* constraint, btRigidBody* body, const btTransform& change)
{
    const bool sideA = &constraint->getRigidBodyA() == body;
    if (auto* spring = dynamic_cast<btGeneric6DofSpring2Constraint*>(constraint))
    {
        btTransform a = spring->getFrameOffsetA();
        btTransform b = spring->getFrameOffsetB();
        (sideA ? a : b) = change * (sideA ? a : b);
        spring->setFrames(a, b);
        return true;
    }
    if (auto* sixDof = dynamic_cast<btGeneric6DofConstraint*>(constraint))
    {
        btTransform a = sixDof->getFrameOffsetA();
        btTransform b = sixDof->getFrameOffsetB();
        (sideA ? a : b) = change * (sideA ? a : b);
        sixDof->setFrames(a, b);
        return true;
    }
    return false;
}
} // namespace bt2_scenegraph_nodes_detail


void Bt2ScenegraphPhysicsContext::addToPhysics(ScenegraphNode* node)
{
    using namespace bt2_scenegraph_nodes_detail;
    RawTransformGroup* group = asTransformGroup(node);
    if (group == nullptr)
        return;
    if (!isSimulating())
    {
        if ((flagsOf(group) & PhysicsObject::FLAG_IN_WORLD) != 0)
            return;
        createPhysicsForNode(group);
        forEachChildGroup(group, [this](ScenegraphNode* child) { addSubtreeNow(child); });
        return;
    }
    if ((flagsOf(group) & (PhysicsObject::FLAG_IN_WORLD | PhysicsObject::FLAG_ATTACHED)) != 0)
        return;
    mPendingNodes.push_back(group);
    if ((flagsOf(group) & Bt2ContextPhysicsObject::FLAG_CONTEXT_OBJECT) == 0)
        group->setPhysicsObject(new Bt2ContextPhysicsObject());
    group->getPhysicsObject()->attach(this);
    forEachChildGroup(group, [this](ScenegraphNode* child) { addToPhysics(child); });
}

void Bt2ScenegraphPhysicsContext::addSubtreeNow(ScenegraphNode* node)
{
    using namespace bt2_scenegraph_nodes_detail;
    if ((flagsOf(node) & PhysicsObject::FLAG_IN_WORLD) != 0)
        return;
    createPhysicsForNode(node);
    forEachChildGroup(node, [this](ScenegraphNode* child) { addSubtreeNow(child); });
}

void Bt2ScenegraphPhysicsContext::createPendingNodes()
{
    using namespace bt2_scenegraph_nodes_detail;
    // Nodes queued by the creation itself wait for the next sync point.
    std::vector<ScenegraphNode*> nodes;
    nodes.swap(mPendingNodes);
    for (ScenegraphNode* node : nodes)
        createPhysicsForNode(node);
}

void Bt2ScenegraphPhysicsContext::removePending(PhysicsObject* object)
{
    using namespace bt2_scenegraph_nodes_detail;
    for (auto it = mPendingNodes.begin(); it != mPendingNodes.end(); ++it)
    {
        RawTransformGroup* group = asTransformGroup(*it);
        if (group != nullptr && group->getPhysicsObject() == object)
        {
            mPendingNodes.erase(it);
            return;
        }
    }
}

void Bt2ScenegraphPhysicsContext::removeFromDirtyList(Bt2PhysicsRBObject* object)
{
    using namespace bt2_scenegraph_nodes_detail;
    mDirtyObjects.erase(std::remove(mDirtyObjects.begin(), mDirtyObjects.end(), object), mDirtyObjects.end());
}

void Bt2ScenegraphPhysicsContext::createPhysicsForNode(ScenegraphNode* node)
{
    using namespace bt2_scenegraph_nodes_detail;
    RawTransformGroup* group = asTransformGroup(node);
    if (group == nullptr || isSimulating())
        return;
    PhysicsObject* object = group->getPhysicsObject();
    if (object == nullptr || (object->getFlags() & PhysicsObject::FLAG_IN_WORLD) != 0)
        return;
    const uint32_t flags = object->getFlags();
    if ((flags & PhysicsObject::FLAG_RIGID_BODY) != 0 && dynamic_cast<Bt2PhysicsRBObject*>(object) != nullptr)
    {
        const bool moving = (flags & (PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_KINEMATIC)) != 0;
        if ((flags & PhysicsObject::FLAG_COMPOUND) != 0)
        {
            std::vector<ScenegraphNode*> list;
            if (isShapeNode(group))
                list.push_back(group);
            collectMembers(group, list);
            if ((flags & PhysicsObject::FLAG_STATIC) != 0)
            {
                for (ScenegraphNode* member : list)
                    createStaticBody(member);
            }
            else if (moving)
            {
                createCompoundBody(group, list);
            }
        }
        else if ((flags & PhysicsObject::FLAG_COMPOUND_CHILD) == 0)
        {
            if (isShapeNode(group))
            {
                if ((flags & PhysicsObject::FLAG_STATIC) != 0)
                    createStaticBody(group);
                else if (moving)
                    createCompoundBody(group, {group});
            }
            else if ((group->getTypeMask() & EntityType::TerrainTransformGroup) != 0 &&
                     (flags & PhysicsObject::FLAG_STATIC) != 0)
            {
                createTerrainBody(static_cast<TerrainTransformGroup*>(group));
            }
        }
    }
    else if ((flags & PhysicsObject::FLAG_JOINT) != 0)
    {
        // The actors get their bodies here; the constraint comes with the joints.
        ScenegraphNode* parent = dynamic_cast<ScenegraphNode*>(group->getParent());
        ScenegraphNode* actorA = nullptr;
        if (parent != nullptr && isBodyRoot(parent))
            actorA = parent;
        else if (parent != nullptr)
        {
            for (uint32_t i = 0; i < parent->getNumChildren() && actorA == nullptr; ++i)
            {
                Node* sibling = parent->getChildAt(i);
                if (sibling != group && isBodyRoot(sibling))
                    actorA = static_cast<ScenegraphNode*>(sibling);
            }
        }
        ScenegraphNode* actorB = nullptr;
        for (uint32_t i = 0; i < group->getNumChildren() && actorB == nullptr; ++i)
        {
            if (isBodyRoot(group->getChildAt(i)))
                actorB = static_cast<ScenegraphNode*>(group->getChildAt(i));
        }
        if (actorA != nullptr)
            createPhysicsForNode(actorA);
        if (actorB != nullptr)
            createPhysicsForNode(actorB);
    }
    object = group->getPhysicsObject();
    if ((object->getFlags() & 0x3C) == Bt2ContextPhysicsObject::FLAG_CONTEXT_OBJECT)
    {
        // A placeholder of a node without physics: back to a plain record. Its pending entry is gone.
        object->detach();
        group->setPhysicsObject(new PhysicsObject());
    }
    group->getPhysicsObject()->markInWorld();
}

void Bt2ScenegraphPhysicsContext::createStaticBody(ScenegraphNode* node)
{
    using namespace bt2_scenegraph_nodes_detail;
    Bt2PhysicsRBObject* object = rigidBodyObjectOf(node);
    if (object == nullptr || object->getBody() != nullptr)
        return;
    uint32_t flags = object->getFlags();
    if ((flags & PhysicsObject::FLAG_COMPOUND) != 0)
    {
        Log::getInstance().printWarning("Warning: static shape '%s' is marked COMPOUND\nThese are not compatible "
                                        "settings and may cause a crash; COMPOUND flag will be removed\n",
                                        node->getName());
        object->setFlags(object->getFlags() & ~PhysicsObject::FLAG_COMPOUND);
    }
    if ((flags & PhysicsObject::FLAG_COMPOUND_CHILD) != 0)
    {
        Log::getInstance().printWarning("Warning: static shape '%s' is marked COMPOUND_CHILD\nThese are not "
                                        "compatible settings and may cause a crash; COMPOUND_CHILD flag will be "
                                        "removed\n",
                                        node->getName());
        object->setFlags((object->getFlags() & ~PhysicsObject::FLAG_COMPOUND_CHILD) | PhysicsObject::FLAG_STATIC);
        object->markDirty(PhysicsObject::FLAG_STATIC);
    }
    flags = object->getFlags();

    btCollisionShape* shape = nullptr;
    if (object->getCollisionDataProvider() != nullptr)
        shape = mShapeCache.createCustomCompound(node, object->getCollisionDataProvider());
    else if ((flags & (PhysicsObject::FLAG_TRIGGER | Bt2PhysicsRBObject::FLAG_STATIC_CONVEX)) != 0)
        shape = mShapeCache.getConvexShape(node, geometryOf(node));
    else
        shape = mShapeCache.getTriangleMeshShape(node, geometryOf(node), true);
    if (shape == nullptr)
        return;

    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape, btVector3(0.0f, 0.0f, 0.0f));
    info.m_startWorldTransform = orthonormalWorld(node);
    info.m_linearDamping = object->getLinearDamping();
    info.m_angularDamping = object->getAngularDamping();
    info.m_friction = bulletFriction(*object);
    info.m_rollingFriction = object->getRollingFriction();
    info.m_restitution = std::sqrt(std::max(object->getRestitution(), 0.0f));
    auto* body = new btRigidBody(info);
    const bool trigger = (flags & PhysicsObject::FLAG_TRIGGER) != 0;
    body->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(
        new Bt2PhysicsUtil::TransformUserData(node, trigger ? Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER : 0)));
    int collisionFlags = body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT;
    if (trigger)
        collisionFlags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    const int type = shape->getShapeType();
    if (type == TRIANGLE_MESH_SHAPE_PROXYTYPE || type == SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE)
        collisionFlags |= btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    body->setCollisionFlags(collisionFlags);
    object->applyFrictionVelocity(body, object->getFrictionVelocity());
    object->attachBody(this, body);
    const uint64_t filter = object->getEffectiveCollisionFilter();
    mWorld->addRigidBody(body, static_cast<int>(static_cast<uint32_t>(filter)),
                         static_cast<int>(static_cast<uint32_t>(filter >> 32)));
}

void Bt2ScenegraphPhysicsContext::createTerrainBody(TerrainTransformGroup* terrainNode)
{
    using namespace bt2_scenegraph_nodes_detail;
    Bt2PhysicsRBObject* object = rigidBodyObjectOf(terrainNode);
    if (object == nullptr)
        return;
    Vector3 scale;
    Matrix4x4::getScale(ScenegraphNode::getWorldMatrix(terrainNode), scale);
    if (std::fabs(scale.x - 1.0f) < 0.001f && std::fabs(scale.y - 1.0f) < 0.001f && std::fabs(scale.z - 1.0f) < 0.001f)
        scale = Vector3(1.0f, 1.0f, 1.0f);
    if (object->getBody() != nullptr)
        return;
    BaseTerrain& terrain = terrainNode->getTerrain();
    const uint32_t size = terrain.getSize();
    uint16_t* heights = terrain.getMutableHeights();
    // A grid of fewer than two samples a side has no cell to collide with.
    if (heights == nullptr || size < 2)
    {
        Log::getInstance().printWarning("Warning (physics): terrain '%s' has no height map; it gets no collision.\n",
                                        terrainNode->getName());
        return;
    }
    // Only one terrain record: a second terrain replaces the first one's record, never its data.
    auto* data = new TerrainCollisionData(size, size, heights, terrain.getHeightMultiplier());
    data->setSecondThreadId(getPhysicsThreadId());
    if (terrain.getDisplacementSource() != nullptr)
        data->setDisplacementSource(terrain.getDisplacementSource());
    auto* shape = new Bt2HeightfieldTerrainShape(data);
    const float unitsPerPixel = terrain.getUnitsPerPixel();
    shape->setLocalScaling(btVector3(scale.x * unitsPerPixel, scale.y, scale.z * unitsPerPixel));

    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape, btVector3(0.0f, 0.0f, 0.0f));
    info.m_startWorldTransform = orthonormalWorld(terrainNode);
    info.m_linearDamping = 0.0f;
    info.m_angularDamping = 0.0f;
    info.m_friction = bulletFriction(*object);
    info.m_rollingFriction = object->getRollingFriction();
    info.m_restitution = std::sqrt(std::max(object->getRestitution(), 0.0f));
    auto* body = new btRigidBody(info);
    body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    auto* userData = new Bt2PhysicsUtil::TerrainUserData(terrainNode, heights, this);
    body->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(userData));
    terrain.setHeightmapDataOwner(userData);
    mTerrainCollisionData = data;
    mTerrainNodeId = userData->entityId;
    mTerrainBodies[body] = TerrainBodyRecord{data, terrainNode};
    object->attachBody(this, body);
    const uint64_t filter = object->getEffectiveCollisionFilter();
    mWorld->addRigidBody(body, static_cast<int>(static_cast<uint32_t>(filter)),
                         static_cast<int>(static_cast<uint32_t>(filter >> 32)));
}

void Bt2ScenegraphPhysicsContext::createCompoundBody(ScenegraphNode* node, const std::vector<ScenegraphNode*>& members)
{
    using namespace bt2_scenegraph_nodes_detail;
    Bt2PhysicsRBObject* object = rigidBodyObjectOf(node);
    if (object == nullptr || object->getBody() != nullptr)
        return;
    if (members.size() > Bt2PhysicsCompound::MAX_CHILDREN)
    {
        Log::getInstance().printError("Error: Failed to create compound %s with %u children. Maximum is %u\n",
                                      node->getName(), static_cast<uint32_t>(members.size()),
                                      Bt2PhysicsCompound::MAX_CHILDREN);
        return;
    }
    std::vector<ScenegraphNode*> list;
    btCompoundShape* compound = nullptr;
    btTransform identity;
    identity.setIdentity();
    if (object->getCollisionDataProvider() == nullptr)
    {
        std::vector<btCollisionShape*> shapes;
        for (ScenegraphNode* member : members)
        {
            if (btCollisionShape* shape = mShapeCache.getConvexShape(member, geometryOf(member)))
            {
                shapes.push_back(shape);
                list.push_back(member);
            }
        }
        if (shapes.empty())
            return;
        compound = new btCompoundShape(false, static_cast<int>(shapes.size()));
        for (btCollisionShape* shape : shapes)
            compound->addChildShape(identity, shape);
    }
    else
    {
        btCollisionShape* shape = mShapeCache.createCustomCompound(node, object->getCollisionDataProvider());
        if (shape == nullptr)
            return;
        list.assign(1, node);
        if (shape->isCompound())
        {
            compound = static_cast<btCompoundShape*>(shape);
        }
        else
        {
            compound = new btCompoundShape(false, 1);
            compound->addChildShape(identity, shape);
        }
    }

    const uint32_t flags = object->getFlags();
    const bool trigger = (flags & PhysicsObject::FLAG_TRIGGER) != 0;
    const uint32_t triggerBit = trigger ? Bt2PhysicsUtil::PhysicsUserData::FLAG_TRIGGER : 0;
    Bt2PhysicsUtil::TransformUserData* userData = nullptr;
    if (list.size() == 1 && list[0] == node)
    {
        userData = new Bt2PhysicsUtil::TransformUserData(node, triggerBit);
    }
    else
    {
        const uint32_t multi = list.size() > 1 ? Bt2PhysicsUtil::PhysicsUserData::FLAG_MULTI_NODE : 0;
        auto* compoundData =
            new Bt2PhysicsUtil::CompoundUserData(multi | triggerBit, static_cast<uint32_t>(list.size()), node);
        for (size_t i = 0; i < list.size(); ++i)
        {
            Bt2PhysicsRBObject* member = rigidBodyObjectOf(list[i]);
            compoundData->entries[i].node = list[i];
            compoundData->entries[i].frictionVelocity = member != nullptr ? member->getFrictionVelocity() : 0.0f;
            compoundData->entries[i].collisionFilter = member != nullptr ? member->getEffectiveCollisionFilter() : 0;
        }
        userData = compoundData;
    }

    ScenegraphNode* const* nodes = list.size() == 1 && list[0] == node ? nullptr : list.data();
    Bt2PhysicsCompound::MassResult mass;
    const bool kinematic = (flags & PhysicsObject::FLAG_KINEMATIC) != 0 && (flags & PhysicsObject::FLAG_DYNAMIC) == 0;
    if (kinematic)
    {
        Bt2PhysicsCompound::resetCompoundChildTransforms(node, nodes, compound);
        mass.nodeOffset.setIdentity();
        mass.mass = 0.0f;
        mass.inertia.setZero();
    }
    else
    {
        Bt2PhysicsCompound::computeCompoundMassProperties(node, nodes, compound, mass);
    }
    if (compound->getNumChildShapes() > 1 && compound->getDynamicAabbTree() == nullptr)
        compound->createAabbTreeFromChildren();

    auto* motionState = new DynamicMotionState(this, orthonormalWorld(node), mass.nodeOffset);
    btRigidBody::btRigidBodyConstructionInfo info(mass.mass, motionState, compound, mass.inertia);
    info.m_linearDamping = object->getLinearDamping();
    info.m_angularDamping = object->getAngularDamping();
    info.m_friction = bulletFriction(*object);
    info.m_rollingFriction = object->getRollingFriction();
    info.m_restitution = std::sqrt(std::max(object->getRestitution(), 0.0f));
    auto* body = new btRigidBody(info);
    motionState->body = body;
    body->setUserPointer(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(userData));
    int collisionFlags = body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT;
    if (kinematic)
        collisionFlags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    if (trigger)
    {
        collisionFlags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if ((flags & Bt2PhysicsRBObject::FLAG_TRIGGER_REPORT_STATICS) != 0)
            collisionFlags |= Bt2PhysicsContextManager::COLLISION_FLAG_REPORT_STATICS;
    }
    body->setCollisionFlags(collisionFlags);
    object->applyFrictionVelocity(body, object->getFrictionVelocity());

    object->attachBody(this, body);
    uint64_t filter = object->getEffectiveCollisionFilter();
    if ((userData->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_MULTI_NODE) != 0)
    {
        filter = 0;
        const auto* compoundData = static_cast<Bt2PhysicsUtil::CompoundUserData*>(userData);
        for (size_t i = 0; i < list.size(); ++i)
            filter |= compoundData->entries[i].collisionFilter;
    }
    for (ScenegraphNode* member : list)
    {
        Bt2PhysicsRBObject* memberObject = rigidBodyObjectOf(member);
        const uint32_t memberFlags = memberObject != nullptr ? memberObject->getFlags() : 0;
        if (member != node && memberObject != nullptr &&
            (memberFlags & (PhysicsObject::FLAG_COMPOUND | PhysicsObject::FLAG_COMPOUND_CHILD)) ==
                PhysicsObject::FLAG_COMPOUND_CHILD)
            memberObject->attachBody(this, body);
    }
    mWorld->addRigidBody(body, static_cast<int>(static_cast<uint32_t>(filter)),
                         static_cast<int>(static_cast<uint32_t>(filter >> 32)));
}

void Bt2ScenegraphPhysicsContext::removeFromPhysics(ScenegraphNode* node, bool keepObject)
{
    using namespace bt2_scenegraph_nodes_detail;
    RawTransformGroup* group = asTransformGroup(node);
    if (node == nullptr)
        return;
    forEachChildGroup(node, [this, keepObject](ScenegraphNode* child) { removeFromPhysics(child, keepObject); });
    // No recorded command may reach the node after it is gone.
    mCommandQueue.pruneNode(node);
    if (group != nullptr && group->getPhysicsObject() != nullptr)
    {
        if (keepObject)
            group->getPhysicsObject()->detach();
        else
            group->setPhysicsObject(new PhysicsObject());
    }
    mPendingNodes.erase(std::remove(mPendingNodes.begin(), mPendingNodes.end(), node), mPendingNodes.end());
    mWheelShapes.removeSubtree(node);
}

void Bt2ScenegraphPhysicsContext::releaseRigidBody(Bt2PhysicsRBObject* object, bool releaseShape)
{
    using namespace bt2_scenegraph_nodes_detail;
    removeFromDirtyList(object);
    mCommandQueue.pruneNode(object->getNode());
    btRigidBody* body = object->getBody();
    if (body == nullptr)
        return;
    auto ids = mBodyJointIds.find(body);
    if (ids != mBodyJointIds.end())
    {
        std::vector<uint32_t> list = ids->second;
        for (uint32_t id : list)
            unregisterJoint(id, body);
        mBodyJointIds.erase(body);
    }
    auto joints = mBodyJointObjects.find(body);
    if (joints != mBodyJointObjects.end())
    {
        std::vector<Bt2PhysicsJointObject*> list = joints->second;
        for (size_t i = list.size(); i-- > 0;)
        {
            releaseJointObject(list[i]);
            list[i]->detach();
        }
        mBodyJointObjects.erase(body);
    }
    if (auto* data = static_cast<Bt2PhysicsUtil::PhysicsUserData*>(body->getUserPointer()))
        data->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_REMOVAL_REQUESTED;
    if (!isSimulating() && mQueryInProgress == 0)
        destroyRigidBody(body, releaseShape);
    else
        mDeferredDestructions.push_back(DeferredDestruction{body, releaseShape});
}

void Bt2ScenegraphPhysicsContext::destroyRigidBody(btRigidBody* body, bool releaseShape)
{
    using namespace bt2_scenegraph_nodes_detail;
    if (body == nullptr)
        return;
    for (Bt2PhysicsCharacterController* controller : mLiveControllers)
        controller->forgetGroundObject(body);
    mWorld->removeRigidBody(body);
    TerrainCollisionData* terrainData = nullptr;
    if (auto* data = static_cast<Bt2PhysicsUtil::PhysicsUserData*>(body->getUserPointer()))
    {
        if ((data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_COMPOUND) != 0)
            static_cast<Bt2PhysicsUtil::CompoundUserData*>(data)->freeEntries();
        if ((data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_TERRAIN) != 0)
        {
            auto found = mTerrainBodies.find(body);
            if (found != mTerrainBodies.end())
            {
                terrainData = found->second.data;
                // Heights the terrain still holds go back to it; released ones die with the record.
                auto* terrainData_ = static_cast<Bt2PhysicsUtil::TerrainUserData*>(data);
                if (!terrainData_->heightsReleased && found->second.node != nullptr &&
                    found->second.node->getTerrain().getHeightmapDataOwner() == terrainData_)
                    found->second.node->getTerrain().setHeightmapDataOwner(nullptr);
                mTerrainBodies.erase(found);
            }
            if (terrainData == mTerrainCollisionData)
            {
                mTerrainCollisionData = nullptr;
                mTerrainNodeId = 0;
            }
        }
        delete data;
    }
    body->setUserPointer(nullptr);
    if (auto* state = dynamic_cast<DynamicMotionState*>(body->getMotionState()))
        delete state;
    btCollisionShape* shape = body->getCollisionShape();
    delete body;
    if (releaseShape)
        releaseCollisionShape(shape);
    // After the shape, which reads it but does not own it. A shape kept for a later release still
    // points here, so the data waits as long as the shape does.
    if (terrainData != nullptr)
    {
        if (releaseShape)
            delete terrainData;
        else
            mOrphanTerrainData[shape] = terrainData;
    }
}

void Bt2ScenegraphPhysicsContext::runDeferredDestructions()
{
    using namespace bt2_scenegraph_nodes_detail;
    std::vector<DeferredDestruction> destructions;
    destructions.swap(mDeferredDestructions);
    for (const DeferredDestruction& entry : destructions)
        destroyRigidBody(entry.body, entry.releaseShape);
}

bool Bt2ScenegraphPhysicsContext::releaseShapeWithDeferredBody(btCollisionShape* shape)
{
    using namespace bt2_scenegraph_nodes_detail;
    for (DeferredDestruction& entry : mDeferredDestructions)
    {
        if (!entry.releaseShape && entry.body->getCollisionShape() == shape)
        {
            entry.releaseShape = true;
            return true;
        }
    }
    return false;
}

void Bt2ScenegraphPhysicsContext::endQueryReports()
{
    using namespace bt2_scenegraph_nodes_detail;
    uint32_t value = mQueryInProgress.load();
    while (value > 0 && !mQueryInProgress.compare_exchange_weak(value, value - 1))
    {
    }
    if (value == 1 && !isSimulating())
        runDeferredDestructions();
}

void Bt2ScenegraphPhysicsContext::releaseCollisionShape(btCollisionShape* shape)
{
    using namespace bt2_scenegraph_nodes_detail;
    if (shape == nullptr)
        return;
    const int type = shape->getShapeType();
    switch (type)
    {
    case COMPOUND_SHAPE_PROXYTYPE:
    {
        auto* compound = static_cast<btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
        {
            btCollisionShape* child = compound->getChildShape(i);
            const int childType = child->getShapeType();
            if (childType == CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE)
                mShapeCache.releaseShape(child);
            else if (childType == CUSTOM_CONVEX_SHAPE_TYPE)
                delete child;
            else
                physicsLog(0, "Invalid compound child collision shape type %d.\n", childType);
        }
        delete compound;
        break;
    }
    case CONVEX_POINT_CLOUD_SHAPE_PROXYTYPE:
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
    case SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE:
        mShapeCache.releaseShape(shape);
        break;
    case CUSTOM_CONCAVE_SHAPE_TYPE:
    {
        delete shape;
        auto orphan = mOrphanTerrainData.find(shape);
        if (orphan != mOrphanTerrainData.end())
        {
            delete orphan->second;
            mOrphanTerrainData.erase(orphan);
        }
        break;
    }
    default:
        physicsLog(0, "Invalid collision shape type %d.\n", type);
        break;
    }
}

void Bt2ScenegraphPhysicsContext::rebaseAttachments(btRigidBody* body, const btTransform& oldOffset)
{
    using namespace bt2_scenegraph_nodes_detail;
    if (body == nullptr || body->isStaticObject())
        return;
    auto* state = dynamic_cast<DynamicMotionState*>(body->getMotionState());
    if (state == nullptr)
        return;
    const btTransform change = state->nodeOffset * oldOffset.inverse();
    if (const std::vector<uint32_t>* ids = getJointIdsOf(body))
    {
        for (uint32_t id : *ids)
        {
            auto found = mJoints.find(id);
            if (found != mJoints.end() && found->second->constraint != nullptr)
                rebaseConstraintFrame(found->second->constraint, body, change);
        }
    }
    if (const std::vector<Bt2PhysicsJointObject*>* joints = getJointObjectsOf(body))
    {
        for (Bt2PhysicsJointObject* joint : *joints)
        {
            if (joint->mConstraint != nullptr)
                rebaseConstraintFrame(joint->mConstraint, body, change);
        }
    }
}

void Bt2ScenegraphPhysicsContext::wakeJoinedBodies(btRigidBody* body)
{
    using namespace bt2_scenegraph_nodes_detail;
    const auto wake = [](btTypedConstraint* constraint) {
        wakeUnlessFixed(constraint->getRigidBodyA());
        wakeUnlessFixed(constraint->getRigidBodyB());
    };
    if (const std::vector<Bt2PhysicsJointObject*>* joints = getJointObjectsOf(body))
    {
        for (Bt2PhysicsJointObject* joint : *joints)
        {
            if (joint->mConstraint != nullptr)
                wake(joint->mConstraint);
        }
    }
    if (const std::vector<uint32_t>* ids = getJointIdsOf(body))
    {
        for (uint32_t id : *ids)
        {
            auto found = mJoints.find(id);
            if (found != mJoints.end() && found->second->constraint != nullptr)
                wake(found->second->constraint);
        }
    }
}

const std::vector<Bt2PhysicsJointObject*>* Bt2ScenegraphPhysicsContext::getJointObjectsOf(btRigidBody* body) const
{
    using namespace bt2_scenegraph_nodes_detail;
    auto found = mBodyJointObjects.find(body);
    return found != mBodyJointObjects.end() ? &found->second : nullptr;
}

const std::vector<uint32_t>* Bt2ScenegraphPhysicsContext::getJointIdsOf(btRigidBody* body) const
{
    using namespace bt2_scenegraph_nodes_detail;
    auto found = mBodyJointIds.find(body);
    return found != mBodyJointIds.end() ? &found->second : nullptr;
}

void Bt2ScenegraphPhysicsContext::registerJoint(uint32_t jointId, btTypedConstraint* constraint, bool breakable)
{
    using namespace bt2_scenegraph_nodes_detail;
    auto* data = new Bt2PhysicsUtil::LightJointUserData();
    data->jointId = jointId;
    data->constraint = constraint;
    constraint->setUserConstraintPtr(static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(data));
    mJoints[jointId] = data;
    if (breakable)
        mBreakableJoints.push_back(constraint);
    for (btRigidBody* body : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
    {
        if (body != &btTypedConstraint::getFixedBody())
            mBodyJointIds[body].push_back(jointId);
    }
}

void Bt2ScenegraphPhysicsContext::removeJointIdFromBody(btRigidBody* body, uint32_t jointId)
{
    using namespace bt2_scenegraph_nodes_detail;
    auto found = mBodyJointIds.find(body);
    if (found == mBodyJointIds.end())
        return;
    found->second.erase(std::remove(found->second.begin(), found->second.end(), jointId), found->second.end());
    if (found->second.empty())
        mBodyJointIds.erase(found);
}

void Bt2ScenegraphPhysicsContext::unregisterJoint(uint32_t jointId, btRigidBody* body)
{
    using namespace bt2_scenegraph_nodes_detail;
    auto found = mJoints.find(jointId);
    if (found == mJoints.end())
        return;
    Bt2PhysicsUtil::LightJointUserData* data = found->second;
    if (data->isRemovalRequested())
        return;
    btTypedConstraint* constraint = data->constraint;
    for (btRigidBody* side : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
    {
        if (side != body && side != &btTypedConstraint::getFixedBody())
            removeJointIdFromBody(side, jointId);
    }
    data->flags |= Bt2PhysicsUtil::PhysicsUserData::FLAG_REMOVAL_REQUESTED;
    if (!isSimulating())
        destroyJointById(jointId);
    else
        mPendingJointRemovals.push_back(jointId);
}

void Bt2ScenegraphPhysicsContext::destroyJointById(uint32_t jointId)
{
    using namespace bt2_scenegraph_nodes_detail;
    auto found = mJoints.find(jointId);
    if (found == mJoints.end())
        return;
    btTypedConstraint* constraint = found->second->constraint;
    wakeUnlessFixed(constraint->getRigidBodyA());
    wakeUnlessFixed(constraint->getRigidBodyB());
    auto breakable = std::find(mBreakableJoints.begin(), mBreakableJoints.end(), constraint);
    if (breakable != mBreakableJoints.end())
    {
        *breakable = mBreakableJoints.back();
        mBreakableJoints.pop_back();
    }
    for (btRigidBody* side : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
        removeJointIdFromBody(side, jointId);
    mWorld->removeConstraint(constraint);
    constraint->setUserConstraintPtr(nullptr);
    delete found->second;
    delete constraint;
    mJoints.erase(found);
}

void Bt2ScenegraphPhysicsContext::releaseJointObject(Bt2PhysicsJointObject* joint)
{
    using namespace bt2_scenegraph_nodes_detail;
    btTypedConstraint* constraint = joint->mConstraint;
    if (constraint == nullptr)
        return;
    for (btRigidBody* side : {&constraint->getRigidBodyA(), &constraint->getRigidBodyB()})
    {
        if (side == &btTypedConstraint::getFixedBody())
            continue;
        auto found = mBodyJointObjects.find(side);
        if (found == mBodyJointObjects.end())
            continue;
        found->second.erase(std::remove(found->second.begin(), found->second.end(), joint), found->second.end());
        if (found->second.empty())
            mBodyJointObjects.erase(found);
    }
    joint->mConstraint = nullptr;
    if (isSimulating())
    {
        mConstraintsToDelete.push_back(constraint);
        return;
    }
    wakeUnlessFixed(constraint->getRigidBodyA());
    wakeUnlessFixed(constraint->getRigidBodyB());
    mWorld->removeConstraint(constraint);
    void* userData = constraint->getUserConstraintPtr();
    if (userData != nullptr && userData != reinterpret_cast<void*>(-1))
        delete static_cast<Bt2PhysicsUtil::UserDataBaseClass*>(userData);
    delete constraint;
}
