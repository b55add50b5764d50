#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/3d/animation/AnimationKeyframe.h"
#include "base/3d/animation/AnimationTrack.h"
#include "support/CaptureLogSink.h"

namespace animation_track_test
{
// A track of translation keyframes at the given times, each with the given interpolation flags.
std::unique_ptr<AnimationTrack> makeTrack(const std::vector<float>& times, uint16_t easeFlags = 0)
{
    auto track = std::make_unique<AnimationTrack>();
    for (float time : times)
    {
        Vector3 translation(time, 0.0f, 0.0f);
        const uint16_t flags = AnimationKeyframe::FLAG_TRANSLATION | AnimationKeyframe::FLAG_VISIBLE | easeFlags;
        AnimationKeyframe* keyframe = AnimationKeyframe::create(time, flags, &translation, nullptr, nullptr);
        EXPECT_TRUE(track->addKeyframe(keyframe));
    }
    track->buildTimeIndex();
    return track;
}

void expectWeights(const AnimationTrack& track, float t, float r, float s)
{
    EXPECT_FLOAT_EQ(track.getTranslationWeight(), t);
    EXPECT_FLOAT_EQ(track.getRotationWeight(), r);
    EXPECT_FLOAT_EQ(track.getScaleWeight(), s);
}
} // namespace animation_track_test

using animation_track_test::expectWeights;
using animation_track_test::makeTrack;

TEST(AnimationKeyframeTest, RecordsHoldOnlyThePresentChannelsAtTheirOffsets)
{
    Vector3 translation(1.0f, 2.0f, 3.0f);
    Vector3 scale(4.0f, 5.0f, 6.0f);
    int16_t rotation[4] = {1, -2, 3, 32767};
    struct Case
    {
        uint16_t flags;
        uint32_t size;
        uint8_t rotationOffset;
        uint8_t scaleOffset;
    };
    const Case cases[] = {
        {0, 8, 0, 0},
        {AnimationKeyframe::FLAG_TRANSLATION, 20, 12, 12},
        {AnimationKeyframe::FLAG_ROTATION, 16, 0, 8},
        {AnimationKeyframe::FLAG_SCALE, 20, 0, 0},
        {AnimationKeyframe::FLAG_ROTATION | AnimationKeyframe::FLAG_SCALE, 28, 0, 8},
        {AnimationKeyframe::FLAG_TRANSLATION | AnimationKeyframe::FLAG_ROTATION | AnimationKeyframe::FLAG_SCALE, 40,
         12, 20},
    };
    for (const Case& c : cases)
    {
        AnimationKeyframe* keyframe = AnimationKeyframe::create(0.5f, c.flags, &translation, rotation, &scale);
        EXPECT_EQ(keyframe->getSize(), c.size) << c.flags;
        EXPECT_EQ(keyframe->rotationOffset, c.rotationOffset) << c.flags;
        EXPECT_EQ(keyframe->scaleOffset, c.scaleOffset) << c.flags;
        if (keyframe->hasTranslation())
        {
            EXPECT_EQ(keyframe->getTranslation(), translation);
        }
        if (keyframe->hasScale())
        {
            EXPECT_EQ(keyframe->getScale(), scale);
        }
        if (keyframe->hasRotation())
        {
            int16_t back[4];
            keyframe->getRotationComponents(back);
            EXPECT_EQ(std::vector<int16_t>(back, back + 4), std::vector<int16_t>(rotation, rotation + 4));
        }
        AnimationKeyframe::destroy(keyframe);
    }
}

TEST(AnimationKeyframeTest, QuarterTurnAboutXQuantisesToTheExpectedComponents)
{
    const float halfPi = 1.57079632679f;
    int16_t components[4];
    AnimationKeyframe::quantizeRotation(AnimationKeyframe::eulerToQuaternion(halfPi, 0.0f, 0.0f), components);
    EXPECT_EQ(components[0], 23170);
    EXPECT_EQ(components[1], 0);
    EXPECT_EQ(components[2], 0);
    EXPECT_EQ(components[3], 23170);

    // Rounding is half away from zero and never wraps past the int16 range.
    AnimationKeyframe::quantizeRotation(Quaternion(1.0f, -1.0f, 0.5f / 32767.0f, -0.5f / 32767.0f), components);
    EXPECT_EQ(components[0], -32767);
    EXPECT_EQ(components[1], 1);
    EXPECT_EQ(components[2], -1);
    EXPECT_EQ(components[3], 32767);
}

TEST(AnimationKeyframeTest, EulerAnglesApplyAboutXThenYThenZ)
{
    // A quarter turn about X then one about Z: (0, 1, 0) goes to (0, 0, 1), which Z leaves alone;
    // in the other order it would end at (-1, 0, 0).
    const float halfPi = 1.57079632679f;
    Quaternion q = AnimationKeyframe::eulerToQuaternion(halfPi, 0.0f, halfPi);
    Vector3 out;
    Quaternion::rotateVector(q, Vector3(0.0f, 1.0f, 0.0f), out);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 0.0f, 1e-6f);
    EXPECT_NEAR(out.z, 1.0f, 1e-6f);
}

TEST(AnimationTrackTest, KeyframesMustAdvanceInTimeAndKeepTheirChannels)
{
    testutil::CaptureLogSink log;
    AnimationTrack track;
    Vector3 v(1.0f, 1.0f, 1.0f);
    int16_t r[4] = {0, 0, 0, 32767};
    const uint16_t tr = AnimationKeyframe::FLAG_TRANSLATION | AnimationKeyframe::FLAG_ROTATION;
    ASSERT_TRUE(track.addKeyframe(AnimationKeyframe::create(1.0f, tr, &v, r, nullptr)));
    EXPECT_EQ(track.getChannelMask(), tr);

    struct Case
    {
        float time;
        uint16_t flags;
        const char* message;
    };
    const Case refused[] = {
        {1.0f, tr, "Error: Can't add keyframe. Time is not strictly monotonic increasing.\n"},
        {0.5f, tr, "Error: Can't add keyframe. Time is not strictly monotonic increasing.\n"},
        {2.0f, AnimationKeyframe::FLAG_TRANSLATION,
         "Error: Can't add keyframe. Keyframe controls not the same attributes.\n"},
    };
    for (const Case& c : refused)
    {
        log.clear();
        AnimationKeyframe* keyframe = AnimationKeyframe::create(c.time, c.flags, &v, r, nullptr);
        EXPECT_FALSE(track.addKeyframe(keyframe));
        AnimationKeyframe::destroy(keyframe);
        EXPECT_EQ(log.all(), c.message);
    }
    // Interpolation and visibility bits do not count as channels.
    EXPECT_TRUE(track.addKeyframe(AnimationKeyframe::create(
        2.0f, tr | AnimationKeyframe::FLAG_ROTATION_EASE_IN | AnimationKeyframe::FLAG_VISIBLE, &v, r, nullptr)));
    EXPECT_EQ(track.getNumKeyframes(), 2u);
    EXPECT_FLOAT_EQ(track.getEndTime(), 2.0f);
    EXPECT_FLOAT_EQ(track.getKeyframe(0)->time, 1.0f);
}

TEST(AnimationTrackTest, TimeIndexCountsTheKeyframesUpToEachBucketStart)
{
    auto track = makeTrack({0.0f, 0.5f, 1.0f, 3.0f, 6.4f});
    const int16_t* index = track->getTimeIndex();
    EXPECT_FLOAT_EQ(track->getIndexScale(), 10.0f);
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[4], 1);
    EXPECT_EQ(index[5], 2);
    EXPECT_EQ(index[10], 3);
    EXPECT_EQ(index[29], 3);
    EXPECT_EQ(index[30], 4);
    EXPECT_EQ(index[63], 4);

    // A track without a time range has no index.
    auto single = makeTrack({2.0f});
    EXPECT_EQ(single->getTimeIndex()[0], 0);
    EXPECT_FLOAT_EQ(single->getIndexScale(), 0.0f);
}

TEST(AnimationTrackTest, SamplingFindsTheSurroundingKeyframes)
{
    auto track = makeTrack({0.0f, 1.0f, 3.0f});
    struct Case
    {
        float time;
        bool looping;
        float previousTime;
        float nextTime;
        float weight;
    };
    const Case cases[] = {
        // Before the first keyframe, and at it.
        {-1.0f, false, 0.0f, 0.0f, 1.0f},
        {0.0f, false, 0.0f, 1.0f, 1.0f},
        // Halfway, and exactly at an inner keyframe.
        {0.5f, false, 0.0f, 1.0f, 0.5f},
        {1.0f, false, 0.0f, 1.0f, 0.0f},
        {2.5f, false, 1.0f, 3.0f, 0.25f},
        // At and past the end.
        {3.0f, false, 3.0f, 3.0f, 1.0f},
        {9.0f, false, 3.0f, 3.0f, 1.0f},
        // Looping over a 4-second clip: from the last keyframe towards the first one of the next pass.
        {3.0f, true, 3.0f, 0.0f, 1.0f},
        {3.5f, true, 3.0f, 0.0f, 0.5f},
    };
    for (const Case& c : cases)
    {
        track->sample(c.time, c.looping, 4.0f);
        ASSERT_NE(track->getPreviousKeyframe(), nullptr);
        EXPECT_FLOAT_EQ(track->getPreviousKeyframe()->time, c.previousTime) << c.time;
        EXPECT_FLOAT_EQ(track->getNextKeyframe()->time, c.nextTime) << c.time;
        expectWeights(*track, c.weight, c.weight, c.weight);
    }

    auto single = makeTrack({2.0f});
    for (float time : {0.0f, 2.0f, 5.0f})
    {
        single->sample(time, true, 4.0f);
        EXPECT_EQ(single->getPreviousKeyframe(), single->getKeyframe(0));
        EXPECT_EQ(single->getNextKeyframe(), single->getKeyframe(0));
        expectWeights(*single, 1.0f, 1.0f, 1.0f);
    }
}

TEST(AnimationTrackTest, SamplingFindsKeyframesInLongTracksThroughTheIndex)
{
    std::vector<float> times;
    for (int i = 0; i < 1000; ++i)
        times.push_back(static_cast<float>(i) * 0.1f + (i % 3 == 0 ? 0.03f : 0.0f));
    auto track = makeTrack(times);
    for (int i = 1; i < 1000; ++i)
    {
        const float time = (times[i - 1] + times[i]) * 0.5f;
        track->sample(time, false, 100.0f);
        EXPECT_EQ(track->getPreviousKeyframe(), track->getKeyframe(i - 1)) << i;
        EXPECT_EQ(track->getNextKeyframe(), track->getKeyframe(i)) << i;
        EXPECT_NEAR(track->getTranslationWeight(), 0.5f, 1e-3f) << i;
    }
}

TEST(AnimationTrackTest, EasedChannelsFollowTheSmoothstepOfTheWeight)
{
    // Ease-in flags of the next keyframe decide while the weight is at most 0.5.
    auto easeIn = makeTrack({0.0f, 1.0f}, AnimationKeyframe::FLAG_ROTATION_EASE_IN);
    easeIn->sample(0.5f, false, 1.0f);
    expectWeights(*easeIn, 0.5f, 0.5f, 0.5f);
    easeIn->sample(0.75f, false, 1.0f);
    expectWeights(*easeIn, 0.25f, 0.15625f, 0.25f);
    // Above 0.5 the previous keyframe's ease-out flags decide; ease-in flags do not.
    easeIn->sample(0.25f, false, 1.0f);
    expectWeights(*easeIn, 0.75f, 0.75f, 0.75f);

    auto easeOut = makeTrack({0.0f, 1.0f}, AnimationKeyframe::FLAG_TRANSLATION_EASE_OUT |
                                               AnimationKeyframe::FLAG_SCALE_EASE_OUT);
    easeOut->sample(0.25f, false, 1.0f);
    expectWeights(*easeOut, 0.84375f, 0.75f, 0.84375f);
    easeOut->sample(0.75f, false, 1.0f);
    expectWeights(*easeOut, 0.25f, 0.25f, 0.25f);
}

TEST(AnimationTrackTest, BlockKeyframesTakeOnlyTheRoomOfTheOnesTaken)
{
    testutil::CaptureLogSink log;
    AnimationTrack track;
    track.beginKeyframeBlock(3);
    Vector3 v(1.0f, 2.0f, 3.0f);
    const float times[] = {0.0f, 0.0f, 1.0f};
    for (float time : times)
        track.addKeyframe(AnimationKeyframe::build(track.getBlockCursor(), time, AnimationKeyframe::FLAG_SCALE, nullptr,
                                                   nullptr, &v));
    track.endKeyframeBlock();
    ASSERT_EQ(track.getNumKeyframes(), 2u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(track.getKeyframe(1)) -
                  reinterpret_cast<const uint8_t*>(track.getKeyframe(0)),
              20);
    EXPECT_FLOAT_EQ(track.getKeyframe(1)->time, 1.0f);
    EXPECT_EQ(track.getKeyframe(1)->getScale(), v);
}
