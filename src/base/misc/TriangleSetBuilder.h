#pragma once
// Turns triangle soup into an indexed mesh: loads a set, splits or welds its vertices, fills
// tangents, and builds a new set whose triangles are grouped by material into subsets. Used by the
// scene loader, the editor's mesh commands and mesh-generating tools. Reports nothing.
#include <cstdint>
#include <memory>
#include <vector>

class IndexedTriangleSet;

class TriangleSetBuilder
{
public:
    // Every field exists whatever the attribute flags; fields of attributes the mesh lacks are 0.
    struct Vertex
    {
        float position[3];
        float uv[4][2];
        float normal[3];
        float color[4];
        float tangent[4]; // direction and handedness w
        float blendWeights[4];
        uint8_t blendIndices[4]; // only the first is used in single-bone mode
        float generic;
    };

    struct Triangle
    {
        uint32_t indices[3];
        uint32_t materialId;
        // False triangles are dropped by mergeVertices.
        bool keep;
    };

    explicit TriangleSetBuilder(uint32_t attributeFlags = 0) : mAttributeFlags(attributeFlags) {}

    // Appends one vertex per source vertex and one triangle per index triple of each subset, with
    // the subset's number as material id. Meant for an empty builder: indices and material ids are
    // taken as they are. Only the attributes the builder's flags select are taken; tangents and
    // generic values never are.
    void addTriangleSet(const IndexedTriangleSet& source);
    // Gives every triangle three vertices of its own.
    void splitVertices();
    // Tangents from positions, normals and UV set 0.
    void computeTangents();
    // Welds vertices that compare equal within tolerance, drops triangles whose keep flag is false
    // and vertices no kept triangle uses, and renumbers densely. A sort plus one linear pass, so
    // vertices equal within tolerance but not neighbours in sort order may stay apart.
    void mergeVertices();
    // Tolerant ordering of two vertices of this builder (by their numbers): -1, 0 or 1.
    int compareVertices(uint32_t a, uint32_t b) const;
    // Sorts the triangles by (material, indices) and builds a set with one subset per material run.
    // Keep flags are not looked at: weld first.
    std::unique_ptr<IndexedTriangleSet> createIndexedTriangleSet();

    std::vector<Vertex> mVertices;
    std::vector<Triangle> mTriangles;
    uint32_t mAttributeFlags = 0;
};
