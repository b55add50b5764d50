#pragma once
// Per-thread singletons. Each thread owns a list of deleters, one per object created on it; the
// list is destroyed newest first when a Thread's entry returns. The list cell exists on threads
// started through Thread::start and on the main thread, whose program creates it first thing in
// main (ThreadLocalUtil::createThreadCell). Objects of the main thread live until the process ends.
//
// Pattern of every per-thread singleton: read the type's own thread_local pointer; when null,
// create the object, store it, then ThreadLocalUtil::addDeleter(object).
namespace ThreadLocalUtil
{
class IThreadLocal
{
public:
    virtual ~IThreadLocal() = default;
    IThreadLocal* mNext = nullptr;
};

template <typename T>
class Deleter : public IThreadLocal
{
public:
    explicit Deleter(T* object) : mObject(object) {}
    ~Deleter() override { delete mObject; }

    T* mObject;
};

// Creates the calling thread's empty list cell; does nothing when the thread has one.
void createThreadCell();
// Whether the calling thread has a list cell (may register per-thread objects).
bool hasThreadCell();
// Links a deleter at the head of the calling thread's list. On a thread without a cell the deleter
// cannot be kept: an internal error is reported and the object is never destroyed.
void addDeleterNode(IThreadLocal* node);

template <typename T>
void addDeleter(T* object)
{
    if (!hasThreadCell())
    {
        addDeleterNode(nullptr);
        return;
    }
    addDeleterNode(new Deleter<T>(object));
}

// Destroys the calling thread's objects, newest first (an object registered by a destructor on the
// way is destroyed next), then frees the cell. Run when a Thread's entry returns.
void freeThreadObjects();
}
