#pragma once
// The six primitive meshes of the Create menu (cube, plane, cylinder, sphere, pyramid, cone), all
// centred on the origin in x and z with y up and UVs in 0 to 1, and the builder that turns such a
// table into a shape with the default material.
#include <cstdint>
#include <vector>

class QsShape;

struct PrimitiveMesh
{
    // Three floats per vertex each, two for the UVs; three indices per triangle.
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> uvs;
    std::vector<uint32_t> indices;

    uint32_t getVertexCount() const { return static_cast<uint32_t>(positions.size() / 3); }
    uint32_t getTriangleCount() const { return static_cast<uint32_t>(indices.size() / 3); }
};

namespace PrimitiveShapes
{
enum Kind : int32_t
{
    CUBE = 0,
    PLANE = 1,
    CYLINDER = 2,
    SPHERE = 3,
    PYRAMID = 4,
    CONE = 5,
    COUNT = 6
};

// The built-in table of the kind; empty for an unknown kind.
PrimitiveMesh buildMesh(int32_t kind);
// The lower-case node name of the kind ("cube", ...); null for an unknown kind.
const char* getName(int32_t kind);
}

// A shape of the given name over an indexed-triangle-set geometry of the same name: the triangles
// are laid out as soup (position, normal and one UV set through the index table, material 0) and
// welded, the geometry is uploaded at once, and the shape gets the default material. Null (with an
// error) when the tables hold no triangle or an index outside the vertices.
QsShape* createPrimitiveShape(const float* positions, uint32_t vertexCount, const float* normals, const float* uvs,
                              const uint32_t* indices, uint32_t triangleCount, const char* name);
