#pragma once
// The one place where the script system meets the VM it actually runs on. Scripts are written for
// the Luau dialect and library set; the VM underneath is LuaJIT (Lua 5.1 C API). Everything Luau has
// and LuaJIT lacks, or does differently, is mapped here so that the rest of the script system uses
// the plain Lua C API plus these calls:
// - compiling and loading source text (precompiled chunks of any kind are refused);
// - registry references, userdata with native destructors, the safe-environment switch;
// - the library set scripts see: Luau's (no io, ffi, jit, os, coroutine, package, dofile, loadfile,
//   load, string.dump, newproxy), with bit32, typeof, rawlen and Luau's PCG32 random generator;
// - protected calls that report errors at the point they are raised, and garbage collection that
//   cannot abort the process when a finalizer fails.
// - the limits that keep a script from taking the process down: the C stack that library functions
//   calling back into scripts recurse on, and the size of the script heap.
// Luau's division-by-zero hook has no LuaJIT counterpart; that report is not made.
#include <cstddef>
#include <cstdint>

#include <lua.hpp>

class LuauVM
{
public:
    // Status of compileAndLoad: the chunk function is on the stack.
    static constexpr int LOAD_OK = 0;
    // The compiler rejected the text; its message is on the stack.
    static constexpr int LOAD_COMPILE_ERROR = -1;

    using Allocator = void* (*)(void* userData, void* block, size_t oldSize, size_t newSize);
    // Called with the error value on top of the stack, at the point where it was raised (the failing
    // function is still on the call stack), after the script's own error handler ran.
    using ProtectedErrorCallback = void (*)(lua_State* state, void* userData);
    using Destructor = void (*)(void* block);

    // The state allocates through the allocator; LuauVM keeps the heap's size (for the memory limit)
    // in between.
    static lua_State* newState(Allocator allocator, void* userData);
    static void closeState(lua_State* state);
    // The user data given to newState (lua_getallocf gives LuauVM's own).
    static void* getAllocatorUserData(lua_State* state);

    // The heap limit in bytes, 0 for none (the default). While a protectedCall runs, an allocation
    // that would take the heap past the limit fails, which the VM reports as the script error "not
    // enough memory". Native code outside script calls, the error reporting and a stopped debugger
    // are not held to it: an allocation failing there would meet no protected call and end the
    // process. Garbage counts until the collector frees it.
    static void setMemoryLimit(lua_State* state, uint64_t bytes);
    static uint64_t getMemoryLimit(lua_State* state);
    // Lifts the limit until resumeMemoryLimit with the returned value (for work of the system's own
    // that runs while a script call is in progress: error reports, a stopped debugger).
    static int32_t suspendMemoryLimit(lua_State* state);
    static void resumeMemoryLimit(lua_State* state, int32_t suspended);

    // Native functions that call back into scripts (the string library's gsub and format, table.sort,
    // print, the library extensions that take functions or call __tostring, bindings that call
    // script functions) recurse on the C stack, up to about 8 KiB per level; the VM's own limit
    // counts only its script stack and comes far too late. Like Luau's C-call limit, at most
    // MAX_NATIVE_CALL_DEPTH such levels nest; a further one fails with the script error "stack
    // overflow", as does one that finds less than a reserve left of the thread's stack (1 MiB, a
    // quarter of a smaller stack; error handlers, the error report and a debugger stopping at the
    // error run on it). Each such function holds a NativeCallLevel while it calls back.
    static constexpr int32_t MAX_NATIVE_CALL_DEPTH = 200;
    class NativeCallLevel
    {
    public:
        // Raises "stack overflow" (and counts nothing) when the limit or the reserve is reached.
        explicit NativeCallLevel(lua_State* state);
        ~NativeCallLevel();
        NativeCallLevel(const NativeCallLevel&) = delete;
        NativeCallLevel& operator=(const NativeCallLevel&) = delete;

    private:
        void* mLimits = nullptr;
    };
    // Whether the calling thread's stack has more than the reserve left.
    static bool hasStackRoom();

    // Opens one library of Luau's set by its Luau name ("" for base, "table", "string", "math",
    // "debug", "bit32") with the entries LuaJIT has beyond Luau's removed and those Luau has beyond
    // LuaJIT added; the extra entries (null-terminated; may be null) follow the library's own and
    // replace entries of the same name. The JIT compiler is switched on with the base library.
    static void openLibrary(lua_State* state, const char* name, const luaL_Reg* extraEntries);

    // Compiles source text under the label and pushes the chunk function (LOAD_OK), or pushes the
    // compiler's message and returns LOAD_COMPILE_ERROR, or pushes the message and returns a
    // positive status for other failures (out of memory; a precompiled chunk).
    static int compileAndLoad(lua_State* state, const char* source, size_t length, const char* label);

    // Registry references to the value at the index (not popped); 0 and negative refs mean none.
    static int ref(lua_State* state, int index);
    static void unref(lua_State* state, int reference);
    static void getRef(lua_State* state, int reference);

    // A full userdata of the size whose destructor runs when the collector frees it. Scripts cannot
    // reach its metatable.
    static void* newUserdataWithDestructor(lua_State* state, size_t size, Destructor destructor);
    // Pops the table on top and makes it the metatable of the userdata at the index, a userdata made
    // by newUserdataWithDestructor; the table gets the finalizer that runs the destructor.
    static void setUserdataMetatable(lua_State* state, int userdataIndex);
    // The block of the full userdata at the index: the payload of one made by
    // newUserdataWithDestructor (what Luau's lua_touserdata gives), otherwise lua_touserdata's result.
    static void* toUserdata(lua_State* state, int index);

    // The JIT compiler is on unless switched off here (line hooks do not fire inside compiled
    // code, so a debugger switches it off while it debugs). Switching it off drops compiled code.
    static bool setJitEnabled(lua_State* state, bool enabled);
    static bool isJitEnabled(lua_State* state);

    // Luau's optimisation switch for environments that scripts may change; LuaJIT needs none.
    static void setSafeEnv(lua_State*, int, bool) {}

    // Where protected-call errors go (see ProtectedErrorCallback). One per state.
    static void setProtectedErrorCallback(lua_State* state, ProtectedErrorCallback callback, void* userData);
    // lua_pcall with the function and arguments on the stack. errorHandlerRef: registry reference of
    // a script message handler (0: none), whose result becomes the error value. Returns the status.
    // The call is one level of native code calling back (NativeCallLevel): past the limit, or
    // without stack room, nothing is called and the function and arguments are replaced by the
    // error "stack overflow" (LUA_ERRRUN). LuaJIT raises "not enough memory" (LUA_ERRMEM)
    // without running message handlers: after such an error a full collection frees what the call
    // left behind, and the error then goes to the protected-error callback. Both callback calls
    // happen after the failing code has left the stack.
    static int protectedCall(lua_State* state, int argumentCount, int resultCount, int errorHandlerRef);

    // lua_gc run in protected mode, so that a failing finalizer becomes a logged error instead of a
    // VM panic. Returns lua_gc's result (0 after an error).
    static int protectedCollect(lua_State* state, int what, int data);
    // Pushes the string library's own find, as it was when the library was opened (scripts may
    // replace the library entry; the extensions must not call theirs).
    static void pushLibraryStringFind(lua_State* state);
    // Pushes the value's text as tostring makes it (__tostring, numbers in the VM's format, "type:
    // address" for the rest). Raises the errors of __tostring, and "stack overflow" (NativeCallLevel).
    static void pushValueText(lua_State* state, int index);

    // Script memory in bytes.
    static uint64_t memoryInUse(lua_State* state);

    // --- Debugger support ---
    // Luau patches breakpoints into byte code and has a per-state single-step switch that calls a
    // debugstep callback for every executed line. Here both ride on a line hook: it is installed only
    // while callbacks are set and single-step is on or a breakpoint exists, so code runs unhooked
    // otherwise. Setting callbacks switches the JIT compiler off (compiled code skips line hooks);
    // clearing them restores the compiler's previous state.
    using DebugCallback = void (*)(lua_State* state, lua_Debug* record);
    // Luau's lua_callbacks(L)->debugbreak / ->debugstep; null clears. Both null detach.
    static void setDebugCallbacks(lua_State* state, DebugCallback debugBreak, DebugCallback debugStep);
    // Luau's lua_singlestep.
    static void setSingleStep(lua_State* state, bool enabled);
    static bool isSingleStep(lua_State* state);
    // Luau's lua_breakpoint: sets or clears a breakpoint on the first line at or after line (1-based)
    // that has code in the function at the index or any function nested in it, and returns that
    // line, or -1 when no such line exists. Breakpoints belong to the chunk name of the function.
    static int setBreakpoint(lua_State* state, int functionIndex, int line, bool enabled);
    // The first line at or after line with code in the function at the index or the functions nested
    // in it; -1 when none. The lines come from the prototypes' own line information: jit.util's
    // funcinfo gives the line of every instruction after the function header, and its funck hands
    // out the nested prototypes (the constants at negative indices), walked recursively.
    static int nextCodeLine(lua_State* state, int functionIndex, int line);
    // Frees the debugger support of the state (closeState calls it).
    static void releaseDebugState(lua_State* state);
    // Whether the line hook is installed (for tests of the cost-free state).
    static bool isLineHookInstalled(lua_State* state);

    // Luau's lua_getargument: pushes the n-th argument (1-based) of the function at the level,
    // including the variable ones; false (nothing pushed) when there is none.
    static bool getArgument(lua_State* state, int level, int n);
    // Parameter count and vararg flag of the function at the level (Luau's ar.nparams / ar.isvararg).
    static bool getParameterInfo(lua_State* state, int level, int& parameterCount, bool& isVararg);

    // Luau's generator behind math.random: PCG32, multiplier 6364136223846793005, increment 105.
    static uint32_t pcg32Next(uint64_t& state);
    static void pcg32Seed(uint64_t& state, uint64_t seed);
    // The state of the generator that math.random and table.getRandomElement share.
    static uint64_t& randomState(lua_State* state);
};
