#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "base/3d/navigation/DeleteNotifier.h"
#include "base/3d/navigation/Obstacle.h"

namespace obstacle_test
{
ObstaclePose pose(float time, float x, float z, float tx, float tz, float value = 0.0f)
{
    ObstaclePose p;
    p.time = time;
    p.value = value;
    p.positionX = x;
    p.positionZ = z;
    p.tangentX = tx;
    p.tangentZ = tz;
    return p;
}

TEST(ObstacleTest, ConstructionSetsShapesPathsAndKinds)
{
    EvasiveObstacle agent(3, 1.0f, 2.5f, 0);
    ASSERT_EQ(agent.shapes.size(), 3u);
    EXPECT_EQ(agent.shapes[2].directionZ, 1.0f);
    EXPECT_EQ(agent.shapes[2].halfLength, 2.5f);
    EXPECT_EQ(agent.paths.size(), 3u);
    EXPECT_EQ(agent.kind, Obstacle::KIND_EVASIVE);
    EXPECT_EQ(agent.mustStop, 0);
    EXPECT_TRUE(agent.evadeShapes.empty());

    std::unique_ptr<Obstacle> vehicle = std::make_unique<FixedPathStoppableObstacle>(1, 1.0f, 2.0f, 3);
    EXPECT_EQ(vehicle->kind, Obstacle::KIND_FIXED_PATH_STOPPABLE);
    EXPECT_EQ(vehicle->category, 3);
    EXPECT_EQ(StaticObstacle(1, 0, 0, 1).kind, Obstacle::KIND_STATIC);
    EXPECT_EQ(FixedPathObstacle(1, 0, 0, 2).kind, Obstacle::KIND_FIXED_PATH);
}

TEST(ObstacleTest, BoundsHoldEveryShapeWithItsMargin)
{
    StaticObstacle obstacle(1, 1.0f, 2.0f, 1);
    obstacle.shapes[0].centerX = 10.0f;
    obstacle.shapes[0].centerZ = 20.0f;
    obstacle.shapes[0].margin = 0.5f;
    float b[4];
    obstacle.getBounds(b);
    EXPECT_FLOAT_EQ(b[0], 8.5f);
    EXPECT_FLOAT_EQ(b[1], 17.5f);
    EXPECT_FLOAT_EQ(b[2], 11.5f);
    EXPECT_FLOAT_EQ(b[3], 22.5f);

    obstacle.shapes[0].directionX = 1.0f;
    obstacle.shapes[0].directionZ = 0.0f;
    obstacle.getBounds(b);
    EXPECT_FLOAT_EQ(b[0], 7.5f);
    EXPECT_FLOAT_EQ(b[1], 18.5f);
    EXPECT_FLOAT_EQ(b[2], 12.5f);
    EXPECT_FLOAT_EQ(b[3], 21.5f);

    StaticObstacle empty(0, 1.0f, 1.0f, 1);
    empty.getBounds(b);
    EXPECT_EQ(b[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(b[2], -std::numeric_limits<float>::infinity());
}

TEST(ObstaclePathTest, PoseAtTheEndsOfThePath)
{
    ObstaclePath path;
    ObstaclePose out;
    EXPECT_FALSE(path.getPoseAtTime(0.0f, out));

    path.poses.push_back(pose(0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 0.25f));
    for (float t : {-1.0f, 0.0f, 5.0f})
    {
        ASSERT_TRUE(path.getPoseAtTime(t, out));
        EXPECT_EQ(out.positionX, 1.0f);
        EXPECT_EQ(out.value, 0.25f);
    }

    path.deceleration = 2.0f;
    path.poses.push_back(pose(2.0f, 5.0f, 2.0f, 4.0f, 0.0f, 1.0f));
    for (float t : {2.0f, 2.5f, 100.0f})
    {
        ASSERT_TRUE(path.getPoseAtTime(t, out));
        EXPECT_EQ(out.positionX, 5.0f) << t;
        EXPECT_EQ(out.tangentX, 4.0f) << t;
        EXPECT_EQ(out.value, 1.0f) << t;
    }
    // Before the first pose the fraction is clamped to 0.
    ASSERT_TRUE(path.getPoseAtTime(-3.0f, out));
    EXPECT_FLOAT_EQ(out.positionX, 1.0f);
}

TEST(ObstaclePathTest, DeceleratingMotionAlongTheSegment)
{
    // From speed a * T to rest at the last pose, 4 m along +X in 2 s: a = 2, tangents 4 long.
    ObstaclePath path;
    path.poses.push_back(pose(0.0f, 0.0f, 0.0f, 4.0f, 0.0f, 0.0f));
    path.poses.push_back(pose(2.0f, 4.0f, 0.0f, 4.0f, 0.0f, 2.0f));
    path.deceleration = 2.0f;
    ObstaclePose out;
    // At 1 s: distance 2 * 2 * 1 - 2 * 1 / 2 = 3, f = 0.75; a straight Hermite with tangents equal to
    // the chord is linear, so x = 3.
    ASSERT_TRUE(path.getPoseAtTime(1.0f, out));
    EXPECT_NEAR(out.positionX, 3.0f, 1e-5f);
    EXPECT_NEAR(out.positionZ, 0.0f, 1e-6f);
    EXPECT_NEAR(out.tangentX, 4.0f, 1e-5f);
    EXPECT_NEAR(out.value, 1.5f, 1e-6f);

    // Without deceleration nothing is travelled: the first pose of the segment.
    path.deceleration = 0.0f;
    ASSERT_TRUE(path.getPoseAtTime(1.0f, out));
    EXPECT_EQ(out.positionX, 0.0f);
    EXPECT_EQ(out.value, 0.0f);
}

TEST(ObstaclePathTest, ZeroTangentStandsStillInsteadOfDividingByZero)
{
    ObstaclePath path;
    path.poses.push_back(pose(0.0f, 1.0f, 1.0f, 0.0f, 0.0f));
    path.poses.push_back(pose(2.0f, 4.0f, 1.0f, 3.0f, 0.0f));
    path.deceleration = 2.0f;
    ObstaclePose out;
    ASSERT_TRUE(path.getPoseAtTime(1.0f, out));
    EXPECT_EQ(out.positionX, 1.0f);
    EXPECT_EQ(out.positionZ, 1.0f);
    EXPECT_EQ(path.getCurvatureAtTime(1.0f), std::numeric_limits<float>::infinity());
}

TEST(ObstaclePathTest, Curvature)
{
    ObstaclePath path;
    EXPECT_EQ(path.getCurvatureAtTime(0.0f), 0.0f);
    path.poses.push_back(pose(0.0f, 0.0f, 0.0f, 4.0f, 0.0f));
    EXPECT_EQ(path.getCurvatureAtTime(0.0f), 0.0f);
    path.poses.push_back(pose(2.0f, 4.0f, 0.0f, 4.0f, 0.0f));
    path.deceleration = 2.0f;
    for (float t : {0.0f, 0.5f, 1.0f, 3.0f})
        EXPECT_EQ(path.getCurvatureAtTime(t), 0.0f) << t;

    // A quarter turn to the left (+X then +Z): positive curvature near 1 / radius in the middle.
    ObstaclePath turn;
    const float r = 10.0f;
    const float k = r * 1.5708f;
    turn.poses.push_back(pose(0.0f, 0.0f, 0.0f, k, 0.0f));
    turn.poses.push_back(pose(2.0f, r, r, 0.0f, k));
    turn.deceleration = k / 2.0f;
    // Halfway along in distance: b with 2ab - ab^2/2 = k/2, a = k/2 -> b = 2 - sqrt(2).
    const float curvature = turn.getCurvatureAtTime(2.0f - std::sqrt(2.0f));
    EXPECT_NEAR(curvature, 1.0f / r, 0.01f);
}

class Listener : public DeleteNotifier::IDeleteListener
{
public:
    void onDeleted(DeleteNotifier* notifier) override
    {
        seen.push_back(notifier);
        if (removeSelf)
            notifier->removeListener(this);
    }
    std::vector<DeleteNotifier*> seen;
    bool removeSelf = false;
};

TEST(DeleteNotifierTest, ListenersAreToldInOrderAndMayUnregister)
{
    Listener a;
    Listener b;
    a.removeSelf = true;
    DeleteNotifier* pointer = nullptr;
    {
        auto notifier = std::make_unique<DeleteNotifier>();
        pointer = notifier.get();
        notifier->addListener(&a);
        notifier->addListener(&b);
        notifier->addListener(&b);
    }
    ASSERT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(a.seen[0], pointer);
    EXPECT_EQ(b.seen.size(), 2u);

    { DeleteNotifier empty; }

    DeleteNotifier notifier;
    notifier.addListener(&a);
    notifier.addListener(&b);
    notifier.addListener(&a);
    notifier.removeListener(&a);
    ASSERT_EQ(notifier.listeners.size(), 2u);
    EXPECT_EQ(notifier.listeners[0], &b);
    EXPECT_EQ(notifier.listeners[1], &a);
    notifier.listeners.clear();
}
} // namespace obstacle_test
