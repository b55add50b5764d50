// Achievements unlocked through the engine's achievement store, the sign-in and video-service
// functions that this platform answers with fixed values (no user sign-in, no native achievement
// screen), and the online notifications with their filters.
#include <cstdlib>

#include "base/io/net/AchievementStore.h"
#include "base/io/net/NotificationManager.h"
#include "base/misc/StringUtil.h"
#include "engine/app/EngineManager.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace achievement_and_notification_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;

const MethodDeclaration ONE_TEXT({S}, {});
const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration NO_ARGUMENTS_TWO_BOOLS({}, {B, B});
const MethodDeclaration SET_PROGRESS({I, F, I}, {});
const MethodDeclaration INT_TO_BOOL({I}, {B});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration GET_NOTIFICATION({I}, {S, S, S, S, S, I});
const MethodDeclaration ADD_FILTER({S, S}, {});

// Null while no engine runs: the functions then answer as an unavailable store does.
AchievementStore* store()
{
    return EngineManager::getInstance().getAchievementStore();
}

const char* textArgument(const MethodInvocation* pArgs, uint32_t index)
{
    const char* text = pArgs->arguments[index].data.text;
    return text != nullptr ? text : "";
}
}

// The store keeps its own file in the user folder; the name is not used.
void Global_initAchievements(MethodInvocation*)
{
    if (AchievementStore* achievements = achievement_and_notification_detail::store())
        achievements->init();
}

void Global_hasNativeAchievementGUI(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(false);
}

void Global_setAchievementProgress(MethodInvocation* pArgs)
{
    using namespace achievement_and_notification_detail;
    const int32_t maxProgress = pArgs->arguments[2].data.i32;
    float progress = pArgs->arguments[1].data.f32;
    if (progress > float(maxProgress))
        progress = float(maxProgress);
    if (AchievementStore* achievements = store())
        achievements->setProgress(pArgs->arguments[0].data.u32, progress, maxProgress);
}

void Global_getAchievement(MethodInvocation* pArgs)
{
    AchievementStore* achievements = achievement_and_notification_detail::store();
    pArgs->results[0].setBool(achievements != nullptr && achievements->isUnlocked(pArgs->arguments[0].data.u32));
}

void Global_areAchievementsAvailable(MethodInvocation* pArgs)
{
    AchievementStore* achievements = achievement_and_notification_detail::store();
    const bool available = achievements != nullptr && achievements->isAvailable();
    pArgs->results[0].setBool(available);
    pArgs->results[1].setBool(available);
}

// Reading the flag clears it.
void Global_getHaveAchievementsChanged(MethodInvocation* pArgs)
{
    AchievementStore* achievements = achievement_and_notification_detail::store();
    pArgs->results[0].setBool(achievements != nullptr && achievements->takeChanged());
}

void Global_requestUserSignin(MethodInvocation*) {}

void Global_userSignout(MethodInvocation*) {}

void Global_getIsUserSignedIn(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(true);
}

void Global_showNetflixButton(MethodInvocation*) {}

void Global_hideNetflixButton(MethodInvocation*) {}

void Global_notificationsLoaded(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(NotificationManager::getInstance().isLoaded());
}

void Global_getNumOfNotifications(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(int32_t(NotificationManager::getInstance().getNumVisibleEntries()));
}

// Five empty texts and 0 when there is no such visible notification.
void Global_getNotification(MethodInvocation* pArgs)
{
    const NotificationManager::Entry* entry =
        NotificationManager::getInstance().getVisibleEntry(pArgs->arguments[0].data.u32);
    for (uint32_t i = 0; i < 5; ++i)
        pArgs->results[i].setString(entry != nullptr ? entry->texts[i].c_str() : "");
    pArgs->results[5].setInt(entry != nullptr ? entry->id : 0);
}

// A key that is 0 or no hexadecimal number adds nothing; the version is a dotted four-part number.
void Global_addNotificationFilter(MethodInvocation* pArgs)
{
    using namespace achievement_and_notification_detail;
    const uint32_t key = uint32_t(std::strtoul(textArgument(pArgs, 0), nullptr, 16));
    if (key == 0)
        return;
    NotificationManager::getInstance().addFilter(key, parseIPv4Address(textArgument(pArgs, 1)));
}

namespace achievement_and_notification_detail
{
const ScriptFunctionHandler ACHIEVEMENT_HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(initAchievements, ONE_TEXT),
    SCRIPT_PLAIN_FUNCTION(hasNativeAchievementGUI, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(setAchievementProgress, SET_PROGRESS),
    SCRIPT_PLAIN_FUNCTION(getAchievement, INT_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(areAchievementsAvailable, NO_ARGUMENTS_TWO_BOOLS),
    SCRIPT_PLAIN_FUNCTION(getHaveAchievementsChanged, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(requestUserSignin, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(userSignout, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(getIsUserSignedIn, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(showNetflixButton, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(hideNetflixButton, NO_ARGUMENTS),
};
const ScriptFunctionHandler NOTIFICATION_HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(notificationsLoaded, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(getNumOfNotifications, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(getNotification, GET_NOTIFICATION),
    SCRIPT_PLAIN_FUNCTION(addNotificationFilter, ADD_FILTER),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getAchievementFunctions()
{
    using namespace achievement_and_notification_detail;
    return {ACHIEVEMENT_HANDLERS, uint32_t(sizeof(ACHIEVEMENT_HANDLERS) / sizeof(ACHIEVEMENT_HANDLERS[0]))};
}

ScriptFamilyHandlers GlobalScriptFunctions::getNotificationFunctions()
{
    using namespace achievement_and_notification_detail;
    return {NOTIFICATION_HANDLERS, uint32_t(sizeof(NOTIFICATION_HANDLERS) / sizeof(NOTIFICATION_HANDLERS[0]))};
}
