#pragma once
// A remote savegame store, as a platform's cloud storage offers it: one remote file per savegame
// slot with a metadata text kept beside it, listings and downloads that answer later through the
// store's callbacks, and the settling of two conflicting versions of a file. No such device exists
// in this program; the savegame store's device paths are written against this interface.
// Every call but hasProgress takes the container handle the device was installed with.
#include <cstdint>
#include <string>
#include <vector>

// What a device call that answers later gets, and hands back to the callback that answers it.
struct CloudRequest
{
    using Completion = void (*)(void* userData, uint32_t code, const char* text);

    uint32_t slot = 0;
    Completion completion = nullptr;
    void* userData = nullptr;
    uint32_t reserved = 0;
};

class ICloudDevice
{
public:
    // Device result kinds handed to the callbacks.
    static constexpr uint32_t KIND_SUCCESS = 0;
    static constexpr uint32_t KIND_CONFLICT = 2;
    static constexpr uint32_t KIND_QUOTA_EXCEEDED = 3;
    // Answers of getUploadState.
    static constexpr uint32_t UPLOADED = 0;
    static constexpr uint32_t NOT_UPLOADED = 1;
    static constexpr uint32_t UPLOADING = 2;

    // A remote file as the device describes it; the texts may be null.
    struct FileEntry
    {
        const char* fileName = nullptr;
        const char* metadata = nullptr;
        const char* remoteMetadata = nullptr;
        bool conflict = false;
    };

    // The answers of the device, delivered on the main thread.
    class ICloudCallbacks
    {
    public:
        virtual ~ICloudCallbacks() = default;
        virtual void onListUpdated(const std::vector<FileEntry>& entries, uint32_t kind, CloudRequest* request) = 0;
        virtual void onFileDownloaded(const FileEntry& entry, const uint8_t* data, uint32_t size, uint32_t kind,
                                      CloudRequest* request) = 0;
        virtual void onRemoteFileChanged(const FileEntry& entry, uint32_t kind) = 0;
    };

    virtual ~ICloudDevice() = default;

    virtual uint32_t getUploadState(uint64_t container, const char* fileName) = 0;
    // Starts a listing; the device fills requestHandle and answers through onListUpdated with
    // request. Non-zero when it cannot start.
    virtual int32_t listFiles(uint64_t container, uint64_t& requestHandle, CloudRequest* request) = 0;
    // Starts a download; answered through onFileDownloaded with request. Non-zero when it cannot start.
    virtual int32_t downloadFile(uint64_t container, const char* fileName, uint64_t& requestHandle,
                                 CloudRequest* request) = 0;
    virtual int32_t uploadFile(uint64_t container, const char* fileName, const uint8_t* data, uint32_t size,
                               const char* metadata) = 0;
    virtual int32_t keepLocalVersion(uint64_t container, const char* fileName) = 0;
    virtual int32_t keepRemoteVersion(uint64_t container, const char* fileName, std::string& outMetadata) = 0;
    // 0, or a result kind: 2 conflict, 3 quota exceeded, anything else a failure.
    virtual int32_t fetchOtherVersion(uint64_t container, const char* fileName, std::string& outMetadata,
                                      std::vector<uint8_t>& outData) = 0;
    virtual bool hasProgress() = 0;
    virtual float getProgress(uint64_t container, uint64_t requestHandle) = 0;
    virtual void cancel(uint64_t container, uint64_t requestHandle) = 0;
};
