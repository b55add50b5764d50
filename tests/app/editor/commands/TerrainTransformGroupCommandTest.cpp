// The terrain page's command (occluder settings and their restart rule, height scale, layer unit
// sizes) and the height manipulator's command (type and mode texts, size in metres as scale).
#include <gtest/gtest.h>

#include <memory>

#include "AttributeCommandFixture.h"
#include "app/editor/commands/TerrainTransformGroupCommand.h"
#include "base/3d/proceduralplacement/PPHeightManipulatorGeometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/terrain/TerrainDesc.h"
#include "base/3d/terrain/TerrainLayerParameterTable.h"
#include "base/3d/terrain/TerrainPatchOccluderManager.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/TriangleSetBuilder.h"

namespace editor_commands_test
{
class TerrainTransformGroupCommandTest : public AttributeCommandTest
{
protected:
    using T = TerrainTransformGroupCommand;
    using H = ProceduralPlacementHeightManipulatorCommand;

    TerrainTransformGroup* terrain(uint32_t layers)
    {
        TerrainDesc desc;
        desc.cacheFilenamesPrefix = "ground";
        desc.occPatchSize = 33;
        desc.occMaxLODDistance = 250.75f;
        for (uint32_t i = 0; i < layers; ++i)
        {
            TerrainLayerDesc layer;
            layer.name = "layer" + std::to_string(i);
            TerrainLayerParameterTable::fillDefaults(layer.parameters.data());
            desc.layers.push_back(layer);
        }
        TerrainTransformGroup* node = add(new TerrainTransformGroup("terrain", desc, Streamable::MODE_SYNCHRONOUS));
        select({node});
        return node;
    }
    // A manipulator mesh of one triangle, 64 wide and deep.
    QsShape* manipulator(bool withSource)
    {
        TriangleSetBuilder builder;
        const float corners[3][3] = {{-32, 0, -32}, {32, 0, -32}, {-32, 5, 32}};
        for (const auto& corner : corners)
        {
            TriangleSetBuilder::Vertex vertex{};
            for (int k = 0; k < 3; ++k)
                vertex.position[k] = corner[k];
            builder.mVertices.push_back(vertex);
        }
        builder.mTriangles.push_back({{0, 1, 2}, 0, true});
        auto* geometry = new PPHeightManipulatorGeometry("stamp", builder.createIndexedTriangleSet(), Vector3(), 0.0f,
                                                         "stamp.i3d");
        if (withSource)
            geometry->setSourceNode(root);
        QsShape* node = add(new QsShape("stamp", geometry));
        select({node});
        return node;
    }
    static PPHeightManipulatorGeometry& geometryOf(QsShape* node)
    {
        return *static_cast<PPHeightManipulatorGeometry*>(node->getGeometry());
    }
    // True when the edit made an undo entry.
    bool editTerrain(int32_t fieldId, const AttributeValue& value)
    {
        const size_t entries = undoCount();
        edit(T::createPrototype(fieldId), value);
        return undoCount() > entries;
    }
    bool editManipulator(int32_t fieldId, const AttributeValue& value)
    {
        const size_t entries = undoCount();
        edit(H::createPrototype(fieldId), value);
        return undoCount() > entries;
    }
    static uint32_t restarts() { return TerrainPatchOccluderManager::getInstance().getAttachCount(); }
};

TEST_F(TerrainTransformGroupCommandTest, OccluderPatchSizeIsRoundedToAPowerOfTwoPlusOne)
{
    struct Case
    {
        int32_t value;
        uint32_t size;
    };
    const Case cases[] = {{33, 33}, {34, 65}, {2, 2}, {3, 3}, {4, 5}, {0, 2}, {1, 2}, {17, 17}};
    TerrainTransformGroup* node = terrain(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        const uint32_t before = node->getOccPatchSize();
        const uint32_t restartsBefore = restarts();
        editTerrain(T::FIELD_OCC_PATCH_SIZE, AttributeValue::makeInteger(c.value));
        EXPECT_EQ(node->getOccPatchSize(), c.size);
        EXPECT_EQ(restarts() - restartsBefore, before != c.size ? 1u : 0u);
    }
    EXPECT_EQ(node->getGeoMipMappingTerrain().getOccPatchSize(), 17u);
}

TEST_F(TerrainTransformGroupCommandTest, OccluderSettingsRestartOnlyOnARealChange)
{
    TerrainTransformGroup* node = terrain(1);
    const uint32_t start = restarts();
    EXPECT_FALSE(editTerrain(T::FIELD_OCC_LEVEL, AttributeValue::makeInteger(static_cast<int32_t>(node->getOccLevel()))));
    EXPECT_EQ(restarts(), start);

    ASSERT_TRUE(editTerrain(T::FIELD_OCC_LEVEL, AttributeValue::makeInteger(3)));
    EXPECT_EQ(restarts(), start + 1);
    EXPECT_EQ(TerrainPatchOccluderManager::getInstance().getAttachedTerrain(), &node->getGeoMipMappingTerrain());
    EXPECT_EQ(TerrainPatchOccluderManager::getInstance().getAttachedTerrain()->getOccluderSettings().occLevel, 3);
    ASSERT_TRUE(editTerrain(T::FIELD_OCC_LOD_FIRST + 4 + 1, AttributeValue::makeFloat(42.0f)));
    EXPECT_EQ(node->getOccluderLod(1).maxHausdorffDistance, 42.0f);
    EXPECT_EQ(restarts(), start + 2);

    // The maximum occluder LOD distance never restarts the generation.
    ASSERT_TRUE(editTerrain(T::FIELD_OCC_MAX_LOD_DISTANCE, AttributeValue::makeFloat(300.0f)));
    EXPECT_EQ(node->getOccMaxLODDistance(), 300.0f);
    editor->undo();
    EXPECT_EQ(node->getOccMaxLODDistance(), 250.75f);
    EXPECT_EQ(restarts(), start + 2);

    editor->undo();
    editor->undo();
    EXPECT_EQ(node->getOccluderLod(1).maxHausdorffDistance, 10.0f);
    EXPECT_EQ(node->getOccLevel(), 1u);
    EXPECT_EQ(restarts(), start + 4);
}

TEST_F(TerrainTransformGroupCommandTest, ADeletedTerrainLeavesTheOccluderManager)
{
    TerrainTransformGroup* node = terrain(1);
    ASSERT_TRUE(editTerrain(T::FIELD_OCC_NUM_LODS, AttributeValue::makeInteger(2)));
    ASSERT_EQ(TerrainPatchOccluderManager::getInstance().getAttachedTerrain(), &node->getGeoMipMappingTerrain());
    editor->clearUndoHistory();
    delete node;
    EXPECT_EQ(TerrainPatchOccluderManager::getInstance().getAttachedTerrain(), nullptr);
}

TEST_F(TerrainTransformGroupCommandTest, HeightScaleGridAndShadowFields)
{
    TerrainTransformGroup* node = terrain(1);
    ASSERT_TRUE(editTerrain(T::FIELD_HEIGHT_SCALE, AttributeValue::makeFloat(255.0f)));
    EXPECT_EQ(node->getTerrain().getHeightMultiplier(), 255.0f * 1.5259022e-05f);
    EXPECT_FLOAT_EQ(node->getTerrain().getHeightMultiplier(), 0.0038910506f);
    ASSERT_TRUE(editTerrain(T::FIELD_UNITS_PER_PIXEL, AttributeValue::makeFloat(2.0f)));
    EXPECT_EQ(node->getTerrain().getUnitsPerPixel(), 2.0f);
    ASSERT_TRUE(editTerrain(T::FIELD_LOD_BLEND_END, AttributeValue::makeFloat(300.0f)));
    EXPECT_EQ(node->getTerrain().getLodBlendEnd(), 300.0f);
    EXPECT_EQ(node->getTerrain().getLodBlendStart(), 100.0f);
    ASSERT_TRUE(editTerrain(T::FIELD_CAST_SHADOW_MAP, AttributeValue::makeBool(true)));
    EXPECT_TRUE(node->getCastShadowMap());
    for (int i = 0; i < 4; ++i)
        editor->undo();
    EXPECT_FALSE(node->getCastShadowMap());
    EXPECT_EQ(node->getTerrain().getLodBlendEnd(), 220.0f);
    EXPECT_EQ(node->getTerrain().getUnitsPerPixel(), 1.6f);
    EXPECT_EQ(node->getTerrain().getHeightScale(), 6553.6f);
}

TEST_F(TerrainTransformGroupCommandTest, LayerUnitSizeAddressesOnlyExistingLayers)
{
    TerrainTransformGroup* node = terrain(2);
    const float before = node->getTerrain().getBaseLayers()[0].parameters[TerrainLayerParameterTable::UNIT_SIZE];
    ASSERT_TRUE(editTerrain(T::FIELD_LAYER_UNIT_SIZE_FIRST, AttributeValue::makeFloat(4.5f)));
    EXPECT_EQ(node->getTerrain().getBaseLayers()[0].parameters[TerrainLayerParameterTable::UNIT_SIZE], 4.5f);
    EXPECT_EQ(node->getTerrain().getBaseLayers()[1].parameters[TerrainLayerParameterTable::UNIT_SIZE], before);
    EXPECT_STREQ(editor->getUndoCommand(0)->name, "Terrain Layer Unit Size");
    editor->undo();
    EXPECT_EQ(node->getTerrain().getBaseLayers()[0].parameters[TerrainLayerParameterTable::UNIT_SIZE], before);

    for (int32_t id : {T::FIELD_LAYER_UNIT_SIZE_FIRST + 2, static_cast<int32_t>(T::FIELD_LAYER_UNIT_SIZE_LAST)})
    {
        EXPECT_FALSE(editTerrain(id, AttributeValue::makeFloat(9.0f)));
        EXPECT_EQ(node->getTerrain().getBaseLayers().size(), 2u);
    }
    EXPECT_STREQ(T::getFieldKey(157), "Terrain Unknown");
}

TEST_F(TerrainTransformGroupCommandTest, ManipulatorTypeAndModeTextsAreExact)
{
    QsShape* node = manipulator(false);
    EXPECT_FALSE(editManipulator(H::FIELD_TYPE, AttributeValue::makeString("noise")));
    EXPECT_EQ(geometryOf(node).getType(), 0u);
    ASSERT_TRUE(editManipulator(H::FIELD_TYPE, AttributeValue::makeString("Noise")));
    EXPECT_EQ(geometryOf(node).getType(), 1u);
    ASSERT_TRUE(editManipulator(H::FIELD_MODE, AttributeValue::makeString("Min")));
    EXPECT_EQ(geometryOf(node).getMode(), 0u);
    ASSERT_TRUE(editManipulator(H::FIELD_NOISE_OCTAVE, AttributeValue::makeInteger(3)));
    EXPECT_EQ(geometryOf(node).getNoiseOctave(), 3);
    editor->undo();
    editor->undo();
    editor->undo();
    EXPECT_EQ(geometryOf(node).getType(), 0u);
    EXPECT_EQ(geometryOf(node).getMode(), 2u);
    EXPECT_EQ(geometryOf(node).getNoiseOctave(), 8);

    // Only shapes over a manipulator mesh get the command.
    TransformGroup* group = add(new TransformGroup("group"));
    select({group});
    EXPECT_FALSE(editManipulator(H::FIELD_TYPE, AttributeValue::makeString("Smooth")));
}

TEST_F(TerrainTransformGroupCommandTest, ManipulatorSizeInMetresBecomesTheScale)
{
    struct Case
    {
        bool withSource;
        float scale;
    };
    const Case cases[] = {{false, 1.0f}, {true, 0.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.withSource);
        QsShape* node = manipulator(c.withSource);
        node->setScale(Vector3(3.0f, 1.0f, 1.0f));
        ASSERT_EQ(geometryOf(node).getExtentWidth(), 64u);
        ASSERT_TRUE(editManipulator(H::FIELD_SIZE_X, AttributeValue::makeFloat(32.0f)));
        EXPECT_EQ(node->getScale().x, c.scale);
        EXPECT_EQ(node->getScale().y, 1.0f);
        editor->undo();
        EXPECT_EQ(node->getScale().x, 3.0f);
        editor->redo();
        EXPECT_EQ(node->getScale().x, c.scale);
    }

    // Without an extent the scale stays.
    QsShape* flat = manipulator(false);
    geometryOf(flat).setExtent(64, 0.0f, 64);
    EXPECT_FALSE(editManipulator(H::FIELD_SIZE_Y, AttributeValue::makeFloat(10.0f)));
    EXPECT_EQ(flat->getScale().y, 1.0f);
}
} // namespace editor_commands_test
