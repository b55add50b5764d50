#include "base/3d/physics/Bt2PhysicsProfiler.h"

#include <LinearMath/btQuickprof.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/misc/TimeTicks.h"
#include "base/platform/PerformanceCounter.h"

namespace bt2_physics_profiler_detail
{
struct Tree
{
    Tree() { root.name = "Root"; }
    ~Tree() { freeChildren(&root); }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    static void freeChildren(Bt2PhysicsProfiler::Node* node)
    {
        Bt2PhysicsProfiler::Node* child = node->firstChild;
        while (child != nullptr)
        {
            Bt2PhysicsProfiler::Node* next = child->nextSibling;
            freeChildren(child);
            delete child;
            child = next;
        }
        node->firstChild = nullptr;
    }

    Bt2PhysicsProfiler::Node root;
    Bt2PhysicsProfiler::Node* current = &root;
    uint64_t resetTicks = queryPerformanceCounter();
};

// A tree outlives its thread, so that the last profile of a thread that has ended can still be
// read; its index goes back to a free list and the next new thread starts that tree afresh. Trees go
// when the program ends.
std::unique_ptr<Tree> gTrees[Bt2PhysicsProfiler::MAX_THREADS];
std::vector<int32_t> gFreeIndices;
int32_t gNextIndex = 0;
std::mutex gTreesMutex;

// Gives the thread's index back when the thread ends.
struct ThreadIndex
{
    ~ThreadIndex()
    {
        if (index < 0)
            return;
        std::lock_guard<std::mutex> lock(gTreesMutex);
        gFreeIndices.push_back(index);
    }
    // -2 until assigned, -1 when every index was taken.
    int32_t index = -2;
};
thread_local ThreadIndex tThreadIndex;
thread_local Tree* tTree = nullptr;

Tree* treeOf(int32_t index)
{
    if (index < 0 || index >= Bt2PhysicsProfiler::MAX_THREADS)
        return nullptr;
    std::lock_guard<std::mutex> lock(gTreesMutex);
    if (!gTrees[index])
        gTrees[index] = std::make_unique<Tree>();
    return gTrees[index].get();
}

Tree* currentTree()
{
    if (tTree == nullptr)
        tTree = treeOf(Bt2PhysicsProfiler::getCurrentThreadIndex());
    return tTree;
}

void resetNode(Bt2PhysicsProfiler::Node* node)
{
    node->totalCalls = 0;
    node->totalTicks = 0;
    for (Bt2PhysicsProfiler::Node* child = node->firstChild; child != nullptr; child = child->nextSibling)
        resetNode(child);
}

Bt2PhysicsProfiler::Node* findOrAddChild(Bt2PhysicsProfiler::Node* parent, const char* name)
{
    Bt2PhysicsProfiler::Node* last = nullptr;
    for (Bt2PhysicsProfiler::Node* child = parent->firstChild; child != nullptr; child = child->nextSibling)
    {
        if (child->name == name || std::strcmp(child->name, name) == 0)
            return child;
        last = child;
    }
    auto* node = new Bt2PhysicsProfiler::Node();
    node->name = name;
    node->parent = parent;
    if (last != nullptr)
        last->nextSibling = node;
    else
        parent->firstChild = node;
    return node;
}

double ticksToMs(uint64_t ticks)
{
    return ticksToMilliseconds(ticks);
}

void enterNothing(const char*)
{
}

void leaveNothing()
{
}
} // namespace bt2_physics_profiler_detail

int32_t Bt2PhysicsProfiler::getCurrentThreadIndex()
{
    using namespace bt2_physics_profiler_detail;
    if (tThreadIndex.index != -2)
        return tThreadIndex.index;
    std::lock_guard<std::mutex> lock(gTreesMutex);
    if (!gFreeIndices.empty())
    {
        tThreadIndex.index = gFreeIndices.back();
        gFreeIndices.pop_back();
        // The tree of an ended thread: this thread's profile starts empty.
        if (gTrees[tThreadIndex.index])
            gTrees[tThreadIndex.index] = std::make_unique<Tree>();
    }
    else
    {
        tThreadIndex.index = gNextIndex < MAX_THREADS ? gNextIndex++ : -1;
    }
    return tThreadIndex.index;
}

void Bt2PhysicsProfiler::enterZone(const char* name)
{
    using namespace bt2_physics_profiler_detail;
    Tree* tree = currentTree();
    if (tree == nullptr || name == nullptr)
        return;
    if (name != tree->current->name)
        tree->current = findOrAddChild(tree->current, name);
    Node* node = tree->current;
    ++node->totalCalls;
    if (node->recursion++ == 0)
        node->startTicks = queryPerformanceCounter();
}

void Bt2PhysicsProfiler::leaveZone()
{
    using namespace bt2_physics_profiler_detail;
    Tree* tree = currentTree();
    // A leave without its enter (the hooks were switched on inside a zone) ends at the root.
    if (tree == nullptr || tree->current == &tree->root)
        return;
    Node* node = tree->current;
    if (--node->recursion == 0)
    {
        if (node->totalCalls != 0)
            node->totalTicks += queryPerformanceCounter() - node->startTicks;
        tree->current = node->parent;
    }
}

void Bt2PhysicsProfiler::installHooks(bool profiling)
{
    using namespace bt2_physics_profiler_detail;
    btSetCustomEnterProfileZoneFunc(profiling ? &Bt2PhysicsProfiler::enterZone : &enterNothing);
    btSetCustomLeaveProfileZoneFunc(profiling ? &Bt2PhysicsProfiler::leaveZone : &leaveNothing);
}

Bt2PhysicsProfiler::Node* Bt2PhysicsProfiler::getRoot(int32_t threadIndex)
{
    bt2_physics_profiler_detail::Tree* tree = bt2_physics_profiler_detail::treeOf(threadIndex);
    return tree != nullptr ? &tree->root : nullptr;
}

void Bt2PhysicsProfiler::resetCurrentThread()
{
    using namespace bt2_physics_profiler_detail;
    Tree* tree = currentTree();
    if (tree == nullptr)
        return;
    resetNode(&tree->root);
    tree->resetTicks = queryPerformanceCounter();
}

double Bt2PhysicsProfiler::getTimeSinceReset(int32_t threadIndex)
{
    using namespace bt2_physics_profiler_detail;
    if (threadIndex < 0 || threadIndex >= MAX_THREADS)
        return 0.0;
    Tree* tree = nullptr;
    {
        std::lock_guard<std::mutex> lock(gTreesMutex);
        tree = gTrees[threadIndex].get();
    }
    return tree != nullptr ? ticksToMs(queryPerformanceCounter() - tree->resetTicks) : 0.0;
}

Bt2PhysicsProfileIterator::Bt2PhysicsProfileIterator(int32_t threadIndex)
    : mThreadIndex(threadIndex), mParent(Bt2PhysicsProfiler::getRoot(threadIndex)), mChild(nullptr)
{
    first();
}

void Bt2PhysicsProfileIterator::first()
{
    mChild = mParent != nullptr ? mParent->firstChild : nullptr;
}

void Bt2PhysicsProfileIterator::next()
{
    if (mChild != nullptr)
        mChild = mChild->nextSibling;
}

void Bt2PhysicsProfileIterator::enterChild(uint32_t index)
{
    if (mParent == nullptr)
        return;
    Bt2PhysicsProfiler::Node* child = mParent->firstChild;
    for (uint32_t i = 0; child != nullptr && i < index; ++i)
        child = child->nextSibling;
    if (child == nullptr)
        return;
    mParent = child;
    mChild = child->firstChild;
}

void Bt2PhysicsProfileIterator::enterParent()
{
    if (mParent != nullptr && mParent->parent != nullptr)
        mParent = mParent->parent;
    first();
}

double Bt2PhysicsProfileIterator::getCurrentTotalTimeMs() const
{
    return mChild != nullptr ? bt2_physics_profiler_detail::ticksToMs(mChild->totalTicks) : 0.0;
}

const char* Bt2PhysicsProfileIterator::getCurrentParentName() const
{
    return mParent != nullptr ? mParent->name : "";
}

double Bt2PhysicsProfileIterator::getCurrentParentTotalTimeMs() const
{
    return mParent != nullptr ? bt2_physics_profiler_detail::ticksToMs(mParent->totalTicks) : 0.0;
}
