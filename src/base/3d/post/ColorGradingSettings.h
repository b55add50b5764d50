#pragma once
// Colour grading: per-channel saturation, contrast, gamma and gain for the whole image and for its
// shadows, midtones and highlights, read from "colorGrading" XML files and blended linearly.
#include <cstdint>

class DomXMLFile;

struct ColorGradingSettings
{
    enum Range : uint32_t
    {
        RANGE_GLOBAL = 0,
        RANGE_SHADOWS = 1,
        RANGE_MIDTONES = 2,
        RANGE_HIGHLIGHTS = 3,
        RANGE_COUNT = 4
    };
    enum Adjustment : uint32_t
    {
        ADJUST_SATURATION = 0,
        ADJUST_CONTRAST = 1,
        ADJUST_GAMMA = 2,
        ADJUST_GAIN = 3,
        ADJUST_COUNT = 4
    };
    static constexpr uint32_t FLOAT_COUNT = uint32_t(RANGE_COUNT) * uint32_t(ADJUST_COUNT) * 4 + 2;

    // [range][adjustment]: red, green and blue factors and a scale.
    float factors[RANGE_COUNT][ADJUST_COUNT][4];
    float shadowsMaxLuminance;
    float highlightsMinLuminance;

    // Every factor and scale 1, shadows up to 0.18 and highlights from 0.51 luminance.
    void setDefaults();

    // Fills the record from a parsed colour-grading document; missing values take their fallbacks
    // (luminances and scales 1, "rgb" "1 1 1"), and an "rgb" text with fewer than three numbers
    // leaves the remaining channels as they were.
    static void readFromXml(DomXMLFile& document, ColorGradingSettings& settings);
    // A null or empty name resets the record to the defaults. False, with the record unchanged and
    // the reason logged, when the file cannot be read or parsed.
    static bool loadFromFile(ColorGradingSettings& settings, const char* fileName);
    // out := (1 - t) * b + t * a for every value, so t = 0 gives b and t = 1 gives a. out may be a
    // or b.
    static void lerp(ColorGradingSettings& out, const ColorGradingSettings& a, const ColorGradingSettings& b, float t);
};
static_assert(sizeof(ColorGradingSettings) == ColorGradingSettings::FLOAT_COUNT * sizeof(float),
              "colour grading is a plain array of floats");
