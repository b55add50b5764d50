#include "base/3d/physics/Bt2PhysicsCompound.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <algorithm>
#include <new>
#include <vector>

#include "base/3d/physics/Bt2DynamicMotionState.h"
#include "base/3d/physics/Bt2PhysicsColShapeCache.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/Bt2PhysicsUserData.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/misc/Entity.h"
#include "base/misc/Matrix4x4.h"

namespace bt2_compound_detail
{
Bt2PhysicsRBObject* rigidBodyObjectOf(ScenegraphNode* node)
{
    auto* group = dynamic_cast<RawTransformGroup*>(node);
    if (group == nullptr)
        return nullptr;
    PhysicsObject* object = group->getPhysicsObject();
    if (object == nullptr || (object->getFlags() & PhysicsObject::FLAG_RIGID_BODY) == 0)
        return nullptr;
    return dynamic_cast<Bt2PhysicsRBObject*>(object);
}

// The node's world frame without scale: shapes are cooked at the node's scale already.
btTransform unscaledWorld(ScenegraphNode* node)
{
    Matrix4x4 matrix;
    Matrix4x4::removeScale(ScenegraphNode::getWorldMatrix(node), matrix);
    btTransform transform;
    matrixToTransform(matrix, transform);
    return transform;
}

btTransform relativeTransform(ScenegraphNode* root, ScenegraphNode* node, bool hasList)
{
    btTransform t;
    t.setIdentity();
    if (!hasList || node == root)
        return t;
    return unscaledWorld(root).inverse() * unscaledWorld(node);
}

btMatrix3x3 shiftTensor(const btVector3& v)
{
    const btScalar d = v.dot(v);
    return btMatrix3x3(d - v.x() * v.x(), -v.x() * v.y(), -v.x() * v.z(), -v.y() * v.x(), d - v.y() * v.y(),
                       -v.y() * v.z(), -v.z() * v.x(), -v.z() * v.y(), d - v.z() * v.z());
}

// The per-child working data of the mass computation: one fixed table, the largest compound.
struct ChildMass
{
    btScalar mass;
    btVector3 centre;
    btTransform relative;
    btMatrix3x3 tensor;
};
ChildMass gChildTable[Bt2PhysicsCompound::MAX_CHILDREN];

Bt2PhysicsUtil::PhysicsUserData* userDataOf(const btCollisionObject* object)
{
    return static_cast<Bt2PhysicsUtil::PhysicsUserData*>(object->getUserPointer());
}

// Group low, mask high: the child's own filter with several children, else the object's proxy.
uint64_t childFilter(const btCollisionObject* object, int childIndex)
{
    const Bt2PhysicsUtil::PhysicsUserData* data = userDataOf(object);
    const uint32_t multi = Bt2PhysicsUtil::PhysicsUserData::FLAG_MULTI_NODE | Bt2PhysicsUtil::PhysicsUserData::FLAG_COMPOUND;
    if (data != nullptr && (data->flags & multi) == multi && childIndex >= 0)
        return static_cast<const Bt2PhysicsUtil::CompoundUserData*>(data)->entries[childIndex].collisionFilter;
    const btBroadphaseProxy* proxy = object->getBroadphaseHandle();
    if (proxy == nullptr)
        return ~0ull;
    return Bt2PhysicsRBObject::makeCollisionFilter(static_cast<uint32_t>(proxy->m_collisionFilterGroup),
                                                   static_cast<uint32_t>(proxy->m_collisionFilterMask));
}

bool filtersMeet(uint64_t a, uint64_t b)
{
    const uint32_t groupA = static_cast<uint32_t>(a);
    const uint32_t maskA = static_cast<uint32_t>(a >> 32);
    const uint32_t groupB = static_cast<uint32_t>(b);
    const uint32_t maskB = static_cast<uint32_t>(b >> 32);
    return (maskA & groupB) != 0 && (groupA & maskB) != 0;
}

void freeAlgorithm(btDispatcher* dispatcher, btCollisionAlgorithm*& algorithm)
{
    if (algorithm == nullptr)
        return;
    algorithm->~btCollisionAlgorithm();
    dispatcher->freeCollisionAlgorithm(algorithm);
    algorithm = nullptr;
}

// Every manifold of the child algorithms with contacts is refreshed, as Bullet's compound does.
void refreshManifolds(btCollisionAlgorithm* algorithm, btManifoldResult* resultOut, btManifoldArray& manifolds)
{
    manifolds.resize(0);
    algorithm->getAllContactManifolds(manifolds);
    for (int m = 0; m < manifolds.size(); ++m)
    {
        if (manifolds[m]->getNumContacts() == 0)
            continue;
        resultOut->setPersistentManifold(manifolds[m]);
        resultOut->refreshContactPoints();
        resultOut->setPersistentManifold(nullptr);
    }
}

void childAabb(const btCompoundShape* compound, const btTransform& world, int i, btScalar threshold, btVector3& outMin,
               btVector3& outMax)
{
    compound->getChildShape(i)->getAabb(world * compound->getChildTransform(i), outMin, outMax);
    const btVector3 extra(threshold, threshold, threshold);
    outMin -= extra;
    outMax += extra;
}

// A compound against any other shape: the children that pass the child filter and overlap the other
// shape's box are dispatched one by one (through the compound's box tree when it has one).
class CompoundAlgorithm : public btActivatingCollisionAlgorithm
{
public:
    CompoundAlgorithm(const btCollisionAlgorithmConstructionInfo& info, const btCollisionObjectWrapper* body0Wrap,
                      const btCollisionObjectWrapper* body1Wrap, bool swapped)
        : btActivatingCollisionAlgorithm(info, body0Wrap, body1Wrap), mSwapped(swapped), mSharedManifold(info.m_manifold)
    {
    }

    ~CompoundAlgorithm() override { removeChildren(); }

    void processCollision(const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override
    {
        const btCollisionObjectWrapper* compoundWrap = mSwapped ? body1Wrap : body0Wrap;
        const btCollisionObjectWrapper* otherWrap = mSwapped ? body0Wrap : body1Wrap;
        const auto* compound = static_cast<const btCompoundShape*>(compoundWrap->getCollisionShape());
        const int count = compound->getNumChildShapes();
        if (compound->getUpdateRevision() != mRevision || mChildren.size() != count)
        {
            removeChildren();
            mChildren.resize(count, nullptr);
            mRevision = compound->getUpdateRevision();
        }
        const btScalar threshold = resultOut->m_closestPointDistanceThreshold;
        btVector3 otherMin;
        btVector3 otherMax;
        otherWrap->getCollisionShape()->getAabb(otherWrap->getWorldTransform(), otherMin, otherMax);
        const btTransform& world = compoundWrap->getWorldTransform();

        if (const btDbvt* tree = compound->getDynamicAabbTree())
        {
            btVector3 localMin;
            btVector3 localMax;
            otherWrap->getCollisionShape()->getAabb(world.inverse() * otherWrap->getWorldTransform(), localMin, localMax);
            const btVector3 extra(threshold, threshold, threshold);
            const btDbvtVolume bounds = btDbvtVolume::FromMM(localMin - extra, localMax + extra);
            // Collected first (a nested compound's algorithm may walk its own tree meanwhile).
            struct Leaves : btDbvt::ICollide
            {
                int fixed[Bt2PhysicsCompound::MAX_CHILDREN];
                int count = 0;
                std::vector<int> more;
                void Process(const btDbvtNode* leaf) override
                {
                    if (count < static_cast<int>(Bt2PhysicsCompound::MAX_CHILDREN))
                        fixed[count++] = leaf->dataAsInt;
                    else
                        more.push_back(leaf->dataAsInt);
                }
            } leaves;
            tree->collideTV(tree->m_root, bounds, leaves);
            for (int k = 0; k < leaves.count; ++k)
                processChild(compound, compoundWrap, otherWrap, leaves.fixed[k], otherMin, otherMax, dispatchInfo,
                             resultOut);
            for (int index : leaves.more)
                processChild(compound, compoundWrap, otherWrap, index, otherMin, otherMax, dispatchInfo, resultOut);
        }
        else
        {
            for (int i = 0; i < count; ++i)
                processChild(compound, compoundWrap, otherWrap, i, otherMin, otherMax, dispatchInfo, resultOut);
        }

        btManifoldArray manifolds;
        for (int i = 0; i < mChildren.size(); ++i)
        {
            if (mChildren[i] != nullptr)
                refreshManifolds(mChildren[i], resultOut, manifolds);
        }
        // Children that left the other shape's box, or whose filter no longer passes, let go.
        for (int i = 0; i < mChildren.size(); ++i)
        {
            if (mChildren[i] == nullptr)
                continue;
            btVector3 childMin;
            btVector3 childMax;
            childAabb(compound, world, i, threshold, childMin, childMax);
            if (!TestAabbAgainstAabb2(childMin, childMax, otherMin, otherMax) ||
                !Bt2PhysicsCompound::compoundChildFilter(otherWrap, compoundWrap, i))
                freeAlgorithm(m_dispatcher, mChildren[i]);
        }
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1.0f;
    }

    void getAllContactManifolds(btManifoldArray& manifoldArray) override
    {
        for (int i = 0; i < mChildren.size(); ++i)
        {
            if (mChildren[i] != nullptr)
                mChildren[i]->getAllContactManifolds(manifoldArray);
        }
    }

    struct CreateFunc : btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override
        {
            void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CompoundAlgorithm));
            return new (memory) CompoundAlgorithm(info, body0Wrap, body1Wrap, m_swapped);
        }
    };

private:
    void processChild(const btCompoundShape* compound, const btCollisionObjectWrapper* compoundWrap,
                      const btCollisionObjectWrapper* otherWrap, int index, const btVector3& otherMin,
                      const btVector3& otherMax, const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut)
    {
        if (index < 0 || index >= mChildren.size())
            return;
        if (!Bt2PhysicsCompound::compoundChildFilter(otherWrap, compoundWrap, index))
            return;
        const btScalar threshold = resultOut->m_closestPointDistanceThreshold;
        const btTransform childWorld = compoundWrap->getWorldTransform() * compound->getChildTransform(index);
        btVector3 childMin;
        btVector3 childMax;
        childAabb(compound, compoundWrap->getWorldTransform(), index, threshold, childMin, childMax);
        if (!TestAabbAgainstAabb2(childMin, childMax, otherMin, otherMax))
            return;
        const btCollisionShape* childShape = compound->getChildShape(index);
        btCollisionObjectWrapper childWrap(compoundWrap, childShape, compoundWrap->getCollisionObject(), childWorld, -1,
                                           index);
        btCollisionAlgorithm* algorithm = nullptr;
        bool temporary = false;
        if (threshold > 0.0f)
        {
            algorithm = m_dispatcher->findAlgorithm(&childWrap, otherWrap, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
            temporary = true;
        }
        else
        {
            if (mChildren[index] == nullptr)
                mChildren[index] =
                    m_dispatcher->findAlgorithm(&childWrap, otherWrap, mSharedManifold, BT_CONTACT_POINT_ALGORITHMS);
            algorithm = mChildren[index];
        }
        if (algorithm == nullptr)
            return;
        const btCollisionObjectWrapper* saved = nullptr;
        const bool first = resultOut->getBody0Internal() == compoundWrap->getCollisionObject();
        if (first)
        {
            saved = resultOut->getBody0Wrap();
            resultOut->setBody0Wrap(&childWrap);
            resultOut->setShapeIdentifiersA(-1, index);
        }
        else
        {
            saved = resultOut->getBody1Wrap();
            resultOut->setBody1Wrap(&childWrap);
            resultOut->setShapeIdentifiersB(-1, index);
        }
        algorithm->processCollision(&childWrap, otherWrap, dispatchInfo, resultOut);
        if (first)
            resultOut->setBody0Wrap(saved);
        else
            resultOut->setBody1Wrap(saved);
        if (temporary)
            freeAlgorithm(m_dispatcher, algorithm);
    }

    void removeChildren()
    {
        for (int i = 0; i < mChildren.size(); ++i)
            freeAlgorithm(m_dispatcher, mChildren[i]);
        mChildren.resize(0);
    }

    btAlignedObjectArray<btCollisionAlgorithm*> mChildren;
    bool mSwapped;
    btPersistentManifold* mSharedManifold;
    int mRevision = -1;
};

// A compound against a compound: every pair of children whose boxes overlap and whose filters meet.
class CompoundCompoundAlgorithm : public btActivatingCollisionAlgorithm
{
public:
    struct PairEntry
    {
        int child0;
        int child1;
        btCollisionAlgorithm* algorithm;
    };

    CompoundCompoundAlgorithm(const btCollisionAlgorithmConstructionInfo& info,
                              const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap)
        : btActivatingCollisionAlgorithm(info, body0Wrap, body1Wrap)
    {
    }

    ~CompoundCompoundAlgorithm() override { removePairs(mPairs); }

    void processCollision(const btCollisionObjectWrapper* body0Wrap, const btCollisionObjectWrapper* body1Wrap,
                          const btDispatcherInfo& dispatchInfo, btManifoldResult* resultOut) override
    {
        const auto* compound0 = static_cast<const btCompoundShape*>(body0Wrap->getCollisionShape());
        const auto* compound1 = static_cast<const btCompoundShape*>(body1Wrap->getCollisionShape());
        if (compound0->getUpdateRevision() != mRevision0 || compound1->getUpdateRevision() != mRevision1)
        {
            removePairs(mPairs);
            mRevision0 = compound0->getUpdateRevision();
            mRevision1 = compound1->getUpdateRevision();
        }
        const btScalar threshold = resultOut->m_closestPointDistanceThreshold;
        const int count0 = compound0->getNumChildShapes();
        const int count1 = compound1->getNumChildShapes();
        // The other side's boxes; compounds of the layer have at most 40 children.
        btVector3 fixedMins[Bt2PhysicsCompound::MAX_CHILDREN];
        btVector3 fixedMaxs[Bt2PhysicsCompound::MAX_CHILDREN];
        std::vector<btVector3> moreMins;
        std::vector<btVector3> moreMaxs;
        btVector3* mins = fixedMins;
        btVector3* maxs = fixedMaxs;
        if (count1 > static_cast<int>(Bt2PhysicsCompound::MAX_CHILDREN))
        {
            moreMins.resize(static_cast<size_t>(count1));
            moreMaxs.resize(static_cast<size_t>(count1));
            mins = moreMins.data();
            maxs = moreMaxs.data();
        }
        for (int j = 0; j < count1; ++j)
            childAabb(compound1, body1Wrap->getWorldTransform(), j, threshold, mins[j], maxs[j]);

        // Pairs met this time move to touched; what is left in mPairs afterwards let go.
        mTouched.clear();
        for (int i = 0; i < count0; ++i)
        {
            btVector3 min0;
            btVector3 max0;
            childAabb(compound0, body0Wrap->getWorldTransform(), i, threshold, min0, max0);
            for (int j = 0; j < count1; ++j)
            {
                if (!TestAabbAgainstAabb2(min0, max0, mins[j], maxs[j]) ||
                    !Bt2PhysicsCompound::compoundChildPairFilter(body0Wrap, i, body1Wrap, j))
                    continue;
                const btTransform world0 = body0Wrap->getWorldTransform() * compound0->getChildTransform(i);
                const btTransform world1 = body1Wrap->getWorldTransform() * compound1->getChildTransform(j);
                btCollisionObjectWrapper wrap0(body0Wrap, compound0->getChildShape(i), body0Wrap->getCollisionObject(),
                                               world0, -1, i);
                btCollisionObjectWrapper wrap1(body1Wrap, compound1->getChildShape(j), body1Wrap->getCollisionObject(),
                                               world1, -1, j);
                btCollisionAlgorithm* algorithm = nullptr;
                bool temporary = false;
                if (threshold > 0.0f)
                {
                    algorithm = m_dispatcher->findAlgorithm(&wrap0, &wrap1, nullptr, BT_CLOSEST_POINT_ALGORITHMS);
                    temporary = true;
                }
                else
                {
                    for (PairEntry& entry : mPairs)
                    {
                        if (entry.child0 == i && entry.child1 == j)
                        {
                            algorithm = entry.algorithm;
                            entry.algorithm = nullptr;
                            break;
                        }
                    }
                    if (algorithm == nullptr)
                        algorithm = m_dispatcher->findAlgorithm(&wrap0, &wrap1, nullptr, BT_CONTACT_POINT_ALGORITHMS);
                    if (algorithm != nullptr)
                        mTouched.push_back(PairEntry{i, j, algorithm});
                }
                if (algorithm == nullptr)
                    continue;
                const btCollisionObjectWrapper* saved0 = resultOut->getBody0Wrap();
                const btCollisionObjectWrapper* saved1 = resultOut->getBody1Wrap();
                resultOut->setBody0Wrap(&wrap0);
                resultOut->setBody1Wrap(&wrap1);
                resultOut->setShapeIdentifiersA(-1, i);
                resultOut->setShapeIdentifiersB(-1, j);
                algorithm->processCollision(&wrap0, &wrap1, dispatchInfo, resultOut);
                resultOut->setBody0Wrap(saved0);
                resultOut->setBody1Wrap(saved1);
                if (temporary)
                    freeAlgorithm(m_dispatcher, algorithm);
            }
        }
        if (threshold > 0.0f)
            return;
        removePairs(mPairs);
        mPairs.swap(mTouched);
        btManifoldArray manifolds;
        for (PairEntry& entry : mPairs)
            refreshManifolds(entry.algorithm, resultOut, manifolds);
    }

    btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                   btManifoldResult*) override
    {
        return 1.0f;
    }

    void getAllContactManifolds(btManifoldArray& manifoldArray) override
    {
        for (PairEntry& entry : mPairs)
            entry.algorithm->getAllContactManifolds(manifoldArray);
    }

    struct CreateFunc : btCollisionAlgorithmCreateFunc
    {
        btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& info,
                                                       const btCollisionObjectWrapper* body0Wrap,
                                                       const btCollisionObjectWrapper* body1Wrap) override
        {
            void* memory = info.m_dispatcher1->allocateCollisionAlgorithm(sizeof(CompoundCompoundAlgorithm));
            return new (memory) CompoundCompoundAlgorithm(info, body0Wrap, body1Wrap);
        }
    };

private:
    void removePairs(std::vector<PairEntry>& pairs)
    {
        for (PairEntry& entry : pairs)
            freeAlgorithm(m_dispatcher, entry.algorithm);
        pairs.clear();
    }

    // Both keep their storage from step to step.
    std::vector<PairEntry> mPairs;
    std::vector<PairEntry> mTouched;
    int mRevision0 = -1;
    int mRevision1 = -1;
};
} // namespace bt2_compound_detail

bool Bt2PhysicsCompound::computeCompoundMassProperties(ScenegraphNode* root, ScenegraphNode* const* nodes,
                                                       btCompoundShape* compound, MassResult& out)
{
    using namespace bt2_compound_detail;
    Bt2PhysicsRBObject* rootObject = rigidBodyObjectOf(root);
    const int count = std::min(compound->getNumChildShapes(), static_cast<int>(MAX_CHILDREN));
    const bool hasList = nodes != nullptr;
    const bool lodRoot = (root->getTypeMask() & EntityType::LODTransformGroup) != 0;

    btScalar totalMass = 0.0f;
    btVector3 weighted(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < count; ++i)
    {
        ChildMass& child = gChildTable[i];
        ScenegraphNode* node = hasList ? nodes[i] : root;
        child.mass = 0.0f;
        if (node == nullptr)
            continue;
        const Bt2PhysicsRBObject* supplier = !hasList || lodRoot ? rootObject : rigidBodyObjectOf(node);
        const float density = supplier != nullptr ? supplier->getDensity() : 1.0f;
        child.relative = relativeTransform(root, node, hasList);
        child.centre.setZero();
        child.tensor.setValue(0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (const auto* mass = Bt2PhysicsColShapeCache::getConvexMassProperties(compound->getChildShape(i)))
        {
            child.mass = mass->volume * density;
            child.centre.setValue(mass->centre[0], mass->centre[1], mass->centre[2]);
            const float* k = mass->inertia;
            child.tensor.setValue(k[0], k[1], k[2], k[3], k[4], k[5], k[6], k[7], k[8]);
        }
        totalMass += child.mass;
        weighted += child.mass * (child.relative.getBasis() * child.centre + child.relative.getOrigin());
    }

    const bool custom = rootObject != nullptr && (rootObject->getFlags() & Bt2PhysicsRBObject::FLAG_CUSTOM_CENTER_OF_MASS) != 0;
    const bool massless = !(totalMass > 0.0f);
    btVector3 centre(0.0f, 0.0f, 0.0f);
    if (!massless)
        centre = weighted / totalMass;
    btMatrix3x3 tensor(0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (!massless)
    {
        for (int i = 0; i < count; ++i)
        {
            ChildMass& child = gChildTable[i];
            if ((hasList && nodes[i] == nullptr) || child.mass == 0.0f)
                continue;
            const btMatrix3x3& r = child.relative.getBasis();
            const btVector3 p = r * child.centre;
            const btVector3 d = (child.relative.getOrigin() - centre) + p;
            const btMatrix3x3 shiftD = shiftTensor(d);
            const btMatrix3x3 shiftP = shiftTensor(p);
            // m R K R^T (K is per unit mass), moved from the shape origin to the child's centre and on to C.
            const btMatrix3x3 rotated = r * child.tensor * r.transpose();
            for (int row = 0; row < 3; ++row)
                tensor[row] += rotated[row] * child.mass + (shiftD[row] - shiftP[row]) * child.mass;
        }
    }
    if (custom)
    {
        const float* c = rootObject->getCenterOfMass();
        centre.setValue(c[0], c[1], c[2]);
    }
    if (rootObject != nullptr)
    {
        const float* s = rootObject->getInertiaScale();
        for (int row = 0; row < 3; ++row)
            tensor[row] = btVector3(tensor[row].x() * s[0], tensor[row].y() * s[1], tensor[row].z() * s[2]);
    }
    btMatrix3x3 axes;
    axes.setIdentity();
    if (!massless)
        tensor.diagonalize(axes, 1e-5f, 20);
    btVector3 inertia(tensor[0][0], tensor[1][1], tensor[2][2]);
    float mass = massless ? (rootObject != nullptr ? rootObject->getMass() : 1.0f) : totalMass;
    if (!massless && rootObject != nullptr && (rootObject->getFlags() & Bt2PhysicsRBObject::FLAG_EXPLICIT_MASS) != 0)
    {
        inertia *= rootObject->getMass() / totalMass;
        mass = rootObject->getMass();
    }
    const btScalar floor = std::max(0.0005f, 0.0125f * std::max(inertia.x(), std::max(inertia.y(), inertia.z())));
    for (int axis = 0; axis < 3; ++axis)
        inertia[axis] = std::max(inertia[axis], floor);

    const btTransform principal(axes, centre);
    out.nodeOffset = principal.inverse();
    out.mass = mass;
    out.inertia = inertia;
    if (massless)
        return false;
    for (int i = 0; i < count; ++i)
    {
        if (hasList && nodes[i] == nullptr)
            continue;
        compound->updateChildTransform(i, out.nodeOffset * gChildTable[i].relative, false);
    }
    compound->recalculateLocalAabb();
    if (rootObject != nullptr)
    {
        const float c[3] = {centre.x(), centre.y(), centre.z()};
        rootObject->setComputedMassProperties(mass, c);
    }
    return true;
}

void Bt2PhysicsCompound::resetCompoundChildTransforms(ScenegraphNode* root, ScenegraphNode* const* nodes,
                                                      btCompoundShape* compound)
{
    using namespace bt2_compound_detail;
    const int count = compound->getNumChildShapes();
    for (int i = 0; i < count; ++i)
    {
        ScenegraphNode* node = nodes != nullptr ? nodes[i] : root;
        if (node == nullptr)
            continue;
        compound->updateChildTransform(i, relativeTransform(root, node, nodes != nullptr), false);
    }
    compound->recalculateLocalAabb();
}

bool Bt2PhysicsCompound::recomputeCompoundMassProperties(btRigidBody* body, btTransform& oldOffset)
{
    using namespace bt2_compound_detail;
    Bt2PhysicsUtil::PhysicsUserData* data = userDataOf(body);
    if (data == nullptr || (data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_NODE_BOUND) == 0)
        return false;
    btCollisionShape* shape = body->getCollisionShape();
    auto* state = dynamic_cast<Bt2ScenegraphPhysicsContext::DynamicMotionState*>(body->getMotionState());
    if (shape == nullptr || !shape->isCompound() || state == nullptr || body->isStaticObject())
        return false;
    ScenegraphNode* root = static_cast<Bt2PhysicsUtil::TransformUserData*>(data)->node;
    if (root == nullptr || rigidBodyObjectOf(root) == nullptr)
        return false;
    auto* compound = static_cast<btCompoundShape*>(shape);
    std::vector<ScenegraphNode*> list;
    ScenegraphNode* const* nodes = nullptr;
    if ((data->flags & Bt2PhysicsUtil::PhysicsUserData::FLAG_COMPOUND) != 0)
    {
        const auto* compoundData = static_cast<Bt2PhysicsUtil::CompoundUserData*>(data);
        list.resize(static_cast<size_t>(compound->getNumChildShapes()));
        for (size_t i = 0; i < list.size(); ++i)
            list[i] = compoundData->entries[i].node;
        nodes = list.data();
    }
    oldOffset = state->nodeOffset;
    if (body->isKinematicObject())
    {
        resetCompoundChildTransforms(root, nodes, compound);
        return true;
    }
    MassResult result;
    if (!computeCompoundMassProperties(root, nodes, compound, result))
        return false;
    body->setMassProps(result.mass, result.inertia);
    state->nodeOffset = result.nodeOffset;
    return true;
}

bool Bt2PhysicsCompound::frictionVelocityContactCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* w0,
                                                         int, int index0, const btCollisionObjectWrapper* w1, int part1,
                                                         int index1)
{
    using namespace bt2_compound_detail;
    const btCollisionObject* object0 = w0->getCollisionObject();
    const btCollisionObject* object1 = w1->getCollisionObject();
    if (!object0->hasContactResponse())
        return true;
    Bt2PhysicsSerialization::adjustInternalEdgeContacts(cp, w1, w0, part1, index1);

    const auto velocityOf = [](const btCollisionObject* object, int index) -> btScalar {
        const Bt2PhysicsUtil::PhysicsUserData* data = userDataOf(object);
        const uint32_t multi =
            Bt2PhysicsUtil::PhysicsUserData::FLAG_MULTI_NODE | Bt2PhysicsUtil::PhysicsUserData::FLAG_COMPOUND;
        if (data != nullptr && (data->flags & multi) == multi && index >= 0)
            return static_cast<const Bt2PhysicsUtil::CompoundUserData*>(data)->entries[index].frictionVelocity;
        return object->getAnisotropicFriction().x();
    };
    const auto setUp = [&cp](const btCollisionObjectWrapper* wrap, btScalar motion) {
        cp.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
        cp.m_lateralFrictionDir1 = wrap->getWorldTransform().getBasis().getColumn(0);
        cp.m_lateralFrictionDir2 = cp.m_lateralFrictionDir1.cross(cp.m_normalWorldOnB);
        if (cp.m_lateralFrictionDir2.length2() > 1e-6f)
            cp.m_lateralFrictionDir2.normalize();
        cp.m_contactMotion1 = motion;
    };
    if (object0->hasAnisotropicFriction(FRICTION_VELOCITY_MODE))
    {
        const btScalar v = velocityOf(object0, index0);
        if (v != 0.0f)
            setUp(w0, -v);
    }
    else if (object1->hasAnisotropicFriction(FRICTION_VELOCITY_MODE))
    {
        const btScalar v = velocityOf(object1, index1);
        if (v != 0.0f)
            setUp(w1, v);
    }
    return true;
}

bool Bt2PhysicsCompound::compoundChildFilter(const btCollisionObjectWrapper* other,
                                             const btCollisionObjectWrapper* compound, int childIndex)
{
    using namespace bt2_compound_detail;
    return filtersMeet(childFilter(compound->getCollisionObject(), childIndex), childFilter(other->getCollisionObject(), -1));
}

bool Bt2PhysicsCompound::compoundChildPairFilter(const btCollisionObjectWrapper* w0, int childIndex0,
                                                 const btCollisionObjectWrapper* w1, int childIndex1)
{
    using namespace bt2_compound_detail;
    return filtersMeet(childFilter(w0->getCollisionObject(), childIndex0),
                       childFilter(w1->getCollisionObject(), childIndex1));
}

btCollisionAlgorithmCreateFunc* Bt2PhysicsCompound::createCompoundCreateFunc(bool swapped)
{
    auto* createFunc = new bt2_compound_detail::CompoundAlgorithm::CreateFunc();
    createFunc->m_swapped = swapped;
    return createFunc;
}

btCollisionAlgorithmCreateFunc* Bt2PhysicsCompound::createCompoundCompoundCreateFunc()
{
    return new bt2_compound_detail::CompoundCompoundAlgorithm::CreateFunc();
}

int Bt2PhysicsCompound::getAlgorithmSize()
{
    return static_cast<int>(std::max(sizeof(bt2_compound_detail::CompoundAlgorithm),
                                     sizeof(bt2_compound_detail::CompoundCompoundAlgorithm)));
}
