#include "app/editor/commands/TransformGroupCommand.h"

#include <cmath>

#include "app/editor/commands/CommandFields.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/post/NodeMarkerRenderer.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/Entity.h"
#include "base/misc/Log.h"
#include "base/misc/TextTranslator.h"

namespace tg_command_detail
{
using command_fields::FieldInfo;
using command_fields::DEGREES_TO_RADIANS;
using command_fields::RADIANS_TO_DEGREES;
using command_fields::VIEW;
using command_fields::VIEW_ATTRIBUTES;

constexpr uint32_t TREE_VIEW = EditorUpdateFlags::UPDATE_SCENE_TREE | EditorUpdateFlags::UPDATE_VIEWPORT;
constexpr uint32_t TREE_VIEW_ATTRIBUTES = TREE_VIEW | EditorUpdateFlags::UPDATE_ATTRIBUTES;

constexpr FieldInfo FIELDS[TransformGroupCommand::FIELD_COUNT] = {
    {"Solid Group", AttributeValue::TYPE_POINTER, TREE_VIEW, TREE_VIEW_ATTRIBUTES},
    {"Translation", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Translation", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Translation", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Translation", AttributeValue::TYPE_POINTER, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Rotation", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Rotation", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Rotation", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Rotation", AttributeValue::TYPE_POINTER, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Scale", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Scale", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Scale", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Scale", AttributeValue::TYPE_POINTER, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Visibility", AttributeValue::TYPE_POINTER, TREE_VIEW, TREE_VIEW_ATTRIBUTES},
    {"Clip Distance", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Min Clip Distance", AttributeValue::TYPE_POINTER, VIEW, VIEW_ATTRIBUTES},
    {"Object Mask", AttributeValue::TYPE_UNSIGNED_INTEGER, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Debug Marker Type", AttributeValue::TYPE_STRING, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Debug Marker Color", AttributeValue::TYPE_STRING, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
};

bool isKnownField(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < TransformGroupCommand::FIELD_COUNT;
}

const char* translatedName(int32_t fieldId)
{
    return TextTranslator::getInstance().translate(TransformGroupCommand::getFieldKey(fieldId));
}

// The component a per-component field edits (0 x, 1 y, 2 z).
int componentOf(int32_t fieldId)
{
    switch (fieldId)
    {
    case TransformGroupCommand::FIELD_TRANSLATION_X:
    case TransformGroupCommand::FIELD_ROTATION_X:
    case TransformGroupCommand::FIELD_SCALE_X:
        return 0;
    case TransformGroupCommand::FIELD_TRANSLATION_Y:
    case TransformGroupCommand::FIELD_ROTATION_Y:
    case TransformGroupCommand::FIELD_SCALE_Y:
        return 1;
    default:
        return 2;
    }
}

// The translated texts of a debug-marker table, in index order.
const char* markerText(bool types, uint32_t index)
{
    const char* key = types ? NodeMarkerRenderer::getMarkerTypeKey(index) : NodeMarkerRenderer::getColorKey(index);
    return TextTranslator::getInstance().translate(key);
}
} // namespace tg_command_detail

TransformGroupCommand::TransformGroupCommand(int32_t fieldId, TransformGroup* node, const AttributeValue& value,
                                             uint32_t executeMask, uint32_t undoRedoMask)
    : ValueCommand(tg_command_detail::translatedName(fieldId), executeMask, undoRedoMask), fieldId(fieldId), node(node)
{
    newValue = value;
}

const char* TransformGroupCommand::getFieldKey(int32_t fieldId)
{
    return tg_command_detail::isKnownField(fieldId) ? tg_command_detail::FIELDS[fieldId].key : "Transform Unknown";
}

std::unique_ptr<TransformGroupCommand> TransformGroupCommand::createPrototype(int32_t fieldId)
{
    if (!tg_command_detail::isKnownField(fieldId))
        return nullptr;
    const tg_command_detail::FieldInfo& field = tg_command_detail::FIELDS[fieldId];
    return std::make_unique<TransformGroupCommand>(fieldId, nullptr, AttributeValue::ofType(field.valueType),
                                                   field.executeMask, field.undoRedoMask);
}

uint32_t TransformGroupCommand::getComponentsPerNode(int32_t fieldId)
{
    switch (fieldId)
    {
    case FIELD_TRANSLATION:
    case FIELD_ROTATION:
    case FIELD_SCALE:
        return 3;
    case FIELD_OBJECT_MASK:
    case FIELD_DEBUG_MARKER_TYPE:
    case FIELD_DEBUG_MARKER_COLOR:
        return 0;
    default:
        return tg_command_detail::isKnownField(fieldId) ? 1 : 0;
    }
}

std::unique_ptr<ValueCommand> TransformGroupCommand::createForNodes(const AttributeValue& value,
                                                                    const std::vector<ScenegraphNode*>& targets) const
{
    if (targets.empty())
        return nullptr;
    std::vector<TransformGroup*> groups;
    if (!command_fields::castNodes(targets, EntityType::TransformGroup, groups))
        return nullptr;
    auto command = std::make_unique<TransformGroupCommand>(fieldId, nullptr, value, executeMask, undoRedoMask);
    command->nodes = std::move(groups);
    return command;
}

std::unique_ptr<ValueCommand> TransformGroupCommand::createForNode(const AttributeValue& value,
                                                                   ScenegraphNode* target) const
{
    if (target == nullptr || !target->isOfType(EntityType::TransformGroup))
        return nullptr;
    return std::make_unique<TransformGroupCommand>(fieldId, static_cast<TransformGroup*>(target), value, executeMask,
                                                   undoRedoMask);
}

std::vector<TransformGroup*> TransformGroupCommand::getTargets() const
{
    if (node != nullptr)
        return {node};
    return nodes;
}

AttributeArray* TransformGroupCommand::captureValues(const std::vector<TransformGroup*>& targets) const
{
    auto capture = std::make_unique<AttributeArray>();
    const int component = tg_command_detail::componentOf(fieldId);
    for (TransformGroup* target : targets)
    {
        switch (fieldId)
        {
        case FIELD_SOLID_GROUP:
            capture->bytes.push_back(target->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP) ? 1 : 0);
            break;
        case FIELD_VISIBILITY:
            capture->bytes.push_back(target->getVisibility() ? 1 : 0);
            break;
        case FIELD_TRANSLATION_X:
        case FIELD_TRANSLATION_Y:
        case FIELD_TRANSLATION_Z:
            capture->floats.push_back(target->getTranslation()[component]);
            break;
        case FIELD_ROTATION_X:
        case FIELD_ROTATION_Y:
        case FIELD_ROTATION_Z:
            capture->floats.push_back(target->getRotation()[component] * tg_command_detail::RADIANS_TO_DEGREES);
            break;
        case FIELD_SCALE_X:
        case FIELD_SCALE_Y:
        case FIELD_SCALE_Z:
            capture->floats.push_back(target->getScale()[component]);
            break;
        case FIELD_TRANSLATION:
        case FIELD_ROTATION:
        case FIELD_SCALE:
        {
            const Vector3& current = fieldId == FIELD_TRANSLATION ? target->getTranslation()
                                     : fieldId == FIELD_ROTATION  ? target->getRotation()
                                                                  : target->getScale();
            capture->floats.insert(capture->floats.end(), {current.x, current.y, current.z});
            break;
        }
        case FIELD_CLIP_DISTANCE:
            capture->floats.push_back(target->getClipDistance());
            break;
        case FIELD_MIN_CLIP_DISTANCE:
            capture->floats.push_back(target->getMinClipDistance());
            break;
        default:
            break;
        }
    }
    return capture.release();
}

void TransformGroupCommand::applyArray(const std::vector<TransformGroup*>& targets, const AttributeArray& values)
{
    const int component = tg_command_detail::componentOf(fieldId);
    for (size_t i = 0; i < targets.size(); ++i)
    {
        TransformGroup* target = targets[i];
        switch (fieldId)
        {
        case FIELD_SOLID_GROUP:
        {
            bool on = values.bytes[i] != 0;
            if (on != target->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP))
                target->setLockedGroup(on);
            break;
        }
        case FIELD_VISIBILITY:
            // Only a real change notifies the subtree.
            target->setVisibility(values.bytes[i] != 0);
            break;
        case FIELD_TRANSLATION_X:
        case FIELD_TRANSLATION_Y:
        case FIELD_TRANSLATION_Z:
        {
            Vector3 translation = target->getTranslation();
            translation[component] = values.floats[i];
            target->setTranslation(translation);
            break;
        }
        case FIELD_TRANSLATION:
            target->setTranslation(Vector3(values.floats[3 * i], values.floats[3 * i + 1], values.floats[3 * i + 2]));
            break;
        case FIELD_ROTATION_X:
        case FIELD_ROTATION_Y:
        case FIELD_ROTATION_Z:
        {
            Vector3 rotation = target->getRotation();
            rotation[component] = values.floats[i] * tg_command_detail::DEGREES_TO_RADIANS;
            target->setRotation(rotation);
            break;
        }
        case FIELD_ROTATION:
            target->setRotation(Vector3(values.floats[3 * i], values.floats[3 * i + 1], values.floats[3 * i + 2]));
            break;
        case FIELD_SCALE_X:
        case FIELD_SCALE_Y:
        case FIELD_SCALE_Z:
        {
            Vector3 scale = target->getScale();
            const float oldComponent = scale[component];
            scale[component] = values.floats[i];
            target->setScale(scale);
            if (oldComponent != scale[component])
                rebuildPhysics(target);
            break;
        }
        case FIELD_SCALE:
        {
            const Vector3 oldScale = target->getScale();
            const Vector3 scale(values.floats[3 * i], values.floats[3 * i + 1], values.floats[3 * i + 2]);
            target->setScale(scale);
            if (oldScale.x != scale.x || oldScale.y != scale.y || oldScale.z != scale.z)
                rebuildPhysics(target);
            break;
        }
        case FIELD_CLIP_DISTANCE:
            target->setClipDistance(values.floats[i]);
            break;
        case FIELD_MIN_CLIP_DISTANCE:
            target->setMinClipDistance(values.floats[i]);
            break;
        default:
            break;
        }
    }
}

void TransformGroupCommand::rebuildPhysics(TransformGroup* target)
{
    // The bodies of the subtree were built at the old scale; they are taken out and built again.
    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    if (context == nullptr)
        return;
    for (uint32_t i = 0; i < target->getNumChildren(); ++i)
    {
        Node* child = target->getChildAt(i);
        if (child != nullptr && child->isOfType(EntityType::TransformGroup))
            context->removeFromPhysics(static_cast<ScenegraphNode*>(child));
    }
    if (target->getPhysicsObject() != nullptr)
        target->getPhysicsObject()->detach();
    context->addToPhysics(target);
}

void TransformGroupCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool /*isUndo*/)
{
    const std::vector<TransformGroup*> targets = getTargets();
    if (targets.empty() || !tg_command_detail::isKnownField(fieldId))
        return;

    if (fieldId == FIELD_OBJECT_MASK)
    {
        TransformGroup* target = targets.front();
        previous.intValue = target->getObjectMask();
        target->setObjectMask(value.intValue);
        return;
    }
    if (fieldId == FIELD_DEBUG_MARKER_TYPE || fieldId == FIELD_DEBUG_MARKER_COLOR)
    {
        TransformGroup* target = targets.front();
        const bool types = fieldId == FIELD_DEBUG_MARKER_TYPE;
        const uint32_t count = types ? NodeMarkerRenderer::NUM_MARKER_TYPES : NodeMarkerRenderer::NUM_COLORS;
        uint32_t current = types ? target->getDebugMarkerShape() : target->getDebugMarkerColor();
        if (current >= count)
            current = 0;
        previous.stringValue = tg_command_detail::markerText(types, current);
        uint32_t index = 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            if (value.stringValue == tg_command_detail::markerText(types, i))
            {
                index = i;
                break;
            }
        }
        if (types)
            target->setDebugMarkerShape(static_cast<uint8_t>(index));
        else
            target->setDebugMarkerColor(static_cast<uint8_t>(index));
        return;
    }

    // The per-node array fields. A payload that does not cover every node would be read past its
    // end; it is refused and the nodes stay as they are.
    const AttributeArray* values = value.getArray();
    const size_t needed = targets.size() * getComponentsPerNode(fieldId);
    const size_t available =
        values == nullptr ? 0 : (isByteField(fieldId) ? values->bytes.size() : values->floats.size());
    if (values == nullptr || available < needed)
    {
        Log::getInstance().printError("Error: Attribute '%s' needs %zu values for %zu nodes but got %zu.\n",
                                      getFieldKey(fieldId), needed, targets.size(), available);
        return;
    }

    if (oldValue.pointerValue == nullptr)
        previous.pointerValue = captureValues(targets);
    else
        previous.pointerValue = oldValue.pointerValue;
    applyArray(targets, *values);
}

double TransformGroupCommand::roundToThousandths(float value)
{
    const double scaled = 1000.0 * static_cast<double>(value) + (value >= 0.0f ? 0.5 : -0.5);
    if (scaled < -2147483648.0 || scaled > 2147483647.0)
        return scaled * 0.001;
    return std::floor(scaled) * 0.001;
}

bool TransformGroupCommand::hasChanged() const
{
    const AttributeArray* now = newValue.getArray();
    const AttributeArray* before = oldValue.getArray();
    const size_t count = (node != nullptr ? 1 : nodes.size()) * getComponentsPerNode(fieldId);
    if (now == nullptr || before == nullptr || now == before || count == 0)
        return ValueCommand::hasChanged();
    if (isByteField(fieldId))
    {
        if (now->bytes.size() < count || before->bytes.size() < count)
            return ValueCommand::hasChanged();
        for (size_t i = 0; i < count; ++i)
        {
            if ((now->bytes[i] != 0) != (before->bytes[i] != 0))
                return true;
        }
        return false;
    }
    if (now->floats.size() < count || before->floats.size() < count)
        return ValueCommand::hasChanged();
    const bool component = (fieldId >= FIELD_TRANSLATION_X && fieldId <= FIELD_TRANSLATION_Z) ||
                           (fieldId >= FIELD_ROTATION_X && fieldId <= FIELD_ROTATION_Z);
    for (size_t i = 0; i < count; ++i)
    {
        // Components typed into the notebook count to three decimals (rotations in degrees).
        const bool differs = component ? roundToThousandths(now->floats[i]) != roundToThousandths(before->floats[i])
                                       : now->floats[i] != before->floats[i];
        if (differs)
            return true;
    }
    return false;
}
