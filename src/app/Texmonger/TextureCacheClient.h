#pragma once
// Client of the key-value server that shares converted texture data between machines: a lookup
// before compressing and a store after. Each calling thread uses its own HTTPS request; cache
// outcomes are never errors of a conversion.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class CurlHTTPSRequest;

// Where the server is; read from Texmonger.xml at start. An empty host means no server.
struct TextureCacheServer
{
    std::string host;
    uint32_t port = 8443;
    // PEM file of authorities trusted instead of the system store (empty: the system store).
    std::string certificateFile;

    bool isSet() const { return !host.empty(); }
    // "https://<host>:<port>/".
    std::string getBaseUrl() const;
};

class TextureCacheClient
{
public:
    // Requests give up after this long: a server that accepts and then stalls must not hold a
    // conversion forever.
    static constexpr uint32_t kRequestTimeoutSeconds = 60;

    explicit TextureCacheClient(const TextureCacheServer& server);
    ~TextureCacheClient();
    TextureCacheClient(const TextureCacheClient&) = delete;
    TextureCacheClient& operator=(const TextureCacheClient&) = delete;

    // The process-wide server and its switch. After the first failed transfer the cache stays off
    // for the rest of the run, so an unreachable server costs one connect time-out, not one per target.
    static void setServer(const TextureCacheServer& server);
    static TextureCacheServer getServer();
    static bool isAvailable();
    static void resetAvailability();

    // The calling thread's request, made on first use.
    CurlHTTPSRequest* getRequest();
    // True on a hit: data (new[], the caller's) holds the stored bytes, exactly expectedSize of them.
    // A body of another size, any status but 200 and any transfer failure are misses.
    bool get(const char* key, uint32_t expectedSize, uint32_t& size, uint8_t*& data);
    // True when the server took the value (a 2xx answer).
    bool put(const char* key, const uint8_t* data, uint32_t size);

    // The key as it travels: URL-safe Base64 characters, no padding.
    static std::string makeUrlSafeKey(const char* key);

private:
    void noteTransferFailure(const char* what, uint32_t code);

    std::string mBaseUrl;
    std::string mCertificateFile;
    std::mutex mLock;
    std::map<std::thread::id, std::unique_ptr<CurlHTTPSRequest>> mRequests;
};
