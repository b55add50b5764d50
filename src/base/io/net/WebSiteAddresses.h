#pragma once
// The addresses of the maker's web services that the engine opens or sends to: the web site whose
// pages scripts open in the browser, the endpoint that receives savegames for debugging, and the
// referer those uploads name. They are settings of the program (the editor reads them from its
// settings file at start-up) and empty by default; while an address is empty nothing is opened or
// sent there. One process-wide record, set on the main thread before scripts run.
#include <string>

struct WebSiteAddresses
{
    // The site's base address, ending in "/"; a page name is appended.
    std::string siteBaseAddress;
    // The upload address up to the point where the percent-encoded report name follows (scheme,
    // host, path and query up to that value).
    std::string savegameUploadAddressPrefix;
    std::string uploadReferer;
    // Base address of the web API, ending in "/"; the prefab list lies below it.
    std::string webApiBaseAddress;
    // The mod rating service: its base address (scheme and host, e.g. "https://host"), below which
    // "/api/modRating_v1.php" answers, and the suffix that signs every rating. The recommender
    // service's base address (scheme, host and port, e.g. "https://host:8025") and its suffix.
    // Shared with the services, never logged.
    std::string ratingServiceAddress;
    std::string ratingSigningSuffix;
    std::string recommenderServiceAddress;
    std::string recommenderSigningSuffix;
    // Key of the encrypted mod list (its first 16 bytes key AES-128); never logged.
    std::string modListKey = "Rp7LqWz3Nd8VhTk2Jm6XsBv9Fc4Hy1Ge";

    static WebSiteAddresses& getInstance();
};
