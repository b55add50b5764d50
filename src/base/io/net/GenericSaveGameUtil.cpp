#include "base/io/net/GenericSaveGameUtil.h"

#include <cstring>
#include <memory>

#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"

GenericSaveGameUtil& GenericSaveGameUtil::getInstance()
{
    static GenericSaveGameUtil instance;
    return instance;
}

void GenericSaveGameUtil::init(const std::string& baseFolder, const std::string& suffix)
{
    mBaseFolder = baseFolder;
    mSuffix = suffix;
    mState = STATE_IDLE;
    mCurrentIndex = 0;
    mWriteFolder.clear();
    mList.clear();
}

std::string GenericSaveGameUtil::getSlotFolder(uint32_t index) const
{
    return mBaseFolder + "savegame" + std::to_string(index) + mSuffix;
}

void GenericSaveGameUtil::updateList()
{
    mList.clear();
    for (uint32_t index = FIRST_SLOT; index <= LAST_SLOT; ++index)
    {
        const std::string folder = getSlotFolder(index);
        if (getPathType(folder.c_str()) != 2)
            continue;
        const std::string path = folder + "/" + SUMMARY_FILE_NAME;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (getPathType(path.c_str()) != 1 || !readFile(path.c_str(), data, size, 0))
            continue;
        std::unique_ptr<uint8_t[]> owner(data);
        Entry entry;
        entry.index = index;
        // The text ends at its first zero byte, as the script sees it.
        entry.summary.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
        mList.push_back(std::move(entry));
    }
}

void GenericSaveGameUtil::setListEntry(uint32_t index, const std::string& summary,
                                       const std::optional<std::string>& conflictedFile, bool softConflicted)
{
    Entry* entry = nullptr;
    for (Entry& candidate : mList)
    {
        if (candidate.index == index)
        {
            entry = &candidate;
            break;
        }
    }
    if (entry == nullptr)
    {
        mList.emplace_back();
        entry = &mList.back();
        entry->index = index;
    }
    entry->summary = summary;
    entry->conflictedFile = conflictedFile;
    entry->softConflicted = softConflicted;
}

const GenericSaveGameUtil::Entry* GenericSaveGameUtil::findEntry(uint32_t index) const
{
    for (const Entry& entry : mList)
    {
        if (entry.index == index)
            return &entry;
    }
    return nullptr;
}

void GenericSaveGameUtil::readSavegameStart(uint32_t index, ReadCompletion completion, void* context)
{
    if (mState != STATE_IDLE)
    {
        if (completion != nullptr)
            completion(context, ERROR_OPERATION_IN_PROGRESS, nullptr);
        return;
    }
    if (mDevice != nullptr)
    {
        startReadFromDevice(index, completion, context);
        return;
    }
    if (findEntry(index) == nullptr)
    {
        completion(context, ERROR_BAD_INDEX, nullptr);
        return;
    }
    mState = STATE_READ_READY;
    mCurrentIndex = index;
    const std::string folder = getSlotFolder(index);
    completion(context, ERROR_OK, folder.c_str());
}

uint32_t GenericSaveGameUtil::finishReadSavegame()
{
    if (mState != STATE_READ_READY)
        return ERROR_OPERATION_IN_PROGRESS;
    if (mDevice != nullptr)
        deleteDirectory(getStagingFolder().c_str(), false);
    mReadRequest = 0;
    mState = STATE_IDLE;
    return ERROR_OK;
}

uint32_t GenericSaveGameUtil::writeSavegameStart(uint32_t index, std::string& outFolder)
{
    outFolder.clear();
    if (mState != STATE_IDLE)
        return ERROR_OPERATION_IN_PROGRESS;
    // With a device the files are packed from the staging folder at the finish.
    outFolder = mDevice != nullptr ? getStagingFolder() : getSlotFolder(index) + WRITE_FOLDER_SUFFIX;
    // A folder left by a write that never finished (the program ended first) is no savegame.
    if (getPathType(outFolder.c_str()) != 0)
        deleteDirectory(outFolder.c_str(), false);
    if (getPathType(outFolder.c_str()) != 0 || !createDirectory(outFolder.c_str()) ||
        getPathType(outFolder.c_str()) != 2)
    {
        Log::getInstance().printError("Error: Failed to create savegame folder '%s'.\n", outFolder.c_str());
        return ERROR_SAVE_FAILED;
    }
    mState = STATE_WRITING;
    mCurrentIndex = index;
    mWriteFolder = outFolder;
    return ERROR_OK;
}

uint32_t GenericSaveGameUtil::finishWriteSavegame(const char* summary)
{
    if (mState != STATE_WRITING)
        return ERROR_OPERATION_IN_PROGRESS;
    mState = STATE_IDLE;
    const std::string text = summary != nullptr ? summary : "";
    if (mDevice != nullptr)
    {
        mWriteFolder.clear();
        return finishWriteToDevice(text);
    }
    const std::string slotFolder = getSlotFolder(mCurrentIndex);
    const std::string summaryPath = mWriteFolder + "/" + SUMMARY_FILE_NAME;
    const bool complete = writeFile(summaryPath.c_str(), text.data(), uint32_t(text.size())) &&
                          replaceDirectory(mWriteFolder.c_str(), slotFolder.c_str());
    if (!complete)
    {
        Log::getInstance().printError("Error: Failed to save savegame '%s'.\n", slotFolder.c_str());
        deleteDirectory(mWriteFolder.c_str(), false);
        mWriteFolder.clear();
        return ERROR_SAVE_FAILED;
    }
    mWriteFolder.clear();
    setListEntry(mCurrentIndex, text, std::nullopt, false);
    return ERROR_OK;
}

uint32_t GenericSaveGameUtil::deleteSavegame(uint32_t index)
{
    if (mState != STATE_IDLE)
        return ERROR_OPERATION_IN_PROGRESS;
    if (mDevice != nullptr)
    {
        // The remote file stays, emptied; the slot stays listed with empty metadata.
        if (mDevice->uploadFile(mContainer, getRemoteFileName(index).c_str(), nullptr, 0, "") != 0)
            return ERROR_SAVE_FAILED;
        setSlotInfo(index, std::string(), std::nullopt, false);
        return ERROR_OK;
    }
    if (findEntry(index) == nullptr)
        return ERROR_BAD_INDEX;
    const std::string folder = getSlotFolder(index);
    if (getPathType(folder.c_str()) != 0 && !deleteDirectory(folder.c_str(), false))
    {
        Log::getInstance().printError("Error: Failed to delete savegame '%s'.\n", folder.c_str());
        return ERROR_SAVE_FAILED;
    }
    for (auto it = mList.begin(); it != mList.end(); ++it)
    {
        if (it->index == index)
        {
            mList.erase(it);
            break;
        }
    }
    return ERROR_OK;
}

