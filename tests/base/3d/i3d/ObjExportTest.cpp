#include <gtest/gtest.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/ObjExport.h"
#include "base/misc/CullingBody.h"
#include "base/misc/IndexedTriangleSet.h"
#include "support/CaptureLogSink.h"
#include "support/TestLocale.h"
#include "support/TestUtil.h"

namespace obj_export_test
{
struct MeshData
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<uint32_t> indices;
};

QsShape* makeShape(const char* name, const MeshData& mesh)
{
    const uint32_t numVertices = static_cast<uint32_t>(mesh.positions.size() / 3);
    uint32_t flags = 0;
    if (!mesh.normals.empty())
        flags |= TriangleSet::ATTR_NORMAL;
    if (!mesh.uvs.empty())
        flags |= TriangleSet::ATTR_UV0;
    auto set = std::make_unique<IndexedTriangleSet>();
    set->allocateVertices(numVertices, flags);
    for (size_t i = 0; i < mesh.positions.size(); ++i)
        set->mPositions[i] = mesh.positions[i];
    for (size_t i = 0; i < mesh.normals.size(); ++i)
        set->mNormals[i] = mesh.normals[i];
    for (size_t i = 0; i < mesh.uvs.size(); ++i)
        set->mUvs[0][i] = mesh.uvs[i];
    const uint32_t numIndices = static_cast<uint32_t>(mesh.indices.size());
    set->allocateIndices(numIndices);
    for (uint32_t i = 0; i < numIndices; ++i)
        set->setIndex(mesh.indices[i], i);
    set->allocateSubsets(1);
    set->setSubset(0, std::make_unique<IndexedTriangleSet::Subset>(0, numVertices, 0, numIndices, 0.0f, 0.0f, 0.0f, 0.0f));
    return new QsShape(name, new IndexedTriangleSetGeometry(name, std::move(set), Vector3(), 0.0f, 0, nullptr));
}

// A unit quad in the xz plane facing +y.
MeshData quad(bool normals, bool uvs)
{
    MeshData mesh;
    mesh.positions = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
    if (normals)
        mesh.normals = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    if (uvs)
        mesh.uvs = {0, 0, 1, 0, 1, 1, 0, 1};
    mesh.indices = {0, 2, 1, 0, 3, 2};
    return mesh;
}

// Everything with x below the limit is inside.
class HalfSpace : public CullingBody
{
public:
    explicit HalfSpace(float limit) : mLimit(limit) {}
    bool containsPoint(const Vector3& p) const override { return p.x < mLimit; }
    bool intersectsSphere(const Vector3& c, float r) const override { return c.x - r < mLimit; }
    bool intersectsBox(const Vector3& c, const Vector3& h) const override { return c.x - h.x < mLimit; }
    int32_t getType() const override { return TYPE_FRUSTUM; }

private:
    float mLimit;
};

std::string exportText(TransformGroup& root, float scale = 1.0f, const CullingBody* body = nullptr)
{
    ObjExport exporter(scale, body != nullptr, body);
    exporter.writeHeader("scene.obj", "1.2.3");
    exporter.writeNode(&root, false);
    return exporter.getText();
}
}

TEST(ObjExport, TwoShapesReadBackByAssimpInWorldSpaceWithUnitNormals)
{
    testutil::TempDir dir;
    TransformGroup root("root");
    QsShape* first = obj_export_test::makeShape("first", obj_export_test::quad(true, false));
    first->setTranslation(Vector3(5.0f, 1.0f, -2.0f));
    first->setRotation(Vector3(0.4f, 0.0f, 0.7f));
    first->setScale(Vector3(2.0f, 0.5f, 3.0f));
    root.insertChild(first, Node::APPEND);
    TransformGroup* group = new TransformGroup("group");
    group->setTranslation(Vector3(0.0f, 10.0f, 0.0f));
    root.insertChild(group, Node::APPEND);
    QsShape* second = obj_export_test::makeShape("second", obj_export_test::quad(true, true));
    second->setRotation(Vector3(0.0f, 1.0f, 0.0f));
    group->insertChild(second, Node::APPEND);

    const std::string path = (dir.path() / "scene.obj").string();
    ASSERT_TRUE(ObjExport::saveObj({&root}, "scene.obj", false, nullptr, 1.0f, "1.2.3", path.c_str()));

    // Expected world positions and normals of both shapes.
    struct Expected
    {
        Vector3 position;
        Vector3 normal;
    };
    std::vector<Expected> expected;
    for (QsShape* shape : {first, second})
    {
        const Matrix4x4& world = shape->getWorldMatrix();
        // The surface's world normal is the cross product of two transformed edges.
        const Vector3 e0 = world.transformDirection(Vector3(1, 0, 0));
        const Vector3 e1 = world.transformDirection(Vector3(0, 0, 1));
        Vector3 n(e1.y * e0.z - e1.z * e0.y, e1.z * e0.x - e1.x * e0.z, e1.x * e0.y - e1.y * e0.x);
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = Vector3(n.x / length, n.y / length, n.z / length);
        const float* p = shape->getGeometry()->getTriangleSet()->mPositions.get();
        for (int v = 0; v < 4; ++v)
            expected.push_back({world.transformPoint(Vector3(p[3 * v], p[3 * v + 1], p[3 * v + 2])), n});
    }

    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    ASSERT_EQ(scene->mNumMeshes, 2u);
    uint32_t checked = 0;
    for (uint32_t m = 0; m < scene->mNumMeshes; ++m)
    {
        const aiMesh* mesh = scene->mMeshes[m];
        ASSERT_TRUE(mesh->HasNormals());
        EXPECT_EQ(mesh->mNumFaces, 2u);
        for (uint32_t v = 0; v < mesh->mNumVertices; ++v)
        {
            const aiVector3D& p = mesh->mVertices[v];
            const aiVector3D& n = mesh->mNormals[v];
            EXPECT_NEAR(n.Length(), 1.0f, 1e-4f);
            bool found = false;
            for (const Expected& e : expected)
            {
                if (std::fabs(p.x - e.position.x) < 1e-4f && std::fabs(p.y - e.position.y) < 1e-4f &&
                    std::fabs(p.z - e.position.z) < 1e-4f)
                {
                    found = true;
                    EXPECT_NEAR(n.x, e.normal.x, 1e-4f);
                    EXPECT_NEAR(n.y, e.normal.y, 1e-4f);
                    EXPECT_NEAR(n.z, e.normal.z, 1e-4f);
                }
            }
            EXPECT_TRUE(found) << p.x << " " << p.y << " " << p.z;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 12u);
    // CR LF line ends throughout.
    const std::string text = testutil::readFileBytes(path);
    EXPECT_EQ(text.rfind("# Wavefront OBJ file\r\n# Creator: Vantor Editor 64bit 1.2.3\r\n# Name: scene.obj\r\n", 0), 0u);
    size_t bareLineFeeds = 0;
    for (size_t i = 0; i < text.size(); ++i)
        bareLineFeeds += text[i] == '\n' && (i == 0 || text[i - 1] != '\r') ? 1 : 0;
    EXPECT_EQ(bareLineFeeds, 0u);
}

TEST(ObjExport, TextOfCornersCountsAndSkippedTriangles)
{
    TransformGroup root("root");
    // No texture coordinates: corners read v//n. The second triangle repeats an index.
    obj_export_test::MeshData plain = obj_export_test::quad(true, false);
    plain.indices = {0, 2, 1, 0, 0, 3};
    QsShape* a = obj_export_test::makeShape("a", plain);
    root.insertChild(a, Node::APPEND);
    // Texture coordinates without normals: its faces count texture coordinates from 1 on.
    QsShape* b = obj_export_test::makeShape("b", obj_export_test::quad(false, true));
    b->setTranslation(Vector3(0.0f, 0.0f, 1.0f));
    root.insertChild(b, Node::APPEND);
    // A light or a camera below a shape is walked through; a plain node's subtree too.
    TransformGroup* holder = new TransformGroup("holder");
    a->insertChild(holder, Node::APPEND);

    const std::string text = obj_export_test::exportText(root, 2.0f);
    // The geometry numbers its vertices in first-use order of its (cache-ordered) triangles.
    const std::string expected = "# Wavefront OBJ file\n# Creator: Vantor Editor 64bit 1.2.3\n# Name: scene.obj\n# Scale: 2\n"
                                 "\ng default\n"
                                 "\nv 0 0 0\nv 2 0 2\nv 2 0 0\nv 0 0 2"
                                 "\nvn 0 1 0\nvn 0 1 0\nvn 0 1 0\nvn 0 1 0"
                                 "\ns off\ng a"
                                 "\nf 1//1 2//2 3//3\n"
                                 "\ng default\n"
                                 "\nv 0 0 2\nv 0 0 4\nv 2 0 4\nv 2 0 2"
                                 "\nvt 0 0\nvt 0 1\nvt 1 1\nvt 1 0"
                                 "\ns off\ng b"
                                 "\nf 5/1 6/2 7/3\nf 5/1 7/3 8/4\n";
    EXPECT_EQ(text, expected);
}

TEST(ObjExport, EmptySceneAndCameraVisibleShapes)
{
    TransformGroup empty("empty");
    empty.insertChild(new TransformGroup("child"), Node::APPEND);
    EXPECT_EQ(obj_export_test::exportText(empty),
              "# Wavefront OBJ file\n# Creator: Vantor Editor 64bit 1.2.3\n# Name: scene.obj\n# Scale: 1\n");

    TransformGroup root("root");
    QsShape* near = obj_export_test::makeShape("near", obj_export_test::quad(false, false));
    root.insertChild(near, Node::APPEND);
    QsShape* far = obj_export_test::makeShape("far", obj_export_test::quad(false, false));
    far->setTranslation(Vector3(100.0f, 0.0f, 0.0f));
    root.insertChild(far, Node::APPEND);
    obj_export_test::HalfSpace body(50.0f);
    const std::string text = obj_export_test::exportText(root, 1.0f, &body);
    EXPECT_NE(text.find("g near"), std::string::npos);
    EXPECT_EQ(text.find("g far"), std::string::npos);
}

TEST(ObjExport, TerrainGridKeepsCellsWhoseCornersAreInside)
{
    TransformGroup terrain("terrain");
    terrain.setTranslation(Vector3(0.0f, 1.0f, 0.0f));
    const uint16_t heights[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    ObjExport::TerrainGrid grid;
    grid.size = 3;
    grid.heights = heights;
    grid.spacingX = 2.0f;
    grid.spacingZ = 2.0f;
    grid.offsetX = 2.0f;
    grid.offsetZ = 2.0f;
    grid.heightFactor = 0.5f;

    ObjExport all(1.0f, false, nullptr);
    all.writeTerrain(&terrain, grid);
    EXPECT_EQ(all.getNumVertices(), 9u);
    EXPECT_NE(all.getText().find("\nv -2.000000 1.000000 -2.000000\nv 0.000000 1.500000 -2.000000"), std::string::npos);
    EXPECT_NE(all.getText().find("\nvt 0.000000 0.000000\nvt 0.333333 0.000000"), std::string::npos);
    // Four cells of two triangles: A C B and B C D.
    EXPECT_NE(all.getText().find("\nf 1/1 4/4 2/2\nf 2/2 4/4 5/5"), std::string::npos);
    size_t faces = 0;
    for (size_t at = all.getText().find("\nf "); at != std::string::npos; at = all.getText().find("\nf ", at + 1))
        ++faces;
    EXPECT_EQ(faces, 8u);

    // Column 2 (x = 2) outside: cells of column 1 lose B and are dropped whole.
    obj_export_test::HalfSpace body(1.0f);
    ObjExport culled(1.0f, true, &body);
    culled.writeTerrain(&terrain, grid);
    EXPECT_EQ(culled.getNumVertices(), 6u);
    EXPECT_EQ(culled.getNumTexCoords(), 6u);
    faces = 0;
    for (size_t at = culled.getText().find("\nf "); at != std::string::npos; at = culled.getText().find("\nf ", at + 1))
        ++faces;
    EXPECT_EQ(faces, 4u);
}

TEST(ObjExport, OpenAndWriteFailuresReturnFalse)
{
    testutil::TempDir dir;
    TransformGroup root("root");
    root.insertChild(obj_export_test::makeShape("a", obj_export_test::quad(true, true)), Node::APPEND);
    testutil::CaptureLogSink log;
    const std::string missing = (dir.path() / "no" / "out.obj").string();
    EXPECT_FALSE(ObjExport::saveObj({&root}, "out.obj", false, nullptr, 1.0f, "1.0.0", missing.c_str()));
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A device that refuses every write: the export must not report success.
    EXPECT_FALSE(ObjExport::saveObj({&root}, "full", false, nullptr, 1.0f, "1.0.0", "/dev/full"));
}

TEST(ObjExport, NumbersIgnoreTheProcessLocale)
{
    TransformGroup root("root");
    root.insertChild(obj_export_test::makeShape("a", obj_export_test::quad(false, true)), Node::APPEND);
    std::string text;
    {
        testutil::CommaLocale comma;
        if (!comma.isActive())
            GTEST_SKIP() << "localedef is not available";
        text = obj_export_test::exportText(root, 0.5f);
    }
    EXPECT_NE(text.find("# Scale: 0.5\n"), std::string::npos);
    EXPECT_NE(text.find("\nv 0.5 0 0.5"), std::string::npos);
    EXPECT_EQ(text.find(','), std::string::npos);
}
