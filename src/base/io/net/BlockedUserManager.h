#pragma once
// The users whom the local user has blocked. Online features ask it before they let another user
// reach the local user. The list is read from "blockedUserIds.xml" in the engine's user folder at
// engine start; changes made at run time stay in memory. One process-wide object (getInstance),
// used from the main thread.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/misc/SysUtilBase.h"

class BlockedUserManager : public SysUtilBase::IProfileFileChangedListener
{
public:
    static constexpr const char* FILE_NAME = "blockedUserIds.xml";

    struct BlockedUser
    {
        std::string uniqueUserId;
        std::string platformUserId;
        int32_t platformId = 0;
        std::string displayName;
    };

    static BlockedUserManager& getInstance();

    BlockedUserManager() = default;
    virtual ~BlockedUserManager() = default;
    BlockedUserManager(const BlockedUserManager&) = delete;
    BlockedUserManager& operator=(const BlockedUserManager&) = delete;

    // Keeps the folder (ending with "/") and reads the file from it.
    void load(const std::string& folder);
    // Reads the file again; a missing file leaves the list empty without a message, invalid
    // entries are skipped with a warning.
    void reload();

    // By the unique id alone; the platform values take no part in the answer.
    bool isBlocked(const std::string& uniqueUserId, const std::string& platformUserId, int32_t platformId) const;
    bool isUserAllowed(const std::string& uniqueUserId) const;
    void setIsUserBlocked(const std::string& uniqueUserId, const std::string& platformUserId, int32_t platformId,
                          bool blocked, const std::string& displayName);
    uint32_t getNumBlockedUsers() const { return static_cast<uint32_t>(mBlockedUsers.size()); }
    // Null for an index outside the list.
    const BlockedUser* getBlockedUser(uint32_t index) const;
    const std::string& getFolder() const { return mFolder; }

    // A new copy of the file from the platform's profile synchronisation: the bytes (when given)
    // replace the file at path, then the list is read again. A full disk is reported to the file
    // manager's error listeners. The profile file id is not used.
    void onProfileFileChanged(uint32_t profileFileId, const char* path, const uint8_t* data,
                              uint32_t byteCount) override;

private:
    std::string mFolder;
    std::unordered_map<std::string, BlockedUser> mBlockedUsers;
    // The same records in file order, then in the order of later additions.
    std::vector<BlockedUser> mBlockedUserList;
};
