#include "base/misc/BoundingSphere.h"

#include <cmath>
#include <limits>
#include <list>

#include "base/misc/CullingBody.h"
#include "base/misc/Matrix4x4.h"

namespace bounding_sphere_detail
{
struct Point3d
{
    double v[3];
};

// The ball spanned by a support set of at most four points, kept incrementally: each push makes
// the smallest ball through the pushed points, pop drops the last one (the ball stays until the
// next push at that level). Gärtner's formulation, in double precision.
class SupportBall
{
public:
    void reset()
    {
        mCount = 0;
        for (double& c : mCentres[0])
            c = 0.0;
        mCurrentCentre = mCentres[0];
        mCurrentSqrRadius = -1.0;
    }

    uint32_t size() const { return mCount; }
    const double* centre() const { return mCurrentCentre; }
    double squaredRadius() const { return mCurrentSqrRadius; }

    double excess(const Point3d& p) const
    {
        double e = -mCurrentSqrRadius;
        for (int k = 0; k < 3; ++k)
            e += (p.v[k] - mCurrentCentre[k]) * (p.v[k] - mCurrentCentre[k]);
        return e;
    }

    bool push(const Point3d& p)
    {
        const uint32_t m = mCount;
        if (m == 0)
        {
            for (int i = 0; i < 3; ++i)
            {
                mOrigin[i] = p.v[i];
                mCentres[0][i] = p.v[i];
            }
            mSqrRadii[0] = 0.0;
        }
        else
        {
            for (int i = 0; i < 3; ++i)
                mV[m][i] = p.v[i] - mOrigin[i];
            for (uint32_t i = 1; i < m; ++i)
            {
                mA[m][i] = 0.0;
                for (int j = 0; j < 3; ++j)
                    mA[m][i] += mV[i][j] * mV[m][j];
                mA[m][i] *= 2.0 / mZ[i];
            }
            for (uint32_t i = 1; i < m; ++i)
            {
                for (int j = 0; j < 3; ++j)
                    mV[m][j] -= mA[m][i] * mV[i][j];
            }
            mZ[m] = 0.0;
            for (int j = 0; j < 3; ++j)
                mZ[m] += mV[m][j] * mV[m][j];
            mZ[m] *= 2.0;
            // An affinely dependent point adds nothing and would divide by almost zero.
            if (mZ[m] < 1e-14 * mCurrentSqrRadius || mZ[m] == 0.0)
                return false;
            double e = -mSqrRadii[m - 1];
            for (int i = 0; i < 3; ++i)
                e += (p.v[i] - mCentres[m - 1][i]) * (p.v[i] - mCentres[m - 1][i]);
            const double f = e / mZ[m];
            for (int i = 0; i < 3; ++i)
                mCentres[m][i] = mCentres[m - 1][i] + f * mV[m][i];
            mSqrRadii[m] = mSqrRadii[m - 1] + e * f / 2.0;
        }
        mCurrentCentre = mCentres[m];
        mCurrentSqrRadius = mSqrRadii[m];
        mCount = m + 1;
        return true;
    }

    void pop() { --mCount; }

private:
    uint32_t mCount = 0;
    double mOrigin[3] = {};
    double mZ[4] = {};
    double mV[4][3] = {};
    double mA[4][4] = {};
    double mCentres[4][3] = {};
    double mSqrRadii[4] = {};
    const double* mCurrentCentre = mCentres[0];
    double mCurrentSqrRadius = -1.0;
};

// Move-to-front recursion with pivoting over a list of points.
class Miniball
{
public:
    using Iterator = std::list<Point3d>::iterator;

    explicit Miniball(std::list<Point3d>&& points) : mPoints(std::move(points)) {}

    void build()
    {
        mBall.reset();
        mSupportEnd = mPoints.begin();
        pivot(mPoints.end());
    }

    const SupportBall& ball() const { return mBall; }

private:
    void moveToFront(Iterator j)
    {
        if (mSupportEnd == j)
            ++mSupportEnd;
        mPoints.splice(mPoints.begin(), mPoints, j);
    }

    void moveToFrontBall(Iterator end)
    {
        mSupportEnd = mPoints.begin();
        if (mBall.size() == 4)
            return;
        for (Iterator k = mPoints.begin(); k != end;)
        {
            Iterator j = k++;
            if (mBall.excess(*j) > 0.0 && mBall.push(*j))
            {
                moveToFrontBall(j);
                mBall.pop();
                moveToFront(j);
            }
        }
    }

    Iterator maxExcess(Iterator from, Iterator end, double& outExcess) const
    {
        outExcess = 0.0;
        Iterator best = from;
        for (Iterator k = from; k != end; ++k)
        {
            double e = mBall.excess(*k);
            if (e > outExcess)
            {
                outExcess = e;
                best = k;
            }
        }
        return best;
    }

    void pivot(Iterator end)
    {
        Iterator t = ++mPoints.begin();
        moveToFrontBall(t);
        double maxE = 0.0;
        double oldSqrRadius = -1.0;
        do
        {
            Iterator p = maxExcess(t, end, maxE);
            if (maxE > 0.0)
            {
                t = mSupportEnd;
                if (t == p)
                    ++t;
                oldSqrRadius = mBall.squaredRadius();
                mBall.push(*p);
                moveToFrontBall(mSupportEnd);
                mBall.pop();
                moveToFront(p);
            }
        } while (maxE > 0.0 && mBall.squaredRadius() > oldSqrRadius);
    }

    std::list<Point3d> mPoints;
    Iterator mSupportEnd;
    SupportBall mBall;
};
}

void BoundingSphere::copyFrom(const BoundingVolume& other)
{
    if (other.getKind() != KIND_SPHERE)
        return;
    const BoundingSphere& sphere = static_cast<const BoundingSphere&>(other);
    mCentre = sphere.mCentre;
    mRadius = sphere.mRadius;
}

void BoundingSphere::clear()
{
    mCentre = Vector3();
    mRadius = 0.0f;
}

void BoundingSphere::merge(const BoundingVolume& other, const Matrix4x4* transform)
{
    if (other.getKind() != KIND_SPHERE)
        return;
    const BoundingSphere& sphere = static_cast<const BoundingSphere&>(other);
    if (!transform)
    {
        mergeSphere(sphere.mCentre, sphere.mRadius);
        return;
    }
    mergeSphere(transform->transformPoint(sphere.mCentre), sphere.mRadius * transform->getMaxScaledAxisLength());
}

void BoundingSphere::mergeSphere(const Vector3& centre, float radius)
{
    if (mRadius == 0.0f || mRadius != mRadius)
    {
        mCentre = centre;
        mRadius = radius;
        return;
    }
    const Vector3 offset = mCentre - centre;
    const float distSq = offset.lengthSquared();
    const float delta = mRadius - radius;
    if (delta * delta >= distSq)
    {
        // One sphere contains the other.
        if (delta < 0.0f)
        {
            mCentre = centre;
            mRadius = radius;
        }
        return;
    }
    const float dist = std::sqrt(distSq);
    const float newRadius = (mRadius + dist + radius) / 2.0f;
    mCentre = centre + offset * ((mRadius + dist - radius) / (2.0f * dist));
    mRadius = newRadius;
}

bool BoundingSphere::intersects(const BoundingVolume& other) const
{
    if (other.getKind() == KIND_SPHERE)
    {
        const BoundingSphere& sphere = static_cast<const BoundingSphere&>(other);
        const float sum = mRadius + sphere.mRadius;
        return sum * sum >= (mCentre - sphere.mCentre).lengthSquared();
    }
    if (other.getKind() == KIND_BOX)
    {
        const BoundingBox& box = static_cast<const BoundingBox&>(other);
        float sum = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float c = mCentre[axis];
            float gap = 0.0f;
            if (c < box.mMin[axis])
                gap = box.mMin[axis] - c;
            else if (c > box.mMax[axis])
                gap = c - box.mMax[axis];
            else
                continue;
            if (gap > mRadius)
                return false;
            sum += gap * gap;
        }
        return sum <= mRadius * mRadius;
    }
    return false;
}

bool BoundingSphere::intersectsCullingBody(const CullingBody& body) const
{
    return body.intersectsSphere(mCentre, mRadius);
}

bool BoundingSphere::intersectsRay(const Vector3& origin, const Vector3& direction) const
{
    const Vector3 toOrigin = origin - mCentre;
    const float b = toOrigin.dot(direction);
    return b * b - (toOrigin.lengthSquared() - mRadius * mRadius) >= 0.0f;
}

bool BoundingSphere::intersectRay(const Vector3& origin, const Vector3& direction, float& outT) const
{
    const Vector3 toOrigin = origin - mCentre;
    const float b = toOrigin.dot(direction);
    const float discriminant = b * b - (toOrigin.lengthSquared() - mRadius * mRadius);
    if (discriminant >= 0.0f)
    {
        outT = -b - std::sqrt(discriminant);
        return true;
    }
    outT = std::numeric_limits<float>::infinity();
    return false;
}

bool BoundingSphere::containsPoint(const Vector3& point) const
{
    return mRadius * mRadius >= (point - mCentre).lengthSquared();
}

void BoundingSphere::transform(const Matrix4x4& m)
{
    mRadius *= m.getMaxScaledAxisLength();
    mCentre = m.transformPoint(mCentre);
}

std::unique_ptr<BoundingVolume> BoundingSphere::clone() const
{
    return std::make_unique<BoundingSphere>(mCentre, mRadius);
}

std::unique_ptr<BoundingSphere> BoundingSphere::createFromPoints(const float* points, uint32_t count)
{
    auto sphere = std::make_unique<BoundingSphere>();
    if (count == 0)
        return sphere;
    std::list<bounding_sphere_detail::Point3d> list;
    for (uint32_t i = 0; i < count; ++i)
        list.push_back({{points[3 * i], points[3 * i + 1], points[3 * i + 2]}});
    bounding_sphere_detail::Miniball miniball(std::move(list));
    miniball.build();
    const double* centre = miniball.ball().centre();
    sphere->mCentre = Vector3(static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2]));
    double sqrRadius = miniball.ball().squaredRadius();
    sphere->mRadius = static_cast<float>(std::sqrt(sqrRadius > 0.0 ? sqrRadius : 0.0));
    return sphere;
}
