#pragma once
// Cooked collision data and the work behind it: the triangle-mesh block ("tm", version 3) with the
// mesh, its quantised hierarchy and its connectivity map; the convex block ("cm", version 4) with a
// shrunk hull and the mass properties of the unshrunk one; the connectivity map's generation and the
// contact correction that reads it. Only physics code includes this header; it brings in Bullet.
#include <LinearMath/btSerializer.h>
#include <LinearMath/btVector3.h>

#include <cstdint>
#include <map>
#include <vector>

class Bt2PhysicsMeshInterface;
class btBvhTriangleMeshShape;
class btCollisionObjectWrapper;
class btConvexHullComputer;
class btManifoldPoint;
class btOptimizedBvh;
struct BtTriangleInfoMap;
struct Vector3;

class Bt2PhysicsSerialization
{
public:
    static constexpr uint16_t TRIANGLE_MESH_MAGIC = 0x6D74; // "tm"
    static constexpr uint16_t TRIANGLE_MESH_VERSION = 3;
    static constexpr uint16_t CONVEX_MESH_MAGIC = 0x6D63; // "cm"
    static constexpr uint16_t CONVEX_MESH_VERSION = 4;
    static constexpr uint32_t CONVEX_MESH_HEADER_SIZE = 64;

    // Collects the chunks that Bullet's serialise operations allocate, so that each can be found
    // again by the address of the array it was made from (pointers are written unchanged).
    class BtSerializerWrapper : public btSerializer
    {
    public:
        BtSerializerWrapper() = default;
        ~BtSerializerWrapper() override;
        BtSerializerWrapper(const BtSerializerWrapper&) = delete;
        BtSerializerWrapper& operator=(const BtSerializerWrapper&) = delete;

        const unsigned char* getBufferPointer() const override { return nullptr; }
        int getCurrentBufferSize() const override { return 0; }
        btChunk* allocate(size_t size, int numElements) override;
        void finalizeChunk(btChunk* chunk, const char* structType, int chunkCode, void* oldPtr) override;
        void* findPointer(void*) override { return nullptr; }
        void* getUniquePointer(void* oldPtr) override { return oldPtr; }
        void startSerialization() override {}
        void finishSerialization() override {}
        const char* findNameForPointer(const void*) const override { return nullptr; }
        void registerNameForPointer(const void*, const char*) override {}
        void serializeName(const char*) override {}
        int getSerializationFlags() const override { return 0; }
        void setSerializationFlags(int) override {}
        int getNumChunks() const override { return static_cast<int>(mChunks.size()); }
        const btChunk* getChunk(int index) const override { return mChunks[static_cast<size_t>(index)]; }

        // The chunk made from the array at address, or null.
        const btChunk* findChunk(const void* address) const;

    private:
        std::vector<btChunk*> mChunks;
        std::map<const void*, btChunk*> mChunksBySource;
    };

    // A point of the 2D hull of the vertex reduction.
    struct HullPoint2D
    {
        btVector3 position;
        float angle = 0.0f;
        int32_t index = 0;
    };

    // The triangle block of a triangle-mesh shape over mesh (Bt2PhysicsMeshInterface, one part).
    // False, with data empty, when the shape has no hierarchy.
    static bool serializeTriangleMesh(btBvhTriangleMeshShape* shape, const Bt2PhysicsMeshInterface* mesh,
                                      std::vector<uint8_t>& data);
    // A new mesh (not welded), hierarchy and map owned by the caller, or false with nothing created
    // for a block that is short, of another magic or version, cut before its stored total, or whose
    // sections do not end exactly at that total or name vertices, triangles or nodes it lacks.
    static bool deserializeTriangleMesh(const void* data, uint32_t size, Bt2PhysicsMeshInterface*& mesh,
                                        btOptimizedBvh*& bvh, BtTriangleInfoMap*& map);

    // The convex block of count points. False, with buffer empty, for fewer than 3 points or when
    // cooking fails.
    static bool serializeConvexMesh(uint32_t count, const Vector3* points, std::vector<uint8_t>& buffer);
    // The hull of count points (packed floats, rewritten by the duplicate removal), shrunk by the
    // margin, with volume, centre and inertia per unit mass (about the points' origin, row by row)
    // of the unshrunk hull. vertices is allocated with btAlignedAlloc and owned by the caller. False,
    // with nothing allocated, when fewer than 4 hull vertices remain or the hull has no volume.
    static bool cookConvexMesh(uint32_t count, float* points, uint32_t& vertexCount, btVector3*& vertices,
                               float& margin, float& volume, Vector3& centre, float inertia[9]);
    // Drops the hull vertices that lie inside flat regions or on their straight borders. Only the
    // vertex list stays valid.
    static void reduceHullVertices(btConvexHullComputer& hull);
    // The convex outline of points lying in the plane of normal, by the Graham scan; points is sorted.
    static void grahamScanConvexHull2D(std::vector<HullPoint2D>& points, std::vector<HullPoint2D>& hull,
                                       const btVector3& normal);

    // Fills the empty map from the shape's triangles and attaches it; a shape that has a map keeps it.
    static void generateInternalEdgeInfo(btBvhTriangleMeshShape* shape, BtTriangleInfoMap* map);
    // Bends a new contact on an inner edge of a mesh back onto the surface; meshWrap is the wrapper
    // of the mesh's object, whose child shape is the triangle touched.
    static void adjustInternalEdgeContacts(btManifoldPoint& cp, const btCollisionObjectWrapper* meshWrap,
                                           const btCollisionObjectWrapper* otherWrap, int partId, int index);
};
