// Scene files from scripts: loaded at once, streamed in the background with a script callback, or
// requested from the shared scene cache, which loads a file once and hands out clones. The
// functions are thin layers over the scene loader, the background loader (I3DStreamingManager) and
// the cache (I3DManager); they also pace, trace, list and inspect the requests, and register the
// custom shaders that mods replace. Request ids come from one counter for both managers, from 1.
// Callbacks run later, from the managers' per-frame updates.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DManager.h"
#include "base/3d/i3d/I3DStreamingManager.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/StreamingManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptingStreamingCallback.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace scene_loading_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t V = Value::VoidType;
constexpr int32_t O = Value::ObjectType;
constexpr int32_t IA = Value::IntArrayType;

const MethodDeclaration ADD_REPLACED_CUSTOM_SHADER({S, S}, {});
const MethodDeclaration LOAD_I3D_FILE({S, V, V, V}, {I, I});
const MethodDeclaration SET_STREAM_DELAY({F, F}, {});
const MethodDeclaration STREAM_I3D_FILE({S, S, V, V, V, V, V}, {I});
const MethodDeclaration REQUEST_ID_ARGUMENT({I}, {});
const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration REQUEST_IDS({}, {IA});
const MethodDeclaration PROGRESS_INFO({I}, {S, F, S, S, O, O});
const MethodDeclaration BOOL_ARGUMENT({B}, {});
const MethodDeclaration SET_SHARED_DELAY({F, F, F, F}, {});
const MethodDeclaration LOAD_SHARED_I3D_FILE({S, V, V, V}, {I, I, I});
const MethodDeclaration RELEASE_SHARED_I3D_FILE({I, V}, {});
const MethodDeclaration PIN_SHARED_I3D_FILE({S, B}, {});
const MethodDeclaration STRING_ARGUMENT({S}, {});
const MethodDeclaration STRING_TO_INT({S}, {I});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration SHARED_FILES_DATA({I}, {S, I, B});

// The names scripts see for the load states, by state number.
const char* const PROGRESS_NAMES[] = {
    "PROGRESS_UNKNOWN",
    "PROGRESS_QUEUED",
    "PROGRESS_WAITING_FOR_MEMORY",
    "PROGRESS_LOADING_XML_FILE",
    "PROGRESS_WAITING_FOR_OCCLUDER_MANAGER",
    "PROGRESS_ACTIVATING_ASSETS",
    "PROGRESS_COMPLETE",
};

const char* progressName(int32_t state)
{
    return state >= 0 && state < int32_t(sizeof(PROGRESS_NAMES) / sizeof(PROGRESS_NAMES[0])) ? PROGRESS_NAMES[state]
                                                                                              : PROGRESS_NAMES[0];
}

const char* textArgument(const MethodInvocation* pArgs, uint32_t index)
{
    const char* text = pArgs->arguments[index].data.text;
    return text != nullptr ? text : "";
}

// An owned copy for a result: a text that lives in a manager may be gone by the time it is pushed.
char* copyText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// An optional flag: absent or nil takes the default, a Bool its value, any other kind counts as
// false.
bool optionalFlag(const Value& value, bool defaultValue)
{
    if (value.type == Value::VoidType)
        return defaultValue;
    return value.type == Value::BoolType && value.data.boolean != 0;
}

// The streaming functions read their physics and onCreate flags as the low byte of the value,
// whatever its kind. Only kinds whose payload is a value are read that way: the low byte of a
// text, table or pointer address would differ from run to run, so those count as false.
bool lowByteFlag(const Value& value)
{
    switch (value.type)
    {
    case Value::BoolType:
    case Value::IntType:
    case Value::UIntType:
    case Value::FloatType:
    case Value::DoubleType:
        return (value.data.raw & 0xFF) != 0;
    default:
        return false;
    }
}

// Takes a table or function argument over (the dispatcher then leaves it alone); null for any
// other kind.
ScriptReference* takeObject(Value& value)
{
    if (value.type != Value::ObjectType)
        return nullptr;
    ScriptReference* reference = value.data.reference;
    value.setVoid();
    return reference;
}

// The callback of a streaming function from its arguments 1 to 3 (name, target, arguments).
ScriptingStreamingCallback* makeCallback(MethodInvocation* pArgs)
{
    ScriptReference* target = takeObject(pArgs->arguments[2]);
    ScriptReference* arguments = takeObject(pArgs->arguments[3]);
    return new ScriptingStreamingCallback(textArgument(pArgs, 1), target, arguments);
}

void writeIds(MethodInvocation* pArgs, const std::vector<uint32_t>& ids)
{
    auto* values = new int32_t[ids.size()];
    for (size_t i = 0; i < ids.size(); ++i)
        values[i] = int32_t(ids[i]);
    pArgs->results[0].setArray(Value::IntArrayType, values, uint32_t(ids.size()), true);
}

// State, elapsed time and file name are written by the caller; this writes who gets called: a
// script callback's function, target and arguments (lent: the callback keeps them), an engine
// callback's class name, or "" without a callback.
void writeCallback(MethodInvocation* pArgs, IStreamingCallback* callback)
{
    if (callback == nullptr)
    {
        pArgs->results[3].setString("");
        return;
    }
    if (std::strcmp(callback->getName(), ScriptingStreamingCallback::NAME) != 0)
    {
        pArgs->results[3].setString(callback->getName());
        return;
    }
    auto* scripted = static_cast<ScriptingStreamingCallback*>(callback);
    pArgs->results[3].setString(copyText(scripted->getFunctionName()), true);
    if (scripted->getTarget() != nullptr)
        pArgs->results[4].setObject(scripted->getTarget());
    if (scripted->getArgs() != nullptr)
        pArgs->results[5].setObject(scripted->getArgs());
}

void writeProgress(MethodInvocation* pArgs, bool found, int32_t state, float elapsed, const std::string& fileName,
                   IStreamingCallback* callback)
{
    if (!found)
    {
        state = 0;
        elapsed = 0.0f;
        callback = nullptr;
    }
    pArgs->results[0].setString(progressName(state));
    pArgs->results[1].setFloat(elapsed);
    pArgs->results[2].setString(found ? copyText(fileName) : copyText(""), true);
    writeCallback(pArgs, callback);
}
}

// --- Loading and background streaming ---

void Global_addReplacedCustomShader(MethodInvocation* pArgs)
{
    using namespace scene_loading_functions_detail;
    MaterialManager::getInstance().setReplacedCustomShader(textArgument(pArgs, 0), textArgument(pArgs, 1));
}

// The load runs to its end here: onCreate functions have run and the tree is in physics when
// asked. The root is linked nowhere; the script links or deletes it.
void Global_loadI3DFile(MethodInvocation* pArgs)
{
    using namespace scene_loading_functions_detail;
    splitShapeContext context = SplitShapeFileIds::getCurrent().toLoadContext();
    int32_t error = I3DLoad::ERROR_NONE;
    TransformGroup* root =
        I3DLoad::loadFile(textArgument(pArgs, 0), optionalFlag(pArgs->arguments[1], true),
                          optionalFlag(pArgs->arguments[2], true), &context, optionalFlag(pArgs->arguments[3], true),
                          nullptr, &error);
    pArgs->results[0].setInt(root != nullptr ? int32_t(root->getId()) : 0);
    pArgs->results[1].setInt(error);
}

// The smaller value is the minimum; requests made from now on draw their delay from the range.
void Global_setStreamI3DFileDelay(MethodInvocation* pArgs)
{
    float minimum = pArgs->arguments[0].data.f32;
    float maximum = std::max(minimum, pArgs->arguments[1].data.f32);
    I3DStreamingManager::getInstance().setCallbackDelays(minimum, maximum);
}

void Global_streamI3DFile(MethodInvocation* pArgs)
{
    using namespace scene_loading_functions_detail;
    ScriptingStreamingCallback* callback = makeCallback(pArgs);
    uint32_t id = I3DStreamingManager::getInstance().addI3DLoadTask(
        textArgument(pArgs, 0), lowByteFlag(pArgs->arguments[4]), lowByteFlag(pArgs->arguments[5]),
        callback->getLoadContext(), optionalFlag(pArgs->arguments[6], true), callback, false, false);
    pArgs->results[0].setInt(int32_t(id));
}

// The callback goes without being called; an id that matches nothing is ignored.
void Global_cancelStreamI3DFile(MethodInvocation* pArgs)
{
    I3DStreamingManager::getInstance().cancelI3DLoadTasks(pArgs->arguments[0].data.u32);
}

void Global_getAllStreamI3DFileRequestIds(MethodInvocation* pArgs)
{
    std::vector<uint32_t> ids;
    I3DStreamingManager::getInstance().getRequestIds(ids);
    scene_loading_functions_detail::writeIds(pArgs, ids);
}

void Global_getStreamI3DFileProgressInfo(MethodInvocation* pArgs)
{
    int32_t state = 0;
    float elapsed = 0.0f;
    std::string fileName;
    IStreamingCallback* callback = nullptr;
    bool found =
        I3DStreamingManager::getInstance().getTaskInfo(pArgs->arguments[0].data.u32, state, elapsed, fileName, callback);
    scene_loading_functions_detail::writeProgress(pArgs, found, state, elapsed, fileName, callback);
}

void Global_setStreamLowPriorityI3DFiles(MethodInvocation* pArgs)
{
    I3DStreamingManager::getInstance().setProcessLowPriority(pArgs->arguments[0].data.boolean != 0);
}

// Every request reports itself cancelled at the following updates; loads in their activation step
// are run to their end first, so that their trees can be dropped whole.
void Global_cancelAllStreamedI3DFiles(MethodInvocation*)
{
    I3DStreamingManager::getInstance().cancelAllI3DLoadTasks(false);
    StreamingManager::getInstance().update(-1.0f);
}

void Global_traceStreamedI3DFiles(MethodInvocation* pArgs)
{
    I3DStreamingManager::getInstance().setTrace(pArgs->arguments[0].data.boolean != 0);
}

// --- The shared scene cache ---

void Global_setStreamSharedI3DFileDelay(MethodInvocation* pArgs)
{
    float minimum = pArgs->arguments[0].data.f32;
    float cachedMinimum = pArgs->arguments[2].data.f32;
    I3DManager& cache = I3DManager::getInstance();
    cache.setLoadCallbackDelays(minimum, std::max(minimum, pArgs->arguments[1].data.f32));
    cache.setCachedCallbackDelays(cachedMinimum, std::max(cachedMinimum, pArgs->arguments[3].data.f32));
}

// A clone of the cached file, loading it first when needed (and waiting for a background load of
// it that is still running). Results: the clone's id, the request id that holds it (release it with
// releaseSharedI3DFile), the failure reason.
void Global_loadSharedI3DFile(MethodInvocation* pArgs)
{
    using namespace scene_loading_functions_detail;
    splitShapeContext context = SplitShapeFileIds::getCurrent().toLoadContext();
    TransformGroup* root = nullptr;
    uint32_t result = 0;
    uint32_t id = I3DManager::getInstance().loadSharedI3DFileSync(
        textArgument(pArgs, 0), optionalFlag(pArgs->arguments[1], true), optionalFlag(pArgs->arguments[2], true),
        &context, optionalFlag(pArgs->arguments[3], true), &root, &result);
    pArgs->results[0].setInt(root != nullptr ? int32_t(root->getId()) : 0);
    pArgs->results[1].setInt(int32_t(id));
    pArgs->results[2].setInt(int32_t(result));
}

void Global_traceSharedI3DFiles(MethodInvocation* pArgs)
{
    I3DManager::getInstance().setTrace(pArgs->arguments[0].data.boolean != 0);
}

void Global_streamSharedI3DFile(MethodInvocation* pArgs)
{
    using namespace scene_loading_functions_detail;
    ScriptingStreamingCallback* callback = makeCallback(pArgs);
    uint32_t id = I3DManager::getInstance().loadSharedI3DFile(
        textArgument(pArgs, 0), lowByteFlag(pArgs->arguments[4]), lowByteFlag(pArgs->arguments[5]),
        callback->getLoadContext(), optionalFlag(pArgs->arguments[6], true), callback, false);
    pArgs->results[0].setInt(int32_t(id));
}

void Global_pinSharedI3DFileInCache(MethodInvocation* pArgs)
{
    I3DManager::getInstance().pinSharedI3DFileInCache(scene_loading_functions_detail::textArgument(pArgs, 0),
                                                      pArgs->arguments[1].data.boolean != 0);
}

void Global_unpinSharedI3DFileInCache(MethodInvocation* pArgs)
{
    I3DManager::getInstance().unpinSharedI3DFileInCache(scene_loading_functions_detail::textArgument(pArgs, 0));
}

// Silent about an id that matches nothing unless warnIfInvalid is the Bool true.
void Global_releaseSharedI3DFile(MethodInvocation* pArgs)
{
    const Value& warn = pArgs->arguments[1];
    bool warnIfInvalid = warn.type == Value::BoolType && warn.data.boolean != 0;
    I3DManager::getInstance().releaseSharedI3DFile(pArgs->arguments[0].data.u32, !warnIfInvalid);
}

void Global_getSharedI3DFileRefCount(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(
        I3DManager::getInstance().getSharedI3DFileRefCount(scene_loading_functions_detail::textArgument(pArgs, 0)));
}

// Pending requests report themselves cancelled at the next update; the pinned list stays.
void Global_clearEntireSharedI3DFileCache(MethodInvocation*)
{
    I3DManager::getInstance().clearCache(false);
}

void Global_getNumOfSharedI3DFiles(MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(int32_t(I3DManager::getInstance().getNumSharedI3DFiles()));
}

// Negative indices are out of range like those past the end.
void Global_getSharedI3DFilesData(MethodInvocation* pArgs)
{
    using namespace scene_loading_functions_detail;
    std::string fileName;
    uint32_t refCount = 0;
    bool loaded = false;
    if (!I3DManager::getInstance().getSharedI3DFileData(pArgs->arguments[0].data.u32, fileName, refCount, loaded))
    {
        fileName.clear();
        refCount = 0;
        loaded = false;
    }
    pArgs->results[0].setString(copyText(fileName), true);
    pArgs->results[1].setInt(int32_t(refCount));
    pArgs->results[2].setBool(loaded);
}

void Global_getAllSharedI3DFileRequestIds(MethodInvocation* pArgs)
{
    std::vector<uint32_t> ids;
    I3DManager::getInstance().getPendingRequestIds(ids);
    scene_loading_functions_detail::writeIds(pArgs, ids);
}

void Global_getSharedI3DFileProgressInfo(MethodInvocation* pArgs)
{
    int32_t state = 0;
    float elapsed = 0.0f;
    std::string fileName;
    IStreamingCallback* callback = nullptr;
    bool found =
        I3DManager::getInstance().getProgressInfo(pArgs->arguments[0].data.u32, state, elapsed, fileName, callback);
    scene_loading_functions_detail::writeProgress(pArgs, found, state, elapsed, fileName, callback);
}

namespace scene_loading_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(addReplacedCustomShader, ADD_REPLACED_CUSTOM_SHADER),
    SCRIPT_PLAIN_FUNCTION(loadI3DFile, LOAD_I3D_FILE),
    SCRIPT_PLAIN_FUNCTION(setStreamI3DFileDelay, SET_STREAM_DELAY),
    SCRIPT_PLAIN_FUNCTION(streamI3DFile, STREAM_I3D_FILE),
    SCRIPT_PLAIN_FUNCTION(cancelStreamI3DFile, REQUEST_ID_ARGUMENT),
    SCRIPT_PLAIN_FUNCTION(getAllStreamI3DFileRequestIds, REQUEST_IDS),
    SCRIPT_PLAIN_FUNCTION(getStreamI3DFileProgressInfo, PROGRESS_INFO),
    SCRIPT_PLAIN_FUNCTION(setStreamLowPriorityI3DFiles, BOOL_ARGUMENT),
    SCRIPT_PLAIN_FUNCTION(cancelAllStreamedI3DFiles, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(traceStreamedI3DFiles, BOOL_ARGUMENT),
    SCRIPT_PLAIN_FUNCTION(setStreamSharedI3DFileDelay, SET_SHARED_DELAY),
    SCRIPT_PLAIN_FUNCTION(loadSharedI3DFile, LOAD_SHARED_I3D_FILE),
    SCRIPT_PLAIN_FUNCTION(traceSharedI3DFiles, BOOL_ARGUMENT),
    SCRIPT_PLAIN_FUNCTION(streamSharedI3DFile, STREAM_I3D_FILE),
    SCRIPT_PLAIN_FUNCTION(pinSharedI3DFileInCache, PIN_SHARED_I3D_FILE),
    SCRIPT_PLAIN_FUNCTION(unpinSharedI3DFileInCache, STRING_ARGUMENT),
    SCRIPT_PLAIN_FUNCTION(releaseSharedI3DFile, RELEASE_SHARED_I3D_FILE),
    SCRIPT_PLAIN_FUNCTION(getSharedI3DFileRefCount, STRING_TO_INT),
    SCRIPT_PLAIN_FUNCTION(clearEntireSharedI3DFileCache, NO_ARGUMENTS),
    SCRIPT_PLAIN_FUNCTION(getNumOfSharedI3DFiles, NO_ARGUMENTS_INT),
    SCRIPT_PLAIN_FUNCTION(getSharedI3DFilesData, SHARED_FILES_DATA),
    SCRIPT_PLAIN_FUNCTION(getAllSharedI3DFileRequestIds, REQUEST_IDS),
    SCRIPT_PLAIN_FUNCTION(getSharedI3DFileProgressInfo, PROGRESS_INFO),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getSceneLoadingFunctions()
{
    using namespace scene_loading_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
