#pragma once
// The terrain and height-manipulator pages' commands.
//
// TerrainTransformGroupCommand edits a terrain node: its LOD distances, height scale and grid
// spacing, shadow casting, the settings of the terrain occluders (a real change restarts the
// background occluder generation) and the unit size of its material layers.
//
// ProceduralPlacementHeightManipulatorCommand edits a procedural-placement height manipulator (a
// shape whose geometry is a height-manipulator mesh): type, mode, noise and falloff parameters, and
// its size in metres along each axis, which it turns into the node's scale.
#include <cstdint>
#include <memory>

#include "app/editor/commands/ValueCommand.h"

class PPHeightManipulatorGeometry;
class QsShape;
class TerrainTransformGroup;

class TerrainTransformGroupCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_MAX_LOD_DISTANCE = 0,
        FIELD_LOD_BLEND_START = 1,
        FIELD_LOD_BLEND_END = 2,
        FIELD_HEIGHT_SCALE = 3,
        FIELD_UNITS_PER_PIXEL = 4,
        FIELD_CAST_SHADOW_MAP = 5,
        FIELD_OCC_NUM_LODS = 6,
        FIELD_OCC_MAX_LOD_DISTANCE = 7,
        FIELD_OCC_PATCH_SIZE = 8,
        FIELD_OCC_LEVEL = 9,
        FIELD_OCC_DISTANCE_WEIGHT = 10,
        FIELD_OCC_MAX_ADJACENT_FACES = 11,
        // Four fields per occluder LOD 0 to 3: face count, maximum Hausdorff distance, its extra, and
        // the minimum horizontal distance.
        FIELD_OCC_LOD_FIRST = 12,
        // The unit size of material layer (id - FIELD_LAYER_UNIT_SIZE_FIRST).
        FIELD_LAYER_UNIT_SIZE_FIRST = 28,
        FIELD_LAYER_UNIT_SIZE_LAST = 156,
        FIELD_COUNT = 157
    };
    // Fields the notebook has controls for.
    static constexpr int32_t NUM_PROTOTYPE_FIELDS = FIELD_LAYER_UNIT_SIZE_FIRST;

    TerrainTransformGroupCommand(int32_t fieldId, TerrainTransformGroup* terrain, const AttributeValue& value,
                                 uint32_t executeMask, uint32_t undoRedoMask);

    // A prototype of the field with its masks and a value of its type; null for an unknown field.
    static std::unique_ptr<TerrainTransformGroupCommand> createPrototype(int32_t fieldId);
    static const char* getFieldKey(int32_t fieldId);
    static int32_t getValueType(int32_t fieldId);

    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    TerrainTransformGroup* getTerrain() const { return terrain; }

private:
    void applyOccluderLod(AttributeValue& previous, const AttributeValue& value);
    void restartOccluders();

    int32_t fieldId;
    TerrainTransformGroup* terrain;
};

class ProceduralPlacementHeightManipulatorCommand : public ValueCommand
{
public:
    enum Field : int32_t
    {
        FIELD_TYPE = 0,
        FIELD_MODE = 1,
        FIELD_NOISE_SEED = 2,
        FIELD_NOISE_FREQUENCY = 3,
        FIELD_NOISE_PERSISTENCE = 4,
        FIELD_NOISE_OCTAVE = 5,
        FIELD_FALLOFF = 6,
        FIELD_FALLOFF_EDGE_WEIGHT = 7,
        FIELD_SIZE_X = 8,
        FIELD_SIZE_Y = 9,
        FIELD_SIZE_Z = 10,
        FIELD_COUNT = 11
    };

    ProceduralPlacementHeightManipulatorCommand(int32_t fieldId, QsShape* node, PPHeightManipulatorGeometry* manipulator,
                                                const AttributeValue& value, uint32_t executeMask,
                                                uint32_t undoRedoMask);

    static std::unique_ptr<ProceduralPlacementHeightManipulatorCommand> createPrototype(int32_t fieldId);
    static const char* getFieldKey(int32_t fieldId);

    std::unique_ptr<ValueCommand> createForNode(const AttributeValue& value, ScenegraphNode* node) const override;
    void applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo) override;

    int32_t getFieldId() const { return fieldId; }
    PPHeightManipulatorGeometry* getManipulator() const { return manipulator; }

private:
    void applySize(AttributeValue& previous, float size);

    int32_t fieldId;
    QsShape* node;
    PPHeightManipulatorGeometry* manipulator;
};
