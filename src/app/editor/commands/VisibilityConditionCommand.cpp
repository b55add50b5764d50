#include "app/editor/commands/VisibilityConditionCommand.h"

#include "app/editor/core/EditorUpdateFlags.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/misc/Entity.h"
#include "base/misc/TextTranslator.h"

namespace vis_command_detail
{
struct FieldInfo
{
    const char* key;
    int32_t valueType;
};

constexpr FieldInfo FIELDS[VisibilityConditionCommand::FIELD_COUNT] = {
    {"Vis. Cond. Use Parent", AttributeValue::TYPE_BOOL},
    {"Vis. Cond. Minute Of Day Start", AttributeValue::TYPE_INTEGER},
    {"Vis. Cond. Minute Of Day End", AttributeValue::TYPE_INTEGER},
    {"Vis. Cond. Day Of Year Start", AttributeValue::TYPE_INTEGER},
    {"Vis. Cond. Day Of Year End", AttributeValue::TYPE_INTEGER},
    {"Vis. Cond. Weather Required Mask", AttributeValue::TYPE_UNSIGNED_INTEGER},
    {"Vis. Cond. Weather Prevent Mask", AttributeValue::TYPE_UNSIGNED_INTEGER},
    {"Vis. Cond. Viewer Spaciality Required Mask", AttributeValue::TYPE_UNSIGNED_INTEGER},
    {"Vis. Cond. Viewer Spaciality Prevent Mask", AttributeValue::TYPE_UNSIGNED_INTEGER},
    {"Vis. Cond. Render Invisible", AttributeValue::TYPE_BOOL},
    {"Vis. Cond. Visible Shader Parameter", AttributeValue::TYPE_FLOAT},
};

constexpr uint32_t MASKS = EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_ATTRIBUTES;

bool hasOwnCondition(const TransformGroup* node)
{
    return node->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION);
}
} // namespace vis_command_detail

VisibilityConditionCommand::VisibilityConditionCommand(int32_t fieldId, TransformGroup* node,
                                                       const AttributeValue& value, uint32_t executeMask,
                                                       uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      fieldId(fieldId), node(node)
{
    newValue = value;
}

const char* VisibilityConditionCommand::getFieldKey(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < FIELD_COUNT ? vis_command_detail::FIELDS[fieldId].key : "Vis. Cond. Unknown";
}

std::unique_ptr<VisibilityConditionCommand> VisibilityConditionCommand::createPrototype(int32_t fieldId)
{
    if (fieldId < 0 || fieldId >= FIELD_COUNT)
        return nullptr;
    return std::make_unique<VisibilityConditionCommand>(
        fieldId, nullptr, AttributeValue::ofType(vis_command_detail::FIELDS[fieldId].valueType),
        vis_command_detail::MASKS, vis_command_detail::MASKS);
}

std::unique_ptr<ValueCommand> VisibilityConditionCommand::createForNode(const AttributeValue& value,
                                                                        ScenegraphNode* target) const
{
    if (target == nullptr || !target->isOfType(EntityType::TransformGroup))
        return nullptr;
    return std::make_unique<VisibilityConditionCommand>(fieldId, static_cast<TransformGroup*>(target), value,
                                                        executeMask, undoRedoMask);
}

bool VisibilityConditionCommand::execute()
{
    if (node != nullptr && oldValue.type == AttributeValue::TYPE_NONE)
    {
        hadCondition = vis_command_detail::hasOwnCondition(node);
        savedCondition = VisibilityCondition();
        if (hadCondition && node->getVisibilityCondition() != nullptr)
            savedCondition = node->getVisibilityCondition()->value;
    }
    return ValueCommand::execute();
}

uint64_t VisibilityConditionCommand::getMemorySize() const
{
    return sizeof(VisibilityConditionCommand);
}

void VisibilityConditionCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo)
{
    if (node == nullptr || fieldId < 0 || fieldId >= FIELD_COUNT)
        return;
    // The condition in effect (the node's own or the one it inherits) is where an edit starts.
    VisibilityCondition working;
    if (node->getVisibilityCondition() != nullptr)
        working = node->getVisibilityCondition()->value;

    bool useParent = false;
    switch (fieldId)
    {
    case FIELD_USE_PARENT:
        useParent = value.boolValue;
        if (!useParent && isUndo)
            working = savedCondition;
        previous.boolValue = !vis_command_detail::hasOwnCondition(node);
        break;
    case FIELD_MINUTE_OF_DAY_START:
        previous.intValue = working.minuteOfDayStart;
        working.minuteOfDayStart = static_cast<uint16_t>(value.intValue);
        break;
    case FIELD_MINUTE_OF_DAY_END:
        previous.intValue = working.minuteOfDayEnd;
        working.minuteOfDayEnd = static_cast<uint16_t>(value.intValue);
        break;
    case FIELD_DAY_OF_YEAR_START:
        previous.intValue = working.dayOfYearStart;
        working.dayOfYearStart = static_cast<uint16_t>(value.intValue);
        break;
    case FIELD_DAY_OF_YEAR_END:
        previous.intValue = working.dayOfYearEnd;
        working.dayOfYearEnd = static_cast<uint16_t>(value.intValue);
        break;
    case FIELD_WEATHER_REQUIRED_MASK:
        previous.intValue = working.weatherRequiredMask;
        working.weatherRequiredMask = value.intValue;
        break;
    case FIELD_WEATHER_PREVENT_MASK:
        previous.intValue = working.weatherPreventMask;
        working.weatherPreventMask = value.intValue;
        break;
    case FIELD_VIEWER_SPACIALITY_REQUIRED_MASK:
        previous.intValue = working.viewerSpacialityRequiredMask;
        working.viewerSpacialityRequiredMask = value.intValue;
        break;
    case FIELD_VIEWER_SPACIALITY_PREVENT_MASK:
        previous.intValue = working.viewerSpacialityPreventMask;
        working.viewerSpacialityPreventMask = value.intValue;
        break;
    case FIELD_RENDER_INVISIBLE:
        previous.boolValue = (working.renderInvisible & 0xFF) != 0;
        working.renderInvisible = value.boolValue ? 1 : 0;
        break;
    case FIELD_VISIBLE_SHADER_PARAMETER:
        previous.floatValue = working.visibleShaderParameter;
        working.visibleShaderParameter = value.floatValue;
        break;
    default:
        break;
    }

    if (useParent || (isUndo && !hadCondition))
    {
        node->setVisibilityCondition(nullptr, false);
        return;
    }
    // The command's own reference keeps the record alive until the node holds its reference.
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    VisibilityConditionRecord* record = registry.acquire(working);
    node->setVisibilityCondition(record, false);
    registry.release(record);
}
