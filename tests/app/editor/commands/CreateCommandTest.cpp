// The Create menu's command: each kind of node with its defaults under the right parent, the same
// node object on redo, ownership while undone, and the primitive meshes with their stated sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "StructureEditFixture.h"
#include "app/editor/commands/CreateCommand.h"
#include "app/editor/commands/PrimitiveShapes.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/SplineSurfaceGeometry.h"
#include "base/misc/SplineSurface.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace editor_commands_test
{
using CreateCommandTest = StructureEditTest;

TEST_F(CreateCommandTest, EveryKindBuildsItsNodeUnderTheRootSelectedAndNamedAsTheMenuSays)
{
    struct Case
    {
        int32_t kind;
        const char* commandName;
        const char* nodeName;
        uint64_t type;
    };
    const Case cases[] = {
        {0, "Create Transform Group", "transform", EntityType::TransformGroup},
        {1, "Create Light Source", "light", EntityType::LightSource},
        {2, "Create Camera", "camera", EntityType::Camera},
        {4, "Create Spline", "spline", EntityType::QsShape},
        {5, "Create Spline Surface", "splineSurface", EntityType::QsShape},
        {6, "Cube", "cube", EntityType::QsShape},
        {7, "Plane", "plane", EntityType::QsShape},
        {8, "Cylinder", "cylinder", EntityType::QsShape},
        {9, "Sphere", "sphere", EntityType::QsShape},
        {10, "Pyramid", "pyramid", EntityType::QsShape},
        {11, "Cone", "cone", EntityType::QsShape},
        {12, "Note", "note", EntityType::NoteNode},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commandName);
        editor->createNode(c.kind);
        ASSERT_EQ(undoCount(), 1u);
        auto* command = dynamic_cast<CreateCommand*>(editor->getUndoCommand(0));
        ASSERT_NE(command, nullptr);
        EXPECT_STREQ(command->name, c.commandName);
        EXPECT_EQ(command->executeMask, 22u);
        EXPECT_EQ(command->undoRedoMask, 38u);
        EXPECT_EQ(command->getMemorySize(), 128u);
        ScenegraphNode* node = command->getNode();
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->getName(), c.nodeName);
        EXPECT_TRUE(node->isOfType(c.type));
        EXPECT_EQ(node->getParent(), root);
        EXPECT_EQ(editor->getSelectedNodes(), std::vector<ScenegraphNode*>{node});
        if (node->isOfType(EntityType::QsShape))
        {
            EXPECT_GT(static_cast<QsShape*>(node)->getNumMaterials(), 0u);
        }
        editor->undo();
        EXPECT_EQ(root->getNumChildren(), 0u);
        editor->clearUndoHistory();
        editor->clearRedoStack();
    }
}

TEST_F(CreateCommandTest, LightCameraSplineAndSurfaceGetTheirDefaults)
{
    editor->createNode(CreateCommand::KIND_LIGHT);
    auto* light = static_cast<LightSource*>(root->getChildAt(0));
    EXPECT_EQ(light->getLightType(), LightSource::TYPE_DIRECTIONAL);
    EXPECT_EQ(light->getLightFlags() & 0x1E, LightSource::LIGHT_EMIT_DIFFUSE | LightSource::LIGHT_EMIT_SPECULAR |
                                                 LightSource::LIGHT_CAST_SHADOW_MAP);
    EXPECT_FLOAT_EQ(light->getDepthMapBias(), 0.0012f);
    EXPECT_EQ(light->getDepthMapResolution(), 1024u);
    EXPECT_FLOAT_EQ(light->getRange(), 500.0f);
    EXPECT_FLOAT_EQ(light->getShadowFarDistance(), 1000.0f);
    EXPECT_EQ(light->getNumShadowMapSplits(), 5u);
    EXPECT_NEAR(light->getRotation().x, -40.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_NEAR(light->getRotation().z, -30.0f * 3.14159265f / 180.0f, 1e-5f);

    editor->createNode(CreateCommand::KIND_CAMERA);
    auto* camera = static_cast<Camera*>(root->getChildAt(1));
    EXPECT_NEAR(camera->getFovY(), 60.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_FLOAT_EQ(camera->getNearClip(), 0.1f);
    EXPECT_FLOAT_EQ(camera->getFarClip(), 1000.0f);

    editor->createNode(CreateCommand::KIND_SPLINE);
    auto* spline = static_cast<QsShape*>(root->getChildAt(2));
    ASSERT_TRUE(spline->getGeometry()->isOfType(EntityType::SplineGeometry));
    EXPECT_STREQ(spline->getGeometry()->getName(), "splineGeometry");

    editor->createNode(CreateCommand::KIND_SPLINE_SURFACE);
    auto* surface = static_cast<QsShape*>(root->getChildAt(3));
    ASSERT_TRUE(surface->getGeometry()->isOfType(EntityType::SplineSurfaceGeometry));
    const SplineSurface* grid = static_cast<SplineSurfaceGeometry*>(surface->getGeometry())->getSurface();
    EXPECT_EQ(grid->getNumColumns(), 3u);
    EXPECT_EQ(grid->getNumRows(), 3u);
    EXPECT_FLOAT_EQ(grid->getPoints()[3 * 8], 2.0f);
    EXPECT_FLOAT_EQ(grid->getPoints()[3 * 8 + 2], 2.0f);
}

TEST_F(CreateCommandTest, ANoteGoesUnderTheSingleSelectedNodeOtherKindsUnderTheRoot)
{
    TransformGroup* holder = group("holder");
    select({holder});
    editor->createNode(CreateCommand::KIND_NOTE);
    EXPECT_EQ(holder->getNumChildren(), 1u);
    select({holder});
    editor->createNode(CreateCommand::KIND_TRANSFORM_GROUP);
    EXPECT_EQ(holder->getNumChildren(), 1u);
    EXPECT_EQ(root->getNumChildren(), 2u);
}

TEST_F(CreateCommandTest, RedoGivesBackTheSameNodeAndOnlyAHeldNodeDiesWithTheCommand)
{
    editor->createNode(CreateCommand::KIND_TRANSFORM_GROUP);
    ScenegraphNode* node = static_cast<ScenegraphNode*>(root->getChildAt(0));
    const uint32_t id = node->getId();
    editor->undo();
    EXPECT_EQ(root->getNumChildren(), 0u);
    editor->redo();
    EXPECT_EQ(root->getChildAt(0), node);

    // Executed: the history goes, the node stays.
    editor->clearUndoHistory();
    EXPECT_EQ(EntityManager::getInstance().getEntity(id), node);

    // Undone: the history goes with the node.
    editor->createNode(CreateCommand::KIND_CAMERA);
    const uint32_t cameraId = root->getChildAt(1)->getId();
    editor->undo();
    editor->clearUndoHistory();
    editor->clearRedoStack();
    EXPECT_EQ(EntityManager::getInstance().getEntity(cameraId), nullptr);
}

TEST_F(CreateCommandTest, AnUnknownKindChangesNothingAndANullParentBuildsWithoutAttaching)
{
    auto unknown = std::make_unique<CreateCommand>(editor.get(), 14, root, AttributeValue(), 22);
    EXPECT_STREQ(unknown->name, "Create Unknown");
    EXPECT_TRUE(unknown->execute());
    EXPECT_EQ(unknown->getNode(), nullptr);
    EXPECT_EQ(root->getNumChildren(), 0u);

    TransformGroup* selected = group("selected");
    select({selected});
    auto orphan = std::make_unique<CreateCommand>(editor.get(), 0, nullptr, AttributeValue(), 22);
    EXPECT_TRUE(orphan->execute());
    ASSERT_NE(orphan->getNode(), nullptr);
    EXPECT_EQ(orphan->getNode()->getParent(), nullptr);
    EXPECT_EQ(editor->getSelectedNodes(), std::vector<ScenegraphNode*>{selected});
    const uint32_t id = orphan->getNode()->getId();
    // Never attached, so the command's to free.
    orphan.reset();
    EXPECT_EQ(EntityManager::getInstance().getEntity(id), nullptr);
}

TEST_F(CreateCommandTest, AnAudioSourceIsNamedAfterItsFileAndCountsItsText)
{
    testutil::CaptureLogSink log;
    const std::string file = "sounds/ambience/birds.ogg";
    auto command = std::make_unique<CreateCommand>(editor.get(), CreateCommand::KIND_AUDIO_SOURCE, root,
                                                   AttributeValue::makeString(file), 6);
    EXPECT_EQ(command->getMemorySize(), 128u + file.size());
    ASSERT_TRUE(editor->executeCommand(std::move(command), false));
    auto* source = static_cast<AudioSource*>(root->getChildAt(0));
    ASSERT_TRUE(source->isOfType(EntityType::AudioSource));
    EXPECT_STREQ(source->getName(), "birds");
    EXPECT_FLOAT_EQ(source->getRange(), 100.0f);
    EXPECT_FLOAT_EQ(source->getInnerRange(), 30.0f);
    EXPECT_FLOAT_EQ(source->getVolume(), 1.0f);
    EXPECT_EQ(source->getLoops(), 0u);
}

TEST_F(CreateCommandTest, AHeightManipulatorWithoutItsFileReaderIsRefusedWithAnError)
{
    testutil::CaptureLogSink log;
    auto command = std::make_unique<CreateCommand>(editor.get(), CreateCommand::KIND_HEIGHT_MANIPULATOR, root,
                                                   AttributeValue::makeString("pp/hill.obj"), 22);
    EXPECT_STREQ(command->name, "PP Height Manipulator");
    EXPECT_TRUE(command->execute());
    EXPECT_EQ(root->getNumChildren(), 0u);
    EXPECT_TRUE(log.contains("Error: Can't create height manipulator from 'pp/hill.obj'."));
}

TEST(PrimitiveShapesTest, TablesHaveTheStatedSizesAndUnitExtent)
{
    struct Case
    {
        int32_t kind;
        uint32_t vertices;
        uint32_t triangles;
        float minY;
        float maxY;
    };
    const Case cases[] = {
        {PrimitiveShapes::CUBE, 24, 12, -0.5f, 0.5f},    {PrimitiveShapes::PLANE, 4, 2, 0.0f, 0.0f},
        {PrimitiveShapes::CYLINDER, 198, 288, -0.5f, 0.5f}, {PrimitiveShapes::SPHERE, 439, 760, -0.5f, 0.5f},
        {PrimitiveShapes::PYRAMID, 16, 6, 0.0f, 1.0f},   {PrimitiveShapes::CONE, 147, 240, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(PrimitiveShapes::getName(c.kind));
        const PrimitiveMesh mesh = PrimitiveShapes::buildMesh(c.kind);
        EXPECT_EQ(mesh.getTriangleCount(), c.triangles);
        float minY = 1e9f, maxY = -1e9f, maxRadius = 0.0f;
        for (uint32_t v = 0; v < mesh.getVertexCount(); ++v)
        {
            const float* p = &mesh.positions[3 * v];
            minY = std::min(minY, p[1]);
            maxY = std::max(maxY, p[1]);
            maxRadius = std::max({maxRadius, std::fabs(p[0]), std::fabs(p[2])});
            for (int k = 0; k < 2; ++k)
            {
                EXPECT_GE(mesh.uvs[2 * v + k], 0.0f);
                EXPECT_LE(mesh.uvs[2 * v + k], 1.0f);
            }
        }
        EXPECT_FLOAT_EQ(minY, c.minY);
        EXPECT_FLOAT_EQ(maxY, c.maxY);
        EXPECT_LE(maxRadius, 0.5f + 1e-6f);

        // The welded mesh keeps exactly the stated vertices.
        std::unique_ptr<QsShape> shape(createPrimitiveShape(mesh.positions.data(), mesh.getVertexCount(),
                                                            mesh.normals.data(), mesh.uvs.data(), mesh.indices.data(),
                                                            mesh.getTriangleCount(), PrimitiveShapes::getName(c.kind)));
        ASSERT_NE(shape, nullptr);
        const IndexedTriangleSet* set = shape->getGeometry()->getTriangleSet();
        EXPECT_EQ(set->mNumVertices, c.vertices);
        EXPECT_EQ(set->mNumIndices, 3 * c.triangles);
        EXPECT_STREQ(shape->getGeometry()->getName(), PrimitiveShapes::getName(c.kind));
    }
}

TEST(PrimitiveShapesTest, BadTablesAreRefusedWithAnError)
{
    testutil::CaptureLogSink log;
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uvs[6] = {0, 0, 1, 0, 0, 1};
    const uint32_t indices[3] = {0, 1, 3};
    EXPECT_EQ(createPrimitiveShape(positions, 3, normals, uvs, indices, 1, "bad"), nullptr);
    EXPECT_TRUE(log.contains("Error: Primitive 'bad' names vertex 3 of 3."));
    EXPECT_EQ(createPrimitiveShape(positions, 3, normals, uvs, indices, 0, "empty"), nullptr);
}

TEST_F(CreateCommandTest, ACreatedPrimitiveIsSavedAndReloadedUnchanged)
{
    for (int32_t kind = CreateCommand::KIND_CUBE; kind <= CreateCommand::KIND_CONE; ++kind)
        editor->createNode(kind);
    testutil::TempDir dir;
    const std::string path = (dir.path() / "primitives.i3d").string();
    ASSERT_TRUE(I3DSave::saveI3D({root}, "primitives", "Vantor Editor 64bit", "1.0", path.c_str(), nullptr, nullptr,
                                 false, true, nullptr));
    int32_t error = -1;
    std::unique_ptr<TransformGroup> loaded(
        I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
    ASSERT_EQ(error, I3DLoad::ERROR_NONE);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->getNumChildren(), 1u);
    Node* loadedRoot = loaded->getChildAt(0);
    ASSERT_EQ(loadedRoot->getNumChildren(), root->getNumChildren());
    for (uint32_t i = 0; i < root->getNumChildren(); ++i)
    {
        auto* original = static_cast<QsShape*>(root->getChildAt(i));
        auto* copy = static_cast<QsShape*>(loadedRoot->getChildAt(i));
        SCOPED_TRACE(original->getName());
        ASSERT_TRUE(copy->isOfType(EntityType::QsShape));
        EXPECT_STREQ(copy->getName(), original->getName());
        const IndexedTriangleSet* a = original->getGeometry()->getTriangleSet();
        const IndexedTriangleSet* b = copy->getGeometry()->getTriangleSet();
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->mNumVertices, a->mNumVertices);
        ASSERT_EQ(b->mNumIndices, a->mNumIndices);
        EXPECT_EQ(b->mAttributeFlags & 0x3, a->mAttributeFlags & 0x3);
        for (uint32_t v = 0; v < 3 * a->mNumVertices; ++v)
        {
            EXPECT_NEAR(b->mPositions[v], a->mPositions[v], 1e-5f);
            EXPECT_NEAR(b->mNormals[v], a->mNormals[v], 1e-4f);
        }
        for (uint32_t k = 0; k < a->mNumIndices; ++k)
            EXPECT_EQ(b->getIndex(k), a->getIndex(k));
    }
}
} // namespace editor_commands_test
