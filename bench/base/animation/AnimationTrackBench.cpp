#include <benchmark/benchmark.h>

#include <memory>

#include "base/3d/animation/AnimationKeyframe.h"
#include "base/3d/animation/AnimationTrack.h"

namespace animation_track_bench
{
// A track of count rotation keyframes, 1/30 s apart.
std::unique_ptr<AnimationTrack> buildRotationTrack(uint32_t count)
{
    auto track = std::make_unique<AnimationTrack>();
    int16_t rotation[4] = {0, 0, 0, 32767};
    for (uint32_t i = 0; i < count; ++i)
        track->addKeyframe(AnimationKeyframe::create(static_cast<float>(i) / 30.0f,
                                                     AnimationKeyframe::FLAG_ROTATION | AnimationKeyframe::FLAG_VISIBLE,
                                                     nullptr, rotation, nullptr));
    track->buildTimeIndex();
    return track;
}

// Every track of every playing clip is sampled every frame: one sample per track and frame, at times
// spread over the whole track, so the time index rather than the previous position finds the keys.
void BM_AnimationTrackSample(benchmark::State& state)
{
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    auto track = buildRotationTrack(count);
    const float duration = track->getEndTime();
    float time = 0.0f;
    for (auto _ : state)
    {
        time += 0.618034f * duration;
        if (time > duration)
            time -= duration;
        track->sample(time, true, duration + 1.0f / 30.0f);
        benchmark::DoNotOptimize(track->getRotationWeight());
    }
}
BENCHMARK(BM_AnimationTrackSample)->Arg(30)->Arg(900)->Arg(27000);
} // namespace animation_track_bench
