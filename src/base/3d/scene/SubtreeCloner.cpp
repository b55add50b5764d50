// Subtree cloning: the one operation through which scripts, the editor, reference nodes and the
// shared scene cache copy scene subtrees, the per-kind node copies it dispatches to, and the
// operations that rebind existing copies (character sets, shape bones).
#include <algorithm>
#include <vector>

#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/animation/CharacterSet.h"
#include "base/misc/EntityManager.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"

ScenegraphNode::SplitShapeRegistration ScenegraphNode::splitShapeRegistration = nullptr;

namespace subtree_cloner_detail
{
inline bool isTransformGroup(const Node* node)
{
    return node != nullptr && (node->getTypeMask() & EntityType::TransformGroup) != 0;
}

const char* nameOf(const Entity* entity)
{
    return entity && entity->getName() ? entity->getName() : "";
}

// The node and its transform-group ancestors, bottom up.
void collectChain(ScenegraphNode* node, std::vector<ScenegraphNode*>& chain)
{
    chain.clear();
    Node* current = node;
    while (isTransformGroup(current))
    {
        chain.push_back(static_cast<ScenegraphNode*>(current));
        current = current->getParent();
    }
}

// Binds copy to the copies of source's bones when every bone was copied; the bind pose is the
// source's, so a copy placed elsewhere deforms the same way.
bool bindCopiedBones(QsShape* source, QsShape* copy, const ScenegraphNode::CloneNodeMap& nodeMap)
{
    const QsShape::SkinData* skin = source->getSkinData();
    std::vector<ScenegraphNode*> bones(skin->boneCount, nullptr);
    for (uint32_t i = 0; i < skin->boneCount; ++i)
    {
        auto it = nodeMap.find(skin->bones[i]);
        if (it == nodeMap.end())
            return false;
        bones[i] = it->second;
    }
    copy->setSkinBones(bones.data(), skin->boneCount, false);
    QsShape::SkinData* copied = copy->getSkinData();
    if (copied && copied->boneCount == skin->boneCount)
        copied->bindMatrices = skin->bindMatrices;
    return true;
}

bool anyBoneCopied(const QsShape::SkinData* skin, const ScenegraphNode::CloneNodeMap& nodeMap)
{
    for (uint32_t i = 0; i < skin->boneCount; ++i)
    {
        if (nodeMap.count(skin->bones[i]) != 0)
            return true;
    }
    return false;
}

void runOnCreate(const std::vector<ScenegraphNode*>& createdList)
{
    LuauScriptSystem* scriptSystem = EngineServices::getInstance().scriptSystem;
    if (!scriptSystem)
        return;
    EntityManager& entities = EntityManager::getInstance();
    // Ids, not pointers: a callback may delete nodes of the copy.
    std::vector<uint32_t> ids;
    ids.reserve(createdList.size());
    for (ScenegraphNode* node : createdList)
        ids.push_back(node->getId());
    for (uint32_t id : ids)
    {
        Entity* entity = entities.getEntity(id);
        if (!entity || !entity->isOfType(EntityType::ScenegraphNode))
            continue;
        const UserAttributeValue* value = static_cast<ScenegraphNode*>(entity)->getUserAttributes().find("onCreate");
        if (!value || value->type != UserAttributeValue::TYPE_SCRIPT_CALLBACK || !value->value.text ||
            value->value.text[0] == '\0')
            continue;
        const std::string functionName = value->value.text;
        MethodInvocation invocation;
        invocation.reset();
        invocation.arguments[0].setInt(static_cast<int32_t>(id));
        scriptSystem->callFunction(functionName.c_str(), invocation, 1, 0, nullptr);
    }
}
} // namespace subtree_cloner_detail

// --- Per-kind node copies ---

TransformGroup* TransformGroup::createNodeCopy(int32_t)
{
    TransformGroup* copy = new TransformGroup(getName());
    copy->copyStateFrom(this);
    return copy;
}

TransformGroup* Camera::createNodeCopy(int32_t)
{
    return clone();
}

TransformGroup* AudioSource::createNodeCopy(int32_t)
{
    return clone();
}

TransformGroup* QsShape::createNodeCopy(int32_t streamingMode)
{
    return createCopy(getName(), nullptr, 0, streamingMode);
}

TransformGroup* LightSource::createNodeCopy(int32_t)
{
    LightSource* copy = new LightSource(
        getName(), mLightType, mColor, (mLightFlags & LIGHT_EMIT_DIFFUSE) != 0 ? 1 : 0,
        (mLightFlags & LIGHT_EMIT_SPECULAR) != 0 ? 1 : 0, (mLightFlags & LIGHT_CAST_SHADOW_MAP) != 0 ? 1 : 0,
        mDepthMapBias, mDepthMapSlopeScaleBias, mDepthMapSlopeClamp, mDepthMapResolution, mRange, mConeAngle, mDropOff,
        mShadowFarDistance, mShadowExtrusionDistance, mNumShadowMapSplits, mSplitDistanceParameter,
        (mLightFlags & LIGHT_SCATTERING) != 0 ? 1 : 0, mScatteringIntensity, mScatteringConeAngle);
    copy->mLightFlags = mLightFlags;
    copy->mShadowPriority = mShadowPriority;
    if (mAutoSplitDistances == 0)
    {
        copy->mAutoSplitDistances = 0;
        const uint32_t splits = std::min(mNumShadowMapSplits, MAX_SHADOW_MAP_SPLITS);
        for (uint32_t i = 0; i + 1 < splits; ++i)
            copy->mSplitDistances[i] = mSplitDistances[i];
    }
    if (mHasFixedSplitBox != 0)
        copy->setFixedSplitBox(true, mFixedSplitBoxMin, mFixedSplitBoxMax);
    copy->copyStateFrom(this);
    return copy;
}

TransformGroup* LODTransformGroup::createNodeCopy(int32_t)
{
    // The levels in use: the first distance and the non-zero ones that follow it.
    uint32_t count = 1;
    while (count < NUM_LEVELS && mLODDistances[count] != 0.0f)
        ++count;
    LODTransformGroup* copy = new LODTransformGroup(getName(), mLODDistances, count, isBlendingEnabled());
    copy->copyStateFrom(this);
    return copy;
}

TransformGroup* NoteNode::createNodeCopy(int32_t streamingMode)
{
    NoteNode* copy = new NoteNode(getName(), streamingMode);
    copy->copyStateFrom(this);
    copy->setText(mText.c_str());
    copy->setColor(mColor, streamingMode);
    copy->mFixedSize = mFixedSize;
    copy->mHighlightOnce = mHighlightOnce;
    copy->mFlags |= FLAG_BOUNDS_DIRTY;
    return copy;
}

// --- Cloning ---

namespace subtree_cloner_detail
{
// Whether a copied node needs the source-to-copy map after the copy: a skinned shape rebinds its
// bones through it, a character set its nodes. Most scenes have neither, and their copies skip
// building the map.
inline bool needsNodeMap(ScenegraphNode* source)
{
    if (source->isOfType(EntityType::QsShape))
    {
        QsShape* shape = static_cast<QsShape*>(source);
        const QsShape::SkinData* skin = shape->getSkinData();
        if ((shape->getShapeFlags() & QsShape::SHAPE_SKINNED) != 0 && skin && skin->boneCount != 0)
            return true;
    }
    return source->isOfType(EntityType::RawTransformGroup) &&
           static_cast<RawTransformGroup*>(source)->getCharacterSet() != nullptr;
}

// The copy of one subtree, built top down: each copy joins its parent's copy before its own
// children are copied, so inserting a child updates the inherited state of that child alone rather
// than of a finished subtree at every level above it. Pre-order, like the created list.
struct SubtreeCopier
{
    int32_t streamingMode;
    // Set when a node of the main pass was already copied (the skeleton pass); null in the main
    // pass, whose source is a tree and needs no check.
    const ScenegraphNode::CloneNodeMap* copied;
    std::vector<std::pair<ScenegraphNode*, ScenegraphNode*>>& pairs;
    // Null when no "onCreate" functions are to run.
    std::vector<ScenegraphNode*>* createdList;
    ScenegraphNode::CloneShapeMap& shapeMap;
    std::vector<QsShape*>& splitShapeList;
    bool needsMap = false;

    TransformGroup* copyNode(ScenegraphNode* source)
    {
        if (!isTransformGroup(source) || (copied && copied->count(source) != 0))
            return nullptr;
        TransformGroup* copy = static_cast<TransformGroup*>(source)->createNodeCopy(streamingMode);
        if (!copy)
            return nullptr;
        if (source->isOfType(EntityType::QsShape) && copy->isOfType(EntityType::QsShape))
        {
            shapeMap.emplace(static_cast<QsShape*>(source), static_cast<QsShape*>(copy));
            if (source->isOfType(EntityType::MeshSplitShape))
                splitShapeList.push_back(static_cast<QsShape*>(copy));
        }
        if (!needsMap && needsNodeMap(source))
            needsMap = true;
        pairs.emplace_back(source, copy);
        if (createdList)
            createdList->push_back(copy);
        return copy;
    }

    void copyChildren(ScenegraphNode* source, TransformGroup* copy)
    {
        const uint32_t count = source->getNumChildren();
        if (count == 0)
            return;
        copy->reserveChildren(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            Node* child = source->getChildAt(i);
            if (!isTransformGroup(child))
                continue;
            ScenegraphNode* childSource = static_cast<ScenegraphNode*>(child);
            TransformGroup* childCopy = copyNode(childSource);
            if (!childCopy)
                continue;
            copy->insertChild(childCopy, Node::APPEND);
            copyChildren(childSource, childCopy);
        }
    }

    TransformGroup* copySubtree(ScenegraphNode* source)
    {
        TransformGroup* copy = copyNode(source);
        if (copy)
            copyChildren(source, copy);
        return copy;
    }
};
} // namespace subtree_cloner_detail

TransformGroup* ScenegraphNode::cloneNode(ScenegraphNode* source, int32_t streamingMode, CloneNodeMap& nodeMap,
                                          std::vector<ScenegraphNode*>& createdList, CloneShapeMap& shapeMap,
                                          std::vector<QsShape*>& splitShapeList)
{
    using namespace subtree_cloner_detail;
    std::vector<std::pair<ScenegraphNode*, ScenegraphNode*>> pairs;
    SubtreeCopier copier{streamingMode, &nodeMap, pairs, &createdList, shapeMap, splitShapeList};
    TransformGroup* copy = nullptr;
    {
        EntityManager::IdBatchScope ids;
        copy = copier.copySubtree(source);
    }
    nodeMap.insert(pairs.begin(), pairs.end());
    return copy;
}

TransformGroup* ScenegraphNode::clone(ScenegraphNode* source, bool addToPhysics, bool callOnCreate,
                                      int32_t streamingMode, ScenegraphNode* newParent,
                                      splitShapeContext* splitShapeIds,
                                      std::vector<ScenegraphNode*>* removedSplitShapes)
{
    using namespace subtree_cloner_detail;
    CloneNodeMap nodeMap;
    CloneShapeMap shapeMap;
    std::vector<ScenegraphNode*> createdList;
    std::vector<QsShape*> splitShapeList;
    std::vector<std::pair<ScenegraphNode*, ScenegraphNode*>> pairs;

    SubtreeCopier copier{streamingMode, nullptr, pairs, callOnCreate ? &createdList : nullptr, shapeMap,
                         splitShapeList};
    TransformGroup* root = nullptr;
    {
        EntityManager::IdBatchScope ids;
        root = copier.copySubtree(source);
    }
    if (!root)
        return nullptr;
    if (copier.needsMap)
        nodeMap.insert(pairs.begin(), pairs.end());

    // Skinned shapes whose skeleton lies outside the subtree get one copy of it beside the source
    // skeleton; every later shape of that skeleton finds its bones in the node map and shares it.
    for (auto& pair : shapeMap)
    {
        QsShape* sourceShape = pair.first;
        QsShape* copyShape = pair.second;
        const QsShape::SkinData* skin = sourceShape->getSkinData();
        if ((sourceShape->getShapeFlags() & QsShape::SHAPE_SKINNED) == 0 || !skin || skin->boneCount == 0)
            continue;
        if (!anyBoneCopied(skin, nodeMap))
        {
            ScenegraphNode* firstBone = skin->bones[0];
            Node* boneParent = firstBone->getParent();
            if (boneParent)
            {
                TransformGroup* skeleton =
                    cloneNode(firstBone, streamingMode, nodeMap, createdList, shapeMap, splitShapeList);
                if (skeleton)
                    boneParent->insertChild(skeleton, Node::APPEND);
            }
        }
        if (!bindCopiedBones(sourceShape, copyShape, nodeMap))
        {
            copyShape->setShapeFlags(copyShape->getShapeFlags() &
                                     ~(QsShape::SHAPE_SKINNED | QsShape::SHAPE_SINGLE_WEIGHT));
            Log::getInstance().printWarning(
                "Warning: Skinned shape cloning failed. Not all transforms have been cloned '%s'.\n",
                nameOf(sourceShape));
        }
    }

    for (auto& pair : nodeMap)
    {
        ScenegraphNode* node = pair.first;
        if (!node->isOfType(EntityType::RawTransformGroup))
            continue;
        CharacterSet* set = static_cast<RawTransformGroup*>(node)->getCharacterSet();
        if (set && !set->getBoundNodes().empty() && set->getBoundNodes()[0] == node)
            CharacterSet::cloneForNodes(set, nodeMap);
    }

    if (newParent)
        newParent->insertChild(root, Node::APPEND);

    if (callOnCreate)
    {
        const uint32_t rootId = root->getId();
        runOnCreate(createdList);
        // A callback may have deleted the copy.
        if (EntityManager::getInstance().getEntity(rootId) != root)
            return nullptr;
    }

    if (splitShapeRegistration)
    {
        for (QsShape* shape : splitShapeList)
        {
            if (splitShapeRegistration(shape, streamingMode, splitShapeIds))
                continue;
            if (removedSplitShapes)
            {
                removedSplitShapes->push_back(shape);
                continue;
            }
            ScenegraphNode* doomed = shape;
            Node* parent = shape->getParent();
            if (parent && parent->isOfType(EntityType::LODTransformGroup))
                doomed = static_cast<ScenegraphNode*>(parent);
            if (doomed == root)
                root = nullptr;
            delete doomed;
            if (!root)
                break;
        }
    }

    if (addToPhysics && root)
        Bt2PhysicsContextManager::getContext()->addToPhysics(root);
    return root;
}

// --- Rebinding existing copies ---

void mapSubtreeByIndex(ScenegraphNode* source, ScenegraphNode* target, ScenegraphNode::CloneNodeMap& map)
{
    map[source] = target;
    const uint32_t count = std::min(source->getNumChildren(), target->getNumChildren());
    for (uint32_t i = 0; i < count; ++i)
    {
        Node* sourceChild = source->getChildAt(i);
        Node* targetChild = target->getChildAt(i);
        if (sourceChild && targetChild && sourceChild->isOfType(EntityType::ScenegraphNode) &&
            targetChild->isOfType(EntityType::ScenegraphNode))
        {
            mapSubtreeByIndex(static_cast<ScenegraphNode*>(sourceChild), static_cast<ScenegraphNode*>(targetChild),
                              map);
        }
    }
}

CharacterSet* ScenegraphNode::findCharacterSet(ScenegraphNode* root)
{
    for (uint32_t i = 0; i < root->getNumChildren(); ++i)
    {
        Node* child = root->getChildAt(i);
        if (child && child->isOfType(EntityType::RawTransformGroup))
        {
            if (CharacterSet* set = static_cast<RawTransformGroup*>(child)->getCharacterSet())
                return set;
        }
    }
    for (uint32_t i = 0; i < root->getNumChildren(); ++i)
    {
        Node* child = root->getChildAt(i);
        if (child && child->isOfType(EntityType::ScenegraphNode))
        {
            if (CharacterSet* set = findCharacterSet(static_cast<ScenegraphNode*>(child)))
                return set;
        }
    }
    return nullptr;
}

bool ScenegraphNode::cloneCharacterSetTo(ScenegraphNode* sourceRoot, ScenegraphNode* targetRoot)
{
    if (!sourceRoot || !targetRoot)
        return false;
    CharacterSet* set = findCharacterSet(sourceRoot);
    if (!set)
        return false;
    CloneNodeMap map;
    mapSubtreeByIndex(sourceRoot, targetRoot, map);
    return CharacterSet::cloneForNodes(set, map);
}

ScenegraphNode* findBoneHierarchyRoot(uint32_t count, ScenegraphNode* const* bones)
{
    using namespace subtree_cloner_detail;
    if (count == 0 || !bones[0])
        return nullptr;
    std::vector<ScenegraphNode*> firstChain;
    collectChain(bones[0], firstChain);
    size_t rootIndex = 0;
    for (uint32_t i = 1; i < count; ++i)
    {
        Node* current = bones[i];
        size_t found = firstChain.size();
        while (isTransformGroup(current))
        {
            auto it = std::find(firstChain.begin(), firstChain.end(), current);
            if (it != firstChain.end())
            {
                found = static_cast<size_t>(it - firstChain.begin());
                break;
            }
            current = current->getParent();
        }
        if (found == firstChain.size())
            return nullptr;
        rootIndex = std::max(rootIndex, found);
    }
    return firstChain[rootIndex];
}

bool QsShape::setShapeBones(ScenegraphNode* newRoot, ScenegraphNode* oldRoot, bool keepBind)
{
    using namespace subtree_cloner_detail;
    if (!mSkinData || mSkinData->boneCount == 0 || !newRoot)
        return false;
    const uint32_t count = mSkinData->boneCount;
    // Copied: binding replaces the skin data.
    const std::vector<ScenegraphNode*> bones = mSkinData->bones;
    ScenegraphNode* mappedNewRoot = newRoot;
    if (!oldRoot)
    {
        oldRoot = findBoneHierarchyRoot(count, bones.data());
        if (!oldRoot)
        {
            Log::getInstance().printError(
                "Error: setShapeBones for shape '%s' failed. Could not find bone hierachy root.\n", nameOf(this));
            return false;
        }
        // newRoot stands for the first bone: climb both sides in step up to the old root.
        Node* oldWalk = bones[0];
        Node* newWalk = newRoot;
        while (oldWalk != oldRoot)
        {
            oldWalk = oldWalk->getParent();
            newWalk = newWalk->getParent();
            if (!isTransformGroup(newWalk))
            {
                Log::getInstance().printError(
                    "Error: setShapeBones for shape '%s' failed. Hierarchy root not available for new bones '%s'.\n",
                    nameOf(this), nameOf(newRoot));
                return false;
            }
        }
        mappedNewRoot = static_cast<ScenegraphNode*>(newWalk);
    }

    CloneNodeMap map;
    mapSubtreeByIndex(oldRoot, mappedNewRoot, map);
    std::vector<ScenegraphNode*> counterparts(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        auto it = map.find(bones[i]);
        if (it == map.end())
        {
            Log::getInstance().printError("Error: setShapeBones for shape '%s' failed. Could not find new bone '%s'.\n",
                                          nameOf(this), nameOf(bones[i]));
            return false;
        }
        counterparts[i] = it->second;
    }
    setSkinBones(counterparts.data(), count, keepBind);
    return true;
}
