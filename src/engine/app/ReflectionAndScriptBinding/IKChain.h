#pragma once
// The native object of the script class IKChain: a chain of joints from the root (joint 0) to the
// end, each bound to a transform group with rotation limits, that the solver poses so that the
// end reaches a target. The chain references its transform groups but does not own them.
#include <cstdint>
#include <vector>

#include "base/misc/Matrix4x4.h"
#include "base/misc/Quaternion.h"

class TransformGroup;

class IKChain
{
public:
    // Longest chain a script may build; a joint count beyond it (a negative count arrives as a huge
    // unsigned one) is refused instead of exhausting memory.
    static constexpr uint32_t MAX_JOINTS = 0x10000u;

    // The rotation ranges turned into bounds around the middle of each range.
    struct LimitRecord
    {
        float xLower = 0.0f;
        float xUpper = 0.0f;
        // The rest orientation turned by the middle of each range.
        Quaternion centre;
        float yBound = 0.0f;
        float zBound = 0.0f;
    };

    struct Joint
    {
        // Minimum and maximum rotation about x, y and z in radians.
        float minRotation[3] = {0.0f, 0.0f, 0.0f};
        float maxRotation[3] = {0.0f, 0.0f, 0.0f};
        LimitRecord limits;
        Quaternion restOrientation;
        // The joint's local transform; for joint 0 the world transform of its group.
        Matrix4x4 transform;
        // Radians per solver step; 0 for no limit.
        float maxStepAngle = 0.0f;
    };

    // numJoints neutral joints: no group, identity transform, zero-width ranges.
    explicit IKChain(uint32_t numJoints);

    uint32_t getNumJoints() const { return uint32_t(mJoints.size()); }
    std::vector<Joint>& getJoints() { return mJoints; }
    std::vector<TransformGroup*>& getTransformGroups() { return mTransformGroups; }
    // The joint at which the next solve continues its sweep.
    uint32_t getResumeIndex() const { return mResumeIndex; }
    void setResumeIndex(uint32_t index) { mResumeIndex = index; }

private:
    std::vector<Joint> mJoints;
    std::vector<TransformGroup*> mTransformGroups;
    uint32_t mResumeIndex;
};
