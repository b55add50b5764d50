#pragma once
// The savegame store of the game: numbered slots, each a folder "savegame<N>" below the base folder
// (the engine's user folder) whose file "careerSavegame.xml" marks it as a savegame and holds its
// summary. One read or write runs at a time; the store keeps the list of the savegames found by the
// last update. A cloud storage backend could stand behind the same operations; none exists in this
// program, so every operation works on the local folders and answers at once.
//
// With a cloud device (ICloudDevice) each slot is one remote file "file_<N>" holding the packed slot
// folder (packFolder) with the summary kept beside it as the file's metadata; reads and writes go
// through the staging folder "tempsavegame", listings and downloads answer later through the
// store's CloudCallbacks, and conflicting versions are settled automatically where one side is
// empty, otherwise by the script (resolveConflict).
//
// A write never touches the slot's savegame before the new one is complete: the files go into a
// fresh folder beside the slot, which takes the slot's place only once its summary is written.
// One process-wide object (getInstance), used from the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/io/net/ICloudDevice.h"

class GenericSaveGameUtil
{
public:
    // Operation states.
    static constexpr uint32_t STATE_IDLE = 0;
    static constexpr uint32_t STATE_UPDATING_LIST = 1;
    static constexpr uint32_t STATE_CLOUD_READ = 2;
    static constexpr uint32_t STATE_READ_READY = 3;
    static constexpr uint32_t STATE_WRITING = 4;

    // Result codes, as the script constants Savegame.ERROR_* name them.
    static constexpr uint32_t ERROR_OK = 0;
    static constexpr uint32_t ERROR_BAD_INDEX = 4;
    static constexpr uint32_t ERROR_SCAN_FAILED = 5;
    static constexpr uint32_t ERROR_SAVE_FAILED = 7;
    static constexpr uint32_t ERROR_LOAD_FAILED = 9;
    static constexpr uint32_t ERROR_OPERATION_IN_PROGRESS = 11;
    static constexpr uint32_t ERROR_CLOUD_CONFLICT = 12;
    static constexpr uint32_t ERROR_RESOLVE_FAILED = 13;
    static constexpr uint32_t ERROR_QUOTA_EXCEEDED = 14;

    // Conflict resolution policies.
    static constexpr uint32_t KEEP_LOCAL = 0;
    static constexpr uint32_t KEEP_REMOTE = 1;
    static constexpr uint32_t KEEP_BOTH = 2;

    static constexpr const char* STAGING_FOLDER_NAME = "tempsavegame";
    static constexpr const char* REMOTE_FILE_PREFIX = "file";
    // The packed slot blob: magic, payload size, then the payload as one zlib stream.
    static constexpr uint8_t PACK_MAGIC[4] = {'Q', 'S', 'S', 'G'};
    static constexpr uint32_t PACK_HEADER_SIZE = 8;

    static constexpr uint32_t FIRST_SLOT = 1;
    static constexpr uint32_t LAST_SLOT = 30;
    static constexpr const char* SUMMARY_FILE_NAME = "careerSavegame.xml";
    // Appended to a slot's folder name for the folder a write fills.
    static constexpr const char* WRITE_FOLDER_SUFFIX = ".writing";

    struct Entry
    {
        uint32_t index = 0;
        // The whole careerSavegame.xml text.
        std::string summary;
        // The cloud's conflicting version; local savegames have none.
        std::optional<std::string> conflictedFile;
        bool softConflicted = false;
    };

    // Called by readSavegameStart with the code and, for code 0, the slot's folder (else null).
    using ReadCompletion = void (*)(void* context, uint32_t code, const char* folder);
    // Told of conflicts and quota errors the device reports outside an operation: the code (12 or
    // 14) and the slot number as text.
    using CloudErrorCallback = void (*)(void* context, uint32_t code, const char* slot);

    // The store's answers to its device's calls.
    class CloudCallbacks : public ICloudDevice::ICloudCallbacks
    {
    public:
        explicit CloudCallbacks(GenericSaveGameUtil& store) : mStore(store) {}
        void onListUpdated(const std::vector<ICloudDevice::FileEntry>& entries, uint32_t kind,
                           CloudRequest* request) override;
        void onFileDownloaded(const ICloudDevice::FileEntry& entry, const uint8_t* data, uint32_t size, uint32_t kind,
                              CloudRequest* request) override;
        void onRemoteFileChanged(const ICloudDevice::FileEntry& entry, uint32_t kind) override;

    private:
        GenericSaveGameUtil& mStore;
    };

    struct PendingRemoteEvent
    {
        uint32_t kind = 0;
        uint32_t slot = 0;
    };

    static GenericSaveGameUtil& getInstance();

    GenericSaveGameUtil() : mCloudCallbacks(*this) {}
    GenericSaveGameUtil(const GenericSaveGameUtil&) = delete;
    GenericSaveGameUtil& operator=(const GenericSaveGameUtil&) = delete;

    // Sets the folders (baseFolder ending in "/" or empty) and starts idle with an empty list.
    void init(const std::string& baseFolder, const std::string& suffix);

    // "<base folder>savegame<index><suffix>".
    std::string getSlotFolder(uint32_t index) const;

    // Rebuilds the list from the slot folders 1 to 30 that hold a readable careerSavegame.xml, in
    // slot order. Missing folders and unreadable files are skipped silently; the state is not
    // consulted.
    void updateList();
    void clearList() { mList.clear(); }
    // Replaces the entry of the slot or appends one.
    void setListEntry(uint32_t index, const std::string& summary, const std::optional<std::string>& conflictedFile,
                      bool softConflicted);
    const std::vector<Entry>& getList() const { return mList; }
    // The first entry of the slot, or null.
    const Entry* findEntry(uint32_t index) const;

    uint32_t getState() const { return mState; }
    // The slot of the current read or write.
    uint32_t getCurrentIndex() const { return mCurrentIndex; }

    // When idle and the slot is listed: state "read ready" and completion(context, 0, folder);
    // not listed: completion(context, 4, null); busy: completion(context, 11, null).
    void readSavegameStart(uint32_t index, ReadCompletion completion, void* context);
    // Ends a read: 0 in state "read ready" (the store becomes idle), else 11.
    uint32_t finishReadSavegame();

    // When idle: makes an empty folder beside the slot's folder for the new savegame, enters
    // "writing" for the slot and answers 0 with that folder in outFolder; 7 (still idle) when the
    // folder cannot be made, outFolder then naming it all the same. Busy: 11, outFolder empty.
    uint32_t writeSavegameStart(uint32_t index, std::string& outFolder);
    // In "writing": writes the summary as careerSavegame.xml into the new folder and puts the new
    // folder in the slot's place, deleting the old savegame; the entry of the slot is set and the
    // answer is 0. A failure answers 7, removes the new folder and leaves the old savegame as it
    // was. The store is idle afterwards either way. In other states: 11.
    uint32_t finishWriteSavegame(const char* summary);

    // When idle and the slot is listed: deletes the slot's folder and its entry (0); a folder that
    // cannot be deleted keeps its entry (7). Not listed: 4. Busy: 11.
    uint32_t deleteSavegame(uint32_t index);
    // Settles a conflict of the slot by policy with the device: 0, or 12, 13, 14; without a device
    // 13, busy 11. answeredSlot (when given) receives the slot the answer is about: the copy's free
    // slot after a failed keep-both copy, else the slot.
    uint32_t resolveConflict(uint32_t index, uint32_t choice, uint32_t* answeredSlot = nullptr);

    // --- Cloud device ---
    // Not owned; null returns to the local folders. The device answers through getCloudCallbacks().
    void setCloudDevice(ICloudDevice* device, uint64_t container);
    ICloudDevice* getCloudDevice() const { return mDevice; }
    CloudCallbacks& getCloudCallbacks() { return mCloudCallbacks; }
    void setCloudErrorCallback(CloudErrorCallback callback, void* context);
    // "<base folder>tempsavegame".
    std::string getStagingFolder() const;
    // "file_<index>".
    static std::string getRemoteFileName(uint32_t index);
    // Rebuilds the list: at once from the local folders (completion 0), or through the device's
    // listing (state "updating list" until it answers). Busy with a device: completion 11.
    void startListUpdate(CloudRequest::Completion completion, void* userData);
    void cancelListUpdate();
    void cancelRead();
    bool readHasProgress();
    float getReadProgress();
    // 0 uploaded, 1 not uploaded, 2 uploading; 0 without a device.
    uint32_t getUploadState(uint32_t index);
    // Remote conflict and quota reports that came while an operation ran; nothing delivers them later.
    const std::vector<PendingRemoteEvent>& getPendingRemoteEvents() const { return mPendingRemoteEvents; }
    // Sets the slot's entry; nothing when metadata is none.
    void setSlotInfo(uint32_t index, const std::optional<std::string>& metadata,
                     const std::optional<std::string>& remoteMetadata, bool conflict);

    // The files directly in folder (not its sub-folders) as one blob; false when a file cannot be
    // read whole or compression fails.
    static bool packFolder(const char* folder, std::vector<uint8_t>& blob);
    // Writes the blob's files into folder (replacing files of the same names); false for a damaged
    // blob, a name that is not a plain file name, or a failed write (files written before stay).
    static bool unpackFolder(const char* folder, const uint8_t* blob, uint32_t size);

private:
    struct Settled
    {
        std::optional<std::string> metadata;
        std::optional<std::string> remoteMetadata;
        bool conflict = false;
    };
    // The automatic settlement of a device file entry.
    Settled settle(const ICloudDevice::FileEntry& entry);
    // The slot number after the last "_" of a remote file name.
    static bool slotOfFileName(const char* fileName, uint32_t& slot);
    uint32_t finishWriteToDevice(const std::string& text);
    void startReadFromDevice(uint32_t index, ReadCompletion completion, void* context);

    ICloudDevice* mDevice = nullptr;
    uint64_t mContainer = 0;
    uint64_t mListRequest = 0;
    uint64_t mReadRequest = 0;
    CloudCallbacks mCloudCallbacks;
    CloudErrorCallback mCloudErrorCallback = nullptr;
    void* mCloudErrorContext = nullptr;
    std::vector<PendingRemoteEvent> mPendingRemoteEvents;
    std::string mBaseFolder;
    std::string mSuffix;
    uint32_t mState = STATE_IDLE;
    uint32_t mCurrentIndex = 0;
    std::string mWriteFolder;
    std::vector<Entry> mList;
};
