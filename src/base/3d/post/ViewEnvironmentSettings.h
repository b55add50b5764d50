#pragma once
// The environment and post-processing parameters of one view, with the colour-grading blender: two
// named grading files and a factor between them give the grading the renderer uses.
#include <memory>
#include <string>

#include "base/3d/post/ColorGradingSettings.h"

class DomXMLFile;

class ViewEnvironmentSettings
{
public:
    ViewEnvironmentSettings();
    ~ViewEnvironmentSettings();
    ViewEnvironmentSettings(const ViewEnvironmentSettings&) = delete;
    ViewEnvironmentSettings& operator=(const ViewEnvironmentSettings&) = delete;

    // Blends the grading of the first file with a snapshot taken when the second name last changed
    // (t = 1 is all first file). A null or empty name resets the result to the defaults and keeps
    // the stored state. Returns whether the result was recomputed; a first file that cannot be
    // loaded keeps its previous grading and still counts as a change.
    bool setColorGrading(const char* firstFileName, const char* secondFileName, float blendFactor);

    const ColorGradingSettings& getColorGrading() const { return mColorGrading; }
    const std::string& getFirstColorGradingFile() const { return mFirstFileName; }
    const std::string& getSecondColorGradingFile() const { return mSecondFileName; }
    float getColorGradingBlendFactor() const { return mBlendFactor; }

    // Parameters that scripts can query.
    float eyeAdaptionSpeedUp = 2.5f;
    float eyeAdaptionSpeedDown = 2.5f;
    float bloomMaskThreshold = 2.0f;
    float bloomMagnitude = 0.5f;
    float lensFlareRotationSpeed = 0.0f;
    float toneMappingCurveSlope = 1.0f;
    float toneMappingCurveToe = 0.4f;
    float toneMappingCurveShoulder = 0.8f;
    float toneMappingCurveBlackClip = 0.0f;
    float toneMappingCurveWhiteClip = 0.04f;
    float groundFogHeight = 7.0f;
    float groundFogMinimumValleyDepth = 1.5f;
    float ssaoIntensity = 0.75f;
    float atmosphereMieScale = 1.0f;
    float atmosphereCornetteShankAsymmetryFactor = 0.1f;

private:
    ColorGradingSettings mColorGrading;
    std::string mFirstFileName;
    std::string mSecondFileName;
    std::unique_ptr<DomXMLFile> mFirstDocument;
    float mBlendFactor = 0.0f;
    ColorGradingSettings mFirstGrading;
    ColorGradingSettings mSecondGrading;
};
