#include "app/crashreporter/CrashIngressClient.h"

#include <initializer_list>
#include <utility>

#include "app/crashreporter/CrashReportState.h"
#include "base/io/net/CurlHTTPSRequest.h"

namespace crash_ingress_client_detail
{
// Every header of a post must go out as given. A refused one (a value with a line break, from the
// command line, the settings or the service's own answer) means the post is not made: without it
// the request would say something else, and with it lines of its own.
bool addHeaders(CurlHTTPSRequest& request, std::initializer_list<std::pair<const char*, const char*>> headers)
{
    for (const auto& [name, value] : headers)
    {
        if (!request.addHeader(name, value))
            return false;
    }
    return true;
}

bool addApplicationHeaders(CurlHTTPSRequest& request, const CrashReportState& state)
{
    const std::string appId = std::to_string(state.appId);
    return addHeaders(request, {{"X-QS-AppID", appId.c_str()},
                                {"X-QS-AppVersion", state.version != nullptr ? state.version : ""},
                                {"X-QS-AppRevision", state.revision != nullptr ? state.revision : ""}});
}

bool addCrashHeaders(CurlHTTPSRequest& request, const CrashReportState& state)
{
    return addApplicationHeaders(request, state) && request.addHeader("X-QS-StackHash", state.stackHash.c_str()) &&
           (!state.gpuCrash || request.addHeader("X-QS-GpuCrash", "1"));
}

// Public crash ingress: the report request, then the archive under the token it hands out.
bool uploadPublic(CurlHTTPSRequest& request, const CrashServiceSettings& settings, const CrashReportState& state,
                  const uint8_t* archive, size_t size)
{
    if (settings.publicAddress.empty())
        return false;
    request.clearHeaders();
    if (!addHeaders(request, {{"X-QS-CrashVersion", "1"}, {"X-QS-Token", settings.accessToken.c_str()}}) ||
        !addCrashHeaders(request, state))
        return false;
    std::string uploadToken;
    int32_t status = 0;
    const std::string reportUrl = settings.publicAddress + "/ingress/public/reportCrash.php";
    if (!request.post(reportUrl.c_str(), "", nullptr, 0, uploadToken, &status) || !isSuccessStatus(status))
        return false;
    // The service may decline the archive (it knows this crash already): the report itself is in.
    if (uploadToken.empty())
        return true;
    request.clearHeaders();
    // The upload token comes from the service's answer; one that cannot be sent as it is fails the
    // delivery instead of reaching the service in a different form.
    if (!addHeaders(request, {{"Content-Type", "application/octet-stream"},
                              {"X-QS-CrashVersion", "1"},
                              {"X-QS-Token", uploadToken.c_str()}}))
        return false;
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
    using namespace crash_ingress_client_detail;
    if (!addHeaders(request, {{"Content-Type", "application/octet-stream"},
                              {"X-QS-CrashVersion", "1"},
                              {"X-QS-Token", settings.accessToken.c_str()}}) ||
        !addApplicationHeaders(request, state) ||
        (state.inHouse && !request.addHeader("X-QS-ReportUser", state.userName.c_str())))
        return false;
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
        using namespace crash_ingress_client_detail;
        const bool headersAdded =
            addHeaders(request, {{"Content-Type", "application/octet-stream"}, {"X-QS-CrashVersion", "1"}}) &&
            addCrashHeaders(request, state);
        const std::string url = settings.inHouseAddress + "/proxy/crash.php";
        std::string body;
        int32_t status = 0;
        if (headersAdded && request.postData(url.c_str(), archive, size, body, &status) && isSuccessStatus(status))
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
