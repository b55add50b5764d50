#pragma once
// What the render device can do, built once by the device's init and constant afterwards. Every
// renderer consults it instead of asking the driver. An absent member is one the back end does
// not report.
#include <cstdint>
#include <optional>

#include "base/2d/PixelFormat.h"

class RenderDeviceCaps
{
public:
    static constexpr uint32_t NUM_PIXEL_FORMATS = PF_COUNT;
    static constexpr uint32_t NUM_SHADING_RATE_CLASSES = 5;

    // Marks every member absent except the three texts (present, null) and the two shading-rate
    // flags (present, false).
    RenderDeviceCaps();

    std::optional<const char*> extraInfoText;
    std::optional<const char*> driverVersionText;
    std::optional<const char*> vendorNameText;
    std::optional<uint32_t> vendorKind;
    std::optional<const char*> deviceName;
    std::optional<uint64_t> currentVideoMemory;
    std::optional<bool> platformFlag0;
    std::optional<bool> platformFlag1;
    std::optional<bool> blockCompression;
    std::optional<bool> blockCompressionHdr;
    std::optional<bool> platformFlag2;
    std::optional<bool> supportsTextureStreaming;
    std::optional<bool> streamingUploadFlag;
    std::optional<bool> platformFlag3;
    std::optional<bool> streamingCommandBufferFlag;
    std::optional<bool> textureArrayFlag;
    std::optional<uint32_t> maxSamplersPerSet;
    std::optional<uint32_t> maxTextureSize;
    std::optional<uint32_t> maxAnisotropy;
    std::optional<uint32_t> maxRenderTargetSize;
    std::optional<uint32_t> multiresUpdaterValue;
    std::optional<uint32_t> maxVertexStreams;
    std::optional<uint32_t> maxRenderTargets;
    std::optional<bool> filterableDepth32;
    std::optional<bool> storageR16Float;
    std::optional<bool> storageWriteWithoutFormat;
    std::optional<bool> platformFlag4;
    // Render-target and texture coordinates start at the top left with rows running downward.
    std::optional<bool> topLeftOrigin;
    std::optional<bool> platformFlag6;
    std::optional<bool> fastVideoMemoryTargets;
    std::optional<bool> fragmentStoresAndAtomics;
    // [0] and [1] the largest rate for 1 sample, [2] for 2 samples, [3] unused, [4] for 4 or more.
    std::optional<uint32_t> maxShadingRate[NUM_SHADING_RATE_CLASSES];
    std::optional<bool> waveOperations;
    std::optional<bool> halfPrecision;
    std::optional<bool> shadingRateImage;
    std::optional<bool> sampleRateShading;
    std::optional<uint32_t> shadingRateTileSize;
    std::optional<bool> coarseShadingRates;
    std::optional<bool> platformFlag7;
    std::optional<bool> smoothLineRendering;
    std::optional<uint32_t> maxStorageResourcesPerStage;
    std::optional<uint32_t> bufferedFrameCount;
    std::optional<bool> platformFlag8;
    // Indexed by engine pixel format: usable as a storage image read without a declared format.
    std::optional<bool> typedStorageFormat[NUM_PIXEL_FORMATS];
};
