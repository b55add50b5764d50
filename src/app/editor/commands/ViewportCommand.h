#pragma once
// The undoable change of one transform component (translation, rotation or scale) of one transform
// group, as the viewport makes it. It refers to the node and owns nothing.
#include <cstdint>

#include "app/editor/core/IEditorCommand.h"
#include "base/misc/Vector3.h"

class TransformGroup;

class ViewportCommand : public IEditorCommand
{
public:
    static constexpr int32_t KIND_TRANSLATION = 0;
    static constexpr int32_t KIND_ROTATION = 1;
    static constexpr int32_t KIND_SCALE = 2;
    // Undo and redo refresh the viewport and the attributes.
    static constexpr uint32_t UNDO_MASK = 12;

    // Rotations are Euler angles in radians as the node stores them.
    ViewportCommand(int32_t kind, TransformGroup* node, const Vector3& previousValue, const Vector3& newValue,
                    uint32_t executeMask);

    // False when the new value equals the previous one: there is nothing to undo then.
    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override { return 64; }

    // The node's component of the kind, its stale components refreshed from its matrix first.
    static Vector3 readComponent(TransformGroup* node, int32_t kind);

private:
    void write(const Vector3& value);

    int32_t kind;
    TransformGroup* node;
    Vector3 previousValue;
    Vector3 newValue;
};
