#pragma once
// A script callback that receives the result of an operation: the script function's name and the
// optional object whose method it is. Calling it passes the result code (Int) and, where the
// operation has one, a path or text (String). The operation that made the record owns it and frees
// it when the operation ends; the record releases the target's reference then. The savegame
// functions and the split-shape saves answer through it.
#include <cstdint>
#include <string>

#include "base/scripting/lua/Value.h"

struct ScriptResultCallback
{
    std::string functionName;
    // Owned; null for none.
    ScriptReference* target = nullptr;

    ScriptResultCallback() = default;
    // Takes the target out of the argument when it is an object (type 8); any other value means
    // none. The argument is left void then, so the binding does not release the reference.
    ScriptResultCallback(const char* name, Value& targetArgument);
    virtual ~ScriptResultCallback();
    ScriptResultCallback(const ScriptResultCallback&) = delete;
    ScriptResultCallback& operator=(const ScriptResultCallback&) = delete;

    // Calls the function (on the target when there is one) with the code and, when text is not null,
    // the text; no results are read. A name that names no function does nothing. Returns whether
    // the call ran.
    bool call(int32_t code, const char* text) const;
    // The same with a Float as second argument.
    bool callWithProgress(int32_t code, float progress) const;
    // call, then frees the record (and with it the target's reference).
    static void callAndDelete(ScriptResultCallback* record, int32_t code, const char* text);
};

// The savegame functions' name of the same record.
using SavegameScriptCallback = ScriptResultCallback;
