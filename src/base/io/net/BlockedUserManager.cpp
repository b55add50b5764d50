#include "base/io/net/BlockedUserManager.h"

#include <cstdio>

#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFile.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"

namespace blocked_user_manager_detail
{
// The attribute of entry index, or null; prints the warning of a missing attribute.
const char* readAttribute(DomXMLFile& document, uint32_t index, const char* attribute)
{
    char key[256];
    std::snprintf(key, sizeof(key), "blockedUserIds.user(%u)#%s", index, attribute);
    const char* value = document.getValue(key, false);
    if (value == nullptr)
        Log::getInstance().printWarning("[BlockedUserManager] Missing attribute '%s' in blocked user index %u\n",
                                        attribute, index);
    return value;
}

bool readEntry(DomXMLFile& document, uint32_t index, BlockedUserManager::BlockedUser& user)
{
    const char* uniqueUserId = readAttribute(document, index, "uniqueUserId");
    if (uniqueUserId == nullptr)
        return false;
    const char* platformUserId = readAttribute(document, index, "platformUserId");
    if (platformUserId == nullptr)
        return false;
    char key[256];
    std::snprintf(key, sizeof(key), "blockedUserIds.user(%u)#platformId", index);
    const char* platformIdText = document.getValue(key, false);
    int32_t platformId = 0;
    bool platformIdValid = false;
    if (platformIdText != nullptr && platformIdText[0] != '\0')
    {
        const char* end = parseInt(platformIdText, platformId);
        platformIdValid = end != nullptr && (*end == '\0' || *end == '.') && platformId != 0;
    }
    if (!platformIdValid)
    {
        // A missing and an unusable platform id are reported alike.
        Log::getInstance().printWarning(
            "[BlockedUserManager] Missing attribute 'platformId' in blocked user index %u\n", index);
        return false;
    }
    const char* displayName = readAttribute(document, index, "displayName");
    if (displayName == nullptr)
        return false;
    user.uniqueUserId = uniqueUserId;
    user.platformUserId = platformUserId;
    user.platformId = platformId;
    user.displayName = displayName;
    return true;
}
} // namespace blocked_user_manager_detail

BlockedUserManager& BlockedUserManager::getInstance()
{
    static BlockedUserManager instance;
    return instance;
}

void BlockedUserManager::load(const std::string& folder)
{
    mFolder = folder;
    reload();
}

void BlockedUserManager::reload()
{
    mBlockedUsers.clear();
    mBlockedUserList.clear();
    std::string path = mFolder + FILE_NAME;
    if (!FileManager::getInstance().fileExists(path.c_str()))
        return;
    DomXMLFile document;
    if (!document.loadFile(path.c_str(), true))
        return;
    uint32_t count = document.getNumChildElements("blockedUserIds");
    for (uint32_t i = 0; i < count; ++i)
    {
        BlockedUser user;
        if (!blocked_user_manager_detail::readEntry(document, i, user))
        {
            Log::getInstance().printWarning("[BlockedUserManager] Skipped invalid blocked user details at index %u\n",
                                            i);
            continue;
        }
        // A repeated id updates the record in the map; the list keeps both entries.
        mBlockedUsers[user.uniqueUserId] = user;
        mBlockedUserList.push_back(user);
    }
}

void BlockedUserManager::onProfileFileChanged(uint32_t, const char* path, const uint8_t* data, uint32_t byteCount)
{
    // The replacing write keeps the old file when anything fails; the native file reports a full
    // disk to the file manager itself.
    if (data != nullptr && byteCount != 0 && path != nullptr)
    {
        NativeFile file;
        if (file.open(path, NativeFile::MODE_WRITE, false))
        {
            if (file.write(data, byteCount) != byteCount)
                file.discard();
            else
                file.close();
        }
    }
    reload();
}

bool BlockedUserManager::isBlocked(const std::string& uniqueUserId, const std::string&, int32_t) const
{
    return mBlockedUsers.find(uniqueUserId) != mBlockedUsers.end();
}

bool BlockedUserManager::isUserAllowed(const std::string& uniqueUserId) const
{
    return mBlockedUsers.find(uniqueUserId) == mBlockedUsers.end();
}

void BlockedUserManager::setIsUserBlocked(const std::string& uniqueUserId, const std::string& platformUserId,
                                          int32_t platformId, bool blocked, const std::string& displayName)
{
    auto found = mBlockedUsers.find(uniqueUserId);
    if ((found != mBlockedUsers.end()) == blocked)
        return;
    if (blocked)
    {
        BlockedUser user{uniqueUserId, platformUserId, platformId, displayName};
        mBlockedUsers.emplace(uniqueUserId, user);
        mBlockedUserList.push_back(user);
        return;
    }
    mBlockedUsers.erase(found);
    for (auto it = mBlockedUserList.begin(); it != mBlockedUserList.end(); ++it)
    {
        if (it->uniqueUserId == uniqueUserId)
        {
            mBlockedUserList.erase(it);
            break;
        }
    }
}

const BlockedUserManager::BlockedUser* BlockedUserManager::getBlockedUser(uint32_t index) const
{
    return index < mBlockedUserList.size() ? &mBlockedUserList[index] : nullptr;
}
