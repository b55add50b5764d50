#pragma once
// The script's side of a background scene load: when the load ends, the named script function is
// called with the root node's id (0 when the load failed) and the failure reason, plus the
// script's own argument object when it gave one; with a target object the function is looked up
// in the target and called as its method. The callback owns both object references and releases
// them when it is destroyed (by the load's manager, right after the call or on a cancel).
#include <cstdint>
#include <string>

#include "base/misc/IStreamingCallback.h"

struct ScriptReference;

// The split-shape file ids that scene loads started by scripts hand to the loader: the id the next
// split-shape file gets and the id of the file being loaded (-1: none).
struct SplitShapeFileIds
{
    int32_t nextFileId = -1;
    int32_t loadingFileId = -1;

    // The process-wide pair that the split-shape script functions set.
    static SplitShapeFileIds& getCurrent();
};

class ScriptingStreamingCallback : public IStreamingCallback
{
public:
    static constexpr const char* NAME = "ScriptingStreamingCallback";

    // Takes over both references (either may be null) and captures the current split-shape ids.
    ScriptingStreamingCallback(const char* functionName, ScriptReference* target, ScriptReference* args);
    ~ScriptingStreamingCallback() override;
    ScriptingStreamingCallback(const ScriptingStreamingCallback&) = delete;
    ScriptingStreamingCallback& operator=(const ScriptingStreamingCallback&) = delete;

    // The root passes to the script, which links it into the scene or deletes it. The request id
    // is not passed on.
    void onLoaded(uint32_t requestId, TransformGroup* root, uint32_t failedReason) override;
    const char* getName() const override { return NAME; }

    const std::string& getFunctionName() const { return mFunctionName; }
    // The load request's split-shape ids, handed on to the scene loader.
    SplitShapeFileIds* getSplitShapeFileIds() { return &mSplitShapeFileIds; }

private:
    std::string mFunctionName;
    ScriptReference* mTarget;
    ScriptReference* mArgs;
    SplitShapeFileIds mSplitShapeFileIds;
};

// Releases a reference that a script callback holds, through the current script system (which
// reports a reference of an earlier system); without a script system the record is only freed.
void releaseScriptCallbackReference(ScriptReference* reference);
