#include "base/3d/navigation/NavigationMesh.h"

NavigationMesh::NavigationMesh(float cellSize, float cellHeight, const Vector3& gridMinBound,
                               const Vector3& gridMaxBound, uint32_t vertexCapacity, uint32_t nodeCapacity,
                               uint32_t indexCapacity)
    : mCellSize(cellSize), mCellHeight(cellHeight), mGridMinBound(gridMinBound), mGridMaxBound(gridMaxBound),
      mVertexCapacity(vertexCapacity), mNodeCapacity(nodeCapacity), mIndexCapacity(indexCapacity)
{
}

bool NavigationMesh::addVertex(const Vector3& position)
{
    if (getNumVertices() >= mVertexCapacity)
        return false;
    mVertices.push_back(position.x);
    mVertices.push_back(position.y);
    mVertices.push_back(position.z);
    return true;
}

bool NavigationMesh::addNode(const uint16_t* vertexIndices, const uint16_t* neighbourIndices, uint32_t count)
{
    if (getNumNodes() >= mNodeCapacity)
        return false;
    const uint64_t used = mVertexIndices.size();
    if (used + count > mIndexCapacity)
        return false;
    Node node;
    node.firstIndex = static_cast<uint32_t>(used);
    node.count = count;
    mVertexIndices.insert(mVertexIndices.end(), vertexIndices, vertexIndices + count);
    mNeighbourIndices.insert(mNeighbourIndices.end(), neighbourIndices, neighbourIndices + count);
    mNodes.push_back(node);
    return true;
}

bool NavigationMesh::areVertexIndicesValid(const uint16_t* vertexIndices, uint32_t count) const
{
    const uint32_t vertexCount = getNumVertices();
    for (uint32_t i = 0; i < count; ++i)
    {
        if (vertexIndices[i] >= vertexCount)
            return false;
    }
    return true;
}
