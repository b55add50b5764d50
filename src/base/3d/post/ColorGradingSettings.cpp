#include "base/3d/post/ColorGradingSettings.h"

#include <cstring>
#include <memory>
#include <string>

#include "base/io/DomXMLFile.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"

namespace color_grading_settings_detail
{
const char* const RANGE_NAMES[ColorGradingSettings::RANGE_COUNT] = {"global", "shadows", "midtones", "highlights"};
const char* const ADJUSTMENT_NAMES[ColorGradingSettings::ADJUST_COUNT] = {"saturation", "contrast", "gamma",
                                                                            "gain"};

// The number at the start of the text; fallback when the text is missing or holds none.
float readFloatOr(const char* text, float fallback)
{
    if (text == nullptr)
        return fallback;
    float value = fallback;
    const char* end = parseFloat(text, value);
    return end == text ? fallback : value;
}
} // namespace color_grading_settings_detail

void ColorGradingSettings::setDefaults()
{
    for (auto& range : factors)
        for (auto& adjustment : range)
            for (float& value : adjustment)
                value = 1.0f;
    shadowsMaxLuminance = 0.18f;
    highlightsMinLuminance = 0.51f;
}

void ColorGradingSettings::readFromXml(DomXMLFile& document, ColorGradingSettings& settings)
{
    using namespace color_grading_settings_detail;
    settings.shadowsMaxLuminance = readFloatOr(document.getValue("colorGrading#shadowsMaxLuminance", false), 1.0f);
    settings.highlightsMinLuminance = readFloatOr(document.getValue("colorGrading#highlightsMinLuminance", false), 1.0f);
    for (uint32_t range = 0; range < RANGE_COUNT; ++range)
    {
        for (uint32_t adjustment = 0; adjustment < ADJUST_COUNT; ++adjustment)
        {
            std::string path = std::string("colorGrading.") + RANGE_NAMES[range] + "." + ADJUSTMENT_NAMES[adjustment];
            float* values = settings.factors[range][adjustment];
            const char* rgb = document.getValue((path + "#rgb").c_str(), false);
            if (rgb == nullptr)
                rgb = "1 1 1";
            // Channels without a number keep their values.
            const char* cursor = rgb;
            for (uint32_t channel = 0; channel < 3; ++channel)
            {
                while (*cursor == ' ')
                    ++cursor;
                float value = 0.0f;
                const char* end = parseFloat(cursor, value);
                if (end == cursor)
                    break;
                values[channel] = value;
                cursor = end;
            }
            values[3] = readFloatOr(document.getValue((path + "#scale").c_str(), false), 1.0f);
        }
    }
}

bool ColorGradingSettings::loadFromFile(ColorGradingSettings& settings, const char* fileName)
{
    if (fileName == nullptr || fileName[0] == '\0')
    {
        settings.setDefaults();
        return true;
    }
    Log& log = Log::getInstance();
    std::unique_ptr<DomXMLFile> document;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(fileName, 0, false));
    if (!file || !file->isOpen())
    {
        log.printError("Error: Failed to open xml file '%s'.\n", fileName);
    }
    else if (file->getSize() < 1)
    {
        log.printError("Error: Trying to open empty xml file '%s'.\n", fileName);
    }
    else
    {
        int64_t size = file->getSize();
        std::string text(static_cast<size_t>(size), '\0');
        uint32_t read = file->read(text.data(), static_cast<uint32_t>(text.size()));
        if (read != File::IO_ERROR && read == text.size())
        {
            document = std::make_unique<DomXMLFile>();
            if (!document->loadFromMemory(text.data(), read, fileName, true))
                document.reset();
        }
    }
    if (!document)
    {
        log.printError("Error: Cannot proceed file %s\n", fileName);
        return false;
    }
    readFromXml(*document, settings);
    return true;
}

void ColorGradingSettings::lerp(ColorGradingSettings& out, const ColorGradingSettings& a, const ColorGradingSettings& b,
                                float t)
{
    float valuesA[FLOAT_COUNT];
    float valuesB[FLOAT_COUNT];
    float result[FLOAT_COUNT];
    std::memcpy(valuesA, &a, sizeof(valuesA));
    std::memcpy(valuesB, &b, sizeof(valuesB));
    for (uint32_t i = 0; i < FLOAT_COUNT; ++i)
        result[i] = (1.0f - t) * valuesB[i] + t * valuesA[i];
    std::memcpy(&out, result, sizeof(result));
}
