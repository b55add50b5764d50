#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/animation/particle/ParticleSystem.h"
#include "base/3d/lighting/Precipitation.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/geometry/MeshSplitAttachmentGeometry.h"
#include "base/misc/BoundingSphere.h"
#include "base/3d/scene/SplineSurfaceGeometry.h"
#include "base/3d/i3d/I3DExternalShapes.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveSplines.h"
#include "base/3d/i3d/I3DSaveStream.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/IFileLoader.h"
#include "base/io/NativeFileLoader.h"
#include "base/3d/scene/MaterialDesc.h"
#include "base/3d/scene/QsMaterial.h"
#include "support/TestUtil.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/SplineSurface.h"
#include "base/3d/physics/Bt2PhysicsMeshInterface.h"
#include "base/3d/physics/Bt2PhysicsSerialization.h"
#include "base/3d/physics/BtTriangleInfoMap.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/physics/Bt2PhysicsUtil.h"
#include "base/3d/physics/CookedCollisionData.h"
#include "support/CaptureLogSink.h"
#include "support/TestMemoryFiles.h"

namespace i3d_shape_kinds_test
{
// Files served from memory under "shapekinds/".
testutil::MemoryFileLoader& memoryFiles()
{
    static testutil::MemoryFileLoader& loader = testutil::registerMemoryLoader<testutil::MemoryFileLoader>();
    return loader;
}

std::string document(const std::string& sections)
{
    return "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"test\" version=\"1.6\">\n" + sections +
           "</i3D>\n";
}

std::string shapes(const std::string& body)
{
    return "  <Shapes>\n" + body + "  </Shapes>\n";
}

const char* const kMaterials = "  <Materials>\n    <Material name=\"drop\" materialId=\"7\"/>\n  </Materials>\n";

// Parses a document and keeps the loader with its tables (the finishing steps stay queued until the
// loader is destroyed).
std::unique_ptr<I3DLoad> parseDocument(const std::string& content, const std::string& path = "shapekinds/a.i3d")
{
    memoryFiles().files[path] = content;
    auto loader = std::make_unique<I3DLoad>(nullptr);
    loader->load(path.c_str(), Streamable::MODE_QUEUED, false, false, false, nullptr, nullptr, nullptr, nullptr);
    return loader;
}

Spline* splineOf(const I3DLoad& loader, int32_t shapeId)
{
    auto* geometry = dynamic_cast<SplineGeometry*>(loader.findShapeGeometry(shapeId));
    return geometry ? geometry->getSpline() : nullptr;
}

std::string toText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

void putU32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

void putU16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value));
    out.push_back(static_cast<char>(value >> 8));
}

void putF32(std::string& out, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    putU32(out, bits);
}

void putName(std::string& out, const std::string& name)
{
    putU32(out, static_cast<uint32_t>(name.size()));
    out += name;
    while (out.size() % 4 != 0)
        out.push_back('\0');
}

// A shapes file of the given version; records are {kind, body}.
std::string shapesFile(uint32_t version, const std::vector<std::pair<uint32_t, std::string>>& records)
{
    std::string out;
    putU32(out, version);
    putU32(out, static_cast<uint32_t>(records.size()));
    for (const auto& record : records)
    {
        putU32(out, record.first);
        putU32(out, static_cast<uint32_t>(record.second.size()));
        out += record.second;
    }
    return out;
}

std::string externalDocument()
{
    return document("  <Shapes externalShapesFile=\"a.i3d.shapes\">\n  </Shapes>\n");
}

// Navigation mesh record body: nodes given as vertex index lists, every neighbour 65535.
std::string navigationRecord(uint32_t shapeId, uint32_t vertices, uint32_t nodeCapacity, uint32_t indexCapacity,
                             const std::vector<std::vector<uint16_t>>& nodes)
{
    std::string out;
    putName(out, "nav");
    putU32(out, shapeId);
    putF32(out, 0.5f);
    putF32(out, 0.25f);
    for (float f : {0.0f, 0.0f, 0.0f, 10.0f, 2.0f, 10.0f})
        putF32(out, f);
    putU32(out, vertices);
    putU32(out, nodeCapacity);
    putU32(out, indexCapacity);
    for (uint32_t i = 0; i < vertices; ++i)
    {
        putF32(out, static_cast<float>(i));
        putF32(out, 0.0f);
        putF32(out, 1.0f);
    }
    for (const auto& node : nodes)
    {
        putU32(out, static_cast<uint32_t>(node.size()));
        for (uint16_t index : node)
            putU16(out, index);
        for (size_t i = 0; i < node.size(); ++i)
            putU16(out, 0xFFFF);
    }
    return out;
}

// A triangle set with every attribute kind: two subsets, normals, tangents, two UV sets, colours,
// four-bone skinning and generic values.
std::unique_ptr<IndexedTriangleSet> makeTriangleSet(uint32_t vertexCount, uint32_t triangleCount, uint32_t format)
{
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(vertexCount, format);
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const float f = static_cast<float>(i);
        float* p = set->mPositions.get() + 3 * static_cast<size_t>(i);
        p[0] = f;
        p[1] = f * 0.5f;
        p[2] = static_cast<float>(i % 7);
        if (set->mNormals)
        {
            set->mNormals[3 * i] = 0.0f;
            set->mNormals[3 * i + 1] = 1.0f;
            set->mNormals[3 * i + 2] = 0.0f;
        }
        if (set->mTangents)
        {
            for (int k = 0; k < 4; ++k)
                set->mTangents[4 * i + k] = k == 0 || k == 3 ? 1.0f : 0.0f;
        }
        for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        {
            if (set->mUvs[k])
            {
                set->mUvs[k][2 * i] = f * 0.1f + static_cast<float>(k);
                set->mUvs[k][2 * i + 1] = static_cast<float>(i % 3) * 0.5f;
            }
        }
        if (set->mColors)
        {
            for (int k = 0; k < 4; ++k)
                set->mColors[4 * i + k] = 0.25f * static_cast<float>(k);
        }
        if (set->mBlendWeights)
        {
            for (int k = 0; k < 4; ++k)
                set->mBlendWeights[4 * i + k] = 0.25f;
        }
        if (set->mBlendIndices)
        {
            for (uint32_t k = 0; k < set->getBlendIndexStride(); ++k)
                set->mBlendIndices[set->getBlendIndexStride() * i + k] = static_cast<uint8_t>(i + k);
        }
        if (set->mGeneric)
            set->mGeneric[i] = f * 2.0f;
    }
    set->allocateIndices(triangleCount * 3);
    for (uint32_t i = 0; i < triangleCount * 3; ++i)
        set->setIndex((i * 5 + i / 3) % vertexCount, i);
    const uint32_t firstHalf = (triangleCount / 2) * 3;
    set->allocateSubsets(2);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, vertexCount, 0, firstHalf, 1.5f, 0.0f, 2.5f, 0.0f));
    set->setSubset(1, std::make_unique<IndexedTriangleSet::Subset>(0, vertexCount, firstHalf,
                                                                   triangleCount * 3 - firstHalf, 3.5f, 0.0f, 4.5f,
                                                                   0.0f));
    set->mMeshUsage = 0x1234;
    set->mNoBindPose = true;
    set->mVertexCompressionRange = 2.0f;
    return set;
}

void expectSameTriangleSet(const IndexedTriangleSet& a, const IndexedTriangleSet& b)
{
    ASSERT_EQ(a.mNumVertices, b.mNumVertices);
    ASSERT_EQ(a.mAttributeFlags, b.mAttributeFlags);
    ASSERT_EQ(a.mNumIndices, b.mNumIndices);
    ASSERT_EQ(a.getNumSubsets(), b.getNumSubsets());
    EXPECT_EQ(a.mMeshUsage, b.mMeshUsage);
    EXPECT_EQ(a.mNoBindPose, b.mNoBindPose);
    EXPECT_EQ(a.mVertexCompressionRange, b.mVertexCompressionRange);
    const size_t v = a.mNumVertices;
    // Arrays equal in presence and bytes.
    auto same = [](const void* x, const void* y, size_t bytes) {
        return (x == nullptr) == (y == nullptr) && (x == nullptr || std::memcmp(x, y, bytes) == 0);
    };
    EXPECT_TRUE(same(a.mPositions.get(), b.mPositions.get(), v * 12));
    EXPECT_TRUE(same(a.mNormals.get(), b.mNormals.get(), v * 12));
    EXPECT_TRUE(same(a.mTangents.get(), b.mTangents.get(), v * 16));
    for (uint32_t k = 0; k < TriangleSet::NUM_UV_SETS; ++k)
        EXPECT_TRUE(same(a.mUvs[k].get(), b.mUvs[k].get(), v * 8)) << k;
    EXPECT_TRUE(same(a.mColors.get(), b.mColors.get(), v * 16));
    EXPECT_TRUE(same(a.mBlendWeights.get(), b.mBlendWeights.get(), v * 16));
    EXPECT_TRUE(same(a.mBlendIndices.get(), b.mBlendIndices.get(), v * a.getBlendIndexStride()));
    EXPECT_TRUE(same(a.mGeneric.get(), b.mGeneric.get(), v * 4));
    for (uint32_t i = 0; i < a.mNumIndices; ++i)
        ASSERT_EQ(a.getIndex(i), b.getIndex(i)) << i;
    for (uint32_t i = 0; i < a.getNumSubsets(); ++i)
    {
        EXPECT_EQ(a.getSubset(i)->firstIndex, b.getSubset(i)->firstIndex);
        EXPECT_EQ(a.getSubset(i)->numIndices, b.getSubset(i)->numIndices);
        EXPECT_EQ(a.getSubset(i)->firstVertex, b.getSubset(i)->firstVertex);
        EXPECT_EQ(a.getSubset(i)->numVertices, b.getSubset(i)->numVertices);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(a.getSubset(i)->uvDensity[k], b.getSubset(i)->uvDensity[k]);
    }
}

// Blobs of fixed contents: "H1" for hierarchies, "C<n>" for the n-th convex hull.
class FixedCooking : public I3DSaveUtil::PhysicsCookingInterface
{
public:
    bool cookTriangleMesh(const IndexedTriangleSet&, const Vector3&, std::vector<uint8_t>& out) override
    {
        out = {'H', '1'};
        return true;
    }
    bool cookConvexHull(const IndexedTriangleSet&, const Vector3&, std::vector<uint8_t>& out) override
    {
        ++convexCalls;
        out = {'C', static_cast<uint8_t>('0' + convexCalls), 'x', 'y', 'z'};
        return true;
    }
    int convexCalls = 0;
};

// --- Curves and surfaces ---

TEST(I3DShapeKindsTest, CurveFormAndTypeWordsAreCaseSensitive)
{
    auto loader = parseDocument(document(shapes(
        "    <NurbsCurve name=\"a\" shapeId=\"1\" form=\"Open\" type=\"LINEAR\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/>"
        "</NurbsCurve>\n"
        "    <NurbsCurve name=\"b\" shapeId=\"2\" form=\"open\" type=\"linear\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/>"
        "<cv c=\"1 2 3\"/></NurbsCurve>\n"
        "    <NurbsCurve name=\"c\" shapeId=\"3\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/></NurbsCurve>\n")));
    struct Case
    {
        int32_t shapeId;
        bool closed;
        bool linear;
    };
    for (const Case& c : {Case{1, true, false}, Case{2, false, true}, Case{3, true, false}})
    {
        Spline* spline = splineOf(*loader, c.shapeId);
        ASSERT_NE(spline, nullptr) << c.shapeId;
        EXPECT_EQ(spline->isClosed(), c.closed) << c.shapeId;
        EXPECT_EQ(dynamic_cast<LinearSpline*>(spline) != nullptr, c.linear) << c.shapeId;
    }
    Vector3 p;
    splineOf(*loader, 2)->getControlPoint(2, p);
    EXPECT_EQ(p.z, 3.0f);
}

TEST(I3DShapeKindsTest, CurveAttributesTakeOneValuePerPointOrStayZero)
{
    auto loader = parseDocument(document(shapes(
        "    <NurbsCurve name=\"a\" shapeId=\"1\" attributes=\"width twist\">"
        "<cv c=\"0 0 0\" a=\"1.5\"/><cv c=\"1 0 0\" a=\"2.5\"/><cv c=\"2 0 0\" a=\"3.5\"/></NurbsCurve>\n"
        "    <NurbsCurve name=\"b\" shapeId=\"2\" attributes=\"width twist\">"
        "<cv c=\"0 0 0\" a=\"1 2 3\"/><cv c=\"1 0 0\" a=\"4 5\"/></NurbsCurve>\n")));
    Spline* a = splineOf(*loader, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->getNumAttributes(), 2u);
    EXPECT_STREQ(a->getAttributeName(0), "width");
    EXPECT_STREQ(a->getAttributeName(1), "twist");
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(a->getAttributeValueAtPoint(0, i), 1.5f + static_cast<float>(i));
        EXPECT_EQ(a->getAttributeValueAtPoint(1, i), 0.0f);
    }
    Spline* b = splineOf(*loader, 2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getAttributeValueAtPoint(0, 0), 1.0f);
    EXPECT_EQ(b->getAttributeValueAtPoint(1, 0), 2.0f);
    EXPECT_EQ(b->getAttributeValueAtPoint(0, 1), 4.0f);
    EXPECT_EQ(b->getAttributeValueAtPoint(1, 1), 5.0f);
}

TEST(I3DShapeKindsTest, IncompleteCurvesAndSurfacesBuildNothingAndFirstIdWins)
{
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "<cv p=\"" + std::to_string(i % 3) + " 0 " + std::to_string(i / 3) + "\"/>";
    std::string eight = nine.substr(0, nine.rfind("<cv"));
    testutil::CaptureLogSink log;
    auto loader = parseDocument(document(shapes(
        "    <NurbsCurve name=\"one\" shapeId=\"1\"><cv c=\"0 0 0\"/></NurbsCurve>\n"
        "    <NurbsCurve name=\"zero\" shapeId=\"0\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/></NurbsCurve>\n"
        "    <NurbsCurve shapeId=\"2\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/></NurbsCurve>\n"
        "    <NurbSurface name=\"eight\" shapeId=\"3\" numU=\"3\" numV=\"3\">" + eight + "</NurbSurface>\n"
        "    <NurbsCurve name=\"first\" shapeId=\"4\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/></NurbsCurve>\n"
        "    <NurbsCurve name=\"second\" shapeId=\"4\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/></NurbsCurve>\n"
        "    <NurbSurface name=\"grid\" shapeId=\"5\" numU=\"3\" numV=\"3\">" + nine + "</NurbSurface>\n")));
    for (int32_t id : {0, 1, 2, 3})
        EXPECT_EQ(loader->findShapeGeometry(id), nullptr) << id;
    ASSERT_NE(loader->findShapeGeometry(4), nullptr);
    EXPECT_STREQ(loader->findShapeGeometry(4)->getName(), "first");
    auto* surface = dynamic_cast<SplineSurfaceGeometry*>(loader->findShapeGeometry(5));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getSurface()->getNumColumns(), 3u);
    EXPECT_EQ(surface->getSurface()->getNumRows(), 3u);
    Vector3 p;
    surface->getSurface()->getControlPoint(2, 1, p);
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.z, 1.0f);
    EXPECT_EQ(log.all(), "");
}

TEST(I3DShapeKindsTest, SurfaceWithoutGridSizeLogsAndBuildsNothing)
{
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += "<cv p=\"0 0 0\"/>";
    testutil::CaptureLogSink log;
    auto loader = parseDocument(
        document(shapes("    <NurbSurface name=\"s\" shapeId=\"1\">" + nine + "</NurbSurface>\n")));
    EXPECT_EQ(loader->findShapeGeometry(1), nullptr);
    const std::string text = log.all();
    EXPECT_NE(text.find("Error: NurbSurface is missing numU\n"), std::string::npos);
    EXPECT_NE(text.find("Error: NurbSurface is missing numV\n"), std::string::npos);
}

TEST(I3DShapeKindsTest, CurvesAndSurfacesWriteBackWhatWasRead)
{
    std::string nine;
    for (int i = 0; i < 12; ++i)
        nine += "<cv p=\"" + std::to_string(i % 4) + " 0.5 " + std::to_string(i / 4) + "\"/>";
    const std::string source =
        "    <NurbsCurve name=\"road &amp; rail\" shapeId=\"1\" form=\"open\" type=\"linear\" attributes=\"width\">"
        "<cv c=\"0 0 0\" a=\"2\"/><cv c=\"1.25 0 -3\" a=\"4\"/></NurbsCurve>\n"
        "    <NurbsCurve name=\"loop\" shapeId=\"2\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/><cv c=\"1 0 1\"/>"
        "</NurbsCurve>\n"
        "    <NurbSurface name=\"s\" shapeId=\"3\" numU=\"4\" numV=\"3\">" + nine + "</NurbSurface>\n";
    auto first = parseDocument(document(shapes(source)));
    std::string written;
    FileOutputStream out(&written);
    I3DSaveUtil::writeNurbsCurveElement(*splineOf(*first, 1), first->findShapeGeometry(1)->getName(), 1, out);
    I3DSaveUtil::writeNurbsCurveElement(*splineOf(*first, 2), "loop", 2, out);
    I3DSaveUtil::writeNurbSurfaceElement(
        *dynamic_cast<SplineSurfaceGeometry*>(first->findShapeGeometry(3))->getSurface(), "s", 3, out);
    EXPECT_EQ(written.substr(0, written.find('\n') + 1),
              "    <NurbsCurve name=\"road &amp; rail\" shapeId=\"1\" type=\"linear\" degree=\"3\" form=\"open\" "
              "attributes=\"width\">\n");
    EXPECT_NE(written.find("      <cv c=\"1.25 0 -3\" a=\"4\"/>\n"), std::string::npos);
    EXPECT_NE(written.find("    <NurbsCurve name=\"loop\" shapeId=\"2\" type=\"cubic\" degree=\"3\" form=\"closed\">\n"),
              std::string::npos);
    EXPECT_NE(written.find("    <NurbSurface name=\"s\" shapeId=\"3\" numU=\"4\" numV=\"3\">\n      <cv p=\"0 0.5 0\"/>\n"
                           "      <cv p=\"1 0.5 0\"/>\n"),
              std::string::npos);

    auto second = parseDocument(document(shapes(written)), "shapekinds/b.i3d");
    Spline* linear = splineOf(*second, 1);
    ASSERT_NE(linear, nullptr);
    EXPECT_NE(dynamic_cast<LinearSpline*>(linear), nullptr);
    EXPECT_FALSE(linear->isClosed());
    EXPECT_EQ(linear->getAttributeValueAtPoint(0, 1), 4.0f);
    EXPECT_STREQ(second->findShapeGeometry(1)->getName(), "road & rail");
    ASSERT_NE(splineOf(*second, 2), nullptr);
    EXPECT_TRUE(splineOf(*second, 2)->isClosed());
    EXPECT_EQ(splineOf(*second, 2)->getNumControlPoints(), 3u);
    auto* surface = dynamic_cast<SplineSurfaceGeometry*>(second->findShapeGeometry(3));
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->getSurface()->getPoints(),
              dynamic_cast<SplineSurfaceGeometry*>(first->findShapeGeometry(3))->getSurface()->getPoints());
}

// --- Navigation meshes ---

TEST(I3DShapeKindsTest, NavigationMeshNodesKeepNeighboursAndDropWhatDoesNotFit)
{
    testutil::CaptureLogSink log;
    std::string many = "0";
    for (int i = 1; i < 257; ++i)
        many += " 0";
    auto loader = parseDocument(document(shapes(
        "    <NavigationMesh name=\"nav\" shapeId=\"4\" cellSize=\"0.5\" cellHeight=\"0.25\" gridMinBound=\"0 0 0\" "
        "gridMaxBound=\"10 2 10\" vertices=\"4\" nodes=\"3\" edges=\"7\">\n"
        "      <Vertices><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"1 0 1\"/><v p=\"0 0 1\"/><v p=\"9 9 9\"/></Vertices>\n"
        "      <Nodes>\n"
        "        <Node vi=\"0 1 2\" ci=\"-1 3 -1\"/>\n"
        "        <Node vi=\"0 1 2\" ci=\"-1 3\"/>\n"
        "        <Node vi=\"" + many + "\" ci=\"" + many + "\"/>\n"
        "        <Node vi=\"0 1 2 3 0\" ci=\"-1 -1 -1 -1 -1\"/>\n"
        "        <Node vi=\"2 3 0\" ci=\"0 -1 -1\"/>\n"
        "      </Nodes>\n"
        "    </NavigationMesh>\n"
        "    <NavigationMesh name=\"partial\" shapeId=\"5\" cellSize=\"1\" cellHeight=\"1\" gridMinBound=\"0 0 0\" "
        "gridMaxBound=\"1 1 1\" vertices=\"4\" nodes=\"3\">\n"
        "      <Vertices><v p=\"0 0 0\"/></Vertices>\n"
        "    </NavigationMesh>\n")));
    NavigationMesh* mesh = loader->findNavigationMesh(4);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(loader->findShapeGeometry(4), nullptr);
    EXPECT_EQ(loader->findNavigationMesh(5), nullptr);
    EXPECT_EQ(mesh->getNumVertices(), 4u);
    ASSERT_EQ(mesh->getNumNodes(), 2u) << log.all();
    EXPECT_EQ(mesh->getNumIndices(), 6u);
    const uint16_t* neighbours = mesh->getNodeNeighbourIndices(0);
    EXPECT_EQ(neighbours[0], 65535);
    EXPECT_EQ(neighbours[1], 3);
    EXPECT_EQ(neighbours[2], 65535);
    EXPECT_EQ(mesh->getNodeVertexIndices(1)[0], 2);
    EXPECT_EQ(log.all(),
              "Error: Navigation mesh 'nav' has a node with more than 256 indices. The node is dropped.\n");

    std::string written;
    FileOutputStream out(&written);
    I3DSaveUtil::writeNavigationMeshElement(*mesh, "nav", 4, out);
    EXPECT_EQ(written,
              "    <NavigationMesh name=\"nav\" shapeId=\"4\" cellSize=\"0.5\" cellHeight=\"0.25\" "
              "gridMinBound=\"0 0 0\" gridMaxBound=\"10 2 10\" vertices=\"4\" nodes=\"2\" edges=\"6\">\n"
              "      <Vertices>\n"
              "        <v p=\"0 0 0\"/>\n        <v p=\"1 0 0\"/>\n        <v p=\"1 0 1\"/>\n        <v p=\"0 0 1\"/>\n"
              "      </Vertices>\n"
              "      <Nodes>\n"
              "        <Node vi=\"0 1 2\" ci=\"-1 3 -1\"/>\n"
              "        <Node vi=\"2 3 0\" ci=\"0 -1 -1\"/>\n"
              "      </Nodes>\n"
              "    </NavigationMesh>\n");
}

TEST(I3DShapeKindsTest, NavigationMeshNodeWithIndexOutOfRangeIsDroppedWithAnError)
{
    testutil::CaptureLogSink log;
    auto loader = parseDocument(document(shapes(
        "    <NavigationMesh name=\"nav\" shapeId=\"1\" cellSize=\"1\" cellHeight=\"1\" gridMinBound=\"0 0 0\" "
        "gridMaxBound=\"1 1 1\" vertices=\"3\" nodes=\"2\" edges=\"9\">\n"
        "      <Vertices><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"1 0 1\"/></Vertices>\n"
        "      <Nodes><Node vi=\"0 1 3\" ci=\"-1 -1 -1\"/><Node vi=\"0 1 2\" ci=\"-1 7 -1\"/></Nodes>\n"
        "    </NavigationMesh>\n")));
    NavigationMesh* mesh = loader->findNavigationMesh(1);
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->getNumNodes(), 1u);
    EXPECT_EQ(mesh->getNodeNeighbourIndices(0)[1], 7);
    EXPECT_EQ(log.all(),
              "Error: Navigation mesh 'nav' has a node with a vertex index out of range. The node is dropped.\n");
}

// --- Precipitation ---

TEST(I3DShapeKindsTest, PrecipitationReadsItsDescriptionAndDropMaterial)
{
    auto loader = parseDocument(document(
        std::string(kMaterials) +
        shapes("    <Precipitation name=\"rain\" shapeId=\"1\" dropMaterialId=\"7\"/>\n"
               "    <Precipitation name=\"storm\" shapeId=\"2\" dropMaterialId=\"7\" spawnVelocity=\"-12\" "
               "windForceX=\"3\" maxBounces=\"2\" randomOffset=\"0.5\"/>\n"
               "    <Precipitation name=\"gust\" shapeId=\"3\" dropMaterialId=\"7\" spawnVelocity=\"1 2 3\"/>\n"
               "    <Precipitation name=\"nomaterial\" shapeId=\"4\" dropMaterialId=\"8\"/>\n"
               "    <Precipitation name=\"zero\" shapeId=\"0\" dropMaterialId=\"7\"/>\n")));
    auto* rain = dynamic_cast<Precipitation*>(loader->findShapeGeometry(1));
    auto* storm = dynamic_cast<Precipitation*>(loader->findShapeGeometry(2));
    auto* gust = dynamic_cast<Precipitation*>(loader->findShapeGeometry(3));
    // Each names material 7 of the Materials section; without it none of them is created.
    ASSERT_NE(rain, nullptr);
    ASSERT_NE(storm, nullptr);
    ASSERT_NE(gust, nullptr);
    EXPECT_EQ(rain->getDesc().spawnVelocity.y, -8.5f);
    EXPECT_EQ(rain->getDesc().windForceX, 20.0f);
    EXPECT_EQ(storm->getDesc().spawnVelocity.x, 0.0f);
    EXPECT_EQ(storm->getDesc().spawnVelocity.y, -12.0f);
    EXPECT_EQ(storm->getDesc().windForceX, 3.0f);
    EXPECT_EQ(storm->getDesc().maxBounces, 2u);
    EXPECT_EQ(storm->getDesc().randomOffset, 0.5f);
    EXPECT_EQ(gust->getDesc().spawnVelocity.z, 3.0f);
    EXPECT_NE(rain->getDesc().randomOffset, gust->getDesc().randomOffset);
    EXPECT_EQ(loader->findShapeGeometry(4), nullptr);
    EXPECT_NE(loader->findPrecipitationMaterial(1), nullptr);
    EXPECT_EQ(rain->getDropMaterial(), loader->findPrecipitationMaterial(1));
}

TEST(I3DShapeKindsTest, PrecipitationElementCarriesTheWholeDescription)
{
    PrecipitationDesc desc;
    desc.setDefaults();
    desc.spawnVelocity = Vector3(1.0f, -12.0f, 0.5f);
    desc.randomOffset = 0.25f;
    desc.maxBounces = 3;
    std::string written;
    FileOutputStream out(&written);
    I3DSaveUtil::writePrecipitationElement(desc, "rain", 5, 9, out);
    EXPECT_EQ(written,
              "    <Precipitation name=\"rain\" shapeId=\"5\" dropMaterialId=\"9\" spawnVelocity=\"1 -12 0.5\" "
              "windForceX=\"20\" windForceY=\"0\" turbulence=\"10\" turbulenceTimeScale=\"0.5\" "
              "turbulencePulseDuration=\"2\" turbulenceFrequency=\"1\" cameraVelocityMultiplier=\"1\" "
              "rainSpawnHeight=\"50\" rainSpawnBoxWidth=\"100\" rainSpawnBoxDepth=\"100\" "
              "maxRainDropsMultiplier=\"1\" activeRainDropsMultiplier=\"1\" behindCameraBufferForMirrors=\"0.1\" "
              "mostConcentratedRainDistance=\"5\" rainDistributionPower=\"3.2\" randomOffset=\"0.25\" "
              "maxBounces=\"3\" bounceRandomFactor=\"1\" bounceRestitution=\"0.25\" fakeSplashesRatio=\"0.1\" "
              "splashMaxLifetime=\"1\"/>\n");
}

// --- Particle systems ---

TEST(I3DShapeKindsTest, ParticleSystemsBuildPrototypesFromTheirDescription)
{
    testutil::CaptureLogSink log;
    auto loader = parseDocument(document(
        "  <Dynamics>\n"
        "    <ParticleSystem name=\"none\" dynamicId=\"0\" rate=\"5\"/>\n"
        "    <ParticleSystem name=\"smoke\" dynamicId=\"3\" maxCount=\"-5\" textureAtlasSize=\"4\" depthSort=\"yes\" "
        "emitDestructionBreak=\"true\" rate=\"0.5\">\n"
        "      <Gravity force=\"0 -1 0\"/><Gravity force=\"0 -1 0\"/><Gravity force=\"5 5\"/>\n"
        "      <Air velocity=\"0 0 0\"/>\n"
        "    </ParticleSystem>\n"
        "    <ParticleSystem name=\"windy\" dynamicId=\"4\" textureAtlasSize=\"4\" textureAtlasSizeX=\"2\" "
        "textureAtlasSizeY=\"3\">\n"
        "      <Air velocity=\"1 0 0\"/>\n"
        "    </ParticleSystem>\n"
        "    <ParticleSystem name=\"again\" dynamicId=\"3\"/>\n"
        "  </Dynamics>\n"));
    EXPECT_EQ(loader->findDynamic(0), nullptr);
    QsShape* smoke = loader->findDynamic(3);
    ASSERT_NE(smoke, nullptr);
    EXPECT_STREQ(smoke->getName(), "smoke_Prototype");
    auto* system = dynamic_cast<ParticleSystem*>(smoke->getGeometry());
    ASSERT_NE(system, nullptr);
    ParticleSystemDesc desc;
    system->getDesc(desc);
    EXPECT_EQ(desc.maxCount, -5);
    EXPECT_EQ(desc.rate, 0.5f);
    EXPECT_EQ(desc.textureAtlasSizeX, 4u);
    EXPECT_EQ(desc.textureAtlasSizeY, 1u);
    EXPECT_TRUE(desc.depthSort);
    EXPECT_EQ(desc.destructionFlags, ParticleSystemDesc::DESTRUCTION_EMIT_ON_BREAK);
    EXPECT_EQ(desc.gravity.x, 0.0f);
    EXPECT_EQ(desc.gravity.y, -2.0f);
    ParticleSystemDesc windy;
    dynamic_cast<ParticleSystem*>(loader->findDynamic(4)->getGeometry())->getDesc(windy);
    EXPECT_EQ(windy.textureAtlasSizeX, 2u);
    EXPECT_EQ(windy.textureAtlasSizeY, 3u);
    EXPECT_EQ(log.all(), "Warning: 'windy' air feature is not supported anymore. Use gravity instead.\n");
}

TEST(I3DShapeKindsTest, ParticleSystemElementWritesDefaultsOnlyWhereRequired)
{
    ParticleSystemDesc desc;
    desc.gravity = Vector3(0.0f, -2.0f, 0.0f);
    std::string written;
    FileOutputStream out(&written);
    I3DSaveUtil::writeParticleSystemElement(desc, "smoke", 3, 0, out);
    EXPECT_EQ(written,
              "    <ParticleSystem name=\"smoke\" dynamicId=\"3\" type=\"sprite\" rate=\"0.1\" lifespan=\"1000\" "
              "maxCount=\"1000\" speed=\"0.001\" speedRandom=\"0\" tangentSpeed=\"0\" normalSpeed=\"1\" "
              "spriteScaleX=\"0.5\" spriteScaleY=\"0.5\" blendFactor=\"0.35\" blendInFactor=\"0.2\" "
              "blendOutFactor=\"0.8\">\n"
              "      <Gravity force=\"0 -2 0\"/>\n"
              "    </ParticleSystem>\n");

    // Everything away from its default reads back as written.
    desc.name = "custom";
    desc.maxCount = -3;
    desc.maxEmit = 9;
    desc.emitStartTime = 1.5f;
    desc.emitStopTime = 4.0f;
    desc.lifespanInfinite = true;
    desc.emitterShapeVelocityScale = 0.5f;
    desc.damping = 0.25f;
    desc.spriteScaleXGain = 2.0f;
    desc.spriteScaleYGain = 3.0f;
    desc.depthSort = true;
    desc.buildTangents = true;
    desc.randomInitRotation = true;
    desc.deltaRotateMin = -1.0f;
    desc.deltaRotateMax = 1.0f;
    desc.textureAtlasSizeX = 4;
    desc.textureAtlasSizeY = 2;
    desc.emitTrianglesLifespan = 50.0f;
    desc.destructionFlags = 7;
    std::string custom;
    FileOutputStream customOut(&custom);
    I3DSaveUtil::writeParticleSystemElement(desc, "custom", 8, 0, customOut);
    auto loader = parseDocument(document("  <Dynamics>\n" + custom + "  </Dynamics>\n"));
    ASSERT_NE(loader->findDynamic(8), nullptr);
    ParticleSystemDesc back;
    dynamic_cast<ParticleSystem*>(loader->findDynamic(8)->getGeometry())->getDesc(back);
    EXPECT_EQ(back.maxCount, -3);
    EXPECT_EQ(back.maxEmit, 9u);
    EXPECT_EQ(back.emitStartTime, 1.5f);
    EXPECT_EQ(back.emitStopTime, 4.0f);
    EXPECT_TRUE(back.lifespanInfinite);
    EXPECT_EQ(back.emitterShapeVelocityScale, 0.5f);
    EXPECT_EQ(back.damping, 0.25f);
    EXPECT_EQ(back.spriteScaleXGain, 2.0f);
    EXPECT_EQ(back.spriteScaleYGain, 3.0f);
    EXPECT_TRUE(back.depthSort && back.buildTangents && back.randomInitRotation);
    EXPECT_EQ(back.deltaRotateMin, -1.0f);
    EXPECT_EQ(back.deltaRotateMax, 1.0f);
    EXPECT_EQ(back.textureAtlasSizeX, 4u);
    EXPECT_EQ(back.textureAtlasSizeY, 2u);
    EXPECT_EQ(back.emitTrianglesLifespan, 50.0f);
    EXPECT_EQ(back.destructionFlags, 7u);
    EXPECT_EQ(back.gravity.y, -2.0f);
}

// --- External shapes file ---

TEST(I3DShapeKindsTest, ExternalRecordsReadBackAsTheShapesTheyWereBuiltFrom)
{
    const uint32_t format = TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0 | (TriangleSet::ATTR_UV0 << 2) |
                            TriangleSet::ATTR_COLOR | TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_TANGENT |
                            TriangleSet::ATTR_GENERIC;
    auto set = makeTriangleSet(10, 5, format);
    const char* slotNames[] = {"bark", "leaves"};
    FixedCooking cooking;
    std::vector<I3DSaveUtil::CookingEntry> entries = {{true}, {false}, {true}};
    std::vector<I3DSave::ExternalShapeRecord> records(5);
    records[0].kind = I3DSaveUtil::createTriangleSetRecord("tree", 1, Vector3(1.0f, 2.0f, 3.0f), 4.0f, *set, entries,
                                                           &cooking, 2, slotNames, records[0].data);
    CubicSpline cubic(0);
    const float points[] = {0, 0, 0, 1, 0, 0, 2, 1, 0};
    cubic.setControlPoints(3, points);
    const uint32_t width = cubic.addAttribute("width");
    const float widths[] = {1.0f, 2.0f, 3.0f};
    cubic.setAttributeValues(width, widths, 3);
    records[1].kind = I3DSaveUtil::createSplineRecord("curve", 2, cubic, records[1].data);
    LinearSpline linear(1);
    linear.setControlPoints(3, points);
    records[2].kind = I3DSaveUtil::createSplineRecord("line", 3, linear, records[2].data);
    SplineSurface surface;
    float grid[3 * 12];
    for (int i = 0; i < 36; ++i)
        grid[i] = static_cast<float>(i) * 0.5f;
    surface.setControlPoints(4, 3, grid);
    records[3].kind = I3DSaveUtil::createSplineSurfaceRecord("sheet", 4, surface, records[3].data);
    NavigationMesh mesh(0.5f, 0.25f, Vector3(0, 0, 0), Vector3(4, 4, 4), 8, 8, 8);
    for (int i = 0; i < 3; ++i)
        mesh.addVertex(Vector3(static_cast<float>(i), 0.0f, 1.0f));
    const uint16_t vi[] = {0, 1, 2};
    const uint16_t ci[] = {0xFFFF, 0, 0xFFFF};
    mesh.addNode(vi, ci, 3);
    records[4].kind = I3DSaveUtil::createNavigationMeshRecord("nav", 5, mesh, records[4].data);
    EXPECT_EQ(records[0].kind, 1u);
    EXPECT_EQ(records[1].kind, 2u);
    EXPECT_EQ(records[2].kind, 6u);
    EXPECT_EQ(records[3].kind, 7u);
    EXPECT_EQ(records[4].kind, 3u);

    std::vector<uint8_t> file;
    I3DSaveUtil::buildExternalShapesFile(records, file);
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(file[0], 10);
    EXPECT_EQ(file[1] | file[2] | file[3], 0);
    memoryFiles().files["shapekinds/a.i3d.shapes"] = toText(file);
    testutil::CaptureLogSink log;
    auto loader = parseDocument(externalDocument());
    EXPECT_EQ(log.all(), "");
    EXPECT_TRUE(loader->usesExternalFiles());

    auto* tree = dynamic_cast<IndexedTriangleSetGeometry*>(loader->findShapeGeometry(1));
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->getName(), "tree");
    EXPECT_STREQ(tree->getMaterialSlotName(1), "leaves");
    if (tree->getTriangleSet() && !tree->getTriangleSet()->mCpuDataReleased)
    {
        expectSameTriangleSet(*set, *tree->getTriangleSet());
        EXPECT_TRUE(tree->getTriangleSet()->mIsOptimized);
    }
    ASSERT_EQ(loader->getCookedCollisionData().size(), 1u);
    const CookedCollisionData& cooked = *loader->getCookedCollisionData()[0].second;
    EXPECT_EQ(std::string(cooked.convexData.begin(), cooked.convexData.end()), std::string("C1xyz\0\0\0", 8));
    EXPECT_EQ(std::string(cooked.hierarchyData.begin(), cooked.hierarchyData.end()), std::string("H1\0\0", 4));

    Spline* curve = splineOf(*loader, 2);
    ASSERT_NE(curve, nullptr);
    EXPECT_NE(dynamic_cast<CubicSpline*>(curve), nullptr);
    EXPECT_FALSE(curve->isClosed());
    EXPECT_EQ(curve->getAttributeValueAtPoint(0, 2), 3.0f);
    Spline* line = splineOf(*loader, 3);
    ASSERT_NE(line, nullptr);
    EXPECT_NE(dynamic_cast<LinearSpline*>(line), nullptr);
    EXPECT_TRUE(line->isClosed());
    auto* sheet = dynamic_cast<SplineSurfaceGeometry*>(loader->findShapeGeometry(4));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->getSurface()->getPoints(), surface.getPoints());
    NavigationMesh* nav = loader->findNavigationMesh(5);
    ASSERT_NE(nav, nullptr);
    EXPECT_EQ(loader->findShapeGeometry(5), nullptr);
    EXPECT_EQ(nav->getCellHeight(), 0.25f);
    EXPECT_EQ(nav->getNodeCapacity(), 1u);
    EXPECT_EQ(nav->getNodeNeighbourIndices(0)[1], 0);
    EXPECT_EQ(nav->getNodeNeighbourIndices(0)[2], 0xFFFF);
}

TEST(I3DShapeKindsTest, IndexPaddingFollowsTheIndexWidth)
{
    struct Case
    {
        uint32_t vertices;
        uint32_t indexBytes;
    };
    for (const Case& c : {Case{65536, 8}, Case{65537, 12}})
    {
        auto set = std::make_unique<IndexedTriangleSet>();
        set->allocateVertices(c.vertices, 0);
        std::memset(set->mPositions.get(), 0, static_cast<size_t>(c.vertices) * 12);
        set->allocateIndices(3);
        for (uint32_t i = 0; i < 3; ++i)
            set->setIndex(c.vertices - 1 - i, i);
        set->allocateSubsets(1);
        set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, c.vertices, 0, 3, 0, 0, 0, 0));
        // Header, one subset without UV sets, one unnamed slot (padded to 4), indices, positions.
        const uint32_t expected = 20 + 16 + 4 + c.indexBytes + c.vertices * 12;
        EXPECT_EQ(I3DSaveUtil::getTriangleSetBodySize(*set, 0, nullptr), expected) << c.vertices;
        std::vector<uint8_t> body;
        I3DSaveUtil::writeTriangleSetBody(*set, 0, nullptr, body);
        EXPECT_EQ(body.size(), expected);

        std::vector<I3DSave::ExternalShapeRecord> records(1);
        records[0].kind = I3DSaveUtil::createTriangleSetRecord("big", 1, Vector3(), 0.0f, *set, {}, nullptr, 0,
                                                               nullptr, records[0].data);
        std::vector<uint8_t> file;
        I3DSaveUtil::buildExternalShapesFile(records, file);
        memoryFiles().files["shapekinds/a.i3d.shapes"] = toText(file);
        auto loader = parseDocument(externalDocument());
        auto* geometry = loader->findShapeGeometry(1);
        ASSERT_NE(geometry, nullptr) << c.vertices;
        if (geometry->getTriangleSet() && !geometry->getTriangleSet()->mCpuDataReleased)
        {
            EXPECT_EQ(geometry->getTriangleSet()->getIndex(2), c.vertices - 3);
        }
    }
}

TEST(I3DShapeKindsTest, OlderVersionsReadTheirOwnBodyLayout)
{
    // One triangle over three vertices with normals, tangents (0x80) and UV set 0.
    auto body = [](uint32_t version) {
        std::string out;
        putName(out, "old");
        putU32(out, 1);
        for (int i = 0; i < 4; ++i)
            putF32(out, 0.0f);
        putU32(out, 3);
        putU32(out, 1);
        putU32(out, 3);
        putU32(out, 0x1 | 0x2 | 0x80);
        if (version >= 8)
            putF32(out, 0.75f);
        for (uint32_t v : {0u, 3u, 0u, 3u})
            putU32(out, v);
        if (version >= 6)
            putF32(out, 9.0f);
        if (version >= 9)
        {
            putU16(out, 3);
            out += "abc";
            out.append(3, '\0');
        }
        for (uint16_t i : {0, 1, 2, 0})
            putU16(out, i);
        const float positions[] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (float f : positions)
            putF32(out, f);
        for (int i = 0; i < 3; ++i)
        {
            putF32(out, 0.0f);
            putF32(out, 1.0f);
            putF32(out, 0.0f);
        }
        if (version >= 5)
        {
            for (int i = 0; i < 3; ++i)
                for (float f : {0.0f, 0.0f, 1.0f, -1.0f})
                    putF32(out, f);
        }
        const float uvs[] = {0, 0, 1, 0, 0, 1};
        for (float f : uvs)
            putF32(out, f);
        putU32(out, 0);
        return out;
    };
    struct Case
    {
        uint32_t version;
        bool warns;
    };
    for (const Case& c : {Case{4, true}, Case{5, true}, Case{6, true}, Case{7, false}, Case{8, true}, Case{9, false},
                          Case{10, false}})
    {
        memoryFiles().files["shapekinds/a.i3d.shapes"] = shapesFile(c.version, {{1, body(c.version)}});
        testutil::CaptureLogSink log;
        auto loader = parseDocument(externalDocument());
        EXPECT_EQ(log.all(), c.warns ? "Warning: Old shape file format version found 'a.i3d.shapes'.\n" : "")
            << c.version;
        auto* geometry = dynamic_cast<IndexedTriangleSetGeometry*>(loader->findShapeGeometry(1));
        ASSERT_NE(geometry, nullptr) << c.version;
        EXPECT_EQ(geometry->getMaterialSlotName(0) != nullptr, c.version >= 9) << c.version;
        const IndexedTriangleSet* set = geometry->getTriangleSet();
        if (!set || set->mCpuDataReleased)
            continue;
        EXPECT_EQ(set->mVertexCompressionRange, c.version >= 8 ? 0.75f : 0.0f) << c.version;
        const float density = set->getSubset(0)->uvDensity[0];
        if (c.version >= 6)
        {
            EXPECT_EQ(density, 9.0f) << c.version;
        }
        else
            EXPECT_NE(density, 9.0f) << c.version;
        // Stored tangents point along z; computed ones follow the UV gradient along x.
        EXPECT_EQ(set->mTangents[2], c.version >= 5 ? 1.0f : 0.0f) << c.version;
    }
}

TEST(I3DShapeKindsTest, DamagedAndForeignFilesLoseOnlyWhatIsDamaged)
{
    const std::string good = navigationRecord(9, 3, 1, 3, {{0, 1, 2}});
    std::string overrun = navigationRecord(1, 3, 1, 3, {{0, 1, 2}});
    overrun.resize(overrun.size() - 6);
    std::string hugeCount;
    putName(hugeCount, "liar");
    putU32(hugeCount, 2);
    putU32(hugeCount, 0);
    putU32(hugeCount, 0x40000000);
    struct Case
    {
        const char* label;
        std::string file;
        const char* log;
        bool goodLoads;
    };
    std::string truncatedSize = shapesFile(10, {{3, good}});
    truncatedSize[12] = static_cast<char>(0x7F);
    const Case cases[] = {
        {"version 11", shapesFile(11, {{3, good}}),
         "Error: Unsupported shape file format version found 'a.i3d.shapes'.\n", false},
        {"version 3", shapesFile(3, {{3, good}}), "Error: Unsupported shape file format version found 'a.i3d.shapes'.\n",
         false},
        {"unknown kind", shapesFile(10, {{42, "junk"}, {3, good}}), "", true},
        {"record overrun", shapesFile(10, {{3, overrun}, {3, good}}),
         "Error: Shape record 0 (kind 3) in shapes file 'a.i3d.shapes' is damaged; the shape is dropped.\n", true},
        {"count beyond the record", shapesFile(10, {{2, hugeCount}, {3, good}}),
         "Error: Shape record 0 (kind 2) in shapes file 'a.i3d.shapes' is damaged; the shape is dropped.\n", true},
        {"size beyond the file", truncatedSize, "Error: Failed to read shapes file 'a.i3d.shapes'.\n", false},
        {"missing records", shapesFile(10, {{3, good}}).substr(0, 8) + std::string("\x05\0\0\0", 4),
         "Error: Failed to read shapes file 'a.i3d.shapes'.\n", false},
        {"empty file", "", "Error: Failed to open shapes file 'a.i3d.shapes'.\n", false},
    };
    for (const Case& c : cases)
    {
        memoryFiles().files["shapekinds/a.i3d.shapes"] = c.file;
        testutil::CaptureLogSink log;
        auto loader = parseDocument(externalDocument());
        EXPECT_EQ(log.all(), c.log) << c.label;
        EXPECT_EQ(loader->findNavigationMesh(9) != nullptr, c.goodLoads) << c.label;
        EXPECT_EQ(loader->findNavigationMesh(1), nullptr) << c.label;
        EXPECT_TRUE(loader->usesExternalFiles()) << c.label;
    }
}

TEST(I3DShapeKindsTest, ExternalNavigationNodesAreBoundedByCapacityAndStagingSize)
{
    std::vector<uint16_t> tooLarge(257, 0);
    memoryFiles().files["shapekinds/a.i3d.shapes"] =
        shapesFile(10, {{3, navigationRecord(0, 4, 5, 6, {{0, 1, 2, 3}, {0, 1, 2}, tooLarge, {1, 2}, {0, 3, 9}})}});
    testutil::CaptureLogSink log;
    auto loader = parseDocument(externalDocument());
    NavigationMesh* mesh = loader->findNavigationMesh(0);
    ASSERT_NE(mesh, nullptr);
    // {0 1 2} does not fit after {0 1 2 3}; {1 2} does; {0 3 9} names a missing vertex.
    ASSERT_EQ(mesh->getNumNodes(), 2u);
    EXPECT_EQ(mesh->getNode(1).count, 2u);
    EXPECT_EQ(mesh->getNumIndices(), 6u);
    EXPECT_EQ(log.all(),
              "Error: Navigation mesh 'nav' node 2 has 257 indices; at most 256 are supported. The node is dropped.\n"
              "Error: Navigation mesh 'nav' node 4 has a vertex index out of range. The node is dropped.\n");
}

TEST(I3DShapeKindsTest, BigRecordsLoadWithTheirSizeMessages)
{
    struct Case
    {
        uint32_t size;
        const char* log;
    };
    const Case cases[] = {
        {15u * 1024 * 1024,
         "Warning: Shape 'long' with id 1 from 'a.i3d.shapes' is too big (15360 KB). Maximum supported size on "
         "Consoles is 14336 KB.\n"},
        {16u * 1024 * 1024,
         "Error: Shape 'long' with id 1 from 'a.i3d.shapes' is too big (16384 KB). Maximum supported size is "
         "16384 KB.\n"},
    };
    for (const Case& c : cases)
    {
        std::string record;
        putName(record, "long");
        putU32(record, 1);
        putU32(record, 0);
        putU32(record, 2);
        for (int i = 0; i < 6; ++i)
            putF32(record, static_cast<float>(i));
        putU32(record, 0);
        record.resize(c.size, '\0');
        memoryFiles().files["shapekinds/a.i3d.shapes"] = shapesFile(10, {{2, record}});
        testutil::CaptureLogSink log;
        auto loader = parseDocument(externalDocument());
        EXPECT_EQ(log.all(), c.log);
        EXPECT_NE(splineOf(*loader, 1), nullptr);
    }
    memoryFiles().files.erase("shapekinds/a.i3d.shapes");
}

TEST(I3DShapeKindsTest, ParticleEmitterComesFromAnExternalTriangleSet)
{
    auto set = makeTriangleSet(6, 2, TriangleSet::ATTR_NORMAL);
    std::vector<I3DSave::ExternalShapeRecord> records(1);
    records[0].kind = I3DSaveUtil::createTriangleSetRecord("emitter", 12, Vector3(), 0.0f, *set, {}, nullptr, 0,
                                                           nullptr, records[0].data);
    std::vector<uint8_t> file;
    I3DSaveUtil::buildExternalShapesFile(records, file);
    memoryFiles().files["shapekinds/a.i3d.shapes"] = toText(file);
    auto loader = parseDocument(
        document("  <Shapes externalShapesFile=\"a.i3d.shapes\"/>\n"
                 "  <Dynamics><ParticleSystem name=\"sparks\" dynamicId=\"2\" particleShapeId=\"12\"/></Dynamics>\n"));
    ASSERT_NE(loader->findDynamic(2), nullptr);
    ParticleSystemDesc desc;
    dynamic_cast<ParticleSystem*>(loader->findDynamic(2)->getGeometry())->getDesc(desc);
    Geometry* emitter = loader->findShapeGeometry(12);
    ASSERT_NE(emitter, nullptr);
    if (emitter->getTriangleSet() && !emitter->getTriangleSet()->mCpuDataReleased)
    {
        ASSERT_NE(desc.emitterShape, nullptr);
        ASSERT_EQ(desc.emitterShape->mNumVertices, set->mNumVertices);
        EXPECT_EQ(std::memcmp(desc.emitterShape->mPositions.get(), set->mPositions.get(), set->mNumVertices * 12), 0);
        EXPECT_EQ(desc.emitterShape->mNumIndices, set->mNumIndices);
    }
}

TEST(I3DShapeKindsTest, GeometriesPickTheirRecordAndElementByKind)
{
    SplineSurface grid;
    float points[27];
    for (int i = 0; i < 27; ++i)
        points[i] = static_cast<float>(i);
    grid.setControlPoints(3, 3, points);
    auto surfaceCopy = std::make_unique<SplineSurface>();
    surfaceCopy->setControlPoints(3, 3, points);
    RefCountedPtr<Geometry> surface(new SplineSurfaceGeometry("sheet", std::move(surfaceCopy), grid.tessellate()));
    auto spline = std::make_unique<LinearSpline>(0);
    spline->setControlPoints(3, points);
    RefCountedPtr<Geometry> curve(new SplineGeometry("line", std::move(spline)));
    auto mesh = makeTriangleSet(4, 2, TriangleSet::ATTR_NORMAL);
    const char* names[] = {"a", "b"};
    RefCountedPtr<Geometry> triangles(
        new IndexedTriangleSetGeometry("mesh", std::move(mesh), Vector3(1.0f, 2.0f, 3.0f), 5.0f, 2, names));
    PrecipitationDesc rainDesc;
    RefCountedPtr<Geometry> rain(new Precipitation(rainDesc, Streamable::MODE_SYNCHRONOUS));
    RefCountedPtr<Geometry> particles(new ParticleSystem(ParticleSystemDesc()));

    struct Case
    {
        Geometry* geometry;
        uint32_t kind;
        const char* elementStart;
    };
    const Case cases[] = {
        {surface.get(), 7, "    <NurbSurface name=\"x\" shapeId=\"3\" numU=\"3\" numV=\"3\">\n"},
        {curve.get(), 6, "    <NurbsCurve name=\"x\" shapeId=\"3\" type=\"linear\""},
        {triangles.get(), 1, nullptr},
        {rain.get(), 0, "    <Precipitation name=\"x\" shapeId=\"3\" dropMaterialId=\"11\""},
        {particles.get(), 0, nullptr},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> record;
        EXPECT_EQ(I3DSaveUtil::createShapeRecord(*c.geometry, "x", 3, {}, nullptr, record), c.kind)
            << c.geometry->getName();
        EXPECT_EQ(record.empty(), c.kind == 0);
        std::string element;
        FileOutputStream out(&element);
        EXPECT_EQ(I3DSaveUtil::writeShapeElement(*c.geometry, "x", 3, 11, out), c.elementStart != nullptr);
        if (c.elementStart)
        {
            EXPECT_EQ(element.compare(0, std::strlen(c.elementStart), c.elementStart), 0) << element;
        }
    }

    // The triangle-set record carries the geometry's sphere and slot names.
    std::vector<uint8_t> record;
    I3DSaveUtil::createShapeRecord(*triangles, "mesh", 4, {}, nullptr, record);
    memoryFiles().files["shapekinds/a.i3d.shapes"] = shapesFile(10, {{1, toText(record)}});
    auto loader = parseDocument(externalDocument());
    auto* loaded = dynamic_cast<IndexedTriangleSetGeometry*>(loader->findShapeGeometry(4));
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->getMaterialSlotName(0), "a");
    const auto* sphere = static_cast<const BoundingSphere*>(loaded->getBoundingVolume());
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->mRadius, 5.0f);
    EXPECT_EQ(sphere->mCentre.z, 3.0f);

    EXPECT_EQ(I3DSaveUtil::getExternalShapesFileName("C:/maps/a.i3d"), "a.i3d.shapes");
    EXPECT_EQ(I3DSaveUtil::getExternalShapesFilePath("/maps/a.i3d"), "/maps/a.i3d.shapes");
}

TEST(I3DShapeKindsTest, EmitterShapeFollowsTheNodeItIsGiven)
{
    auto system = RefCountedPtr<ParticleSystem>(new ParticleSystem(ParticleSystemDesc()));
    RefCountedPtr<Geometry> mesh(new IndexedTriangleSetGeometry("mesh", makeTriangleSet(4, 2, 0), Vector3(), 0.0f, 0,
                                                                nullptr));
    QsShape shape("emitter", mesh.get());
    TransformGroup group("group");
    system->setEmitterShape(&shape, false);
    ParticleSystemDesc desc;
    system->getDesc(desc);
    ASSERT_NE(desc.emitterShape, nullptr);
    EXPECT_EQ(desc.emitterShape->mNumVertices, 4u);
    system->setEmitterShape(&group, false);
    system->getDesc(desc);
    EXPECT_EQ(desc.emitterShape, nullptr);
}

TEST(I3DShapeKindsTest, CorruptedWordsNeverTakeTheReaderPastARecord)
{
    auto set = makeTriangleSet(6, 4, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0 | TriangleSet::ATTR_TANGENT |
                                         TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_SINGLE_BONE);
    const char* slotNames[] = {"x", "yz"};
    FixedCooking cooking;
    std::vector<I3DSave::ExternalShapeRecord> records(3);
    records[0].kind = I3DSaveUtil::createTriangleSetRecord("mesh", 1, Vector3(), 0.0f, *set, {{true}, {false}},
                                                           &cooking, 2, slotNames, records[0].data);
    CubicSpline spline(0);
    const float points[] = {0, 0, 0, 1, 0, 0, 2, 1, 0};
    spline.setControlPoints(3, points);
    spline.addAttribute("width");
    records[1].kind = I3DSaveUtil::createSplineRecord("curve", 2, spline, records[1].data);
    NavigationMesh mesh(1.0f, 1.0f, Vector3(), Vector3(1, 1, 1), 3, 1, 3);
    for (int i = 0; i < 3; ++i)
        mesh.addVertex(Vector3(static_cast<float>(i), 0.0f, 0.0f));
    const uint16_t vi[] = {0, 1, 2};
    const uint16_t ci[] = {0xFFFF, 0xFFFF, 0xFFFF};
    mesh.addNode(vi, ci, 3);
    records[2].kind = I3DSaveUtil::createNavigationMeshRecord("nav", 3, mesh, records[2].data);
    std::vector<uint8_t> file;
    I3DSaveUtil::buildExternalShapesFile(records, file);

    testutil::CaptureLogSink log;
    for (size_t at = 8; at + 4 <= file.size(); at += 4)
    {
        for (uint32_t value : {0xFFFFFFFFu, 0x00010001u})
        {
            std::string damaged = toText(file);
            std::memcpy(&damaged[at], &value, 4);
            memoryFiles().files["shapekinds/a.i3d.shapes"] = damaged;
            auto loader = parseDocument(externalDocument());
            // Whatever survives is consistent with what it claims to hold.
            if (NavigationMesh* nav = loader->findNavigationMesh(3))
            {
                for (uint32_t n = 0; n < nav->getNumNodes(); ++n)
                {
                    for (uint32_t k = 0; k < nav->getNode(n).count; ++k)
                        ASSERT_LT(nav->getNodeVertexIndices(n)[k], nav->getNumVertices());
                }
            }
            if (Geometry* geometry = loader->findShapeGeometry(1))
            {
                const IndexedTriangleSet* loaded = geometry->getTriangleSet();
                if (loaded && loaded->getIndexData())
                {
                    for (uint32_t i = 0; i < loaded->mNumIndices; ++i)
                        ASSERT_LT(loaded->getIndex(i), loaded->mNumVertices) << at;
                }
            }
        }
    }
    memoryFiles().files.erase("shapekinds/a.i3d.shapes");
}

// --- Saving through the scene writer ---

// The loaded geometry named name among the first shapeIds, or null.
Geometry* findShapeNamed(const I3DLoad& loader, const char* name)
{
    for (int32_t id = 1; id < 20; ++id)
    {
        Geometry* geometry = loader.findShapeGeometry(id);
        if (geometry && std::strcmp(geometry->getName(), name) == 0)
            return geometry;
    }
    return nullptr;
}

// Saved scenes go to real folders.
void useNativeFiles()
{
    static const bool registered = [] {
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return true;
    }();
    (void)registered;
}

TEST(I3DShapeKindsTest, SavedScenesReadBackTheirShapeKindsInBothModes)
{
    useNativeFiles();

    for (bool binary : {false, true})
    {
        TransformGroup root("root");
        auto cubic = std::make_unique<CubicSpline>(1);
        const float points[] = {0, 0, 0, 4, 0, 0, 4, 0, 4};
        cubic->setControlPoints(3, points);
        const float widths[] = {1.0f, 2.0f, 3.0f};
        cubic->setAttributeValues(cubic->addAttribute("width"), widths, 3);
        auto* curveShape = new QsShape("curveShape", new SplineGeometry("curve", std::move(cubic)));
        root.insertChild(curveShape, Node::APPEND);

        float grid[27];
        for (int i = 0; i < 27; ++i)
            grid[i] = static_cast<float>(i) * 0.25f;
        auto surface = std::make_unique<SplineSurface>();
        surface->setControlPoints(3, 3, grid);
        auto tessellation = surface->tessellate();
        root.insertChild(new QsShape("sheetShape", new SplineSurfaceGeometry("sheet", std::move(surface),
                                                                             std::move(tessellation))),
                         Node::APPEND);

        PrecipitationDesc rainDesc;
        rainDesc.name = "rain";
        rainDesc.spawnVelocity = Vector3(0.0f, -12.0f, 0.0f);
        auto* rain = new Precipitation(rainDesc, Streamable::MODE_SYNCHRONOUS);
        RefCountedPtr<QsMaterial> drop(new QsMaterial(MaterialDesc()));
        rain->setDropMaterial(drop.get());
        root.insertChild(new QsShape("rainShape", rain), Node::APPEND);

        ParticleSystemDesc sparksDesc;
        sparksDesc.name = "sparks";
        sparksDesc.gravity = Vector3(0.0f, -9.81f, 0.0f);
        sparksDesc.emitterShape = std::shared_ptr<const IndexedTriangleSet>(makeTriangleSet(5, 2, 0).release());
        auto* sparksSystem = new ParticleSystem(sparksDesc);
        root.insertChild(new QsShape("sparksShape", sparksSystem), Node::APPEND);

        auto meshSet = makeTriangleSet(8, 4, TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0);
        const char* slotNames[] = {"front", "back"};
        root.insertChild(new QsShape("meshShape", new IndexedTriangleSetGeometry("mesh", std::move(meshSet),
                                                                                 Vector3(), 0.0f, 2, slotNames)),
                         Node::APPEND);

        // A system whose emitter mesh is its own: the mesh is saved as an extra shape.
        ParticleSystemDesc smokeDesc;
        smokeDesc.name = "smoke";
        smokeDesc.emitterShape = std::shared_ptr<const IndexedTriangleSet>(makeTriangleSet(5, 2, 0).release());
        root.insertChild(new QsShape("smokeShape", new ParticleSystem(smokeDesc)), Node::APPEND);

        // The emitter comes from the mesh shape's node, which is saved too.
        auto* meshShape = static_cast<QsShape*>(root.getChildAt(root.getNumChildren() - 2));
        sparksSystem->setEmitterShape(meshShape, false);

        testutil::TempDir dir;
        const std::string target = dir.file("a.i3d");
        ASSERT_TRUE(I3DSave::saveI3D({&root}, "scene", "test", "1", target.c_str(), nullptr, nullptr, binary, true,
                                     nullptr))
            << binary;
        const std::string text = testutil::readFileBytes(target);
        const std::string shapesBytes = testutil::readFileBytes(dir.file("a.i3d.shapes"));
        EXPECT_EQ(text.find("externalShapesFile=\"a.i3d.shapes\"") != std::string::npos, binary);
        EXPECT_EQ(shapesBytes.empty(), !binary);
        if (binary)
        {
            ASSERT_GE(shapesBytes.size(), 8u);
            EXPECT_EQ(shapesBytes.substr(0, 4), std::string("\x0a\0\0\0", 4));
        }
        const std::string dropId = std::to_string(drop->getId());
        EXPECT_NE(text.find("<Precipitation name=\"rain\" shapeId=\"3\" dropMaterialId=\"" + dropId +
                            "\" spawnVelocity=\"0 -12 0\""),
                  std::string::npos)
            << text;
        // The emitter mesh is the mesh shape's content: it shares that shape's id.
        EXPECT_NE(text.find("  <Dynamics>\n    <ParticleSystem name=\"sparks\" dynamicId=\"4\" type=\"sprite\" "
                            "particleShapeId=\"5\""),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("    <ParticleSystem name=\"smoke\" dynamicId=\"6\" type=\"sprite\" particleShapeId=\"7\""),
                  std::string::npos);
        EXPECT_NE(text.find("<Dynamic name=\"sparksShape\" dynamicId=\"4\" emitterShapeNodeId=\"" +
                            std::to_string(meshShape->getId()) + "\""),
                  std::string::npos)
            << text;

        auto loader = std::make_unique<I3DLoad>(nullptr);
        loader->load(target.c_str(), Streamable::MODE_QUEUED, false, false, false, nullptr, nullptr, nullptr, nullptr);
        auto* curve = dynamic_cast<SplineGeometry*>(findShapeNamed(*loader, "curve"));
        ASSERT_NE(curve, nullptr) << binary;
        EXPECT_TRUE(curve->getSpline()->isClosed());
        EXPECT_EQ(curve->getSpline()->getAttributeValueAtPoint(0, 2), 3.0f);
        auto* sheet = dynamic_cast<SplineSurfaceGeometry*>(findShapeNamed(*loader, "sheet"));
        ASSERT_NE(sheet, nullptr) << binary;
        EXPECT_EQ(sheet->getSurface()->getPoints().size(), 27u);
        auto* rainBack = dynamic_cast<Precipitation*>(findShapeNamed(*loader, "rain"));
        ASSERT_NE(rainBack, nullptr) << binary;
        EXPECT_EQ(rainBack->getDesc().spawnVelocity.y, -12.0f);
        EXPECT_NE(rainBack->getDropMaterial(), nullptr);
        QsShape* prototype = loader->findDynamic(4);
        ASSERT_NE(prototype, nullptr) << binary;
        ParticleSystemDesc sparks;
        static_cast<ParticleSystem*>(prototype->getGeometry())->getDesc(sparks);
        EXPECT_FLOAT_EQ(sparks.gravity.y, -9.81f);
        if (binary)
        {
            // Meshes and emitter meshes travel as records; inline they are the triangle-set writer's.
            auto* mesh = dynamic_cast<IndexedTriangleSetGeometry*>(findShapeNamed(*loader, "mesh"));
            ASSERT_NE(mesh, nullptr);
            EXPECT_STREQ(mesh->getMaterialSlotName(1), "back");
            ASSERT_NE(sparks.emitterShape, nullptr);
            EXPECT_EQ(sparks.emitterShape->mNumVertices, 8u);
            EXPECT_EQ(findShapeNamed(*loader, "sparks_emitter"), nullptr);
            ParticleSystemDesc smoke;
            ASSERT_NE(loader->findDynamic(6), nullptr);
            static_cast<ParticleSystem*>(loader->findDynamic(6)->getGeometry())->getDesc(smoke);
            ASSERT_NE(smoke.emitterShape, nullptr);
            EXPECT_EQ(smoke.emitterShape->mNumVertices, 5u);
            EXPECT_NE(findShapeNamed(*loader, "smoke_emitter"), nullptr);
        }
    }
}

TEST(I3DShapeKindsTest, BinarySaveOfAMeshWithoutDataFailsAndKeepsTheOldFiles)
{
    TransformGroup root("root");
    auto set = makeTriangleSet(4, 2, 0);
    auto* geometry = new IndexedTriangleSetGeometry("mesh", std::move(set), Vector3(), 0.0f, 0, nullptr);
    root.insertChild(new QsShape("meshShape", geometry), Node::APPEND);
    testutil::TempDir dir;
    const std::string target = dir.file("a.i3d");
    ASSERT_TRUE(testutil::writeFileBytes(target, "old scene"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.file("a.i3d.shapes"), "old shapes"));
    geometry->getTriangleSet()->mCpuDataReleased = true;
    testutil::CaptureLogSink log;
    EXPECT_FALSE(I3DSave::saveI3D({&root}, "scene", "test", "1", target.c_str(), nullptr, nullptr, true, true, nullptr));
    EXPECT_EQ(testutil::readFileBytes(target), "old scene");
    EXPECT_EQ(testutil::readFileBytes(dir.file("a.i3d.shapes")), "old shapes");
    EXPECT_NE(log.all().find("Error: Mesh 'mesh' has no CPU data left to save.\n"), std::string::npos);
    EXPECT_EQ(testutil::listFolder(dir.path()), (std::vector<std::string>{"a.i3d", "a.i3d.shapes"}));
}

// A closed box of 8 corners and 12 triangles between lo and hi.
std::unique_ptr<IndexedTriangleSet> makeBoxSet(float lo, float hi)
{
    static const uint16_t indices[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(8, 0);
    for (uint32_t i = 0; i < 8; ++i)
    {
        float* p = set->mPositions.get() + 3 * static_cast<size_t>(i);
        p[0] = (i & 1) ? hi : lo;
        p[1] = (i & 2) ? hi : lo;
        p[2] = (i & 4) ? hi : lo;
    }
    set->allocateIndices(36);
    for (uint32_t i = 0; i < 36; ++i)
        set->setIndex(indices[i], i);
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, 8, 0, 36, 1.0f, 0.0f, 1.0f, 0.0f));
    return set;
}

QsShape* addBodyShape(TransformGroup& root, const char* name, float lo, float hi, uint32_t bodyFlags)
{
    auto* shape = new QsShape(name, new IndexedTriangleSetGeometry(name, makeBoxSet(lo, hi), Vector3(), 0.0f, 0,
                                                                  nullptr));
    auto* body = new Bt2PhysicsRBObject(shape);
    body->setFlags(body->getFlags() | PhysicsObject::FLAG_RIGID_BODY | bodyFlags);
    shape->setPhysicsObject(body);
    root.insertChild(shape, Node::APPEND);
    return shape;
}

// The blobs of each triangle-set record of a shapes file, by the record's shape name.
std::map<std::string, std::vector<std::pair<uint32_t, std::string>>> blobsByShape(const std::string& file)
{
    auto word = [&file](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, file.data() + at, 4);
        return value;
    };
    std::map<std::string, std::vector<std::pair<uint32_t, std::string>>> blobs;
    const uint32_t count = word(4);
    size_t at = 8;
    for (uint32_t r = 0; r < count && at + 8 <= file.size(); ++r)
    {
        const uint32_t kind = word(at);
        const uint32_t size = word(at + 4);
        const size_t body = at + 8;
        at = body + size;
        if (kind != I3DSaveUtil::SHAPE_RECORD_TRIANGLE_SET)
            continue;
        // The blobs close the record; rebuilding it without them tells where they start.
        const uint32_t nameLength = word(body);
        const std::string name = file.substr(body + 4, nameLength);
        auto set = makeBoxSet(0.0f, 1.0f);
        std::vector<uint8_t> plain;
        I3DSaveUtil::createTriangleSetRecord(name.c_str(), 0, Vector3(), 0.0f, *set, {}, nullptr, 0, nullptr, plain);
        size_t blobAt = body + plain.size() - 4;
        const uint32_t blobCount = word(blobAt);
        blobAt += 4;
        auto& list = blobs[name];
        for (uint32_t b = 0; b < blobCount; ++b)
        {
            const uint32_t blobSize = word(blobAt + 4);
            list.emplace_back(word(blobAt), file.substr(blobAt + 8, blobSize));
            blobAt += 8 + blobSize;
        }
        EXPECT_EQ(blobAt, at) << name;
    }
    return blobs;
}

TEST(I3DShapeKindsTest, BinarySavesCarryTheCollisionDataTheirBodiesNeed)
{
    useNativeFiles();
    TransformGroup root("root");
    addBodyShape(root, "ground", -4.0f, 4.0f, PhysicsObject::FLAG_STATIC);
    addBodyShape(root, "crate", 0.0f, 1.0f, PhysicsObject::FLAG_DYNAMIC);
    addBodyShape(root, "sensor", 0.0f, 2.0f, PhysicsObject::FLAG_KINEMATIC);
    root.insertChild(new QsShape("prop", new IndexedTriangleSetGeometry("prop", makeBoxSet(0.0f, 3.0f), Vector3(),
                                                                        0.0f, 0, nullptr)),
                     Node::APPEND);
    testutil::TempDir dir;
    const std::string target = dir.file("a.i3d");
    ASSERT_TRUE(
        I3DSave::saveI3D({&root}, "scene", "test", "1", target.c_str(), nullptr, nullptr, true, true, nullptr));
    const auto blobs = blobsByShape(testutil::readFileBytes(dir.file("a.i3d.shapes")));
    ASSERT_EQ(blobs.size(), 4u);
    struct Case
    {
        const char* name;
        uint32_t blobKind; // 0: no collision data
    };
    for (const Case& c : {Case{"ground", CookedCollisionData::BLOB_KIND_HIERARCHY},
                          Case{"crate", CookedCollisionData::BLOB_KIND_CONVEX},
                          Case{"sensor", CookedCollisionData::BLOB_KIND_CONVEX}, Case{"prop", 0}})
    {
        const auto& list = blobs.at(c.name);
        ASSERT_EQ(list.size(), c.blobKind ? 1u : 0u) << c.name;
        if (c.blobKind == 0)
            continue;
        EXPECT_EQ(list[0].first, c.blobKind) << c.name;
        EXPECT_EQ(list[0].second.size() % 4, 0u) << c.name;
    }

    // The hierarchy reads back over the box's triangles.
    const std::string& hierarchy = blobs.at("ground")[0].second;
    Bt2PhysicsMeshInterface* mesh = nullptr;
    btOptimizedBvh* bvh = nullptr;
    BtTriangleInfoMap* map = nullptr;
    ASSERT_TRUE(Bt2PhysicsSerialization::deserializeTriangleMesh(reinterpret_cast<const uint8_t*>(hierarchy.data()),
                                                        static_cast<uint32_t>(hierarchy.size()), mesh, bvh, map));
    EXPECT_EQ(mesh->getTriangleCount(), 12u);
    Bt2PhysicsUtil::destroyBvhTriangleMeshShape(Bt2PhysicsUtil::createBvhTriangleMeshShape(mesh, bvh, map));
    // The hull: magic and version, the point count, then 12 bytes a point.
    const std::string& convex = blobs.at("crate")[0].second;
    uint32_t header[2];
    std::memcpy(header, convex.data(), 8);
    EXPECT_EQ(header[0], 290147u);
    EXPECT_EQ(header[1], 8u);
    EXPECT_EQ(convex.size(), 64u + 12u * header[1]);

    // Loading keeps each blob byte for byte.
    auto loader = std::make_unique<I3DLoad>(nullptr);
    loader->load(target.c_str(), Streamable::MODE_QUEUED, false, false, false, nullptr, nullptr, nullptr, nullptr);
    std::map<std::string, const CookedCollisionData*> cooked;
    for (const auto& entry : loader->getCookedCollisionData())
        cooked[entry.first->getName()] = entry.second;
    ASSERT_EQ(cooked.size(), 3u);
    auto bytes = [](const std::vector<uint8_t>& data) { return std::string(data.begin(), data.end()); };
    EXPECT_EQ(bytes(cooked.at("ground")->hierarchyData), hierarchy);
    EXPECT_TRUE(cooked.at("ground")->convexData.empty());
    EXPECT_EQ(bytes(cooked.at("crate")->convexData), convex);
    EXPECT_TRUE(cooked.at("crate")->hierarchyData.empty());
    EXPECT_EQ(bytes(cooked.at("sensor")->convexData), blobs.at("sensor")[0].second);
}

// --- Attachment sets in the shapes file ---

void expectSameAttachment(const MeshSplitAttachment& a, const MeshSplitAttachment& b, const char* label)
{
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(a.transform.m[row][column], b.transform.m[row][column], 1e-5f)
                << label << " " << row << " " << column;
    EXPECT_EQ(a.bvCenter.x, b.bvCenter.x) << label;
    EXPECT_EQ(a.bvCenter.z, b.bvCenter.z) << label;
    EXPECT_EQ(a.bvRadius, b.bvRadius) << label;
}

TEST(I3DShapeKindsTest, AttachmentSetsSurviveABinarySaveWholeAndReduced)
{
    useNativeFiles();
    // Three attachments, one triangle each; the last one's bounds come from its subset.
    std::string vertices;
    for (int i = 0; i < 9; ++i)
        vertices += "<v p=\"" + std::to_string(i) + " " + std::to_string(i % 3) + " " + std::to_string(i / 3) + "\"/>";
    const std::string set =
        "    <IndexedTriangleSet name=\"att\" shapeId=\"1\" isAttachment=\"true\" isOptimized=\"true\">"
        "<Vertices count=\"9\">" + vertices + "</Vertices>"
        "<Triangles count=\"3\"><t vi=\"0 1 2\"/><t vi=\"3 4 5\"/><t vi=\"6 7 8\"/></Triangles><Subsets count=\"3\">"
        "<Subset firstVertex=\"0\" numVertices=\"3\" firstIndex=\"0\" numIndices=\"3\"/>"
        "<Subset firstVertex=\"3\" numVertices=\"3\" firstIndex=\"3\" numIndices=\"3\"/>"
        "<Subset firstVertex=\"6\" numVertices=\"3\" firstIndex=\"6\" numIndices=\"3\"/></Subsets>"
        "<Attachments count=\"3\"><Attachment faceIndex=\"9\" bvCenter=\"1 1 1\" bvRadius=\"5\" rotation=\"30 -45 60\" "
        "translation=\"1 2 3\" scale=\"2 1 0.5\"/><Attachment faceIndex=\"7\" bvCenter=\"0 -1 0\" bvRadius=\"1\" "
        "translation=\"0 0 -4\"/><Attachment faceIndex=\"2\" rotation=\"0 90 0\"/></Attachments>"
        "</IndexedTriangleSet>\n";
    memoryFiles().files["shapekinds/attach.i3d"] =
        document(shapes(set) + "  <Scene>\n    <Shape name=\"trunk\" shapeId=\"1\"/>\n  </Scene>\n");
    I3DLoad source(nullptr);
    source.load("shapekinds/attach.i3d", Streamable::MODE_QUEUED, false, false, false, nullptr, nullptr, nullptr,
                nullptr);
    std::unique_ptr<TransformGroup> root(source.takeRootNode());
    ASSERT_NE(root, nullptr);
    auto* whole = dynamic_cast<MeshSplitAttachmentGeometry*>(source.findShapeGeometry(1));
    ASSERT_NE(whole, nullptr);
    const MeshSplitAttachmentSharedData* shared = whole->getSharedData();
    ASSERT_EQ(shared->getNumAttachments(), 3u);
    // A geometry showing only the last attachment, on face 12: saved from a set holding just that one.
    MeshSplitAttachmentFace face;
    face.faceIndex = 12;
    face.attachmentIndex = 2;
    root->insertChild(new QsShape("partShape", new MeshSplitAttachmentGeometry("part", {face}, whole->getSharedData())),
                      Node::APPEND);

    testutil::TempDir dir;
    const std::string target = dir.file("a.i3d");
    ASSERT_TRUE(
        I3DSave::saveI3D({root.get()}, "scene", "test", "1", target.c_str(), nullptr, nullptr, true, true, nullptr));
    const std::string text = testutil::readFileBytes(target);
    EXPECT_EQ(text.find("<IndexedTriangleSet"), std::string::npos) << text;
    EXPECT_NE(text.find("externalShapesFile=\"a.i3d.shapes\""), std::string::npos) << text;

    I3DLoad loader(nullptr);
    loader.load(target.c_str(), Streamable::MODE_QUEUED, false, false, false, nullptr, nullptr, nullptr, nullptr);
    auto* wholeBack = dynamic_cast<MeshSplitAttachmentGeometry*>(findShapeNamed(loader, "att"));
    ASSERT_NE(wholeBack, nullptr);
    ASSERT_EQ(wholeBack->getFaces().size(), 3u);
    const uint16_t faceIndices[] = {9, 7, 2};
    for (uint16_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(wholeBack->getFaces()[i].faceIndex, faceIndices[i]);
        EXPECT_EQ(wholeBack->getFaces()[i].attachmentIndex, i);
    }
    const MeshSplitAttachmentSharedData* sharedBack = wholeBack->getSharedData();
    ASSERT_EQ(sharedBack->getNumAttachments(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
        expectSameAttachment(shared->getAttachment(i), sharedBack->getAttachment(i), "whole");
    expectSameTriangleSet(*shared->getTriangleSet(), *sharedBack->getTriangleSet());

    auto* partBack = dynamic_cast<MeshSplitAttachmentGeometry*>(findShapeNamed(loader, "part"));
    ASSERT_NE(partBack, nullptr);
    ASSERT_EQ(partBack->getFaces().size(), 1u);
    EXPECT_EQ(partBack->getFaces()[0].faceIndex, 12u);
    EXPECT_EQ(partBack->getFaces()[0].attachmentIndex, 0u);
    ASSERT_EQ(partBack->getSharedData()->getNumAttachments(), 1u);
    expectSameAttachment(shared->getAttachment(2), partBack->getSharedData()->getAttachment(0), "part");
    const IndexedTriangleSet* partSet = partBack->getSharedData()->getTriangleSet();
    ASSERT_EQ(partSet->mNumVertices, 3u);
    ASSERT_EQ(partSet->getNumSubsets(), 1u);
    EXPECT_EQ(partSet->mPositions[0], 6.0f);
    EXPECT_EQ(partSet->getIndex(2), 2u);
}

TEST(I3DShapeKindsTest, DamagedAttachmentRecordsAreDroppedWithAnError)
{
    auto set = makeTriangleSet(6, 4, TriangleSet::ATTR_NORMAL);
    std::vector<MeshSplitAttachment> attachments(2);
    for (MeshSplitAttachment& attachment : attachments)
        attachment.transform.setIdentity();
    MeshSplitAttachmentFace first;
    first.faceIndex = 3;
    MeshSplitAttachmentFace second;
    second.faceIndex = 4;
    second.attachmentIndex = 1;
    std::vector<uint8_t> bytes;
    ASSERT_EQ(I3DSaveUtil::createSplitShapeAttachmentRecord("att", 5, {first, second}, *set, attachments, bytes), 5u);
    const std::string record = toText(bytes);
    // Three face pairs over a set of two subsets.
    ASSERT_EQ(I3DSaveUtil::createSplitShapeAttachmentRecord("att", 5, {first, second, second}, *set, attachments,
                                                            bytes),
              5u);
    const std::string tooMany = toText(bytes);
    const std::string damaged =
        "Error: Shape record 0 (kind 5) in shapes file 'a.i3d.shapes' is damaged; the shape is dropped.\n";
    struct Case
    {
        const char* label;
        std::string record;
        std::string log;
    };
    const Case cases[] = {
        {"whole", record, ""},
        {"cut in the placements", record.substr(0, record.size() - 4), damaged},
        // Drops the second face index, the padding word and both placements.
        {"cut in the face indices", record.substr(0, record.size() - 2 * 52 - 4), damaged},
        {"more attachments than subsets", tooMany,
         "Error: Not enough subsets for the attachments in triangle set 'att' (5).\n" + damaged},
    };
    for (const Case& c : cases)
    {
        memoryFiles().files["shapekinds/a.i3d.shapes"] =
            shapesFile(10, {{5, c.record}, {3, navigationRecord(9, 3, 1, 3, {{0, 1, 2}})}});
        testutil::CaptureLogSink log;
        auto loader = parseDocument(externalDocument());
        EXPECT_EQ(log.all(), c.log) << c.label;
        auto* geometry = dynamic_cast<MeshSplitAttachmentGeometry*>(loader->findShapeGeometry(5));
        EXPECT_EQ(geometry != nullptr, c.log.empty()) << c.label;
        if (geometry)
        {
            ASSERT_EQ(geometry->getFaces().size(), 2u);
            EXPECT_EQ(geometry->getFaces()[1].faceIndex, 4u);
            EXPECT_EQ(geometry->getSharedData()->getTriangleSet()->mNumIndices, 12u);
        }
        EXPECT_NE(loader->findNavigationMesh(9), nullptr) << c.label;
    }
}

TEST(I3DShapeKindsTest, NonFiniteNumbersDropCurvesSurfacesAndNavigationMeshes)
{
    // Infinity (a number too large for a float) and NaN would end in integer conversions when the
    // shapes are packed for drawing or path finding.
    std::string grid;
    for (int i = 0; i < 9; ++i)
        grid += "<cv p=\"" + std::to_string(i % 3) + " 0 " + std::to_string(i / 3) + "\"/>";
    const std::string badGrid = grid.substr(0, grid.rfind("<cv")) + "<cv p=\"2 1e999 2\"/>";
    const std::string nav = "    <NavigationMesh name=\"nav\" shapeId=\"3\" cellSize=\"0.5\" cellHeight=\"0.25\" "
                            "gridMinBound=\"0 0 0\" gridMaxBound=\"10 2 10\" vertices=\"3\" nodes=\"1\" edges=\"3\">"
                            "<Vertices><v p=\"0 0 0\"/><v p=\"1 0 0\"/><v p=\"VERTEX\"/></Vertices>"
                            "<Nodes><Node vi=\"0 1 2\" ci=\"-1 -1 -1\"/></Nodes></NavigationMesh>\n";
    auto navWith = [&](const std::string& from, const std::string& to, const std::string& vertex) {
        std::string text = nav;
        text.replace(text.find("VERTEX"), 6, vertex);
        if (!from.empty())
            text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case
    {
        std::string shapes;
        int32_t droppedId;
        std::string log;
    };
    const Case cases[] = {
        {"    <NurbsCurve name=\"c\" shapeId=\"1\"><cv c=\"0 0 0\"/><cv c=\"1e999 0 0\"/><cv c=\"-1e999 0 0\"/>"
         "</NurbsCurve>\n",
         1, "Error: Non-finite number in curve 'c' (1).\n"},
        {"    <NurbSurface name=\"s\" shapeId=\"2\" numU=\"3\" numV=\"3\">" + badGrid + "</NurbSurface>\n", 2,
         "Error: Non-finite number in surface 's' (2).\n"},
        {navWith("", "", "0 0 1e999"), 3, "Error: Non-finite number in navigation mesh 'nav' (3).\n"},
        {navWith("cellSize=\"0.5\"", "cellSize=\"1e999\"", "0 0 1"), 3,
         "Error: Non-finite number in navigation mesh 'nav' (3).\n"},
        {navWith("gridMaxBound=\"10 2 10\"", "gridMaxBound=\"10 -1e999 10\"", "0 0 1"), 3,
         "Error: Non-finite number in navigation mesh 'nav' (3).\n"},
    };
    for (const Case& c : cases)
    {
        testutil::CaptureLogSink log;
        auto loader = parseDocument(document(shapes(
            c.shapes + "    <NurbsCurve name=\"good\" shapeId=\"9\"><cv c=\"0 0 0\"/><cv c=\"1 0 0\"/></NurbsCurve>\n")));
        EXPECT_EQ(log.all(), c.log) << c.shapes;
        EXPECT_EQ(loader->findShapeGeometry(c.droppedId), nullptr) << c.shapes;
        EXPECT_EQ(loader->findNavigationMesh(c.droppedId), nullptr) << c.shapes;
        EXPECT_NE(loader->findShapeGeometry(9), nullptr) << c.shapes;
    }
}

TEST(I3DShapeKindsTest, ExternalRecordsWithNonFiniteNumbersAreDamaged)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t format = TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0 | (TriangleSet::ATTR_UV0 << 1) |
                            TriangleSet::ATTR_COLOR | TriangleSet::ATTR_BLEND_WEIGHTS | TriangleSet::ATTR_TANGENT |
                            TriangleSet::ATTR_GENERIC;
    auto triangles = [&](const std::function<void(IndexedTriangleSet&)>& spoil, float radius = 1.0f) {
        auto set = makeTriangleSet(6, 4, format);
        spoil(*set);
        std::vector<uint8_t> bytes;
        I3DSaveUtil::createTriangleSetRecord("mesh", 1, Vector3(), radius, *set, {}, nullptr, 0, nullptr, bytes);
        return std::make_pair(1u, toText(bytes));
    };
    auto spline = [&](float value) {
        CubicSpline curve(0);
        const float points[] = {0, 0, 0, 1, 0, value, 2, 1, 0};
        curve.setControlPoints(3, points);
        std::vector<uint8_t> bytes;
        const uint32_t kind = I3DSaveUtil::createSplineRecord("curve", 1, curve, bytes);
        return std::make_pair(kind, toText(bytes));
    };
    auto surface = [&](float value) {
        SplineSurface sheet;
        float grid[27];
        for (int i = 0; i < 27; ++i)
            grid[i] = static_cast<float>(i);
        grid[13] = value;
        sheet.setControlPoints(3, 3, grid);
        std::vector<uint8_t> bytes;
        const uint32_t kind = I3DSaveUtil::createSplineSurfaceRecord("sheet", 1, sheet, bytes);
        return std::make_pair(kind, toText(bytes));
    };
    auto navigation = [&](float cellSize, float vertexY) {
        NavigationMesh mesh(cellSize, 0.25f, Vector3(0, 0, 0), Vector3(4, 4, 4), 8, 8, 8);
        for (int i = 0; i < 3; ++i)
            mesh.addVertex(Vector3(static_cast<float>(i), i == 2 ? vertexY : 0.0f, 1.0f));
        std::vector<uint8_t> bytes;
        const uint32_t kind = I3DSaveUtil::createNavigationMeshRecord("nav", 1, mesh, bytes);
        return std::make_pair(kind, toText(bytes));
    };
    auto attachment = [&](float radius) {
        auto set = makeTriangleSet(6, 4, TriangleSet::ATTR_NORMAL);
        std::vector<MeshSplitAttachment> attachments(1);
        attachments[0].transform.setIdentity();
        attachments[0].bvRadius = radius;
        std::vector<uint8_t> bytes;
        const uint32_t kind = I3DSaveUtil::createSplitShapeAttachmentRecord("att", 1, {MeshSplitAttachmentFace()}, *set,
                                                                            attachments, bytes);
        return std::make_pair(kind, toText(bytes));
    };
    struct Case
    {
        const char* label;
        std::pair<uint32_t, std::string> record;
    };
    const Case cases[] = {
        {"position", triangles([&](IndexedTriangleSet& s) { s.mPositions[4] = inf; })},
        {"normal", triangles([&](IndexedTriangleSet& s) { s.mNormals[7] = nan; })},
        {"tangent", triangles([&](IndexedTriangleSet& s) { s.mTangents[3] = -inf; })},
        {"second uv set", triangles([&](IndexedTriangleSet& s) { s.mUvs[1][11] = nan; })},
        {"colour", triangles([&](IndexedTriangleSet& s) { s.mColors[0] = inf; })},
        {"blend weight", triangles([&](IndexedTriangleSet& s) { s.mBlendWeights[5] = nan; })},
        {"generic", triangles([&](IndexedTriangleSet& s) { s.mGeneric[2] = inf; })},
        {"compression range", triangles([&](IndexedTriangleSet& s) { s.mVertexCompressionRange = inf; })},
        {"uv density", triangles([&](IndexedTriangleSet& s) { s.getSubset(1)->uvDensity[0] = nan; })},
        {"bounding sphere", triangles([](IndexedTriangleSet&) {}, inf)},
        {"curve", spline(nan)},
        {"surface", surface(-inf)},
        {"navigation cell", navigation(inf, 0.0f)},
        {"navigation vertex", navigation(0.5f, nan)},
        {"attachment", attachment(inf)},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(c.record.first, 0u) << c.label;
        memoryFiles().files["shapekinds/a.i3d.shapes"] =
            shapesFile(10, {c.record, {3, navigationRecord(9, 3, 1, 3, {{0, 1, 2}})}});
        testutil::CaptureLogSink log;
        auto loader = parseDocument(externalDocument());
        EXPECT_EQ(log.all(), "Error: Shape record 0 (kind " + std::to_string(c.record.first) +
                                 ") in shapes file 'a.i3d.shapes' is damaged; the shape is dropped.\n")
            << c.label;
        EXPECT_EQ(loader->findShapeGeometry(1), nullptr) << c.label;
        EXPECT_EQ(loader->findNavigationMesh(1), nullptr) << c.label;
        EXPECT_NE(loader->findNavigationMesh(9), nullptr) << c.label;
    }
    // The same records with finite numbers load.
    memoryFiles().files["shapekinds/a.i3d.shapes"] = shapesFile(10, {triangles([](IndexedTriangleSet&) {})});
    testutil::CaptureLogSink log;
    auto loader = parseDocument(externalDocument());
    EXPECT_EQ(log.all(), "");
    EXPECT_NE(loader->findShapeGeometry(1), nullptr);
}
} // namespace i3d_shape_kinds_test
