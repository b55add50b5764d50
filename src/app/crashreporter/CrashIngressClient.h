#pragma once
// What Wreckscribe says to the crash service: the in-house probe, the script-error post and the crash
// upload (the in-house proxy, or the public report request followed by the archive upload). Every
// request is a blocking request on the one CurlHTTPSRequest of the run.
#include <cstdint>
#include <string>

class CurlHTTPSRequest;
struct CrashReportState;
struct CrashServiceSettings;

namespace crash_ingress
{
constexpr uint32_t PROBE_TIMEOUT_SECONDS = 3;
constexpr uint32_t POST_TIMEOUT_SECONDS = 60;
constexpr size_t MAX_CRASH_URL_LENGTH = 1536;
constexpr size_t MAX_CRASH_URL_HOST_LENGTH = 255;
}

// Only a 2xx answer means the service took what was sent.
bool isSuccessStatus(int32_t status);
// Asks the in-house host for its ticket template. Only made when the installation enables in-house
// mode and names the host; in-house mode then needs a 2xx answer as well.
void probeInHouse(CurlHTTPSRequest& request, const CrashServiceSettings& settings, CrashReportState& state);
// Posts the script-error report; true when the service answered 2xx.
bool postScriptError(CurlHTTPSRequest& request, const CrashServiceSettings& settings, const CrashReportState& state,
                     const std::string& report);
// Sends the report archive; true when it was delivered. Sets state.crashUrl from the in-house proxy.
bool uploadCrashReport(CurlHTTPSRequest& request, const CrashServiceSettings& settings, CrashReportState& state,
                       const uint8_t* archive, size_t size);
// Empties an address that is longer than 1,536 characters, not http:// or https://, without a "/"
// after the host, or whose host is longer than 255 characters.
void sanitizeCrashUrl(std::string& url);
// The template with every "$$CRASH_URL$$" replaced by the address, left to right.
std::string buildTicketUrl(const std::string& ticketTemplate, const std::string& crashUrl);
