// The shape page's command on one and several shapes: switches with their per-shape capture, the
// packed flag fields, vertex compression with its warning, the mesh rebuilds, the bounding volume
// and the spline type, each undone to every shape's own previous state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "AttributeCommandFixture.h"
#include "app/editor/commands/PrimitiveShapes.h"
#include "app/editor/commands/ShapeCommand.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/LinearSpline.h"
#include "support/CaptureLogSink.h"

namespace editor_commands_test
{

class ShapeCommandTest : public AttributeCommandTest
{
protected:
    using S = ShapeCommand;

    static AttributeValue bytes(std::vector<uint8_t> values)
    {
        return AttributeValue::makePointer(new AttributeArray(std::move(values)));
    }
    static size_t countWarnings(const testutil::CaptureLogSink& log, const std::string& text)
    {
        size_t count = 0;
        for (const testutil::CaptureLogSink::Entry& entry : log.entries())
            if (entry.channel == testutil::CaptureLogSink::Channel::Warning && entry.text == text)
                ++count;
        return count;
    }
    // A cube mesh of the given width.
    QsShape* mesh(const char* name, float width = 20.0f)
    {
        PrimitiveMesh cube = PrimitiveShapes::buildMesh(PrimitiveShapes::CUBE);
        const auto [low, high] = std::minmax_element(cube.positions.begin(), cube.positions.end());
        const float scale = width / (*high - *low);
        for (float& p : cube.positions)
            p *= scale;
        return add(createPrimitiveShape(cube.positions.data(), cube.getVertexCount(), cube.normals.data(),
                                        cube.uvs.data(), cube.indices.data(), cube.getTriangleCount(), name));
    }
    QsShape* spline(const char* name, bool cubic)
    {
        const float points[9] = {0, 0, 0, 5, 0, 1, 10, 0, 0};
        std::unique_ptr<Spline> curve;
        if (cubic)
            curve = std::make_unique<CubicSpline>(0);
        else
            curve = std::make_unique<LinearSpline>(0);
        curve->setControlPoints(3, points);
        const uint32_t width = curve->addAttribute("width");
        const float widths[3] = {1.0f, 2.0f, 3.0f};
        curve->setAttributeValues(width, widths, 3);
        curve->update();
        return add(new QsShape(name, new SplineGeometry(name, std::move(curve))));
    }
    // True when the edit made an undo entry.
    bool editField(int32_t fieldId, const AttributeValue& value)
    {
        const size_t entries = undoCount();
        edit(S::createPrototype(fieldId), value);
        return undoCount() > entries;
    }
    static IndexedTriangleSet& setOf(QsShape* shape) { return *shape->getGeometry()->getTriangleSet(); }
    static bool isCubic(QsShape* shape)
    {
        return dynamic_cast<CubicSpline*>(static_cast<SplineGeometry*>(shape->getGeometry())->getSpline()) != nullptr;
    }
};

TEST_F(ShapeCommandTest, SwitchOnThreeShapesAndUndoRestoresEachShape)
{
    QsShape* a = mesh("a");
    QsShape* b = mesh("b");
    QsShape* c = mesh("c");
    b->setShapeFlags(b->getShapeFlags() | QsShape::SHAPE_OCCLUDER);
    select({a, b, c});
    ASSERT_TRUE(editField(S::FIELD_OCCLUDER, bytes({1, 1, 1})));
    ASSERT_EQ(undoCount(), 1u);
    EXPECT_STREQ(editor->getUndoCommand(0)->name, "Occluder");
    for (QsShape* shape : {a, b, c})
        EXPECT_NE(shape->getShapeFlags() & QsShape::SHAPE_OCCLUDER, 0u);
    editor->undo();
    EXPECT_EQ(a->getShapeFlags() & QsShape::SHAPE_OCCLUDER, 0u);
    EXPECT_NE(b->getShapeFlags() & QsShape::SHAPE_OCCLUDER, 0u);
    EXPECT_EQ(c->getShapeFlags() & QsShape::SHAPE_OCCLUDER, 0u);
    editor->redo();
    EXPECT_NE(c->getShapeFlags() & QsShape::SHAPE_OCCLUDER, 0u);

    // Too few bytes for the selection: refused with an error, nothing changes.
    testutil::CaptureLogSink log;
    editField(S::FIELD_DOUBLE_SIDED, bytes({1}));
    EXPECT_EQ(a->getShapeFlags() & QsShape::SHAPE_DOUBLE_SIDED, 0u);
    EXPECT_NE(log.all().find("Error: Attribute 'Double Sided' needs 3 values"), std::string::npos);
}

TEST_F(ShapeCommandTest, PackedFlagFieldsKeepTheirBits)
{
    QsShape* shape = mesh("a");
    shape->setShapeFlags(shape->getShapeFlags() | (0x0Fu << 14));
    select({shape});
    ASSERT_TRUE(editField(S::FIELD_NAV_MESH_MASK, AttributeValue::makeUnsigned(0x1FF)));
    EXPECT_EQ(shape->getShapeFlags() & QsShape::SHAPE_NAV_MESH_MASK, 0xFFu << 14);
    const auto* command = static_cast<const ValueCommand*>(editor->getUndoCommand(0));
    EXPECT_EQ(command->getOldValue().intValue, 15u);
    EXPECT_EQ(command->executeMask, 0u);
    EXPECT_EQ(command->undoRedoMask, 8u);

    ASSERT_TRUE(editField(S::FIELD_DECAL_LAYER, AttributeValue::makeInteger(5)));
    EXPECT_EQ(shape->getShapeFlags() & QsShape::SHAPE_DECAL_LAYER, 1u << 22);
    editor->undo();
    editor->undo();
    EXPECT_EQ(shape->getShapeFlags() & QsShape::SHAPE_NAV_MESH_MASK, 0x0Fu << 14);
    EXPECT_EQ(shape->getShapeFlags() & QsShape::SHAPE_DECAL_LAYER, 0u);
}

TEST_F(ShapeCommandTest, DecalLayerOnThreeShapesIsOneEntryAndUndoRestoresEachLayer)
{
    QsShape* shapes[3] = {mesh("a"), mesh("b"), mesh("c")};
    for (uint32_t i = 0; i < 3; ++i)
        shapes[i]->setShapeFlags(shapes[i]->getShapeFlags() | (i << 22));
    select({shapes[0], shapes[1], shapes[2]});
    ASSERT_TRUE(editField(S::FIELD_DECAL_LAYER, AttributeValue::makeInteger(3)));
    EXPECT_EQ(undoCount(), 1u);
    for (QsShape* shape : shapes)
        EXPECT_EQ((shape->getShapeFlags() & QsShape::SHAPE_DECAL_LAYER) >> 22, 3u);
    editor->undo();
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ((shapes[i]->getShapeFlags() & QsShape::SHAPE_DECAL_LAYER) >> 22, i);
}

TEST_F(ShapeCommandTest, VertexCompressionRangeWarnsBelowTheExtentAndUndoRestoresEachRange)
{
    const std::string warning = "Warning: Vertex Compression Range is smaller than geometry extent.\n";
    struct Case
    {
        const char* text;
        float range;
        size_t warnings;
    };
    const Case cases[] = {{"10", 10.0f, 1}, {"19.999", 19.999f, 0}, {"0", 0.0f, 0}, {"25", 25.0f, 0}, {"x", 0.0f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        QsShape* shape = mesh("a");
        setOf(shape).mVertexCompressionRange = 3.0f;
        select({shape});
        testutil::CaptureLogSink log;
        ASSERT_TRUE(editField(S::FIELD_VERTEX_COMPRESSION_RANGE, AttributeValue::makeString(c.text)));
        EXPECT_NEAR(setOf(shape).mVertexCompressionRange, c.range, 1e-4f);
        EXPECT_EQ(countWarnings(log, warning), c.warnings);
        editor->undo();
        EXPECT_EQ(setOf(shape).mVertexCompressionRange, 3.0f);
    }

    QsShape* a = mesh("a");
    QsShape* b = mesh("b");
    setOf(a).mVertexCompressionRange = 0.0f;
    setOf(b).mVertexCompressionRange = 40.0f;
    select({a, b});
    ASSERT_TRUE(editField(S::FIELD_VERTEX_COMPRESSION_RANGE, AttributeValue::makeString("30")));
    EXPECT_EQ(setOf(a).mVertexCompressionRange, 30.0f);
    EXPECT_EQ(setOf(b).mVertexCompressionRange, 30.0f);
    editor->undo();
    EXPECT_EQ(setOf(a).mVertexCompressionRange, 0.0f);
    EXPECT_EQ(setOf(b).mVertexCompressionRange, 40.0f);
}

TEST_F(ShapeCommandTest, RecomputedBoundingVolumeIsUndoneToTheCapturedOne)
{
    QsShape* a = mesh("a", 20.0f);
    QsShape* b = mesh("b", 4.0f);
    a->getGeometry()->setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(1, 2, 3), 100.0f));
    b->getGeometry()->setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(0, 0, 0), 50.0f));
    select({a, b});
    auto payload = new BoundingVolumePayload(a->getGeometry()->getBoundingVolume()->clone());
    ASSERT_TRUE(editField(S::FIELD_RECOMPUTE_BOUNDING_VOLUME, AttributeValue::makePointer(payload)));
    const auto& sphereA = static_cast<const BoundingSphere&>(*a->getGeometry()->getBoundingVolume());
    EXPECT_NEAR(sphereA.mRadius, 17.32f, 0.05f);
    EXPECT_NEAR(static_cast<const BoundingSphere&>(*b->getGeometry()->getBoundingVolume()).mRadius, 3.46f, 0.05f);
    editor->undo();
    const auto& restoredA = static_cast<const BoundingSphere&>(*a->getGeometry()->getBoundingVolume());
    EXPECT_EQ(restoredA.mRadius, 100.0f);
    EXPECT_EQ(restoredA.mCentre, Vector3(1, 2, 3));
    EXPECT_EQ(static_cast<const BoundingSphere&>(*b->getGeometry()->getBoundingVolume()).mRadius, 50.0f);
}

TEST_F(ShapeCommandTest, BoundingSphereFieldsAndTheirUndo)
{
    QsShape* shape = mesh("a");
    select({shape});
    const auto& sphere = static_cast<const BoundingSphere&>(*shape->getGeometry()->getBoundingVolume());
    const float radius = sphere.mRadius;
    ASSERT_TRUE(editField(S::FIELD_BOUNDING_RADIUS, AttributeValue::makeFloat(99.0f)));
    ASSERT_TRUE(editField(S::FIELD_BOUNDING_CENTER_Y, AttributeValue::makeFloat(7.0f)));
    EXPECT_EQ(sphere.mRadius, 99.0f);
    EXPECT_EQ(sphere.mCentre.y, 7.0f);
    editor->undo();
    editor->undo();
    EXPECT_EQ(sphere.mRadius, radius);
    EXPECT_EQ(sphere.mCentre.y, 0.0f);
}

TEST_F(ShapeCommandTest, SplineTypeOnAMixedSelectionIsUndonePerShape)
{
    QsShape* linear = spline("linear", false);
    QsShape* cubic = spline("cubic", true);
    select({linear, cubic});
    ASSERT_TRUE(editField(S::FIELD_SPLINE_TYPE, AttributeValue::makeString("Linear")));
    EXPECT_FALSE(isCubic(linear));
    EXPECT_FALSE(isCubic(cubic));
    const auto* command = static_cast<const ValueCommand*>(editor->getUndoCommand(0));
    EXPECT_EQ(command->getOldValue().stringValue, "Cubic");
    EXPECT_EQ(command->executeMask, 4u | 0x2008u);
    // The points and the per-point attributes come along.
    const Spline& converted = *static_cast<SplineGeometry*>(cubic->getGeometry())->getSpline();
    ASSERT_EQ(converted.getNumControlPoints(), 3u);
    Vector3 middle;
    converted.getControlPoint(1, middle);
    EXPECT_EQ(middle, Vector3(5, 0, 1));
    EXPECT_EQ(converted.getAttributeValueAtPointByName("width", 2), 3.0f);

    editor->undo();
    EXPECT_FALSE(isCubic(linear));
    EXPECT_TRUE(isCubic(cubic));

    // Linear on a linear spline alone changes nothing and makes no entry.
    select({linear});
    EXPECT_FALSE(editField(S::FIELD_SPLINE_TYPE, AttributeValue::makeString("Linear")));
}

TEST_F(ShapeCommandTest, MeshRebuildsForTangentsAndTheCpuCopy)
{
    QsShape* shape = mesh("a");
    select({shape});
    ASSERT_EQ(setOf(shape).mAttributeFlags & TriangleSet::ATTR_TANGENT, 0u);
    setOf(shape).mMeshUsage = 0x200;
    ASSERT_TRUE(editField(S::FIELD_TANGENTS, bytes({1})));
    EXPECT_NE(setOf(shape).mAttributeFlags & TriangleSet::ATTR_TANGENT, 0u);
    ASSERT_TRUE(setOf(shape).mTangents);
    // The usage bits of the old mesh stay with the rebuilt one.
    EXPECT_EQ(setOf(shape).mMeshUsage, 0x200u);
    ASSERT_TRUE(editField(S::FIELD_CPU_MESH, bytes({1})));
    EXPECT_EQ(setOf(shape).mMeshUsage, 0x300u);
    editor->undo();
    EXPECT_EQ(setOf(shape).mMeshUsage, 0x200u);
    editor->undo();
    EXPECT_EQ(setOf(shape).mAttributeFlags & TriangleSet::ATTR_TANGENT, 0u);
}

TEST_F(ShapeCommandTest, OnlyShapesGetCommands)
{
    QsShape* shape = mesh("a");
    TransformGroup* group = add(new TransformGroup("group"));
    select({shape, group});
    EXPECT_FALSE(editField(S::FIELD_OCCLUDER, bytes({1, 1})));
    EXPECT_EQ(shape->getShapeFlags() & QsShape::SHAPE_OCCLUDER, 0u);
    EXPECT_STREQ(S::getFieldKey(20), "Shape Unknown");
    EXPECT_STREQ(S::getFieldKey(S::FIELD_CAST_SHADOW_MAP), "Shape Cast Shadowmap ");
}
} // namespace editor_commands_test
