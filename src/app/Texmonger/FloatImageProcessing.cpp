// Operations on the working float images between mip generation and packing: roughness corrected
// from the normal map's mip chain, resampling by the downscale plan, alpha coverage kept across the
// mip chain and alpha turned into a distance field.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "app/Texmonger/ImagePreparation.h"
#include "base/2d/ImageUtil.h"
#include "base/misc/Log.h"

namespace float_image_processing_detail
{
// Halvings of value until it is at most limit.
uint32_t halvingsUntilAtMost(uint32_t value, uint32_t limit)
{
    uint32_t count = 0;
    while (value > limit && value > 1)
    {
        value >>= 1;
        ++count;
    }
    return count;
}

float scaledAlpha(float v, float scale, float lo, float hi)
{
    if (v >= lo && v < hi)
        return std::min(std::max(v * scale, lo), hi);
    return v;
}

struct AlphaCoverageRange
{
    float lo = 0.0f;
    float hi = 1.0f;
    uint32_t first = 0;
    uint32_t last = 0;
    float threshold = 0.5f;
    float coverage = 0.0f;
    uint32_t middle = 0;
};

// Texels of one level (all slices one after the other).
size_t levelTexels(const FloatImage& image, uint32_t level)
{
    return size_t(image.getLevelWidth(level)) * image.getLevelHeight(level) * image.getLevelDepth(level);
}
}

std::vector<float> extractChannel(const float* plane, uint32_t width, uint32_t height, uint32_t channelCount,
                                  uint32_t channel)
{
    size_t texels = size_t(width) * height;
    std::vector<float> out(texels, 0.0f);
    if (channel >= channelCount)
        return out;
    for (size_t i = 0; i < texels; ++i)
        out[i] = plane[i * channelCount + channel];
    return out;
}

float computeAlphaCoverage(const float* alpha, uint32_t width, uint32_t height, float scale, float threshold,
                           bool supersample, float lo, float hi)
{
    using float_image_processing_detail::scaledAlpha;
    if (width == 0 || height == 0)
        return 0.0f;
    if (!supersample)
    {
        size_t count = 0;
        size_t texels = size_t(width) * height;
        for (size_t i = 0; i < texels; ++i)
            count += scaledAlpha(alpha[i], scale, lo, hi) > threshold ? 1 : 0;
        return static_cast<float>(double(count) / double(texels));
    }
    // A level one texel wide or high has no quad to sample.
    if (width < 2 || height < 2)
        return 0.0f;
    static const float kOffsets[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    double sum = 0.0;
    for (uint32_t y = 0; y + 1 < height; ++y)
    {
        const float* row0 = alpha + size_t(y) * width;
        const float* row1 = row0 + width;
        for (uint32_t x = 0; x + 1 < width; ++x)
        {
            float a00 = scaledAlpha(row0[x], scale, lo, hi);
            float a10 = scaledAlpha(row0[x + 1], scale, lo, hi);
            float a01 = scaledAlpha(row1[x], scale, lo, hi);
            float a11 = scaledAlpha(row1[x + 1], scale, lo, hi);
            uint32_t above = 0;
            for (float fy : kOffsets)
            {
                float left = a00 + (a01 - a00) * fy;
                float right = a10 + (a11 - a10) * fy;
                for (float fx : kOffsets)
                    above += left + (right - left) * fx > threshold ? 1 : 0;
            }
            sum += above / 16.0;
        }
    }
    return static_cast<float>(sum / (double(width - 1) * double(height - 1)));
}

float findCoverageScale(const float* alpha, uint32_t width, uint32_t height, float threshold, bool supersample,
                        float lo, float hi, float targetCoverage)
{
    float scale = 1.0f;
    float lower = 0.0f;
    float upper = 4.0f;
    float best = 1.0f;
    float bestError = FLT_MAX;
    for (int step = 0; step < 15; ++step)
    {
        float coverage = computeAlphaCoverage(alpha, width, height, scale, threshold, supersample, lo, hi);
        float error = std::fabs(coverage - targetCoverage);
        if (error < bestError)
        {
            bestError = error;
            best = scale;
        }
        if (coverage < targetCoverage)
            lower = scale;
        else if (coverage > targetCoverage)
            upper = scale;
        else
            break;
        scale = (lower + upper) * 0.5f;
    }
    return best;
}

void resampleBilinear(const float* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t channels,
                      float* destination, uint32_t destinationWidth, uint32_t destinationHeight)
{
    if (destinationWidth == 0 || destinationHeight == 0 || sourceWidth == 0 || sourceHeight == 0)
        return;
    const float stepX = float(sourceWidth) / float(destinationWidth);
    const float stepY = float(sourceHeight) / float(destinationHeight);
    float runningY = 0.5f * stepY - 0.5f;
    for (uint32_t y = 0; y < destinationHeight; ++y, runningY += stepY)
    {
        float sy = runningY < 0.0f ? 0.0f : runningY;
        uint32_t y0 = std::min(static_cast<uint32_t>(sy), sourceHeight - 1);
        uint32_t y1 = std::min(y0 + 1, sourceHeight - 1);
        float fy = sy - float(y0);
        float runningX = 0.5f * stepX - 0.5f;
        for (uint32_t x = 0; x < destinationWidth; ++x, runningX += stepX)
        {
            float sx = runningX < 0.0f ? 0.0f : runningX;
            uint32_t x0 = std::min(static_cast<uint32_t>(sx), sourceWidth - 1);
            uint32_t x1 = std::min(x0 + 1, sourceWidth - 1);
            float fx = sx - float(x0);
            const float* s00 = source + (size_t(y0) * sourceWidth + x0) * channels;
            const float* s10 = source + (size_t(y0) * sourceWidth + x1) * channels;
            const float* s01 = source + (size_t(y1) * sourceWidth + x0) * channels;
            const float* s11 = source + (size_t(y1) * sourceWidth + x1) * channels;
            float* out = destination + (size_t(y) * destinationWidth + x) * channels;
            for (uint32_t c = 0; c < channels; ++c)
                out[c] = (1.0f - fx) * (1.0f - fy) * s00[c] + fx * (1.0f - fy) * s10[c] + (1.0f - fx) * fy * s01[c] +
                         fx * fy * s11[c];
        }
    }
}

void downsampleDistanceField(const float* alpha, const float* distances, uint32_t width, uint32_t height,
                             uint32_t factor, float* out)
{
    if (factor <= 1)
    {
        std::memcpy(out, distances, size_t(width) * height * sizeof(float));
        return;
    }
    const uint32_t outWidth = std::max(width / factor, 1u);
    const uint32_t outHeight = std::max(height / factor, 1u);
    const float f = float(factor);
    for (uint32_t i = 0; i < outHeight; ++i)
    {
        for (uint32_t j = 0; j < outWidth; ++j)
        {
            const uint32_t x0 = j * factor;
            const uint32_t y0 = i * factor;
            const uint32_t x1 = std::min(x0 + factor, width);
            const uint32_t y1 = std::min(y0 + factor, height);
            double total = 0.0;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x)
                    total += alpha[size_t(y) * width + x];
            const double c = total / (double(factor) * double(factor));
            float e;
            if (c > 0.0 && c < 1.0)
            {
                e = (f * 0.5f) * (1.0f - 2.0f * static_cast<float>(c));
            }
            else
            {
                const bool outside = std::fabs(c) <= 1e-9;
                e = outside ? FLT_MAX : -FLT_MAX;
                const float cx = (float(j) + 0.5f) * f;
                const float cy = (float(i) + 0.5f) * f;
                const uint32_t wx0 = x0 >= 4 ? x0 - 4 : 0;
                const uint32_t wy0 = y0 >= 4 ? y0 - 4 : 0;
                const uint32_t wx1 = std::min(x0 + factor + 4, width);
                const uint32_t wy1 = std::min(y0 + factor + 4, height);
                for (uint32_t y = wy0; y < wy1; ++y)
                {
                    for (uint32_t x = wx0; x < wx1; ++x)
                    {
                        if (x >= x0 && x < x0 + factor && y >= y0 && y < y0 + factor)
                            continue;
                        const float dx = float(x) + 0.5f - cx;
                        const float dy = float(y) + 0.5f - cy;
                        const float r = std::sqrt(dx * dx + dy * dy);
                        const float d = distances[size_t(y) * width + x];
                        e = outside ? std::min(e, d + r) : std::max(e, d - r);
                    }
                }
            }
            out[size_t(i) * outWidth + j] = e / f;
        }
    }
}

bool FloatImage::correctRoughness(const FloatImage& normals, const float* zPlane, int32_t normalMapFormat,
                                  int32_t roughnessChannel)
{
    using float_image_processing_detail::halvingsUntilAtMost;
    Log& log = Log::getInstance();
    const uint32_t kR = halvingsUntilAtMost(width, normals.width);
    const uint32_t kN = halvingsUntilAtMost(normals.width, width);
    const uint32_t targetLevels = mipCount + 1;
    const uint32_t normalLevels = normals.mipCount + 1;
    if (targetLevels <= kR)
    {
        log.printError("Error: Failed to do roughness correction (normal map image is too small).\n");
        return false;
    }
    if (normalLevels <= kN)
    {
        log.printError("Error: Failed to do roughness correction (normal map has not enough mipmaps).\n");
        return false;
    }
    const uint32_t targetFirst = kR != 0 ? kR : 1;
    const uint32_t normalFirst = kR != 0 ? 0 : kN + 1;
    if (getLevelWidth(targetFirst) != normals.getLevelWidth(normalFirst) ||
        getLevelHeight(targetFirst) != normals.getLevelHeight(normalFirst))
    {
        log.printWarning(
            "Warning: Failed to do roughness correction (aspect ratio mismatch), disabling roughness correction.\n");
        return true;
    }
    const uint32_t targetLeft = targetLevels > targetFirst ? targetLevels - targetFirst : 0;
    const uint32_t normalLeft = normalLevels > normalFirst ? normalLevels - normalFirst : 0;
    if (targetLeft > normalLeft)
    {
        log.printError("Error: Failed to do roughness correction (normal map has too few mipmaps).\n");
        return false;
    }
    if (kR != 0 || kN != 0)
        log.printWarning("Warning: Dimension mismatch during roughness correction, proceeding with appropriate "
                         "scaling.\n");
    if (roughnessChannel < 2 || roughnessChannel > 5)
    {
        log.printError("Internal Error: Failed to do roughness correction (invalid channel).\n");
        return false;
    }
    const uint32_t channel = static_cast<uint32_t>(roughnessChannel - 2);
    const bool useZ = zPlane != nullptr && normalMapFormat == 1;
    // The z plane holds one value per normal texel, its levels in the same order.
    size_t zOffset = 0;
    for (uint32_t l = 0; l < normalFirst; ++l)
        zOffset += float_image_processing_detail::levelTexels(normals, l);
    for (uint32_t step = 0; step < targetLeft; ++step)
    {
        const uint32_t tl = targetFirst + step;
        const uint32_t nl = normalFirst + step;
        const size_t texels = std::min(float_image_processing_detail::levelTexels(*this, tl),
                                       float_image_processing_detail::levelTexels(normals, nl));
        float* target = samples.data() + getLevelOffset(tl);
        const float* normal = normals.samples.data() + normals.getLevelOffset(nl);
        const float* z = useZ ? zPlane + zOffset : nullptr;
        for (size_t t = 0; t < texels; ++t)
        {
            const float* n = normal + t * normals.channels;
            float x = n[0];
            float y = normals.channels > 1 ? n[1] : 0.0f;
            float nz = normals.channels > 2 ? n[2] : 0.0f;
            if (normals.unsignedNormalized)
            {
                x = 2.0f * x - 1.0f;
                y = 2.0f * y - 1.0f;
                nz = 2.0f * nz - 1.0f;
            }
            if (z != nullptr)
                nz = z[t];
            const float len = std::min(std::sqrt(x * x + y * y + nz * nz), 1.0f);
            float s = (1.0f - len) / len - 0.00004f;
            if (!(s >= 0.0f))
                s = s < 0.0f ? 0.0f : s;
            float& v = target[t * channels + channel];
            const float r = 1.0f - v;
            const float a = r * r * r * r;
            const float e = 2.0f * s * (a - 1.0f);
            const float corrected = (e - a) / (e - 1.0f);
            float result = 1.0f - std::pow(corrected, 0.25f);
            if (std::isnan(result))
                result = 0.0f;
            v = std::min(std::max(result, 0.0f), 1.0f);
        }
        zOffset += float_image_processing_detail::levelTexels(normals, nl);
    }
    return true;
}

void FloatImage::resample(const DownscaleSizes& sizes)
{
    for (size_t step = 0; step < sizes.widths.size() && step < sizes.heights.size(); ++step)
    {
        FloatImage next;
        next.width = sizes.widths[step];
        next.height = sizes.heights[step];
        next.depth = depth;
        next.mipCount = mipCount;
        next.channels = channels;
        std::vector<float> data(next.getLevelOffset(mipCount + 1));
        for (uint32_t level = 0; level <= mipCount; ++level)
        {
            resampleBilinear(samples.data() + getLevelOffset(level), getLevelWidth(level), getLevelHeight(level),
                             channels, data.data() + next.getLevelOffset(level), next.getLevelWidth(level),
                             next.getLevelHeight(level));
        }
        samples = std::move(data);
        width = next.width;
        height = next.height;
    }
}

void FloatImage::boostMipmapAlpha(const FloatImage& reference, uint32_t channel, const std::vector<float>& thresholds)
{
    using namespace float_image_processing_detail;
    const bool supersample = thresholds.empty();
    std::vector<float> sorted = supersample ? std::vector<float>{0.5f} : thresholds;
    std::sort(sorted.begin(), sorted.end());

    const uint32_t refWidth = reference.getLevelWidth(0);
    const uint32_t refHeight = reference.getLevelHeight(0) * reference.getLevelDepth(0);
    const std::vector<float> refPlane =
        extractChannel(reference.samples.data(), refWidth, refHeight, reference.channels, channel);

    std::vector<AlphaCoverageRange> ranges;
    AlphaCoverageRange whole;
    whole.first = 0;
    whole.last = static_cast<uint32_t>(sorted.size() - 1);
    ranges.push_back(whole);
    for (size_t i = 0; i < ranges.size(); ++i)
    {
        AlphaCoverageRange range = ranges[i];
        range.middle = range.first + (range.last - range.first) / 2;
        range.threshold = sorted[range.middle];
        range.coverage =
            computeAlphaCoverage(refPlane.data(), refWidth, refHeight, 1.0f, range.threshold, supersample, 0.0f, 1.0f);
        ranges[i] = range;
        const float half = (range.hi - range.lo) * 0.5f;
        if (range.first < range.middle)
        {
            AlphaCoverageRange lower;
            lower.lo = range.lo;
            lower.hi = range.lo + half;
            lower.first = range.first;
            lower.last = range.middle - 1;
            ranges.push_back(lower);
        }
        if (range.middle < range.last)
        {
            AlphaCoverageRange upper;
            upper.lo = range.hi - half;
            upper.hi = range.hi;
            upper.first = range.middle + 1;
            upper.last = range.last;
            ranges.push_back(upper);
        }
    }

    const uint32_t firstLevel = this == &reference ? 1 : 0;
    for (uint32_t level = firstLevel; level <= mipCount; ++level)
    {
        const uint32_t w = getLevelWidth(level);
        const uint32_t h = getLevelHeight(level) * getLevelDepth(level);
        // Supersampled coverage needs a 2 x 2 quad; such small levels keep their alpha.
        if (supersample && (w < 2 || h < 2))
            continue;
        float* data = samples.data() + getLevelOffset(level);
        for (const AlphaCoverageRange& range : ranges)
        {
            std::vector<float> plane = extractChannel(data, w, h, channels, channel);
            float scale =
                findCoverageScale(plane.data(), w, h, range.threshold, supersample, range.lo, range.hi, range.coverage);
            size_t texels = size_t(w) * h;
            if (channel >= channels)
                continue;
            for (size_t t = 0; t < texels; ++t)
            {
                float& v = data[t * channels + channel];
                v = scaledAlpha(v, scale, range.lo, range.hi);
            }
        }
    }
}

std::unique_ptr<FloatImage> FloatImage::buildDistanceField(const FloatImage& reference, const float* mappedPlane,
                                                           float distanceWidth, uint32_t channel, bool perLevel) const
{
    auto field = std::make_unique<FloatImage>();
    field->width = width;
    field->height = height;
    field->depth = 1;
    field->mipCount = mipCount;
    field->channels = 1;
    field->unsignedNormalized = true;
    field->samples.assign(field->getLevelOffset(mipCount + 1), 0.0f);

    auto store = [&](uint32_t level, const float* distances, uint32_t sourceWidth, uint32_t sourceHeight, float w) {
        const uint32_t lw = field->getLevelWidth(level);
        const uint32_t lh = field->getLevelHeight(level);
        float* out = field->samples.data() + field->getLevelOffset(level);
        for (uint32_t y = 0; y < lh; ++y)
        {
            const uint32_t sy = std::min(y, sourceHeight - 1);
            for (uint32_t x = 0; x < lw; ++x)
            {
                const uint32_t sx = std::min(x, sourceWidth - 1);
                const float d = distances[size_t(sy) * sourceWidth + sx];
                out[size_t(y) * lw + x] = 1.0f - (d + w) / (2.0f * w);
            }
        }
    };

    if (perLevel || mappedPlane == nullptr)
    {
        float w = distanceWidth;
        for (uint32_t level = 0; level <= mipCount; ++level, w *= 0.5f)
        {
            const uint32_t lw = getLevelWidth(level);
            const uint32_t lh = getLevelHeight(level);
            std::vector<float> plane = extractChannel(samples.data() + getLevelOffset(level), lw, lh, channels, channel);
            ImageUtil::computeSignedDistanceField(lw, lh, plane.data());
            store(level, plane.data(), lw, lh, w);
        }
        return field;
    }

    const uint32_t refWidth = reference.getLevelWidth(0);
    const uint32_t refHeight = reference.getLevelHeight(0);
    const std::vector<float> alpha =
        extractChannel(reference.samples.data(), refWidth, refHeight, reference.channels, channel);
    const size_t refTexels = size_t(refWidth) * refHeight;
    std::vector<float> distances(refTexels);
    for (size_t t = 0; t < refTexels; ++t)
        distances[t] = (1.0f - 2.0f * mappedPlane[t]) * distanceWidth;

    uint32_t factor = 1;
    float w = distanceWidth;
    while (factor < 0x80000000u && refHeight / factor > height)
    {
        factor *= 2;
        w *= 0.5f;
    }
    std::vector<float> level(refTexels);
    for (uint32_t l = 0; l <= mipCount; ++l)
    {
        if (l == 0 && factor == 1)
        {
            const uint32_t lw = field->getLevelWidth(0);
            const uint32_t lh = field->getLevelHeight(0);
            float* out = field->samples.data();
            for (uint32_t y = 0; y < lh; ++y)
                for (uint32_t x = 0; x < lw; ++x)
                    out[size_t(y) * lw + x] =
                        mappedPlane[size_t(std::min(y, refHeight - 1)) * refWidth + std::min(x, refWidth - 1)];
        }
        else
        {
            if (l != 0)
            {
                factor *= 2;
                w *= 0.5f;
            }
            downsampleDistanceField(alpha.data(), distances.data(), refWidth, refHeight, factor, level.data());
            store(l, level.data(), std::max(refWidth / factor, 1u), std::max(refHeight / factor, 1u), w);
        }
    }
    return field;
}
