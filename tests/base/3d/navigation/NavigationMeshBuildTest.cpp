#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "base/3d/navigation/DetourNavigationMeshQuery.h"
#include "base/3d/navigation/NavigationMesh.h"
#include "base/3d/navigation/NavigationMeshBuilder.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/VerboseLogging.h"
#include "support/CaptureLogSink.h"

namespace navigation_mesh_build_test
{
struct MeshDeleter
{
    void operator()(NavigationMesh* mesh) const { delete mesh; }
};
using MeshPtr = std::unique_ptr<NavigationMesh, MeshDeleter>;

// A 10 m x 10 m floor at height y of two upward-facing triangles.
struct Floor
{
    explicit Floor(float y = 0.0f)
        : vertices{0, y, 0, 0, y, 10, 10, y, 10, 10, y, 0}
    {
        input.vertices = vertices.data();
        input.numVertices = 4;
        input.triangles = triangles.data();
        input.numTriangles = 2;
        input.cellSize = 0.3f;
        input.cellHeight = 0.2f;
    }
    std::vector<float> vertices;
    std::vector<int32_t> triangles = {0, 1, 2, 0, 2, 3};
    NavigationMeshBuildInput input;
};

// Every neighbour entry is a boundary or names a polygon that names this one back across the same
// two corners.
void expectConsistentNeighbours(const NavigationMesh& mesh)
{
    for (uint32_t p = 0; p < mesh.getNumNodes(); ++p)
    {
        const uint32_t count = mesh.getNode(p).count;
        const uint16_t* corners = mesh.getNodeVertexIndices(p);
        const uint16_t* neighbours = mesh.getNodeNeighbourIndices(p);
        for (uint32_t k = 0; k < count; ++k)
        {
            if (neighbours[k] == NavigationMesh::NO_NEIGHBOUR)
                continue;
            ASSERT_LT(neighbours[k], mesh.getNumNodes());
            const uint32_t q = neighbours[k];
            const uint16_t* otherCorners = mesh.getNodeVertexIndices(q);
            const uint16_t* otherNeighbours = mesh.getNodeNeighbourIndices(q);
            bool back = false;
            for (uint32_t j = 0; j < mesh.getNode(q).count; ++j)
            {
                const uint16_t a = otherCorners[j];
                const uint16_t b = otherCorners[(j + 1) % mesh.getNode(q).count];
                back = back || (otherNeighbours[j] == p && a == corners[(k + 1) % count] && b == corners[k]);
            }
            EXPECT_TRUE(back) << p << " -> " << q;
        }
    }
}

TEST(NavigationMeshBuildTest, FloorBecomesAFlatMeshWithBoundaryEdges)
{
    Floor floor(1.0f);
    MeshPtr mesh(buildNavigationMesh(floor.input));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getRefCount(), 0);
    EXPECT_FLOAT_EQ(mesh->getCellSize(), 0.3f);
    EXPECT_FLOAT_EQ(mesh->getCellHeight(), 0.2f);
    ASSERT_GT(mesh->getNumNodes(), 0u);
    ASSERT_GT(mesh->getNumVertices(), 3u);
    EXPECT_EQ(mesh->getIndexCapacity(), mesh->getNodeCapacity() * 6);
    for (uint32_t i = 0; i < mesh->getNumVertices(); ++i)
        EXPECT_NEAR(mesh->getVertex(i).y, 1.0f, 0.2f + 1e-4f) << i;

    uint32_t boundaryEdges = 0;
    for (uint32_t p = 0; p < mesh->getNumNodes(); ++p)
    {
        const uint32_t count = mesh->getNode(p).count;
        EXPECT_GE(count, 3u);
        EXPECT_LE(count, 6u);
        const uint16_t* corners = mesh->getNodeVertexIndices(p);
        const uint16_t* neighbours = mesh->getNodeNeighbourIndices(p);
        for (uint32_t k = 0; k < count; ++k)
        {
            // An edge along the floor's outline (eroded by the agent radius) has nothing beyond it.
            const Vector3 a = mesh->getVertex(corners[k]);
            const Vector3 b = mesh->getVertex(corners[(k + 1) % count]);
            const bool onOutline = (std::fabs(a.x - b.x) < 1e-3f && (a.x < 2.0f || a.x > 8.0f)) ||
                                   (std::fabs(a.z - b.z) < 1e-3f && (a.z < 2.0f || a.z > 8.0f));
            if (onOutline)
            {
                EXPECT_EQ(neighbours[k], NavigationMesh::NO_NEIGHBOUR);
                ++boundaryEdges;
            }
        }
    }
    EXPECT_GE(boundaryEdges, 4u);
    expectConsistentNeighbours(*mesh);
}

TEST(NavigationMeshBuildTest, TriangleFlagsMarkWalkableAndExcluded)
{
    struct Case
    {
        uint8_t flags;
        bool walkable;
    };
    // Bit 0 walkable, bit 1 excluded (and it wins).
    const Case cases[] = {{1, true}, {2, false}, {3, false}, {0, true}};
    for (const Case& c : cases)
    {
        Floor floor;
        const uint8_t flags[2] = {c.flags, c.flags};
        floor.input.triangleFlags = flags;
        MeshPtr mesh(buildNavigationMesh(floor.input));
        ASSERT_NE(mesh, nullptr) << int(c.flags);
        EXPECT_EQ(mesh->getNumNodes() > 0, c.walkable) << int(c.flags);
    }
}

TEST(NavigationMeshBuildTest, StatisticsOnlyWhenVerbose)
{
    testutil::CaptureLogSink sink;
    Floor floor;
    MeshPtr quiet(buildNavigationMesh(floor.input));
    EXPECT_FALSE(sink.contains(" Input:"));

    verboseLogging = 1;
    MeshPtr loud(buildNavigationMesh(floor.input));
    verboseLogging = 0;
    EXPECT_TRUE(sink.contains(" Input: 2 triangles 4 vertices\n"));
    EXPECT_TRUE(sink.contains(" Walkable: 2 triangles\n"));
    EXPECT_TRUE(sink.contains(" Grid: 33 x 33 = 1089 cells\n"));
}


TEST(NavigationMeshBuildTest, RecastMessagesReachTheLogWithTheirSeverity)
{
    testutil::CaptureLogSink sink;
    RecastBuildContext context;
    context.log(RC_LOG_ERROR, "bad %s", "span");
    context.log(RC_LOG_WARNING, "odd");
    context.log(RC_LOG_PROGRESS, "step");
    const auto entries = sink.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].channel, testutil::CaptureLogSink::Channel::Error);
    EXPECT_EQ(entries[0].text, "Error:  bad span\n");
    EXPECT_EQ(entries[1].channel, testutil::CaptureLogSink::Channel::Warning);
    EXPECT_EQ(entries[1].text, "Warning: odd\n");
    EXPECT_EQ(entries[2].channel, testutil::CaptureLogSink::Channel::Print);
    EXPECT_EQ(entries[2].text, "step\n");
    EXPECT_EQ(context.getAccumulatedTime(RC_TIMER_TOTAL), -1);
}

// A square of side size at (x, z) with corner y, as one quad.
MeshPtr square(float x, float z, float size, float y = 0.0f, float cellSize = 0.3f, float cellHeight = 0.2f)
{
    MeshPtr mesh(new NavigationMesh(cellSize, cellHeight, Vector3(x, y, z), Vector3(x + size, y, z + size), 4, 1, 4));
    mesh->addVertex(Vector3(x, y, z));
    mesh->addVertex(Vector3(x, y, z + size));
    mesh->addVertex(Vector3(x + size, y, z + size));
    mesh->addVertex(Vector3(x + size, y, z));
    const uint16_t corners[] = {0, 1, 2, 3};
    const uint16_t none[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    mesh->addNode(corners, none, 4);
    return mesh;
}

Matrix4x4 translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.setTranslation(Vector3(x, y, z));
    return m;
}

TEST(NavigationMeshMergeTest, DistantMeshesAreCopiedUnchanged)
{
    MeshPtr a = square(0, 0, 4, 0.0f, 0.3f, 0.2f);
    MeshPtr b = square(0, 0, 4, 0.0f, 0.5f, 0.1f);
    // A sits at (100, 2, 0) in the world, B 20 m further along x: results are relative to A.
    MeshPtr merged(mergeNavigationMeshes(translation(100, 2, 0), *a, translation(120, 3, 0), *b, 1.0f, false));
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->getNumVertices(), 8u);
    EXPECT_EQ(merged->getNumNodes(), 2u);
    EXPECT_EQ(merged->getNodeCapacity(), 2u);
    EXPECT_FLOAT_EQ(merged->getCellSize(), 0.5f);
    EXPECT_FLOAT_EQ(merged->getCellHeight(), 0.2f);
    EXPECT_EQ(merged->getVertex(2).x, 4.0f);
    EXPECT_EQ(merged->getVertex(6).x, 24.0f);
    EXPECT_EQ(merged->getVertex(6).y, 1.0f);
    EXPECT_EQ(merged->getGridMaxBound().x, 24.0f);
    EXPECT_EQ(merged->getGridMinBound().y, 0.0f);
    const uint16_t* second = merged->getNodeVertexIndices(1);
    EXPECT_EQ(second[0], 4u);
    EXPECT_EQ(second[3], 7u);
    EXPECT_EQ(merged->getNodeNeighbourIndices(1)[0], NavigationMesh::NO_NEIGHBOUR);

    MeshPtr flat(mergeNavigationMeshes(translation(100, 2, 0), *a, translation(120, 3, 0), *b, 1.0f, true));
    for (uint32_t i = 0; i < flat->getNumVertices(); ++i)
        EXPECT_EQ(flat->getVertex(i).y, 0.0f);
}

TEST(NavigationMeshMergeTest, NeighbouringMeshesAreStitchedIntoOneWalkableMesh)
{
    // Only A's east edge and B's west edge lie within reach of each other: B is longer in z, so
    // the corners of the other edges stay farther apart than maxDistance.
    MeshPtr a = square(0, 0, 4);
    MeshPtr b = square(0, 0, 6);
    MeshPtr merged(mergeNavigationMeshes(Matrix4x4(), *a, translation(4.2f, 0, -1), *b, 0.5f, false));
    ASSERT_NE(merged, nullptr);
    EXPECT_GT(merged->getNumNodes(), 2u);
    expectConsistentNeighbours(*merged);

    testutil::CaptureLogSink sink;
    DetourNavigationMeshQuery query(*merged);
    ASSERT_TRUE(query.isValid()) << sink.all();
    NavigationPathRequest request;
    request.start = Vector3(1, 0, 2);
    request.end = Vector3(8, 0, 2);
    std::unique_ptr<NavigationMeshPath> path(query.findPath(request));
    EXPECT_EQ(path->failed, 0u);
    ASSERT_GT(path->numPoints, 1u);
    const Vector3 last = path->points[path->numPoints - 1];
    EXPECT_NEAR(last.x, 8.0f, 1e-3f);
    EXPECT_NEAR(last.z, 2.0f, 1e-3f);
}

TEST(NavigationMeshMergeTest, TooManyVerticesForSixteenBitIndicesIsRefused)
{
    MeshPtr a(new NavigationMesh(0.3f, 0.2f, Vector3(), Vector3(1, 1, 1), 40000, 0, 0));
    MeshPtr b(new NavigationMesh(0.3f, 0.2f, Vector3(), Vector3(1, 1, 1), 40000, 0, 0));
    for (uint32_t i = 0; i < 40000; ++i)
    {
        a->addVertex(Vector3(static_cast<float>(i % 200), 0, static_cast<float>(i / 200)));
        b->addVertex(Vector3(static_cast<float>(i % 200), 0, static_cast<float>(i / 200)));
    }
    testutil::CaptureLogSink sink;
    EXPECT_EQ(mergeNavigationMeshes(Matrix4x4(), *a, Matrix4x4(), *b, 1.0f, false), nullptr);
    EXPECT_TRUE(sink.contains("Error: ")) << sink.all();
}
} // namespace navigation_mesh_build_test
