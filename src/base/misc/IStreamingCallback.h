#pragma once
// A listener for the end of a streaming job. Two kinds of sender use it: the streaming manager's
// notification queue (StreamingManager::addCallback) calls onStreamingCallback, and the background
// scene loaders (I3DStreamingManager, I3DManager) call onLoaded with the result of a scene request.
// A listener overrides the operation of the sender it is given to.
#include <cstdint>

class LuauScriptSystem;
class TransformGroup;

class IStreamingCallback
{
public:
    virtual ~IStreamingCallback() = default;
    // mode: 1 delivered at once, 2 delivered by a queue step; scriptSystem: null for a delivery at
    // once, else the script system the step passed to its streams.
    virtual void onStreamingCallback(int32_t, void*, LuauScriptSystem*) {}
    // A scene request has ended: result 0 success, 1 cancelled, 2 file not found, 3 failed. The
    // root (null unless the result is 0) belongs to the listener from here on.
    virtual void onLoaded(uint32_t, TransformGroup* root, uint32_t) { deleteLoadedRoot(root); }
    virtual const char* getName() const = 0;

protected:
    // Out of line, so that this header needs no node class.
    static void deleteLoadedRoot(TransformGroup* root);
};
