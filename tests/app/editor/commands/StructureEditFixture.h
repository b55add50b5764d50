#pragma once
// An editor core without a window over a small scene, for the commands that change the shape of the
// scene graph: a readable fingerprint of a subtree (names, ids, kinds, placement and flags in child
// order) tells whether an undo gave back exactly what was there.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/core/EditorCoreFixture.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "base/misc/EngineServices.h"
#include "base/misc/EntityManager.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/3d/scene/Geometry.h"

namespace editor_commands_test
{
using editor_core_test::EditorCoreTest;

inline std::string fingerprint(Node* node, int depth = 0)
{
    char line[512];
    ScenegraphNode* scene = static_cast<ScenegraphNode*>(node);
    ScenegraphNode::updateWorldTransform(scene);
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(scene);
    const Matrix4x4& local = scene->getLocalMatrix();
    std::snprintf(line, sizeof(line), "%*s%s #%u type=%llx flags=%x local=(%.4f %.4f %.4f|%.4f %.4f %.4f) "
                                      "world=(%.4f %.4f %.4f) registered=%d",
                  depth * 2, "", node->getName() != nullptr ? node->getName() : "", node->getId(),
                  static_cast<unsigned long long>(node->getTypeMask()),
                  scene->getFlags() & ~(ScenegraphNode::FLAG_WORLD_DIRTY | ScenegraphNode::FLAG_BOUNDS_DIRTY |
                                        ScenegraphNode::FLAG_CHANGED | ScenegraphNode::FLAG_QUEUED |
                                        ScenegraphNode::FLAG_COMPONENTS_STALE),
                  local.m[3][0], local.m[3][1], local.m[3][2], local.m[0][0], local.m[1][1], local.m[2][2],
                  world.m[3][0], world.m[3][1], world.m[3][2],
                  EntityManager::getInstance().getEntity(node->getId()) == node ? 1 : 0);
    std::string text = line;
    if (node->isOfType(EntityType::QsShape))
    {
        const Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
        const IndexedTriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
        if (set != nullptr)
            text += " triangles=" + std::to_string(set->mNumIndices / 3);
    }
    text += "\n";
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        text += fingerprint(node->getChildAt(i), depth + 1);
    return text;
}

class StructureEditTest : public EditorCoreTest
{
protected:
    void SetUp() override
    {
        EditorCoreTest::SetUp();
        // A budget of 10 MB (1 % of the memory), so that every step of a test stays undoable.
        makeEditor("<editor/>", 1000000000);
        attachPanels();
        root = new TransformGroup("root");
        panels.root = root;
        previousDevice = EngineServices::getInstance().renderDevice;
        EngineServices::getInstance().renderDevice = &device;
        // The editor keeps the meshes' CPU data after upload, as the engine start tells it.
        previousKeepMeshData = EngineServices::getInstance().keepMeshData;
        EngineServices::getInstance().keepMeshData = true;
    }
    void TearDown() override
    {
        editor.reset();
        delete root;
        EngineServices::getInstance().renderDevice = previousDevice;
        EngineServices::getInstance().keepMeshData = previousKeepMeshData;
        EditorCoreTest::TearDown();
    }

    template <typename T>
    T* add(T* node, ScenegraphNode* parent = nullptr)
    {
        (parent != nullptr ? parent : root)->insertChild(node, Node::APPEND);
        return node;
    }
    TransformGroup* group(const char* name, ScenegraphNode* parent = nullptr, Vector3 translation = Vector3())
    {
        TransformGroup* node = add(new TransformGroup(name), parent);
        node->setTranslation(translation);
        return node;
    }
    void select(const std::vector<ScenegraphNode*>& nodes)
    {
        editor->clearSelection();
        for (ScenegraphNode* node : nodes)
            editor->addToSelection(node, false);
        editor->onSelectionChanged(false, false);
    }
    std::vector<std::string> childNames(Node* parent) const
    {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < parent->getNumChildren(); ++i)
            names.push_back(parent->getChildAt(i)->getName());
        return names;
    }
    size_t undoCount() const { return editor->getUndoStackSize(); }

    TransformGroup* root = nullptr;
    NullRenderDevice device;
    IRenderDevice* previousDevice = nullptr;
    bool previousKeepMeshData = false;
};
} // namespace editor_commands_test
