#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/CullingWorld.h"
#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SceneChangeQueues.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/IndexedTriangleSet.h"
#include "engine/app/EngineManager.h"
#include "support/CaptureLogSink.h"
#include "support/TestGeometry.h"
#include "support/TestUtil.h"

namespace qs_shape_test
{
QsMaterial* makeMaterial(float bumpDepth)
{
    MaterialDesc desc;
    desc.bumpDepth = bumpDepth;
    return MaterialManager::getInstance().getMaterial(desc);
}

// A render root with shape and decal worlds around it.
class ShapeScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CullingWorld::getShapeWorld().setPropertiesWithClipDistances(-2025, -400, -2025, 2025, 400, 2025, 64, 150, 400);
        DecalCullingWorld::getInstance().setProperties(-2025, -2025, 2025, 2025, 128);
        root = std::make_unique<TransformGroup>("root");
        EngineManager::getInstance().setRenderRoot(root.get());
        CullingWorld::processChangeQueues();
    }
    void TearDown() override
    {
        EngineManager::getInstance().setRenderRoot(nullptr);
        root.reset();
        CullingWorld::processChangeQueues();
    }

    QsShape* addShape(const char* name, Geometry* geometry, TransformGroup* parent = nullptr)
    {
        QsShape* shape = new QsShape(name, geometry);
        (parent != nullptr ? parent : root.get())->insertChild(shape, Node::APPEND);
        return shape;
    }
    TransformGroup* addBone(const char* name)
    {
        TransformGroup* bone = new TransformGroup(name);
        root->insertChild(bone, Node::APPEND);
        return bone;
    }
    size_t queued() const { return SceneChangeQueues::getInstance().getNumQueued(SceneChangeQueues::SHAPES); }

    std::unique_ptr<TransformGroup> root;
};
}

using QsShapeScene = qs_shape_test::ShapeScene;

TEST(QsShape, NewShapeAndMaterialSlots)
{
    QsShape shape("shape", nullptr);
    EXPECT_EQ(shape.getShapeFlags(), 0x80u);
    EXPECT_EQ(shape.getNumMaterials(), 0u);
    EXPECT_TRUE(shape.isOfType(EntityType::QsShape | EntityType::TransformGroup));

    QsMaterial* materials[3] = {qs_shape_test::makeMaterial(0.1f), qs_shape_test::makeMaterial(0.2f),
                                qs_shape_test::makeMaterial(0.3f)};
    for (QsMaterial* m : materials)
        shape.addMaterial(m);
    shape.removeFirstMaterial();
    ASSERT_EQ(shape.getNumMaterials(), 2u);
    EXPECT_EQ(shape.getMaterial(0), materials[1]);
    EXPECT_EQ(shape.getMaterial(1), materials[2]);
    EXPECT_EQ(materials[0]->getRefCount(), 1);
    shape.setMaterial(materials[0], 5);
    EXPECT_EQ(shape.getMaterial(1), materials[2]);
    for (QsMaterial* m : materials)
        m->release();
    EXPECT_EQ(materials[1]->getRefCount(), 1);
}

TEST(QsShape, ShaderTypeNamesAndFlagDiffs)
{
    EXPECT_STREQ(getShaderTypeName(0), "DEFAULT");
    EXPECT_STREQ(getShaderTypeName(6), "TYRE_TRACK");
    EXPECT_STREQ(getShaderTypeName(7), "INVALID");
    struct Case
    {
        uint32_t a;
        uint32_t b;
        const char* text;
    };
    const Case cases[] = {
        {0x41, 0x1, "* FLAG_SKINNING\n+ FLAG_DOUBLE_SIDED\n* GEOMETRY_DEFAULT\n"},
        {0x4, 0x22, "- FLAG_SKINNING_SINGLE_WEIGHT\n- FLAG_VIRTUAL_TEXTURE\n+ GEOMETRY_FOLIAGE\n"},
        {19, 19, "* VALUE_SHAPEHASH_TILESHADER\n"},
        {19, 0, "+ VALUE_SHAPEHASH_TILESHADER\n"},
        {0, 19, "- VALUE_SHAPEHASH_TILESHADER\n"},
    };
    for (const Case& c : cases)
    {
        std::string out;
        printShapeFlagsDiff(c.a, c.b, out);
        EXPECT_EQ(out, c.text);
    }
}

TEST_F(QsShapeScene, FlagChangesQueueTheShapeOnce)
{
    QsShape* shape = addShape("shape", nullptr);
    CullingWorld::processChangeQueues();
    ASSERT_EQ(queued(), 0u);
    shape->setShapeFlags(shape->getShapeFlags());
    EXPECT_EQ(queued(), 0u);
    // Flags that do not change the culling entry queue nothing.
    shape->setShapeFlags(shape->getShapeFlags() | QsShape::SHAPE_CASTS_SHADOWS);
    EXPECT_EQ(queued(), 0u);
    for (int i = 0; i < 3; ++i)
        shape->setShapeFlags(shape->getShapeFlags() ^ QsShape::SHAPE_NON_RENDERABLE);
    EXPECT_EQ(queued(), 1u);
    EXPECT_TRUE(shape->hasFlags(ScenegraphNode::FLAG_QUEUED | ScenegraphNode::FLAG_CHANGED));
    CullingWorld::processChangeQueues();
    EXPECT_EQ(queued(), 0u);
    EXPECT_FALSE(shape->hasFlags(ScenegraphNode::FLAG_QUEUED));
}

TEST_F(QsShapeScene, CullingWorldMembershipFollowsFlagsAndBounds)
{
    CullingWorld& world = CullingWorld::getShapeWorld();
    DecalCullingWorld& decals = DecalCullingWorld::getInstance();
    uint32_t before = world.getItemCount();
    uint32_t decalsBefore = decals.getItemCount();
    IndexedTriangleSetGeometry* geometry = testutil::makeTriangleGeometry("tri", 1.0f, 0);
    QsShape* shape = addShape("shape", geometry);
    shape->setTranslation(Vector3(100.0f, 0.0f, 50.0f));
    CullingWorld::processChangeQueues();
    EXPECT_TRUE(shape->hasFlags(ScenegraphNode::FLAG_IN_CULLING_WORLD));
    EXPECT_EQ(world.getItemCount(), before + 1);
    const CullingWorld::Item* item = world.findItem(shape->getCullingHandle());
    ASSERT_NE(item, nullptr);
    EXPECT_FLOAT_EQ(item->centre[0], 100.0f);
    EXPECT_FLOAT_EQ(item->radius, 1.0f);

    struct Step
    {
        uint32_t flags;
        bool inGrid;
        bool inDecals;
    };
    const Step steps[] = {
        {0x80 | QsShape::SHAPE_NON_RENDERABLE, false, false},
        {0x80 | QsShape::SHAPE_NON_RENDERABLE | QsShape::SHAPE_OCCLUDER, true, false},
        {0x80 | QsShape::SHAPE_NON_RENDERABLE | QsShape::SHAPE_TERRAIN_DECAL, false, true},
        {0x80, true, false},
    };
    for (const Step& step : steps)
    {
        shape->setShapeFlags(step.flags);
        CullingWorld::processChangeQueues();
        EXPECT_EQ(shape->hasFlags(ScenegraphNode::FLAG_IN_CULLING_WORLD), step.inGrid) << step.flags;
        EXPECT_EQ(shape->hasFlags(QsShape::FLAG_IN_DECAL_WORLD), step.inDecals) << step.flags;
        EXPECT_EQ(world.getItemCount(), before + (step.inGrid ? 1 : 0));
        EXPECT_EQ(decals.getItemCount(), decalsBefore + (step.inDecals ? 1 : 0));
    }
    // A world sphere of radius 0 leaves both structures.
    shape->setShapeFlags(0x80 | QsShape::SHAPE_TERRAIN_DECAL);
    CullingWorld::processChangeQueues();
    shape->setFixedLocalSphere(Vector3(), 0.0f);
    CullingWorld::processChangeQueues();
    EXPECT_FALSE(shape->hasFlags(ScenegraphNode::FLAG_IN_CULLING_WORLD));
    EXPECT_FALSE(shape->hasFlags(QsShape::FLAG_IN_DECAL_WORLD));

    shape->setFixedLocalSphere(Vector3(), 2.0f);
    CullingWorld::processChangeQueues();
    EXPECT_EQ(world.getItemCount(), before + 1);
    delete shape;
    EXPECT_EQ(world.getItemCount(), before);
    EXPECT_EQ(decals.getItemCount(), decalsBefore);
}

TEST_F(QsShapeScene, ShapesBelowALODGroupRegisterWithItsDistances)
{
    const float distances[3] = {0.0f, 40.0f, 90.0f};
    LODTransformGroup* lod = new LODTransformGroup("lod", distances, 3, false);
    root->insertChild(lod, Node::APPEND);
    lod->setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    QsShape* near = addShape("near", testutil::makeTriangleGeometry("a", 1.0f, 0), lod);
    QsShape* far = addShape("far", testutil::makeTriangleGeometry("b", 1.0f, 0), lod);
    CullingWorld::processChangeQueues();
    EXPECT_EQ(near->getLODGroup(), lod);
    EXPECT_EQ(far->getLODLevel(), 1u);
    const CullingWorld::Item* a = CullingWorld::getShapeWorld().findItem(near->getCullingHandle());
    const CullingWorld::Item* b = CullingWorld::getShapeWorld().findItem(far->getCullingHandle());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FLOAT_EQ(a->maxDistance, 40.0f);
    EXPECT_EQ(a->minDistance, -3.4028235e38f);
    EXPECT_FLOAT_EQ(b->minDistance, 40.0f);
    EXPECT_FLOAT_EQ(b->reference[0], 10.0f);
    EXPECT_TRUE(std::signbit(b->margin));
}

TEST_F(QsShapeScene, SetShaderParameterSharesTheEditedMaterialAndRefusesBadIndices)
{
    testutil::TempDir dir;
    testutil::writeFileBytes(dir.file("p.xml"), R"(<CustomShader version="5"><Parameters>
        <Parameter name="tint" target="t" type="float4" defaultValue="1 1 1 1"/></Parameters></CustomShader>)");
    NativeFileLoader* loader = new NativeFileLoader(0, dir.path().string().c_str());
    FileManager::getInstance().addFileLoader(loader);
    CustomShader* shader = MaterialManager::getInstance().loadCustomShader(dir.file("p.xml").c_str());
    FileManager::getInstance().removeFileLoader(loader);
    delete loader;

    MaterialDesc desc;
    desc.customShader = shader;
    desc.customParameterCount = 1;
    QsMaterial* material = MaterialManager::getInstance().getMaterial(desc);
    QsShape* shape = addShape("painted", nullptr);
    shape->addMaterial(material);

    shape->setShaderParameter(0, 0, 0.5f, 0.25f, 0.0f, 1.0f);
    QsMaterial* edited = shape->getMaterial(0);
    ASSERT_NE(edited, material);
    EXPECT_FLOAT_EQ(edited->getCustomParameter(0)[1], 0.25f);
    QsShape* other = addShape("other", nullptr);
    other->addMaterial(material);
    other->setShaderParameter(0, 0, 0.5f, 0.25f, 0.0f, 1.0f);
    EXPECT_EQ(other->getMaterial(0), edited);
    EXPECT_EQ(edited->getRefCount(), 2);

    testutil::CaptureLogSink log;
    shape->setShaderParameter(1, 0, 1, 1, 1, 1);
    shape->setShaderParameter(25, 0, 1, 1, 1, 1);
    shape->setShaderParameter(0, 3, 1, 1, 1, 1);
    EXPECT_EQ(shape->getMaterial(0), edited);
    EXPECT_TRUE(log.contains("Warning: setShaderParameter: parameter index 1 is out of range for material slot 0 of "
                             "shape 'painted'.\n"));
    EXPECT_TRUE(log.contains("parameter index 25 is out of range"));
    EXPECT_TRUE(log.contains("Warning: setShaderParameter: material slot 3 of shape 'painted' does not exist.\n"));
    material->release();
    shader->release();
}

TEST_F(QsShapeScene, BoneLimitsWarnAboutPerformance)
{
    struct Case
    {
        uint32_t flags;
        uint32_t bones;
        const char* warning;
    };
    const uint32_t fourWeights = TriangleSet::ATTR_BLEND_WEIGHTS;
    const uint32_t singleWeight = TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_SINGLE_BONE;
    const Case cases[] = {
        {fourWeights, 60, nullptr},
        {fourWeights, 61, "Warning (performance): 'skinned' uses many bones (61). Reduce to 60 to avoid warning.\n"},
        {singleWeight, 256, nullptr},
        {singleWeight, 257, "Warning (performance): 'skinned' uses many bones (257). Reduce to 256 to avoid warning.\n"},
    };
    std::vector<ScenegraphNode*> bones;
    for (uint32_t i = 0; i < 257; ++i)
        bones.push_back(addBone("bone"));
    for (const Case& c : cases)
    {
        QsShape* shape = addShape("skinned", testutil::makeTriangleGeometry("skin", 1.0f, c.flags));
        EXPECT_NE(shape->getShapeFlags() & QsShape::SHAPE_SKINNED, 0u);
        testutil::CaptureLogSink log;
        shape->setSkinBones(bones.data(), c.bones, false);
        if (c.warning != nullptr)
            EXPECT_TRUE(log.contains(c.warning)) << log.all();
        else
            EXPECT_FALSE(log.contains("uses many bones")) << c.bones;
        ASSERT_NE(shape->getSkinData(), nullptr);
        EXPECT_EQ(shape->getSkinData()->boneCount, c.bones);
        delete shape;
    }
}

TEST_F(QsShapeScene, SkinBindingDropSharingAndConstants)
{
    const uint32_t fourWeights = TriangleSet::ATTR_BLEND_WEIGHTS;
    std::vector<ScenegraphNode*> bones;
    for (uint32_t i = 0; i < 12; ++i)
        bones.push_back(addBone("bone"));
    QsShape::setSkinBoneTracking(true);
    QsShape* shape = addShape("a", testutil::makeTriangleGeometry("skin", 1.0f, fourWeights));
    shape->setSkinBones(bones.data(), 10, false);
    EXPECT_EQ(QsShape::getSkinBoneMap().count(bones[3]), 1u);
    // Bones at the shape's own place bind to the identity.
    EXPECT_EQ(shape->getSkinData()->bindMatrices[0], Matrix4x4());

    static_cast<TransformGroup*>(bones[0])->setTranslation(Vector3(0.0f, 2.0f, 0.0f));
    shape->updateSkinning(0.0f);
    EXPECT_FLOAT_EQ(shape->getSkinData()->current[0].translation[1], 2.0f);
    EXPECT_FLOAT_EQ(shape->getSkinData()->current[0].visibility, 1.0f);

    QsShape* other = addShape("b", testutil::makeTriangleGeometry("skin2", 1.0f, fourWeights));
    other->setSkinBones(bones.data(), 12, false);
    EXPECT_FALSE(other->shareSkinBones(shape));
    EXPECT_EQ(other->getSkinData()->bones[11], bones[11]);
    EXPECT_TRUE(shape->shareSkinBones(shape));

    float buffer[16 * 10] = {};
    const float reference[3] = {0.0f, 0.0f, 0.0f};
    QsShape::SkinningConstantLayout layout;
    layout.lodLevelOffset = 3;
    buffer[3] = -1.0f;
    shape->writeSkinningConstants(buffer, layout, reference);
    EXPECT_EQ(buffer[3], 0.0f);
    EXPECT_EQ(buffer[0], 0.0f);
    layout.boneOffset = 0;
    layout.lodLevelOffset = QsShape::NO_CONSTANT;
    shape->writeSkinningConstants(buffer, layout, reference);
    // Bone 0: identity rotation, then the dual part 0.5 (0, t) q with t = (0, 2, 0).
    EXPECT_FLOAT_EQ(buffer[0], 1.0f);
    EXPECT_FLOAT_EQ(buffer[4], 0.0f);
    EXPECT_FLOAT_EQ(buffer[6], 1.0f);

    // A null bone in the middle ends skinning.
    std::vector<ScenegraphNode*> broken(bones.begin(), bones.begin() + 10);
    broken[4] = nullptr;
    shape->setSkinBones(broken.data(), 10, false);
    EXPECT_EQ(shape->getSkinData(), nullptr);
    EXPECT_EQ(shape->getShapeFlags() & (QsShape::SHAPE_SKINNED | QsShape::SHAPE_SINGLE_WEIGHT), 0u);
    // Untracking erases every pair of those bones, the other shape's included.
    EXPECT_EQ(QsShape::getSkinBoneMap().count(bones[3]), 0u);
    EXPECT_EQ(QsShape::getSkinBoneMap().count(bones[11]), 1u);

    // Deleting the first bone drops the other shape's skin.
    delete bones[0];
    EXPECT_EQ(other->getSkinData(), nullptr);
    QsShape::eraseSkinBoneRange(QsShape::getSkinBoneMap().begin(), QsShape::getSkinBoneMap().end());
    QsShape::setSkinBoneTracking(false);
}
