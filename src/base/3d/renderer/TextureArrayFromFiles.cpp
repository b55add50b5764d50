#include "base/3d/renderer/TextureArrayFromFiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/2d/ImageUtil.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/3d/renderer/NativeTextureFilename.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/misc/Log.h"

namespace texture_array_from_files_detail
{
void clearRecord(OptionalImage& image)
{
    if (image.hasValue)
        delete[] image.data;
    image.data = nullptr;
    image.dataSize = 0;
    image.hasValue = false;
}

// Block-compressed formats round every level up to whole blocks; the device cannot generate
// their mips.
bool isBlockCompressed(PixelFormat format)
{
    return PixelFormatUtil::getMemorySize(1, 1, 1, format) == PixelFormatUtil::getMemorySize(4, 4, 1, format);
}

const char* const DISPLACEMENT_TEST_PREFIX = "<DISPTEST";
} // namespace texture_array_from_files_detail

bool createDisplacementTestImage(uint32_t exponent, OptionalImage& image)
{
    using namespace texture_array_from_files_detail;
    if (exponent == 0)
        return false;
    clearRecord(image);
    constexpr uint32_t kLevels = 6;
    constexpr uint32_t kBytes = 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1;
    auto* data = new uint8_t[kBytes];
    uint8_t* out = data;
    for (uint32_t level = 0; level < kLevels; ++level)
    {
        const uint32_t side = 32u >> level;
        const int32_t n = 5 - int32_t(exponent) - int32_t(level);
        for (uint32_t i = 0; i < side; ++i)
        {
            for (uint32_t j = 0; j < side; ++j)
                *out++ = n < 0 ? 128 : (((i ^ j) >> n) & 1u) != 0 ? 255 : 0;
        }
    }
    image.hasValue = true;
    image.data = data;
    image.dataSize = kBytes;
    image.width = 32;
    image.height = 32;
    image.depth = 1;
    image.arraySize = 1;
    image.maxMipLevel = kLevels - 1;
    image.numChannels = 1;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_R;
    image.textureType = TT_2D;
    image.isTextureFile = 0;
    image.rawFormatIntended = 0;
    return true;
}

bool loadImageRecord(const char* path, OptionalImage& image, uint32_t mipSkip)
{
    using namespace texture_array_from_files_detail;
    ImageDesc loaded;
    if (!path || !ImageUtil::loadImage(path, false, loaded, mipSkip, false, false))
        return false;
    clearRecord(image);
    image.maxMipLevel = loaded.maxMipLevel;
    image.width = loaded.width;
    image.height = loaded.height;
    image.depth = loaded.depth;
    image.numChannels = loaded.numChannels;
    image.arraySize = loaded.arraySize;
    image.data = loaded.data;
    image.dataSize = loaded.dataSize;
    image.isTextureFile = loaded.isTextureFile;
    image.rawFormatIntended = loaded.rawFormatIntended;
    image.format = loaded.format;
    image.dataType = loaded.dataType;
    image.textureType = loaded.textureType;
    image.hasValue = true;
    delete[] loaded.compressedSizes;
    return true;
}

bool loadTextureArrayLayerImage(const char* path, OptionalImage& image, uint32_t mipSkip)
{
    using namespace texture_array_from_files_detail;
    if (!path)
        return false;
    if (path[0] != '<')
        return loadImageRecord(getNativeTextureFilename(path).c_str(), image, mipSkip);
    const size_t prefix = std::strlen(DISPLACEMENT_TEST_PREFIX);
    if (std::strncmp(path, DISPLACEMENT_TEST_PREFIX, prefix) != 0)
        return false;
    const uint32_t exponent = uint32_t(std::strtoul(path + prefix, nullptr, 10));
    return createDisplacementTestImage(exponent, image);
}

ITextureObject* createTextureArrayFromData(uint32_t width, uint32_t height, uint32_t mipCount, bool generateMips,
                                           uint32_t layerCount, uint32_t bytesPerLayer, PixelFormat format,
                                           const void* layerData, bool separateLayers, bool sRGB,
                                           const char* debugName, IRenderDevice* renderDevice)
{
    if (!renderDevice || layerCount == 0)
        return nullptr;
    // The device takes one block of layers.
    std::vector<uint8_t> joined;
    const void* data = layerData;
    if (separateLayers && layerData)
    {
        joined.resize(size_t(bytesPerLayer) * layerCount);
        const uint8_t* const* layers = static_cast<const uint8_t* const*>(layerData);
        for (uint32_t i = 0; i < layerCount; ++i)
            std::memcpy(joined.data() + size_t(i) * bytesPerLayer, layers[i], bytesPerLayer);
        data = joined.data();
    }
    TextureObjectDesc desc;
    desc.initialData = data;
    desc.width = width;
    desc.height = height;
    desc.depth = 1;
    desc.arraySize = layerCount;
    desc.type = TEXTURE_2D_ARRAY;
    desc.format = format;
    desc.sRGB = sRGB;
    desc.name = debugName;
    if (mipCount != 0)
    {
        desc.numMipmaps = int32_t(mipCount);
        desc.dataHasMips = mipCount > 0;
    }
    else if (!generateMips || texture_array_from_files_detail::isBlockCompressed(format))
    {
        desc.numMipmaps = 0;
    }
    else
    {
        desc.numMipmaps = -1;
    }
    return renderDevice->createTexture(renderDevice->getMainCommandBuffer(), desc);
}

ITextureObject* createTextureArray(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t layerCount,
                                   uint32_t bytesPerLayer, PixelFormat format, const void* layerData, bool separateLayers,
                                   const char* debugName, IRenderDevice* renderDevice)
{
    return createTextureArrayFromData(width, height, mipCount, false, layerCount, bytesPerLayer, format, layerData,
                                      separateLayers, false, debugName, renderDevice);
}

ITextureObject* createTextureArrayFromFiles(const char* const* filenames, uint32_t count, uint32_t mipSkip, bool sRGB,
                                            bool allowBadLayers, const char* debugName, IRenderDevice* renderDevice,
                                            bool& outHasAlpha)
{
    outHasAlpha = false;
    if (count == 0)
    {
        Log::getInstance().printError("Error: Can't create texture array with zero layers\n");
        return nullptr;
    }
    OptionalImage first;
    if (!loadTextureArrayLayerImage(filenames[0], first, mipSkip))
    {
        Log::getInstance().printError("Error: Failed to create texture array. Texture '%s' couldn't be loaded.\n",
                                      filenames[0]);
        return nullptr;
    }
    const PixelFormat format = PixelFormatUtil::getTextureFormat(first.numChannels, first.format, first.dataType,
                                                                 false, filenames[0]);
    if (format == PF_UNKNOWN)
        return nullptr;
    if (format >= PF_PVRTC1_2BPP_RGB && format <= PF_PVRTC1_4BPP_RGBA)
    {
        Log::getInstance().printError(
            "Error: Failed to create texture array (not supported by the PVRTC texture format). Filename: %s\n",
            filenames[0]);
        return nullptr;
    }
    outHasAlpha = first.numChannels == 4;
    const uint32_t layerSize = first.dataSize;
    std::vector<uint8_t> block(size_t(layerSize) * count, 0);
    std::memcpy(block.data(), first.data, layerSize);
    OptionalImage layer;
    char reason[OptionalImage::ARRAY_LAYER_MESSAGE_SIZE];
    for (uint32_t i = 1; i < count; ++i)
    {
        if (!loadTextureArrayLayerImage(filenames[i], layer, mipSkip))
        {
            if (!allowBadLayers)
            {
                Log::getInstance().printError(
                    "Error: Failed to create texture array. Texture '%s' couldn't be loaded.\n", filenames[i]);
                return nullptr;
            }
            Log::getInstance().printWarning("Warning: Texture array layer '%s' couldn't be loaded.\n", filenames[i]);
            continue;
        }
        reason[0] = '\0';
        if (!first.isArrayLayerCompatible(layer, reason))
        {
            if (!allowBadLayers)
            {
                Log::getInstance().printError("Error: Failed to create texture array. Texture '%s' doesn't match the "
                                              "image properties of the other layers. %s\n",
                                              filenames[i], reason);
                return nullptr;
            }
            Log::getInstance().printWarning(
                "Warning: Texture array layer '%s' doesn't match the image properties of the other layers. %s\n",
                filenames[i], reason);
            continue;
        }
        std::memcpy(block.data() + size_t(i) * layerSize, layer.data, layerSize);
    }
    return createTextureArrayFromData(first.width, first.height, first.maxMipLevel, true, count, layerSize, format,
                                      block.data(), false, sRGB, debugName, renderDevice);
}

bool planMipReads(const char* path, const ImageDesc& image, const uint8_t* headerCopy, uint64_t dataPosition,
                  uint32_t layerIndex, uint32_t firstMip, uint32_t mipCount, MipReadList& list)
{
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(firstMip) + mipCount, uint64_t(image.maxMipLevel) + 1));
    if (firstMip >= end)
        return true;
    const uint32_t start = list.size();
    list.reserve(start + (layerIndex + 1) * end);
    uint64_t destination = uint64_t(layerIndex) * image.getMipChainSize(firstMip, end - firstMip);
    for (uint32_t level = firstMip; level < end; ++level)
    {
        MipReadEntry entry;
        // Each file holds one layer of the array: its own layer 0.
        if (!ImageUtil::getMipmapLayout(path, image, headerCopy, 0, level, dataPosition, entry.sourceOffset,
                                        entry.storedSize, entry.intermediateSize, entry.levelSize))
        {
            list.setSize(start);
            return false;
        }
        entry.destinationOffset = destination;
        entry.layerIndex = layerIndex;
        entry.mipLevel = level;
        entry.memorySize = image.getMipChainSize(level, 1);
        if (entry.intermediateSize != 0 && entry.storedSize != entry.intermediateSize)
            entry.compressionType = image.compressionType;
        list.pushBack(entry);
        destination += entry.memorySize;
    }
    std::stable_sort(list.begin(), list.begin() + list.size(),
                     [](const MipReadEntry& a, const MipReadEntry& b) { return a.destinationOffset < b.destinationOffset; });
    return true;
}
