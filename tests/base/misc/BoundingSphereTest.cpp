#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "base/misc/BoundingSphere.h"
#include "base/misc/Frustum.h"
#include "base/misc/Matrix4x4.h"

namespace bounding_sphere_test
{
// A volume of the box kind, for the sphere's box test.
class TestBox : public BoundingBox
{
public:
    TestBox(const Vector3& minCorner, const Vector3& maxCorner) : BoundingBox(minCorner, maxCorner) {}
    void copyFrom(const BoundingVolume&) override {}
    void clear() override {}
    void merge(const BoundingVolume&, const Matrix4x4*) override {}
    bool intersects(const BoundingVolume&) const override { return false; }
    bool intersectsCullingBody(const CullingBody&) const override { return false; }
    bool intersectsRay(const Vector3&, const Vector3&) const override { return false; }
    bool intersectRay(const Vector3&, const Vector3&, float&) const override { return false; }
    bool containsPoint(const Vector3&) const override { return false; }
    void transform(const Matrix4x4&) override {}
    std::unique_ptr<BoundingVolume> clone() const override { return nullptr; }
};

// A volume of an unknown kind: operations that take it do nothing.
class OtherKindVolume : public TestBox
{
public:
    OtherKindVolume() : TestBox(Vector3(), Vector3()) { mKind = 2; }
};
}

TEST(BoundingSphere, MergeGrowsToEncloseBoth)
{
    BoundingSphere s;
    s.mergeSphere(Vector3(5, 0, 0), 0.0f);
    EXPECT_EQ(s.mCentre, Vector3(5, 0, 0));
    EXPECT_EQ(s.mRadius, 0.0f);
    // Still empty (radius 0), so the next sphere is adopted as it is.
    s.mergeSphere(Vector3(0, 0, 0), 1.0f);
    EXPECT_EQ(s.mCentre, Vector3(0, 0, 0));
    EXPECT_EQ(s.mRadius, 1.0f);

    s.mergeSphere(Vector3(3, 0, 0), 1.0f);
    EXPECT_EQ(s.mCentre, Vector3(1.5f, 0, 0));
    EXPECT_EQ(s.mRadius, 2.5f);

    // Contained spheres leave it bit for bit; a containing one is adopted.
    const BoundingSphere before = s;
    s.mergeSphere(Vector3(1.7f, 0.3f, -0.2f), 0.9f);
    EXPECT_EQ(std::memcmp(&s.mCentre, &before.mCentre, sizeof(Vector3)), 0);
    EXPECT_EQ(s.mRadius, before.mRadius);
    s.mergeSphere(Vector3(1, 0, 0), 10.0f);
    EXPECT_EQ(s.mCentre, Vector3(1, 0, 0));
    EXPECT_EQ(s.mRadius, 10.0f);

    // Through the interface, with a transform scaling by (1, 3, 2): the radius grows by 3.
    BoundingSphere target;
    Matrix4x4 transform;
    Matrix4x4::compose(transform, Vector3(0.3f, 0, 0), Vector3(1, 3, 2), Vector3(10, 0, 0));
    target.merge(BoundingSphere(Vector3(0, 0, 0), 2.0f), &transform);
    EXPECT_EQ(target.mCentre, Vector3(10, 0, 0));
    EXPECT_FLOAT_EQ(target.mRadius, 6.0f);

    // Volumes of other kinds are ignored.
    target.merge(bounding_sphere_test::TestBox(Vector3(-100, -100, -100), Vector3(100, 100, 100)), nullptr);
    target.copyFrom(bounding_sphere_test::TestBox(Vector3(-100, -100, -100), Vector3(100, 100, 100)));
    EXPECT_FLOAT_EQ(target.mRadius, 6.0f);
}

TEST(BoundingSphere, IntersectionTests)
{
    const BoundingSphere s(Vector3(0, 0, 0), 1.0f);
    EXPECT_TRUE(s.intersects(BoundingSphere(Vector3(2, 0, 0), 1.0f)));
    EXPECT_FALSE(s.intersects(BoundingSphere(Vector3(2.01f, 0, 0), 1.0f)));
    EXPECT_FALSE(s.intersects(bounding_sphere_test::OtherKindVolume()));

    struct BoxCase
    {
        Vector3 min;
        Vector3 max;
        bool hit;
    };
    const BoxCase boxes[] = {
        {Vector3(1, -5, -5), Vector3(2, 5, 5), true},     // touching a face
        {Vector3(1.01f, -5, -5), Vector3(2, 5, 5), false},
        {Vector3(0.7f, 0.7f, -1), Vector3(2, 2, 1), true},  // corner region, within the radius
        {Vector3(0.75f, 0.75f, 0.75f), Vector3(2, 2, 2), false},  // every gap fits, the sum does not
        {Vector3(-3, -3, -3), Vector3(3, 3, 3), true},    // centre inside
    };
    for (const BoxCase& c : boxes)
        EXPECT_EQ(s.intersects(bounding_sphere_test::TestBox(c.min, c.max)), c.hit) << c.min.x;

    float t = 0.0f;
    EXPECT_TRUE(s.intersectRay(Vector3(0, 0, 0), Vector3(1, 0, 0), t));
    EXPECT_EQ(t, -1.0f);
    EXPECT_TRUE(s.intersectRay(Vector3(-5, 0.5f, 0), Vector3(1, 0, 0), t));
    EXPECT_NEAR(t, 5.0f - std::sqrt(0.75f), 1e-6f);
    EXPECT_FALSE(s.intersectRay(Vector3(-5, 1.5f, 0), Vector3(1, 0, 0), t));
    EXPECT_TRUE(std::isinf(t));
    EXPECT_TRUE(s.intersectsRay(Vector3(5, 0, 0), Vector3(1, 0, 0))) << "the whole line counts";
    EXPECT_FALSE(s.intersectsRay(Vector3(5, 1.5f, 0), Vector3(1, 0, 0)));

    EXPECT_TRUE(s.containsPoint(Vector3(0, 1, 0)));
    EXPECT_FALSE(s.containsPoint(Vector3(0, 1.01f, 0)));

    const float planes[24] = {-1, 0, 0, 10, 1, 0, 0, 10, 0, 1, 0, 10, 0, -1, 0, 10, 0, 0, 1, 10, 0, 0, -1, 10};
    const Frustum frustum(planes);
    EXPECT_TRUE(s.intersectsCullingBody(frustum));
    EXPECT_FALSE(BoundingSphere(Vector3(12, 0, 0), 1.0f).intersectsCullingBody(frustum));
}

TEST(BoundingSphere, TransformCloneAndClear)
{
    BoundingSphere s(Vector3(1, 0, 0), 2.0f);
    Matrix4x4 m;
    Matrix4x4::compose(m, Vector3(0, 0, 1.5707964f), Vector3(2, 0.5f, 1), Vector3(0, 0, 5));
    s.transform(m);
    EXPECT_NEAR(s.mCentre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(s.mCentre.y, 2.0f, 1e-6f);
    EXPECT_NEAR(s.mCentre.z, 5.0f, 1e-6f);
    EXPECT_FLOAT_EQ(s.mRadius, 4.0f);

    std::unique_ptr<BoundingVolume> copy = s.clone();
    ASSERT_EQ(copy->getKind(), BoundingVolume::KIND_SPHERE);
    EXPECT_EQ(static_cast<BoundingSphere&>(*copy).mRadius, s.mRadius);
    copy->clear();
    EXPECT_EQ(static_cast<BoundingSphere&>(*copy).mRadius, 0.0f);
    EXPECT_EQ(static_cast<BoundingSphere&>(*copy).mCentre, Vector3(0, 0, 0));
}

TEST(BoundingSphere, SmallestSphereAroundPoints)
{
    EXPECT_EQ(BoundingSphere::createFromPoints(nullptr, 0)->mRadius, 0.0f);

    const float one[3] = {1, 2, 3};
    auto single = BoundingSphere::createFromPoints(one, 1);
    EXPECT_EQ(single->mCentre, Vector3(1, 2, 3));
    EXPECT_EQ(single->mRadius, 0.0f);

    const float two[6] = {0, 0, 0, 4, 0, 2};
    auto pair = BoundingSphere::createFromPoints(two, 2);
    EXPECT_NEAR(pair->mCentre.x, 2.0f, 1e-6f);
    EXPECT_NEAR(pair->mCentre.z, 1.0f, 1e-6f);
    EXPECT_NEAR(pair->mRadius, std::sqrt(5.0f), 1e-6f);

    float cube[24];
    for (int i = 0; i < 8; ++i)
    {
        cube[3 * i] = static_cast<float>(i & 1);
        cube[3 * i + 1] = static_cast<float>((i >> 1) & 1);
        cube[3 * i + 2] = static_cast<float>((i >> 2) & 1);
    }
    auto box = BoundingSphere::createFromPoints(cube, 8);
    EXPECT_NEAR(box->mCentre.x, 0.5f, 1e-6f);
    EXPECT_NEAR(box->mCentre.y, 0.5f, 1e-6f);
    EXPECT_NEAR(box->mCentre.z, 0.5f, 1e-6f);
    EXPECT_NEAR(box->mRadius, std::sqrt(3.0f) / 2.0f, 1e-6f);

    // A cloud with a few far points: everything inside, and the sphere no larger than the merged
    // sphere of the same points (which is never smaller than the smallest one).
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 3.0f);
    std::vector<float> cloud;
    BoundingSphere merged;
    for (int i = 0; i < 500; ++i)
    {
        const Vector3 p(normal(random), normal(random) * 0.5f, normal(random) + (i % 97 == 0 ? 20.0f : 0.0f));
        cloud.insert(cloud.end(), {p.x, p.y, p.z});
        merged.mergeSphere(p, 1e-30f);
    }
    auto smallest = BoundingSphere::createFromPoints(cloud.data(), 500);
    uint32_t onBoundary = 0;
    for (int i = 0; i < 500; ++i)
    {
        const Vector3 p(cloud[3 * i], cloud[3 * i + 1], cloud[3 * i + 2]);
        const float distance = (p - smallest->mCentre).length();
        EXPECT_LE(distance, smallest->mRadius * (1.0f + 1e-5f));
        onBoundary += distance > smallest->mRadius * (1.0f - 1e-5f) ? 1 : 0;
    }
    EXPECT_GE(onBoundary, 2u);
    EXPECT_LE(smallest->mRadius, merged.mRadius);
}
