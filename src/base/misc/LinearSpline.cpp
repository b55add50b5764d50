#include "base/misc/LinearSpline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace linear_spline_detail
{
struct ClosestCandidate
{
    float distanceSq = std::numeric_limits<float>::max();
    float arcLength = 0.0f;
    Vector3 position;
};

// Tests the closest point of the piece a to b (arc lengths startLength to endLength) against the
// best so far. A piece shorter than 1e-3 only offers its start.
void testPiece(const Vector3& a, const Vector3& b, float startLength, float endLength, const Vector3& point,
               ClosestCandidate& best)
{
    const Vector3 d = b - a;
    const float lengthSq = d.lengthSquared();
    float u = 0.0f;
    Vector3 q = a;
    if (lengthSq >= 1e-6f)
    {
        u = std::clamp((point - a).dot(d) / lengthSq, 0.0f, 1.0f);
        q = a + d * u;
    }
    const float distanceSq = (point - q).lengthSquared();
    if (distanceSq < best.distanceSq)
    {
        best.distanceSq = distanceSq;
        best.arcLength = startLength + (endLength - startLength) * u;
        best.position = q;
    }
}
}

LinearSpline::LinearSpline(int32_t closed) : Spline(closed, 0, 1, 0) {}

void LinearSpline::update()
{
    mCumulativeLengths.assign(mCount, 0.0f);
    mTotalLength = 0.0f;
    if (mCount == 0)
        return;
    for (uint32_t i = 1; i < mCount; ++i)
        mCumulativeLengths[i] = mCumulativeLengths[i - 1] + (paddedPoint(i) - paddedPoint(i - 1)).length();
    setPaddedPoint(mCount, paddedPoint(0));
    mTotalLength = mCumulativeLengths[mCount - 1];
    if (mClosed == 1)
        mTotalLength += (paddedPoint(0) - paddedPoint(mCount - 1)).length();
}

void LinearSpline::updateAttributes()
{
    if (mCount == 0)
        return;
    for (std::vector<float>& column : mAttributeValues)
        column[mCount] = column[0];
}

void LinearSpline::evaluateSegment(uint32_t segment, float t, Vector3& outPosition, Vector3& outTangent) const
{
    if (mCount == 0)
    {
        outPosition = Vector3();
        outTangent = Vector3();
        return;
    }
    segment = std::min(segment, mCount - 1);
    const Vector3 a = paddedPoint(segment);
    const Vector3 b = paddedPoint(segment + 1);
    outTangent = b - a;
    outPosition = a + outTangent * t;
}

float LinearSpline::segmentEndLength(uint32_t segment) const
{
    return segment + 1 < mCount ? mCumulativeLengths[segment + 1] : mTotalLength;
}

void LinearSpline::findSegment(float globalT, uint32_t& outSegment, float& outT) const
{
    float s = 0.0f;
    outSegment = segmentAtParameter(globalT, s);
    const float start = mCumulativeLengths[outSegment];
    const float span = segmentEndLength(outSegment) - start;
    outT = span > 0.0f ? (s - start) / span : 0.0f;
}

void LinearSpline::evaluate(float globalT, Vector3& outPosition, Vector3& outTangent) const
{
    if (mCount == 0)
    {
        outPosition = Vector3();
        outTangent = Vector3();
        return;
    }
    uint32_t segment = 0;
    float t = 0.0f;
    findSegment(globalT, segment, t);
    evaluateSegment(segment, t, outPosition, outTangent);
}

float LinearSpline::getLengthAt(uint32_t segment, float t) const
{
    if (mCount == 0 || mTotalLength <= 0.0f)
        return 0.0f;
    segment = std::min(segment, mCount - 1);
    const float start = mCumulativeLengths[segment];
    return (start + (segmentEndLength(segment) - start) * t) / mTotalLength;
}

float LinearSpline::getAttributeValue(uint32_t attribute, float globalT) const
{
    if (attribute >= getNumAttributes() || mCount == 0)
        return 0.0f;
    uint32_t segment = 0;
    float t = 0.0f;
    findSegment(globalT, segment, t);
    const std::vector<float>& column = mAttributeValues[attribute];
    return column[segment] + (column[segment + 1] - column[segment]) * t;
}

float LinearSpline::getClosestPoint(const Vector3& point, float /*maxDistance*/, Vector3& outPosition) const
{
    linear_spline_detail::ClosestCandidate best;
    if (mCount == 0)
    {
        outPosition = Vector3();
        return 0.0f;
    }
    best.position = paddedPoint(0);
    for (uint32_t i = 0; i + 1 < mCount; ++i)
        linear_spline_detail::testPiece(paddedPoint(i), paddedPoint(i + 1), mCumulativeLengths[i], mCumulativeLengths[i + 1],
                                        point, best);
    if (mClosed == 1 || mCount == 1)
        linear_spline_detail::testPiece(paddedPoint(mCount - 1), paddedPoint(0), mCumulativeLengths[mCount - 1], mTotalLength,
                                        point, best);
    outPosition = best.position;
    return mTotalLength > 0.0f ? best.arcLength / mTotalLength : 0.0f;
}

float LinearSpline::getClosestPointNear(float globalT, float range, const Vector3& point, float /*tolerance*/,
                                        Vector3& outPosition) const
{
    // A window that covers the whole curve, or a curve without length, is a plain search.
    if (mCount < 2 || mTotalLength <= 0.0f || !(range < 1.0f))
        return getClosestPoint(point, 0.0f, outPosition);

    const float low = wrapParameter(globalT - 0.5f * range);
    const float high = wrapParameter(globalT + 0.5f * range);
    Vector3 lowPosition;
    Vector3 highPosition;
    Vector3 tangent;
    evaluate(low, lowPosition, tangent);
    evaluate(high, highPosition, tangent);
    uint32_t lowSegment = 0;
    uint32_t highSegment = 0;
    float t = 0.0f;
    findSegment(low, lowSegment, t);
    findSegment(high, highSegment, t);
    const float lowLength = low * mTotalLength;
    const float highLength = high * mTotalLength;

    linear_spline_detail::ClosestCandidate best;
    best.position = lowPosition;
    best.arcLength = lowLength;
    if (lowSegment == highSegment && low <= high)
    {
        linear_spline_detail::testPiece(lowPosition, highPosition, lowLength, highLength, point, best);
    }
    else
    {
        // From low to the end of its segment, whole segments in order (wrapping on a closed
        // curve), then from the start of high's segment to high.
        linear_spline_detail::testPiece(lowPosition, paddedPoint(lowSegment + 1), lowLength, segmentEndLength(lowSegment),
                                        point, best);
        const uint32_t segmentCount = getNumSegments();
        for (uint32_t s = (lowSegment + 1) % segmentCount; s != highSegment; s = (s + 1) % segmentCount)
            linear_spline_detail::testPiece(paddedPoint(s), paddedPoint(s + 1), mCumulativeLengths[s], segmentEndLength(s),
                                            point, best);
        linear_spline_detail::testPiece(paddedPoint(highSegment), highPosition, mCumulativeLengths[highSegment], highLength,
                                        point, best);
    }
    outPosition = best.position;
    return best.arcLength / mTotalLength;
}

float LinearSpline::moveAlongByDistance(float globalT, float distance, bool forward, float /*tolerance*/,
                                        Vector3& outPosition) const
{
    Vector3 tangent;
    if (mTotalLength <= 0.0f)
    {
        evaluate(globalT, outPosition, tangent);
        return globalT;
    }
    const float moved = forward ? globalT + distance / mTotalLength : globalT - distance / mTotalLength;
    evaluate(moved, outPosition, tangent);
    return moved;
}

std::unique_ptr<Spline> LinearSpline::clone() const
{
    auto copy = std::make_unique<LinearSpline>(mClosed);
    copy->setControlPoints(mCount, mControlPoints.data() + 3 * mPadBefore);
    return copy;
}
