#pragma once
// The savegame store of the game: numbered slots, each a folder "savegame<N>" below the base folder
// (the engine's user folder) whose file "careerSavegame.xml" marks it as a savegame and holds its
// summary. One read or write runs at a time; the store keeps the list of the savegames found by the
// last update. A cloud storage backend could stand behind the same operations; none exists in this
// program, so every operation works on the local folders and answers at once.
//
// A write never touches the slot's savegame before the new one is complete: the files go into a
// fresh folder beside the slot, which takes the slot's place only once its summary is written.
// One process-wide object (getInstance), used from the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
    static constexpr uint32_t ERROR_SAVE_FAILED = 7;
    static constexpr uint32_t ERROR_LOAD_FAILED = 9;
    static constexpr uint32_t ERROR_OPERATION_IN_PROGRESS = 11;
    static constexpr uint32_t ERROR_RESOLVE_FAILED = 13;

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

    static GenericSaveGameUtil& getInstance();

    GenericSaveGameUtil() = default;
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
    // No cloud backend resolves conflicts: 13 when idle, 11 when busy.
    uint32_t resolveConflict(uint32_t index, uint32_t choice) const;

private:
    std::string mBaseFolder;
    std::string mSuffix;
    uint32_t mState = STATE_IDLE;
    uint32_t mCurrentIndex = 0;
    std::string mWriteFolder;
    std::vector<Entry> mList;
};
