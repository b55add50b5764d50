#include "app/Texmonger/TextureCacheClient.h"

#include <atomic>
#include <cstring>

#include "base/io/net/CurlHTTPSRequest.h"
#include "base/misc/Base64.h"
#include "base/misc/Log.h"

namespace texture_cache_client_detail
{
std::mutex gServerLock;
TextureCacheServer gServer;
std::atomic<bool> gAvailable{true};
}

std::string TextureCacheServer::getBaseUrl() const
{
    return "https://" + host + ":" + std::to_string(port) + "/";
}

void TextureCacheClient::setServer(const TextureCacheServer& server)
{
    std::lock_guard<std::mutex> lock(texture_cache_client_detail::gServerLock);
    texture_cache_client_detail::gServer = server;
}

TextureCacheServer TextureCacheClient::getServer()
{
    std::lock_guard<std::mutex> lock(texture_cache_client_detail::gServerLock);
    return texture_cache_client_detail::gServer;
}

bool TextureCacheClient::isAvailable()
{
    return texture_cache_client_detail::gAvailable.load() && getServer().isSet();
}

void TextureCacheClient::resetAvailability()
{
    texture_cache_client_detail::gAvailable.store(true);
}

TextureCacheClient::TextureCacheClient(const TextureCacheServer& server)
    : mBaseUrl(server.getBaseUrl()), mCertificateFile(server.certificateFile)
{
}

TextureCacheClient::~TextureCacheClient() = default;

std::string TextureCacheClient::makeUrlSafeKey(const char* key)
{
    std::string text = key != nullptr ? key : "";
    base64ToUrlSafe(text);
    return text;
}

CurlHTTPSRequest* TextureCacheClient::getRequest()
{
    std::lock_guard<std::mutex> lock(mLock);
    std::unique_ptr<CurlHTTPSRequest>& request = mRequests[std::this_thread::get_id()];
    if (request == nullptr)
    {
        request = std::make_unique<CurlHTTPSRequest>();
        // Without the HTTPS layer there is no transfer handle and every request fails quietly.
        if (request->init())
        {
            request->setTimeout(kRequestTimeoutSeconds);
            if (!mCertificateFile.empty())
                request->setCertificateFile(mCertificateFile.c_str());
        }
        request->addHeader("cache-control", "no-cache");
        request->addHeader("content-type", "multipart/form-data");
    }
    return request.get();
}

void TextureCacheClient::noteTransferFailure(const char* what, uint32_t code)
{
    if (texture_cache_client_detail::gAvailable.exchange(false))
        Log::getInstance().printWarning(
            "Warning: Texture cache server %s failed (error %u); the cache is not used for the rest of this run.\n",
            what, code);
}

bool TextureCacheClient::get(const char* key, uint32_t expectedSize, uint32_t& size, uint8_t*& data)
{
    size = 0;
    data = nullptr;
    if (!texture_cache_client_detail::gAvailable.load())
        return false;
    CurlHTTPSRequest* request = getRequest();
    const std::string url = mBaseUrl + "?app=texture&key=" + makeUrlSafeKey(key);
    std::string body;
    int32_t status = 0;
    if (!request->get(url.c_str(), body, nullptr, &status))
    {
        noteTransferFailure("lookup", request->getLastResult());
        return false;
    }
    // Only a body that fills the target exactly can be its data: anything else (an error page, a
    // truncated or foreign value) is a miss and never reaches a file.
    if (status != 200 || body.empty() || body.size() != expectedSize)
        return false;
    size = static_cast<uint32_t>(body.size());
    data = new uint8_t[size];
    std::memcpy(data, body.data(), size);
    return true;
}

bool TextureCacheClient::put(const char* key, const uint8_t* data, uint32_t size)
{
    if (!texture_cache_client_detail::gAvailable.load())
        return false;
    CurlHTTPSRequest* request = getRequest();
    const std::string safeKey = makeUrlSafeKey(key);
    static const char kApp[] = "texture";
    const CurlHTTPSRequest::FormPart parts[3] = {
        {"app", "data", kApp, 7},
        {"key", "data", safeKey.data(), static_cast<uint32_t>(safeKey.size())},
        {"value", "data", data, size},
    };
    std::string reply;
    int32_t status = 0;
    if (!request->post(mBaseUrl.c_str(), nullptr, parts, 3, reply, &status))
    {
        noteTransferFailure("store", request->getLastResult());
        return false;
    }
    return status >= 200 && status < 300;
}
