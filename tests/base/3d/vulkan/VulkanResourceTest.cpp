// Textures and buffers on the software driver: uploads and read-backs, CPU mips, barriers of
// state changes, transient memory and copies of structured buffers to staging memory.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "WindowedDevice.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/VulkanBufferObjects.h"
#include "base/3d/vulkan/VulkanBufferResource.h"
#include "base/3d/vulkan/VulkanGPUFence.h"
#include "base/3d/vulkan/VulkanResourceAllocator.h"
#include "base/3d/vulkan/VulkanResourceState.h"

namespace vulkan_resource_test
{
struct RecordedBarrierCall
{
    uint32_t memoryBarriers;
    uint32_t bufferBarriers;
    std::vector<VkImageMemoryBarrier> imageBarriers;
};

std::vector<RecordedBarrierCall> gBarrierCalls;
PFN_vkCmdPipelineBarrier gRealPipelineBarrier = nullptr;

VKAPI_ATTR void VKAPI_CALL recordPipelineBarrier(VkCommandBuffer commandBuffer, VkPipelineStageFlags sourceStages,
                                                 VkPipelineStageFlags destinationStages, VkDependencyFlags flags,
                                                 uint32_t memoryCount, const VkMemoryBarrier* memory,
                                                 uint32_t bufferCount, const VkBufferMemoryBarrier* buffers,
                                                 uint32_t imageCount, const VkImageMemoryBarrier* images)
{
    gBarrierCalls.push_back({memoryCount, bufferCount, std::vector<VkImageMemoryBarrier>(images, images + imageCount)});
    gRealPipelineBarrier(commandBuffer, sourceStages, destinationStages, flags, memoryCount, memory, bufferCount,
                         buffers, imageCount, images);
}

// Records every barrier call from construction on and still hands it to the driver.
class BarrierRecorder
{
public:
    BarrierRecorder()
    {
        gBarrierCalls.clear();
        gRealPipelineBarrier = gVulkan.vkCmdPipelineBarrier;
        gVulkan.vkCmdPipelineBarrier = &recordPipelineBarrier;
    }
    ~BarrierRecorder() { gVulkan.vkCmdPipelineBarrier = gRealPipelineBarrier; }
};

class ResourceDevice : public testutil::WindowedDevice
{
protected:
    ITextureObject* createTexture(uint32_t width, uint32_t height, int32_t mips, const void* data,
                                  uint32_t flags = 0)
    {
        TextureObjectDesc desc;
        desc.width = width;
        desc.height = height;
        desc.numMipmaps = mips;
        desc.format = PF_BYTE_RGBA32;
        desc.initialData = data;
        desc.flags = flags;
        desc.name = "test texture";
        return mDevice->createTexture(mMain, desc);
    }
};

TEST_F(ResourceDevice, ClearedRenderTargetReadsBackItsColour)
{
    const float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 64, colour);
    RenderPassDesc desc("clear");
    desc.colourCount = 1;
    desc.colourAttachments[0].texture = target;
    desc.colourAttachments[0].loadAction = 1;
    mMain->setRenderTargets(&desc, 0, 0, 0, 0, 64, 64);
    mMain->endRenderPass();
    std::vector<uint8_t> pixels(64 * 64 * 4, 0);
    ASSERT_TRUE(target->readBack(mMain, pixels.data(), 0, 0, 0));
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        if (pixels[i] != 51 || pixels[i + 1] != 102 || pixels[i + 2] != 153 || pixels[i + 3] != 255)
            ++wrong;
    EXPECT_EQ(wrong, 0u) << int(pixels[0]) << "," << int(pixels[1]) << "," << int(pixels[2]);
    // The read leaves the texture in its recorded state.
    EXPECT_EQ(static_cast<VulkanTextureObject*>(target)->getState(0, 0), 5u);
    mDevice->releaseTexture(mMain, target);
    drawFrame();
}

TEST_F(ResourceDevice, InitialDataReadsBackByteIdentical)
{
    std::vector<uint8_t> data(4 * 4 * 4);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    ITextureObject* texture = createTexture(4, 4, 0, data.data());
    EXPECT_EQ(static_cast<VulkanTextureObject*>(texture)->getState(0, 0), 3u);
    std::vector<uint8_t> back(data.size(), 0);
    ASSERT_TRUE(texture->readBack(mMain, back.data(), 0, 0, 0));
    EXPECT_EQ(back, data);
    // Read back in another layout: BGRA swaps red and blue.
    ASSERT_TRUE(texture->readBack(mMain, back.data(), 0, 0, PF_BYTE_BGRA32));
    EXPECT_EQ(back[0], data[2]);
    EXPECT_EQ(back[2], data[0]);
    EXPECT_EQ(mLog.all().find("Warning"), std::string::npos) << mLog.all();
    // A read through a secondary buffer waits on the primary, which alone reaches the GPU.
    ICommandBuffer* secondary = mDevice->createCommandBuffer();
    std::fill(back.begin(), back.end(), 0);
    ASSERT_TRUE(texture->readBack(secondary, back.data(), 0, 0, 0));
    EXPECT_EQ(back, data);
    delete secondary;
    delete texture;
    drawFrame();
}

TEST_F(ResourceDevice, TextureWithoutMipsGetsThemOnTheCpu)
{
    const uint8_t data[] = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255};
    ITextureObject* texture = createTexture(2, 2, 1, data);
    EXPECT_TRUE(mLog.contains(
        "Warning: CPU mip generation code activated for texture 'test texture' - please build mips for this image\n"))
        << mLog.all();
    uint8_t level1[4] = {};
    ASSERT_TRUE(texture->readBack(mMain, level1, 0, 1, 0));
    EXPECT_EQ(std::vector<uint8_t>(level1, level1 + 4), (std::vector<uint8_t>{127, 127, 127, 127}));
    EXPECT_EQ(texture->getMipSize(1, 0), 4u);
    delete texture;
    drawFrame();
}

TEST_F(ResourceDevice, MipCountsOfTexturesAndRenderTargets)
{
    struct Case
    {
        uint32_t width, height, flags, mips;
    };
    const Case cases[] = {{256, 256, 0, 6}, {256, 256, TEXTURE_FLAG_RENDER_TARGET, 8}, {300, 200, 0, 6},
                          {300, 200, TEXTURE_FLAG_RENDER_TARGET, 7}};
    for (const Case& c : cases)
    {
        ITextureObject* texture = createTexture(c.width, c.height, -1, nullptr, c.flags);
        EXPECT_EQ(texture->getNumMipmaps(), c.mips) << c.width << "x" << c.height << " " << c.flags;
        delete texture;
    }
    TextureObjectDesc cube;
    cube.width = cube.height = 64;
    cube.type = TEXTURE_CUBE;
    cube.format = PF_BYTE_RGBA32;
    ITextureObject* cubeTexture = mDevice->createTexture(mMain, cube);
    EXPECT_EQ(cubeTexture->getMipSize(0, 0), 6u * 16384u);
    EXPECT_EQ(cubeTexture->getNumFaces(), 6u);
    delete cubeTexture;
    drawFrame();
}

TEST_F(ResourceDevice, WholeTextureInMixedStatesMovesWithOneBarrierCall)
{
    ITextureObject* texture = createTexture(32, 32, 5, nullptr, TEXTURE_FLAG_RENDER_TARGET);
    auto* vulkanTexture = static_cast<VulkanTextureObject*>(texture);
    const TextureRange lower{texture, 0, 0, 3, 0, 1};
    mMain->transitionSubresources(1, &lower, 0, nullptr, STAGE_FLAGS_ALL);
    for (uint32_t mip = 0; mip <= 5; ++mip)
        EXPECT_EQ(vulkanTexture->getState(0, mip), mip < 3 ? 3u : 5u) << mip;
    {
        BarrierRecorder recorder;
        mMain->transitionResources(1, &texture, 0, nullptr, 1, STAGE_FLAGS_ALL);
        ASSERT_EQ(gBarrierCalls.size(), 1u);
        const std::vector<VkImageMemoryBarrier>& barriers = gBarrierCalls[0].imageBarriers;
        ASSERT_EQ(barriers.size(), 2u);
        EXPECT_EQ(barriers[0].oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        EXPECT_EQ(barriers[0].subresourceRange.baseMipLevel, 0u);
        EXPECT_EQ(barriers[0].subresourceRange.levelCount, 3u);
        EXPECT_EQ(barriers[0].srcAccessMask, 0u);  // a read-only state has nothing to make visible
        EXPECT_EQ(barriers[1].oldLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
        EXPECT_EQ(barriers[1].subresourceRange.baseMipLevel, 3u);
        EXPECT_EQ(barriers[1].subresourceRange.levelCount, 3u);
        for (const VkImageMemoryBarrier& barrier : barriers)
            EXPECT_EQ(barrier.newLayout, VK_IMAGE_LAYOUT_GENERAL);
    }
    {
        // Now uniform in a read-write state: a kept state still orders the accesses.
        BarrierRecorder recorder;
        mMain->transitionResources(1, &texture, 0, nullptr, 5, STAGE_FLAGS_ALL);
        ASSERT_EQ(gBarrierCalls.size(), 1u);
        ASSERT_EQ(gBarrierCalls[0].imageBarriers.size(), 1u);
        EXPECT_EQ(gBarrierCalls[0].imageBarriers[0].oldLayout, VK_IMAGE_LAYOUT_GENERAL);
        EXPECT_EQ(gBarrierCalls[0].imageBarriers[0].newLayout, VK_IMAGE_LAYOUT_GENERAL);
    }
    mMain->transitionResources(1, &texture, 0, nullptr, 0, STAGE_FLAGS_ALL);
    {
        // Read-only everywhere: keeping the state and moving to the same state record nothing.
        BarrierRecorder recorder;
        mMain->transitionResources(1, &texture, 0, nullptr, 5, STAGE_FLAGS_ALL);
        mMain->transitionResources(1, &texture, 0, nullptr, 0, STAGE_FLAGS_ALL);
        EXPECT_TRUE(gBarrierCalls.empty());
    }
    delete texture;
    drawFrame();
}

TEST_F(ResourceDevice, SecondaryBufferDefersTheFirstTransitionOfATexture)
{
    ITextureObject* texture = createTexture(8, 8, 0, nullptr, TEXTURE_FLAG_STORAGE);
    ICommandBuffer* secondary = mDevice->createCommandBuffer();
    {
        BarrierRecorder recorder;
        secondary->transitionResources(1, &texture, 0, nullptr, 0, STAGE_FLAGS_ALL);
        EXPECT_TRUE(gBarrierCalls.empty());
        secondary->transitionResources(1, &texture, 0, nullptr, 1, STAGE_FLAGS_ALL);
        ASSERT_EQ(gBarrierCalls.size(), 1u);
        EXPECT_EQ(gBarrierCalls[0].imageBarriers[0].oldLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    ICommandList* list = secondary->finish();
    // Executing resolves the deferred first transition from the texture's real state (storage: 4).
    {
        BarrierRecorder recorder;
        mDevice->executeCommandList(list);
        ASSERT_FALSE(gBarrierCalls.empty());
        EXPECT_EQ(gBarrierCalls[0].imageBarriers[0].oldLayout, VK_IMAGE_LAYOUT_GENERAL);
        EXPECT_EQ(gBarrierCalls[0].imageBarriers[0].newLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
    delete list;
    EXPECT_EQ(static_cast<VulkanTextureObject*>(texture)->getState(0, 0), 4u);
    drawFrame();
    delete secondary;
    delete texture;
    drawFrame();
}

TEST_F(ResourceDevice, StructuredBufferCopiedToStagingReadsTheUploadedBytes)
{
    std::vector<uint8_t> data(100 * 12);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 5);
    StructBufferDesc desc;
    desc.initialData = data.data();
    desc.elementSize = 12;
    desc.elementCount = 100;
    desc.flags = BUFFER_ACCESS_STATIC;
    IStructBuffer* buffer = mDevice->createStructBuffer(mMain, desc);
    EXPECT_EQ(buffer->getSize(), 1200u);
    IStagingBuffer* staging = mDevice->createStagingBuffer();
    BufferCopyCompletion completion;
    ASSERT_TRUE(buffer->copyToStagingBuffer(mMain, mDevice.get(), staging, 0, 100, completion));
    ASSERT_NE(completion.syncPoint, nullptr);
    drawFrame();
    VulkanGPUFence fence(completion.syncPoint, completion.target);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!fence.isSignaled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fence.isSignaled());
    const auto* mapped = static_cast<const uint8_t*>(staging->map(nullptr, 0, 1200));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(mapped, mapped + 1200), data);
    staging->unmap();
    delete staging;
    delete buffer;
    drawFrame();
}

TEST_F(ResourceDevice, BufferStateChangesRecordOnlyWhatOrdersAccesses)
{
    StructBufferDesc desc;
    desc.elementSize = 16;
    desc.elementCount = 4;
    desc.flags = BUFFER_ACCESS_STATIC | BUFFER_FLAG_STORAGE;
    IStructBuffer* buffer = mDevice->createStructBuffer(mMain, desc);
    VulkanBufferResource* resource = static_cast<VulkanStructBuffer*>(buffer)->getResource();
    ASSERT_NE(resource->getAllocation(), nullptr);  // storage buffers get their memory at creation
    BarrierRecorder recorder;
    mMain->transitionResources(0, nullptr, 1, &buffer, 0, STAGE_FLAGS_ALL);  // to 3
    mMain->transitionResources(0, nullptr, 1, &buffer, 0, STAGE_FLAGS_ALL);  // 3 to 3: nothing
    EXPECT_EQ(gBarrierCalls.size(), 1u);
    mMain->transitionResources(0, nullptr, 1, &buffer, 1, STAGE_FLAGS_ALL);  // to 4
    mMain->transitionResources(0, nullptr, 1, &buffer, 1, STAGE_FLAGS_ALL);  // 4 to 4: a write barrier
    ASSERT_EQ(gBarrierCalls.size(), 3u);
    EXPECT_EQ(gBarrierCalls[2].memoryBarriers, 1u);
    EXPECT_EQ(resource->getState(), 4u);
    delete buffer;
    drawFrame();
}

TEST_F(ResourceDevice, TransientMemoryIsCarvedFromTwoMegabyteBlocks)
{
    VulkanResourceAllocator* resources = mDevice->getResourceAllocator();
    BufferRange first, second, huge, after, exact;
    ASSERT_NE(mMain->allocateTransient(100, ConstantData, 0, first), nullptr);
    ASSERT_NE(mMain->allocateTransient(100, VertexData, 0, second), nullptr);
    // Constant and vertex data share a buffer kind, so they share the block.
    EXPECT_EQ(second.buffer, first.buffer);
    const uint32_t kind = VulkanResourceAllocator::getBufferKind(ConstantData, CpuWriteDeviceLocal);
    const uint32_t alignment = std::max<uint32_t>(resources->getBufferAlignment(kind), 1);
    EXPECT_EQ(second.offset - first.offset, (100 + alignment - 1) / alignment * alignment);
    // Larger than a block: an allocation of its own; the block carries on.
    ASSERT_NE(mMain->allocateTransient(VulkanCommandBuffer::TRANSIENT_BLOCK_SIZE + 1, ConstantData, 0, huge), nullptr);
    EXPECT_NE(huge.buffer, first.buffer);
    ASSERT_NE(mMain->allocateTransient(100, ConstantData, 0, after), nullptr);
    EXPECT_EQ(after.buffer, first.buffer);
    EXPECT_EQ(after.offset - second.offset, second.offset - first.offset);
    // A whole block does not fit behind what is used: a fresh block.
    ASSERT_NE(mMain->allocateTransient(VulkanCommandBuffer::TRANSIENT_BLOCK_SIZE, UploadData, 0, exact), nullptr);
    EXPECT_EQ(exact.size, VulkanCommandBuffer::TRANSIENT_BLOCK_SIZE);
    drawFrame();
}

TEST_F(ResourceDevice, BufferLocksFollowTheirAccessKind)
{
    ConstantBufferDesc constantDesc;
    constantDesc.size = 64;
    constantDesc.flags = BUFFER_ACCESS_DYNAMIC;
    IConstantBuffer* constant = mDevice->createConstantBuffer(mMain, constantDesc);
    void* firstMap = constant->lock(mMain);
    constant->unlock(mMain);
    void* secondMap = constant->lock(mMain);
    constant->unlock(mMain);
    EXPECT_NE(firstMap, nullptr);
    EXPECT_NE(firstMap, secondMap);  // every map of a dynamic buffer gets fresh memory

    VertexBufferDesc vertexDesc;
    vertexDesc.size = 1024;
    vertexDesc.flags = BUFFER_ACCESS_STATIC;
    IVertexBuffer* vertices = mDevice->createVertexBuffer(mMain, vertexDesc);
    EXPECT_EQ(vertices->lock(mMain, 0, 16, 2), nullptr);
    void* written = vertices->lock(mMain, 0, 1024, 1);
    ASSERT_NE(written, nullptr);
    std::memset(written, 0x5A, 1024);
    vertices->unlock(mMain);
    // Half the buffer in write mode goes through a staged copy and leaves the buffer readable.
    void* half = vertices->lock(mMain, 512, 512, 3);
    ASSERT_NE(half, nullptr);
    std::memset(half, 0x11, 512);
    vertices->unlock(mMain);
    EXPECT_EQ(static_cast<VulkanVertexBuffer*>(vertices)->getResource()->getState(), 3u);
    mMain->setVertexBuffers(&vertices, 1, mMain->getDefaultVertexDeclaration());
    mMain->setVertexBuffers(nullptr, 0, nullptr);
    EXPECT_EQ(mMain->getCurrentVertexDeclaration(), mMain->getDefaultVertexDeclaration());
    delete constant;
    delete vertices;
    drawFrame();
}
}

namespace vulkan_resource_test
{
TEST_F(ResourceDevice, TexturesFromASourceShiftTheMipChain)
{
    // 16 x 16 with levels 16, 8 and 4, each level filled with its own value.
    std::vector<uint8_t> data;
    for (uint32_t level = 0, size = 16; level < 3; ++level, size /= 2)
        data.insert(data.end(), size_t(size) * size * 4, static_cast<uint8_t>(10 + level));
    TextureObjectDesc desc;
    desc.width = desc.height = 16;
    desc.numMipmaps = 2;
    desc.dataHasMips = true;
    desc.format = PF_BYTE_RGBA32;
    desc.initialData = data.data();
    ITextureObject* source = mDevice->createTexture(mMain, desc);

    ITextureObject* smaller = mDevice->createTextureFromSource(mMain, source, -1, nullptr);
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(smaller->getWidth(), 8u);
    EXPECT_EQ(smaller->getNumMipmaps(), 1u);
    std::vector<uint8_t> level(8 * 8 * 4, 0);
    ASSERT_TRUE(smaller->readBack(mMain, level.data(), 0, 0, 0));
    EXPECT_EQ(level, std::vector<uint8_t>(level.size(), 11));

    std::vector<uint8_t> top(32 * 32 * 4, 9);
    ITextureObject* larger = mDevice->createTextureFromSource(mMain, source, 1, top.data());
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(larger->getWidth(), 32u);
    EXPECT_EQ(larger->getNumMipmaps(), 3u);
    std::vector<uint8_t> largeTop(top.size(), 0), largeSecond(16 * 16 * 4, 0);
    ASSERT_TRUE(larger->readBack(mMain, largeTop.data(), 0, 0, 0));
    ASSERT_TRUE(larger->readBack(mMain, largeSecond.data(), 0, 1, 0));
    EXPECT_EQ(largeTop, top);
    EXPECT_EQ(largeSecond, std::vector<uint8_t>(largeSecond.size(), 10));
    EXPECT_TRUE(mDevice->updateTextureFromSource(mMain, source, larger));
    EXPECT_EQ(mDevice->createTextureFromSource(mMain, source, -3, nullptr), nullptr);
    EXPECT_EQ(mDevice->getLastCreateStatus(), RENDER_CREATE_FAILED);
    for (ITextureObject* texture : {source, smaller, larger})
        mDevice->releaseTexture(mMain, texture);
    mDevice->releaseTexture(mMain, nullptr);
    drawFrame();
}
}

namespace vulkan_resource_test
{
TEST_F(ResourceDevice, CpuMipsOfWideChannelsAverageInTheirOwnType)
{
    struct Case
    {
        PixelFormat format;
        std::vector<uint8_t> level0;
        std::vector<uint8_t> level1;
    };
    auto floats = [](std::initializer_list<float> values) {
        std::vector<uint8_t> bytes(values.size() * 4);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    };
    auto shorts = [](std::initializer_list<uint16_t> values) {
        std::vector<uint8_t> bytes(values.size() * 2);
        std::memcpy(bytes.data(), values.begin(), bytes.size());
        return bytes;
    };
    const Case cases[] = {
        {PF_SHORT_R16, shorts({1000, 2000, 3000, 4003}), shorts({2500})},
        {PF_FLOAT_R32, floats({1.0f, 2.0f, 3.0f, 6.0f}), floats({3.0f})},
    };
    for (const Case& c : cases)
    {
        TextureObjectDesc desc;
        desc.width = desc.height = 2;
        desc.numMipmaps = 1;
        desc.format = c.format;
        desc.initialData = c.level0.data();
        ITextureObject* texture = mDevice->createTexture(mMain, desc);
        std::vector<uint8_t> back(c.level1.size(), 0);
        ASSERT_TRUE(texture->readBack(mMain, back.data(), 0, 1, 0));
        EXPECT_EQ(back, c.level1) << c.format;
        delete texture;
    }
    drawFrame();
}

TEST_F(ResourceDevice, CopiesBetweenTexturesAndFromBuffers)
{
    std::vector<uint8_t> pattern(8 * 8 * 4);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i);
    TextureObjectDesc desc;
    desc.width = desc.height = 8;
    desc.format = PF_BYTE_RGBA32;
    desc.initialData = pattern.data();
    ITextureObject* source = mDevice->createTexture(mMain, desc);
    desc.initialData = nullptr;
    desc.flags = TEXTURE_FLAG_INITIAL_STATE;
    ITextureObject* destination = mDevice->createTexture(mMain, desc);
    mMain->copyTexture(source, 0, 0, 0, 0, 8, 8, destination, 0, 0, 0, 0);
    std::vector<uint8_t> back(pattern.size(), 0);
    ASSERT_TRUE(destination->readBack(mMain, back.data(), 0, 0, 0));
    EXPECT_EQ(back, pattern);

    // A 4 x 4 block from a buffer whose rows are 8 pixels apart.
    StructBufferDesc bufferDesc;
    bufferDesc.initialData = pattern.data();
    bufferDesc.elementSize = 4;
    bufferDesc.elementCount = 64;
    bufferDesc.flags = BUFFER_ACCESS_STATIC;
    IStructBuffer* buffer = mDevice->createStructBuffer(mMain, bufferDesc);
    mMain->copyBufferToTexture(buffer, 0, 32, destination, 0, 0, 4, 4, 4, 4);
    ASSERT_TRUE(destination->readBack(mMain, back.data(), 0, 0, 0));
    for (uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(&back[((4 + y) * 8 + 4) * 4], &pattern[y * 32], 16), 0) << y;

    // A single-sampled colour target with a resolve texture is copied into it after the pass.
    const float colour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, 8, colour);
    RenderPassDesc pass("resolve");
    pass.colourCount = 1;
    pass.colourAttachments[0].texture = target;
    pass.colourAttachments[0].resolveTexture = destination;
    pass.colourAttachments[0].loadAction = 1;
    mMain->setRenderTargets(&pass, 0, 0, 0, 0, 8, 8);
    mMain->endRenderPass();
    ASSERT_TRUE(destination->readBack(mMain, back.data(), 0, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    for (ITextureObject* texture : {source, destination, target})
        delete texture;
    delete buffer;
    drawFrame();
}

TEST_F(ResourceDevice, TexelBufferTexturesKeepTheirRowInABuffer)
{
    std::vector<uint8_t> row(16 * 4);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = static_cast<uint8_t>(200 - i);
    TextureObjectDesc desc;
    desc.width = 16;
    desc.type = TEXTURE_BUFFER;
    desc.format = PF_BYTE_RGBA32;
    desc.flags = BUFFER_ACCESS_STATIC;
    desc.initialData = row.data();
    ITextureObject* texture = mDevice->createTexture(mMain, desc);
    VulkanBufferResource* buffer = static_cast<VulkanTextureObject*>(texture)->getBufferResource();
    ASSERT_NE(buffer, nullptr);
    mMain->flush();
    const BufferRange range = buffer->getRange();
    ASSERT_NE(range.bufferView, VK_NULL_HANDLE);
    ASSERT_NE(range.mappedPointer, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(range.mappedPointer, range.mappedPointer + row.size()), row);
    TextureLock lock;
    EXPECT_EQ(texture->lock(mMain, 0, 0, 0, 0, 4, 1, 0, 0, 2, lock), nullptr);  // texel buffers are not read
    delete texture;
    drawFrame();
}
}

namespace vulkan_resource_test
{
TEST_F(ResourceDevice, MultisampledTargetResolvesIntoItsResolveTexture)
{
    TextureObjectDesc desc;
    desc.width = desc.height = 16;
    desc.format = PF_BYTE_RGBA32;
    desc.flags = TEXTURE_FLAG_RENDER_TARGET;
    desc.samples = 4;
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    std::copy(colour, colour + 4, desc.clearColour);
    ITextureObject* multisampled = mDevice->createTexture(mMain, desc);
    ASSERT_EQ(multisampled->getNumSamples(), 4u);
    ITextureObject* resolved = createRenderTarget(PF_BYTE_RGBA32, 16);
    RenderPassDesc pass("msaa");
    pass.colourCount = 1;
    pass.colourAttachments[0].texture = multisampled;
    pass.colourAttachments[0].resolveTexture = resolved;
    pass.colourAttachments[0].loadAction = 1;
    mMain->setRenderTargets(&pass, 0, 0, 0, 0, 16, 16);
    mMain->endRenderPass();
    std::vector<uint8_t> back(16 * 16 * 4, 0);
    ASSERT_TRUE(resolved->readBack(mMain, back.data(), 0, 0, 0));
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    EXPECT_EQ(std::vector<uint8_t>(back.end() - 4, back.end()), (std::vector<uint8_t>{0, 255, 0, 255}));
    delete multisampled;
    delete resolved;
    drawFrame();
}

TEST_F(ResourceDevice, DepthOnlyPassClearsItsDepthTexture)
{
    TextureObjectDesc desc;
    desc.width = 32;
    desc.height = 16;
    desc.format = PF_DEPTH32;
    desc.flags = TEXTURE_FLAG_RENDER_TARGET;
    desc.clearDepth = 0.25f;
    ITextureObject* depth = mDevice->createTexture(mMain, desc);
    EXPECT_EQ(static_cast<VulkanTextureObject*>(depth)->getState(0, 0), 6u);
    RenderPassDesc pass("depth only");
    pass.depthTexture = depth;
    pass.depthLoadAction = 1;
    mMain->setRenderTargets(&pass, 0, 0, 0, 0, 32, 16);
    mMain->endRenderPass();
    std::vector<float> back(32 * 16, 0.0f);
    ASSERT_TRUE(depth->readBack(mMain, back.data(), 0, 0, 0));
    EXPECT_EQ(back.front(), 0.25f);
    EXPECT_EQ(back.back(), 0.25f);
    delete depth;
    drawFrame();
}

TEST_F(ResourceDevice, StagingBufferKeepsAnAllocationLargeEnough)
{
    StructBufferDesc small;
    small.elementSize = 4;
    small.elementCount = 16;
    small.flags = BUFFER_ACCESS_STATIC | BUFFER_FLAG_STORAGE;
    StructBufferDesc large = small;
    large.elementCount = 64;
    IStructBuffer* smallBuffer = mDevice->createStructBuffer(mMain, small);
    IStructBuffer* largeBuffer = mDevice->createStructBuffer(mMain, large);
    auto* staging = static_cast<VulkanStagingBuffer*>(mDevice->createStagingBuffer());
    BufferCopyCompletion completion;
    ASSERT_TRUE(largeBuffer->copyToStagingBuffer(mMain, mDevice.get(), staging, 0, 64, completion));
    const BufferAllocation* first = staging->getAllocation();
    ASSERT_TRUE(smallBuffer->copyToStagingBuffer(mMain, mDevice.get(), staging, 0, 16, completion));
    EXPECT_EQ(staging->getAllocation(), first);  // large enough: reused
    ASSERT_TRUE(smallBuffer->copyToStagingBuffer(mMain, mDevice.get(), staging, 0, 16, completion));
    auto* fresh = static_cast<VulkanStagingBuffer*>(mDevice->createStagingBuffer());
    ASSERT_TRUE(smallBuffer->copyToStagingBuffer(mMain, mDevice.get(), fresh, 0, 16, completion));
    ASSERT_TRUE(largeBuffer->copyToStagingBuffer(mMain, mDevice.get(), fresh, 0, 64, completion));
    EXPECT_GE(fresh->getSize(), 256u);  // too small: replaced
    delete staging;
    delete fresh;
    delete smallBuffer;
    delete largeBuffer;
    drawFrame();
}
}

namespace vulkan_resource_test
{
TEST_F(ResourceDevice, QueriesBeyondThePoolSizeNeverComplete)
{
    std::vector<IRenderQuery*> queries;
    for (int i = 0; i < 257; ++i)
        queries.push_back(mDevice->createRenderQuery(RenderQueryDesc{0}));
    drawFrame([&] {
        for (IRenderQuery* query : queries)
            mMain->endQuery(query);
    });
    drawFrame();
    drawFrame();
    uint64_t value = 0;
    EXPECT_TRUE(mDevice->getRenderQueryResult(queries[0], false, &value));
    EXPECT_GT(value, 0u);  // a timestamp answers its absolute time
    EXPECT_TRUE(mDevice->getRenderQueryResult(queries[255], false, &value));
    EXPECT_FALSE(mDevice->getRenderQueryResult(queries[256], false, &value));
    EXPECT_EQ(value, 0u);
    for (IRenderQuery* query : queries)
        delete query;
    // Without advancing, the frame stays and nothing waits.
    const uint32_t frame = mDevice->getFrameNumber();
    mDevice->beginFrame(false);
    EXPECT_EQ(mDevice->getFrameNumber(), frame);
}
}
