#include "base/3d/post/ViewEnvironmentSettings.h"

#include "base/io/DomXMLFile.h"

ViewEnvironmentSettings::ViewEnvironmentSettings()
{
    mColorGrading.setDefaults();
    mFirstGrading.setDefaults();
    mSecondGrading.setDefaults();
}

ViewEnvironmentSettings::~ViewEnvironmentSettings() = default;

bool ViewEnvironmentSettings::setColorGrading(const char* firstFileName, const char* secondFileName, float blendFactor)
{
    if (firstFileName == nullptr || firstFileName[0] == '\0' || secondFileName == nullptr || secondFileName[0] == '\0')
    {
        mColorGrading.setDefaults();
        return true;
    }

    bool changed = false;
    if (mFirstFileName != firstFileName)
    {
        if (mSecondFileName == firstFileName)
        {
            mFirstGrading = mSecondGrading;
        }
        else
        {
            mFirstDocument = std::make_unique<DomXMLFile>();
            if (mFirstDocument->loadFile(firstFileName, true))
                ColorGradingSettings::readFromXml(*mFirstDocument, mFirstGrading);
        }
        changed = true;
    }
    mFirstFileName = firstFileName;

    bool result = false;
    if (mSecondFileName != secondFileName)
    {
        mSecondGrading = mFirstGrading;
        ColorGradingSettings::lerp(mColorGrading, mFirstGrading, mSecondGrading, blendFactor);
        result = true;
    }
    else
    {
        // A NaN factor compares equal: no recomputation for it alone.
        bool factorChanged = blendFactor < mBlendFactor || blendFactor > mBlendFactor;
        if (changed || (factorChanged && mFirstFileName != mSecondFileName))
        {
            ColorGradingSettings::lerp(mColorGrading, mFirstGrading, mSecondGrading, blendFactor);
            result = true;
        }
    }
    mSecondFileName = secondFileName;
    mBlendFactor = blendFactor;
    return result;
}
