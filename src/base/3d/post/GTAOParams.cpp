#include "base/3d/post/GTAOParams.h"

#include "base/misc/Matrix4x4.h"

void GTAOParams::update(GTAOParams& out, int32_t width, int32_t height, const GTAOPassSettings& settings,
                        const Matrix4x4& projection, uint32_t frameCounter)
{
    const auto& m = projection.m;
    const float pixelX = 1.0f / float(width);
    const float pixelY = 1.0f / float(height);
    out.viewportSize[0] = width;
    out.viewportSize[1] = height;
    out.viewportPixelSize[0] = pixelX;
    out.viewportPixelSize[1] = pixelY;
    out.depthUnpackConsts[0] = -m[3][2];
    out.depthUnpackConsts[1] = m[2][2] * m[3][2] > 0.0f ? -m[2][2] : m[2][2];
    const float tanX = 1.0f / m[0][0];
    const float tanY = 1.0f / m[1][1];
    out.cameraTanHalfFov[0] = tanX;
    out.cameraTanHalfFov[1] = tanY;
    out.ndcToViewMul[0] = 2.0f / m[0][0];
    out.ndcToViewMul[1] = -2.0f / m[1][1];
    out.ndcToViewAdd[0] = -1.0f / m[0][0];
    out.ndcToViewAdd[1] = 1.0f / m[1][1];
    out.ndcToViewMulXPixelSize[0] = out.ndcToViewMul[0] * pixelX;
    out.ndcToViewMulXPixelSize[1] = out.ndcToViewMul[1] * pixelY;
    out.effectRadius = settings.radius;
    out.effectFalloffRange = settings.falloffRange;
    out.radiusMultiplier = settings.radiusMultiplier;
    out.mipOffset = 0;
    out.finalValuePower = settings.finalValuePower;
    out.denoiseBlurBeta = settings.denoise != 0 ? 1.2f : 10000.0f;
    out.sampleDistributionPower = settings.sampleDistributionPower;
    out.thinOccluderCompensation = settings.thinOccluderCompensation;
    out.depthMipSamplingOffset = settings.depthMipSamplingOffset;
    out.noiseIndex = settings.denoise > 0 ? int32_t(frameCounter & 63u) : 0;
}
