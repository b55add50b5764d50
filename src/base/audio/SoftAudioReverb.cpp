#include "base/audio/SoftAudioReverb.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double EARLY_TAP_SECONDS[18] = {0.0043, 0.0215, 0.0225, 0.0268, 0.027,  0.0298, 0.0458, 0.0485, 0.0572,
                                          0.0587, 0.0595, 0.0612, 0.0707, 0.0708, 0.0726, 0.0741, 0.0753, 0.0797};
constexpr float EARLY_TAP_GAINS[18] = {0.841f, 0.504f, 0.491f, 0.379f, 0.38f,  0.346f, 0.289f, 0.272f, 0.192f,
                                       0.193f, 0.217f, 0.181f, 0.18f,  0.181f, 0.176f, 0.142f, 0.167f, 0.134f};
constexpr double LATE_SECONDS[4] = {0.11, 0.15, 0.2305, 0.34};
constexpr double DECO_TAP_SECONDS[3] = {0.0165, 0.033, 0.0495};
} // namespace

void SoftAudioReverb::Line::create(double seconds, uint32_t rate)
{
    length = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(seconds * rate)));
    uint32_t size = 1;
    while (size < length)
        size <<= 1;
    data.assign(size, 0.0f);
    mask = size - 1;
}

void SoftAudioReverb::Shelf::design(bool high, double frequency, double gain, uint32_t rate)
{
    // Audio EQ Cookbook shelving filters, shelf slope 1.
    double a = gain > 0.0 ? std::sqrt(gain) : 0.0;
    double f = std::max(frequency, 2.0);
    double w0 = 2.0 * M_PI * f / rate;
    double cosW = std::cos(w0);
    // With a shelf slope of 1 the cookbook's slope term is sqrt(2).
    double alpha = std::sin(w0) / 2.0 * M_SQRT2;
    double sqrtA2 = 2.0 * std::sqrt(a) * alpha;
    double nb0, nb1, nb2, na0, na1, na2;
    if (high)
    {
        nb0 = a * ((a + 1) + (a - 1) * cosW + sqrtA2);
        nb1 = -2 * a * ((a - 1) + (a + 1) * cosW);
        nb2 = a * ((a + 1) + (a - 1) * cosW - sqrtA2);
        na0 = (a + 1) - (a - 1) * cosW + sqrtA2;
        na1 = 2 * ((a - 1) - (a + 1) * cosW);
        na2 = (a + 1) - (a - 1) * cosW - sqrtA2;
    }
    else
    {
        nb0 = a * ((a + 1) - (a - 1) * cosW + sqrtA2);
        nb1 = 2 * a * ((a - 1) - (a + 1) * cosW);
        nb2 = a * ((a + 1) - (a - 1) * cosW - sqrtA2);
        na0 = (a + 1) + (a - 1) * cosW + sqrtA2;
        na1 = -2 * ((a - 1) + (a + 1) * cosW);
        na2 = (a + 1) + (a - 1) * cosW - sqrtA2;
    }
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
    x1 = x2 = y1 = y2 = 0.0;
}

float SoftAudioReverb::Shelf::run(float x)
{
    double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return static_cast<float>(y);
}

SoftAudioReverb::SoftAudioReverb(uint32_t sampleRate) : mRate(sampleRate == 0 ? 48000 : sampleRate)
{
    mMain.create(0.401, mRate);
    mEarly.create(0.0807, mRate);
    for (uint32_t k = 0; k < 4; ++k)
        mLate[k].create(LATE_SECONDS[k], mRate);
    mDeco.create(0.0505, mRate);
    for (uint32_t i = 0; i < 18; ++i)
        mEarlyTaps[i] = clampTap(EARLY_TAP_SECONDS[i] * mRate, mEarly);
    for (uint32_t i = 0; i < 3; ++i)
        mDecoTaps[i] = clampTap(DECO_TAP_SECONDS[i] * mRate, mDeco);
    // The processor's own start values; the first applied parameters differ from them wherever the
    // pending values do, so everything derived is set up by that first application.
    const float start[PARAMETER_COUNT] = {0.32f, 0.89f, 0.0f, 1.49f, 0.83f, 0.05f, 0.007f, 1.26f, 0.011f, 5000.0f, 250.0f};
    std::copy(start, start + PARAMETER_COUNT, mCurrent);
    mT0 = clampTap(start[REFLECTIONS_DELAY] * mRate, mMain);
    mT1 = clampTap((std::min(start[LATE_REVERB_DELAY], 0.1f) + start[REFLECTIONS_DELAY]) * mRate, mMain);
    mHighShelf.design(true, start[HF_REFERENCE], start[GAIN_HF], mRate);
    mLowShelf.design(false, start[LF_REFERENCE], start[GAIN_LF], mRate);
    computeDecay();
    uint32_t average = 0;
    for (const Line& l : mLate)
        average += l.length;
    average /= 4;
    double e = std::pow(0.001, average / (static_cast<double>(start[DECAY_TIME]) * mRate));
    mLateInputGain = std::sqrt(1.0 - e * e);
}

uint32_t SoftAudioReverb::clampTap(double samples, const Line& line) const
{
    double clamped = std::clamp(samples, 0.0, static_cast<double>(line.length - 1));
    return static_cast<uint32_t>(clamped);
}

void SoftAudioReverb::applyPending()
{
    if (!dirty)
        return;
    dirty = false;
    setParameters(pending);
}

void SoftAudioReverb::computeDecay()
{
    const double t = mCurrent[DECAY_TIME];
    const double h = mCurrent[DECAY_HF_RATIO];
    const double c = std::cos(2.0 * M_PI * mCurrent[HF_REFERENCE] / mRate);
    if (c > 0.99)
        return;
    for (uint32_t k = 0; k < 4; ++k)
    {
        const double length = mLate[k].length;
        // A decay time of 0 gives no late reverb at all (0.001^(L/0) would be 0/0 further on).
        if (!(t > 0.0))
        {
            mDecay[k] = 0.0;
            mDamping[k] = 0.0;
            continue;
        }
        mDecay[k] = std::pow(0.001, length / (mRate * t));
        if (h < 1.0)
        {
            if (!(h > 0.0) || mDecay[k] <= 0.0)
            {
                mDamping[k] = 0.0;
                continue;
            }
            double g = std::pow(0.001, length / (mRate * t * h)) / mDecay[k];
            double g2 = g * g;
            if (g2 >= 0.9999)
                mDamping[k] = 0.0;
            else
            {
                double d = 2.0 * (g2 * c - 1.0);
                double oneMinus = 1.0 - g2;
                double damping = (-d - std::sqrt(std::max(0.0, d * d - 4.0 * oneMinus * oneMinus))) / (2.0 * oneMinus);
                mDamping[k] = std::isfinite(damping) ? std::min(0.98, damping) : 0.0;
            }
        }
    }
}

void SoftAudioReverb::setParameters(const float (&values)[PARAMETER_COUNT])
{
    const float* old = mCurrent;
    bool reflectionsDelay = values[REFLECTIONS_DELAY] != old[REFLECTIONS_DELAY];
    bool lateDelay = values[LATE_REVERB_DELAY] != old[LATE_REVERB_DELAY];
    double reflections = std::clamp(static_cast<double>(values[REFLECTIONS_DELAY]), 0.0001, 0.3);
    if (reflectionsDelay)
        mT0 = clampTap(reflections * mRate, mMain);
    if (reflectionsDelay || lateDelay)
    {
        mT1 = clampTap((std::min(static_cast<double>(values[LATE_REVERB_DELAY]), 0.1) + reflections) * mRate, mMain);
        std::fill(mMain.data.begin(), mMain.data.end(), 0.0f);
    }
    bool decayChanged = values[DECAY_TIME] != old[DECAY_TIME];
    bool dampingChanged = values[DECAY_HF_RATIO] != old[DECAY_HF_RATIO] || values[HF_REFERENCE] != old[HF_REFERENCE];
    bool highChanged = values[GAIN_HF] != old[GAIN_HF] || values[HF_REFERENCE] != old[HF_REFERENCE];
    bool lowChanged = values[GAIN_LF] != old[GAIN_LF] || values[LF_REFERENCE] != old[LF_REFERENCE];
    std::copy(values, values + PARAMETER_COUNT, mCurrent);
    if (decayChanged)
    {
        uint32_t average = 0;
        for (const Line& l : mLate)
            average += l.length;
        average /= 4;
        double t = values[DECAY_TIME];
        double e = t > 0.0 ? std::pow(0.001, average / (t * mRate)) : 0.0;
        mLateInputGain = std::sqrt(std::max(0.0, 1.0 - e * e));
    }
    if (decayChanged || dampingChanged)
        computeDecay();
    if (highChanged)
        mHighShelf.design(true, values[HF_REFERENCE], values[GAIN_HF], mRate);
    if (lowChanged)
        mLowShelf.design(false, values[LF_REFERENCE], values[GAIN_LF], mRate);
}

void SoftAudioReverb::process(const float* input, float* output4, uint32_t count)
{
    const float reflectionsGain = mCurrent[REFLECTIONS_GAIN];
    const float lateGain = mCurrent[LATE_REVERB_GAIN];
    const float gain = mCurrent[GAIN];
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t n = mCounter;
        float y = mLowShelf.run(mHighShelf.run(input[i]));
        mMain.at(n, 0) = y;

        float e = mMain.read(n, mT0);
        float early = 0.0f;
        for (uint32_t t = 0; t < 18; ++t)
            early += EARLY_TAP_GAINS[t] * mEarly.read(n, mEarlyTaps[t]);
        early *= reflectionsGain;
        mEarly.at(n, 0) = e;
        mMain.at(n, mT0) += early;

        float v = mMain.read(n, mT1);
        float in = static_cast<float>(v * mLateInputGain);
        mDeco.at(n, 0) = in;
        float d0 = mDeco.read(n, mDecoTaps[0]);
        float d1 = mDeco.read(n, mDecoTaps[1]);
        float d2 = mDeco.read(n, mDecoTaps[2]);
        float l[4];
        for (uint32_t k = 0; k < 4; ++k)
            l[k] = mLate[k].read(n, mLate[k].length);
        const float inputs[4] = {in + l[0], d0 + l[1], d1 + l[2], d2 + l[3]};
        for (uint32_t k = 0; k < 4; ++k)
            mState[k] = (1.0 - mDamping[k]) * mDecay[k] * inputs[k] + mDamping[k] * mState[k];
        double u = -0.5 * (mState[0] + mState[1] + mState[2] + mState[3]);
        float o[4] = {static_cast<float>(mState[2] + u), static_cast<float>(mState[0] + u),
                      static_cast<float>(mState[3] + u), static_cast<float>(mState[1] + u)};
        for (uint32_t k = 0; k < 4; ++k)
        {
            mLate[k].at(n, 0) = o[k];
            output4[4 * i + k] = (o[k] * lateGain + early) * gain;
        }
        mCounter = n + 1;
    }
}

class SoftAudioEffectBus::SoftAudioEffectBusInstance : public SoftMixerInstance
{
public:
    explicit SoftAudioEffectBusInstance(SoftAudioEffectBus& bus) : mBus(bus) {}
    ~SoftAudioEffectBusInstance() override { mBus.mHasInstance = false; }

    bool isBus() const override { return true; }
    bool hasEnded() override { return false; }

    uint32_t getAudio(float* buffer, uint32_t frames, uint32_t stride) override
    {
        // Reallocated when the block grows: two planes, the send plane and the 4-channel result.
        size_t need = static_cast<size_t>(frames) * 3;
        if (mScratch.size() < need)
            mScratch.resize(need);
        if (mResult.size() < static_cast<size_t>(frames) * 4)
            mResult.resize(static_cast<size_t>(frames) * 4);
        float* planes = mScratch.data();
        uint32_t handle = mBus.mHandle != 0 ? mBus.mHandle : mBus.mMixer.findHandle(this);
        mBus.mMixer.mixBus(handle, planes, frames, frames);
        const float* send = planes + 2 * static_cast<size_t>(frames);
        const float mix = std::clamp(mBus.mMix, 0.0f, 1.0f);
        SoftAudioReverb* reverbs[2] = {mBus.mA, mBus.mB};
        const float weights[2] = {std::sqrt(1.0f - mix), std::sqrt(mix)};
        for (uint32_t r = 0; r < 2; ++r)
        {
            if (reverbs[r] == nullptr || weights[r] == 0.0f)
                continue;
            reverbs[r]->applyPending();
            reverbs[r]->process(send, mResult.data(), frames);
            for (uint32_t j = 0; j < 2; ++j)
            {
                float* plane = planes + static_cast<size_t>(j) * frames;
                for (uint32_t i = 0; i < frames; ++i)
                    plane[i] += weights[r] * mResult[4 * static_cast<size_t>(i) + j];
            }
        }
        for (uint32_t j = 0; j < 2; ++j)
            std::copy_n(planes + static_cast<size_t>(j) * frames, frames, buffer + static_cast<size_t>(j) * stride);
        return frames;
    }

private:
    SoftAudioEffectBus& mBus;
    std::vector<float> mScratch;
    std::vector<float> mResult;
};

SoftAudioEffectBus::SoftAudioEffectBus(SoftMixer& mixer, SoftAudioReverb* a, SoftAudioReverb* b, float mix)
    : mMixer(mixer), mA(a), mB(b), mMix(mix)
{
}

SoftMixerInstance* SoftAudioEffectBus::createInstance()
{
    if (mHasInstance)
        return nullptr;
    mHasInstance = true;
    return new SoftAudioEffectBusInstance(*this);
}
