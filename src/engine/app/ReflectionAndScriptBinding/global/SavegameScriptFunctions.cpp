// The savegame store for scripts: list the savegames of the slots, write and read one at a time,
// delete one, and send one for debugging. Every operation answers through a script callback with a
// Savegame.ERROR_* code; the store itself is GenericSaveGameUtil. Without a cloud device (none
// exists in this program) every answer comes before the function returns; the functions for a
// cloud storage (progress, cancelling, conflicts, upload state) pass on to the store, which answers
// as the local store does.
#include <cstring>
#include <memory>
#include <string>

#include "base/io/net/GenericSaveGameUtil.h"
#include "engine/app/ReflectionAndScriptBinding/SavegameDebugUpload.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptResultCallback.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"
#include "engine/app/ReflectionAndScriptBinding/global/SavegameScriptFunctions.h"

namespace savegame_script_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t O = Value::ObjectType;
constexpr int32_t V = Value::VoidType;

const MethodDeclaration UPLOAD_DEBUG_INFO({I, S, S, O}, {});
const MethodDeclaration CALLBACK_ONLY({S, V}, {});
const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration ONE_STRING({S}, {});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration GET_INFO({I}, {I, S, S, S, B});
const MethodDeclaration GET_INFO_BY_ID({I}, {S, S, S, B});
const MethodDeclaration TWO_INTS_BOOL({I, I}, {B});
const MethodDeclaration WRITE_START({I, S, I, S, V}, {});
const MethodDeclaration WRITE_FINISH({S, S, S, V}, {});
const MethodDeclaration SLOT_AND_CALLBACK({I, S, V}, {});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration NO_ARGUMENTS_FLOAT({}, {F});
const MethodDeclaration RESOLVE_CONFLICT({I, I, S, V}, {});
const MethodDeclaration CLOUD_ERROR_CALLBACK({V, V}, {});
const MethodDeclaration INT_INT({I}, {I});

std::unique_ptr<SavegameScriptCallback>& cloudErrorCallback()
{
    static std::unique_ptr<SavegameScriptCallback> callback;
    return callback;
}

const char* textArgument(const MethodInvocation* pArgs, uint32_t index)
{
    const Value& value = pArgs->arguments[index];
    return value.type == Value::StringType && value.data.text != nullptr ? value.data.text : "";
}

// The record of a callback name and target argument.
SavegameScriptCallback* makeCallback(MethodInvocation* pArgs, uint32_t nameIndex)
{
    return new SavegameScriptCallback(textArgument(pArgs, nameIndex), pArgs->arguments[nameIndex + 1]);
}

char* copyText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size() + 1);
    return copy;
}

void setEntryTexts(MethodInvocation* pArgs, uint32_t first, const GenericSaveGameUtil::Entry* entry)
{
    if (entry == nullptr)
    {
        pArgs->results[first].setString("");
        pArgs->results[first + 1].setString("");
        pArgs->results[first + 2].setString("");
        pArgs->results[first + 3].setBool(false);
        return;
    }
    pArgs->results[first].setString(copyText(entry->summary), true);
    pArgs->results[first + 1].setString(copyText(entry->conflictedFile.value_or(std::string())), true);
    pArgs->results[first + 2].setString("Unused");
    pArgs->results[first + 3].setBool(entry->softConflicted);
}

void onReadStarted(void* record, uint32_t code, const char* folder)
{
    SavegameScriptCallback::callAndDelete(static_cast<SavegameScriptCallback*>(record), int32_t(code), folder);
}

void onCloudError(void*, uint32_t code, const char* slot)
{
    if (cloudErrorCallback())
        cloudErrorCallback()->call(int32_t(code), slot);
}
}

void SavegameScriptFunctions::releaseScriptCallbacks()
{
    savegame_script_functions_detail::cloudErrorCallback().reset();
    GenericSaveGameUtil::getInstance().setCloudErrorCallback(nullptr, nullptr);
}

void Global_saveUploadSavegameDebugInfo(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    const uint32_t index = pArgs->arguments[0].data.u32;
    auto* record = new SavegameDebugUpload(textArgument(pArgs, 2), pArgs->arguments[3], textArgument(pArgs, 1), index);
    GenericSaveGameUtil::getInstance().readSavegameStart(index, &SavegameDebugUploadSteps::onSavegameRead, record);
}

void Global_saveUpdateList(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    GenericSaveGameUtil::getInstance().startListUpdate(&onReadStarted, makeCallback(pArgs, 0));
}

// Without a device the list is complete before saveUpdateList returns: there is nothing to cancel.
void Global_saveCancelUpdateList(MethodInvocation*)
{
    GenericSaveGameUtil::getInstance().cancelListUpdate();
}

void Global_saveSetFixedSavegame(MethodInvocation*) {}

void Global_saveGetNumOfSaveGames(MethodInvocation* pArgs)
{
    const GenericSaveGameUtil& store = GenericSaveGameUtil::getInstance();
    pArgs->results[0].setInt(store.getState() == GenericSaveGameUtil::STATE_UPDATING_LIST
                                 ? -1
                                 : int32_t(store.getList().size()));
}

// The position counts from 0; a negative one is a very large one.
void Global_saveGetInfo(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    const std::vector<GenericSaveGameUtil::Entry>& list = GenericSaveGameUtil::getInstance().getList();
    const uint32_t position = pArgs->arguments[0].data.u32;
    const GenericSaveGameUtil::Entry* entry = position < list.size() ? &list[position] : nullptr;
    pArgs->results[0].setInt(entry != nullptr ? int32_t(entry->index) : -1);
    setEntryTexts(pArgs, 1, entry);
}

void Global_saveGetInfoById(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    setEntryTexts(pArgs, 0, GenericSaveGameUtil::getInstance().findEntry(pArgs->arguments[0].data.u32));
}

void Global_saveGetHasSpaceForSaveGame(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(true);
}

// The callback receives the folder to write into, also when it could not be made; a busy store
// gives 11 alone.
void Global_saveWriteSavegameStart(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    std::unique_ptr<SavegameScriptCallback> callback(makeCallback(pArgs, 3));
    std::string folder;
    const uint32_t code = GenericSaveGameUtil::getInstance().writeSavegameStart(pArgs->arguments[0].data.u32, folder);
    callback->call(int32_t(code), code == GenericSaveGameUtil::ERROR_OPERATION_IN_PROGRESS ? nullptr : folder.c_str());
}

void Global_saveWriteSavegameFinish(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    std::unique_ptr<SavegameScriptCallback> callback(makeCallback(pArgs, 2));
    const uint32_t code = GenericSaveGameUtil::getInstance().finishWriteSavegame(textArgument(pArgs, 0));
    callback->call(int32_t(code), nullptr);
}

void Global_saveReadSavegameStart(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    SavegameScriptCallback* callback = makeCallback(pArgs, 1);
    GenericSaveGameUtil::getInstance().readSavegameStart(pArgs->arguments[0].data.u32, &onReadStarted, callback);
}

// A local read is complete when it starts.
void Global_saveReadSavegameCancel(MethodInvocation*)
{
    GenericSaveGameUtil::getInstance().cancelRead();
}

void Global_saveReadSavegameHasProgress(MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(GenericSaveGameUtil::getInstance().readHasProgress());
}

void Global_saveReadSavegameGetProgress(MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(GenericSaveGameUtil::getInstance().getReadProgress());
}

void Global_saveReadSavegameFinish(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    std::unique_ptr<SavegameScriptCallback> callback(makeCallback(pArgs, 0));
    callback->call(int32_t(GenericSaveGameUtil::getInstance().finishReadSavegame()), nullptr);
}

void Global_saveDeleteSavegame(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    std::unique_ptr<SavegameScriptCallback> callback(makeCallback(pArgs, 1));
    callback->call(int32_t(GenericSaveGameUtil::getInstance().deleteSavegame(pArgs->arguments[0].data.u32)), nullptr);
}

void Global_saveResetStorageDeviceSelection(MethodInvocation*) {}

void Global_saveResolveConflict(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    std::unique_ptr<SavegameScriptCallback> callback(makeCallback(pArgs, 2));
    uint32_t answeredSlot = 0;
    const uint32_t code = GenericSaveGameUtil::getInstance().resolveConflict(
        pArgs->arguments[0].data.u32, pArgs->arguments[1].data.u32, &answeredSlot);
    // Busy and device-less answers carry no slot.
    const bool withSlot = code != GenericSaveGameUtil::ERROR_OPERATION_IN_PROGRESS &&
                          GenericSaveGameUtil::getInstance().getCloudDevice() != nullptr;
    const std::string slotText = std::to_string(answeredSlot);
    callback->call(int32_t(code), withSlot ? slotText.c_str() : nullptr);
}

// Told of the conflicts and quota errors a cloud device reports outside an operation; without a
// device it is kept but never called.
void Global_saveSetCloudErrorCallback(MethodInvocation* pArgs)
{
    using namespace savegame_script_functions_detail;
    const Value& name = pArgs->arguments[0];
    if (name.type == Value::StringType && name.data.text != nullptr && name.data.text[0] != '\0')
    {
        cloudErrorCallback().reset(makeCallback(pArgs, 0));
        GenericSaveGameUtil::getInstance().setCloudErrorCallback(&onCloudError, nullptr);
    }
    else
    {
        cloudErrorCallback().reset();
        GenericSaveGameUtil::getInstance().setCloudErrorCallback(nullptr, nullptr);
    }
}

void Global_saveGetUploadState(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(int32_t(GenericSaveGameUtil::getInstance().getUploadState(pArgs->arguments[0].data.u32)));
}

namespace savegame_script_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(saveUploadSavegameDebugInfo, UPLOAD_DEBUG_INFO),
    SCRIPT_PLAIN_FUNCTION(saveUpdateList, CALLBACK_ONLY),
    SCRIPT_PLAIN_FUNCTION(saveCancelUpdateList, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(saveSetFixedSavegame, ONE_STRING),
    SCRIPT_PLAIN_FUNCTION(saveGetNumOfSaveGames, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(saveGetInfo, GET_INFO),
    SCRIPT_PLAIN_FUNCTION(saveGetInfoById, GET_INFO_BY_ID),
    SCRIPT_PLAIN_FUNCTION(saveGetHasSpaceForSaveGame, TWO_INTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(saveWriteSavegameStart, WRITE_START),
    SCRIPT_PLAIN_FUNCTION(saveWriteSavegameFinish, WRITE_FINISH),
    SCRIPT_PLAIN_FUNCTION(saveReadSavegameStart, SLOT_AND_CALLBACK),
    SCRIPT_PLAIN_FUNCTION(saveReadSavegameCancel, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(saveReadSavegameHasProgress, NO_ARGUMENTS_BOOL),
    SCRIPT_PLAIN_FUNCTION(saveReadSavegameGetProgress, NO_ARGUMENTS_FLOAT),
    SCRIPT_PLAIN_FUNCTION(saveReadSavegameFinish, CALLBACK_ONLY),
    SCRIPT_PLAIN_FUNCTION(saveDeleteSavegame, SLOT_AND_CALLBACK),
    SCRIPT_PLAIN_FUNCTION(saveResetStorageDeviceSelection, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(saveResolveConflict, RESOLVE_CONFLICT),
    SCRIPT_PLAIN_FUNCTION(saveSetCloudErrorCallback, CLOUD_ERROR_CALLBACK),
    SCRIPT_PLAIN_FUNCTION(saveGetUploadState, INT_INT),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getSavegameFunctions()
{
    using namespace savegame_script_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
