#pragma once
// The visibility-condition page's command: one of the eleven fields of a transform group's own
// condition (time of day, day of year, weather, viewer spaciality, render-invisible, shader
// parameter), or the switch that gives the condition up in favour of the parent's. Conditions are
// shared records of the registry, so an edit interns the changed value and moves the node onto it.
#include <cstdint>
#include <memory>

#include "app/editor/commands/ValueCommand.h"
#include "base/3d/scene/VisibilityCondition.h"

class TransformGroup;

class VisibilityConditionCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        // True: the node uses its parent's condition (has none of its own).
        FIELD_USE_PARENT = 0,
        FIELD_MINUTE_OF_DAY_START = 1,
        FIELD_MINUTE_OF_DAY_END = 2,
        FIELD_DAY_OF_YEAR_START = 3,
        FIELD_DAY_OF_YEAR_END = 4,
        FIELD_WEATHER_REQUIRED_MASK = 5,
        FIELD_WEATHER_PREVENT_MASK = 6,
        FIELD_VIEWER_SPACIALITY_REQUIRED_MASK = 7,
        FIELD_VIEWER_SPACIALITY_PREVENT_MASK = 8,
        FIELD_RENDER_INVISIBLE = 9,
        FIELD_VISIBLE_SHADER_PARAMETER = 10,
        FIELD_COUNT = 11
    };

    VisibilityConditionCommand(int32_t fieldId, TransformGroup* node, const AttributeValue& value, uint32_t executeMask,
                               uint32_t undoRedoMask);

    // A prototype of the field with its masks and a value of its type; null for an unknown field.
    static std::unique_ptr<VisibilityConditionCommand> createPrototype(int32_t fieldId);
    static const char* getFieldKey(int32_t fieldId);

    // The first execute also remembers the node's own condition, which an undo of "use parent"
    // brings back.
    bool execute() override;
    // The size of this record; the condition is part of it.
    uint64_t getMemorySize() const override;
    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    TransformGroup* getNode() const { return node; }

private:
    int32_t fieldId;
    bool hadCondition = false;
    VisibilityCondition savedCondition;
    TransformGroup* node;
};
