#pragma once
// The striding mesh the triangle-mesh collision shapes are built on: one part of float positions
// (stride 12) and 16-bit indices (stride 6), both owned. Only physics code includes this header; it
// brings in Bullet.
#include <BulletCollision/CollisionShapes/btStridingMeshInterface.h>

#include <cstdint>
#include <vector>

class Bt2PhysicsMeshInterface : public btStridingMeshInterface
{
public:
    // With weld, vertices within 1e-4 of each other become one and triangles that collapse are dropped.
    Bt2PhysicsMeshInterface(uint32_t vertexCount, const float* vertices, uint32_t indexCount, const uint16_t* indices,
                            bool weld);

    uint32_t getVertexCount() const { return mVertexCount; }
    uint32_t getTriangleCount() const { return mTriangleCount; }
    const float* getVertices() const { return mVertices.data(); }
    const uint16_t* getIndices() const { return mIndices.data(); }

    void getLockedVertexIndexBase(unsigned char** vertexBase, int& numVerts, PHY_ScalarType& type, int& stride,
                                  unsigned char** indexBase, int& indexStride, int& numFaces,
                                  PHY_ScalarType& indicesType, int subpart = 0) override;
    void getLockedReadOnlyVertexIndexBase(const unsigned char** vertexBase, int& numVerts, PHY_ScalarType& type,
                                          int& stride, const unsigned char** indexBase, int& indexStride,
                                          int& numFaces, PHY_ScalarType& indicesType, int subpart = 0) const override;
    void unLockVertexBase(int) override {}
    void unLockReadOnlyVertexBase(int) const override {}
    int getNumSubParts() const override { return 1; }
    void preallocateVertices(int) override {}
    void preallocateIndices(int) override {}

private:
    uint32_t mVertexCount = 0;
    uint32_t mTriangleCount = 0;
    std::vector<uint16_t> mIndices;
    std::vector<float> mVertices;
};
