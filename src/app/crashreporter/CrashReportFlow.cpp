#include "app/crashreporter/CrashReportFlow.h"

#include <memory>
#include <vector>

#include "app/crashreporter/CrashIngressClient.h"
#include "app/crashreporter/CrashReportCollector.h"
#include "app/crashreporter/CrashReportCommandLine.h"
#include "app/crashreporter/CrashReportSettings.h"
#include "app/crashreporter/CrashReportState.h"
#include "app/crashreporter/CrashReportTexts.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/SystemQueries.h"
#include "base/io/net/CurlHTTPSRequest.h"
#include "base/misc/SystemUtil.h"
#include "base/misc/ThreadLocalUtil.h"
#include "base/platform/PlatformThread.h"

namespace crash_report_flow_detail
{
void readSettings(CrashReportState& state, CrashServiceSettings& service)
{
    if (!getSettingsFolder(state.settingsFolder))
    {
        state.settingsFolder.clear();
        return;
    }
    state.settingsPath = state.settingsFolder + "crashReporter.xml";
    if (getPathType(state.settingsPath.c_str()) != 1)
    {
        const std::string text = CRASH_REPORTER_DEFAULT_SETTINGS;
        writeFile(state.settingsPath.c_str(), text.data(), static_cast<uint32_t>(text.size()));
        return;
    }
    DomXMLFile document;
    if (!document.loadFile(state.settingsPath.c_str(), false))
        return;
    state.autoSubmit = readAutoSubmit(document);
    readServiceSettings(document, service);
}

void readCommandLine(int argc, char** argv, CrashReportState& state)
{
    state.appId = getAppId(argc, argv);
    state.version = getArgValue(argc, argv, "-version");
    state.revision = getArgValue(argc, argv, "-revision");
    state.exePath = getArgValue(argc, argv, "-exe");
    state.dumpPath = getArgValue(argc, argv, "-dump");
    state.gpuCrashList = getArgValue(argc, argv, "-gpuCrash");
    state.luaReport = getArgValue(argc, argv, "-lua");
    int first = 0;
    int count = 0;
    getExtraFiles(argc, argv, first, count);
    for (int i = 0; i < count; ++i)
        state.extraFiles.push_back(argv[first + i]);
    if (hasSendSwitch(argc, argv))
        state.autoSubmit = true;
    state.gpuCrash = state.gpuCrashList != nullptr;
    const bool identified = state.appId >= 1 && state.version != nullptr && state.revision != nullptr;
    const bool hasReport = state.luaReport != nullptr || (state.exePath != nullptr && state.dumpPath != nullptr);
    if (!identified || !hasReport)
        state.valid = false;
}
}

int runCrashReport(int argc, char** argv, ICrashReportUi& ui)
{
    using namespace crash_report_flow_detail;
    ThreadLocalUtil::createThreadCell();
    platformEnableFlushToZero();
    if (!CurlHTTPSRequest::initGlobal())
        return 1;
    // The settings document is opened by absolute path through the file manager.
    static bool loaderAdded = false;
    if (!loaderAdded)
    {
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        loaderAdded = true;
    }
    detectSystemLanguage();
    registerCrashReportTexts(static_cast<int32_t>(systemLanguageIndex));

    CurlHTTPSRequest request;
    if (!request.init())
        return 1;
    request.setUserAgent("Vantor Engine");

    CrashReportState state;
    CrashServiceSettings service;
    readSettings(state, service);
    readCommandLine(argc, argv, state);

    probeInHouse(request, service, state);
    if (state.inHouse && !getUserName(state.userName))
        state.userName.clear();

    if (state.valid && state.luaReport != nullptr)
    {
        std::string report;
        const bool delivered = readScriptErrorReport(state.luaReport, report) &&
                               postScriptError(request, service, state, report);
        deleteFile(state.luaReport);
        return delivered ? 0 : 1;
    }

    std::vector<uint8_t> archive;
    if (state.valid)
        collectCrashReport(state, archive, crash_report::DIAGNOSTICS_TIMEOUT_MS);

    if (state.valid && !state.autoSubmit && !state.inHouse)
    {
        bool autoSend = false;
        if (!ui.askToSend(state.exeName, autoSend))
            state.valid = false;
        else if (autoSend)
            storeAutoSubmit(state.settingsPath);
    }

    if (state.valid)
    {
        if (!uploadCrashReport(request, service, state, archive.data(), archive.size()))
            state.valid = false;
        if (state.inHouse)
        {
            sanitizeCrashUrl(state.crashUrl);
            const std::string ticketUrl = buildTicketUrl(state.ticketTemplate, state.crashUrl);
            if (state.valid && !state.autoSubmit && (!state.crashUrl.empty() || !ticketUrl.empty()))
                ui.showInHouseResult(state.exeName, state.crashUrl, ticketUrl);
        }
    }

    // A dump goes only once it was delivered; otherwise it stays for a later attempt or a look by hand.
    if (state.dumpPath != nullptr && state.valid)
        deleteFile(state.dumpPath);
    return state.valid ? 0 : 1;
}
