#include "base/3d/renderer/VertexBufferPool.h"

#include <algorithm>
#include <cstring>

#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/misc/Crc64.h"
#include "base/misc/Log.h"

namespace vertex_buffer_pool_detail
{
// Instance buffers of this usage kind come from the idle-buffer size classes.
constexpr uint32_t POOLED_USAGE_KIND = 4;
// Above this total a new pooled buffer first trims the idle buffers down to TRIM_TARGET minus its size.
constexpr uint32_t TRIM_THRESHOLD = 0x2000000;
constexpr uint32_t TRIM_TARGET = 0x1800000;
// Pooled buffers stop here.
constexpr uint32_t POOLED_LIMIT = 0x20000000;
// A software-instanced vertex is two 16-byte texels of the instancing texture.
constexpr uint32_t SOFTWARE_VERTEX_BYTES = 32;
constexpr uint32_t STATIC_USAGE = 1;
constexpr uint32_t LOCK_DISCARD = 1;

void appendWord(uint64_t* crc, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    crc64UpdateBytes(crc, bytes, 4);
}

uint64_t meshCrc(uint32_t length, const void* vertexData, uint32_t indexCount, const uint16_t* indices)
{
    ensureCrc64Table();
    uint64_t crc = ~uint64_t(0);
    appendWord(&crc, length);
    if (length != 0)
        crc64UpdateBytes(&crc, vertexData, length);
    appendWord(&crc, indexCount);
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        const uint8_t bytes[2] = {static_cast<uint8_t>(indices[i]), static_cast<uint8_t>(indices[i] >> 8)};
        crc64UpdateBytes(&crc, bytes, 2);
    }
    return crc;
}

// The class whose size is exactly bytes, or -1.
int32_t exactClassOf(uint32_t bytes)
{
    for (uint32_t k = 0; k < VertexBufferPool::IDLE_CLASS_COUNT; ++k)
        if ((VertexBufferPool::SMALLEST_CLASS_SIZE << k) == bytes)
            return static_cast<int32_t>(k);
    return -1;
}
}

VertexBufferPool& VertexBufferPool::getInstance()
{
    // Never destroyed: GPU objects still in the pool at exit would outlive the device that made them,
    // so the editor clears the pool at shut-down and the process end leaves it alone.
    static VertexBufferPool* pool = new VertexBufferPool();
    return *pool;
}

VertexBufferPool::VertexBufferPool()
{
    initIdleBuffers((getSupportedUsageMask() & vertex_buffer_pool_detail::POOLED_USAGE_KIND) != 0 ? 4 : 5);
}

VertexBufferPool::~VertexBufferPool()
{
    clear();
}

SharedInstanceMesh* VertexBufferPool::acquire(uint32_t stride, uint32_t vertexCount, const void* vertexData,
                                              uint32_t indexCount, const uint16_t* indices, bool softwareInstancing,
                                              uint64_t userTag)
{
    const uint32_t length = stride * vertexCount;
    const uint64_t crc = vertex_buffer_pool_detail::meshCrc(length, vertexData, indexCount, indices);
    for (SharedInstanceMesh* mesh : mSharedMeshes)
    {
        if (mesh->crc == crc && mesh->stride == stride && mesh->vertexCount == vertexCount &&
            mesh->indexCount == indexCount && (length == 0 || std::memcmp(mesh->vertexData.data(), vertexData, length) == 0) &&
            (indexCount == 0 || std::memcmp(mesh->indexData.data(), indices, size_t(indexCount) * 2) == 0))
            return mesh;
    }
    auto* mesh = new SharedInstanceMesh();
    const auto* vertexBytes = static_cast<const uint8_t*>(vertexData);
    mesh->vertexData.assign(vertexBytes, vertexBytes + length);
    mesh->stride = stride;
    mesh->vertexCount = vertexCount;
    mesh->softwareInstancing = softwareInstancing ? 1 : 0;
    mesh->indexData.assign(indices, indices + indexCount);
    mesh->indexCount = indexCount;
    mesh->copiesPerBatch = softwareInstancing && vertexCount != 0 ? std::max(1u, 65536u / vertexCount) : 1;
    mesh->crc = crc;
    mesh->userTag = userTag;
    ++mNewMeshCount;
    mSharedMeshes.insert(mesh);
    return mesh;
}

void VertexBufferPool::createBuffers(IRenderDevice* device, SharedInstanceMesh* mesh)
{
    using namespace vertex_buffer_pool_detail;
    ICommandBuffer* commandBuffer = device->getMainCommandBuffer();
    if (mesh->softwareInstancing)
    {
        if (mesh->instancingTexture == nullptr && mesh->vertexCount != 0)
        {
            // Each vertex fills its two texels; a shorter vertex is zero-padded, a longer one cut, so
            // the texture never reads past the mesh's data.
            std::vector<uint8_t> texels(size_t(mesh->vertexCount) * SOFTWARE_VERTEX_BYTES, 0);
            const uint32_t copied = std::min(mesh->stride, SOFTWARE_VERTEX_BYTES);
            for (uint32_t v = 0; v < mesh->vertexCount; ++v)
                std::memcpy(texels.data() + size_t(v) * SOFTWARE_VERTEX_BYTES,
                            mesh->vertexData.data() + size_t(v) * mesh->stride, copied);
            TextureObjectDesc desc;
            desc.initialData = texels.data();
            desc.numMipmaps = 0;
            desc.reserved0 = 0xFFFFFFFFu;
            desc.width = 2 * mesh->vertexCount;
            desc.height = 1;
            desc.depth = 1;
            desc.arraySize = 1;
            desc.type = TEXTURE_BUFFER;
            desc.format = PF_INT_RGBA128_UINT;
            desc.sRGB = false;
            desc.flags = resolveUsageFlags(STATIC_USAGE);
            desc.samples = 1;
            desc.clearColour[3] = 1.0f;
            desc.clearDepth = 0.0f;
            desc.name = "Software Instancing Vertex Buffer";
            mesh->instancingTexture = device->createTexture(commandBuffer, desc);
        }
    }
    else if (mesh->vertexBuffer == nullptr && !mesh->vertexData.empty())
    {
        VertexBufferDesc desc;
        desc.initialData = mesh->vertexData.data();
        desc.size = static_cast<uint32_t>(mesh->vertexData.size());
        desc.flags = resolveUsageFlags(STATIC_USAGE);
        mesh->vertexBuffer = device->createVertexBuffer(commandBuffer, desc);
    }
    if (mesh->indexBuffer == nullptr && mesh->indexCount != 0)
    {
        const size_t total = size_t(mesh->copiesPerBatch) * mesh->indexCount;
        std::vector<uint16_t> indices(total);
        for (uint32_t copy = 0; copy < mesh->copiesPerBatch; ++copy)
        {
            const auto base = static_cast<uint16_t>(copy * mesh->vertexCount);
            for (uint32_t i = 0; i < mesh->indexCount; ++i)
                indices[size_t(copy) * mesh->indexCount + i] = static_cast<uint16_t>(mesh->indexData[i] + base);
        }
        IndexBufferDesc desc;
        desc.initialData = indices.data();
        desc.size = static_cast<uint32_t>(total * sizeof(uint16_t));
        desc.flags = resolveUsageFlags(STATIC_USAGE);
        desc.indexFormat = 0;
        mesh->indexBuffer = device->createIndexBuffer(commandBuffer, desc);
    }
}

InstanceDataBuffer* VertexBufferPool::createInstanceData(void* owner, uint32_t capacity, uint32_t usageKind)
{
    auto* record = new InstanceDataBuffer();
    record->owner = owner;
    record->capacity = capacity;
    record->usageKind = usageKind;
    mInstanceBuffers.insert(record);
    return record;
}

void VertexBufferPool::destroyInstanceData(InstanceDataBuffer* record)
{
    auto found = mInstanceBuffers.find(record);
    if (found == mInstanceBuffers.end())
        return;
    releaseInstanceBuffers(record);
    delete record;
    mInstanceBuffers.erase(found);
}

InstanceWrite VertexBufferPool::writeInstances(InstanceDataBuffer* record, uint32_t count, IRenderDevice* device)
{
    using namespace vertex_buffer_pool_detail;
    record->written = 1;
    if (count == 0)
    {
        record->count = 0;
        return {record, nullptr, 0, 0};
    }
    if (record->capacity < count)
    {
        record->capacity = count;
        releaseInstanceBuffers(record);
    }
    ICommandBuffer* commandBuffer = device->getMainCommandBuffer();
    void* data = nullptr;
    if (record->softwareInstancing)
    {
        if (record->structBuffer == nullptr)
        {
            StructBufferDesc desc;
            desc.initialData = nullptr;
            desc.elementSize = record->stride;
            desc.elementCount = record->capacity;
            desc.flags = resolveUsageFlags(record->usageKind);
            record->structBuffer = device->createStructBuffer(commandBuffer, desc);
        }
        if (record->structBuffer != nullptr)
            data = record->structBuffer->lock(commandBuffer, 0, count, LOCK_DISCARD);
    }
    else
    {
        if (record->vertexBuffer == nullptr)
            createInstanceVertexBuffer(record, device);
        if (record->vertexBuffer != nullptr)
            data = record->vertexBuffer->lock(commandBuffer, 0, count * record->stride, LOCK_DISCARD);
    }
    // Without a buffer (usage kind 4 beyond the largest class or the pool's limit) nothing is drawn.
    if (data == nullptr)
    {
        record->count = 0;
        return {record, nullptr, record->stride, 0};
    }
    record->count = count;
    return {record, data, record->stride, count};
}

void VertexBufferPool::createInstanceVertexBuffer(InstanceDataBuffer* record, IRenderDevice* device)
{
    using namespace vertex_buffer_pool_detail;
    if (record->capacity == 0)
        return;
    const uint64_t size64 = uint64_t(record->capacity) * InstanceDataBuffer::STRIDE;
    if (record->usageKind != POOLED_USAGE_KIND)
    {
        if (size64 > 0xFFFFFFFFu)
            return;
        VertexBufferDesc desc;
        desc.initialData = nullptr;
        desc.size = static_cast<uint32_t>(size64);
        desc.flags = resolveUsageFlags(record->usageKind);
        record->vertexBuffer = device->createVertexBuffer(device->getMainCommandBuffer(), desc);
        return;
    }
    if (size64 > LARGEST_CLASS_SIZE)
        return;
    const auto size = static_cast<uint32_t>(size64);
    uint32_t sizeClass = 0;
    while ((SMALLEST_CLASS_SIZE << sizeClass) < size)
        ++sizeClass;
    IdleBufferClass& idle = mIdleClasses[sizeClass];
    if (idle.count > 0)
    {
        --idle.count;
        record->vertexBuffer = idle.slots[idle.count];
        idle.slots[idle.count] = nullptr;
        if (record->vertexBuffer != nullptr)
            return;
    }
    if (uint64_t(mIdleTotalBytes) + size > TRIM_THRESHOLD)
        trimIdleBuffers(TRIM_TARGET - size);
    if (uint64_t(mIdleTotalBytes) + size >= POOLED_LIMIT)
        return;
    const uint32_t classSize = SMALLEST_CLASS_SIZE << sizeClass;
    VertexBufferDesc desc;
    desc.initialData = nullptr;
    desc.size = classSize;
    desc.flags = resolveUsageFlags(mIdleFlags);
    record->vertexBuffer = device->createVertexBuffer(device->getMainCommandBuffer(), desc);
    if (record->vertexBuffer != nullptr)
        mIdleTotalBytes += classSize;
}

void VertexBufferPool::releaseInstanceBuffers(InstanceDataBuffer* record)
{
    using namespace vertex_buffer_pool_detail;
    delete record->structBuffer;
    record->structBuffer = nullptr;
    if (record->vertexBuffer != nullptr)
    {
        if (record->usageKind == POOLED_USAGE_KIND)
        {
            const uint32_t size = record->vertexBuffer->getSize();
            const int32_t sizeClass = exactClassOf(size);
            if (sizeClass < 0)
            {
                Log::getInstance().printWarning("Warning: Releasing vertex buffer from pool with invalid size.\n");
                delete record->vertexBuffer;
            }
            else if (mIdleClasses[sizeClass].count == IDLE_SLOTS_PER_CLASS)
            {
                delete record->vertexBuffer;
                mIdleTotalBytes -= size;
            }
            else
            {
                IdleBufferClass& idle = mIdleClasses[sizeClass];
                idle.slots[idle.count++] = record->vertexBuffer;
            }
        }
        else
        {
            delete record->vertexBuffer;
        }
    }
    record->vertexBuffer = nullptr;
    record->count = 0;
}

void VertexBufferPool::clear()
{
    for (SharedInstanceMesh* mesh : mSharedMeshes)
    {
        delete mesh->vertexBuffer;
        delete mesh->instancingTexture;
        delete mesh->indexBuffer;
        delete mesh;
    }
    mSharedMeshes.clear();
    for (InstanceDataBuffer* record : mInstanceBuffers)
    {
        releaseInstanceBuffers(record);
        delete record;
    }
    mInstanceBuffers.clear();
    trimIdleBuffers(0);
}
