#pragma once
// The shape page's command: the render switches of shapes (shadows, viewports, occluder, decal,
// double-sided and material-holder flags), the nav-mesh mask and decal layer, the bounding sphere,
// the spline type of spline shapes, and the edits that rebuild a shape's mesh data (CPU copy,
// tangents) or its vertex compression. A command for several shapes applies its field to each of
// them; the switch and mesh fields carry one byte per shape, the others one value for all.
//
// Undo puts back each shape's own previous state, captured by the first execute: the per-shape
// bytes of the switches, and for the other fields each shape's own previous number, volume or
// spline type.
#include <cstdint>
#include <memory>
#include <vector>

#include "app/editor/commands/ValueCommand.h"

class BoundingVolume;
class QsShape;

// The payload of "Recompute Bounding Volume": a bounding volume object (the notebook hands a copy of
// the shape's current one).
class BoundingVolumePayload : public AttributePayload
{
public:
    explicit BoundingVolumePayload(std::unique_ptr<BoundingVolume> volume);
    ~BoundingVolumePayload() override;
    std::unique_ptr<BoundingVolume> volume;
};

class ShapeCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_CAST_SHADOW_MAP = 0,
        FIELD_RECEIVE_SHADOW_MAP = 1,
        FIELD_NON_RENDERABLE = 2,
        FIELD_NAV_MESH_MASK = 3,
        FIELD_DECAL_LAYER = 4,
        FIELD_DISTANCE_BLENDING = 5,
        FIELD_RENDERED_IN_VIEWPORTS = 6,
        FIELD_OCCLUDER = 7,
        FIELD_TERRAIN_DECAL = 8,
        FIELD_CPU_MESH = 9,
        FIELD_TANGENTS = 10,
        FIELD_DOUBLE_SIDED = 11,
        FIELD_BOUNDING_RADIUS = 12,
        FIELD_BOUNDING_CENTER_X = 13,
        FIELD_BOUNDING_CENTER_Y = 14,
        FIELD_BOUNDING_CENTER_Z = 15,
        FIELD_RECOMPUTE_BOUNDING_VOLUME = 16,
        FIELD_SPLINE_TYPE = 17,
        FIELD_MATERIAL_HOLDER = 18,
        FIELD_VERTEX_COMPRESSION_RANGE = 19,
        FIELD_COUNT = 20
    };

    // The triangle-set usage bit that keeps the CPU copy of a mesh after upload.
    static constexpr uint32_t MESH_USAGE_CPU_COPY = 0x100;

    ShapeCommand(int32_t fieldId, QsShape* shape, const AttributeValue& value, uint32_t executeMask,
                 uint32_t undoRedoMask);
    ~ShapeCommand() override;

    // A prototype of the field with its masks and a value of its type; null for an unknown field.
    static std::unique_ptr<ShapeCommand> createPrototype(int32_t fieldId);
    static const char* getFieldKey(int32_t fieldId);
    // Fields whose value is one byte per shape.
    static bool isByteField(int32_t fieldId);

    std::unique_ptr<ValueCommand> createForNodes(const AttributeValue& value,
                                                 const std::vector<ScenegraphNode*>& nodes) const override;
    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    QsShape* getShape() const { return shape; }
    const std::vector<QsShape*>& getShapes() const { return shapes; }

private:
    std::vector<QsShape*> getTargets() const;
    void applyBytes(const std::vector<QsShape*>& targets, AttributeValue& previous, const AttributeValue& value);
    // Each shape's own state before the first execute, for undo.
    void capture(const std::vector<QsShape*>& targets);
    void restore(const std::vector<QsShape*>& targets);
    void applyToShape(QsShape* target, AttributeValue& previous, const AttributeValue& value, bool first);

    int32_t fieldId;
    QsShape* shape;
    std::vector<QsShape*> shapes;
    bool captured = false;
    std::vector<float> capturedNumbers;
    std::vector<std::unique_ptr<BoundingVolume>> capturedVolumes;
};
