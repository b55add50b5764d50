#include "app/editor/commands/PhysicsRBObjectCommand.h"

#include "app/editor/commands/CommandFields.h"
#include "base/3d/physics/Bt2PhysicsContextManager.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/Entity.h"
#include "base/misc/Log.h"
#include "base/misc/TextTranslator.h"

namespace physics_command_detail
{
using command_fields::FieldInfo;

constexpr uint32_t ATTRIBUTES = EditorUpdateFlags::UPDATE_ATTRIBUTES;
constexpr int32_t P = AttributeValue::TYPE_POINTER;
constexpr int32_t F = AttributeValue::TYPE_FLOAT;
constexpr int32_t U = AttributeValue::TYPE_UNSIGNED_INTEGER;

constexpr FieldInfo FIELDS[PhysicsRBObjectCommand::FIELD_COUNT] = {
    {"Physics Rigid Body", P, ATTRIBUTES, ATTRIBUTES},
    {"Physics Rigid Body Type", AttributeValue::TYPE_STRING, 0, ATTRIBUTES},
    {"Physics Trigger", P, 0, ATTRIBUTES},
    {"Physics Compound", P, 0, ATTRIBUTES},
    {"Physics Collision", P, 0, ATTRIBUTES},
    {"Physics Collision Filter Group", U, 0, ATTRIBUTES},
    {"Physics Collision Filter Mask", U, 0, ATTRIBUTES},
    {"Physics Restitution", F, 0, ATTRIBUTES},
    {"Physics Static Friction", F, 0, ATTRIBUTES},
    {"Physics Dynamic Friction", F, 0, ATTRIBUTES},
    // The damping fields have no texts of their own.
    {"Physics Unknown", F, 0, ATTRIBUTES},
    {"Physics Unknown", F, 0, ATTRIBUTES},
    {"Physics Density", F, 0, ATTRIBUTES},
    {"Physics Solver Iteration Count", AttributeValue::TYPE_INTEGER, 0, ATTRIBUTES},
};

bool isKnownField(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < PhysicsRBObjectCommand::FIELD_COUNT;
}

uint32_t switchBit(int32_t fieldId)
{
    switch (fieldId)
    {
    case PhysicsRBObjectCommand::FIELD_RIGID_BODY:
        return PhysicsObject::FLAG_RIGID_BODY;
    case PhysicsRBObjectCommand::FIELD_TRIGGER:
        return PhysicsObject::FLAG_TRIGGER;
    case PhysicsRBObjectCommand::FIELD_COMPOUND:
        return PhysicsObject::FLAG_COMPOUND;
    case PhysicsRBObjectCommand::FIELD_COLLISION:
        return PhysicsObject::FLAG_COLLISION_ENABLED;
    default:
        return 0;
    }
}

Bt2PhysicsRBObject* bodyOf(TransformGroup* node)
{
    return dynamic_cast<Bt2PhysicsRBObject*>(node->getPhysicsObject());
}

constexpr uint32_t TYPE_BITS = PhysicsObject::FLAG_STATIC | PhysicsObject::FLAG_DYNAMIC | PhysicsObject::FLAG_KINEMATIC;
} // namespace physics_command_detail

PhysicsRBObjectCommand::PhysicsRBObjectCommand(int32_t fieldId, TransformGroup* node, const AttributeValue& value,
                                               uint32_t executeMask, uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      fieldId(fieldId), node(node)
{
    newValue = value;
}

const char* PhysicsRBObjectCommand::getFieldKey(int32_t fieldId)
{
    return physics_command_detail::isKnownField(fieldId) ? physics_command_detail::FIELDS[fieldId].key
                                                         : "Physics Unknown";
}

bool PhysicsRBObjectCommand::isByteField(int32_t fieldId)
{
    return physics_command_detail::switchBit(fieldId) != 0;
}

std::unique_ptr<PhysicsRBObjectCommand> PhysicsRBObjectCommand::createPrototype(int32_t fieldId)
{
    if (!physics_command_detail::isKnownField(fieldId))
        return nullptr;
    const physics_command_detail::FieldInfo& field = physics_command_detail::FIELDS[fieldId];
    return std::make_unique<PhysicsRBObjectCommand>(fieldId, nullptr, AttributeValue::ofType(field.valueType),
                                                    field.executeMask, field.undoRedoMask);
}

std::unique_ptr<ValueCommand> PhysicsRBObjectCommand::createForNodes(const AttributeValue& value,
                                                                     const std::vector<ScenegraphNode*>& targets) const
{
    if (targets.empty())
        return nullptr;
    std::vector<TransformGroup*> groups;
    if (!command_fields::castNodes(targets, EntityType::TransformGroup, groups))
        return nullptr;
    auto command = std::make_unique<PhysicsRBObjectCommand>(fieldId, nullptr, value, executeMask, undoRedoMask);
    command->nodes = std::move(groups);
    return command;
}

std::unique_ptr<ValueCommand> PhysicsRBObjectCommand::createForNode(const AttributeValue& value,
                                                                    ScenegraphNode* target) const
{
    if (target == nullptr || !target->isOfType(EntityType::TransformGroup))
        return nullptr;
    return std::make_unique<PhysicsRBObjectCommand>(fieldId, static_cast<TransformGroup*>(target), value,
                                                    executeMask, undoRedoMask);
}

std::vector<TransformGroup*> PhysicsRBObjectCommand::getTargets() const
{
    if (node != nullptr)
        return {node};
    return nodes;
}

void PhysicsRBObjectCommand::rebuildPhysics(TransformGroup* target)
{
    PhysicsObject* object = target->getPhysicsObject();
    if (object == nullptr)
        return;
    PhysicsObject* copy = object->clone(target);
    if (copy == nullptr)
        return;
    target->setPhysicsObject(copy);
    if (Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext())
        context->addToPhysics(target);
}

void PhysicsRBObjectCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo)
{
    const std::vector<TransformGroup*> targets = getTargets();
    if (targets.empty() || !physics_command_detail::isKnownField(fieldId))
        return;
    if (isByteField(fieldId))
    {
        applyBytes(targets, previous, value);
        return;
    }
    const bool first = captured.empty();
    for (size_t i = 0; i < targets.size(); ++i)
    {
        Bt2PhysicsRBObject* body = physics_command_detail::bodyOf(targets[i]);
        AttributeValue before = value;
        if (isUndo)
        {
            // Each node gets its own previous value back.
            if (body != nullptr && i < captured.size() && captured[i].type != AttributeValue::TYPE_NONE)
                applyToBody(targets[i], *body, before, captured[i]);
            continue;
        }
        if (body != nullptr)
            applyToBody(targets[i], *body, before, value);
        else
            before = AttributeValue();
        if (first)
            captured.push_back(before);
    }
    for (const AttributeValue& before : captured)
    {
        // The previous value shown is the first node's that has a body.
        if (before.type != AttributeValue::TYPE_NONE)
        {
            if (!isUndo)
                previous = before;
            break;
        }
    }
}

void PhysicsRBObjectCommand::applyBytes(const std::vector<TransformGroup*>& targets, AttributeValue& previous,
                                        const AttributeValue& value)
{
    const AttributeArray* values = value.getArray();
    if (values == nullptr || values->bytes.size() < targets.size())
    {
        Log::getInstance().printError("Error: Attribute '%s' needs %zu values for %zu nodes but got %zu.\n",
                                      getFieldKey(fieldId), targets.size(), targets.size(),
                                      values == nullptr ? size_t(0) : values->bytes.size());
        return;
    }
    const uint32_t bit = physics_command_detail::switchBit(fieldId);
    if (oldValue.pointerValue == nullptr)
    {
        auto capture = std::make_unique<AttributeArray>();
        for (TransformGroup* target : targets)
        {
            const PhysicsObject* object = target->getPhysicsObject();
            const bool on = fieldId == FIELD_RIGID_BODY
                                ? object != nullptr && (object->getFlags() & bit) != 0
                                : physics_command_detail::bodyOf(target) != nullptr &&
                                      (physics_command_detail::bodyOf(target)->getFlags() & bit) != 0;
            capture->bytes.push_back(on ? 1 : 0);
        }
        previous.pointerValue = capture.release();
    }
    else
    {
        previous.pointerValue = oldValue.pointerValue;
    }

    for (size_t i = 0; i < targets.size(); ++i)
    {
        TransformGroup* target = targets[i];
        const bool on = values->bytes[i] != 0;
        if (fieldId == FIELD_RIGID_BODY)
        {
            const PhysicsObject* object = target->getPhysicsObject();
            const bool has = object != nullptr && (object->getFlags() & PhysicsObject::FLAG_RIGID_BODY) != 0;
            if (on == has)
                continue;
            if (on)
            {
                auto* body = new Bt2PhysicsRBObject(target);
                body->setFlags(body->getFlags() | PhysicsObject::FLAG_STATIC);
                target->setPhysicsObject(body);
                if (Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext())
                    context->addToPhysics(target);
            }
            else
            {
                target->setPhysicsObject(new PhysicsObject(0));
            }
            continue;
        }
        Bt2PhysicsRBObject* body = physics_command_detail::bodyOf(target);
        if (body == nullptr)
            continue;
        if (on)
        {
            body->setFlags(body->getFlags() | bit);
            body->markDirty(bit);
        }
        else
        {
            body->clearFlags(bit);
        }
    }
    if (fieldId == FIELD_COMPOUND)
    {
        for (TransformGroup* target : targets)
            rebuildPhysics(target);
    }
}

void PhysicsRBObjectCommand::applyToBody(TransformGroup* target, Bt2PhysicsRBObject& body, AttributeValue& previous,
                                         const AttributeValue& value)
{
    switch (fieldId)
    {
    case FIELD_TYPE:
    {
        const uint32_t flags = body.getFlags();
        const bool wasStatic = (flags & PhysicsObject::FLAG_STATIC) != 0;
        const bool wasDynamic = (flags & PhysicsObject::FLAG_DYNAMIC) != 0;
        previous.stringValue = wasStatic ? "Static" : wasDynamic ? "Dynamic" : "Kinematic";
        body.clearFlags(physics_command_detail::TYPE_BITS);
        const uint32_t bit = value.stringValue == "Static"    ? PhysicsObject::FLAG_STATIC
                             : value.stringValue == "Dynamic" ? PhysicsObject::FLAG_DYNAMIC
                                                              : PhysicsObject::FLAG_KINEMATIC;
        body.setFlags(body.getFlags() | bit);
        body.markDirty(bit);
        // A static body lives in a different part of the world; the body is built again.
        if (wasStatic != (bit == PhysicsObject::FLAG_STATIC))
            rebuildPhysics(target);
        break;
    }
    case FIELD_COLLISION_FILTER_GROUP:
    case FIELD_COLLISION_FILTER_MASK:
    {
        uint32_t group = body.getCollisionFilterGroup();
        uint32_t mask = body.getCollisionFilterMask();
        uint32_t& slot = fieldId == FIELD_COLLISION_FILTER_GROUP ? group : mask;
        previous.intValue = slot;
        slot = value.intValue;
        body.setCollisionFilter(static_cast<uint64_t>(group) | (static_cast<uint64_t>(mask) << 32));
        break;
    }
    case FIELD_RESTITUTION:
        previous.floatValue = body.getRestitution();
        body.setRestitution(value.floatValue);
        break;
    case FIELD_STATIC_FRICTION:
        previous.floatValue = body.getStaticFriction();
        body.setStaticFriction(value.floatValue);
        break;
    case FIELD_DYNAMIC_FRICTION:
        previous.floatValue = body.getDynamicFriction();
        body.setDynamicFriction(value.floatValue);
        break;
    case FIELD_LINEAR_DAMPING:
        previous.floatValue = body.getLinearDamping();
        body.setLinearDamping(value.floatValue);
        break;
    case FIELD_ANGULAR_DAMPING:
        previous.floatValue = body.getAngularDamping();
        // Marks the damping bit only for a real change.
        if (value.floatValue != body.getAngularDamping())
            body.setAngularDamping(value.floatValue);
        break;
    case FIELD_DENSITY:
        previous.floatValue = body.getDensity();
        body.setDensity(value.floatValue);
        break;
    case FIELD_SOLVER_ITERATION_COUNT:
        previous.intValue = body.getSolverIterationCount();
        body.setSolverIterationCount(value.intValue);
        break;
    default:
        break;
    }
}
