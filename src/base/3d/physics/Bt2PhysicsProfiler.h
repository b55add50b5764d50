#pragma once
// The profile of Bullet's zones, one tree per thread. Bullet calls an enter and a leave hook for
// every zone of its step (and of ours, opened with BT_PROFILE); the library we link has no zone
// tree of its own, so while profiling is on the hooks build this one, and while it is off they do
// nothing. The statistics page reads a thread's tree through an iterator after the step that
// filled it has been fetched; only the owning thread writes a tree.
#include <cstdint>

class Bt2PhysicsProfiler
{
public:
    // At most 64 threads have a tree at a time; a thread that ends gives its index back, and while
    // all are taken a new thread is not profiled.
    static constexpr int32_t MAX_THREADS = 64;

    // One zone under one parent, reused by every later entry of the same zone there.
    struct Node
    {
        // The zone's name as Bullet passes it (a string literal).
        const char* name = nullptr;
        Node* parent = nullptr;
        Node* firstChild = nullptr;
        Node* nextSibling = nullptr;
        uint32_t totalCalls = 0;
        uint64_t totalTicks = 0;
        uint64_t startTicks = 0;
        int32_t recursion = 0;
    };

    // The hooks installed while profiling is on.
    static void enterZone(const char* name);
    static void leaveZone();
    // Installs the tree-building hooks (true) or hooks that do nothing (false) as Bullet's enter
    // and leave hooks. Called on the main thread while no step runs.
    static void installHooks(bool profiling);

    // The calling thread's profile index, assigned on first use; -1 while every index is taken.
    static int32_t getCurrentThreadIndex();
    // The tree of a thread index, created on first use; null for an index outside 0 to 63.
    static Node* getRoot(int32_t threadIndex);
    // Zeroes the calling thread's counts and times and restarts its clock.
    static void resetCurrentThread();
    // Milliseconds since the last reset of the thread's tree (0 for an index without a tree).
    static double getTimeSinceReset(int32_t threadIndex);
};

// A walk over one thread's tree in the manner of Bullet's profile iterator: a current parent and
// a current child among its children.
class Bt2PhysicsProfileIterator
{
public:
    explicit Bt2PhysicsProfileIterator(int32_t threadIndex);

    // Null when the thread has no tree (its index is beyond the profiled threads).
    bool isValid() const { return mParent != nullptr; }
    int32_t getThreadIndex() const { return mThreadIndex; }

    void first();
    void next();
    bool isDone() const { return mChild == nullptr; }
    bool isRoot() const { return mParent != nullptr && mParent->parent == nullptr; }
    // Makes the index-th child the current parent (nothing for an index past the children).
    void enterChild(uint32_t index);
    void enterParent();

    const char* getCurrentName() const { return mChild != nullptr ? mChild->name : ""; }
    uint32_t getCurrentTotalCalls() const { return mChild != nullptr ? mChild->totalCalls : 0; }
    double getCurrentTotalTimeMs() const;
    const char* getCurrentParentName() const;
    uint32_t getCurrentParentTotalCalls() const { return mParent != nullptr ? mParent->totalCalls : 0; }
    double getCurrentParentTotalTimeMs() const;

private:
    int32_t mThreadIndex;
    Bt2PhysicsProfiler::Node* mParent;
    Bt2PhysicsProfiler::Node* mChild;
};
