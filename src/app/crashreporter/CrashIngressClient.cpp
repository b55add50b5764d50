#include "app/crashreporter/CrashIngressClient.h"

#include "app/crashreporter/CrashReportState.h"
#include "base/io/net/CurlHTTPSRequest.h"

namespace crash_ingress_client_detail
{
void addApplicationHeaders(CurlHTTPSRequest& request, const CrashReportState& state)
{
    request.addHeader("X-QS-AppID", std::to_string(state.appId).c_str());
    request.addHeader("X-QS-AppVersion", state.version != nullptr ? state.version : "");
    request.addHeader("X-QS-AppRevision", state.revision != nullptr ? state.revision : "");
}

void addCrashHeaders(CurlHTTPSRequest& request, const CrashReportState& state)
{
    addApplicationHeaders(request, state);
    request.addHeader("X-QS-StackHash", state.stackHash.c_str());
    if (state.gpuCrash)
        request.addHeader("X-QS-GpuCrash", "1");
}

// Public crash ingress: the report request, then the archive under the token it hands out.
bool uploadPublic(CurlHTTPSRequest& request, const CrashServiceSettings& settings, const CrashReportState& state,
                  const uint8_t* archive, size_t size)
{
    if (settings.publicAddress.empty())
        return false;
    request.clearHeaders();
    request.addHeader("X-QS-CrashVersion", "1");
    request.addHeader("X-QS-Token", settings.accessToken.c_str());
    addCrashHeaders(request, state);
    std::string uploadToken;
    int32_t status = 0;
    const std::string reportUrl = settings.publicAddress + "/ingress/public/reportCrash.php";
    if (!request.post(reportUrl.c_str(), "", nullptr, 0, uploadToken, &status) || !isSuccessStatus(status))
        return false;
    // The service may decline the archive (it knows this crash already): the report itself is in.
    if (uploadToken.empty())
        return true;
    request.clearHeaders();
    request.addHeader("Content-Type", "application/octet-stream");
    request.addHeader("X-QS-CrashVersion", "1");
    request.addHeader("X-QS-Token", uploadToken.c_str());
    std::string body;
    status = 0;
    const std::string uploadUrl = settings.publicAddress + "/ingress/public/uploadCrash.php";
    return request.postData(uploadUrl.c_str(), archive, size, body, &status) && isSuccessStatus(status);
}
}

bool isSuccessStatus(int32_t status)
{
    return status >= 200 && status <= 299;
}

void probeInHouse(CurlHTTPSRequest& request, const CrashServiceSettings& settings, CrashReportState& state)
{
    state.inHouse = false;
    state.ticketTemplate.clear();
    if (!settings.inHouseEnabled || settings.inHouseAddress.empty())
        return;
    request.setTimeout(crash_ingress::PROBE_TIMEOUT_SECONDS);
    request.clearHeaders();
    const std::string url = settings.inHouseAddress + "/api/mantisUrl.php?appId=" + std::to_string(state.appId);
    std::string body;
    int32_t status = 0;
    if (request.get(url.c_str(), body, nullptr, &status) && isSuccessStatus(status))
    {
        state.inHouse = true;
        state.ticketTemplate = body;
    }
}

bool postScriptError(CurlHTTPSRequest& request, const CrashServiceSettings& settings, const CrashReportState& state,
                     const std::string& report)
{
    if (settings.publicAddress.empty())
        return false;
    request.setTimeout(crash_ingress::POST_TIMEOUT_SECONDS);
    request.clearHeaders();
    request.addHeader("Content-Type", "application/octet-stream");
    request.addHeader("X-QS-CrashVersion", "1");
    request.addHeader("X-QS-Token", settings.accessToken.c_str());
    crash_ingress_client_detail::addApplicationHeaders(request, state);
    if (state.inHouse)
        request.addHeader("X-QS-ReportUser", state.userName.c_str());
    const std::string url = settings.publicAddress + "/ingress/public/luaError.php";
    std::string body;
    int32_t status = 0;
    return request.postData(url.c_str(), report.data(), report.size(), body, &status) && isSuccessStatus(status);
}

bool uploadCrashReport(CurlHTTPSRequest& request, const CrashServiceSettings& settings, CrashReportState& state,
                       const uint8_t* archive, size_t size)
{
    request.setTimeout(crash_ingress::POST_TIMEOUT_SECONDS);
    state.crashUrl.clear();
    if (state.inHouse)
    {
        request.clearHeaders();
        request.addHeader("Content-Type", "application/octet-stream");
        request.addHeader("X-QS-CrashVersion", "1");
        crash_ingress_client_detail::addCrashHeaders(request, state);
        const std::string url = settings.inHouseAddress + "/proxy/crash.php";
        std::string body;
        int32_t status = 0;
        if (request.postData(url.c_str(), archive, size, body, &status) && isSuccessStatus(status))
            state.crashUrl = body;
        if (!state.crashUrl.empty())
            return true;
    }
    return crash_ingress_client_detail::uploadPublic(request, settings, state, archive, size);
}

void sanitizeCrashUrl(std::string& url)
{
    size_t schemeLength = 0;
    if (url.compare(0, 7, "http://") == 0)
        schemeLength = 7;
    else if (url.compare(0, 8, "https://") == 0)
        schemeLength = 8;
    const size_t slash = schemeLength != 0 ? url.find('/', schemeLength) : std::string::npos;
    if (url.size() > crash_ingress::MAX_CRASH_URL_LENGTH || slash == std::string::npos ||
        slash - schemeLength > crash_ingress::MAX_CRASH_URL_HOST_LENGTH)
        url.clear();
}

std::string buildTicketUrl(const std::string& ticketTemplate, const std::string& crashUrl)
{
    static const std::string placeholder = "$$CRASH_URL$$";
    std::string out;
    size_t at = 0;
    for (;;)
    {
        const size_t found = ticketTemplate.find(placeholder, at);
        if (found == std::string::npos)
            break;
        out.append(ticketTemplate, at, found - at);
        out += crashUrl;
        at = found + placeholder.size();
    }
    out.append(ticketTemplate, at, std::string::npos);
    return out;
}
