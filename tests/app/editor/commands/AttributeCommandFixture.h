#pragma once
// An editor core without a window (the core tests' fixture) with a small scene below a root and the
// notebook's command road, so that edits run as the attributes notebook runs them.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/editor/commands/AttributeCommandDispatcher.h"
#include "app/editor/core/EditorCoreFixture.h"
#include "base/3d/scene/TransformGroup.h"

namespace editor_commands_test
{
using editor_core_test::EditorCoreTest;

class AttributeCommandTest : public EditorCoreTest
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
        dispatcher = std::make_unique<AttributeCommandDispatcher>(editor.get());
    }
    void TearDown() override
    {
        dispatcher.reset();
        editor.reset();
        delete root;
        EditorCoreTest::TearDown();
    }

    template <typename T>
    T* add(T* node, ScenegraphNode* parent = nullptr)
    {
        (parent != nullptr ? parent : root)->insertChild(node, Node::APPEND);
        return node;
    }
    void select(const std::vector<ScenegraphNode*>& nodes)
    {
        editor->clearSelection();
        for (ScenegraphNode* node : nodes)
            editor->addToSelection(node, false);
    }
    // One final change of control 1 with the given prototype.
    bool edit(std::unique_ptr<ValueCommand> prototype, const AttributeValue& value)
    {
        dispatcher->registerControl(1, std::move(prototype), false);
        return dispatcher->onValueChanged(1, value, false, nullptr);
    }
    size_t undoCount() const { return editor->getUndoStackSize(); }

    TransformGroup* root = nullptr;
    std::unique_ptr<AttributeCommandDispatcher> dispatcher;
};
} // namespace editor_commands_test
