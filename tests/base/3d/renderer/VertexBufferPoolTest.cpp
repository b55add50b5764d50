// The instancing vertex buffer pool on the null device: sharing meshes by content, the GPU objects
// of new meshes, instance buffers and their idle size classes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/3d/renderer/VertexBufferPool.h"
#include "base/3d/vulkan/NullRenderDevice.h"
#include "support/CaptureLogSink.h"

namespace vertex_buffer_pool_test
{
struct Mesh
{
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t stride;

    Mesh(uint32_t vertexCount, uint32_t stride_) : vertices(size_t(vertexCount) * stride_), stride(stride_)
    {
        for (size_t i = 0; i < vertices.size(); ++i)
            vertices[i] = static_cast<uint8_t>(i * 7 + 1);
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            indices.push_back(static_cast<uint16_t>(i % vertexCount));
    }
    uint32_t vertexCount() const { return static_cast<uint32_t>(vertices.size() / stride); }
    SharedInstanceMesh* acquire(VertexBufferPool& pool, bool software, uint64_t tag = 0) const
    {
        return pool.acquire(stride, vertexCount(), vertices.data(), static_cast<uint32_t>(indices.size()),
                            indices.data(), software, tag);
    }
};

TEST(VertexBufferPool, EqualDataSharesOneRecord)
{
    VertexBufferPool pool;
    Mesh mesh(4, 16);
    SharedInstanceMesh* first = mesh.acquire(pool, false, 1);
    EXPECT_EQ(pool.getNewMeshCount(), 1u);
    // Flag and tag take no part in the match: the first record with its flag comes back.
    SharedInstanceMesh* again = mesh.acquire(pool, true, 2);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->softwareInstancing, 0);
    EXPECT_EQ(again->userTag, 1u);
    EXPECT_EQ(pool.getNewMeshCount(), 1u);

    Mesh otherVertex = mesh;
    otherVertex.vertices[5] ^= 1;
    Mesh otherIndex = mesh;
    otherIndex.indices[4] = 1;
    EXPECT_NE(otherVertex.acquire(pool, false), first);
    EXPECT_NE(otherIndex.acquire(pool, false), first);
    EXPECT_EQ(pool.getNewMeshCount(), 3u);
    EXPECT_EQ(pool.getSharedMeshes().size(), 3u);
}

TEST(VertexBufferPool, CopiesPerBatchKeepReplicatedIndicesWithin16Bits)
{
    struct Case
    {
        uint32_t vertexCount;
        bool software;
        uint32_t copies;
    };
    const Case cases[] = {{100, true, 655}, {70000, true, 1}, {1, true, 65536}, {100, false, 1}};
    for (const Case& c : cases)
    {
        VertexBufferPool pool;
        Mesh mesh(c.vertexCount, 32);
        EXPECT_EQ(mesh.acquire(pool, c.software)->copiesPerBatch, c.copies) << c.vertexCount;
    }
}

TEST(VertexBufferPool, BuffersOfAHardwareInstancedMesh)
{
    VertexBufferPool pool;
    NullRenderDevice device;
    Mesh mesh(4, 16);
    SharedInstanceMesh* record = mesh.acquire(pool, false);
    record->copiesPerBatch = 3;
    pool.createBuffers(&device, record);
    ASSERT_NE(record->vertexBuffer, nullptr);
    ASSERT_NE(record->indexBuffer, nullptr);
    EXPECT_EQ(record->instancingTexture, nullptr);
    EXPECT_EQ(static_cast<NullVertexBuffer*>(record->vertexBuffer)->getData(), mesh.vertices);
    // The indices, then the indices + 4, then + 8.
    const std::vector<uint8_t>& bytes = static_cast<NullIndexBuffer*>(record->indexBuffer)->getData();
    ASSERT_EQ(bytes.size(), 18u * 2);
    std::vector<uint16_t> indices(18);
    std::memcpy(indices.data(), bytes.data(), bytes.size());
    const std::vector<uint16_t> expected = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
    EXPECT_EQ(indices, expected);
    EXPECT_FALSE(static_cast<NullIndexBuffer*>(record->indexBuffer)->uses32BitIndices());

    // Nothing is made twice.
    pool.createBuffers(&device, record);
    EXPECT_EQ(device.getCounters().vertexBuffers, 1u);
    EXPECT_EQ(device.getCounters().indexBuffers, 1u);
    pool.clear();
    EXPECT_TRUE(pool.getSharedMeshes().empty());
}

TEST(VertexBufferPool, SoftwareInstancedMeshKeepsItsVerticesInABufferTexture)
{
    VertexBufferPool pool;
    NullRenderDevice device;
    Mesh mesh(3, 32);
    SharedInstanceMesh* record = mesh.acquire(pool, true);
    pool.createBuffers(&device, record);
    EXPECT_EQ(record->vertexBuffer, nullptr);
    ASSERT_NE(record->instancingTexture, nullptr);
    const auto* texture = static_cast<NullTextureObject*>(record->instancingTexture);
    EXPECT_EQ(texture->getDesc().type, static_cast<uint32_t>(TEXTURE_BUFFER));
    EXPECT_EQ(texture->getDesc().format, static_cast<uint32_t>(PF_INT_RGBA128_UINT));
    EXPECT_EQ(texture->getDesc().width, 6u);
    EXPECT_STREQ(record->instancingTexture->getDescription(), "Software Instancing Vertex Buffer");
    std::vector<uint8_t> texels(6 * 16);
    ASSERT_TRUE(record->instancingTexture->readBack(nullptr, texels.data(), 0, 0, 0));
    EXPECT_EQ(texels, mesh.vertices);
    // 21845 copies of 3 vertices and 6 indices.
    EXPECT_EQ(record->indexBuffer->getSize(), 21845u * 6 * 2);
    pool.clear();
    EXPECT_EQ(device.getLiveTextureCount(), 0u);
}

TEST(VertexBufferPool, InstanceWritesGrowTheCapacityToExactlyTheCount)
{
    VertexBufferPool pool;
    NullRenderDevice device;
    InstanceDataBuffer* record = pool.createInstanceData(&pool, 10, 8);
    InstanceWrite none = pool.writeInstances(record, 0, &device);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(record->written, 1);

    InstanceWrite write = pool.writeInstances(record, 15, &device);
    ASSERT_NE(write.data, nullptr);
    EXPECT_EQ(write.stride, 20u);
    EXPECT_EQ(write.count, 15u);
    EXPECT_EQ(record->capacity, 15u);
    EXPECT_EQ(record->vertexBuffer->getSize(), 300u);
    std::memset(write.data, 0xAB, 15 * 20);
    EXPECT_EQ(static_cast<NullVertexBuffer*>(record->vertexBuffer)->getData(), std::vector<uint8_t>(300, 0xAB));

    IVertexBuffer* buffer = record->vertexBuffer;
    EXPECT_NE(pool.writeInstances(record, 12, &device).data, nullptr);
    EXPECT_EQ(record->vertexBuffer, buffer);  // no growth below the capacity
    EXPECT_EQ(record->count, 12u);
    pool.destroyInstanceData(record);
    EXPECT_TRUE(pool.getInstanceBuffers().empty());
}

TEST(VertexBufferPool, SoftwareInstancedRecordsWriteAStructBuffer)
{
    VertexBufferPool pool;
    NullRenderDevice device;
    InstanceDataBuffer* record = pool.createInstanceData(nullptr, 4, 8);
    record->softwareInstancing = 1;
    InstanceWrite write = pool.writeInstances(record, 3, &device);
    ASSERT_NE(write.data, nullptr);
    ASSERT_NE(record->structBuffer, nullptr);
    EXPECT_EQ(record->vertexBuffer, nullptr);
    EXPECT_EQ(record->structBuffer->getElementSize(), 20u);
    EXPECT_EQ(record->structBuffer->getElementCount(), 4u);
    pool.destroyInstanceData(record);
}

TEST(VertexBufferPool, PooledInstanceBuffersComeFromSizeClasses)
{
    VertexBufferPool pool;
    NullRenderDevice device;
    EXPECT_EQ(pool.getIdleBufferFlags(), 4u);
    // 13 instances are 260 bytes: a 512-byte buffer.
    InstanceDataBuffer* first = pool.createInstanceData(nullptr, 13, 4);
    ASSERT_NE(pool.writeInstances(first, 13, &device).data, nullptr);
    IVertexBuffer* buffer = first->vertexBuffer;
    EXPECT_EQ(buffer->getSize(), 512u);
    EXPECT_EQ(pool.getIdleBufferTotal(), 512u);
    pool.destroyInstanceData(first);
    EXPECT_EQ(pool.getIdleClass(1).count, 1u);

    // 25 instances are 500 bytes: the same class, the same buffer.
    InstanceDataBuffer* second = pool.createInstanceData(nullptr, 25, 4);
    ASSERT_NE(pool.writeInstances(second, 25, &device).data, nullptr);
    EXPECT_EQ(second->vertexBuffer, buffer);
    EXPECT_EQ(pool.getIdleClass(1).count, 0u);
    EXPECT_EQ(device.getCounters().vertexBuffers, 1u);

    // Beyond the largest class (4 MiB) there is no buffer and nothing to draw.
    InstanceDataBuffer* huge = pool.createInstanceData(nullptr, 0x400000 / 20 + 1, 4);
    InstanceWrite write = pool.writeInstances(huge, 0x400000 / 20 + 1, &device);
    EXPECT_EQ(write.data, nullptr);
    EXPECT_EQ(write.count, 0u);
    pool.clear();
    EXPECT_EQ(pool.getIdleBufferTotal(), 0u);
}

TEST(VertexBufferPool, FullClassesAndForeignSizesAreNotKept)
{
    testutil::CaptureLogSink log;
    VertexBufferPool pool;
    NullRenderDevice device;
    std::vector<InstanceDataBuffer*> records;
    for (int i = 0; i < 129; ++i)
    {
        records.push_back(pool.createInstanceData(nullptr, 13, 4));
        pool.writeInstances(records.back(), 13, &device);
    }
    EXPECT_EQ(pool.getIdleBufferTotal(), 129u * 512);
    for (InstanceDataBuffer* record : records)
        pool.destroyInstanceData(record);
    EXPECT_EQ(pool.getIdleClass(1).count, 128u);
    EXPECT_EQ(pool.getIdleBufferTotal(), 128u * 512);

    InstanceDataBuffer* foreign = pool.createInstanceData(nullptr, 15, 4);
    foreign->vertexBuffer = device.createVertexBuffer(nullptr, VertexBufferDesc{nullptr, 300, 4});
    pool.releaseInstanceBuffers(foreign);
    EXPECT_TRUE(log.contains("Warning: Releasing vertex buffer from pool with invalid size.\n"));
    EXPECT_EQ(foreign->vertexBuffer, nullptr);
    pool.destroyInstanceData(foreign);

    EXPECT_TRUE(pool.trimIdleBuffers(100 * 512));
    EXPECT_EQ(pool.getIdleClass(1).count, 100u);
    EXPECT_TRUE(pool.trimIdleBuffers(0));
    EXPECT_EQ(pool.getIdleBufferTotal(), 0u);
    EXPECT_FALSE(pool.trimIdleBuffers(0));  // nothing left to delete
}

TEST(VertexBufferPool, LargeTotalsTrimIdleBuffersFirst)
{
    VertexBufferPool pool;
    NullRenderDevice device;
    const uint32_t capacity = 0x400000 / 20;  // 4 MiB class
    std::vector<InstanceDataBuffer*> records;
    for (int i = 0; i < 8; ++i)
    {
        records.push_back(pool.createInstanceData(nullptr, capacity, 4));
        pool.writeInstances(records.back(), capacity, &device);
    }
    EXPECT_EQ(pool.getIdleBufferTotal(), 8u * 0x400000);
    for (InstanceDataBuffer* record : records)
        pool.releaseInstanceBuffers(record);
    EXPECT_EQ(pool.getIdleClass(14).count, 8u);
    // A 512-byte buffer would pass 32 MiB: idle buffers go until 24 MiB minus its size is reached.
    InstanceDataBuffer* small = pool.createInstanceData(nullptr, 13, 4);
    ASSERT_NE(pool.writeInstances(small, 13, &device).data, nullptr);
    EXPECT_EQ(pool.getIdleClass(14).count, 5u);
    EXPECT_EQ(pool.getIdleBufferTotal(), 5u * 0x400000 + 512);
    pool.clear();
}
}
