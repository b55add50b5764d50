#include "app/Texmonger/ConversionDriver.h"

#include "app/Texmonger/TargetStamp.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"

namespace conversion_driver_detail
{
bool isNewerThan(const std::string& path, int64_t targetTime)
{
    return getPathType(path.c_str()) != 1 || getFileModificationTime(path.c_str()) > targetTime;
}
}

TargetUpToDateState checkTargetUpToDate(const TextureConversion& conversion)
{
    TargetUpToDateState state;
    if (conversion.sourceImages.empty())
    {
        Log::getInstance().printError("Error: No source images specified.\n");
        state.ok = false;
    }
    else if (!conversion.ignoreTimestamp && getPathType(conversion.targetFile.c_str()) == 1)
    {
        // Equal times count as up to date; a missing source makes the target out of date.
        int64_t targetTime = getFileModificationTime(conversion.targetFile.c_str());
        state.skip = true;
        for (const std::string& source : conversion.sourceImages)
            state.skip = state.skip && !conversion_driver_detail::isNewerThan(source, targetTime);
        for (const std::string& normalMap : conversion.normalMapImages)
            state.skip = state.skip && !conversion_driver_detail::isNewerThan(normalMap, targetTime);
    }
    bool hasHash = false;
    if (readTargetStamp(conversion.targetFile.c_str(), conversion.targetTypeId, hasHash, state.storedHash))
    {
        state.hasStoredHash = hasHash;
        if (!hasHash && !conversion.overwriteNonGenerated)
        {
            Log::getInstance().printWarning(
                "Warning: skipping conversion to prevent overwriting non-generated target file.\n");
            state.skip = true;
        }
    }
    return state;
}

bool convertTexture(TextureConversion& conversion, bool silent)
{
    if (!silent)
        Log::getInstance().print("Conversion in progress%s%s.\n",
                                 conversion.skipFirstMipmap ? " (first mip skipped)" : "",
                                 conversion.quality == 1 ? " (low quality)" : "");
    TargetUpToDateState state = checkTargetUpToDate(conversion);
    if (!state.ok)
        return false;
    if (conversion.normalMapFormat == 0)
        conversion.normalMapFormat = 2;
    if (conversion.sourceNormalMapFormat == 0)
        conversion.sourceNormalMapFormat = 2;
    if (state.skip)
        return true;
    // Loading, preparation and the converters come next; until they exist nothing is written and
    // the target is reported as not converted rather than as done.
    Log::getInstance().printError("Error: Texture conversion is not available in this build; %s was not written.\n",
                                  conversion.targetFile.c_str());
    return false;
}
