#pragma once
// The transform page's command: translation, rotation and scale (per component or whole vector),
// the solid-group and visibility switches, the clip distances, the object mask and the debug
// markers of transform groups. Most fields edit every selected node at once through a per-node
// array; the previous values of all nodes are captured once, by the first execute.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/editor/commands/ValueCommand.h"

class TransformGroup;

class TransformGroupCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_SOLID_GROUP = 0,
        FIELD_TRANSLATION_X = 1,
        FIELD_TRANSLATION_Y = 2,
        FIELD_TRANSLATION_Z = 3,
        FIELD_TRANSLATION = 4,
        // Degrees.
        FIELD_ROTATION_X = 5,
        FIELD_ROTATION_Y = 6,
        FIELD_ROTATION_Z = 7,
        // Radians: the notebook converts its three degree controls before it makes the command.
        FIELD_ROTATION = 8,
        FIELD_SCALE_X = 9,
        FIELD_SCALE_Y = 10,
        FIELD_SCALE_Z = 11,
        FIELD_SCALE = 12,
        FIELD_VISIBILITY = 13,
        FIELD_CLIP_DISTANCE = 14,
        FIELD_MIN_CLIP_DISTANCE = 15,
        FIELD_OBJECT_MASK = 16,
        FIELD_DEBUG_MARKER_TYPE = 17,
        FIELD_DEBUG_MARKER_COLOR = 18,
        FIELD_COUNT = 19
    };

    // node may be null (a prototype, or a multi-node command made by createForNodes).
    TransformGroupCommand(int32_t fieldId, TransformGroup* node, const AttributeValue& value, uint32_t executeMask,
                          uint32_t undoRedoMask);

    // A prototype of the field with its masks and a value of its type; null for an unknown field.
    static std::unique_ptr<TransformGroupCommand> createPrototype(int32_t fieldId);
    // The English name of the field (before translation).
    static const char* getFieldKey(int32_t fieldId);
    // How many values of the field's per-node array belong to each node: 1 or 3, 0 for the fields
    // without an array.
    static uint32_t getComponentsPerNode(int32_t fieldId);
    static bool isByteField(int32_t fieldId) { return fieldId == FIELD_SOLID_GROUP || fieldId == FIELD_VISIBILITY; }

    std::unique_ptr<ValueCommand> createForNodes(const AttributeValue& value,
                                                 const std::vector<ScenegraphNode*>& nodes) const override;
    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;
    // Per-node arrays compare element by element against the capture: translation and rotation
    // components to three decimals, switches as on/off, other numbers exactly. An edit that leaves
    // every node as it was therefore makes no undo entry. The other fields compare as every value
    // command does.
    bool hasChanged() const override;

    int32_t getFieldId() const { return fieldId; }
    TransformGroup* getNode() const { return node; }
    const std::vector<TransformGroup*>& getNodes() const { return nodes; }

    // A value rounded to thousandths as the change test sees it.
    static double roundToThousandths(float value);
    // Rebuilds the node's physics after its scale changed.
    static void rebuildPhysics(TransformGroup* node);

private:
    // The targets in order: the single node, or the list.
    std::vector<TransformGroup*> getTargets() const;
    // The current values of every target in the field's array layout.
    AttributeArray* captureValues(const std::vector<TransformGroup*>& targets) const;
    void applyArray(const std::vector<TransformGroup*>& targets, const AttributeArray& values);

    int32_t fieldId;
    TransformGroup* node;
    std::vector<TransformGroup*> nodes;
};
