#pragma once
// The command that adds one new node to the scene: an empty transform group, a light, a camera, an
// audio source, a spline, a spline surface, one of six primitive shapes, a note or a procedural
// placement height manipulator. The node is built by the first execute, kept by the command while
// it is undone and attached again by a redo, so redo gives back the same node object.
#include <cstdint>

#include "app/editor/commands/AttributeValue.h"
#include "app/editor/core/IEditorCommand.h"

class QsEditor;
class ScenegraphNode;

class CreateCommand : public IEditorCommand
{
public:
    enum Kind : int32_t
    {
        KIND_TRANSFORM_GROUP = 0,
        KIND_LIGHT = 1,
        KIND_CAMERA = 2,
        KIND_AUDIO_SOURCE = 3,
        KIND_SPLINE = 4,
        KIND_SPLINE_SURFACE = 5,
        KIND_CUBE = 6,
        KIND_PLANE = 7,
        KIND_CYLINDER = 8,
        KIND_SPHERE = 9,
        KIND_PYRAMID = 10,
        KIND_CONE = 11,
        KIND_NOTE = 12,
        KIND_HEIGHT_MANIPULATOR = 13
    };
    // Scene tree, viewport and clear selection.
    static constexpr uint32_t UNDO_REDO_MASK = 38;
    // Scene tree, viewport and frame: the mask of the Create menu and of grouping nothing.
    static constexpr uint32_t CREATE_MASK = 22;

    // Builds the height-manipulator node from its mesh file; null (with the error logged) when the
    // file cannot be used. Installed by the procedural placement side, which owns that file format.
    using HeightManipulatorFactory = ScenegraphNode* (*)(const char* fileName);
    static void setHeightManipulatorFactory(HeightManipulatorFactory factory);

    // parameter's text is the sound file (audio source) or the mesh file (height manipulator);
    // parent may be null, and then the node is built but not attached.
    CreateCommand(QsEditor* editor, int32_t kind, ScenegraphNode* parent, const AttributeValue& parameter,
                  uint32_t executeMask);
    // Destroys the node when the command holds it (undone, or never attached).
    ~CreateCommand() override;

    // True also when nothing was built (an unknown kind) or there is no parent.
    bool execute() override;
    void undo() override;
    uint64_t getMemorySize() const override;

    // The English command name of the kind (before translation).
    static const char* getKindKey(int32_t kind);

    int32_t getKind() const { return kind; }
    ScenegraphNode* getNode() const { return node; }
    ScenegraphNode* getParent() const { return parent; }
    bool isHeld() const { return held; }

private:
    ScenegraphNode* buildNode() const;

    QsEditor* editor;
    int32_t kind;
    ScenegraphNode* node = nullptr;
    ScenegraphNode* parent;
    bool held = false;
    // Whether the node ever went into the scene; a node that never did stays the command's.
    bool attached = false;
    AttributeValue parameter;
};
