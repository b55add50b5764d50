#pragma once
// The process-wide store of instanced meshes and of per-owner instance buffers. Foliage block meshes,
// the particle quad and mesh particle emitters hand their vertex and index arrays to the pool and get
// a shared record; identical data gives the same record. The scene renderer creates the GPU objects
// of new records once per frame. For software instancing (one draw replicates the mesh's indices and
// fetches vertices in the shader) the record gets a replicated index buffer and a buffer texture of
// its vertices. Owners of instance data (particle systems) get an InstanceDataBuffer whose vertex or
// struct buffer they map every frame; instance vertex buffers of usage kind 4 are recycled through
// power-of-two size classes of idle buffers.
//
// The pool takes no lock: it must not be used from two threads at once (its users are scene loading,
// particle systems and the scene renderer's frame start).
#include <cstdint>
#include <map>
#include <set>
#include <vector>

class IIndexBuffer;
class IRenderDevice;
class IStructBuffer;
class ITextureObject;
class IVertexBuffer;

// The vertex and index data of one instanced mesh, shared by content.
struct SharedInstanceMesh
{
    std::vector<uint8_t> vertexData;  // stride x vertex count bytes
    uint32_t stride = 0;
    uint32_t vertexCount = 0;
    uint8_t softwareInstancing = 0;
    std::vector<uint16_t> indexData;
    uint32_t indexCount = 0;
    // Copies of the mesh one software-instanced draw covers: as many as keep every replicated index
    // within 16 bits (65536 for a one-vertex mesh, so held in 32 bits); 1 without software instancing.
    uint32_t copiesPerBatch = 1;
    uint64_t crc = 0;
    // The caller's own value for finding the record again without the data; never compared here.
    uint64_t userTag = 0;
    // GPU objects, absent until VertexBufferPool::createBuffers.
    IVertexBuffer* vertexBuffer = nullptr;
    ITextureObject* instancingTexture = nullptr;
    IIndexBuffer* indexBuffer = nullptr;
};

// One owner's per-instance data: 20 bytes per instance in a vertex buffer (hardware instancing) or a
// struct buffer (software instancing).
struct InstanceDataBuffer
{
    static constexpr uint32_t STRIDE = 20;

    void* owner = nullptr;
    uint32_t stride = STRIDE;
    // Instances the buffers hold.
    uint32_t capacity = 0;
    uint8_t softwareInstancing = 0;
    // Device usage code of the buffers; 4 selects the idle-buffer size classes.
    uint32_t usageKind = 0;
    IVertexBuffer* vertexBuffer = nullptr;
    IStructBuffer* structBuffer = nullptr;
    // Instances written in the current frame.
    uint32_t count = 0;
    uint8_t written = 0;
};

// What a write of instances gives: the mapped range to fill (null when there is nothing to write or
// no buffer could be had), its stride and the instance count. The caller unlocks the record's buffer
// on the main command buffer after filling it.
struct InstanceWrite
{
    InstanceDataBuffer* record = nullptr;
    void* data = nullptr;
    uint32_t stride = 0;
    uint32_t count = 0;
};

class VertexBufferPool
{
public:
    static constexpr uint32_t IDLE_CLASS_COUNT = 15;
    static constexpr uint32_t IDLE_SLOTS_PER_CLASS = 128;
    // Class k holds buffers of exactly 256 x 2^k bytes (256 bytes to 4 MiB).
    static constexpr uint32_t SMALLEST_CLASS_SIZE = 256;
    static constexpr uint32_t LARGEST_CLASS_SIZE = 0x400000;

    struct IdleBufferClass
    {
        uint32_t count = 0;
        // Used as a stack: the most recently returned buffer is taken first.
        IVertexBuffer* slots[IDLE_SLOTS_PER_CLASS] = {};
    };

    // The foliage renderer's software-instance counts of one foliage group, kept in the pool for its
    // statistics; the pool itself does not use them.
    struct FoliageInstanceCounts
    {
        uint32_t current = 0;
        uint32_t maximum = 0;
    };

    // The process-wide pool, created on first use.
    static VertexBufferPool& getInstance();

    VertexBufferPool();
    ~VertexBufferPool();
    VertexBufferPool(const VertexBufferPool&) = delete;
    VertexBufferPool& operator=(const VertexBufferPool&) = delete;

    // The record of that mesh data: an existing one with equal bytes (its flag and tag are kept), else
    // a new record without GPU objects. Records live until clear.
    SharedInstanceMesh* acquire(uint32_t stride, uint32_t vertexCount, const void* vertexData, uint32_t indexCount,
                                const uint16_t* indices, bool softwareInstancing, uint64_t userTag);
    // Creates the GPU objects the record lacks, on the device's main command buffer.
    void createBuffers(IRenderDevice* device, SharedInstanceMesh* mesh);

    InstanceDataBuffer* createInstanceData(void* owner, uint32_t capacity, uint32_t usageKind);
    void destroyInstanceData(InstanceDataBuffer* record);
    // Maps room for count instances; a count above the capacity raises the capacity to exactly the
    // count and re-creates the buffers.
    InstanceWrite writeInstances(InstanceDataBuffer* record, uint32_t count, IRenderDevice* device);
    // The record's vertex buffer for its capacity (from the idle buffers for usage kind 4).
    void createInstanceVertexBuffer(InstanceDataBuffer* record, IRenderDevice* device);
    // Gives the record's buffers back (idle buffers of usage kind 4 are kept for reuse); an owner that
    // changes its capacity sets it and calls this, and the next write re-creates them.
    void releaseInstanceBuffers(InstanceDataBuffer* record);
    // Destroys every record, GPU object and idle buffer; at shut-down.
    void clear();

    // The idle-buffer list: its creation flags, and every class emptied with the byte total at 0.
    void initIdleBuffers(uint32_t flags);
    // Deletes idle buffers from the largest class down, the most recently stored first; true as soon
    // as the byte total is at most the target, false when every class is empty first.
    bool trimIdleBuffers(uint32_t target);

    uint32_t getNewMeshCount() const { return mNewMeshCount; }
    // Zeroed by the scene renderer once it has created the GPU objects of the new records.
    void resetNewMeshCount() { mNewMeshCount = 0; }
    const std::set<SharedInstanceMesh*>& getSharedMeshes() const { return mSharedMeshes; }
    const std::set<InstanceDataBuffer*>& getInstanceBuffers() const { return mInstanceBuffers; }
    uint32_t getIdleBufferFlags() const { return mIdleFlags; }
    const IdleBufferClass& getIdleClass(uint32_t index) const { return mIdleClasses[index]; }
    // Bytes of all buffers made for the size classes and not deleted, in use or idle.
    uint32_t getIdleBufferTotal() const { return mIdleTotalBytes; }

    // Kept by the foliage renderer: counts per foliage group, the current total and its maximum.
    std::map<const void*, FoliageInstanceCounts> mFoliageInstanceCounts;
    uint32_t mSoftwareInstanceCount = 0;
    uint32_t mMaxSoftwareInstanceCount = 0;

private:
    std::set<SharedInstanceMesh*> mSharedMeshes;
    uint32_t mNewMeshCount = 0;
    std::set<InstanceDataBuffer*> mInstanceBuffers;
    uint32_t mIdleFlags = 0;
    IdleBufferClass mIdleClasses[IDLE_CLASS_COUNT];
    uint32_t mIdleTotalBytes = 0;
};
