#include "app/Texmonger/ASTCConverter.h"

#include <astcenc.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/2d/ImageFormat.h"
#include "base/misc/Log.h"

std::mutex astcEncoderLock;

namespace astc_converter_detail
{
struct Footprint
{
    uint32_t x;
    uint32_t y;
};

const Footprint ASTC_FOOTPRINTS[14] = {{4, 4}, {5, 4}, {5, 5}, {6, 5},  {6, 6},   {8, 5},   {8, 6},
                                       {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

// Search limits of the four presets; the error limit is max(a - 35 L, b - 19 L) dB with L the
// decimal logarithm of the block's texel count (preset 1 has a fixed 85 dB).
struct AstcPreset
{
    uint32_t partitionLimit;
    float dbA;
    float dbB;
    float blockModeCutoff;
    float partitionEarlyOut;
    float correlationCutoff;
    uint32_t refinementIterations;
};

const AstcPreset ASTC_PRESETS[4] = {
    {2, 70.0f, 53.0f, 0.25f, 1.0f, 0.5f, 1},
    {4, 85.0f, 85.0f, 0.5f, 1.0f, 0.5f, 1},
    {25, 95.0f, 70.0f, 0.75f, 1.2f, 0.75f, 2},
    {100, 105.0f, 77.0f, 0.95f, 2.5f, 0.95f, 4},
};

float presetDbLimit(const AstcPreset& preset, float log10Texels, int32_t index)
{
    if (index == 1)
        return preset.dbA;
    return std::fmax(preset.dbA - 35.0f * log10Texels, preset.dbB - 19.0f * log10Texels);
}

// The encoder's tuning fields from a preset; everything the presets do not name keeps the values
// of the encoder's own nearest effort level.
bool makeConfig(const Footprint& footprint, int32_t presetIndex, astcenc_config& config)
{
    static const float EFFORTS[4] = {ASTCENC_PRE_FASTEST, ASTCENC_PRE_FAST, ASTCENC_PRE_MEDIUM, ASTCENC_PRE_THOROUGH};
    if (astcenc_config_init(ASTCENC_PRF_LDR, footprint.x, footprint.y, 1, EFFORTS[presetIndex], 0, &config) !=
        ASTCENC_SUCCESS)
        return false;
    const AstcPreset& preset = ASTC_PRESETS[presetIndex];
    const float l = std::log(static_cast<float>(footprint.x * footprint.y)) * 0.43429448190325176f;
    uint32_t partitionLimit = preset.partitionLimit < 1 ? 1 : preset.partitionLimit;
    config.tune_2partition_index_limit = partitionLimit;
    config.tune_3partition_index_limit = partitionLimit;
    config.tune_4partition_index_limit = partitionLimit;
    config.tune_db_limit = presetDbLimit(preset, l, presetIndex);
    config.tune_block_mode_limit = static_cast<unsigned int>(preset.blockModeCutoff * 100.0f + 0.5f);
    config.tune_2_partition_early_out_limit_factor = preset.partitionEarlyOut;
    config.tune_2_plane_early_out_limit_correlation = preset.correlationCutoff;
    config.tune_refinement_limit = preset.refinementIterations;
    config.cw_r_weight = 1.0f;
    config.cw_g_weight = 1.0f;
    config.cw_b_weight = 1.0f;
    config.cw_a_weight = 1.0f;
    config.a_scale_radius = 0;
    return true;
}
}

ASTCConverter::ASTCConverter(uint32_t threadCount)
    : mThreadCount(threadCount == 0 ? 1 : threadCount)
{
}

int32_t getAstcFootprintIndex(PixelFormat pixelFormat)
{
    if (pixelFormat < PF_ASTC4x4 || pixelFormat > PF_ASTC12x12_ALPHA)
        return -1;
    // Both halves of the range list the footprints in the same order, which is not the index order.
    static const int32_t INDEX_BY_FORMAT[13] = {0, 1, 2, 3, 4, 6, 8, 9, 7, 10, 11, 12, 13};
    uint32_t offset = (static_cast<uint32_t>(pixelFormat) - PF_ASTC4x4) % 13;
    return INDEX_BY_FORMAT[offset];
}

uint8_t* encodeAstcImage(const void* data, int32_t width, int32_t height, int32_t footprintIndex, int32_t preset,
                         int32_t inputKind, uint32_t threadCount, uint8_t** outBuffer, uint32_t* outSize)
{
    using namespace astc_converter_detail;
    *outBuffer = nullptr;
    *outSize = 0;
    const Footprint& footprint = ASTC_FOOTPRINTS[footprintIndex];
    astcenc_config config;
    if (!makeConfig(footprint, preset, config))
    {
        Log::getInstance().printError("Error: ASTC encoder rejected the block footprint %ux%u.\n", footprint.x,
                                      footprint.y);
        return nullptr;
    }
    threadCount = threadCount == 0 ? 1 : threadCount;
    astcenc_context* context = nullptr;
    astcenc_error status = astcenc_context_alloc(&config, threadCount, &context);
    if (status != ASTCENC_SUCCESS)
    {
        Log::getInstance().printError("Error: ASTC encoder failed (%s).\n", astcenc_get_error_string(status));
        return nullptr;
    }

    // 8 bits per channel for 8- and 16-bit input (16-bit keeps its high bytes), half floats else.
    const size_t values = size_t(width) * size_t(height) * 4;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> halves;
    astcenc_image image;
    image.dim_x = static_cast<unsigned int>(width);
    image.dim_y = static_cast<unsigned int>(height);
    image.dim_z = 1;
    void* slice = nullptr;
    if (inputKind == 0)
    {
        image.data_type = ASTCENC_TYPE_U8;
        slice = const_cast<void*>(data);
    }
    else if (inputKind == 1)
    {
        bytes.resize(values);
        const uint16_t* shorts = static_cast<const uint16_t*>(data);
        for (size_t i = 0; i < values; ++i)
            bytes[i] = static_cast<uint8_t>(shorts[i] >> 8);
        image.data_type = ASTCENC_TYPE_U8;
        slice = bytes.data();
    }
    else if (inputKind == 2)
    {
        image.data_type = ASTCENC_TYPE_F16;
        slice = const_cast<void*>(data);
    }
    else
    {
        // The encoder converts floats to halves itself (nearest, ties to even).
        image.data_type = ASTCENC_TYPE_F32;
        slice = const_cast<void*>(data);
    }
    image.data = &slice;

    const size_t blocksWide = (size_t(width) + footprint.x - 1) / footprint.x;
    const size_t blocksHigh = (size_t(height) + footprint.y - 1) / footprint.y;
    const size_t size = blocksWide * blocksHigh * 16;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (buffer == nullptr)
    {
        astcenc_context_free(context);
        Log::getInstance().printError("Error: Ran out of memory\n");
        return nullptr;
    }
    const astcenc_swizzle identity = {ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
    std::vector<astcenc_error> results(threadCount, ASTCENC_SUCCESS);
    std::vector<std::thread> helpers;
    for (uint32_t i = 1; i < threadCount; ++i)
        helpers.emplace_back([&, i]() {
            results[i] = astcenc_compress_image(context, &image, &identity, buffer, size, i);
        });
    results[0] = astcenc_compress_image(context, &image, &identity, buffer, size, 0);
    for (std::thread& helper : helpers)
        helper.join();
    astcenc_context_free(context);
    for (astcenc_error result : results)
    {
        if (result != ASTCENC_SUCCESS)
        {
            std::free(buffer);
            Log::getInstance().printError("Error: ASTC encoder failed (%s).\n", astcenc_get_error_string(result));
            return nullptr;
        }
    }
    *outBuffer = buffer;
    *outSize = static_cast<uint32_t>(size);
    return buffer;
}

bool ASTCConverter::convert(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height,
                            PixelFormat pixelFormat, uint32_t quality, bool alpha, bool preferZeroAlpha,
                            uint8_t** outData, uint32_t* outSize)
{
    (void)alpha;
    (void)preferZeroAlpha;
    *outData = nullptr;
    int32_t inputKind = -1;
    switch (dataType)
    {
    case IDT_UNSIGNED_BYTE:
        inputKind = 0;
        break;
    case IDT_UNSIGNED_SHORT:
        inputKind = 1;
        break;
    case IDT_SIGNED_HALF:
        inputKind = 2;
        break;
    case IDT_SIGNED_FLOAT:
        inputKind = 3;
        break;
    default:
        Log::getInstance().printError("Error: Invalid input datatype passed to ASTC Converter.\n");
        return false;
    }
    const int32_t footprint = getAstcFootprintIndex(pixelFormat);
    if (footprint < 0)
    {
        Log::getInstance().printError("Error: Invalid format passed to ASTC Converter.\n");
        return false;
    }
    const int32_t preset = quality == 0 ? 0 : quality == 1 ? 1 : quality == 3 ? 3 : 2;
    uint8_t* blocks = nullptr;
    uint32_t size = 0;
    {
        std::lock_guard<std::mutex> lock(astcEncoderLock);
        encodeAstcImage(data, static_cast<int32_t>(width), static_cast<int32_t>(height), footprint, preset, inputKind,
                        mThreadCount, &blocks, &size);
    }
    if (blocks == nullptr)
        return false;
    *outData = new uint8_t[size];
    std::memcpy(*outData, blocks, size);
    std::free(blocks);
    *outSize = size;
    return true;
}

int32_t ASTCConverter::getThreadCount(int32_t, PixelFormat, uint32_t, bool, bool)
{
    return -1;
}
