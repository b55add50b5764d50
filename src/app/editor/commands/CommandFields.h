// What the attribute commands share in their field tables: each field's translated name key, value
// type and the views it refreshes, plus the degree conversions of the angle fields.
#pragma once

#include <cstdint>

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
}
