// What the attribute commands share in their field tables: each field's translated name key, value
// type and the views it refreshes, plus the degree conversions of the angle fields; and the check
// that turns a selection into nodes of the command's kind.
#pragma once

#include <cstdint>
#include <vector>

#include "base/3d/scene/ScenegraphNode.h"

#include "app/editor/core/EditorUpdateFlags.h"

namespace command_fields
{
constexpr float DEGREES_TO_RADIANS = 0.017453294f;
constexpr float RADIANS_TO_DEGREES = 57.295776f;

struct FieldInfo
{
    const char* key;
    int32_t valueType;
    uint32_t executeMask;
    uint32_t undoRedoMask;
};

constexpr uint32_t VIEW = EditorUpdateFlags::UPDATE_VIEWPORT;
constexpr uint32_t VIEW_ATTRIBUTES = EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_ATTRIBUTES;
constexpr uint32_t TREE_VIEW_ATTRIBUTES = VIEW_ATTRIBUTES | EditorUpdateFlags::UPDATE_SCENE_TREE;

// The nodes as the command's node class T (entity type bits typeMask); false when any is null or of
// another kind, so that a command applies to the whole selection or not at all.
template <typename T>
bool castNodes(const std::vector<ScenegraphNode*>& nodes, uint64_t typeMask, std::vector<T*>& out)
{
    out.clear();
    out.reserve(nodes.size());
    for (ScenegraphNode* node : nodes)
    {
        if (node == nullptr || !node->isOfType(typeMask))
            return false;
        out.push_back(static_cast<T*>(node));
    }
    return true;
}
}
