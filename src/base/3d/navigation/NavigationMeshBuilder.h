#pragma once
// Making navigation meshes: the build from a triangle soup through Recast, and the merge of two
// neighbouring meshes into one.
#include <cstdint>

#include <Recast.h>

class NavigationMesh;
struct Matrix4x4;

// What the editor's navigation-mesh command and the script functions hand to the build.
struct NavigationMeshBuildInput
{
    const float* vertices = nullptr; // x, y, z per vertex
    uint32_t numVertices = 0;
    const int32_t* triangles = nullptr; // three vertex indices per triangle
    uint32_t numTriangles = 0;
    // Per triangle, may be null: bit 0 makes it walkable, bit 1 excludes it (and wins).
    const uint8_t* triangleFlags = nullptr;
    float slopeAngle = 45.0f; // degrees
    float cellSize = 0.3f;
    float cellHeight = 0.2f;
    float agentHeight = 2.0f;
    float agentRadius = 0.6f;
    float agentMaxClimb = 0.9f;
    float minRegionArea = 8.0f;     // square world units
    float mergeRegionArea = 20.0f;  // square world units
    float maxEdgeLength = 12.0f;    // world units
    float maxEdgeError = 1.3f;      // cells
};

// Recast's messages into the log: warnings and errors with their prefixes, everything else plain.
// Timers are off (accumulated time -1).
class RecastBuildContext : public rcContext
{
public:
    RecastBuildContext() : rcContext(true) {}

protected:
    void doLog(const rcLogCategory category, const char* message, const int length) override;
};

// A new mesh (reference count 0) or null with the reason in the log.
NavigationMesh* buildNavigationMesh(const NavigationMeshBuildInput& input);

// Joins two neighbouring meshes placed by their nodes' world matrices: the result is in a frame with
// the world axes and node A's world position as origin. Where the two boundaries face each other
// within maxDistance the gap is stitched with triangles and quads. flatten puts every vertex at y 0.
// Null with an error in the log when the result would not fit 16-bit indices.
NavigationMesh* mergeNavigationMeshes(const Matrix4x4& worldA, const NavigationMesh& meshA, const Matrix4x4& worldB,
                                      const NavigationMesh& meshB, float maxDistance, bool flatten);
