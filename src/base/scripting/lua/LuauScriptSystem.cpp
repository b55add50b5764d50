#include "base/scripting/lua/LuauScriptSystem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"
#include "base/misc/SourceError.h"
#include "base/misc/TimeTicks.h"
#include "base/scripting/lua/ScriptErrorReport.h"
#include "base/platform/PerformanceCounter.h"
#include "base/scripting/lua/LuauVM.h"
#include "base/scripting/lua/ScriptDebugRecord.h"
#include "base/scripting/lua/ScriptLibraryExtensions.h"

namespace luau_script_system_detail
{
std::atomic<int32_t> generationCounter{0};
LuauScriptSystem* callbackSystem = nullptr;
int32_t loadstringOptimisationLevel = 1;
int errorHandlerRef = 0;
std::atomic<bool> memoryWarningPrinted{false};
std::atomic<uint32_t> scriptErrorReports{0};
// Set by tests: every script allocation fails, as when memory runs out.
std::atomic<bool> failAllocations{false};

constexpr uint32_t CHECK_INTERVAL_MASK = 0x3FFFu;
constexpr uint32_t EMERGENCY_BASELINE_KB = 65536u;
constexpr uint32_t MEMORY_WARNING_KB = 307200u;
constexpr int GC_STEP_KB = 250;
constexpr uint32_t GC_THREAD_STACK_SIZE = 0x80000u;
constexpr int32_t GC_THREAD_PRIORITY = 2;
constexpr size_t MAX_LABEL_BYTES = 511;

const char* const platformChunks[] = {
    "QS_PLATFORM_TYPE_PC = 0; QS_PLATFORM_TYPE_PS4 = 1; QS_PLATFORM_TYPE_XBOX = 2; QS_PLATFORM_TYPE_IOS = 3; "
    "QS_PLATFORM_TYPE_ANDROID = 4; QS_PLATFORM_TYPE_SWITCH = 5;QS_PLATFORM_TYPE = 0;",
    "QS_PRODUCT_ID = \"VANTOR01\";",
    "QS_IS_MAC_APP_STORE_VERSION = false;",
    "QS_IS_STEAM_VERSION = false;",
    "QS_IS_EPIC_VERSION = false;",
    "QS_IS_MSSTORE_VERSION = false;",
    "QS_IS_NETFLIX_VERSION = false;",
};

const char* const profilerFunctions[] = {"zoneBegin", "zoneBeginN", "zoneBeginS", "zoneBeginNS",
                                         "zoneEnd",   "zoneText",   "zoneName",   "message"};

}

LuauScriptSystem* LuauScriptSystem::create(LuauScriptSystem*& slot, uint32_t options, int32_t optimisationLevel,
                                           uint32_t memoryLimitMB)
{
    delete slot;
    slot = nullptr;
    LuauScriptSystem* system = new LuauScriptSystem(options, optimisationLevel, memoryLimitMB);
    // Without a state the constructor stopped early (and said why); the slot stays empty.
    if (system->mState == nullptr)
    {
        delete system;
        return nullptr;
    }
    slot = system;
    lua_State* state = system->mState;
    for (const char* chunk : luau_script_system_detail::platformChunks)
    {
        int top = lua_gettop(state);
        system->loadBuffer(state, chunk, std::strlen(chunk), nullptr, nullptr, false);
        lua_settop(state, top);
    }
    return system;
}

LuauScriptSystem::LuauScriptSystem(uint32_t options, int32_t optimisationLevel, uint32_t memoryLimitMB)
    : mGeneration(++luau_script_system_detail::generationCounter), mOptions(options)
{
    using namespace luau_script_system_detail;
    mState = LuauVM::newState(&LuauScriptSystem::allocate, this);
    if (!mState)
    {
        Log::getInstance().printError("Error: The script state could not be created.\n");
        return;
    }
    lua_State* state = mState;
    LuauVM::setMemoryLimit(state, uint64_t(memoryLimitMB) << 20);
    LuauVM::openLibrary(state, "", nullptr);
    LuauVM::openLibrary(state, LUA_TABLIBNAME, tableLibraryExtensions);
    LuauVM::openLibrary(state, LUA_STRLIBNAME, stringLibraryExtensions);
    LuauVM::openLibrary(state, LUA_MATHLIBNAME, nullptr);
    LuauVM::openLibrary(state, LUA_DBLIBNAME, nullptr);
    LuauVM::openLibrary(state, "bit32", nullptr);

    registerFunction(&LuauScriptSystem::scriptLoadstring, "loadstring");
    registerFunction(&LuauScriptSystem::scriptCollectgarbage, "collectgarbage");

    if (options & OPTION_SCRIPT_DEBUG)
    {
        lua_getfield(state, LUA_REGISTRYINDEX, "_LOADED");
        lua_getfield(state, -1, LUA_TABLIBNAME);
        lua_getfield(state, -1, "getndebug");
        lua_setfield(state, -2, "getn");
    }
    lua_settop(state, 0);

    lua_createtable(state, 0, 8);
    for (const char* name : profilerFunctions)
    {
        lua_pushcfunction(state, &LuauScriptSystem::scriptProfilerNoOp);
        lua_setfield(state, -2, name);
    }
    lua_setglobal(state, "RemoteProfiler");

    mYielded = false;
    mGcPaused = false;
    mFrameBaselineKB = 0;
    mCheckCounter = 0;
    mBreakTime = queryPerformanceCounter();
    mResumeTime = mBreakTime;

    mGcThread.start(&LuauScriptSystem::gcThreadEntry, this, Thread::NO_AFFINITY, "Vantor Lua GC Thread",
                    GC_THREAD_PRIORITY, GC_THREAD_STACK_SIZE);

    errorHandlerRef = 0;
    registerFunction(&LuauScriptSystem::scriptSetLuaErrorHandler, "setLuaErrorHandler");

    // LuaJIT calls no hook before a division by zero, so that report is not made; the protected
    // error callback is ours.
    LuauVM::setProtectedErrorCallback(state, &LuauScriptSystem::onProtectedError, this);

    loadstringOptimisationLevel = optimisationLevel;
    callbackSystem = this;
}

LuauScriptSystem::~LuauScriptSystem()
{
    using namespace luau_script_system_detail;
    mGcThread.requestStop();
    mGcWakeEvent.signal();
    mGcThread.join();

    {
        ScopedLock lock(mLock);
        mListener = nullptr;
        mTrackingListener = false;
        clearBreakpoints();
        mPendingRemovals.clear();
        for (Watch& watch : mWatches)
            releaseWatch(watch);
        mWatches.clear();
        for (auto& entry : mBreakpoints)
            releaseCondition(entry.second.condition);
        mBreakpoints.clear();
    }

    errorHandlerRef = 0;
    LuauVM::closeState(mState);
    mState = nullptr;
    mFunctionNames.clear();
    mChunkRefs.clear();
    if (callbackSystem == this)
        callbackSystem = nullptr;
}

void LuauScriptSystem::setAllocationFailureForTesting(bool fail)
{
    luau_script_system_detail::failAllocations.store(fail);
}

LuauScriptSystem* LuauScriptSystem::getCallbackSystem()
{
    return luau_script_system_detail::callbackSystem;
}

int LuauScriptSystem::getErrorHandlerRef()
{
    return luau_script_system_detail::errorHandlerRef;
}

uint32_t LuauScriptSystem::getMemoryUsageKB() const
{
    return uint32_t(LuauVM::memoryInUse(mState) / 1024u);
}

int LuauScriptSystem::getChunkRef(const std::string& chunkName) const
{
    auto it = mChunkRefs.find(chunkName);
    return it == mChunkRefs.end() ? 0 : it->second.ref;
}

uint32_t LuauScriptSystem::getChunkChecksum(const std::string& chunkName) const
{
    auto it = mChunkRefs.find(chunkName);
    return it == mChunkRefs.end() ? 0 : it->second.checksum;
}

uint32_t LuauScriptSystem::computeChecksum(const char* text, size_t length)
{
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < length; ++i)
    {
        hash ^= static_cast<unsigned char>(text[i]);
        hash *= 16777619u;
    }
    return hash;
}

void LuauScriptSystem::guardYielded() const
{
    if (mYielded)
    {
        Log::getInstance().printError("Error: LUA script system called while in yielded state.\n");
        fatalAbort();
    }
}

void* LuauScriptSystem::allocate(void* userData, void* block, size_t oldSize, size_t newSize)
{
    auto* system = static_cast<LuauScriptSystem*>(userData);
    // The old address is only reported, never used, once the block is gone.
    const uintptr_t oldAddress = reinterpret_cast<uintptr_t>(block);
    void* result = nullptr;
    if (newSize == 0)
        std::free(block);
    else if (luau_script_system_detail::failAllocations.load(std::memory_order_relaxed))
        return nullptr;
    else
        result = std::realloc(block, newSize);
    if ((result || newSize == 0) && system->mTrackingListener.load(std::memory_order_relaxed))
        system->trackAllocation(reinterpret_cast<void*>(oldAddress), oldAddress ? oldSize : 0, result, newSize);
    return result;
}

int LuauScriptSystem::gcThreadEntry(void* userData, const std::atomic<bool>* stopRequested)
{
    auto* system = static_cast<LuauScriptSystem*>(userData);
    while (!stopRequested->load())
    {
        system->mGcWakeEvent.wait();
        if (!stopRequested->load())
            LuauVM::protectedCollect(system->mState, LUA_GCSTEP, luau_script_system_detail::GC_STEP_KB);
        system->mGcDoneEvent.signal();
    }
    return 0;
}

void LuauScriptSystem::lendStateToCollector()
{
    if (mYielded)
        return;
    mYielded = true;
    mGcStepStarted = false;
    if (!mGcPaused)
    {
        mGcStepStarted = true;
        mGcWakeEvent.signal();
    }
}

void LuauScriptSystem::reclaimStateFromCollector()
{
    using namespace luau_script_system_detail;
    mYielded = false;
    if (mGcStepStarted)
    {
        mGcDoneEvent.wait();
        mGcStepStarted = false;
    }
    guardYielded();
    checkMemory();
    mFrameBaselineKB = getMemoryUsageKB();
    mCheckCounter = 0;
    if (mFrameBaselineKB > MEMORY_WARNING_KB && !memoryWarningPrinted.exchange(true))
        Log::getInstance().print("Lua memory usage has reached %u KB; this is a dangerous level for PS4.\n",
                                 mFrameBaselineKB);
}

void LuauScriptSystem::checkMemory()
{
    using namespace luau_script_system_detail;
    ++mCheckCounter;
    if ((mCheckCounter & CHECK_INTERVAL_MASK) != 0)
        return;
    if (mFrameBaselineKB <= EMERGENCY_BASELINE_KB)
        return;
    uint32_t currentKB = getMemoryUsageKB();
    if (uint64_t(currentKB) <= uint64_t(mFrameBaselineKB) * 2u)
        return;
    Log::getInstance().printWarning("Warning: Performing emergency garbage collection pass - memory went from %u KB "
                                    "to %u KB in less than one frame\n",
                                    mFrameBaselineKB, currentKB);
    uint64_t start = queryPerformanceCounter();
    LuauVM::protectedCollect(mState, LUA_GCCOLLECT, 0);
    double milliseconds = ticksToMilliseconds(queryPerformanceCounter() - start);
    uint32_t afterKB = getMemoryUsageKB();
    Log::getInstance().print("Usage is now %u KB; full GC took %lfms \n", afterKB, milliseconds);
    mFrameBaselineKB = afterKB;
}

int LuauScriptSystem::scriptLoadstring(lua_State* state)
{
    size_t length = 0;
    const char* source = luaL_checklstring(state, 1, &length);
    const char* chunkName = luaL_optstring(state, 2, source);
    // Luau's optimiser must not assume the caller's globals stay fixed once code can be loaded.
    LuauVM::setSafeEnv(state, LUA_ENVIRONINDEX, false);
    if (LuauVM::compileAndLoad(state, source, length, chunkName) == LuauVM::LOAD_OK)
        return 1;
    lua_pushnil(state);
    lua_insert(state, -2);
    return 2;
}

int LuauScriptSystem::scriptCollectgarbage(lua_State* state)
{
    const char* option = luaL_optstring(state, 1, "collect");
    if (std::strcmp(option, "collect") == 0)
    {
        lua_gc(state, LUA_GCCOLLECT, 0);
        return 0;
    }
    if (std::strcmp(option, "count") == 0)
    {
        lua_pushinteger(state, lua_Integer(LuauVM::memoryInUse(state) / 1024u));
        return 1;
    }
    return luaL_error(state, "collectgarbage must be called with 'count' or 'collect'");
}

int LuauScriptSystem::scriptSetLuaErrorHandler(lua_State* state)
{
    using namespace luau_script_system_detail;
    int type = lua_type(state, 1);
    if (type == LUA_TFUNCTION)
    {
        // A replaced handler's reference would otherwise stay in the registry for good.
        LuauVM::unref(state, errorHandlerRef);
        errorHandlerRef = LuauVM::ref(state, 1);
        std::printf("Registry index %u alocated for Lua error handler at %s(%d)\n", unsigned(errorHandlerRef),
                    "src/base/scripting/lua/LuauScriptSystem", 1151);
        std::fflush(stdout);
    }
    else if (type == LUA_TNIL)
    {
        LuauVM::unref(state, errorHandlerRef);
        errorHandlerRef = 0;
    }
    else
        Log::getInstance().printWarning("Lua error handler needs to be a function\n");
    return 0;
}

int LuauScriptSystem::scriptProfilerNoOp(lua_State*)
{
    return 0;
}

void LuauScriptSystem::onProtectedError(lua_State* state, void* userData)
{
    auto* system = static_cast<LuauScriptSystem*>(userData);
    const char* text = lua_tostring(state, -1);
    system->reportScriptErrorAtLevel(state, text ? text : "", 1);
}

bool LuauScriptSystem::loadBuffer(lua_State* state, const char* buffer, size_t length, const char* chunkName,
                                  const char* environmentName, bool allowBytecode)
{
    using namespace luau_script_system_detail;
    guardYielded();
    checkMemory();
    const uint32_t checksum = chunkName ? computeChecksum(buffer, length) : 0;
    if (length > 2 && static_cast<unsigned char>(buffer[0]) == 0xEF && static_cast<unsigned char>(buffer[1]) == 0xBB &&
        static_cast<unsigned char>(buffer[2]) == 0xBF)
    {
        buffer += 3;
        length -= 3;
    }
    if (length >= 1 && buffer[0] == 1 && !allowBytecode)
    {
        if (chunkName)
            Log::getInstance().printWarning(
                "Warning: Script loading failed '%s', script is not allowed to be compiled.\n", chunkName);
        return false;
    }

    std::string label;
    if (chunkName)
        label = std::string("=") + chunkName;
    else if (length > 0 && buffer[0] == '=')
        label = " " + std::string(buffer, std::min(length, MAX_LABEL_BYTES - 1));
    else
        label = std::string(buffer, std::min(length, MAX_LABEL_BYTES));

    int status = compileAndLoad(state, buffer, length, label.c_str());
    if (status == LuauVM::LOAD_COMPILE_ERROR)
        return false;
    if (status == LuauVM::LOAD_OK)
    {
        if (chunkName)
        {
            ChunkEntry& entry = mChunkRefs[chunkName];
            LuauVM::unref(state, entry.ref);
            entry.ref = LuauVM::ref(state, -1);
            entry.checksum = checksum;
            // The chunk's function stays on top while breakpoints are patched into it.
            applyPendingBreakpoints(chunkName);
        }
        if (environmentName && environmentName[0])
        {
            lua_getglobal(state, environmentName);
            mCurrentEnvironmentName = environmentName;
            if (!lua_istable(state, -1))
            {
                lua_pop(state, 1);
                lua_newtable(state);
                lua_pushvalue(state, -1);
                lua_setglobal(state, environmentName);
                luaL_newmetatable(state, environmentName);
                lua_pushstring(state, "__index");
                lua_pushvalue(state, LUA_GLOBALSINDEX);
                lua_rawset(state, -3);
                lua_setmetatable(state, -2);
            }
            lua_setfenv(state, -2);
        }
        ++mCallDepth;
        status = LuauVM::protectedCall(state, 0, LUA_MULTRET, 0);
        if (--mCallDepth == 0)
            afterOutermostCall();
        mCurrentEnvironmentName.clear();
        if (status == 0)
            return true;
    }

    guardYielded();
    checkMemory();
    lua_getglobal(state, "_ALERT");
    if (lua_isfunction(state, -1))
    {
        lua_pushvalue(state, -2);
        if (lua_pcall(state, 1, 0, 0) != 0)
            lua_pop(state, 1);
        lua_pop(state, 1);
    }
    else
    {
        std::string text = formatLuaError(lua_tostring(state, -2));
        Log::getInstance().printError("Error: %s\n", text.c_str());
        lua_pop(state, 2);
    }
    return false;
}

int LuauScriptSystem::compileAndLoad(lua_State* state, const char* buffer, size_t length, const char* label)
{
    if (length >= 1 && buffer[0] == 1)
    {
        // Precompiled chunks are Luau byte code, which this VM cannot run.
        Log::getInstance().printError("Failed to load the luau script!\n");
        lua_pushstring(state, "precompiled script chunks cannot be loaded");
        return LUA_ERRSYNTAX;
    }
    int status = LuauVM::compileAndLoad(state, buffer, length, label);
    if (status == LuauVM::LOAD_COMPILE_ERROR)
    {
        const char* message = lua_tostring(state, -1);
        Log::getInstance().printError("Lua compiler error (%s) %s\n", label, message ? message : "");
        lua_pop(state, 1);
    }
    else if (status != LuauVM::LOAD_OK)
        Log::getInstance().printError("Failed to load the luau script!\n");
    return status;
}

void LuauScriptSystem::printScriptError(const char* functionName, const char* format, ...)
{
    std::string text = "\nScript error";
    if (functionName)
    {
        text += " in ";
        text += functionName;
    }
    text += ": ";
    LogFormatBuffer buffer;
    va_list args;
    va_start(args, format);
    formatToBuffer(buffer, format, args);
    va_end(args);
    if (buffer.size() > 1)
        text.append(buffer.data(), buffer.size() - 1);
    text += "\n";
    text += getCallstackText(mState, 0);
    Log::getInstance().printError("%s", text.c_str());
    if (!mExecutingDebuggerRequest)
        reportScriptError(mState, text.c_str());
}

void LuauScriptSystem::reportScriptError(lua_State* state, const char* text)
{
    reportScriptErrorAtLevel(state, text, 0);
}

void LuauScriptSystem::reportScriptErrorAtLevel(lua_State* state, const char* text, int level)
{
    // Only the first script error of a process goes to the crash reporter, with the failing
    // function's record; every error then goes to the script debugger.
    if (luau_script_system_detail::scriptErrorReports.fetch_add(1) == 0)
    {
        lua_Debug record;
        std::memset(&record, 0, sizeof(record));
        int top = lua_gettop(state);
        if (!lua_getstack(state, level, &record) || !lua_getinfo(state, "Slnf", &record))
        {
            record.currentline = -1;
            record.source = "";
        }
        ScriptDebugRecord debug;
        debug.name = record.name;
        debug.what = record.what;
        debug.shortSource = record.short_src;
        debug.lineDefined = record.linedefined;
        debug.currentLine = record.currentline;
        ::reportScriptError(debug, text);
        lua_settop(state, top);
    }
    breakOnScriptError(state, text, level);
}

std::string LuauScriptSystem::getCallstackText(lua_State* state, int firstLevel)
{
    std::string text = "LUA call stack:\n";
    lua_Debug record;
    for (int level = firstLevel;; ++level)
    {
        std::memset(&record, 0, sizeof(record));
        if (!lua_getstack(state, level, &record) || !lua_getinfo(state, "Sln", &record))
            break;
        char line[2048];
        std::snprintf(line, sizeof(line), "  %s:%d %s\n", record.source ? record.source : "", record.currentline,
                      record.name ? record.name : "");
        text += line;
    }
    return text;
}

void LuauScriptSystem::printCallstack(lua_State* state)
{
    std::string text = getCallstackText(state, 1);
    Log::getInstance().print("%s", text.c_str());
}

std::string LuauScriptSystem::getCallerLocation(std::string* sourceLine)
{
    guardYielded();
    checkMemory();
    lua_Debug record;
    std::memset(&record, 0, sizeof(record));
    if (!lua_getstack(mState, 1, &record) || !lua_getinfo(mState, "Sl", &record))
    {
        if (sourceLine)
            *sourceLine = "???";
        return "Unknown caller site";
    }
    const char* source = record.source ? record.source : "";
    char location[512];
    std::snprintf(location, sizeof(location), "%.400s (%d)", source, record.currentline);
    if (sourceLine)
    {
        *sourceLine = "???";
        const char* path = source[0] == '=' ? source + 1 : source;
        std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 0, false));
        if (file && file->isOpen())
        {
            int64_t size = file->getSize();
            std::string content(size > 0 ? size_t(size) : 0, '\0');
            uint32_t read = content.empty() ? 0 : file->read(content.data(), uint32_t(content.size()));
            content.resize(read == File::IO_ERROR ? 0 : read);
            int wanted = record.currentline < 1 ? 1 : record.currentline;
            size_t begin = 0;
            for (int line = 1; line < wanted && begin != std::string::npos; ++line)
            {
                begin = content.find('\n', begin);
                if (begin != std::string::npos)
                    ++begin;
            }
            if (begin == std::string::npos)
                sourceLine->clear();
            else
            {
                size_t end = content.find_first_of("\r\n", begin);
                std::string text = content.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
                size_t first = text.find_first_not_of(" \t");
                *sourceLine = first == std::string::npos ? std::string() : text.substr(first);
            }
        }
    }
    return location;
}

std::string LuauScriptSystem::formatLuaError(const char* text)
{
    if (!text)
        return "Unknown LUA error";
    static const char opening[] = "[string \"";
    constexpr size_t openingLength = sizeof(opening) - 1;
    if (std::strncmp(text, opening, openingLength) != 0)
        return text;
    const char* closing = std::strstr(text + openingLength, "\"]:");
    if (!closing)
        return text;
    const char* numberStart = closing + 3;
    const char* further = std::strchr(numberStart, ':');
    if (!further)
        return text;
    const char* numberEnd = numberStart;
    while (*numberEnd >= '0' && *numberEnd <= '9')
        ++numberEnd;
    std::string result(text + openingLength, closing);
    result += "(";
    result.append(numberStart, numberEnd);
    result += ") :";
    result += further + 1;
    return result;
}
