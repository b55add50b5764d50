#pragma once
// A closed or open curve through control points, parameterised by normalised arc length (global
// parameter 0 at the start, 1 at the end), with named per-point float attributes (widths, speeds)
// interpolated along it like the positions. Roads, rails, traffic lanes, fences and camera paths
// use it. CubicSpline (uniform cubic B-spline) and LinearSpline (polyline) evaluate it.
//
// Storage: the control points and every attribute column hold padBefore + count + padAfter
// entries; the real ones start after the leading pads, which update() derives so that segment
// formulas read neighbours without bounds tests. Segment i runs from point i to point i + 1; a
// closed spline has a last segment back to point 0. Not synchronised; reports nothing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/Vector3.h"

struct Matrix4x4;

class Spline
{
public:
    Spline(int32_t closed, uint32_t padBefore, uint32_t padAfter, int32_t interpolating);
    Spline(const Spline&) = delete;
    Spline& operator=(const Spline&) = delete;
    virtual ~Spline();

    // Position and (unnormalised) first derivative within one segment, t in [0, 1].
    virtual void evaluateSegment(uint32_t segment, float t, Vector3& outPosition, Vector3& outTangent) const = 0;
    virtual void evaluate(float globalT, Vector3& outPosition, Vector3& outTangent) const = 0;
    virtual float getClosestPoint(const Vector3& point, float maxDistance, Vector3& outPosition) const = 0;
    virtual float getClosestPointNear(float globalT, float range, const Vector3& point, float tolerance,
                                      Vector3& outPosition) const = 0;
    // The parameter a distance further (forward) or back; neither wrapped nor clamped.
    virtual float moveAlongByDistance(float globalT, float distance, bool forward, float tolerance,
                                      Vector3& outPosition) const = 0;
    // The global parameter of (segment, t).
    virtual float getLengthAt(uint32_t segment, float t) const = 0;
    virtual float getAttributeValue(uint32_t attribute, float globalT) const = 0;
    float getAttributeValueByName(const char* name, float globalT) const;
    // Recompute the pads, cumulative lengths and total length after the points changed.
    virtual void update() = 0;
    // Recompute the attribute pads after attribute values changed.
    virtual void updateAttributes() = 0;
    virtual std::unique_ptr<Spline> clone() const = 0;

    // Replaces all points. A new count also lays every attribute column out for it: existing
    // entries stay, new ones repeat the last value (0 without any).
    void setControlPoints(uint32_t n, const float* points);
    // As setControlPoints with every point transformed (row vector with translation) by m.
    void setControlPointsTransformed(uint32_t n, const float* points, const Matrix4x4& m);
    // Callers pass an index below getNumControlPoints(); others give (0, 0, 0).
    void getControlPoint(uint32_t index, Vector3& out) const;
    // Without refit the point is replaced. With refit on an interpolating spline the control points
    // are solved so that the curve passes through the point while the curve positions at the other
    // points stay; a failed solve leaves the spline unchanged.
    void setControlPoint(uint32_t index, bool refit, const Vector3& point);
    // Inserts before real position index; attribute columns copy the following point's value (or
    // the preceding one's for a new last point). The caller calls update() afterwards.
    void insertControlPoint(uint32_t index, const Vector3& point);
    // The caller calls update() afterwards.
    void removeControlPoint(uint32_t index);

    // The index of the attribute of that exact (case-sensitive) name, appending a column of zeros
    // when there is none.
    uint32_t addAttribute(const char* name);
    // Ignored unless attribute is valid and n equals the point count.
    void setAttributeValues(uint32_t attribute, const float* values, uint32_t n);
    void setAttributeValue(uint32_t attribute, uint32_t index, bool refit, float value);
    void setAttributeValueByName(const char* name, uint32_t index, float value);
    float getAttributeValueAtPoint(uint32_t attribute, uint32_t index) const;
    float getAttributeValueAtPointByName(const char* name, uint32_t index) const;
    // The empty text when out of range.
    const char* getAttributeName(uint32_t attribute) const;
    void removeAttribute(const char* name);
    void removeAttributeAt(uint32_t attribute);
    // -1 when absent.
    int32_t findAttribute(const char* name) const;

    uint32_t getNumControlPoints() const { return mCount; }
    uint32_t getNumAttributes() const { return static_cast<uint32_t>(mAttributeNames.size()); }
    uint32_t getNumSegments() const { return mCount == 0 ? 0 : (mClosed != 0 ? mCount : mCount - 1); }
    float getTotalLength() const { return mTotalLength; }
    // Arc length from the start to real point i.
    float getCumulativeLength(uint32_t i) const { return mCumulativeLengths[i]; }
    bool isClosed() const { return mClosed != 0; }
    void setClosed(bool closed) { mClosed = closed ? 1 : 0; }

protected:
    // The padded point at storage position i (real point i sits at padBefore + i).
    Vector3 paddedPoint(uint32_t i) const
    {
        return Vector3(mControlPoints[3 * i], mControlPoints[3 * i + 1], mControlPoints[3 * i + 2]);
    }
    void setPaddedPoint(uint32_t i, const Vector3& p)
    {
        mControlPoints[3 * i] = p.x;
        mControlPoints[3 * i + 1] = p.y;
        mControlPoints[3 * i + 2] = p.z;
    }
    uint32_t paddedCount() const { return mPadBefore + mCount + mPadAfter; }
    // A global parameter wrapped into [0, 1) on a closed spline, clamped to [0, 1] on an open one.
    float wrapParameter(float globalT) const;
    // The segment holding global parameter globalT (wrapped or clamped), with the arc length from the
    // start to it in outLength. Needs at least one point.
    uint32_t segmentAtParameter(float globalT, float& outLength) const;
    // Lays every attribute column out for the current count, keeping the real entries.
    void resizeAttributeColumns(uint32_t oldCount);

    int32_t mClosed;
    std::vector<float> mCumulativeLengths;
    std::vector<float> mControlPoints;
    uint32_t mPadBefore;
    uint32_t mPadAfter;
    uint32_t mCount = 0;
    float mTotalLength = 0.0f;
    int32_t mInterpolating;
    std::vector<std::vector<float>> mAttributeValues; // one padded column per attribute
    std::vector<std::string> mAttributeNames;
};

namespace MathUtil
{
// Control points of a closed (closed non-zero) or open uniform cubic B-spline that passes through
// the n given points (packed x, y, z) at its control points' parameters; the coordinates are
// solved independently. False, with the output untouched, when the system is singular or the
// solution is not finite (a non-finite input).
bool fitCubicSplineControlPoints(uint32_t n, const float* points, float* outControlPoints, int32_t closed);
// The same for one value per point. outValues may be values.
bool fitCubicSplineControlValues(uint32_t n, const float* values, float* outValues, int32_t closed);
}
