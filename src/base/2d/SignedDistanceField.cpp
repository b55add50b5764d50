// Signed distance fields by the anti-aliased Euclidean distance transform (EDTAA3): each pixel
// remembers the offset to the pixel that holds its nearest edge, and sweeps over the image pass
// that knowledge on to the neighbours until nothing improves.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "base/2d/ImageUtil.h"

namespace signed_distance_field_detail
{
constexpr float UNSET_DISTANCE = 100000.0f;
constexpr float FAR_DISTANCE = 10000.0f;

// Distance from the pixel centre to an edge of direction (gx, gy) that leaves coverage a in the
// pixel.
float edgeDistance(float gx, float gy, float a)
{
    if (std::fabs(gx) <= 1e-5f || std::fabs(gy) <= 1e-5f)
        return 0.5f - a;
    float length = std::sqrt(gx * gx + gy * gy);
    gx = std::fabs(gx) / length;
    gy = std::fabs(gy) / length;
    float g1 = gx > gy ? gx : gy;
    float g2 = gx > gy ? gy : gx;
    float a1 = 0.5f * g2 / g1;
    if (a < a1)
        return 0.5f * (g1 + g2) - std::sqrt(2.0f * g1 * g2 * a);
    if (a < 1.0f - a1)
        return (0.5f - a) * g1;
    return std::sqrt(2.0f * g1 * g2 * (1.0f - a)) - 0.5f * (g1 + g2);
}

// Normalised Sobel-like gradients of the edge pixels (strictly between 0 and 1, not on the border).
void computeEdgeGradients(const float* values, uint32_t width, uint32_t height, float* gx, float* gy)
{
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i)
    {
        gx[i] = 0.0f;
        gy[i] = 0.0f;
    }
    const float s = 1.4142135f;
    for (uint32_t y = 1; y + 1 < height; ++y)
    {
        for (uint32_t x = 1; x + 1 < width; ++x)
        {
            size_t i = size_t(y) * width + x;
            float v = values[i];
            if (!(v > 0.0f && v < 1.0f))
                continue;
            const float* up = values + i - width;
            const float* mid = values + i;
            const float* down = values + i + width;
            float dx = -up[-1] - s * mid[-1] - down[-1] + up[1] + s * mid[1] + down[1];
            float dy = -up[-1] - s * up[0] - up[1] + down[-1] + s * down[0] + down[1];
            float lengthSquared = dx * dx + dy * dy;
            if (lengthSquared > 0.0f)
            {
                float length = std::sqrt(lengthSquared);
                dx /= length;
                dy /= length;
            }
            gx[i] = dx;
            gy[i] = dy;
        }
    }
}

struct DistanceImage
{
    const float* values;
    const float* gx;
    const float* gy;
    uint32_t width;
    uint32_t height;
    // Offsets from each pixel back to the pixel holding its nearest edge are stored as
    // (pixel - edge pixel). 32-bit, so images of any width keep exact offsets.
    int32_t* offsetX;
    int32_t* offsetY;
    float* dist;
};

// Tries the neighbour (x + dx, y + dy)'s nearest edge for pixel (x, y); true when it is closer.
bool relaxDistance(DistanceImage& image, uint32_t x, uint32_t y, int32_t dx, int32_t dy)
{
    int64_t qx = int64_t(x) + dx;
    int64_t qy = int64_t(y) + dy;
    if (qx < 0 || qy < 0 || qx >= image.width || qy >= image.height)
        return false;
    size_t p = size_t(y) * image.width + x;
    size_t q = size_t(qy) * image.width + size_t(qx);
    int32_t nx = image.offsetX[q];
    int32_t ny = image.offsetY[q];
    size_t c = size_t((qy - ny) * int64_t(image.width) + (qx - nx));
    float a = image.values[c];
    if (a > 1.0f)
        a = 1.0f;
    float candidate;
    int32_t vx = nx - dx;
    int32_t vy = ny - dy;
    if (a <= 0.0f)
    {
        candidate = FAR_DISTANCE;
    }
    else
    {
        float d = std::sqrt(float(vx) * float(vx) + float(vy) * float(vy));
        candidate = d <= 1e-5f ? d + edgeDistance(image.gx[c], image.gy[c], a)
                               : d + edgeDistance(float(vx), float(vy), a);
    }
    if (candidate < image.dist[p] - 1e-4f)
    {
        image.offsetX[p] = vx;
        image.offsetY[p] = vy;
        image.dist[p] = candidate;
        return true;
    }
    return false;
}

void computeEdgeDistanceTransform(const float* values, const float* gx, const float* gy, uint32_t width,
                                  uint32_t height, int32_t* offsetX, int32_t* offsetY, float* dist)
{
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i)
    {
        offsetX[i] = 0;
        offsetY[i] = 0;
        float v = values[i];
        dist[i] = v <= 0.0f ? UNSET_DISTANCE : v >= 1.0f ? 0.0f : edgeDistance(gx[i], gy[i], v);
    }
    DistanceImage image{values, gx, gy, width, height, offsetX, offsetY, dist};
    auto tryAll = [&](uint32_t x, uint32_t y, std::initializer_list<std::pair<int32_t, int32_t>> neighbours) {
        if (dist[size_t(y) * width + x] <= 0.0f)
            return false;
        bool changed = false;
        for (const auto& n : neighbours)
            changed |= relaxDistance(image, x, y, n.first, n.second);
        return changed;
    };

    const uint32_t last = width - 1;
    bool changed = true;
    while (changed)
    {
        changed = false;
        for (uint32_t y = 1; y < height; ++y)
        {
            changed |= tryAll(0, y, {{0, -1}, {1, -1}});
            for (uint32_t x = 1; x + 1 < width; ++x)
                changed |= tryAll(x, y, {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}});
            if (width > 1)
                changed |= tryAll(last, y, {{-1, 0}, {-1, -1}, {0, -1}});
            for (uint32_t x = last; x-- > 0;)
                changed |= tryAll(x, y, {{1, 0}});
        }
        if (height == 1)
        {
            // Both sweeps above start one row in from an edge, so a single row would never be
            // compared with its own neighbours; it gets the two horizontal runs on its own.
            for (uint32_t x = 1; x < width; ++x)
                changed |= tryAll(x, 0, {{-1, 0}});
            for (uint32_t x = last; x-- > 0;)
                changed |= tryAll(x, 0, {{1, 0}});
        }
        for (uint32_t y = height - 1; y-- > 0;)
        {
            changed |= tryAll(last, y, {{0, 1}, {-1, 1}});
            for (uint32_t x = last; x-- > 1;)
                changed |= tryAll(x, y, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}});
            if (width > 1)
                changed |= tryAll(0, y, {{1, 0}, {1, 1}, {0, 1}});
            for (uint32_t x = 1; x < width; ++x)
                changed |= tryAll(x, y, {{-1, 0}});
        }
    }
}
}

namespace ImageUtil
{
void computeSignedDistanceField(uint32_t width, uint32_t height, float* values)
{
    using namespace signed_distance_field_detail;
    const size_t count = size_t(width) * height;
    if (count == 0)
        return;
    std::vector<int32_t> offsetX(count), offsetY(count);
    std::vector<float> gx(count), gy(count), outside(count), inside(count);

    computeEdgeGradients(values, width, height, gx.data(), gy.data());
    computeEdgeDistanceTransform(values, gx.data(), gy.data(), width, height, offsetX.data(), offsetY.data(),
                                 outside.data());
    for (size_t i = 0; i < count; ++i)
    {
        outside[i] = outside[i] < 0.0f ? 0.0f : outside[i];
        values[i] = 1.0f - values[i];
    }
    computeEdgeGradients(values, width, height, gx.data(), gy.data());
    computeEdgeDistanceTransform(values, gx.data(), gy.data(), width, height, offsetX.data(), offsetY.data(),
                                 inside.data());
    for (size_t i = 0; i < count; ++i)
    {
        float in = inside[i] < 0.0f ? 0.0f : inside[i];
        values[i] = outside[i] - in;
    }
}

void computeSignedDistanceFieldFromBytes(const uint8_t* coverage, uint32_t width, uint32_t height, float* out)
{
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i)
        out[i] = float(coverage[i]) * 0.003921569f;
    computeSignedDistanceField(width, height, out);
}

void computeSignedDistanceFieldFromFloats(const float* coverage, uint32_t width, uint32_t height, float* out)
{
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i)
        out[i] = coverage[i];
    computeSignedDistanceField(width, height, out);
}
}
