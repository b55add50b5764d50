#include "base/misc/CubicSpline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cubic_spline_detail
{
constexpr uint32_t ROW = CubicSpline::SAMPLES_PER_SEGMENT + 1;
// Bounds the bisection and the distance walk when a tolerance of 0 or less could never be met.
constexpr uint32_t MAX_SEARCH_STEPS = 100;

struct Basis
{
    float b[4];
};

inline Basis positionBasis(float t)
{
    const float t2 = t * t;
    const float t3 = t2 * t;
    return Basis{{1.0f / 6.0f - t / 2.0f + t2 / 2.0f - t3 / 6.0f, 2.0f / 3.0f - t2 + t3 / 2.0f,
                  1.0f / 6.0f + t / 2.0f + t2 / 2.0f - t3 / 2.0f, t3 / 6.0f}};
}

inline Basis tangentBasis(float t)
{
    const float t2 = t * t;
    return Basis{{-0.5f + t - t2 / 2.0f, 1.5f * t2 - 2.0f * t, 0.5f + t - 1.5f * t2, t2 / 2.0f}};
}

inline float distanceSqXZ(const Vector3& p, const float point2D[2])
{
    const float dx = p.x - point2D[0];
    const float dz = p.z - point2D[1];
    return dx * dx + dz * dz;
}
}

CubicSpline::CubicSpline(int32_t closed) : Spline(closed, 1, 2, 1) {}

void CubicSpline::evaluateSegment(uint32_t segment, float t, Vector3& outPosition, Vector3& outTangent) const
{
    if (mCount == 0)
    {
        outPosition = Vector3();
        outTangent = Vector3();
        return;
    }
    segment = std::min(segment, mCount - 1);
    const cubic_spline_detail::Basis b = cubic_spline_detail::positionBasis(t);
    const cubic_spline_detail::Basis d = cubic_spline_detail::tangentBasis(t);
    Vector3 position;
    Vector3 tangent;
    for (uint32_t k = 0; k < 4; ++k)
    {
        const Vector3 p = paddedPoint(segment + k);
        position += p * b.b[k];
        tangent += p * d.b[k];
    }
    outPosition = position;
    outTangent = tangent;
}

void CubicSpline::evaluateSegmentSecondDerivative(Vector3& out, uint32_t segment, float t) const
{
    if (mCount == 0)
    {
        out = Vector3();
        return;
    }
    segment = std::min(segment, mCount - 1);
    out = paddedPoint(segment) * (1.0f - t) + paddedPoint(segment + 1) * (3.0f * t - 2.0f) +
          paddedPoint(segment + 2) * (1.0f - 3.0f * t) + paddedPoint(segment + 3) * t;
}

void CubicSpline::findSegment(float globalT, uint32_t& outSegment, float& outT) const
{
    outSegment = 0;
    outT = 0.0f;
    if (mCount == 0)
        return;
    float s = 0.0f;
    outSegment = segmentAtParameter(globalT, s);
    s -= mCumulativeLengths[outSegment];
    if (!(s > 0.0f))
        return;
    const float* row = &mArcLengths[static_cast<size_t>(outSegment) * cubic_spline_detail::ROW];
    const uint32_t lo2 = static_cast<uint32_t>(std::lower_bound(row, row + SAMPLES_PER_SEGMENT, s) - row);
    const uint32_t k = lo2 == 0 ? 0 : lo2 - 1;
    const float a = row[k];
    const float b = row[std::max(lo2, 1u)];
    const float scale = 1.0f / static_cast<float>(SAMPLES_PER_SEGMENT);
    outT = b - a > 0.0f ? (static_cast<float>(k) + (s - a) / (b - a)) * scale : static_cast<float>(k) * scale;
}

void CubicSpline::evaluate(float globalT, Vector3& outPosition, Vector3& outTangent) const
{
    uint32_t segment = 0;
    float t = 0.0f;
    findSegment(globalT, segment, t);
    evaluateSegment(segment, t, outPosition, outTangent);
}

float CubicSpline::getLengthAt(uint32_t segment, float t) const
{
    if (mCount == 0 || mTotalLength <= 0.0f)
        return 0.0f;
    segment = std::min(segment, mCount - 1);
    const float x = static_cast<float>(SAMPLES_PER_SEGMENT) * std::clamp(t, 0.0f, 1.0f);
    const uint32_t k = std::min(static_cast<uint32_t>(std::floor(x)), SAMPLES_PER_SEGMENT);
    const float* row = &mArcLengths[static_cast<size_t>(segment) * cubic_spline_detail::ROW];
    const float within = row[k] + (row[std::min(k + 1, SAMPLES_PER_SEGMENT)] - row[k]) * (x - static_cast<float>(k));
    return (within + mCumulativeLengths[segment]) / mTotalLength;
}

float CubicSpline::getAttributeValue(uint32_t attribute, float globalT) const
{
    if (attribute >= getNumAttributes() || mCount == 0)
        return 0.0f;
    uint32_t segment = 0;
    float t = 0.0f;
    findSegment(globalT, segment, t);
    const cubic_spline_detail::Basis b = cubic_spline_detail::positionBasis(t);
    const float* v = &mAttributeValues[attribute][segment];
    return b.b[0] * v[0] + b.b[1] * v[1] + b.b[2] * v[2] + b.b[3] * v[3];
}

float CubicSpline::computeSegmentLength(uint32_t segment)
{
    float* row = &mArcLengths[static_cast<size_t>(segment) * cubic_spline_detail::ROW];
    Vector3 previous;
    Vector3 tangent;
    evaluateSegment(segment, 0.0f, previous, tangent);
    float sum = 0.0f;
    row[0] = 0.0f;
    for (uint32_t k = 1; k <= SAMPLES_PER_SEGMENT; ++k)
    {
        Vector3 sample;
        evaluateSegment(segment, static_cast<float>(k) / static_cast<float>(SAMPLES_PER_SEGMENT), sample, tangent);
        sum += (sample - previous).length();
        row[k] = sum;
        previous = sample;
    }
    return sum;
}

void CubicSpline::update()
{
    const uint32_t n = mCount;
    const uint32_t last = mPadBefore + n; // first trailing pad
    if (n < 2)
    {
        setPaddedPoint(0, Vector3());
        setPaddedPoint(last, Vector3());
        setPaddedPoint(last + 1, Vector3());
    }
    else if (mClosed == 1)
    {
        setPaddedPoint(0, paddedPoint(n));
        setPaddedPoint(last, paddedPoint(1));
        setPaddedPoint(last + 1, paddedPoint(2));
    }
    else
    {
        setPaddedPoint(0, paddedPoint(1) * 2.0f - paddedPoint(2));
        setPaddedPoint(last, paddedPoint(n) * 2.0f - paddedPoint(n - 1));
        setPaddedPoint(last + 1, Vector3());
    }

    mCumulativeLengths.assign(n, 0.0f);
    mArcLengths.assign(static_cast<size_t>(n) * cubic_spline_detail::ROW, 0.0f);
    mTotalLength = 0.0f;
    if (n == 0)
        return;
    for (uint32_t i = 1; i < n; ++i)
        mCumulativeLengths[i] = mCumulativeLengths[i - 1] + computeSegmentLength(i - 1);
    mTotalLength = mCumulativeLengths[n - 1];
    if (mClosed == 1)
        mTotalLength += computeSegmentLength(n - 1);
}

void CubicSpline::updateAttributes()
{
    const uint32_t n = mCount;
    const uint32_t last = mPadBefore + n;
    for (std::vector<float>& v : mAttributeValues)
    {
        if (n < 2)
        {
            v[0] = 0.0f;
            v[last] = 0.0f;
            v[last + 1] = 0.0f;
        }
        else if (mClosed == 1)
        {
            v[0] = v[n];
            v[last] = v[1];
            v[last + 1] = v[2];
        }
        else
        {
            v[0] = 2.0f * v[1] - v[2];
            v[last] = 2.0f * v[n] - v[n - 1];
            v[last + 1] = 0.0f;
        }
    }
}

bool CubicSpline::refineClosestInSegment(uint32_t segment, const Vector3& point, float maxDistanceSq,
                                         Vector3& bestPosition, float& bestDistanceSq, float& bestT) const
{
    static const float STARTS[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    bool improved = false;
    for (const float start : STARTS)
    {
        float t = start;
        for (uint32_t iteration = 0; iteration < 5; ++iteration)
        {
            Vector3 p;
            Vector3 d1;
            Vector3 d2;
            evaluateSegment(segment, t, p, d1);
            evaluateSegmentSecondDerivative(d2, segment, t);
            const Vector3 offset = p - point;
            const float f = offset.dot(d1);
            if (std::fabs(f) <= 0.1f)
                break;
            const float slope = offset.dot(d2) + d1.lengthSquared();
            if (slope == 0.0f)
                break;
            t -= f / slope;
        }
        if (!(t > 0.0f && t < 1.0f))
            continue;
        Vector3 p;
        Vector3 tangent;
        evaluateSegment(segment, t, p, tangent);
        const float distanceSq = (p - point).lengthSquared();
        if (distanceSq < bestDistanceSq)
        {
            bestDistanceSq = distanceSq;
            bestPosition = p;
            bestT = t;
            improved = true;
            if (distanceSq < maxDistanceSq)
                return true;
        }
    }
    return improved;
}

float CubicSpline::getClosestPoint(const Vector3& point, float maxDistance, Vector3& outPosition) const
{
    float bestDistanceSq = std::numeric_limits<float>::max();
    uint32_t bestSegment = 0;
    float bestT = 0.0f;
    Vector3 bestPosition;
    Vector3 tangent;
    evaluateSegment(0, 0.0f, bestPosition, tangent);
    const float maxDistanceSq = maxDistance * maxDistance;
    const uint32_t segmentCount = getNumSegments();
    for (uint32_t i = 0; i < segmentCount; ++i)
    {
        float candidateSq = 0.0f;
        if (refineClosestInSegment(i, point, maxDistanceSq, bestPosition, bestDistanceSq, bestT))
        {
            candidateSq = bestDistanceSq;
        }
        else
        {
            Vector3 start;
            evaluateSegment(i, 0.0f, start, tangent);
            const float distanceSq = (start - point).lengthSquared();
            if (!(distanceSq < bestDistanceSq))
                continue;
            bestDistanceSq = distanceSq;
            bestPosition = start;
            bestT = 0.0f;
            candidateSq = distanceSq;
        }
        bestSegment = i;
        if (candidateSq < maxDistanceSq)
            break;
    }
    if (mClosed != 1 && mCount >= 2)
    {
        Vector3 end;
        evaluateSegment(mCount - 2, 1.0f, end, tangent);
        if ((end - point).lengthSquared() < bestDistanceSq)
        {
            bestPosition = end;
            bestSegment = mCount - 2;
            bestT = 1.0f;
        }
    }
    outPosition = bestPosition;
    return getLengthAt(bestSegment, bestT);
}

float CubicSpline::getClosestPointNear(float globalT, float range, const Vector3& point, float tolerance,
                                       Vector3& outPosition) const
{
    float low = globalT - 0.5f * range;
    float high = globalT + 0.5f * range;
    Vector3 position;
    Vector3 tangent;
    evaluate(low, position, tangent);
    float lowDistanceSq = (position - point).lengthSquared();
    evaluate(high, position, tangent);
    float highDistanceSq = (position - point).lengthSquared();
    const float toleranceSq = tolerance * tolerance;
    const float smallestInterval = mTotalLength > 0.0f ? tolerance / mTotalLength : 0.0f;
    float mid = globalT;
    for (uint32_t step = 0; step < cubic_spline_detail::MAX_SEARCH_STEPS; ++step)
    {
        mid = 0.5f * (low + high);
        evaluate(mid, position, tangent);
        const float midDistanceSq = (position - point).lengthSquared();
        if (lowDistanceSq > highDistanceSq)
        {
            low = mid;
            lowDistanceSq = midDistanceSq;
        }
        else
        {
            high = mid;
            highDistanceSq = midDistanceSq;
        }
        if (!(midDistanceSq > toleranceSq && high - low >= smallestInterval))
            break;
    }
    outPosition = position;
    return mid;
}

float CubicSpline::moveAlongByDistance(float globalT, float distance, bool forward, float tolerance,
                                       Vector3& outPosition) const
{
    Vector3 start;
    Vector3 tangent;
    evaluate(globalT, start, tangent);
    outPosition = start;
    if (!(mTotalLength > 0.0f))
        return globalT;
    float step = distance / mTotalLength;
    for (uint32_t iteration = 0; step < 1.0f && iteration < cubic_spline_detail::MAX_SEARCH_STEPS; ++iteration)
    {
        const float moved = forward ? globalT + step : globalT - step;
        Vector3 p;
        evaluate(moved, p, tangent);
        const float error = distance - (p - start).length();
        step += error / mTotalLength;
        if (error <= tolerance || iteration + 1 == cubic_spline_detail::MAX_SEARCH_STEPS)
        {
            outPosition = p;
            return moved;
        }
    }
    return globalT;
}

void CubicSpline::getCurvature(float globalT, Vector3& outPosition, Vector3& outTangent, Vector3& outCurvature) const
{
    uint32_t segment = 0;
    float t = 0.0f;
    findSegment(globalT, segment, t);
    evaluateSegment(segment, t, outPosition, outTangent);
    Vector3 second;
    evaluateSegmentSecondDerivative(second, segment, t);
    const float length = outTangent.length();
    outCurvature = length > 0.0f ? outTangent.cross(second) * (1.0f / (length * length * length)) : Vector3();
}

void CubicSpline::getSegmentExtent(float& outMin, float& outMax, float& outMinT, float& outMaxT, uint32_t segment,
                                   uint32_t component) const
{
    outMin = outMax = outMinT = outMaxT = 0.0f;
    if (mCount == 0 || component > 2)
        return;
    segment = std::min(segment, mCount - 1);
    const int c = static_cast<int>(component);
    const float p0 = paddedPoint(segment)[c];
    const float p1 = paddedPoint(segment + 1)[c];
    const float p2 = paddedPoint(segment + 2)[c];
    const float p3 = paddedPoint(segment + 3)[c];
    auto valueAt = [&](float t) {
        const cubic_spline_detail::Basis b = cubic_spline_detail::positionBasis(t);
        return b.b[0] * p0 + b.b[1] * p1 + b.b[2] * p2 + b.b[3] * p3;
    };
    auto consider = [&](float value, float t) {
        if (value < outMin)
        {
            outMin = value;
            outMinT = t;
        }
        else if (value > outMax)
        {
            outMax = value;
            outMaxT = t;
        }
    };
    outMin = outMax = (p0 + 4.0f * p1 + p2) / 6.0f;
    consider((p1 + 4.0f * p2 + p3) / 6.0f, 1.0f);
    const float g = -p0 + 3.0f * p1 - 3.0f * p2 + p3;
    const float h = 2.0f * p0 - 4.0f * p1 + 2.0f * p2;
    const float c0 = p2 - p0;
    const float discriminant = h * h - 4.0f * g * c0;
    if (g == 0.0f || !(discriminant > 0.0f))
        return;
    const float root = std::sqrt(discriminant);
    for (const float t : {(-h - root) / (2.0f * g), (-h + root) / (2.0f * g)})
    {
        if (t > 0.0f && t < 1.0f)
            consider(valueAt(t), t);
    }
}

float CubicSpline::getClosestPointInRangeXZ(float& outT, uint32_t segment, float startT, float endT, float tolerance,
                                            const float point2D[2]) const
{
    Vector3 p;
    Vector3 d1;
    evaluateSegment(segment, startT, p, d1);
    float bestT = startT;
    float bestSq = cubic_spline_detail::distanceSqXZ(p, point2D);
    outT = bestT;
    if (!(endT - startT > 1e-4f))
        return bestSq;
    evaluateSegment(segment, endT, p, d1);
    const float endSq = cubic_spline_detail::distanceSqXZ(p, point2D);
    if (endSq < bestSq)
    {
        bestSq = endSq;
        bestT = endT;
    }
    uint32_t pieces = 1;
    while ((endT - startT) / static_cast<float>(pieces) > 0.25f)
        pieces *= 2;
    const float width = (endT - startT) / static_cast<float>(pieces);
    for (uint32_t j = 0; j < pieces; ++j)
    {
        float t = startT + (static_cast<float>(j) + 0.5f) * width;
        for (uint32_t iteration = 0; iteration < 5; ++iteration)
        {
            Vector3 d2;
            evaluateSegment(segment, t, p, d1);
            evaluateSegmentSecondDerivative(d2, segment, t);
            const float ox = p.x - point2D[0];
            const float oz = p.z - point2D[1];
            const float f = ox * d1.x + oz * d1.z;
            if (std::fabs(f) <= tolerance)
                break;
            const float slope = ox * d2.x + oz * d2.z + d1.x * d1.x + d1.z * d1.z;
            if (slope == 0.0f)
                break;
            t -= f / slope;
        }
        if (!(t > startT && t < endT))
            continue;
        evaluateSegment(segment, t, p, d1);
        const float distanceSq = cubic_spline_detail::distanceSqXZ(p, point2D);
        if (distanceSq < bestSq)
        {
            bestSq = distanceSq;
            bestT = t;
        }
    }
    outT = bestT;
    return bestSq;
}

std::unique_ptr<Spline> CubicSpline::clone() const
{
    auto copy = std::make_unique<CubicSpline>(mClosed);
    copy->setControlPoints(mCount, mControlPoints.data() + 3 * mPadBefore);
    for (uint32_t a = 0; a < getNumAttributes(); ++a)
    {
        const uint32_t index = copy->addAttribute(mAttributeNames[a].c_str());
        copy->setAttributeValues(index, mAttributeValues[a].data() + mPadBefore, mCount);
    }
    return copy;
}
