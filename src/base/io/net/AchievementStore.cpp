#include "base/io/net/AchievementStore.h"

#include <memory>

#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFile.h"
#include "base/misc/Log.h"

void AchievementStore::reset(const std::string& filePath)
{
    mFilePath = filePath;
    mAvailable = false;
    mChanged = false;
    mUnlocked.clear();
}

void AchievementStore::init()
{
    mAvailable = true;
    mChanged = false;
    mUnlocked.clear();
    if (getPathType(mFilePath.c_str()) != 1)
        return;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!readFile(mFilePath.c_str(), data, size, 0))
        return;
    std::unique_ptr<uint8_t[]> owner(data);
    for (uint32_t offset = 0; offset + RECORD_SIZE <= size; offset += RECORD_SIZE)
    {
        const uint8_t* record = data + offset;
        mUnlocked.insert(uint32_t(record[0]) | uint32_t(record[1]) << 8 | uint32_t(record[2]) << 16 |
                         uint32_t(record[3]) << 24);
    }
}

void AchievementStore::setProgress(uint32_t id, float value, int32_t maxValue)
{
    if (!mAvailable || !(value >= float(maxValue)) || mUnlocked.count(id) != 0)
        return;
    uint8_t record[RECORD_SIZE] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    // The append reports a full disk to the file manager's listeners itself. A record torn by an
    // earlier crash is overwritten, so the records after it stay aligned.
    NativeFile file;
    bool written = file.open(mFilePath.c_str(), NativeFile::MODE_APPEND, false);
    int64_t length = 0;
    if (written)
    {
        length = file.getSize();
        if (length % RECORD_SIZE != 0)
        {
            length -= length % RECORD_SIZE;
            written = file.seek(uint64_t(length));
        }
    }
    written = written && file.write(record, RECORD_SIZE) == RECORD_SIZE;
    // A record cut short (the disk filled up) would shift every later record by its length: the file
    // goes back to its previous length, and the achievement stays locked to be tried again.
    if (!written && file.isOpen() && length >= 0)
        file.truncate(uint64_t(length));
    written = file.close() && written;
    if (!written)
    {
        Log::getInstance().printError("Error: Failed to save achievement %u to '%s'.\n", id, mFilePath.c_str());
        return;
    }
    mUnlocked.insert(id);
    mChanged = true;
}

bool AchievementStore::takeChanged()
{
    const bool changed = mChanged;
    mChanged = false;
    return changed;
}
