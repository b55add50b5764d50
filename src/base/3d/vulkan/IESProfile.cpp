#include "base/3d/vulkan/IESProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/3d/vulkan/IESProfileAtlas.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"

namespace ies_profile_detail
{
// Reads whitespace-separated floats; stops at the first text that is not a number.
struct NumberReader
{
    const char* pos;
    const char* end;

    bool next(float& out)
    {
        while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\r' || *pos == '\n' || *pos == '\f' || *pos == '\v'))
            ++pos;
        if (pos >= end)
            return false;
        char* stop = nullptr;
        out = std::strtof(pos, &stop);
        if (stop == pos || stop > end)
            return false;
        pos = stop;
        return true;
    }
    // A count read as a float and truncated; negative counts, or more values than the rest of the
    // text could hold, are refused before anything is sized by them.
    bool count(int32_t& out)
    {
        float value = 0.0f;
        if (!next(value) || !(value >= 0.0f) || value > static_cast<float>(end - pos))
            return false;
        out = static_cast<int32_t>(value);
        return true;
    }
    bool values(int64_t n, std::vector<float>* keep)
    {
        if (n > end - pos)
            return false;
        if (keep != nullptr)
            keep->resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i)
        {
            float value = 0.0f;
            if (!next(value))
                return false;
            if (keep != nullptr)
                (*keep)[static_cast<size_t>(i)] = value;
        }
        return true;
    }
};

bool hasNonBlankAfter(const std::string& line, size_t at)
{
    for (size_t i = at; i < line.size(); ++i)
        if (line[i] != ' ' && line[i] != '\t')
            return true;
    return false;
}
}

bool IESProfile::parse(const char* path, IESProfileData& out, std::string& reason)
{
    using namespace ies_profile_detail;
    reason.clear();
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
    if (!file)
    {
        reason = std::string("Could not load ") + path + " through the file manager.";
        return false;
    }
    int64_t size = file->getSize();
    if (size <= 0 || size > 0x7FFFFFFF)
        return false;
    std::string text(static_cast<size_t>(size), '\0');
    if (file->read(text.data(), static_cast<uint32_t>(size)) != static_cast<uint32_t>(size))
        return false;
    file.reset();

    size_t pos = 0;
    auto readLine = [&](std::string& line) {
        if (pos >= text.size())
            return false;
        size_t newline = text.find('\n', pos);
        size_t stop = newline == std::string::npos ? text.size() : newline;
        line.assign(text, pos, stop - pos);
        pos = newline == std::string::npos ? text.size() : newline + 1;
        return true;
    };
    std::string line;
    readLine(line);
    size_t tag = line.find("IESNA");
    if (tag == std::string::npos || !hasNonBlankAfter(line, tag + 5))
        reason = std::string("First line did not start with IESNA ") + path;

    std::string tilt;
    bool foundTilt = false;
    while (readLine(line))
    {
        size_t at = line.find("TILT=");
        if (at != std::string::npos && hasNonBlankAfter(line, at + 5))
        {
            size_t value = at + 5;
            while (value < line.size() && (line[value] == ' ' || line[value] == '\t'))
                ++value;
            tilt = line.substr(value);
            foundTilt = true;
            break;
        }
    }
    if (!foundTilt)
    {
        reason = std::string("TILT propertie not found: ") + path;
        return false;
    }

    std::string data = text.substr(pos);
    std::replace(data.begin(), data.end(), ',', ' ');
    NumberReader reader{data.c_str(), data.c_str() + data.size()};
    auto failWith = [&](const char* what) {
        reason = std::string("Error reading <") + what + "> property: " + path;
        return false;
    };
    float ignored = 0.0f;
    if (tilt == "INCLUDE")
    {
        int32_t tiltCount = 0;
        if (!reader.next(ignored))
            return failWith("lamp to luminaire geometry");
        if (!reader.count(tiltCount))
            return failWith("#tilt angles");
        if (!reader.values(tiltCount, nullptr) || !reader.values(tiltCount, nullptr))
            return failWith("angles");
    }
    float lampCount = 0.0f;
    if (!reader.next(lampCount))
        return failWith("#lamps");
    if (!reader.next(ignored))
        return failWith("lumens/lamp");
    if (!reader.next(ignored))
        return failWith("multiplier");
    int32_t verticalCount = 0;
    int32_t horizontalCount = 0;
    if (!reader.count(verticalCount))
        return failWith("#vertical angles");
    if (!reader.count(horizontalCount))
        return failWith("#horizontal angles");
    const char* const singles[] = {"photometric type", "units type", "width",      "length",
                                   "height",           "ballast factor", "future use", "input watts"};
    for (const char* name : singles)
        if (!reader.next(ignored))
            return failWith(name);
    std::vector<float> verticalAngles;
    if (!reader.values(verticalCount, &verticalAngles))
        return failWith("vertical angles");
    if (!reader.values(horizontalCount, nullptr))
        return failWith("horizontal angles");
    std::vector<float> candela;
    if (!reader.values(static_cast<int64_t>(horizontalCount) * verticalCount, &candela))
        return failWith("candela values");

    if (static_cast<int32_t>(lampCount) != 1)
    {
        Log::getInstance().printWarning("IES profile %s not supported: Must contain only 1 light.\n", path);
        return false;
    }
    float minimumAngle = 360.0f;
    float maximumAngle = -360.0f;
    for (float angle : verticalAngles)
    {
        minimumAngle = std::min(minimumAngle, angle);
        maximumAngle = std::max(maximumAngle, angle);
    }
    if (!(minimumAngle <= 0.0f && maximumAngle >= 90.0f))
    {
        Log::getInstance().printWarning(
            "IES profile %s not supported: The angles must at least span [0, 90] degree.\n", path);
        return false;
    }
    out.angles.clear();
    out.candela.clear();
    out.minimumCandela = candela.empty() ? 0.0f : candela[0];
    out.maximumCandela = out.minimumCandela;
    for (size_t i = 0; i < verticalAngles.size(); ++i)
    {
        float angle = verticalAngles[i];
        if (angle < 0.0f || angle > 90.0f)
            continue;
        out.angles.push_back(angle);
        out.candela.push_back(candela[i]);
        out.minimumCandela = std::min(out.minimumCandela, candela[i]);
        out.maximumCandela = std::max(out.maximumCandela, candela[i]);
    }
    return true;
}

bool IESProfile::loadFromFile(const char* path, IESProfileData& out)
{
    std::string reason;
    if (parse(path, out, reason))
        return true;
    Log::getInstance().printWarning("Fail to load IES profile %s: %s\n", path, reason.c_str());
    return false;
}

bool IESProfile::createPreviewImage(const IESProfileData& profile, ImageDesc& image)
{
    constexpr uint32_t SIZE = 1024;
    image.width = SIZE;
    image.height = SIZE;
    image.depth = 1;
    image.arraySize = 1;
    image.maxMipLevel = 0;
    image.numChannels = 3;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.dataSize = ImageUtil::getTypeMemorySize(IDT_UNSIGNED_BYTE) * 3 * SIZE * SIZE;
    image.data = new uint8_t[image.dataSize];
    image.format = IF_RGB;

    const std::vector<float>& angles = profile.angles;
    const std::vector<float>& candela = profile.candela;
    size_t count = std::min(angles.size(), candela.size());
    uint8_t* pixel = image.data;
    for (uint32_t r = 0; r < SIZE; ++r)
    {
        for (uint32_t c = 0; c < SIZE; ++c)
        {
            float y = static_cast<float>(r) / 1024.0f + 1.0f / 2048.0f - 0.01f;
            float x = static_cast<float>(c) / 1024.0f + 1.0f / 2048.0f - 0.5f;
            float d2 = x * x + y * y + 0.0004f;
            float d = std::sqrt(d2);
            float a = (d2 > 0.000001f ? std::acos(y / d) : std::acos(y)) * 57.2957763671875f;
            float v = 0.0f;
            for (size_t k = 1; k < count; ++k)
            {
                if (a <= angles[k])
                {
                    v = (a - angles[k - 1]) / (angles[k] - angles[k - 1]) * (candela[k] - candela[k - 1]) +
                        candela[k - 1];
                    break;
                }
            }
            float s = v / profile.maximumCandela * std::cos(1.5707963267948966f - std::atan(0.02f / d)) / d2;
            s = s * 1.02f / (s * 0.98039216f + 1.0f);
            if (!(s > 0.0f))
                s = 0.0f;
            s = std::min(s, 1.0f);
            uint8_t byte = static_cast<uint8_t>(s * 255.0f);
            pixel[0] = byte;
            pixel[1] = byte;
            pixel[2] = byte;
            pixel += 3;
        }
    }
    return true;
}

IESProfile::IESProfile(const char* name, int32_t typeId) : Resource(name, typeId) {}

IESProfile::~IESProfile()
{
    releaseAtlasSlot();
}

float IESProfile::computeConeAngle(const IESProfileData& profile)
{
    if (profile.angles.empty())
        return 180.0f;
    const size_t count = std::min(profile.angles.size(), profile.candela.size());
    const float threshold = 0.0033f * profile.maximumCandela;
    float angle = profile.angles[0];
    for (size_t i = 0; i < count; ++i)
    {
        if (profile.candela[i] > threshold)
            angle = profile.angles[i];
    }
    return 2.0f * angle;
}

void IESProfile::releaseAtlasSlot()
{
    IESProfileAtlas::getInstance().releaseSlot(mAtlasSlot);
    mAtlasSlot = -1;
}

bool IESProfile::beginLoad(bool)
{
    if (mPrepared || getStreamingState() != STATE_IDLE)
        return mPrepared;
    IESProfileAtlas& atlas = IESProfileAtlas::getInstance();
    if (mAtlasSlot < 0)
        mAtlasSlot = atlas.acquireSlot();
    if (mAtlasSlot < 0)
        return false;
    IESProfileData profile;
    if (!loadFromFile(mName.c_str(), profile))
    {
        // A profile that cannot be read must not keep a layer from the next one.
        releaseAtlasSlot();
        return false;
    }
    mConeAngle = computeConeAngle(profile);
    mSamples.reset(new float[IESProfileAtlas::NUM_SAMPLES]);
    IESProfileAtlas::resample(mSamples.get(), profile);
    mPrepared = true;
    return true;
}

bool IESProfile::stream(IRenderDevice* renderDevice, IAudioDevice*, LuauScriptSystem*)
{
    if (mPrepared && getStreamingState() == STATE_IDLE)
    {
        setStreamingState(IESProfileAtlas::getInstance().upload(renderDevice, mAtlasSlot, mSamples.get())
                              ? STATE_LOADED
                              : STATE_FAILED);
        mSamples.reset();
    }
    return getStreamingState() == STATE_LOADED;
}

void IESProfile::unload()
{
    releaseAtlasSlot();
    mSamples.reset();
    mConeAngle = 180.0f;
    mPrepared = false;
}
