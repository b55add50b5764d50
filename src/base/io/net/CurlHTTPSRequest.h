#pragma once
// The HTTP client of the system, over libcurl with OpenSSL. A request belongs to one thread at a
// time: create it, init() it, set its properties, run transfers, destroy it. Transfers return true
// when the whole answer arrived, whatever the HTTP status (callers check the status themselves); an
// answer that ends early (inside its headers, short of its announced length, or not at all) is a
// failed transfer.
#include <atomic>
#include <cstdint>
#include <string>

// Abstract base of the system's HTTP requests.
class BaseHTTPSRequest
{
public:
    virtual ~BaseHTTPSRequest() = default;
};

class CurlHTTPSRequest : public BaseHTTPSRequest
{
public:
    // First and last byte of a ranged GET, both included.
    struct ByteRange
    {
        uint64_t first;
        uint64_t last;
    };

    // Called during transfers with (user data, bytes received, bytes sent, bytes received); false
    // aborts the transfer.
    using ProgressCallback = bool (*)(void* userData, uint64_t received, uint64_t sent, uint64_t receivedAgain);
    // Receives the bytes of a streamed transfer in place of a response text; false ends the
    // transfer as failed.
    using DataCallback = bool (*)(const void* data, size_t count, void* userData);

    // Released when a thread that prepared a request ends: frees OpenSSL's state of that thread.
    class ThreadDataCleaner
    {
    public:
        ~ThreadDataCleaner();
    };

    // libcurl's result of a transfer stopped by the progress hook.
    static constexpr uint32_t RESULT_ABORTED = 42;
    // libcurl's result of a transfer that ended early.
    static constexpr uint32_t RESULT_PARTIAL = 18;

    // Sets up libcurl once per process; true at once when already done. False (with an error) when
    // libcurl has no TLS support.
    // Also reads the trusted root certificates once: the system bundle, or the file and folder
    // named by SSL_CERT_FILE and SSL_CERT_DIR; only certificates valid at this moment are kept.
    static bool initGlobal();
    static void releaseGlobal();
    // Root certificates that initGlobal kept; every TLS context of every request trusts them.
    static size_t getNumRootCertificates();
    // Whether new requests print libcurl's debug output and their transfer errors.
    static void setVerbose(bool verbose);
    static bool isVerbose();

    CurlHTTPSRequest();
    ~CurlHTTPSRequest() override;
    CurlHTTPSRequest(const CurlHTTPSRequest&) = delete;
    CurlHTTPSRequest& operator=(const CurlHTTPSRequest&) = delete;

    // Creates the easy handle with the fixed options; false before initGlobal succeeded.
    bool init();

    void setUserAgent(const char* userAgent);
    void setReferer(const char* referer);
    // While the flag reads true, a running transfer is aborted. The flag stays the caller's.
    void setAbortFlag(const std::atomic<bool>* abortFlag);
    void setProgressCallback(ProgressCallback callback, void* userData);
    // Largest response body a transfer accepts (0: no limit). A larger body ends the transfer as a
    // failure with an error in the log, so a hostile or broken server cannot exhaust memory.
    void setMaxResponseSize(uint64_t maxBytes);

    // One part of a multipart form POST: with a file name it is sent as a file upload of that
    // name, otherwise as a plain field. Name and data are referenced, not copied.
    struct FormPart
    {
        const char* name;
        const char* fileName;
        const void* data;
        uint32_t length;
    };

    // Appends "name: value" to the custom header list, which every later transfer sends. A header
    // named Content-Type (any case) replaces the content type a POST would add. Refuses (false, with
    // an error in the log, the list unchanged) a name that is not an HTTP token and a value with a
    // control character: a line break in either would add lines, or a whole request, of its own.
    bool addHeader(const char* name, const char* value);
    void clearHeaders();
    // Overall time limit of the following transfers in seconds (0: none); kept until changed.
    void setTimeout(uint32_t seconds);
    // Trusts the certificate authorities of this PEM file instead of the system's store (a
    // deployment's own root, a test authority); false when the handle refuses it.
    bool setCertificateFile(const char* path);

    // Blocking GET of url into response. range and status may be null; the status is stored also
    // when the transfer fails.
    bool get(const char* url, std::string& response, const ByteRange* range, int32_t* status);
    // Blocking POST of the url-encoded fields (may be empty), or, with parts, of a multipart form.
    // Without an own Content-Type header the fields are sent as application/x-www-form-urlencoded
    // and a form as multipart/form-data with its boundary; an own type of a form gets the
    // boundary appended.
    bool post(const char* url, const char* fields, const FormPart* parts, uint32_t partCount, std::string& response,
              int32_t* status);
    // Blocking POST of size raw bytes; without an own Content-Type header one with
    // application/octet-stream is added to the custom list first.
    bool postData(const char* url, const void* data, uint64_t size, std::string& response, int32_t* status);

    // Asynchronous GET: begin, then updateAsyncGet() until it returns false, then endAsyncGet(),
    // which answers whether the whole body arrived. The body goes to response (may be null); a
    // second begin before the end is refused.
    bool beginAsyncGet(const char* url, std::string* response);
    // As beginAsyncGet, but the header lines and the body bytes both go to callback.
    bool beginAsyncStream(const char* url, DataCallback callback, void* userData);
    // Waits at most 15 s for activity and moves the transfer on; true while it still runs.
    bool updateAsyncGet();
    bool endAsyncGet();
    // Asks a running asynchronous GET to stop; any thread may call it.
    void stopAsync();
    // Receives the HTTP status when the next asynchronous GET ends well (cleared by the begin
    // calls, so set it after them).
    void setAsyncStatusTarget(int32_t* status) { mStatusTarget = status; }
    uint64_t getReceivedBytes() const { return mReceivedBytes; }

    // libcurl's result of the last blocking transfer (0 on success, RESULT_ABORTED when aborted,
    // RESULT_PARTIAL when the answer ended inside its headers).
    uint32_t getLastResult() const { return mLastResult; }
    const std::string& getUserAgent() const { return mUserAgent; }
    const std::string& getReferer() const { return mReferer; }

private:
    static size_t writeHook(char* data, size_t size, size_t count, void* userData);
    static size_t headerHook(char* data, size_t size, size_t count, void* userData);
    static int progressHook(void* userData, int64_t downloadTotal, int64_t downloaded, int64_t uploadTotal,
                            int64_t uploaded);
    void updateProgressHook();
    // Runs the prepared transfer; an answer cut inside its headers counts as RESULT_PARTIAL.
    uint32_t perform(const char* url);
    // Runs the prepared transfer; shared by the blocking POSTs.
    bool performPost(const char* url, std::string& response, int32_t* status);
    // The list a POST sends: the custom list, plus the url-encoded content type unless one was added.
    void* getPostHeaders();

    bool mVerbose;
    void* mEasyHandle;
    std::string mResponse;
    ProgressCallback mProgressCallback;
    void* mProgressUserData;
    const std::atomic<bool>* mAbortFlag;
    char mErrorText[256];
    std::string mReferer;
    std::string mUserAgent;
    uint64_t mMaxResponseSize;
    bool mResponseTooLarge;
    uint32_t mLastResult;
    // A status line arrived and, since the last one, the empty line that ends its headers.
    bool mAnswerStarted = false;
    bool mHeadersComplete = false;
    void* mHeaders = nullptr;
    void* mPostHeaders = nullptr;
    bool mOwnContentType = false;
    void* mMultiHandle = nullptr;
    std::string* mExternalResponse = nullptr;
    DataCallback mDataCallback = nullptr;
    void* mDataUserData = nullptr;
    int32_t* mStatusTarget = nullptr;
    bool mAsyncSuccess = false;
    std::atomic<bool> mStopFlag{false};
    uint64_t mReceivedBytes = 0;
};

// Opens a page of the maker's web site (the site address setting) in the system browser, with
// "?" and the query after it when the query is not empty. A path with ":" or a line break opens
// nothing (it could name another site or scheme), and so does an empty site address.
void openWebPage(const char* path, const char* query);
