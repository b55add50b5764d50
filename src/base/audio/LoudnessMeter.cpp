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
    LoudnessMeter* self = this;
    processTogether(&self, 1, samples, count);
}

namespace
{
// Both K-weighting stages of up to four meters with the same coefficients over the same input,
// squared into each meter's scratch. The meters' recursions are independent: they run in the lanes
// of one vector of floats, so all of them cost what one costs.
typedef float Lanes __attribute__((vector_size(16)));

void filterSquares(uint32_t n, const double (&c1)[5], const double (&c2)[5], double (*const* h1)[4],
                   double (*const* h2)[4], float* const* out, const float* samples, uint32_t count)
{
    auto splat = [](double v) {
        float f = static_cast<float>(v);
        return Lanes{f, f, f, f};
    };
    const Lanes b10 = splat(c1[0]), b11 = splat(c1[1]), b12 = splat(c1[2]), a11 = splat(c1[3]), a12 = splat(c1[4]);
    const Lanes b20 = splat(c2[0]), b21 = splat(c2[1]), b22 = splat(c2[2]), a21 = splat(c2[3]), a22 = splat(c2[4]);
    Lanes x1 = {}, x2 = {}, y1 = {}, y2 = {}, u1 = {}, u2 = {}, z1 = {}, z2 = {};
    for (uint32_t k = 0; k < n; ++k)
    {
        x1[k] = static_cast<float>((*h1[k])[0]), x2[k] = static_cast<float>((*h1[k])[1]);
        y1[k] = static_cast<float>((*h1[k])[2]), y2[k] = static_cast<float>((*h1[k])[3]);
        u1[k] = static_cast<float>((*h2[k])[0]), u2[k] = static_cast<float>((*h2[k])[1]);
        z1[k] = static_cast<float>((*h2[k])[2]), z2[k] = static_cast<float>((*h2[k])[3]);
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        const Lanes x = {samples[i], samples[i], samples[i], samples[i]};
        // The inputs and the y2 term are known a sample ahead: only a1 * y1 waits for the last output.
        Lanes y = b10 * x + b11 * x1 + b12 * x2 - a12 * y2;
        y -= a11 * y1;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        Lanes z = b20 * y + b21 * u1 + b22 * u2 - a22 * z2;
        z -= a21 * z1;
        u2 = u1;
        u1 = y;
        z2 = z1;
        z1 = z;
        const Lanes squares = z * z;
        for (uint32_t k = 0; k < n; ++k)
            out[k][i] = squares[k];
    }
    for (uint32_t k = 0; k < n; ++k)
    {
        (*h1[k])[0] = x1[k], (*h1[k])[1] = x2[k], (*h1[k])[2] = y1[k], (*h1[k])[3] = y2[k];
        (*h2[k])[0] = u1[k], (*h2[k])[1] = u2[k], (*h2[k])[2] = z1[k], (*h2[k])[3] = z2[k];
    }
}
} // namespace

void LoudnessMeter::processTogether(LoudnessMeter* const* meters, uint32_t meterCount, const float* samples,
                                    uint32_t count)
{
    LoudnessMeter* active[4];
    uint32_t n = 0;
    for (uint32_t k = 0; k < meterCount && n < 4; ++k)
        if (meters[k] != nullptr && meters[k]->mInitialised)
            active[n++] = meters[k];
    if (n == 0 || count == 0)
        return;
    // Meters of different rates have different filters: they go one by one.
    for (uint32_t k = 1; k < n; ++k)
        if (!std::equal(active[k]->mStage1, active[k]->mStage1 + 5, active[0]->mStage1) ||
            !std::equal(active[k]->mStage2, active[k]->mStage2 + 5, active[0]->mStage2))
        {
            for (uint32_t j = 0; j < n; ++j)
                processTogether(&active[j], 1, samples, count);
            return;
        }
    double (*h1[4])[4];
    double (*h2[4])[4];
    float* out[4];
    for (uint32_t k = 0; k < n; ++k)
    {
        LoudnessMeter& m = *active[k];
        if (m.mScratch.size() < count)
            m.mScratch.resize(count);
        h1[k] = &m.mHistory1;
        h2[k] = &m.mHistory2;
        out[k] = m.mScratch.data();
    }
    const double(&c1)[5] = active[0]->mStage1;
    const double(&c2)[5] = active[0]->mStage2;
    filterSquares(n, c1, c2, h1, h2, out, samples, count);
    for (uint32_t k = 0; k < n; ++k)
        active[k]->accumulate(out[k], count);
}

void LoudnessMeter::accumulate(const float* squares, uint32_t count)
{
    while (count > 0)
    {
        uint32_t take = std::min(count, mSamplesPerSubBlock - mSubBlockSamples);
        // Four partial sums: independent additions instead of one long chain.
        double partial[4] = {0.0, 0.0, 0.0, 0.0};
        uint32_t i = 0;
        for (; i + 4 <= take; i += 4)
            for (uint32_t j = 0; j < 4; ++j)
                partial[j] += squares[i + j];
        for (; i < take; ++i)
            partial[0] += squares[i];
        const double sum = (partial[0] + partial[1]) + (partial[2] + partial[3]);
        mRing[mRingIndex] += sum;
        mSubBlockSamples += take;
        squares += take;
        count -= take;
        if (mSubBlockSamples == mSamplesPerSubBlock)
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
