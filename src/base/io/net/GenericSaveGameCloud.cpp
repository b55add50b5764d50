// The savegame store's cloud-device paths: remote slot files, the staging folder, the packed slot
// blob, conflict settlement and the device's answers.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/io/FileSystemUtil.h"
#include "base/io/net/GenericSaveGameUtil.h"

namespace generic_savegame_cloud_detail
{
void putU32(std::vector<uint8_t>& out, size_t offset, uint32_t value)
{
    out[offset] = uint8_t(value);
    out[offset + 1] = uint8_t(value >> 8);
    out[offset + 2] = uint8_t(value >> 16);
    out[offset + 3] = uint8_t(value >> 24);
}

uint32_t getU32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

std::optional<std::string> optionalText(const char* text)
{
    return text != nullptr ? std::optional<std::string>(text) : std::nullopt;
}

bool isEmpty(const std::optional<std::string>& text)
{
    return !text.has_value() || text->empty();
}

uint32_t codeOfKind(uint32_t kind, uint32_t failure)
{
    switch (kind)
    {
    case ICloudDevice::KIND_SUCCESS:
        return GenericSaveGameUtil::ERROR_OK;
    case ICloudDevice::KIND_CONFLICT:
        return GenericSaveGameUtil::ERROR_CLOUD_CONFLICT;
    case ICloudDevice::KIND_QUOTA_EXCEEDED:
        return GenericSaveGameUtil::ERROR_QUOTA_EXCEEDED;
    default:
        return failure;
    }
}
} // namespace generic_savegame_cloud_detail

void GenericSaveGameUtil::setCloudDevice(ICloudDevice* device, uint64_t container)
{
    mDevice = device;
    mContainer = container;
    mListRequest = 0;
    mReadRequest = 0;
}

void GenericSaveGameUtil::setCloudErrorCallback(CloudErrorCallback callback, void* context)
{
    mCloudErrorCallback = callback;
    mCloudErrorContext = context;
}

std::string GenericSaveGameUtil::getStagingFolder() const
{
    return mBaseFolder + STAGING_FOLDER_NAME;
}

std::string GenericSaveGameUtil::getRemoteFileName(uint32_t index)
{
    return std::string(REMOTE_FILE_PREFIX) + "_" + std::to_string(index);
}

bool GenericSaveGameUtil::slotOfFileName(const char* fileName, uint32_t& slot)
{
    if (fileName == nullptr)
        return false;
    const char* underscore = std::strrchr(fileName, '_');
    return underscore != nullptr && std::sscanf(underscore + 1, "%u", &slot) == 1;
}

void GenericSaveGameUtil::setSlotInfo(uint32_t index, const std::optional<std::string>& metadata,
                                      const std::optional<std::string>& remoteMetadata, bool conflict)
{
    if (metadata.has_value())
        setListEntry(index, *metadata, remoteMetadata, conflict);
}

void GenericSaveGameUtil::startListUpdate(CloudRequest::Completion completion, void* userData)
{
    if (mDevice == nullptr)
    {
        updateList();
        if (completion != nullptr)
            completion(userData, ERROR_OK, nullptr);
        return;
    }
    if (mState != STATE_IDLE)
    {
        if (completion != nullptr)
            completion(userData, ERROR_OPERATION_IN_PROGRESS, nullptr);
        return;
    }
    mList.clear();
    mState = STATE_UPDATING_LIST;
    auto* request = new CloudRequest{0, completion, userData, 0};
    // A listing the device refuses to start would otherwise keep the store busy for good.
    if (mDevice->listFiles(mContainer, mListRequest, request) != 0)
    {
        delete request;
        mListRequest = 0;
        mState = STATE_IDLE;
        if (completion != nullptr)
            completion(userData, ERROR_SCAN_FAILED, nullptr);
    }
}

void GenericSaveGameUtil::cancelListUpdate()
{
    if (mDevice != nullptr && mListRequest != 0)
        mDevice->cancel(mContainer, mListRequest);
}

void GenericSaveGameUtil::cancelRead()
{
    if (mDevice != nullptr && mReadRequest != 0)
        mDevice->cancel(mContainer, mReadRequest);
}

bool GenericSaveGameUtil::readHasProgress()
{
    return mDevice != nullptr && mDevice->hasProgress();
}

float GenericSaveGameUtil::getReadProgress()
{
    if (mDevice == nullptr || mReadRequest == 0)
        return 0.0f;
    return mDevice->getProgress(mContainer, mReadRequest);
}

uint32_t GenericSaveGameUtil::getUploadState(uint32_t index)
{
    if (mDevice == nullptr)
        return ICloudDevice::UPLOADED;
    const uint32_t state = mDevice->getUploadState(mContainer, getRemoteFileName(index).c_str());
    return state == ICloudDevice::NOT_UPLOADED || state == ICloudDevice::UPLOADING ? state : ICloudDevice::UPLOADED;
}

uint32_t GenericSaveGameUtil::finishWriteToDevice(const std::string& text)
{
    const std::string staging = getStagingFolder();
    std::vector<uint8_t> blob;
    if (!packFolder(staging.c_str(), blob))
        return ERROR_SAVE_FAILED;
    deleteDirectory(staging.c_str(), false);
    if (mDevice->uploadFile(mContainer, getRemoteFileName(mCurrentIndex).c_str(), blob.data(),
                            static_cast<uint32_t>(blob.size()), text.c_str()) != 0)
        return ERROR_SAVE_FAILED;
    setSlotInfo(mCurrentIndex, text, std::nullopt, false);
    return ERROR_OK;
}

void GenericSaveGameUtil::startReadFromDevice(uint32_t index, ReadCompletion completion, void* context)
{
    mCurrentIndex = index;
    const std::string staging = getStagingFolder();
    if (getPathType(staging.c_str()) != 2 && !createDirectory(staging.c_str()))
    {
        if (completion != nullptr)
            completion(context, ERROR_LOAD_FAILED, nullptr);
        return;
    }
    auto* request = new CloudRequest{index, completion, context, 0};
    mState = STATE_CLOUD_READ;
    if (mDevice->downloadFile(mContainer, getRemoteFileName(index).c_str(), mReadRequest, request) != 0)
    {
        delete request;
        mReadRequest = 0;
        mState = STATE_IDLE;
        if (completion != nullptr)
            completion(context, ERROR_LOAD_FAILED, nullptr);
    }
}

GenericSaveGameUtil::Settled GenericSaveGameUtil::settle(const ICloudDevice::FileEntry& entry)
{
    using namespace generic_savegame_cloud_detail;
    Settled result{optionalText(entry.metadata), optionalText(entry.remoteMetadata), entry.conflict};
    if (!result.remoteMetadata.has_value())
        return result;
    const char* fileName = entry.fileName != nullptr ? entry.fileName : "";
    const bool takeRemote = entry.conflict ? (isEmpty(result.metadata) || result.remoteMetadata->empty())
                                           : isEmpty(result.metadata);
    if (takeRemote)
    {
        std::string unused;
        if (mDevice->keepRemoteVersion(mContainer, fileName, unused) == 0)
            return Settled{result.remoteMetadata, std::nullopt, false};
        return result;
    }
    if (!entry.conflict && result.remoteMetadata->empty())
    {
        if (mDevice->keepLocalVersion(mContainer, fileName) == 0)
            return Settled{result.metadata, std::nullopt, false};
        return result;
    }
    // Two versions with content: a conflict stays for the script; without one the flag is clear.
    if (!entry.conflict)
        result.conflict = false;
    return result;
}

uint32_t GenericSaveGameUtil::resolveConflict(uint32_t index, uint32_t choice, uint32_t* answeredSlot)
{
    if (answeredSlot != nullptr)
        *answeredSlot = index;
    if (mState != STATE_IDLE)
        return ERROR_OPERATION_IN_PROGRESS;
    if (mDevice == nullptr)
        return ERROR_RESOLVE_FAILED;
    const std::string fileName = getRemoteFileName(index);
    if (choice == KEEP_BOTH)
    {
        std::string metadata;
        std::vector<uint8_t> data;
        const int32_t result = mDevice->fetchOtherVersion(mContainer, fileName.c_str(), metadata, data);
        if (result != 0)
            return result == 2 ? ERROR_CLOUD_CONFLICT : result == 3 ? ERROR_QUOTA_EXCEEDED : ERROR_RESOLVE_FAILED;
        uint32_t freeSlot = 0;
        for (uint32_t slot = FIRST_SLOT; slot <= LAST_SLOT && freeSlot == 0; ++slot)
        {
            if (findEntry(slot) == nullptr)
                freeSlot = slot;
        }
        if (freeSlot == 0)
            return ERROR_RESOLVE_FAILED;
        if (answeredSlot != nullptr)
            *answeredSlot = freeSlot;
        if (mDevice->uploadFile(mContainer, getRemoteFileName(freeSlot).c_str(), data.data(),
                                static_cast<uint32_t>(data.size()), metadata.c_str()) != 0)
            return ERROR_RESOLVE_FAILED;
        setSlotInfo(freeSlot, metadata, std::nullopt, false);
        choice = KEEP_REMOTE;
    }
    if (choice == KEEP_REMOTE)
    {
        std::string metadata;
        if (mDevice->keepRemoteVersion(mContainer, fileName.c_str(), metadata) != 0)
            return ERROR_RESOLVE_FAILED;
        setSlotInfo(index, metadata, std::nullopt, false);
        return ERROR_OK;
    }
    if (choice == KEEP_LOCAL)
    {
        if (mDevice->keepLocalVersion(mContainer, fileName.c_str()) != 0)
            return ERROR_RESOLVE_FAILED;
        for (Entry& entry : mList)
        {
            if (entry.index == index)
            {
                entry.conflictedFile.reset();
                entry.softConflicted = false;
                break;
            }
        }
    }
    return ERROR_OK;
}

// --- Device answers ---

void GenericSaveGameUtil::CloudCallbacks::onListUpdated(const std::vector<ICloudDevice::FileEntry>& entries,
                                                        uint32_t kind, CloudRequest* request)
{
    using namespace generic_savegame_cloud_detail;
    std::unique_ptr<CloudRequest> owner(request);
    if (mStore.mState != STATE_UPDATING_LIST)
        return;
    for (const ICloudDevice::FileEntry& entry : entries)
    {
        if (entry.fileName == nullptr)
            continue;
        const Settled settled = mStore.settle(entry);
        uint32_t slot = 0;
        if (!slotOfFileName(entry.fileName, slot))
            continue;
        if (!isEmpty(settled.metadata))
            mStore.setSlotInfo(slot, settled.metadata, settled.remoteMetadata, settled.conflict);
    }
    const uint32_t code = codeOfKind(kind, ERROR_SCAN_FAILED);
    mStore.mListRequest = 0;
    mStore.mState = STATE_IDLE;
    if (request != nullptr && request->completion != nullptr)
        request->completion(request->userData, code, nullptr);
}

void GenericSaveGameUtil::CloudCallbacks::onFileDownloaded(const ICloudDevice::FileEntry& entry, const uint8_t* data,
                                                           uint32_t size, uint32_t kind, CloudRequest* request)
{
    using namespace generic_savegame_cloud_detail;
    std::unique_ptr<CloudRequest> owner(request);
    const uint32_t slot = request != nullptr ? request->slot : mStore.mCurrentIndex;
    const std::string staging = mStore.getStagingFolder();
    uint32_t code = ERROR_LOAD_FAILED;
    if (kind == ICloudDevice::KIND_SUCCESS)
    {
        if (unpackFolder(staging.c_str(), data, size))
        {
            mStore.setSlotInfo(slot, optionalText(entry.metadata), std::nullopt, false);
            code = ERROR_OK;
        }
    }
    else if (kind == ICloudDevice::KIND_CONFLICT)
    {
        const Settled settled = mStore.settle(entry);
        mStore.setSlotInfo(slot, settled.metadata, settled.remoteMetadata, settled.conflict);
        code = ERROR_CLOUD_CONFLICT;
    }
    else if (kind == ICloudDevice::KIND_QUOTA_EXCEEDED)
    {
        code = ERROR_QUOTA_EXCEEDED;
    }
    mStore.mState = STATE_IDLE;
    if (request != nullptr && request->completion != nullptr)
    {
        if (code == ERROR_OK)
            mStore.mState = STATE_READ_READY;
        request->completion(request->userData, code, staging.c_str());
    }
}

void GenericSaveGameUtil::CloudCallbacks::onRemoteFileChanged(const ICloudDevice::FileEntry& entry, uint32_t kind)
{
    uint32_t slot = 0;
    if (!slotOfFileName(entry.fileName, slot) || mStore.mCloudErrorCallback == nullptr ||
        (kind != ICloudDevice::KIND_CONFLICT && kind != ICloudDevice::KIND_QUOTA_EXCEEDED))
        return;
    if (kind == ICloudDevice::KIND_CONFLICT && mStore.mState != STATE_UPDATING_LIST)
    {
        const Settled settled = mStore.settle(entry);
        mStore.setSlotInfo(slot, settled.metadata, settled.remoteMetadata, settled.conflict);
        // Settled on its own: nothing to report.
        if (!settled.remoteMetadata.has_value())
            return;
    }
    if (mStore.mState != STATE_IDLE)
    {
        mStore.mPendingRemoteEvents.push_back(PendingRemoteEvent{kind, slot});
        return;
    }
    const std::string slotText = std::to_string(slot);
    mStore.mCloudErrorCallback(mStore.mCloudErrorContext,
                               kind == ICloudDevice::KIND_CONFLICT ? ERROR_CLOUD_CONFLICT : ERROR_QUOTA_EXCEEDED,
                               slotText.c_str());
}

// --- The packed slot blob ---

bool GenericSaveGameUtil::packFolder(const char* folder, std::vector<uint8_t>& blob)
{
    using namespace generic_savegame_cloud_detail;
    blob.clear();
    std::vector<::FileEntry> listing;
    listDirectory(folder, listing, true);
    std::vector<const ::FileEntry*> files;
    uint64_t payloadSize = 4;
    for (const ::FileEntry& entry : listing)
    {
        if (entry.kind != ::FileEntry::KIND_FILE)
            continue;
        files.push_back(&entry);
        payloadSize += (entry.name.size() & ~size_t(3)) + 12 + ((uint64_t(entry.size) + 3) & ~uint64_t(3));
    }
    if (payloadSize > 0xFFFFFFFFu)
        return false;
    std::vector<uint8_t> payload(payloadSize, 0);
    putU32(payload, 0, static_cast<uint32_t>(files.size()));
    size_t offset = 4;
    for (const ::FileEntry* entry : files)
    {
        const std::string path = std::string(folder) + "/" + entry->name;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!readFile(path.c_str(), data, size, 0))
            return false;
        std::unique_ptr<uint8_t[]> owner(data);
        if (uint64_t(size) != uint64_t(entry->size))
            return false;
        const uint32_t nameLength = static_cast<uint32_t>(entry->name.size());
        putU32(payload, offset, nameLength);
        offset += 4;
        std::memcpy(payload.data() + offset, entry->name.data(), nameLength);
        offset += (nameLength + 4) & ~3u;
        putU32(payload, offset, size);
        offset += 4;
        if (size > 0)
            std::memcpy(payload.data() + offset, data, size);
        offset += (size + 3) & ~3u;
    }
    const uint32_t u = static_cast<uint32_t>(payload.size());
    uLongf compressedSize = u + u / 4096 + u / 16384 + u / 33554432 + 13;
    blob.assign(PACK_HEADER_SIZE + compressedSize, 0);
    std::memcpy(blob.data(), PACK_MAGIC, 4);
    putU32(blob, 4, u);
    if (compress2(blob.data() + PACK_HEADER_SIZE, &compressedSize, payload.data(), u, 9) != Z_OK)
    {
        blob.clear();
        return false;
    }
    blob.resize(PACK_HEADER_SIZE + compressedSize);
    return true;
}

bool GenericSaveGameUtil::unpackFolder(const char* folder, const uint8_t* blob, uint32_t size)
{
    using namespace generic_savegame_cloud_detail;
    if (blob == nullptr || size < PACK_HEADER_SIZE || std::memcmp(blob, PACK_MAGIC, 4) != 0)
        return false;
    const uint32_t u = getU32(blob + 4);
    if (u == 0)
        return false;
    // The size comes from outside: a size that cannot be had fails the unpacking, not the program.
    std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[u]);
    if (!payload)
        return false;
    uLongf inflated = u;
    if (uncompress(payload.get(), &inflated, blob + PACK_HEADER_SIZE, size - PACK_HEADER_SIZE) != Z_OK)
        return false;
    const uint64_t end = inflated;
    uint64_t offset = 0;
    if (end < 4)
        return false;
    const uint32_t count = getU32(payload.get());
    offset = 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (offset + 4 > end)
            return false;
        const uint32_t nameLength = getU32(payload.get() + offset);
        offset += 4;
        const uint64_t nameField = (uint64_t(nameLength) + 4) & ~uint64_t(3);
        if (offset + nameField > end || payload[offset + nameLength] != 0)
            return false;
        const std::string name(reinterpret_cast<const char*>(payload.get() + offset), nameLength);
        offset += nameField;
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
            name.find('\\') != std::string::npos || std::strlen(name.c_str()) != name.size())
            return false;
        if (offset + 4 > end)
            return false;
        const uint32_t dataSize = getU32(payload.get() + offset);
        offset += 4;
        if (offset + dataSize > end)
            return false;
        const std::string path = std::string(folder) + "/" + name;
        if (!writeFile(path.c_str(), payload.get() + offset, dataSize))
            return false;
        offset += (uint64_t(dataSize) + 3) & ~uint64_t(3);
    }
    return true;
}
