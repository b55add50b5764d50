#pragma once
// The intrusive reference count of shared engine objects (resources, materials, geometry, character
// sets). Counts change atomically without a lock; the reference that drops the count from 1 (or
// from anything lower) calls deleteThis, which classes override to route deletion through the cache
// that owns them. Nothing deletes a RefCounted object directly.
#include <atomic>
#include <cstdint>

class RefCounted
{
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    // Releases nothing: the count is the owners' business.
    virtual ~RefCounted() = default;
    // Deletes the object through its virtual destructor.
    virtual void deleteThis() { delete this; }

    void addRef() { mRefCount.fetch_add(1, std::memory_order_relaxed); }
    // addRef that tells the count before it, for caches that may hand out an object whose last
    // reference is just going.
    int32_t addRefFromPrevious() { return mRefCount.fetch_add(1, std::memory_order_acq_rel); }
    void release()
    {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) <= 1)
            deleteThis();
    }
    int32_t getRefCount() const { return mRefCount.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> mRefCount{0};
};

// Holds one reference of a RefCounted object: copying adds one, destruction releases it.
template <typename T>
class RefCountedPtr
{
public:
    RefCountedPtr() = default;
    // Takes a new reference of object.
    RefCountedPtr(T* object) : mObject(object)
    {
        if (mObject != nullptr)
            mObject->addRef();
    }
    RefCountedPtr(const RefCountedPtr& other) : RefCountedPtr(other.mObject) {}
    RefCountedPtr(RefCountedPtr&& other) noexcept : mObject(other.mObject) { other.mObject = nullptr; }
    ~RefCountedPtr()
    {
        if (mObject != nullptr)
            mObject->release();
    }
    RefCountedPtr& operator=(const RefCountedPtr& other)
    {
        reset(other.mObject);
        return *this;
    }
    RefCountedPtr& operator=(RefCountedPtr&& other) noexcept
    {
        if (this != &other)
        {
            T* old = mObject;
            mObject = other.mObject;
            other.mObject = nullptr;
            if (old != nullptr)
                old->release();
        }
        return *this;
    }

    // Takes a reference of object (may be null), then releases the one held before.
    void reset(T* object = nullptr)
    {
        if (object != nullptr)
            object->addRef();
        T* old = mObject;
        mObject = object;
        if (old != nullptr)
            old->release();
    }
    // Gives up the reference without releasing it; the caller now holds it.
    T* detach()
    {
        T* object = mObject;
        mObject = nullptr;
        return object;
    }

    T* get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }

private:
    T* mObject = nullptr;
};
