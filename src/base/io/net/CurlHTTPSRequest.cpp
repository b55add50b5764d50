#include "base/io/net/CurlHTTPSRequest.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <dirent.h>
#include <vector>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/io/ExternalProcess.h"
#include "base/io/net/WebSiteAddresses.h"
#include "base/misc/Log.h"
#include "base/misc/ThreadLocalUtil.h"

static_assert(CurlHTTPSRequest::RESULT_ABORTED == CURLE_ABORTED_BY_CALLBACK);
static_assert(CurlHTTPSRequest::RESULT_PARTIAL == CURLE_PARTIAL_FILE);

namespace curl_https_request_detail
{
std::atomic<bool> gInitialised{false};
std::atomic<bool> gVerbose{false};
thread_local bool tCleanerRegistered = false;
// Read-only while requests exist: filled by initGlobal, freed by releaseGlobal.
std::vector<X509*> gRootCertificates;

// Keeps the certificates of a PEM file whose validity period contains the present moment.
void loadCertificateFile(const char* path)
{
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr)
        return;
    while (X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr))
    {
        if (X509_cmp_current_time(X509_get0_notBefore(certificate)) < 0 &&
            X509_cmp_current_time(X509_get0_notAfter(certificate)) > 0)
            gRootCertificates.push_back(certificate);
        else
            X509_free(certificate);
    }
    // The end of the file shows as a "no start line" error, which is no error here.
    ERR_clear_error();
    std::fclose(file);
}

void loadRootCertificates()
{
    const char* certFile = std::getenv(X509_get_default_cert_file_env());
    loadCertificateFile(certFile != nullptr && certFile[0] != '\0' ? certFile : X509_get_default_cert_file());
    const char* certDir = std::getenv(X509_get_default_cert_dir_env());
    if (certDir == nullptr || certDir[0] == '\0')
        return;
    DIR* dir = opendir(certDir);
    if (dir == nullptr)
        return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        loadCertificateFile((std::string(certDir) + "/" + name).c_str());
}

// There is no second opinion beside OpenSSL's own chain check: its verdict stands.
int verifyHook(int preverifyOk, X509_STORE_CTX*)
{
    return preverifyOk != 0 ? 1 : 0;
}

CURLcode sslContextHook(CURL*, void* sslContext, void*)
{
    SSL_CTX* context = static_cast<SSL_CTX*>(sslContext);
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    for (X509* certificate : gRootCertificates)
        X509_STORE_add_cert(store, certificate);  // a certificate already there is refused harmlessly
    ERR_clear_error();
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &verifyHook);
    return CURLE_OK;
}

inline CURL* easy(void* handle)
{
    return static_cast<CURL*>(handle);
}

// The characters of an HTTP token, which a header name is.
bool isHeaderNameChar(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

bool isHeaderName(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return false;
    for (const char* c = name; *c != '\0'; ++c)
    {
        if (!isHeaderNameChar(static_cast<unsigned char>(*c)))
            return false;
    }
    return true;
}

// Bytes above ASCII may stand (UTF-8 text); control characters, the tab included, may not.
bool isHeaderValue(const char* value)
{
    for (const char* c = value; *c != '\0'; ++c)
    {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f)
            return false;
    }
    return true;
}

// Verbose requests only: libcurl's information text and the headers both ways go to every log
// sink's error channel as libcurl gave them; data is not written.
int debugHook(CURL*, curl_infotype type, char* data, size_t size, void*)
{
    const char* prefix = nullptr;
    switch (type)
    {
    case CURLINFO_TEXT:
        prefix = "CURL: * ";
        break;
    case CURLINFO_HEADER_IN:
        prefix = "CURL: < ";
        break;
    case CURLINFO_HEADER_OUT:
        prefix = "CURL: > ";
        break;
    default:
        return 0;
    }
    Log& log = Log::getInstance();
    log.dispatchError(prefix, 8);
    log.dispatchError(data, static_cast<uint32_t>(size));
    return 0;
}
}

CurlHTTPSRequest::ThreadDataCleaner::~ThreadDataCleaner()
{
    OPENSSL_thread_stop();
}

bool CurlHTTPSRequest::initGlobal()
{
    using namespace curl_https_request_detail;
    if (gInitialised.load())
        return true;
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK)
    {
        Log::getInstance().printError("Error: Web API util SSL is not supported.\n");
        return false;
    }
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0)
    {
        curl_global_cleanup();
        Log::getInstance().printError("Error: Web API util SSL is not supported.\n");
        return false;
    }
    loadRootCertificates();
    gInitialised.store(true);
    return true;
}

void CurlHTTPSRequest::releaseGlobal()
{
    using namespace curl_https_request_detail;
    if (!gInitialised.exchange(false))
        return;
    curl_global_cleanup();
    for (X509* certificate : gRootCertificates)
        X509_free(certificate);
    gRootCertificates.clear();
}

size_t CurlHTTPSRequest::getNumRootCertificates()
{
    return curl_https_request_detail::gRootCertificates.size();
}

void CurlHTTPSRequest::setVerbose(bool verbose)
{
    curl_https_request_detail::gVerbose.store(verbose);
}

bool CurlHTTPSRequest::isVerbose()
{
    return curl_https_request_detail::gVerbose.load();
}

CurlHTTPSRequest::CurlHTTPSRequest()
    : mVerbose(curl_https_request_detail::gVerbose.load()), mEasyHandle(nullptr), mProgressCallback(nullptr),
      mProgressUserData(nullptr), mAbortFlag(nullptr), mErrorText{}, mMaxResponseSize(0), mResponseTooLarge(false),
      mLastResult(0)
{
}

CurlHTTPSRequest::~CurlHTTPSRequest()
{
    clearHeaders();
    if (mMultiHandle != nullptr)
    {
        if (mEasyHandle != nullptr)
            curl_multi_remove_handle(static_cast<CURLM*>(mMultiHandle), curl_https_request_detail::easy(mEasyHandle));
        curl_multi_cleanup(static_cast<CURLM*>(mMultiHandle));
        mMultiHandle = nullptr;
    }
    if (mEasyHandle != nullptr)
        curl_easy_cleanup(curl_https_request_detail::easy(mEasyHandle));
}

bool CurlHTTPSRequest::init()
{
    using namespace curl_https_request_detail;
    if (!gInitialised.load())
        return false;
    if (mMultiHandle != nullptr)
    {
        if (mEasyHandle != nullptr)
            curl_multi_remove_handle(static_cast<CURLM*>(mMultiHandle), easy(mEasyHandle));
        curl_multi_cleanup(static_cast<CURLM*>(mMultiHandle));
        mMultiHandle = nullptr;
    }
    if (mEasyHandle != nullptr)
    {
        curl_easy_cleanup(easy(mEasyHandle));
        mEasyHandle = nullptr;
    }
    if (!tCleanerRegistered && ThreadLocalUtil::hasThreadCell())
    {
        tCleanerRegistered = true;
        ThreadLocalUtil::addDeleter(new ThreadDataCleaner());
        OPENSSL_thread_stop();
    }
    CURL* handle = curl_easy_init();
    if (handle == nullptr)
    {
        Log::getInstance().printError("Error: HTTPS request failed to init.\n");
        return false;
    }
    const char* failure = nullptr;
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, mErrorText);
    if (mVerbose)
    {
        curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &curl_https_request_detail::debugHook);
        curl_easy_setopt(handle, CURLOPT_DEBUGDATA, nullptr);
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(handle, CURLOPT_IPRESOLVE, static_cast<long>(CURL_IPRESOLVE_V4));
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 0L);
    if (curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlHTTPSRequest::writeHook) != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this) != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlHTTPSRequest::headerHook) != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this) != CURLE_OK)
        failure = "Error: Failed to setup curl write callback.\n";
    else if (curl_easy_setopt(handle, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1)) != CURLE_OK)
        failure = "Error: Failed to set SSL version.\n";
    else if (curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L) != CURLE_OK)
        failure = "Error: Failed to set SSL verify peer.\n";
    else if (curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L) != CURLE_OK)
        failure = "Error: Failed to set SSL verify hostname.\n";
    else
    {
        if (mVerbose && gRootCertificates.empty())
            Log::getInstance().printWarning("Warning: No system CA certs available. Https connections will fail.\n");
        if (curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, &sslContextHook) != CURLE_OK)
            failure = "Error: Failed to set SSL context function.\n";
    }
    // Addresses come from scripts, mod lists and web overlays: they may not read local files
    // through file: or reach any other scheme, not even by a redirect.
    if (failure == nullptr &&
        (curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK))
        failure = "Error: Failed to restrict the HTTPS request to http and https.\n";
    // The system's trust store, as OpenSSL programs find it: its standard variables name another
    // bundle or folder (a deployment's own root, a test authority) in place of the built-in one.
    const char* certFile = std::getenv("SSL_CERT_FILE");
    const char* certDir = std::getenv("SSL_CERT_DIR");
    if (failure == nullptr && certFile != nullptr && certFile[0] != '\0' &&
        curl_easy_setopt(handle, CURLOPT_CAINFO, certFile) != CURLE_OK)
        failure = "Error: Failed to set SSL verify peer.\n";
    if (failure == nullptr && certDir != nullptr && certDir[0] != '\0' &&
        curl_easy_setopt(handle, CURLOPT_CAPATH, certDir) != CURLE_OK)
        failure = "Error: Failed to set SSL verify peer.\n";
    if (failure != nullptr)
    {
        Log::getInstance().printError("%s", failure);
        curl_easy_cleanup(handle);
        return false;
    }
    mEasyHandle = handle;
    mProgressCallback = nullptr;
    mProgressUserData = nullptr;
    mAbortFlag = nullptr;
    mDataCallback = nullptr;
    mDataUserData = nullptr;
    mExternalResponse = nullptr;
    mStatusTarget = nullptr;
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    mResponseTooLarge = false;
    mLastResult = 0;
    mAsyncSuccess = false;
    mReceivedBytes = 0;
    mStopFlag.store(false);
    return true;
}

void CurlHTTPSRequest::setUserAgent(const char* userAgent)
{
    if (mEasyHandle == nullptr)
        return;
    mUserAgent = userAgent != nullptr ? userAgent : "";
    curl_easy_setopt(curl_https_request_detail::easy(mEasyHandle), CURLOPT_USERAGENT, mUserAgent.c_str());
}

void CurlHTTPSRequest::setReferer(const char* referer)
{
    if (mEasyHandle == nullptr)
        return;
    mReferer = referer != nullptr ? referer : "";
    curl_easy_setopt(curl_https_request_detail::easy(mEasyHandle), CURLOPT_REFERER, mReferer.c_str());
}

void CurlHTTPSRequest::updateProgressHook()
{
    CURL* handle = curl_https_request_detail::easy(mEasyHandle);
    if (mProgressCallback != nullptr || mAbortFlag != nullptr)
    {
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CurlHTTPSRequest::progressHook);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }
    else
    {
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 1L);
    }
}

void CurlHTTPSRequest::setAbortFlag(const std::atomic<bool>* abortFlag)
{
    if (mEasyHandle == nullptr)
        return;
    mAbortFlag = abortFlag;
    updateProgressHook();
}

void CurlHTTPSRequest::setProgressCallback(ProgressCallback callback, void* userData)
{
    if (mEasyHandle == nullptr)
        return;
    mProgressCallback = callback;
    mProgressUserData = userData;
    updateProgressHook();
}

void CurlHTTPSRequest::setMaxResponseSize(uint64_t maxBytes)
{
    if (mEasyHandle == nullptr)
        return;
    mMaxResponseSize = maxBytes;
    // A server that announces a larger body is refused before any byte is kept.
    curl_easy_setopt(curl_https_request_detail::easy(mEasyHandle), CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(maxBytes));
}

size_t CurlHTTPSRequest::writeHook(char* data, size_t size, size_t count, void* userData)
{
    CurlHTTPSRequest* request = static_cast<CurlHTTPSRequest*>(userData);
    size_t bytes = size * count;
    std::string* target = request->mExternalResponse != nullptr ? request->mExternalResponse : &request->mResponse;
    const uint64_t held = request->mDataCallback != nullptr ? request->mReceivedBytes : target->size();
    if (request->mMaxResponseSize != 0 && held + bytes > request->mMaxResponseSize)
    {
        request->mResponseTooLarge = true;
        return 0;  // libcurl ends the transfer with a write error
    }
    if (request->mDataCallback != nullptr)
    {
        if (!request->mDataCallback(data, bytes, request->mDataUserData))
            return 0;
        request->mReceivedBytes += bytes;
        return bytes;
    }
    target->append(data, bytes);
    return bytes;
}

size_t CurlHTTPSRequest::headerHook(char* data, size_t size, size_t count, void* userData)
{
    CurlHTTPSRequest* request = static_cast<CurlHTTPSRequest*>(userData);
    const size_t bytes = size * count;
    // libcurl hands over whole lines. Every answer (an interim 100, a redirect, the final one) opens
    // with its status line and closes its headers with an empty line.
    if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0)
    {
        request->mAnswerStarted = true;
        request->mHeadersComplete = false;
    }
    else if ((bytes == 2 && data[0] == '\r' && data[1] == '\n') || (bytes == 1 && data[0] == '\n'))
    {
        request->mHeadersComplete = true;
    }
    return bytes;
}

uint32_t CurlHTTPSRequest::perform(const char* url)
{
    mAnswerStarted = false;
    mHeadersComplete = false;
    uint32_t result = static_cast<uint32_t>(curl_easy_perform(curl_https_request_detail::easy(mEasyHandle)));
    // libcurl takes an answer that stops inside its headers for a whole one with an empty body, and
    // its status for the server's verdict; the server may have meant something else entirely.
    if (result == CURLE_OK && mAnswerStarted && !mHeadersComplete)
    {
        Log::getInstance().printError("Error: HTTPS request '%s' ended inside the headers of its answer.\n", url);
        std::snprintf(mErrorText, sizeof(mErrorText), "answer ended inside its headers");
        result = RESULT_PARTIAL;
    }
    mLastResult = result;
    return result;
}

int CurlHTTPSRequest::progressHook(void* userData, int64_t, int64_t downloaded, int64_t, int64_t uploaded)
{
    CurlHTTPSRequest* request = static_cast<CurlHTTPSRequest*>(userData);
    if (request->mProgressCallback != nullptr &&
        !request->mProgressCallback(request->mProgressUserData, static_cast<uint64_t>(downloaded),
                                    static_cast<uint64_t>(uploaded), static_cast<uint64_t>(downloaded)))
        return 1;
    if (request->mAbortFlag != nullptr && request->mAbortFlag->load())
        return 1;
    return 0;
}

bool CurlHTTPSRequest::get(const char* url, std::string& response, const ByteRange* range, int32_t* status)
{
    if (mEasyHandle == nullptr)
        return false;
    CURL* handle = curl_https_request_detail::easy(mEasyHandle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, mHeaders);
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    char rangeText[48];
    if (range != nullptr)
    {
        std::snprintf(rangeText, sizeof(rangeText), "%llu-%llu", static_cast<unsigned long long>(range->first),
                      static_cast<unsigned long long>(range->last));
        curl_easy_setopt(handle, CURLOPT_RANGE, rangeText);
    }
    else
    {
        curl_easy_setopt(handle, CURLOPT_RANGE, nullptr);
    }
    mResponse.clear();
    mResponseTooLarge = false;
    mErrorText[0] = '\0';
    const uint32_t result = perform(url);
    if (status != nullptr)
    {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        *status = static_cast<int32_t>(code);
    }
    if (result != CURLE_OK)
    {
        if (mResponseTooLarge || result == CURLE_FILESIZE_EXCEEDED)
            Log::getInstance().printError("Error: HTTPS request '%s' exceeded the response limit of %llu bytes.\n",
                                          url, static_cast<unsigned long long>(mMaxResponseSize));
        else if (mVerbose && result != CURLE_ABORTED_BY_CALLBACK)
        {
            Log::getInstance().printError("Error: HTTPS request failed to get '%s' error %u.\n", url,
                                          static_cast<unsigned>(result));
            Log::getInstance().printError("Error: %s \n", mErrorText);
        }
        mResponse.clear();
        return false;
    }
    if (&response != &mResponse)
    {
        // Handing the bytes over instead of copying keeps one copy of a large body in memory.
        response.swap(mResponse);
        mResponse.clear();
    }
    return true;
}

bool CurlHTTPSRequest::addHeader(const char* name, const char* value)
{
    using namespace curl_https_request_detail;
    if (value == nullptr)
        value = "";
    // libcurl sends the line as it is. The texts are not repeated into the log, where their line
    // breaks would forge lines of their own.
    if (!isHeaderName(name))
    {
        Log::getInstance().printError("Error: HTTPS request header name refused: it must be a non-empty token of "
                                      "letters, digits and the signs HTTP allows.\n");
        return false;
    }
    if (!isHeaderValue(value))
    {
        Log::getInstance().printError("Error: HTTPS request header '%s' refused: its value holds a line break or "
                                      "another control character.\n",
                                      name);
        return false;
    }
    std::string line = std::string(name) + ": " + value;
    curl_slist* list = curl_slist_append(static_cast<curl_slist*>(mHeaders), line.c_str());
    if (list == nullptr)
        return false;
    mHeaders = list;
    if (strcasecmp(name, "Content-Type") == 0)
        mOwnContentType = true;
    if (mPostHeaders != nullptr)
    {
        curl_slist_free_all(static_cast<curl_slist*>(mPostHeaders));
        mPostHeaders = nullptr;
    }
    return true;
}

void CurlHTTPSRequest::clearHeaders()
{
    curl_slist_free_all(static_cast<curl_slist*>(mHeaders));
    curl_slist_free_all(static_cast<curl_slist*>(mPostHeaders));
    mHeaders = nullptr;
    mPostHeaders = nullptr;
    mOwnContentType = false;
}

bool CurlHTTPSRequest::setCertificateFile(const char* path)
{
    if (mEasyHandle == nullptr || path == nullptr || path[0] == '\0')
        return false;
    return curl_easy_setopt(curl_https_request_detail::easy(mEasyHandle), CURLOPT_CAINFO, path) == CURLE_OK;
}

void CurlHTTPSRequest::setTimeout(uint32_t seconds)
{
    if (mEasyHandle == nullptr)
        return;
    curl_easy_setopt(curl_https_request_detail::easy(mEasyHandle), CURLOPT_TIMEOUT, static_cast<long>(seconds));
}

void* CurlHTTPSRequest::getPostHeaders()
{
    if (mOwnContentType)
        return mHeaders;
    if (mPostHeaders == nullptr)
    {
        curl_slist* copy = nullptr;
        for (curl_slist* item = static_cast<curl_slist*>(mHeaders); item != nullptr; item = item->next)
        {
            curl_slist* next = curl_slist_append(copy, item->data);
            if (next == nullptr)
            {
                curl_slist_free_all(copy);
                return mHeaders;
            }
            copy = next;
        }
        curl_slist* full = curl_slist_append(copy, "Content-Type: application/x-www-form-urlencoded");
        if (full == nullptr)
        {
            curl_slist_free_all(copy);
            return mHeaders;
        }
        mPostHeaders = full;
    }
    return mPostHeaders;
}

bool CurlHTTPSRequest::performPost(const char* url, std::string& response, int32_t* status)
{
    CURL* handle = curl_https_request_detail::easy(mEasyHandle);
    mResponse.clear();
    mResponseTooLarge = false;
    mErrorText[0] = '\0';
    const uint32_t result = perform(url);
    if (result != CURLE_OK)
    {
        if (mResponseTooLarge || result == CURLE_FILESIZE_EXCEEDED)
            Log::getInstance().printError("Error: HTTPS request '%s' exceeded the response limit of %llu bytes.\n",
                                          url, static_cast<unsigned long long>(mMaxResponseSize));
        else if (mVerbose && result != CURLE_ABORTED_BY_CALLBACK)
        {
            Log::getInstance().printError("Error: HTTPS request failed to post '%s'. error %u.\n", url,
                                          static_cast<unsigned>(result));
            Log::getInstance().printError("Error: %s\n", mErrorText);
        }
        mResponse.clear();
        return false;
    }
    if (status != nullptr)
    {
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        *status = static_cast<int32_t>(code);
    }
    if (&response != &mResponse)
    {
        response.swap(mResponse);
        mResponse.clear();
    }
    return true;
}

bool CurlHTTPSRequest::post(const char* url, const char* fields, const FormPart* parts, uint32_t partCount,
                            std::string& response, int32_t* status)
{
    if (mEasyHandle == nullptr)
        return false;
    CURL* handle = curl_https_request_detail::easy(mEasyHandle);
    const bool multipart = partCount > 0 && parts != nullptr;
    // A form's content type must carry the boundary that separates its parts, which only libcurl
    // knows: it adds "multipart/form-data; boundary=..." itself unless a type was set by hand.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, multipart ? mHeaders : getPostHeaders());
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_RANGE, nullptr);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, fields != nullptr ? fields : "");
    curl_mime* form = nullptr;
    if (multipart)
    {
        form = curl_mime_init(handle);
        for (uint32_t i = 0; i < partCount; ++i)
        {
            curl_mimepart* part = curl_mime_addpart(form);
            curl_mime_name(part, parts[i].name);
            curl_mime_data(part, static_cast<const char*>(parts[i].data), parts[i].length);
            if (parts[i].fileName != nullptr)
                curl_mime_filename(part, parts[i].fileName);
        }
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
    }
    const bool ok = performPost(url, response, status);
    if (form != nullptr)
    {
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
        curl_mime_free(form);
    }
    return ok;
}

bool CurlHTTPSRequest::postData(const char* url, const void* data, uint64_t size, std::string& response,
                                int32_t* status)
{
    if (mEasyHandle == nullptr)
        return false;
    if (!mOwnContentType)
        addHeader("Content-Type", "application/octet-stream");
    CURL* handle = curl_https_request_detail::easy(mEasyHandle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, mHeaders);
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, nullptr);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, data != nullptr ? data : "");
    return performPost(url, response, status);
}

bool CurlHTTPSRequest::beginAsyncGet(const char* url, std::string* response)
{
    if (mEasyHandle == nullptr || mMultiHandle != nullptr)
        return false;
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
    {
        if (mVerbose)
            Log::getInstance().printError("Error: HTTPS request failed to begin async GET on '%s'. Failed to create "
                                          "curl multi handle.\n",
                                          url);
        return false;
    }
    mMultiHandle = multi;
    CURL* handle = curl_https_request_detail::easy(mEasyHandle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, mHeaders);
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    mStatusTarget = nullptr;
    mDataCallback = nullptr;
    mDataUserData = nullptr;
    mExternalResponse = response;
    mResponseTooLarge = false;
    mErrorText[0] = '\0';
    const CURLMcode code = curl_multi_add_handle(multi, handle);
    if (code != CURLM_OK)
    {
        if (mVerbose)
        {
            Log::getInstance().printError("Error: HTTPS request failed to begin async GET on '%s'. error %u.\n", url,
                                          static_cast<unsigned>(code));
            Log::getInstance().printError("Error: %s\n", mErrorText);
        }
        return false;
    }
    mStopFlag.store(false);
    mReceivedBytes = 0;
    return true;
}

bool CurlHTTPSRequest::beginAsyncStream(const char* url, DataCallback callback, void* userData)
{
    if (mEasyHandle == nullptr || mMultiHandle != nullptr)
        return false;
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
    {
        if (mVerbose)
            Log::getInstance().printError("Error: HTTPS request failed to begin async GET on '%s'. Failed to create "
                                          "curl multi handle.\n",
                                          url);
        return false;
    }
    mMultiHandle = multi;
    CURL* handle = curl_https_request_detail::easy(mEasyHandle);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, mHeaders);
    curl_easy_setopt(handle, CURLOPT_URL, url);
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    // Header lines reach the callback like body bytes.
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlHTTPSRequest::writeHook);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    mStatusTarget = nullptr;
    mExternalResponse = nullptr;
    mDataCallback = callback;
    mDataUserData = userData;
    mResponseTooLarge = false;
    mErrorText[0] = '\0';
    const CURLMcode code = curl_multi_add_handle(multi, handle);
    if (code != CURLM_OK)
    {
        if (mVerbose)
        {
            Log::getInstance().printError("Error: HTTPS request failed to begin async GET on '%s'. error %u.\n", url,
                                          static_cast<unsigned>(code));
            Log::getInstance().printError("Error: %s\n", mErrorText);
        }
        return false;
    }
    mStopFlag.store(false);
    mReceivedBytes = 0;
    return true;
}

bool CurlHTTPSRequest::updateAsyncGet()
{
    if (mEasyHandle == nullptr || mMultiHandle == nullptr || mStopFlag.load() ||
        (mAbortFlag != nullptr && mAbortFlag->load()))
        return false;
    CURLM* multi = static_cast<CURLM*>(mMultiHandle);
    CURLMcode code = curl_multi_poll(multi, nullptr, 0, 15000, nullptr);
    if (code != CURLM_OK)
    {
        if (mVerbose)
            Log::getInstance().printError("Error: HTTPS request failed to poll async GET response. error %u.\n",
                                          static_cast<unsigned>(code));
        return false;
    }
    if (mStopFlag.load())
        return false;
    int running = 0;
    code = curl_multi_perform(multi, &running);
    if (code != CURLM_OK)
    {
        if (mVerbose)
            Log::getInstance().printError("Error: HTTPS request failed to perform async GET. error %u.\n",
                                          static_cast<unsigned>(code));
        return false;
    }
    if (running > 0)
        return true;
    bool failed = false;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued))
    {
        if (message->msg == CURLMSG_DONE && message->easy_handle == curl_https_request_detail::easy(mEasyHandle) &&
            message->data.result != CURLE_OK)
        {
            if (mResponseTooLarge || message->data.result == CURLE_FILESIZE_EXCEEDED)
                Log::getInstance().printError("Error: HTTPS async GET exceeded the response limit of %llu bytes.\n",
                                              static_cast<unsigned long long>(mMaxResponseSize));
            else if (mVerbose && message->data.result != CURLE_ABORTED_BY_CALLBACK)
                Log::getInstance().printError("Error: HTTPS request failed to read async GET response. error %u.\n",
                                              static_cast<unsigned>(message->data.result));
            failed = true;
        }
    }
    if (failed)
    {
        mAsyncSuccess = false;
        return false;
    }
    if (mStatusTarget != nullptr)
    {
        long status = 0;
        curl_easy_getinfo(curl_https_request_detail::easy(mEasyHandle), CURLINFO_RESPONSE_CODE, &status);
        *mStatusTarget = static_cast<int32_t>(status);
    }
    mAsyncSuccess = true;
    return false;
}

bool CurlHTTPSRequest::endAsyncGet()
{
    if (mEasyHandle == nullptr || mMultiHandle == nullptr)
        return false;
    CURL* handle = curl_https_request_detail::easy(mEasyHandle);
    curl_multi_remove_handle(static_cast<CURLM*>(mMultiHandle), handle);
    // The blocking transfers rely on the header hook to find answers cut inside their headers.
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlHTTPSRequest::headerHook);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
    curl_multi_cleanup(static_cast<CURLM*>(mMultiHandle));
    mMultiHandle = nullptr;
    mExternalResponse = nullptr;
    mStatusTarget = nullptr;
    mDataCallback = nullptr;
    mDataUserData = nullptr;
    return mAsyncSuccess;
}

void CurlHTTPSRequest::stopAsync()
{
    mStopFlag.store(true);
    // A poll waiting for the server wakes at once instead of after its 15 s.
    if (mMultiHandle != nullptr)
        curl_multi_wakeup(static_cast<CURLM*>(mMultiHandle));
}

void openWebPage(const char* path, const char* query)
{
    const std::string page = path != nullptr ? path : "";
    if (page.find_first_of(":\n\r") != std::string::npos)
        return;
    std::string address = WebSiteAddresses::getInstance().siteBaseAddress;
    if (address.empty())
    {
        Log::getInstance().printWarning("Warning: No web site address is set; the page '%s' is not opened.\n",
                                        page.c_str());
        return;
    }
    if (address.back() != '/')
        address += '/';
    address += page;
    if (query != nullptr && query[0] != '\0')
        address += std::string("?") + query;
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0)
        return;
    shellExecute(address.c_str(), nullptr, nullptr, false);
}
