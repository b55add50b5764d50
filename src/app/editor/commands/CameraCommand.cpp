#include "app/editor/commands/CameraCommand.h"

#include "app/editor/commands/CommandFields.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "base/3d/scene/Camera.h"
#include "base/misc/Entity.h"
#include "base/misc/TextTranslator.h"

namespace camera_command_detail
{
using command_fields::FieldInfo;
using command_fields::DEGREES_TO_RADIANS;
using command_fields::RADIANS_TO_DEGREES;
using command_fields::VIEW;
using command_fields::VIEW_ATTRIBUTES;


constexpr FieldInfo FIELDS[CameraCommand::FIELD_COUNT] = {
    {"Camera Field of View", AttributeValue::TYPE_FLOAT, VIEW, VIEW_ATTRIBUTES},
    {"Camera Near Clip", AttributeValue::TYPE_FLOAT, VIEW, VIEW_ATTRIBUTES},
    {"Camera Far Clip", AttributeValue::TYPE_FLOAT, VIEW, VIEW_ATTRIBUTES},
    {"Orthographic Projection", AttributeValue::TYPE_BOOL, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Orthographic Height", AttributeValue::TYPE_FLOAT, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
};
} // namespace camera_command_detail

CameraCommand::CameraCommand(int32_t fieldId, Camera* camera, const AttributeValue& value, uint32_t executeMask,
                             uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      fieldId(fieldId), camera(camera)
{
    newValue = value;
}

const char* CameraCommand::getFieldKey(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < FIELD_COUNT ? camera_command_detail::FIELDS[fieldId].key : "Camera Unknown";
}

std::unique_ptr<CameraCommand> CameraCommand::createPrototype(int32_t fieldId)
{
    if (fieldId < 0 || fieldId >= FIELD_COUNT)
        return nullptr;
    const camera_command_detail::FieldInfo& field = camera_command_detail::FIELDS[fieldId];
    return std::make_unique<CameraCommand>(fieldId, nullptr, AttributeValue::ofType(field.valueType), field.executeMask,
                                           field.undoRedoMask);
}

std::unique_ptr<ValueCommand> CameraCommand::createForNode(const AttributeValue& value, ScenegraphNode* node) const
{
    if (node == nullptr || !node->isOfType(EntityType::Camera))
        return nullptr;
    return std::make_unique<CameraCommand>(fieldId, static_cast<Camera*>(node), value, executeMask, undoRedoMask);
}

void CameraCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool /*isUndo*/)
{
    if (camera == nullptr)
        return;
    switch (fieldId)
    {
    case FIELD_FIELD_OF_VIEW:
        previous.floatValue = camera->getFovY() * camera_command_detail::RADIANS_TO_DEGREES;
        camera->setFovY(value.floatValue * camera_command_detail::DEGREES_TO_RADIANS);
        break;
    case FIELD_NEAR_CLIP:
        previous.floatValue = camera->getNearClip();
        camera->setNearClip(value.floatValue);
        break;
    case FIELD_FAR_CLIP:
        previous.floatValue = camera->getFarClip();
        camera->setFarClip(value.floatValue);
        break;
    case FIELD_ORTHOGRAPHIC:
        previous.boolValue = camera->isOrthographic();
        camera->setOrthographic(value.boolValue);
        break;
    case FIELD_ORTHOGRAPHIC_HEIGHT:
        previous.floatValue = camera->getOrthographicHeight();
        camera->setOrthographicHeight(value.floatValue);
        break;
    default:
        break;
    }
}
