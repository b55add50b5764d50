#include "app/editor/commands/TerrainTransformGroupCommand.h"

#include "app/editor/commands/CommandFields.h"
#include "app/editor/commands/TransformGroupCommand.h"
#include "base/3d/proceduralplacement/PPHeightManipulatorGeometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/terrain/TerrainLayerParameterTable.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/Entity.h"
#include "base/misc/TextTranslator.h"

namespace terrain_command_detail
{
using command_fields::FieldInfo;

constexpr uint32_t VIEW = command_fields::VIEW;
constexpr uint32_t VIEW_ATTRIBUTES = command_fields::VIEW_ATTRIBUTES;
constexpr int32_t F = AttributeValue::TYPE_FLOAT;
constexpr int32_t I = AttributeValue::TYPE_INTEGER;

constexpr FieldInfo FIELDS[TerrainTransformGroupCommand::NUM_PROTOTYPE_FIELDS] = {
    {"Terrain Max LOD Distance", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain LOD Blend Start", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain LOD Blend End", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Height Scale", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Units per Pixel", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain, cast Shadow Map", AttributeValue::TYPE_BOOL, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Num Occluder LODs", I, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Max Occluder LOD Distance", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Patch Size", I, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Level", I, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Distance Weight", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Adjacent Face Count", I, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Face Count (LOD 0)", I, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Hausdorf Distance (LOD 0)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Hausdorf Distance Extra (LOD 0)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Min Horizontal Distance (LOD 0)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Face Count (LOD 1)", I, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Hausdorf Distance (LOD 1)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Hausdorf Distance Extra (LOD 1)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Min Horizontal Distance (LOD 1)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Face Count (LOD 2)", I, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Hausdorf Distance (LOD 2)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Hausdorf Distance Extra (LOD 2)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Min Horizontal Distance (LOD 2)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Face Count (LOD 3)", I, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Hausdorf Distance (LOD 3)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Max Hausdorf Distance Extra (LOD 3)", F, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Occluder Min Horizontal Distance (LOD 3)", F, VIEW, VIEW_ATTRIBUTES},
};

constexpr FieldInfo MANIPULATOR_FIELDS[ProceduralPlacementHeightManipulatorCommand::FIELD_COUNT] = {
    {"Type", AttributeValue::TYPE_STRING, VIEW, VIEW_ATTRIBUTES},
    {"Mode", AttributeValue::TYPE_STRING, VIEW, VIEW_ATTRIBUTES},
    {"Noise Seed", I, VIEW, VIEW_ATTRIBUTES},
    {"Noise Frequency", F, VIEW, VIEW_ATTRIBUTES},
    {"Noise Persistence", F, VIEW, VIEW_ATTRIBUTES},
    {"Noise Octave", I, VIEW, VIEW_ATTRIBUTES},
    {"Falloff", F, VIEW, VIEW_ATTRIBUTES},
    {"Falloff Edge Weight", F, VIEW, VIEW_ATTRIBUTES},
    {"Set X in meter", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Set Y in meter", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Set Z in meter", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
};

const char* const TYPE_NAMES[] = {"Stamp", "Noise", "Smooth"};
const char* const MODE_NAMES[] = {"Min", "Max", "Replace"};

// The text of a stored type or mode, empty for a value without one.
const char* nameOf(const char* const* names, uint32_t value)
{
    return value < 3 ? names[value] : "";
}

// The value of an exactly matching text, or -1.
int32_t valueOf(const char* const* names, const std::string& text)
{
    for (int32_t i = 0; i < 3; ++i)
    {
        if (text == names[i])
            return i;
    }
    return -1;
}
} // namespace terrain_command_detail

TerrainTransformGroupCommand::TerrainTransformGroupCommand(int32_t fieldId, TerrainTransformGroup* terrain,
                                                           const AttributeValue& value, uint32_t executeMask,
                                                           uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      fieldId(fieldId), terrain(terrain)
{
    newValue = value;
}

const char* TerrainTransformGroupCommand::getFieldKey(int32_t fieldId)
{
    if (fieldId >= 0 && fieldId < NUM_PROTOTYPE_FIELDS)
        return terrain_command_detail::FIELDS[fieldId].key;
    if (fieldId >= FIELD_LAYER_UNIT_SIZE_FIRST && fieldId <= FIELD_LAYER_UNIT_SIZE_LAST)
        return "Terrain Layer Unit Size";
    return "Terrain Unknown";
}

int32_t TerrainTransformGroupCommand::getValueType(int32_t fieldId)
{
    if (fieldId >= 0 && fieldId < NUM_PROTOTYPE_FIELDS)
        return terrain_command_detail::FIELDS[fieldId].valueType;
    return fieldId >= FIELD_LAYER_UNIT_SIZE_FIRST && fieldId <= FIELD_LAYER_UNIT_SIZE_LAST ? AttributeValue::TYPE_FLOAT
                                                                                          : AttributeValue::TYPE_NONE;
}

std::unique_ptr<TerrainTransformGroupCommand> TerrainTransformGroupCommand::createPrototype(int32_t fieldId)
{
    if (fieldId < 0 || fieldId >= FIELD_COUNT)
        return nullptr;
    return std::make_unique<TerrainTransformGroupCommand>(fieldId, nullptr, AttributeValue::ofType(getValueType(fieldId)),
                                                          terrain_command_detail::VIEW,
                                                          terrain_command_detail::VIEW_ATTRIBUTES);
}

std::unique_ptr<ValueCommand> TerrainTransformGroupCommand::createForNode(const AttributeValue& value,
                                                                          ScenegraphNode* node) const
{
    if (node == nullptr || !node->isOfType(EntityType::TerrainTransformGroup))
        return nullptr;
    return std::make_unique<TerrainTransformGroupCommand>(fieldId, static_cast<TerrainTransformGroup*>(node), value,
                                                          executeMask, undoRedoMask);
}

void TerrainTransformGroupCommand::restartOccluders()
{
    terrain->restartOccluderGeneration();
}

void TerrainTransformGroupCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool /*isUndo*/)
{
    if (terrain == nullptr)
        return;
    BaseTerrain& data = terrain->getTerrain();
    const float number = value.floatValue;
    const uint32_t integer = value.intValue;
    switch (fieldId)
    {
    case FIELD_MAX_LOD_DISTANCE:
        previous.floatValue = terrain->getMaxLODDistance();
        terrain->setMaxLODDistance(number);
        break;
    case FIELD_LOD_BLEND_START:
        previous.floatValue = data.getLodBlendStart();
        data.setLodBlendDistances(number, data.getLodBlendEnd(), data.getLodBlendStartDynamic(),
                                  data.getLodBlendEndDynamic(), data.getDetailLodBlendDelta());
        break;
    case FIELD_LOD_BLEND_END:
        previous.floatValue = data.getLodBlendEnd();
        data.setLodBlendDistances(data.getLodBlendStart(), number, data.getLodBlendStartDynamic(),
                                  data.getLodBlendEndDynamic(), data.getDetailLodBlendDelta());
        break;
    case FIELD_HEIGHT_SCALE:
        previous.floatValue = data.getHeightScale();
        data.setHeightScale(number);
        data.heightsChanged(0, 0, data.getSize(), data.getSize());
        break;
    case FIELD_UNITS_PER_PIXEL:
        previous.floatValue = data.getUnitsPerPixel();
        data.setUnitsPerPixel(number);
        data.updateDimensions();
        data.heightsChanged(0, 0, data.getSize(), data.getSize());
        break;
    case FIELD_CAST_SHADOW_MAP:
    {
        previous.boolValue = false;
        for (uint32_t i = 0; i < terrain->getNumChildren(); ++i)
        {
            Node* child = terrain->getChildAt(i);
            if (child == nullptr || !child->isOfType(EntityType::TerrainPatchShape))
                continue;
            auto* patch = static_cast<QsShape*>(child);
            const uint32_t flags = patch->getShapeFlags();
            previous.boolValue = (flags & QsShape::SHAPE_CASTS_SHADOWS) != 0;
            patch->setShapeFlags(value.boolValue ? (flags | QsShape::SHAPE_CASTS_SHADOWS)
                                                 : (flags & ~QsShape::SHAPE_CASTS_SHADOWS));
        }
        terrain->setCastShadowMap(value.boolValue);
        break;
    }
    case FIELD_OCC_NUM_LODS:
        previous.intValue = terrain->getOccNumLODs();
        if (integer != terrain->getOccNumLODs())
        {
            terrain->setOccNumLODs(integer);
            restartOccluders();
        }
        break;
    case FIELD_OCC_MAX_LOD_DISTANCE:
        // Read per frame by the occluder culling: no new generation.
        previous.floatValue = terrain->getOccMaxLODDistance();
        terrain->setOccMaxLODDistance(number);
        break;
    case FIELD_OCC_PATCH_SIZE:
    {
        previous.intValue = terrain->getOccPatchSize();
        const uint32_t size = TerrainTransformGroup::roundOccluderPatchSize(integer);
        if (size != terrain->getOccPatchSize())
        {
            terrain->setOccPatchSize(size);
            restartOccluders();
        }
        break;
    }
    case FIELD_OCC_LEVEL:
        previous.intValue = terrain->getOccLevel();
        if (integer != terrain->getOccLevel())
        {
            terrain->setOccLevel(integer);
            restartOccluders();
        }
        break;
    case FIELD_OCC_DISTANCE_WEIGHT:
        previous.floatValue = terrain->getOccDistanceWeight();
        if (number != terrain->getOccDistanceWeight())
        {
            terrain->setOccDistanceWeight(number);
            restartOccluders();
        }
        break;
    case FIELD_OCC_MAX_ADJACENT_FACES:
        previous.intValue = terrain->getOccMaxAdjacentFaces();
        if (integer != terrain->getOccMaxAdjacentFaces())
        {
            terrain->setOccMaxAdjacentFaces(integer);
            restartOccluders();
        }
        break;
    default:
        if (fieldId >= FIELD_OCC_LOD_FIRST && fieldId < FIELD_LAYER_UNIT_SIZE_FIRST)
        {
            applyOccluderLod(previous, value);
        }
        else if (fieldId >= FIELD_LAYER_UNIT_SIZE_FIRST && fieldId <= FIELD_LAYER_UNIT_SIZE_LAST)
        {
            // Only layers the terrain has are written; for others the edit changes nothing.
            const uint32_t layer = static_cast<uint32_t>(fieldId - FIELD_LAYER_UNIT_SIZE_FIRST);
            const std::vector<BaseTerrain::BaseLayer>& layers = data.getBaseLayers();
            if (layer < layers.size())
            {
                previous.floatValue = layers[layer].parameters[TerrainLayerParameterTable::UNIT_SIZE];
                data.setBaseLayerParameter(layer, TerrainLayerParameterTable::UNIT_SIZE, number);
            }
        }
        break;
    }
}

void TerrainTransformGroupCommand::applyOccluderLod(AttributeValue& previous, const AttributeValue& value)
{
    const uint32_t offset = static_cast<uint32_t>(fieldId - FIELD_OCC_LOD_FIRST);
    const uint32_t level = offset / 4;
    TerrainOccluderLodSettings settings = terrain->getOccluderLod(level);
    bool changed = false;
    switch (offset % 4)
    {
    case 0:
        previous.intValue = settings.faceCount;
        changed = value.intValue != settings.faceCount;
        settings.faceCount = value.intValue;
        break;
    case 1:
        previous.floatValue = settings.maxHausdorffDistance;
        changed = value.floatValue != settings.maxHausdorffDistance;
        settings.maxHausdorffDistance = value.floatValue;
        break;
    case 2:
        previous.floatValue = settings.maxHausdorffDistanceExtra;
        changed = value.floatValue != settings.maxHausdorffDistanceExtra;
        settings.maxHausdorffDistanceExtra = value.floatValue;
        break;
    default:
        previous.floatValue = settings.minHorizontalDistance;
        changed = value.floatValue != settings.minHorizontalDistance;
        settings.minHorizontalDistance = value.floatValue;
        break;
    }
    if (!changed)
        return;
    terrain->setOccluderLod(level, settings);
    restartOccluders();
}

ProceduralPlacementHeightManipulatorCommand::ProceduralPlacementHeightManipulatorCommand(
    int32_t fieldId, QsShape* node, PPHeightManipulatorGeometry* manipulator, const AttributeValue& value,
    uint32_t executeMask, uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      fieldId(fieldId), node(node), manipulator(manipulator)
{
    newValue = value;
}

const char* ProceduralPlacementHeightManipulatorCommand::getFieldKey(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < FIELD_COUNT ? terrain_command_detail::MANIPULATOR_FIELDS[fieldId].key : "Unknown";
}

std::unique_ptr<ProceduralPlacementHeightManipulatorCommand>
ProceduralPlacementHeightManipulatorCommand::createPrototype(int32_t fieldId)
{
    if (fieldId < 0 || fieldId >= FIELD_COUNT)
        return nullptr;
    const terrain_command_detail::FieldInfo& field = terrain_command_detail::MANIPULATOR_FIELDS[fieldId];
    return std::make_unique<ProceduralPlacementHeightManipulatorCommand>(
        fieldId, nullptr, nullptr, AttributeValue::ofType(field.valueType), field.executeMask, field.undoRedoMask);
}

std::unique_ptr<ValueCommand> ProceduralPlacementHeightManipulatorCommand::createForNode(const AttributeValue& value,
                                                                                         ScenegraphNode* target) const
{
    if (target == nullptr || !target->isOfType(EntityType::QsShape))
        return nullptr;
    auto* shape = static_cast<QsShape*>(target);
    Geometry* geometry = shape->getGeometry();
    if (geometry == nullptr || (geometry->getGeometryFlags() & Geometry::FLAG_HEIGHT_MANIPULATOR) == 0)
        return nullptr;
    auto* found = dynamic_cast<PPHeightManipulatorGeometry*>(geometry);
    if (found == nullptr)
        return nullptr;
    return std::make_unique<ProceduralPlacementHeightManipulatorCommand>(fieldId, shape, found, value, executeMask,
                                                                         undoRedoMask);
}

void ProceduralPlacementHeightManipulatorCommand::applyValue(AttributeValue& previous, const AttributeValue& value,
                                                             bool /*isUndo*/)
{
    if (node == nullptr || manipulator == nullptr)
        return;
    PPHeightManipulatorGeometry& target = *manipulator;
    switch (fieldId)
    {
    case FIELD_TYPE:
    {
        previous.stringValue = terrain_command_detail::nameOf(terrain_command_detail::TYPE_NAMES, target.getType());
        const int32_t type = terrain_command_detail::valueOf(terrain_command_detail::TYPE_NAMES, value.stringValue);
        if (type >= 0)
            target.setType(static_cast<uint32_t>(type));
        else
            previous.stringValue = value.stringValue;
        break;
    }
    case FIELD_MODE:
    {
        previous.stringValue = terrain_command_detail::nameOf(terrain_command_detail::MODE_NAMES, target.getMode());
        const int32_t mode = terrain_command_detail::valueOf(terrain_command_detail::MODE_NAMES, value.stringValue);
        if (mode >= 0)
            target.setMode(static_cast<uint32_t>(mode));
        else
            previous.stringValue = value.stringValue;
        break;
    }
    case FIELD_NOISE_SEED:
        previous.intValue = static_cast<uint32_t>(target.getNoiseSeed());
        target.setNoiseSeed(static_cast<int32_t>(value.intValue));
        break;
    case FIELD_NOISE_FREQUENCY:
        previous.floatValue = target.getNoiseFrequency();
        target.setNoiseFrequency(value.floatValue);
        break;
    case FIELD_NOISE_PERSISTENCE:
        previous.floatValue = target.getNoisePersistence();
        target.setNoisePersistence(value.floatValue);
        break;
    case FIELD_NOISE_OCTAVE:
        previous.intValue = static_cast<uint32_t>(target.getNoiseOctave());
        target.setNoiseOctave(static_cast<int32_t>(value.intValue));
        break;
    case FIELD_FALLOFF:
        previous.floatValue = target.getFalloff();
        target.setFalloff(value.floatValue);
        break;
    case FIELD_FALLOFF_EDGE_WEIGHT:
        previous.floatValue = target.getFalloffEdgeWeight();
        target.setFalloffEdgeWeight(value.floatValue);
        break;
    case FIELD_SIZE_X:
    case FIELD_SIZE_Y:
    case FIELD_SIZE_Z:
        applySize(previous, value.floatValue);
        break;
    default:
        break;
    }
}

void ProceduralPlacementHeightManipulatorCommand::applySize(AttributeValue& previous, float size)
{
    const int axis = fieldId - FIELD_SIZE_X;
    const float extent = axis == 0   ? static_cast<float>(manipulator->getExtentWidth())
                         : axis == 1 ? manipulator->getExtentHeight()
                                     : static_cast<float>(manipulator->getExtentDepth());
    // A manipulator without a source node takes twice the scale for the same size.
    const float factor = manipulator->getSourceNode() != nullptr ? 1.0f : 2.0f;
    Vector3 scale = node->getScale();
    // The size that gives the current scale back, so that undo restores it exactly.
    previous.floatValue = extent * scale[axis] / factor;
    // Without an extent there is no size to scale to: nothing changes and no entry is made.
    if (extent == 0.0f)
    {
        previous.floatValue = size;
        return;
    }
    const float newScale = size / extent * factor;
    if (newScale == scale[axis])
        return;
    scale[axis] = newScale;
    node->setScale(scale);
    TransformGroupCommand::rebuildPhysics(node);
}
