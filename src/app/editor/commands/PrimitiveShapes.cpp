#include "app/editor/commands/PrimitiveShapes.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/TriangleSetBuilder.h"

namespace primitive_shapes_detail
{
constexpr float PI = 3.14159265358979f;

// Appends vertices and triangles; triangles wind counter-clockwise seen from outside.
class MeshWriter
{
public:
    explicit MeshWriter(PrimitiveMesh& mesh) : mesh(mesh) {}

    uint32_t vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v)
    {
        const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
        const float scale = length > 0.0f ? 1.0f / length : 0.0f;
        mesh.positions.insert(mesh.positions.end(), {x, y, z});
        mesh.normals.insert(mesh.normals.end(), {nx * scale, ny * scale, nz * scale});
        mesh.uvs.insert(mesh.uvs.end(), {u, v});
        return mesh.getVertexCount() - 1;
    }
    void triangle(uint32_t a, uint32_t b, uint32_t c) { mesh.indices.insert(mesh.indices.end(), {a, b, c}); }

private:
    PrimitiveMesh& mesh;
};

// A ring of vertices around the y axis: with a seam the first column is repeated at the end (so the
// UVs can run from 0 to 1), without one the ring wraps.
struct Ring
{
    uint32_t first = 0;
    uint32_t count = 0;
    bool seam = false;

    uint32_t at(uint32_t segment) const { return first + (seam ? segment : segment % count); }
};

// segments columns around y at radius and height y. The normal is (0, normalY, 0) for a cap, else
// the outward direction with normalY as its y share (normalised). Planar UVs (taken from x and z) suit
// caps and the rounded rims next to them; cylindrical UVs (column share, vOffset - y) suit the sides.
Ring addRing(MeshWriter& out, uint32_t segments, float radius, float y, float normalY, bool capNormal, bool seam,
             bool planarUvs, float vOffset)
{
    Ring ring;
    ring.count = seam ? segments + 1 : segments;
    ring.seam = seam;
    for (uint32_t i = 0; i < ring.count; ++i)
    {
        const float angle = 2.0f * PI * static_cast<float>(i) / static_cast<float>(segments);
        const float c = i == segments ? 1.0f : std::cos(angle);
        const float s = i == segments ? 0.0f : std::sin(angle);
        const float nx = capNormal ? 0.0f : c;
        const float nz = capNormal ? 0.0f : s;
        const float u = planarUvs ? 0.5f + radius * c : static_cast<float>(i) / static_cast<float>(segments);
        const float v = planarUvs ? 0.5f + radius * s : vOffset - y;
        const uint32_t index = out.vertex(radius * c, y, radius * s, nx, normalY, nz, u, v);
        if (i == 0)
            ring.first = index;
    }
    return ring;
}

// Two triangles per segment between an upper and a lower ring.
void band(MeshWriter& out, const Ring& upper, const Ring& lower, uint32_t segments)
{
    for (uint32_t i = 0; i < segments; ++i)
    {
        out.triangle(lower.at(i + 1), lower.at(i), upper.at(i));
        out.triangle(lower.at(i + 1), upper.at(i), upper.at(i + 1));
    }
}

// A cap closed around a centre vertex; facing up or down.
void fan(MeshWriter& out, uint32_t centre, const Ring& ring, uint32_t segments, bool up)
{
    for (uint32_t i = 0; i < segments; ++i)
    {
        if (up)
            out.triangle(centre, ring.at(i + 1), ring.at(i));
        else
            out.triangle(centre, ring.at(i), ring.at(i + 1));
    }
}

PrimitiveMesh buildCube()
{
    PrimitiveMesh mesh;
    MeshWriter out(mesh);
    struct Face
    {
        float n[3];
        float u[3];
        float v[3];
    };
    // +Z, +Y, -Z, -Y, +X, -X; u x v is the face normal.
    const Face faces[6] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    };
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const Face& face : faces)
    {
        uint32_t first = 0;
        for (int k = 0; k < 4; ++k)
        {
            float p[3];
            for (int axis = 0; axis < 3; ++axis)
                p[axis] = 0.5f * (face.n[axis] + corners[k][0] * face.u[axis] + corners[k][1] * face.v[axis]);
            const uint32_t index = out.vertex(p[0], p[1], p[2], face.n[0], face.n[1], face.n[2], uvs[k][0], uvs[k][1]);
            if (k == 0)
                first = index;
        }
        out.triangle(first, first + 1, first + 2);
        out.triangle(first, first + 2, first + 3);
    }
    return mesh;
}

PrimitiveMesh buildPlane()
{
    PrimitiveMesh mesh;
    MeshWriter out(mesh);
    out.vertex(-0.5f, 0.0f, 0.5f, 0, 1, 0, 0, 0);
    out.vertex(0.5f, 0.0f, 0.5f, 0, 1, 0, 1, 0);
    out.vertex(0.5f, 0.0f, -0.5f, 0, 1, 0, 1, 1);
    out.vertex(-0.5f, 0.0f, -0.5f, 0, 1, 0, 0, 1);
    out.triangle(0, 1, 2);
    out.triangle(0, 2, 3);
    return mesh;
}

// Radius 0.5 from y -0.5 to 0.5; each rim is rounded by three rings, the flat cap meets the first
// of them with a hard edge.
PrimitiveMesh buildCylinder()
{
    constexpr uint32_t SEGMENTS = 24;
    PrimitiveMesh mesh;
    MeshWriter out(mesh);
    Ring rims[2][3];
    for (int half = 0; half < 2; ++half)
    {
        const float sign = half == 0 ? 1.0f : -1.0f;
        const uint32_t centre = out.vertex(0.0f, 0.5f * sign, 0.0f, 0, sign, 0, 0.5f, 0.5f);
        const Ring cap = addRing(out, SEGMENTS, 0.49f, 0.5f * sign, sign, true, false, true, 0.0f);
        fan(out, centre, cap, SEGMENTS, half == 0);
        rims[half][0] = addRing(out, SEGMENTS, 0.49f, 0.5f * sign, 2.5f * sign, false, false, true, 0.0f);
        rims[half][1] = addRing(out, SEGMENTS, 0.4971f, 0.4971f * sign, sign, false, true, false, 0.5f);
        rims[half][2] = addRing(out, SEGMENTS, 0.5f, 0.4901f * sign, 0.0f, false, true, false, 0.5f);
    }
    band(out, rims[0][0], rims[0][1], SEGMENTS);
    band(out, rims[0][1], rims[0][2], SEGMENTS);
    band(out, rims[0][2], rims[1][2], SEGMENTS);
    band(out, rims[1][2], rims[1][1], SEGMENTS);
    band(out, rims[1][1], rims[1][0], SEGMENTS);
    return mesh;
}

// Radius 0.5: 20 segments around y and 20 bands from pole to pole; each pole has one vertex per
// segment so that its UVs follow the segment.
PrimitiveMesh buildSphere()
{
    constexpr uint32_t SEGMENTS = 20;
    constexpr uint32_t BANDS = 20;
    PrimitiveMesh mesh;
    MeshWriter out(mesh);
    Ring top;
    top.count = SEGMENTS;
    top.seam = true;
    for (uint32_t j = 0; j < SEGMENTS; ++j)
    {
        const uint32_t index = out.vertex(0.0f, 0.5f, 0.0f, 0, 1, 0, (static_cast<float>(j) + 0.5f) / SEGMENTS, 0.0f);
        if (j == 0)
            top.first = index;
    }
    std::vector<Ring> rings;
    for (uint32_t k = 1; k < BANDS; ++k)
    {
        const float polar = PI * static_cast<float>(k) / BANDS;
        const float radius = 0.5f * std::sin(polar);
        const float y = 0.5f * std::cos(polar);
        Ring ring;
        ring.count = SEGMENTS + 1;
        ring.seam = true;
        for (uint32_t j = 0; j <= SEGMENTS; ++j)
        {
            const float azimuth = 2.0f * PI * static_cast<float>(j) / SEGMENTS;
            const float c = j == SEGMENTS ? 1.0f : std::cos(azimuth);
            const float s = j == SEGMENTS ? 0.0f : std::sin(azimuth);
            const uint32_t index = out.vertex(radius * c, y, radius * s, radius * c, y, radius * s,
                                              static_cast<float>(j) / SEGMENTS, static_cast<float>(k) / BANDS);
            if (j == 0)
                ring.first = index;
        }
        rings.push_back(ring);
    }
    Ring bottom = top;
    for (uint32_t j = 0; j < SEGMENTS; ++j)
    {
        const uint32_t index = out.vertex(0.0f, -0.5f, 0.0f, 0, -1, 0, (static_cast<float>(j) + 0.5f) / SEGMENTS, 1.0f);
        if (j == 0)
            bottom.first = index;
    }
    for (uint32_t j = 0; j < SEGMENTS; ++j)
        out.triangle(rings.front().at(j + 1), rings.front().at(j), top.at(j));
    for (size_t k = 0; k + 1 < rings.size(); ++k)
        band(out, rings[k], rings[k + 1], SEGMENTS);
    for (uint32_t j = 0; j < SEGMENTS; ++j)
        out.triangle(bottom.at(j), rings.back().at(j), rings.back().at(j + 1));
    return mesh;
}

// Square base 1 x 1 at y 0, apex (0, 1, 0). The base normal is stored pointing up, as the
// engine's own primitive has it.
PrimitiveMesh buildPyramid()
{
    PrimitiveMesh mesh;
    MeshWriter out(mesh);
    const float base[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
    for (int k = 0; k < 4; ++k)
        out.vertex(base[k][0], 0.0f, base[k][1], 0, 1, 0, base[k][0] + 0.5f, 0.5f - base[k][1]);
    out.triangle(0, 2, 1);
    out.triangle(0, 3, 2);
    // Seen from outside, each side runs from base corner k to corner k + 1, then up to the apex.
    for (int k = 0; k < 4; ++k)
    {
        const float* a = base[k];
        const float* b = base[(k + 1) % 4];
        const float nx = 0.5f * (a[0] + b[0]) * 2.0f;
        const float nz = 0.5f * (a[1] + b[1]) * 2.0f;
        const uint32_t first = out.vertex(a[0], 0.0f, a[1], nx, 1.0f, nz, 0.0f, 1.0f);
        out.vertex(b[0], 0.0f, b[1], nx, 1.0f, nz, 1.0f, 1.0f);
        out.vertex(0.0f, 1.0f, 0.0f, nx, 1.0f, nz, 0.5f, 0.0f);
        out.triangle(first, first + 1, first + 2);
    }
    return mesh;
}

// Base radius 0.5 at y 0 closed around a centre vertex, tip at y 1, 20 segments; the base rim is
// rounded and a small ring sits just below the tip.
PrimitiveMesh buildCone()
{
    constexpr uint32_t SEGMENTS = 20;
    // The side's outward normal: radius 0.5 over height 1.
    constexpr float SIDE_Y = 0.5f;
    PrimitiveMesh mesh;
    MeshWriter out(mesh);
    const uint32_t centre = out.vertex(0.0f, 0.0f, 0.0f, 0, -1, 0, 0.5f, 0.5f);
    const Ring cap = addRing(out, SEGMENTS, 0.4958f, 0.0f, -1.0f, true, false, true, 0.0f);
    fan(out, centre, cap, SEGMENTS, false);
    const Ring rim0 = addRing(out, SEGMENTS, 0.4958f, 0.0f, -2.5f, false, false, true, 0.0f);
    const Ring rim1 = addRing(out, SEGMENTS, 0.4998f, 0.0022f, -0.5f, false, true, false, 1.0f);
    const Ring rim2 = addRing(out, SEGMENTS, 0.5f, 0.0067f, SIDE_Y, false, true, false, 1.0f);
    const Ring third = addRing(out, SEGMENTS, 0.3356f, 1.0f / 3.0f, SIDE_Y, false, true, false, 1.0f);
    const Ring twoThirds = addRing(out, SEGMENTS, 0.1678f, 2.0f / 3.0f, SIDE_Y, false, true, false, 1.0f);
    const Ring nearTip = addRing(out, SEGMENTS, 0.0166f, 0.967f, SIDE_Y, false, true, false, 1.0f);
    const uint32_t tip = out.vertex(0.0f, 1.0f, 0.0f, 0, 1, 0, 0.5f, 0.0f);
    band(out, rim1, rim0, SEGMENTS);
    band(out, rim2, rim1, SEGMENTS);
    band(out, third, rim2, SEGMENTS);
    band(out, twoThirds, third, SEGMENTS);
    band(out, nearTip, twoThirds, SEGMENTS);
    for (uint32_t i = 0; i < SEGMENTS; ++i)
        out.triangle(nearTip.at(i + 1), nearTip.at(i), tip);
    return mesh;
}
} // namespace primitive_shapes_detail

PrimitiveMesh PrimitiveShapes::buildMesh(int32_t kind)
{
    using namespace primitive_shapes_detail;
    switch (kind)
    {
    case CUBE:
        return buildCube();
    case PLANE:
        return buildPlane();
    case CYLINDER:
        return buildCylinder();
    case SPHERE:
        return buildSphere();
    case PYRAMID:
        return buildPyramid();
    case CONE:
        return buildCone();
    default:
        return PrimitiveMesh();
    }
}

const char* PrimitiveShapes::getName(int32_t kind)
{
    static const char* const NAMES[COUNT] = {"cube", "plane", "cylinder", "sphere", "pyramid", "cone"};
    return kind >= 0 && kind < COUNT ? NAMES[kind] : nullptr;
}

QsShape* createPrimitiveShape(const float* positions, uint32_t vertexCount, const float* normals, const float* uvs,
                              const uint32_t* indices, uint32_t triangleCount, const char* name)
{
    const char* shownName = name != nullptr ? name : "";
    if (positions == nullptr || normals == nullptr || uvs == nullptr || indices == nullptr || triangleCount == 0)
    {
        Log::getInstance().printError("Error: Can't create primitive '%s' without triangles.\n", shownName);
        return nullptr;
    }
    TriangleSetBuilder builder(TriangleSet::ATTR_NORMAL | TriangleSet::ATTR_UV0);
    builder.mVertices.reserve(static_cast<size_t>(triangleCount) * 3);
    builder.mTriangles.reserve(triangleCount);
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        TriangleSetBuilder::Triangle triangle{};
        for (uint32_t corner = 0; corner < 3; ++corner)
        {
            const uint32_t source = indices[3 * t + corner];
            if (source >= vertexCount)
            {
                Log::getInstance().printError("Error: Primitive '%s' names vertex %u of %u.\n", shownName, source,
                                              vertexCount);
                return nullptr;
            }
            TriangleSetBuilder::Vertex vertex;
            std::memset(&vertex, 0, sizeof(vertex));
            std::memcpy(vertex.position, positions + 3 * static_cast<size_t>(source), 3 * sizeof(float));
            std::memcpy(vertex.normal, normals + 3 * static_cast<size_t>(source), 3 * sizeof(float));
            std::memcpy(vertex.uv[0], uvs + 2 * static_cast<size_t>(source), 2 * sizeof(float));
            triangle.indices[corner] = static_cast<uint32_t>(builder.mVertices.size());
            builder.mVertices.push_back(vertex);
        }
        triangle.materialId = 0;
        triangle.keep = true;
        builder.mTriangles.push_back(triangle);
    }
    builder.mergeVertices();
    std::unique_ptr<IndexedTriangleSet> set = builder.createIndexedTriangleSet();
    if (!set)
    {
        Log::getInstance().printError("Error: Can't create primitive '%s'.\n", shownName);
        return nullptr;
    }

    auto* geometry = new IndexedTriangleSetGeometry(shownName, std::move(set), Vector3(), 0.0f, 0, nullptr);
    // The upload holds a reference, so that the geometry outlives a failed step.
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(geometry, Streamable::MODE_SYNCHRONOUS);
    auto* shape = new QsShape(shownName, geometry);
    geometry->release();
    QsMaterial* material = MaterialManager::getInstance().getDefaultMaterial();
    shape->addMaterial(material);
    if (material != nullptr)
        material->release();
    return shape;
}
