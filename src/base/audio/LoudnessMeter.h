#pragma once
// Level and loudness of a mono signal after ITU-R BS.1770: K-weighting, momentary (400 ms),
// short-term (3 s) and gated integrated loudness, fed block by block on the mixer thread. A level
// record adds a plain RMS level averaged over the blocks it was given.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

class LoudnessMeter
{
public:
    static constexpr float SILENCE = -300.0f;

    // Only the first call counts: the first rate sticks.
    void initialise(uint32_t rate);
    bool isInitialised() const { return mInitialised; }
    void reset();
    void process(const float* samples, uint32_t count);
    // The same block into several meters (at most 4), one after the other as far as each meter can
    // tell; their filters run side by side.
    static void processTogether(LoudnessMeter* const* meters, uint32_t meterCount, const float* samples,
                                uint32_t count);

    float getIntegrated() const { return mIntegrated; }
    float getShortTerm() const { return mShortTerm; }
    float getShortTermMax() const { return mShortTermMax; }
    float getMomentary() const { return mMomentary; }
    float getMomentaryMax() const { return mMomentaryMax; }
    double getRelativeThreshold() const { return mRelativeThreshold; }
    uint32_t getSubBlockRate() const { return mSubBlockRate; }
    size_t getHistogramSize() const { return mHistogram.size(); }

    // The K-weighting stages for a rate, derived from the 48 kHz coefficients: b0, b1, b2, a1, a2.
    static void computeStages(uint32_t rate, double stage1[5], double stage2[5]);

private:
    void finishSubBlock();
    // Adds filtered squares to the sub-blocks.
    void accumulate(const float* squares, uint32_t count);

    bool mInitialised = false;
    double mStage1[5] = {};
    double mStage2[5] = {};
    // x1, x2, y1, y2 of each stage.
    double mHistory1[4] = {};
    double mHistory2[4] = {};
    std::vector<float> mScratch = std::vector<float>(512);
    uint32_t mSubBlockRate = 20;
    uint32_t mSamplesPerSubBlock = 0;
    std::vector<double> mRing;
    uint32_t mRingIndex = 0;
    uint32_t mSubBlockSamples = 0;
    uint32_t mShortTermSubBlocks = 0;
    uint32_t mMomentarySubBlocks = 0;
    uint32_t mGatingStep = 1;
    uint32_t mStep = 1;
    double mShortTermMean = 0.0;
    double mMomentaryMean = 0.0;
    uint64_t mGatedCount = 0;
    double mGatedEnergy = 0.0;
    double mRelativeThreshold = -70.0;
    // Block loudness in tenths of LU -> blocks.
    std::map<int, uint32_t> mHistogram;
    float mIntegrated = SILENCE;
    float mShortTerm = SILENCE;
    float mShortTermMax = SILENCE;
    float mMomentary = SILENCE;
    float mMomentaryMax = SILENCE;
};

struct LevelRecord
{
    float rmsSum = 0.0f;
    uint32_t rmsCount = 0;
    LoudnessMeter meter;

    // -300 before any block.
    float getRmsDbfs() const;
    // The accumulator and the meter.
    void reset();
};
