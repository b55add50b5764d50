#include "base/network/BlockedUserManager.h"

#include "base/io/FileManager.h"
#include "base/misc/Log.h"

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
