#pragma once
// The script's side of a prepared save: the script function told whether the save succeeded, and
// the optional object on which it is called as a method. The functions that start a prepared save
// make one record and hand it with onScriptingSaveFinished to SaveHelper::startSave; the record is
// used once and freed by that call.
#include <string>

struct ScriptReference;

struct ScriptingSaveCallback
{
    std::string functionName;
    // Owned; null for none.
    ScriptReference* target = nullptr;
};

// The completion of a prepared save (main thread): calls the function with the success flag, then
// releases the target and frees the record.
void onScriptingSaveFinished(void* record, bool success);
