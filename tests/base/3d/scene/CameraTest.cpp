#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "base/3d/scene/Camera.h"
#include "base/3d/scene/CameraProjection.h"

namespace camera_test
{
constexpr float kPi = 3.14159265358979f;

void expectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void expectMatrixNear(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element " << r << "," << c;
    }
}
}

TEST(Camera, ConstructionAndClone)
{
    Camera camera("camera", camera_test::kPi / 2.0f, 0.1f, 1000.0f, false, 1.0f, 3);
    EXPECT_TRUE(camera.hasInfiniteFarPlane());
    EXPECT_EQ(camera.getProjectionOffset(), Vector2(0.0f, 0.0f));
    Camera ortho("ortho", 1.0f, 0.5f, 50.0f, true, 20.0f, 0);
    EXPECT_FALSE(ortho.hasInfiniteFarPlane());

    camera.setProjectionOffset(Vector2(0.25f, -0.5f));
    camera.setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    std::unique_ptr<Camera> copy(camera.clone());
    EXPECT_STREQ(copy->getName(), "camera");
    EXPECT_NE(copy->getId(), camera.getId());
    EXPECT_EQ(copy->getFovY(), camera.getFovY());
    EXPECT_EQ(copy->getNearClip(), 0.1f);
    EXPECT_EQ(copy->getFarClip(), 1000.0f);
    EXPECT_EQ(copy->getFastShadowUpdate(), 3);
    EXPECT_EQ(copy->getProjectionOffset(), Vector2(0.0f, 0.0f));
    EXPECT_EQ(copy->getTranslation(), Vector3(1.0f, 2.0f, 3.0f));

    std::unique_ptr<Camera> orthoCopy(ortho.clone());
    EXPECT_TRUE(orthoCopy->isOrthographic());
    EXPECT_EQ(orthoCopy->getOrthographicHeight(), 20.0f);
}

TEST(Camera, ProjectionFromTheCameraFields)
{
    Camera camera("camera", 1.0f, 0.1f, 500.0f, false, 1.0f, 0);
    camera.setProjectionOffset(Vector2(0.1f, -0.2f));
    Matrix4x4 built;
    buildCameraProjection(camera, 1600.0f, 900.0f, built);
    float t = std::tan(0.5f);
    float aspect = 1600.0f / 900.0f;
    Matrix4x4 expected;
    Matrix4x4::setPerspectiveOffCenter(t * aspect * (0.2f - 1.0f), t * aspect * (0.2f + 1.0f), t * (-0.4f - 1.0f),
                                       t * (-0.4f + 1.0f), 0.1f, 500.0f, true, expected);
    camera_test::expectMatrixNear(built, expected);

    Camera ortho("ortho", 1.0f, 1.0f, 100.0f, true, 10.0f, 0);
    buildCameraProjection(ortho, 200.0f, 100.0f, built);
    Matrix4x4::setOrthographicOffCenter(-10.0f, 10.0f, -5.0f, 5.0f, 1.0f, 100.0f, expected);
    camera_test::expectMatrixNear(built, expected);
}

TEST(Camera, PlaceAtDistanceFacesThePoint)
{
    TransformGroup parent("parent");
    parent.setTranslation(Vector3(10.0f, 0.0f, 0.0f));
    parent.setRotation(Vector3(0.0f, 0.5f, 0.0f));
    Camera* camera = new Camera("camera", 1.0f, 0.1f, 100.0f, false, 1.0f, 0);
    parent.insertChild(camera, Node::APPEND);
    camera->setRotation(Vector3(-0.3f, 0.8f, 0.0f));
    Matrix4x4 before = camera->getWorldMatrix();

    Vector3 target(1.0f, 2.0f, 3.0f);
    camera->placeAtDistance(target, 5.0f);
    const Matrix4x4& world = camera->getWorldMatrix();
    Vector3 z = world.getRow(2);
    z.normalize();
    camera_test::expectNear(world.getTranslation(), target + z * 5.0f);
    camera_test::expectNear(world.getRow(2), before.getRow(2));
    // Looking down -z, the camera sees the point straight ahead.
    camera_test::expectNear(world.getTranslation() - z * 5.0f, target);

    camera->placeAtDistance(target, 0.0f);
    camera_test::expectNear(camera->getWorldTranslation(), target);
}

TEST(Camera, YawPitchTurnsInPlaceAndOrbitMovesAroundThePivot)
{
    TransformGroup node("node");
    node.setTranslation(Vector3(0.0f, 0.0f, 10.0f));
    node.rotateYawPitch(0.0f, 0.0f);
    camera_test::expectNear(node.getRotation(), Vector3());

    node.rotateYawPitch(camera_test::kPi / 2.0f, 0.0f);
    camera_test::expectNear(node.getWorldTranslation(), Vector3(0.0f, 0.0f, 10.0f));
    Matrix4x4 yaw;
    Matrix4x4::setRotationFromAxisAngle(yaw, camera_test::kPi / 2.0f, Vector3(0.0f, 1.0f, 0.0f));
    camera_test::expectNear(node.getWorldMatrix().getRow(2), yaw.getRow(2));

    TransformGroup orbiter("orbiter");
    orbiter.setTranslation(Vector3(0.0f, 0.0f, 10.0f));
    orbiter.orbitAroundPoint(camera_test::kPi / 2.0f, 0.0f, Vector3());
    Vector3 expected = yaw.transformPoint(Vector3(0.0f, 0.0f, 10.0f));
    camera_test::expectNear(orbiter.getWorldTranslation(), expected);
    EXPECT_NEAR(orbiter.getWorldTranslation().length(), 10.0f, 1e-4f);

    // Pitching straight down takes the degenerate branch of the angle extraction and stays finite.
    TransformGroup down("down");
    down.rotateYawPitch(0.0f, camera_test::kPi / 2.0f);
    const Vector3& rotation = down.getRotation();
    EXPECT_TRUE(std::isfinite(rotation.x) && std::isfinite(rotation.y) && std::isfinite(rotation.z));
    EXPECT_NEAR(std::fabs(down.getWorldMatrix().m[2][1]), 1.0f, 1e-4f);
}
