#include "base/audio/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace
{
constexpr double STAGE1_48K[5] = {1.53512486, -2.69169619, 1.19839281, -1.69065929, 0.73248077};
constexpr double STAGE2_48K[5] = {1.0, -2.0, 1.0, -1.99004745, 0.99007225};

void rederive(const double in[5], uint32_t rate, double out[5])
{
    const double b0 = in[0], b1 = in[1], b2 = in[2], a1 = in[3], a2 = in[4];
    const double k = std::sqrt((1.0 + a1 + a2) / (1.0 - a1 + a2));
    const double q = k / ((2.0 - 2.0 * a2) / (1.0 - a1 + a2));
    const double vh = (b0 - b1 + b2) / (1.0 - a1 + a2);
    const double vb = (b0 - b2) / (1.0 - a2);
    const double vl = (b0 + b1 + b2) / (1.0 + a1 + a2);
    const double kk = std::tan(std::atan(k) * 48000.0 / rate);
    const double c = 1.0 / (1.0 + kk / q + kk * kk);
    out[0] = (vh + vb * kk / q + vl * kk * kk) * c;
    out[1] = 2.0 * (vl * kk * kk - vh) * c;
    out[2] = (vh - vb * kk / q + vl * kk * kk) * c;
    out[3] = 2.0 * (kk * kk - 1.0) * c;
    out[4] = (1.0 - kk / q + kk * kk) * c;
}

void runStage(const double c[5], double h[4], float* samples, uint32_t count)
{
    double x1 = h[0], x2 = h[1], y1 = h[2], y2 = h[3];
    for (uint32_t i = 0; i < count; ++i)
    {
        double x = samples[i];
        double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = static_cast<float>(y);
    }
    h[0] = x1;
    h[1] = x2;
    h[2] = y1;
    h[3] = y2;
}

float toLoudness(double meanPower)
{
    if (!(meanPower > 0.0))
        return LoudnessMeter::SILENCE;
    return std::max(LoudnessMeter::SILENCE, static_cast<float>(10.0 * std::log10(meanPower) - 0.691));
}
} // namespace

void LoudnessMeter::computeStages(uint32_t rate, double stage1[5], double stage2[5])
{
    if (rate == 48000)
    {
        std::copy(STAGE1_48K, STAGE1_48K + 5, stage1);
        std::copy(STAGE2_48K, STAGE2_48K + 5, stage2);
        return;
    }
    rederive(STAGE1_48K, rate, stage1);
    rederive(STAGE2_48K, rate, stage2);
}

void LoudnessMeter::initialise(uint32_t rate)
{
    if (mInitialised || rate == 0)
        return;
    computeStages(rate, mStage1, mStage2);
    uint32_t subRate = 20;
    while (rate % subRate != 0)
    {
        subRate += 10;
        if (subRate > rate / 2)
        {
            std::printf("Not possible to make expectedRequestRate a multiple of 10 and a divisor of the samplerate.");
            subRate = 10;
            break;
        }
    }
    mSubBlockRate = subRate;
    mSamplesPerSubBlock = rate / subRate;
    mShortTermSubBlocks = 3 * subRate;
    mMomentarySubBlocks = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(0.4 * subRate)));
    mGatingStep = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(0.1 * subRate)));
    mRing.assign(3 * subRate, 0.0);
    mInitialised = true;
    reset();
}

void LoudnessMeter::reset()
{
    std::fill(std::begin(mHistory1), std::end(mHistory1), 0.0);
    std::fill(std::begin(mHistory2), std::end(mHistory2), 0.0);
    std::fill(mRing.begin(), mRing.end(), 0.0);
    mRingIndex = 0;
    mSubBlockSamples = 0;
    mStep = 1;
    mShortTermMean = 0.0;
    mMomentaryMean = 0.0;
    mGatedCount = 0;
    mGatedEnergy = 0.0;
    mRelativeThreshold = -70.0;
    mHistogram.clear();
    mIntegrated = mShortTerm = mShortTermMax = mMomentary = mMomentaryMax = SILENCE;
}

void LoudnessMeter::process(const float* samples, uint32_t count)
{
    if (!mInitialised || count == 0)
        return;
    if (mScratch.size() < count)
        mScratch.resize(count);
    float* work = mScratch.data();
    std::copy(samples, samples + count, work);
    runStage(mStage1, mHistory1, work, count);
    runStage(mStage2, mHistory2, work, count);
    for (uint32_t i = 0; i < count; ++i)
    {
        mRing[mRingIndex] += static_cast<double>(work[i]) * work[i];
        if (++mSubBlockSamples == mSamplesPerSubBlock)
            finishSubBlock();
    }
}

void LoudnessMeter::finishSubBlock()
{
    const size_t ringSize = mRing.size();
    double total = std::accumulate(mRing.begin(), mRing.end(), 0.0);
    mShortTermMean = total / (static_cast<double>(mShortTermSubBlocks) * mSamplesPerSubBlock);
    mShortTerm = toLoudness(mShortTermMean);
    mShortTermMax = std::max(mShortTermMax, mShortTerm);

    double recent = 0.0;
    for (uint32_t k = 0; k < mMomentarySubBlocks; ++k)
        recent += mRing[(mRingIndex + ringSize - k) % ringSize];
    mMomentaryMean = recent / (static_cast<double>(mMomentarySubBlocks) * mSamplesPerSubBlock);
    mMomentary = toLoudness(mMomentaryMean);
    mMomentaryMax = std::max(mMomentaryMax, mMomentary);

    if (mStep >= mGatingStep)
    {
        mStep = 1;
        if (mMomentaryMean > 0.0)
        {
            double loudness = 10.0 * std::log10(mMomentaryMean) - 0.691;
            if (loudness > -70.0)
            {
                ++mGatedCount;
                mGatedEnergy += mMomentaryMean;
                mRelativeThreshold = 10.0 * std::log10(mGatedEnergy / mGatedCount) - 10.691;
                ++mHistogram[static_cast<int>(std::lround(10.0 * loudness))];
            }
        }
        if (!mHistogram.empty() && mRelativeThreshold < mHistogram.rbegin()->first / 10.0)
        {
            int lowest = static_cast<int>(10.0 * mRelativeThreshold);
            double weighted = 0.0;
            double blocks = 0.0;
            for (auto it = mHistogram.lower_bound(lowest); it != mHistogram.end(); ++it)
            {
                weighted += it->second * std::pow(10.0, (it->first / 10.0 + 0.691) / 10.0);
                blocks += it->second;
            }
            mIntegrated = blocks > 0.0 ? static_cast<float>(10.0 * std::log10(weighted / blocks) - 0.691) : SILENCE;
        }
    }
    else
    {
        ++mStep;
    }
    mRingIndex = static_cast<uint32_t>((mRingIndex + 1) % ringSize);
    mRing[mRingIndex] = 0.0;
    mSubBlockSamples = 0;
}

float LevelRecord::getRmsDbfs() const
{
    if (rmsCount == 0)
        return LoudnessMeter::SILENCE;
    return std::max(LoudnessMeter::SILENCE, rmsSum / static_cast<float>(rmsCount));
}

void LevelRecord::reset()
{
    rmsSum = 0.0f;
    rmsCount = 0;
    if (meter.isInitialised())
        meter.reset();
}
