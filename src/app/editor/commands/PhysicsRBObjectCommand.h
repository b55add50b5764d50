#pragma once
// The rigid-body page's command: whether transform groups have a rigid body, the body type, the
// trigger, compound and collision switches, the collision filter and the material values. Flag
// changes reach the physics layer through the body's dirty mask (applied at once, or at the next
// sync point while the physics thread simulates); material values through the body's setters.
//
// A command for several nodes applies its field to each node. The on/off fields carry one byte per
// node; for the others the first execute keeps each node's own previous value, which undo puts back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/commands/ValueCommand.h"

class Bt2PhysicsRBObject;
class TransformGroup;

class PhysicsRBObjectCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_RIGID_BODY = 0,
        FIELD_TYPE = 1,
        FIELD_TRIGGER = 2,
        FIELD_COMPOUND = 3,
        FIELD_COLLISION = 4,
        FIELD_COLLISION_FILTER_GROUP = 5,
        FIELD_COLLISION_FILTER_MASK = 6,
        FIELD_RESTITUTION = 7,
        FIELD_STATIC_FRICTION = 8,
        FIELD_DYNAMIC_FRICTION = 9,
        FIELD_LINEAR_DAMPING = 10,
        FIELD_ANGULAR_DAMPING = 11,
        FIELD_DENSITY = 12,
        FIELD_SOLVER_ITERATION_COUNT = 13,
        FIELD_COUNT = 14
    };

    PhysicsRBObjectCommand(int32_t fieldId, TransformGroup* node, const AttributeValue& value, uint32_t executeMask,
                           uint32_t undoRedoMask);

    // A prototype of the field with its masks and a value of its type; null for an unknown field.
    static std::unique_ptr<PhysicsRBObjectCommand> createPrototype(int32_t fieldId);
    static const char* getFieldKey(int32_t fieldId);
    static bool isByteField(int32_t fieldId);

    std::unique_ptr<ValueCommand> createForNodes(const AttributeValue& value,
                                                 const std::vector<ScenegraphNode*>& nodes) const override;
    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    TransformGroup* getNode() const { return node; }
    const std::vector<TransformGroup*>& getNodes() const { return nodes; }

    // The node's physics objects are built again from a clone of its own, and the node re-enters
    // physics (after a change that the existing body cannot take, such as compound or static).
    static void rebuildPhysics(TransformGroup* node);

private:
    std::vector<TransformGroup*> getTargets() const;
    void applyBytes(const std::vector<TransformGroup*>& targets, AttributeValue& previous, const AttributeValue& value);
    // Writes the value of the field into one body; previous gets the body's value before.
    void applyToBody(TransformGroup* target, Bt2PhysicsRBObject& body, AttributeValue& previous,
                     const AttributeValue& value);

    int32_t fieldId;
    TransformGroup* node;
    std::vector<TransformGroup*> nodes;
    // Each target's value before the first execute (empty for a target without a rigid body).
    std::vector<AttributeValue> captured;
};
