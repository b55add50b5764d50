#pragma once
// The constant block of the ground-truth ambient-occlusion passes. Its layout is shared with the
// shaders, so the member offsets are fixed (104 bytes).
#include <cstdint>

struct Matrix4x4;

struct GTAOPassSettings
{
    int32_t reserved = 0;
    int32_t denoise = 0;
    float radius = 0.0f;
    float radiusMultiplier = 0.0f;
    float falloffRange = 0.0f;
    float sampleDistributionPower = 0.0f;
    float thinOccluderCompensation = 0.0f;
    float finalValuePower = 0.0f;
    float depthMipSamplingOffset = 0.0f;
};

struct GTAOParams
{
    int32_t viewportSize[2] = {0, 0};
    float viewportPixelSize[2] = {0.0f, 0.0f};
    float depthUnpackConsts[2] = {0.0f, 0.0f};
    float cameraTanHalfFov[2] = {0.0f, 0.0f};
    float ndcToViewMul[2] = {0.0f, 0.0f};
    float ndcToViewAdd[2] = {0.0f, 0.0f};
    float ndcToViewMulXPixelSize[2] = {0.0f, 0.0f};
    float effectRadius = 0.0f;
    float effectFalloffRange = 0.0f;
    float radiusMultiplier = 0.0f;
    uint32_t mipOffset = 0;
    float finalValuePower = 0.0f;
    float denoiseBlurBeta = 0.0f;
    float sampleDistributionPower = 0.0f;
    float thinOccluderCompensation = 0.0f;
    float depthMipSamplingOffset = 0.0f;
    int32_t noiseIndex = 0;
    // Set by the passes themselves, not by update.
    uint32_t farNdcZ = 0;
    uint32_t msaaSampleCount = 0;

    // Fills every member but the last two from the pass size in pixels, the settings, the view's
    // projection (row-major) and the frame counter.
    static void update(GTAOParams& out, int32_t width, int32_t height, const GTAOPassSettings& settings,
                       const Matrix4x4& projection, uint32_t frameCounter);
};
static_assert(sizeof(GTAOParams) == 104, "shared with the shaders");
