#include "app/crashreporter/CrashReportSettings.h"

#include <strings.h>

#include "app/crashreporter/CrashReportState.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileSystemUtil.h"
#include "base/platform/PlatformFolders.h"

const char* const CRASH_REPORTER_DEFAULT_SETTINGS = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\" ?>\n"
                                                    "<crashReporter>\n"
                                                    "    <autoSubmit>false</autoSubmit>\n"
                                                    "</crashReporter>\n";

namespace crash_report_settings_detail
{
bool isTrueText(const char* value)
{
    return value != nullptr && strcasecmp(value, "true") == 0;
}

// Addresses are joined with paths that start with "/".
std::string trimTrailingSlashes(const char* value)
{
    std::string text = value != nullptr ? value : "";
    while (!text.empty() && text.back() == '/')
        text.pop_back();
    return text;
}
}

bool getSettingsFolder(std::string& out)
{
    std::string base;
    if (!platform::getLocalApplicationDataFolder(base, true))
        return false;
    if (base.empty() || base.back() != '/')
        base += '/';
    const std::string folder = base + "Vantor Crash Reporter/";
    if (!createDirectories(folder.c_str()))
        return false;
    out = folder;
    return true;
}

bool readAutoSubmit(DomXMLFile& document)
{
    return crash_report_settings_detail::isTrueText(document.getValue("crashReporter.autoSubmit", false));
}

void readServiceSettings(DomXMLFile& document, CrashServiceSettings& out)
{
    using namespace crash_report_settings_detail;
    out.publicAddress = trimTrailingSlashes(document.getValue("crashReporter.ingressAddress", true));
    out.inHouseAddress = trimTrailingSlashes(document.getValue("crashReporter.inHouseAddress", true));
    const char* token = document.getValue("crashReporter.accessToken", true);
    out.accessToken = token != nullptr ? token : "";
    out.inHouseEnabled = isTrueText(document.getValue("crashReporter.inHouseMode", false));
}

bool storeAutoSubmit(const std::string& settingsPath)
{
    DomXMLFile document;
    if (settingsPath.empty() || !document.loadFile(settingsPath.c_str(), false))
        return false;
    document.setValue("crashReporter.autoSubmit", "true");
    return document.saveFile(settingsPath.c_str());
}
