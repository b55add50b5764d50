#pragma once
// The achievements the user has unlocked, kept in a file of the user folder as 16-byte records
// whose first 32 bits (little-endian) are the achievement id; the rest of a record is zero. The
// engine manager owns one store; scripts unlock achievements and ask for them. Main thread only.
#include <cstdint>
#include <string>
#include <unordered_set>

class AchievementStore
{
public:
    static constexpr const char* FILE_NAME = "achievements.dat";
    static constexpr uint32_t RECORD_SIZE = 16;

    // Forgets everything (not available, nothing unlocked, unchanged) and keeps the file's path.
    void reset(const std::string& filePath);

    // Makes the store available and reads the unlocked ids from the file again (a missing file
    // unlocks nothing, a torn last record is ignored); the changed flag is cleared.
    void init();
    // Unlocks the id when the store is available, value reaches maxValue and the id is not unlocked
    // yet: the record is appended to the file, the id added and the changed flag set. A failed
    // write is logged and cut back from the file, and the id stays locked (the next report tries
    // again); a full disk is also reported to the file manager's error listeners.
    void setProgress(uint32_t id, float value, int32_t maxValue);

    bool isAvailable() const { return mAvailable; }
    bool isUnlocked(uint32_t id) const { return mAvailable && mUnlocked.count(id) != 0; }
    // The changed flag; reading it clears it.
    bool takeChanged();
    const std::string& getFilePath() const { return mFilePath; }

private:
    std::string mFilePath;
    bool mAvailable = false;
    bool mChanged = false;
    std::unordered_set<uint32_t> mUnlocked;
};
