// Cross-checks the BC7 and BC6H decoders against an independent implementation: the software
// Vulkan driver (lavapipe) decodes the same blocks when it blits a compressed image into an
// uncompressed one with nearest filtering at the same size.
#include <vulkan/vulkan.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "base/2d/BC6HDecoder.h"
#include "base/2d/BC7Decoder.h"

namespace block_decoder_lavapipe_test
{
class BlitDecoder
{
public:
    BlitDecoder()
    {
        VkApplicationInfo app{};
        app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
        app.pApplicationName = "Vantor block decoder check";
        app.apiVersion = VK_API_VERSION_1_1;
        VkInstanceCreateInfo instanceInfo{};
        instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
        instanceInfo.pApplicationInfo = &app;
        if (vkCreateInstance(&instanceInfo, nullptr, &mInstance) != VK_SUCCESS)
            return;
        uint32_t count = 0;
        vkEnumeratePhysicalDevices(mInstance, &count, nullptr);
        std::vector<VkPhysicalDevice> devices(count);
        vkEnumeratePhysicalDevices(mInstance, &count, devices.data());
        for (VkPhysicalDevice device : devices)
        {
            VkPhysicalDeviceProperties properties;
            vkGetPhysicalDeviceProperties(device, &properties);
            if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
                mPhysical = device;
        }
        if (mPhysical == VK_NULL_HANDLE)
            return;
        float priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo{};
        queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        queueInfo.queueFamilyIndex = 0;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        VkPhysicalDeviceFeatures features{};
        features.textureCompressionBC = VK_TRUE;
        VkDeviceCreateInfo deviceInfo{};
        deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        deviceInfo.queueCreateInfoCount = 1;
        deviceInfo.pQueueCreateInfos = &queueInfo;
        deviceInfo.pEnabledFeatures = &features;
        if (vkCreateDevice(mPhysical, &deviceInfo, nullptr, &mDevice) != VK_SUCCESS)
            return;
        vkGetDeviceQueue(mDevice, 0, 0, &mQueue);
        VkCommandPoolCreateInfo poolInfo{};
        poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
        poolInfo.queueFamilyIndex = 0;
        if (vkCreateCommandPool(mDevice, &poolInfo, nullptr, &mPool) != VK_SUCCESS)
            return;
        mReady = true;
    }

    ~BlitDecoder()
    {
        if (mDevice != VK_NULL_HANDLE)
        {
            vkDeviceWaitIdle(mDevice);
            for (VkImage image : mImages)
                vkDestroyImage(mDevice, image, nullptr);
            for (VkBuffer buffer : mBuffers)
                vkDestroyBuffer(mDevice, buffer, nullptr);
            for (VkDeviceMemory memory : mMemories)
                vkFreeMemory(mDevice, memory, nullptr);
            if (mPool != VK_NULL_HANDLE)
                vkDestroyCommandPool(mDevice, mPool, nullptr);
            vkDestroyDevice(mDevice, nullptr);
        }
        if (mInstance != VK_NULL_HANDLE)
            vkDestroyInstance(mInstance, nullptr);
    }

    bool ready() const { return mReady; }

    bool canBlit(VkFormat source, VkFormat destination) const
    {
        VkFormatProperties sourceProperties, destinationProperties;
        vkGetPhysicalDeviceFormatProperties(mPhysical, source, &sourceProperties);
        vkGetPhysicalDeviceFormatProperties(mPhysical, destination, &destinationProperties);
        return (sourceProperties.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT) &&
               (destinationProperties.optimalTilingFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT);
    }

    // Uploads the blocks, blits them into the destination format and reads the texels back.
    std::vector<uint8_t> decode(const std::vector<uint8_t>& blocks, VkFormat source, VkFormat destination,
                                uint32_t width, uint32_t height, uint32_t texelBytes)
    {
        void* input = nullptr;
        void* output = nullptr;
        VkBuffer inBuffer = makeBuffer(blocks.size(), &input);
        VkBuffer outBuffer = makeBuffer(static_cast<size_t>(width) * height * texelBytes, &output);
        std::memcpy(input, blocks.data(), blocks.size());
        VkImage compressed = makeImage(source, width, height);
        VkImage plain = makeImage(destination, width, height);

        VkCommandBufferAllocateInfo allocateInfo{};

        allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
        allocateInfo.commandPool = mPool;
        allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocateInfo.commandBufferCount = 1;
        VkCommandBuffer commands;
        vkAllocateCommandBuffers(mDevice, &allocateInfo, &commands);
        VkCommandBufferBeginInfo beginInfo{};
        beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        vkBeginCommandBuffer(commands, &beginInfo);
        transition(commands, compressed, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {width, height, 1};
        vkCmdCopyBufferToImage(commands, inBuffer, compressed, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        transition(commands, compressed, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        transition(commands, plain, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        VkImageBlit blit{};
        blit.srcSubresource = copy.imageSubresource;
        blit.dstSubresource = copy.imageSubresource;
        blit.srcOffsets[1] = {static_cast<int32_t>(width), static_cast<int32_t>(height), 1};
        blit.dstOffsets[1] = blit.srcOffsets[1];
        vkCmdBlitImage(commands, compressed, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, plain,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
        transition(commands, plain, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        vkCmdCopyImageToBuffer(commands, plain, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, outBuffer, 1, &copy);
        vkEndCommandBuffer(commands);
        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands;
        std::vector<uint8_t> texels;
        if (vkQueueSubmit(mQueue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS && vkQueueWaitIdle(mQueue) == VK_SUCCESS)
            texels.assign(static_cast<uint8_t*>(output),
                          static_cast<uint8_t*>(output) + static_cast<size_t>(width) * height * texelBytes);
        vkFreeCommandBuffers(mDevice, mPool, 1, &commands);
        return texels;
    }

private:
    uint32_t memoryType(uint32_t bits, VkMemoryPropertyFlags flags) const
    {
        VkPhysicalDeviceMemoryProperties properties;
        vkGetPhysicalDeviceMemoryProperties(mPhysical, &properties);
        for (uint32_t i = 0; i < properties.memoryTypeCount; ++i)
            if ((bits & (1u << i)) && (properties.memoryTypes[i].propertyFlags & flags) == flags)
                return i;
        return 0;
    }

    VkDeviceMemory allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags)
    {
        VkMemoryAllocateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        info.allocationSize = requirements.size;
        info.memoryTypeIndex = memoryType(requirements.memoryTypeBits, flags);
        VkDeviceMemory memory = VK_NULL_HANDLE;
        vkAllocateMemory(mDevice, &info, nullptr, &memory);
        mMemories.push_back(memory);
        return memory;
    }

    VkBuffer makeBuffer(size_t size, void** mapped)
    {
        VkBufferCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        VkBuffer buffer = VK_NULL_HANDLE;
        vkCreateBuffer(mDevice, &info, nullptr, &buffer);
        mBuffers.push_back(buffer);
        VkMemoryRequirements requirements;
        vkGetBufferMemoryRequirements(mDevice, buffer, &requirements);
        VkDeviceMemory memory =
            allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
        vkBindBufferMemory(mDevice, buffer, memory, 0);
        vkMapMemory(mDevice, memory, 0, size, 0, mapped);
        return buffer;
    }

    VkImage makeImage(VkFormat format, uint32_t width, uint32_t height)
    {
        VkImageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {width, height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
        VkImage image = VK_NULL_HANDLE;
        vkCreateImage(mDevice, &info, nullptr, &image);
        mImages.push_back(image);
        VkMemoryRequirements requirements;
        vkGetImageMemoryRequirements(mDevice, image, &requirements);
        vkBindImageMemory(mDevice, image, allocate(requirements, 0), 0);
        return image;
    }

    static void transition(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to)
    {
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.oldLayout = from;
        barrier.newLayout = to;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
    }

    VkInstance mInstance = VK_NULL_HANDLE;
    VkPhysicalDevice mPhysical = VK_NULL_HANDLE;
    VkDevice mDevice = VK_NULL_HANDLE;
    VkQueue mQueue = VK_NULL_HANDLE;
    VkCommandPool mPool = VK_NULL_HANDLE;
    bool mReady = false;
    std::vector<VkImage> mImages;
    std::vector<VkBuffer> mBuffers;
    std::vector<VkDeviceMemory> mMemories;
};

// Random blocks reach every mode, partition shape and invalid encoding.
std::vector<uint8_t> randomBlocks(uint32_t width, uint32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> blocks((width / 4) * (height / 4) * 16);
    for (uint8_t& b : blocks)
        b = static_cast<uint8_t>(random());
    return blocks;
}
}

TEST(BlockDecoderLavapipe, BC7MatchesTheSoftwareDriver)
{
    block_decoder_lavapipe_test::BlitDecoder driver;
    if (!driver.ready() || !driver.canBlit(VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_R8G8B8A8_UNORM))
        GTEST_SKIP() << "no software Vulkan device that blits BC7";
    const uint32_t width = 256, height = 128;
    auto blocks = block_decoder_lavapipe_test::randomBlocks(width, height, 9);
    auto reference = driver.decode(blocks, VK_FORMAT_BC7_UNORM_BLOCK, VK_FORMAT_R8G8B8A8_UNORM, width, height, 4);
    ASSERT_EQ(reference.size(), static_cast<size_t>(width) * height * 4);
    uint32_t mismatches = 0;
    for (uint32_t b = 0; b < blocks.size() / 16; ++b)
    {
        uint8_t texels[64];
        decodeBC7Block(&blocks[b * 16], texels);
        uint32_t bx = b % (width / 4), by = b / (width / 4);
        for (uint32_t i = 0; i < 16; ++i)
            if (std::memcmp(texels + 4 * i, &reference[((by * 4 + i / 4) * width + bx * 4 + i % 4) * 4], 4) != 0)
                ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(BlockDecoderLavapipe, BC6HMatchesTheSoftwareDriver)
{
    block_decoder_lavapipe_test::BlitDecoder driver;
    for (bool isSigned : {false, true})
    {
        VkFormat format = isSigned ? VK_FORMAT_BC6H_SFLOAT_BLOCK : VK_FORMAT_BC6H_UFLOAT_BLOCK;
        if (!driver.ready() || !driver.canBlit(format, VK_FORMAT_R16G16B16A16_SFLOAT))
            GTEST_SKIP() << "no software Vulkan device that blits BC6H";
        const uint32_t width = 256, height = 128;
        auto blocks = block_decoder_lavapipe_test::randomBlocks(width, height, isSigned ? 21 : 20);
        auto reference = driver.decode(blocks, format, VK_FORMAT_R16G16B16A16_SFLOAT, width, height, 8);
        ASSERT_EQ(reference.size(), static_cast<size_t>(width) * height * 8);
        std::vector<uint16_t> ours(static_cast<size_t>(width) * height * 4);
        decodeBC6HImage(blocks.data(), width, height, ours.data(), isSigned);
        uint32_t mismatches = 0;
        for (size_t i = 0; i < ours.size(); ++i)
        {
            uint16_t theirs;
            std::memcpy(&theirs, &reference[2 * i], 2);
            // A negative value that finishes at magnitude 0 is +0 by our rule and -0 in the driver.
            if (ours[i] != theirs && !(ours[i] == 0 && theirs == 0x8000))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0u) << (isSigned ? "signed" : "unsigned");
    }
}
