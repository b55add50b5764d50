#pragma once
// The three process-wide queues through which shapes, lights and audio sources hand their changes
// to the renderer. A changed node marks itself (flag 0x10000) and sits in its queue at most once
// (flag 0x20000); the renderer flushes the queues at the start of every scene render, shapes first,
// then lights, then audio sources. The queues have no lock: only the thread that owns the live scene
// queues nodes, since a node is queued only once it hangs in that scene.
#include <cstddef>
#include <cstdint>
#include <vector>

class ScenegraphNode;

class SceneChangeQueues
{
public:
    enum Kind : uint32_t
    {
        SHAPES = 0,
        LIGHTS = 1,
        AUDIO_SOURCES = 2,
        NUM_KINDS = 3
    };
    // The pending-change step of a node class; it clears the node's flags 0x10000 and 0x20000.
    using ApplyFunction = void (*)(ScenegraphNode* node);

    static SceneChangeQueues& getInstance();

    // Installed once by each node class.
    void setApplyFunction(Kind kind, ApplyFunction apply);
    // Marks the node changed and appends it unless it is queued already.
    void queueUpdate(Kind kind, ScenegraphNode* node);
    // Takes a queued node out (a node being destroyed); the last entry takes its place.
    void remove(Kind kind, ScenegraphNode* node);
    // Applies every queued node's change, kind by kind in list order, then empties the queues.
    void flush();

    size_t getNumQueued(Kind kind) const { return mQueues[kind].size(); }

private:
    SceneChangeQueues() = default;

    std::vector<ScenegraphNode*> mQueues[NUM_KINDS];
    ApplyFunction mApply[NUM_KINDS] = {nullptr, nullptr, nullptr};
};
