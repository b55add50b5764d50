// Functions that scripts written for several platforms use: the on-screen input method, blocked
// users and the communication they allow, the clipboard, multiplayer and mod availability, install
// progress and profile-file synchronisation. Here only the blocked-user list (BlockedUserManager)
// and the clipboard (the program's provider, platform::getClipboardText) do real work; the others
// keep their signatures, read their arguments and answer what a desktop without those services
// answers.
#include <cstring>
#include <string>

#include "base/io/net/BlockedUserManager.h"
#include "base/misc/Log.h"
#include "base/misc/Utf8Util.h"
#include "base/platform/PlatformClipboard.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace blocked_user_and_clipboard_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t S = Value::StringType;
constexpr int32_t V = Value::VoidType;

// AsyncResult.YES.
constexpr int32_t ASYNC_RESULT_YES = 1;
constexpr uint32_t CLIPBOARD_BUFFER_SIZE = 256;

const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration NO_ARGUMENTS_TWO_BOOLS({}, {B, B});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration NO_ARGUMENTS_TEXT({}, {S});
const MethodDeclaration IME_OPEN({S, S, S, S, S, I, V, V, V, V}, {B});
const MethodDeclaration TWO_INTS({I, I}, {});
const MethodDeclaration SET_USER_BLOCKED({S, S, I, B, S}, {});
const MethodDeclaration USER_TO_BOOL({S, S, I}, {B});
const MethodDeclaration USER_TO_INT({S, S, I}, {I});
const MethodDeclaration BOOL_TO_BOOL({B}, {B});
const MethodDeclaration GET_BLOCKED_USER({I}, {S, S, I, S});
const MethodDeclaration AVAILABILITY({}, {I, B});
const MethodDeclaration BOOL_TO_AVAILABILITY({B}, {I, B});
const MethodDeclaration ONE_TEXT({S}, {});

std::string textArgument(const MethodInvocation* pArgs, uint32_t index)
{
    const char* text = pArgs->arguments[index].data.text;
    return text != nullptr ? text : "";
}

char* copyText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size() + 1);
    return copy;
}

// The UTF-16 clipboard text as UTF-8 in a buffer of 256 bytes: a surrogate pair becomes one
// supplementary character, any other unit (an unpaired surrogate too) is taken as it is, and the
// conversion stops at a character boundary once fewer than 5 bytes remain.
std::string clipboardTextToUtf8(const std::u16string& text)
{
    char buffer[CLIPBOARD_BUFFER_SIZE];
    uint32_t used = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        uint32_t codePoint = text[i];
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            codePoint = (codePoint * 1024 + text[i + 1]) - 56613888u;
            ++i;
        }
        used += utf8Encode(codePoint, buffer + used);
        if (CLIPBOARD_BUFFER_SIZE - used < 5)
            break;
    }
    return std::string(buffer, used);
}
}

void Global_imeIsSupported(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(false);
}

void Global_imeOpen(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(false);
}

void Global_imeIsOpen(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(false);
}

void Global_imeAbort(MethodInvocation*) {}

void Global_openMpFriendInvitation(MethodInvocation*) {}

void Global_openNativeHelpMenu(MethodInvocation*)
{
    Log::getInstance().print("invoked openNativeHelpMenu!\n");
}

void Global_setIsUserBlocked(MethodInvocation* pArgs)
{
    using namespace blocked_user_and_clipboard_detail;
    BlockedUserManager::getInstance().setIsUserBlocked(textArgument(pArgs, 0), textArgument(pArgs, 1),
                                                       pArgs->arguments[2].data.i32,
                                                       pArgs->arguments[3].data.boolean != 0, textArgument(pArgs, 4));
}

// Only the unique id counts.
void Global_getIsUserBlocked(MethodInvocation* pArgs)
{
    using namespace blocked_user_and_clipboard_detail;
    pArgs->results[0].setBool(BlockedUserManager::getInstance().isBlocked(textArgument(pArgs, 0), textArgument(pArgs, 1),
                                                                          pArgs->arguments[2].data.i32));
}

void Global_getAllowTextCommunication(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(true);
}

void Global_getAllowVoiceCommunication(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(true);
}

void Global_getAllowVoiceCommunicationWithUser(MethodInvocation* pArgs)
{
    using namespace blocked_user_and_clipboard_detail;
    pArgs->results[0].setInt(BlockedUserManager::getInstance().isUserAllowed(textArgument(pArgs, 0)) ? 1 : 0);
}

void Global_getAllowTextCommunicationWithUser(MethodInvocation* pArgs)
{
    using namespace blocked_user_and_clipboard_detail;
    pArgs->results[0].setInt(BlockedUserManager::getInstance().isUserAllowed(textArgument(pArgs, 0)) ? 1 : 0);
}

void Global_getNumOfBlockedUsers(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(int32_t(BlockedUserManager::getInstance().getNumBlockedUsers()));
}

// Empty texts and 0 for an index outside the list (negative ones included).
void Global_getBlockedUser(MethodInvocation* pArgs)
{
    using namespace blocked_user_and_clipboard_detail;
    const BlockedUserManager::BlockedUser* user =
        BlockedUserManager::getInstance().getBlockedUser(pArgs->arguments[0].data.u32);
    if (user == nullptr)
    {
        pArgs->results[0].setString("");
        pArgs->results[1].setString("");
        pArgs->results[2].setInt(0);
        pArgs->results[3].setString("");
        return;
    }
    pArgs->results[0].setString(copyText(user->uniqueUserId), true);
    pArgs->results[1].setString(copyText(user->platformUserId), true);
    pArgs->results[2].setInt(user->platformId);
    pArgs->results[3].setString(copyText(user->displayName), true);
}

void Global_imeIsComplete(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(true);
    pArgs->results[1].setBool(true);
}

void Global_imeGetLastString(MethodInvocation* pArgs)
{
    pArgs->results[0].setString("");
}

void Global_imeGetCursorPos(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(0);
}

// "" when the clipboard holds no text (an image, nothing) or no provider is installed.
void Global_getClipboard(MethodInvocation* pArgs)
{
    using namespace blocked_user_and_clipboard_detail;
    std::u16string text;
    if (!platform::getClipboardText(text))
    {
        pArgs->results[0].setString("");
        return;
    }
    pArgs->results[0].setString(copyText(clipboardTextToUtf8(text)), true);
}

void Global_getMultiplayerAvailability(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(blocked_user_and_clipboard_detail::ASYNC_RESULT_YES);
    pArgs->results[1].setBool(false);
}

void Global_getCrossPlayAvailability(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(blocked_user_and_clipboard_detail::ASYNC_RESULT_YES);
    pArgs->results[1].setBool(false);
}

void Global_getModDownloadAvailability(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(blocked_user_and_clipboard_detail::ASYNC_RESULT_YES);
    pArgs->results[1].setBool(false);
}

void Global_getModUseAvailability(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(blocked_user_and_clipboard_detail::ASYNC_RESULT_YES);
    pArgs->results[1].setBool(false);
}

void Global_resetMultiplayerChecks(MethodInvocation*) {}

// nil, not an empty text: there is no network error to tell.
void Global_getNetworkError(MethodInvocation*) {}

void Global_isGameFullyInstalled(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(true);
}

void Global_showGameInstallProgress(MethodInvocation*) {}

void Global_syncProfileFiles(MethodInvocation*) {}

void Global_registerProfileFile(MethodInvocation*) {}

namespace blocked_user_and_clipboard_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(imeIsSupported, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(imeOpen, IME_OPEN),
    SCRIPT_PLAIN_FUNCTION(imeIsOpen, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(imeAbort, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(openMpFriendInvitation, TWO_INTS),
    SCRIPT_PLAIN_FUNCTION(openNativeHelpMenu, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(setIsUserBlocked, SET_USER_BLOCKED),
    SCRIPT_PLAIN_FUNCTION(getIsUserBlocked, USER_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(getAllowTextCommunication, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(getAllowVoiceCommunication, BOOL_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(getAllowVoiceCommunicationWithUser, USER_TO_INT),
    SCRIPT_PLAIN_FUNCTION(getAllowTextCommunicationWithUser, USER_TO_INT),
    SCRIPT_PLAIN_FUNCTION(getNumOfBlockedUsers, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(getBlockedUser, GET_BLOCKED_USER),
    SCRIPT_PLAIN_FUNCTION(imeIsComplete, NO_ARGUMENTS_TWO_BOOLS),
    SCRIPT_PLAIN_FUNCTION(imeGetLastString, NO_ARGUMENTS_TEXT),
    SCRIPT_PLAIN_FUNCTION(imeGetCursorPos, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(getClipboard, NO_ARGUMENTS_TEXT),
    SCRIPT_PLAIN_FUNCTION(getMultiplayerAvailability, AVAILABILITY),
    SCRIPT_PLAIN_FUNCTION(getCrossPlayAvailability, BOOL_TO_AVAILABILITY),
    SCRIPT_PLAIN_FUNCTION(getModDownloadAvailability, AVAILABILITY),
    SCRIPT_PLAIN_FUNCTION(getModUseAvailability, BOOL_TO_AVAILABILITY),
    SCRIPT_PLAIN_FUNCTION(resetMultiplayerChecks, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(getNetworkError, NO_ARGUMENTS_TEXT),
    SCRIPT_PLAIN_FUNCTION(isGameFullyInstalled, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(showGameInstallProgress, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(syncProfileFiles, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(registerProfileFile, ONE_TEXT),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getBlockedUserAndClipboardFunctions()
{
    using namespace blocked_user_and_clipboard_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
