#pragma once
// Things a planned vehicle must keep clear of, as the dynamic avoidance sees them: oriented
// rectangles in the ground plane of the vehicle navigation map (map space, X and Z, metres) and, for
// things that move, one predicted path per rectangle (times in seconds from when the path was
// written). Owners create an obstacle, fill in its shapes, paths and flags, hand it to the avoidance
// context (which does not own it) and delete it through the base pointer.
#include <cstdint>
#include <vector>

struct ObstacleShape
{
    float centerX = 0.0f;
    float centerZ = 0.0f;
    // The forward axis, a unit vector.
    float directionX = 0.0f;
    float directionZ = 1.0f;
    float halfWidth = 0.0f;
    float halfLength = 0.0f;
    // Added to both half extents.
    float margin = 0.0f;
};

struct ObstaclePose
{
    float time = 0.0f;
    // The rectangle's margin at this time.
    float value = 0.0f;
    float positionX = 0.0f;
    float positionZ = 0.0f;
    // The Hermite tangent here; writers make its length the distance to the next pose, so that the
    // segment parameter is proportional to distance.
    float tangentX = 0.0f;
    float tangentZ = 0.0f;
};

class ObstaclePath
{
public:
    // The predicted position, tangent and value at time t (out.time = t). A time at or past the last
    // pose gives the last pose; the object decelerates at a constant rate to rest at the last pose.
    // False, out untouched, for a path without poses.
    bool getPoseAtTime(float t, ObstaclePose& out) const;
    // The signed curvature in the ground plane at time t: 0 with fewer than two poses, +infinity
    // where the path's tangent vanishes.
    float getCurvatureAtTime(float t) const;

    // In increasing time.
    std::vector<ObstaclePose> poses;
    // From the path point to the rectangle's centre along the travel direction.
    float offset = 0.0f;
    // Metres per second squared.
    float deceleration = 0.0f;
    // The rectangle faces against the path tangent.
    uint8_t reversed = 0;

private:
    // The fraction of segment [p0, p0 + 1] travelled at time t, in [0, 1].
    float getSegmentFraction(size_t p0, float t) const;
};

class Obstacle
{
public:
    enum Kind : int32_t
    {
        KIND_STATIC = 0,
        KIND_FIXED_PATH = 1,
        KIND_FIXED_PATH_STOPPABLE = 2,
        KIND_EVASIVE = 3,
    };

    // shapeCount rectangles centred at the origin, facing +Z, with the given half extents and no
    // margin. category is the interaction group (0 to 15).
    Obstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category, int32_t kind);
    virtual ~Obstacle() = default;

    // The axis-aligned box (minX, minZ, maxX, maxZ) holding every shape with its margin; without
    // shapes the inverted infinite box.
    void getBounds(float out[4]) const;

    std::vector<ObstacleShape> shapes;
    int32_t category;
    int32_t kind;
};

class StaticObstacle : public Obstacle
{
public:
    StaticObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category);
    ~StaticObstacle() override = default;
};

class DynamicObstacle : public Obstacle
{
public:
    // One empty path per shape.
    DynamicObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category, int32_t kind);
    ~DynamicObstacle() override = default;

    std::vector<ObstaclePath> paths;
    uint8_t isPassable = 0;
};

class FixedPathObstacle : public DynamicObstacle
{
public:
    FixedPathObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category);
    ~FixedPathObstacle() override = default;
};

class StoppableObstacle : public DynamicObstacle
{
public:
    StoppableObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category, int32_t kind);
    ~StoppableObstacle() override = default;

    // Set by the avoidance pass when this obstacle has to stop.
    uint8_t mustStop = 0;
};

class FixedPathStoppableObstacle : public StoppableObstacle
{
public:
    FixedPathStoppableObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category);
    ~FixedPathStoppableObstacle() override = default;
};

class EvasiveObstacle : public StoppableObstacle
{
public:
    EvasiveObstacle(uint32_t shapeCount, float halfWidth, float halfLength, int32_t category);
    ~EvasiveObstacle() override = default;

    // Filled by the avoidance pass with the predicted rectangles to steer around.
    std::vector<ObstacleShape> evadeShapes;
};
