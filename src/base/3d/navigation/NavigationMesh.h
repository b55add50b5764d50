#pragma once
// A polygon mesh for path finding: vertices on a grid of cellSize x cellHeight cells inside the grid
// bounds, and nodes (convex polygons), each a run of vertex indices with, at the same positions, the
// node across the edge that starts at that vertex (NO_NEIGHBOUR when none). The three capacities are
// fixed when the mesh is made; appends beyond them are refused. Storage grows with what is appended,
// so capacities taken from a file cost nothing until the data is actually there.
#include <cstdint>
#include <vector>

#include "base/misc/RefCounted.h"
#include "base/misc/Vector3.h"

class NavigationMesh : public RefCounted
{
public:
    static constexpr uint16_t NO_NEIGHBOUR = 0xFFFF;

    struct Node
    {
        // Position of the node's first entry in the two index arrays.
        uint32_t firstIndex = 0;
        uint32_t count = 0;
    };

    NavigationMesh(float cellSize, float cellHeight, const Vector3& gridMinBound, const Vector3& gridMaxBound,
                   uint32_t vertexCapacity, uint32_t nodeCapacity, uint32_t indexCapacity);

    // False (nothing changed) once the vertex capacity is reached.
    bool addVertex(const Vector3& position);
    // Appends a node of count entries; false (nothing changed) when the node capacity is reached or
    // the indices would exceed the index capacity.
    bool addNode(const uint16_t* vertexIndices, const uint16_t* neighbourIndices, uint32_t count);

    // Whether every vertex index names a vertex present now. Neighbour indices may name nodes that
    // come later and are not checked here.
    bool areVertexIndicesValid(const uint16_t* vertexIndices, uint32_t count) const;

    float getCellSize() const { return mCellSize; }
    float getCellHeight() const { return mCellHeight; }
    const Vector3& getGridMinBound() const { return mGridMinBound; }
    const Vector3& getGridMaxBound() const { return mGridMaxBound; }
    uint32_t getVertexCapacity() const { return mVertexCapacity; }
    uint32_t getNodeCapacity() const { return mNodeCapacity; }
    uint32_t getIndexCapacity() const { return mIndexCapacity; }

    uint32_t getNumVertices() const { return static_cast<uint32_t>(mVertices.size() / 3); }
    uint32_t getNumNodes() const { return static_cast<uint32_t>(mNodes.size()); }
    // The used index count: the sum of all node sizes.
    uint32_t getNumIndices() const { return static_cast<uint32_t>(mVertexIndices.size()); }
    // 3 floats per vertex.
    const float* getVertices() const { return mVertices.data(); }
    Vector3 getVertex(uint32_t i) const { return Vector3(mVertices[3 * i], mVertices[3 * i + 1], mVertices[3 * i + 2]); }
    const Node& getNode(uint32_t i) const { return mNodes[i]; }
    const uint16_t* getNodeVertexIndices(uint32_t i) const { return mVertexIndices.data() + mNodes[i].firstIndex; }
    const uint16_t* getNodeNeighbourIndices(uint32_t i) const
    {
        return mNeighbourIndices.data() + mNodes[i].firstIndex;
    }

private:
    float mCellSize;
    float mCellHeight;
    Vector3 mGridMinBound;
    Vector3 mGridMaxBound;
    uint32_t mVertexCapacity;
    uint32_t mNodeCapacity;
    uint32_t mIndexCapacity;
    std::vector<float> mVertices;
    std::vector<Node> mNodes;
    std::vector<uint16_t> mVertexIndices;
    std::vector<uint16_t> mNeighbourIndices;
};
