#include "base/misc/Spline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/misc/Matrix4x4.h"
#include "base/misc/NumericSolvers.h"

namespace spline_detail
{
// The collocation matrix of a uniform cubic B-spline through its own control points' parameters,
// column-major: a curve point there is (c[i-1] + 4 c[i] + c[i+1]) / 6. An open spline's reflected
// end pads make its ends pass exactly through the end points; a closed one wraps.
std::vector<float> buildCollocationMatrix(uint32_t n, bool closed)
{
    std::vector<float> a(static_cast<size_t>(n) * n, 0.0f);
    auto at = [&a, n](uint32_t r, uint32_t c) -> float& { return a[r + static_cast<size_t>(n) * c]; };
    if (n == 1)
    {
        at(0, 0) = 1.0f;
        return a;
    }
    for (uint32_t i = 1; i + 1 < n; ++i)
    {
        at(i, i - 1) = 1.0f / 6.0f;
        at(i, i) = 2.0f / 3.0f;
        at(i, i + 1) = 1.0f / 6.0f;
    }
    if (!closed)
    {
        at(0, 0) = 1.0f;
        at(n - 1, n - 1) = 1.0f;
        return a;
    }
    // Accumulated, so that two points (where the neighbours coincide) sum their weights.
    at(0, 0) += 2.0f / 3.0f;
    at(0, 1) += 1.0f / 6.0f;
    at(0, n - 1) += 1.0f / 6.0f;
    at(n - 1, 0) += 1.0f / 6.0f;
    at(n - 1, n - 2) += 1.0f / 6.0f;
    at(n - 1, n - 1) += 2.0f / 3.0f;
    return a;
}

// Solves the collocation system for `dimension` interleaved coordinates.
bool fitInterleaved(uint32_t n, uint32_t dimension, const float* values, float* out, int32_t closed)
{
    if (n == 0)
        return true;
    std::vector<float> matrix = buildCollocationMatrix(n, closed != 0);
    std::vector<float> scales(n);
    std::vector<uint32_t> permutation(n);
    if (!MathUtil::decomposeLU(n, matrix.data(), scales.data(), matrix.data(), permutation.data()))
        return false;
    std::vector<float> rhs(n);
    std::vector<float> solution(static_cast<size_t>(n) * dimension);
    for (uint32_t d = 0; d < dimension; ++d)
    {
        for (uint32_t i = 0; i < n; ++i)
            rhs[i] = values[static_cast<size_t>(i) * dimension + d];
        std::vector<float> column(n);
        MathUtil::solveLU(n, matrix.data(), permutation.data(), rhs.data(), column.data());
        for (uint32_t i = 0; i < n; ++i)
            solution[static_cast<size_t>(i) * dimension + d] = column[i];
    }
    // A non-finite value (from a non-finite input) would spread to every control point.
    for (const float value : solution)
    {
        if (!std::isfinite(value))
            return false;
    }
    std::memcpy(out, solution.data(), solution.size() * sizeof(float));
    return true;
}
}

namespace MathUtil
{
bool fitCubicSplineControlPoints(uint32_t n, const float* points, float* outControlPoints, int32_t closed)
{
    return spline_detail::fitInterleaved(n, 3, points, outControlPoints, closed);
}

bool fitCubicSplineControlValues(uint32_t n, const float* values, float* outValues, int32_t closed)
{
    return spline_detail::fitInterleaved(n, 1, values, outValues, closed);
}
}

Spline::Spline(int32_t closed, uint32_t padBefore, uint32_t padAfter, int32_t interpolating)
    : mClosed(closed), mControlPoints(3 * static_cast<size_t>(padBefore + padAfter), 0.0f), mPadBefore(padBefore),
      mPadAfter(padAfter), mInterpolating(interpolating)
{
}

Spline::~Spline() = default;

float Spline::wrapParameter(float globalT) const
{
    return mClosed == 1 ? globalT - std::floor(globalT) : std::clamp(globalT, 0.0f, 1.0f);
}

uint32_t Spline::segmentAtParameter(float globalT, float& outLength) const
{
    outLength = wrapParameter(globalT) * mTotalLength;
    // The segment starts at the last cumulative length below the arc length.
    const auto lo = static_cast<uint32_t>(
        std::lower_bound(mCumulativeLengths.begin(), mCumulativeLengths.end(), outLength) - mCumulativeLengths.begin());
    return lo == 0 ? 0 : lo - 1;
}

void Spline::resizeAttributeColumns(uint32_t oldCount)
{
    for (std::vector<float>& column : mAttributeValues)
    {
        std::vector<float> resized(paddedCount(), 0.0f);
        const uint32_t kept = std::min(oldCount, mCount);
        for (uint32_t i = 0; i < kept; ++i)
            resized[mPadBefore + i] = column[mPadBefore + i];
        const float last = kept > 0 ? column[mPadBefore + kept - 1] : 0.0f;
        for (uint32_t i = kept; i < mCount; ++i)
            resized[mPadBefore + i] = last;
        column = std::move(resized);
    }
}

void Spline::setControlPoints(uint32_t n, const float* points)
{
    if (n != mCount)
    {
        const uint32_t oldCount = mCount;
        mCount = n;
        mControlPoints.assign(3 * static_cast<size_t>(paddedCount()), 0.0f);
        // Columns laid out for the old count would be read past their end by the new segments.
        resizeAttributeColumns(oldCount);
    }
    if (n > 0)
        std::memcpy(&mControlPoints[3 * static_cast<size_t>(mPadBefore)], points, 3 * sizeof(float) * n);
    update();
    if (!mAttributeValues.empty())
        updateAttributes();
}

void Spline::setControlPointsTransformed(uint32_t n, const float* points, const Matrix4x4& m)
{
    std::vector<float> moved(3 * static_cast<size_t>(n));
    for (uint32_t i = 0; i < n; ++i)
    {
        const Vector3 p = m.transformPoint(Vector3(points[3 * i], points[3 * i + 1], points[3 * i + 2]));
        moved[3 * i] = p.x;
        moved[3 * i + 1] = p.y;
        moved[3 * i + 2] = p.z;
    }
    setControlPoints(n, moved.data());
}

void Spline::getControlPoint(uint32_t index, Vector3& out) const
{
    out = index < mCount ? paddedPoint(mPadBefore + index) : Vector3();
}

void Spline::setControlPoint(uint32_t index, bool refit, const Vector3& point)
{
    if (index >= mCount)
        return;
    const bool isEnd = index == 0 || index == mCount - 1;
    if (refit && mInterpolating != 1)
        return;
    if (!refit || (isEnd && mClosed == 0))
    {
        setPaddedPoint(mPadBefore + index, point);
        update();
        return;
    }

    const uint32_t n = mCount;
    std::vector<float> values(3 * static_cast<size_t>(n));
    for (uint32_t i = 0; i < n; ++i)
    {
        Vector3 position;
        Vector3 tangent;
        evaluate(mTotalLength > 0.0f ? mCumulativeLengths[i] / mTotalLength : 0.0f, position, tangent);
        if (i == index)
            position = point;
        values[3 * i] = position.x;
        values[3 * i + 1] = position.y;
        values[3 * i + 2] = position.z;
    }
    std::vector<float> solved(values.size());
    if (!MathUtil::fitCubicSplineControlPoints(n, values.data(), solved.data(), mClosed))
        return;
    std::memcpy(&mControlPoints[3 * static_cast<size_t>(mPadBefore)], solved.data(), solved.size() * sizeof(float));
    update();
}

void Spline::insertControlPoint(uint32_t index, const Vector3& point)
{
    index = std::min(index, mCount);
    const size_t at = 3 * static_cast<size_t>(mPadBefore + index);
    const float xyz[3] = {point.x, point.y, point.z};
    mControlPoints.insert(mControlPoints.begin() + static_cast<std::ptrdiff_t>(at), xyz, xyz + 3);
    for (std::vector<float>& column : mAttributeValues)
    {
        float value = 0.0f;
        if (index < mCount)
            value = column[mPadBefore + index];
        else if (mCount > 0)
            value = column[mPadBefore + mCount - 1];
        column.insert(column.begin() + mPadBefore + index, value);
    }
    ++mCount;
    // The attribute pads only depend on the columns, so they are kept current here; the point pads
    // and lengths wait for the caller's update().
    if (!mAttributeValues.empty())
        updateAttributes();
}

void Spline::removeControlPoint(uint32_t index)
{
    if (index >= mCount)
        return;
    const size_t at = 3 * static_cast<size_t>(mPadBefore + index);
    mControlPoints.erase(mControlPoints.begin() + static_cast<std::ptrdiff_t>(at),
                         mControlPoints.begin() + static_cast<std::ptrdiff_t>(at + 3));
    for (std::vector<float>& column : mAttributeValues)
        column.erase(column.begin() + mPadBefore + index);
    --mCount;
    if (!mAttributeValues.empty())
        updateAttributes();
}

int32_t Spline::findAttribute(const char* name) const
{
    for (size_t i = 0; i < mAttributeNames.size(); ++i)
    {
        if (mAttributeNames[i] == name)
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t Spline::addAttribute(const char* name)
{
    const int32_t existing = findAttribute(name);
    if (existing >= 0)
        return static_cast<uint32_t>(existing);
    mAttributeValues.emplace_back(paddedCount(), 0.0f);
    mAttributeNames.emplace_back(name);
    return static_cast<uint32_t>(mAttributeNames.size() - 1);
}

void Spline::setAttributeValues(uint32_t attribute, const float* values, uint32_t n)
{
    if (attribute >= getNumAttributes() || n != mCount || n == 0)
        return;
    std::vector<float>& column = mAttributeValues[attribute];
    for (uint32_t i = 0; i < mPadBefore; ++i)
        column[i] = values[0];
    for (uint32_t i = 0; i < n; ++i)
        column[mPadBefore + i] = values[i];
    for (uint32_t i = 0; i < mPadAfter; ++i)
        column[mPadBefore + n + i] = values[n - 1];
    updateAttributes();
}

void Spline::setAttributeValue(uint32_t attribute, uint32_t index, bool refit, float value)
{
    if (attribute >= getNumAttributes() || index >= mCount)
        return;
    if (mInterpolating == 1 && refit)
    {
        std::vector<float> values(mCount);
        for (uint32_t i = 0; i < mCount; ++i)
            values[i] = getAttributeValue(attribute, mTotalLength > 0.0f ? mCumulativeLengths[i] / mTotalLength : 0.0f);
        values[index] = value;
        if (MathUtil::fitCubicSplineControlValues(mCount, values.data(), values.data(), mClosed))
            setAttributeValues(attribute, values.data(), mCount);
        return;
    }
    mAttributeValues[attribute][mPadBefore + index] = value;
    updateAttributes();
}

void Spline::setAttributeValueByName(const char* name, uint32_t index, float value)
{
    const int32_t attribute = findAttribute(name);
    if (attribute < 0 || index >= mCount)
        return;
    mAttributeValues[static_cast<uint32_t>(attribute)][mPadBefore + index] = value;
    updateAttributes();
}

float Spline::getAttributeValueAtPoint(uint32_t attribute, uint32_t index) const
{
    if (attribute >= getNumAttributes() || index >= mCount)
        return 0.0f;
    return mAttributeValues[attribute][mPadBefore + index];
}

float Spline::getAttributeValueAtPointByName(const char* name, uint32_t index) const
{
    const int32_t attribute = findAttribute(name);
    return attribute < 0 ? 0.0f : getAttributeValueAtPoint(static_cast<uint32_t>(attribute), index);
}

const char* Spline::getAttributeName(uint32_t attribute) const
{
    return attribute < getNumAttributes() ? mAttributeNames[attribute].c_str() : "";
}

void Spline::removeAttribute(const char* name)
{
    const int32_t attribute = findAttribute(name);
    if (attribute >= 0)
        removeAttributeAt(static_cast<uint32_t>(attribute));
}

void Spline::removeAttributeAt(uint32_t attribute)
{
    if (attribute >= getNumAttributes())
        return;
    mAttributeValues.erase(mAttributeValues.begin() + attribute);
    mAttributeNames.erase(mAttributeNames.begin() + attribute);
}

float Spline::getAttributeValueByName(const char* name, float globalT) const
{
    const int32_t attribute = findAttribute(name);
    return attribute < 0 ? 0.0f : getAttributeValue(static_cast<uint32_t>(attribute), globalT);
}
