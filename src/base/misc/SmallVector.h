#pragma once
// Growable array of plain-data elements that keeps its first N elements inside the object, so the
// common small case never touches the heap. Elements are copied bytewise; no element constructor
// or destructor ever runs. Growth: count + capacity/16, rounded up to a multiple of 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

// Allocator of 16-byte aligned heap blocks.
struct SmallVectorDefaultAllocator
{
    static void* allocate(size_t bytes)
    {
        void* block = std::aligned_alloc(16, (bytes + 15) & ~size_t(15));
        if (block == nullptr)
            throw std::bad_alloc();
        return block;
    }
    static void deallocate(void* block) { std::free(block); }
};

template <typename T, uint32_t N, typename A = SmallVectorDefaultAllocator>
class SmallVector
{
    static_assert(N > 0, "SmallVector needs at least one inline element");
    static_assert(std::is_trivially_copyable_v<T>, "SmallVector holds plain data only");

public:
    SmallVector() : mSize(0), mCapacity(N), mData(inlineData()) {}

    SmallVector(const SmallVector& other) : SmallVector()
    {
        reserve(other.mSize);
        copyElements(mData, other.mData, other.mSize);
        mSize = other.mSize;
    }

    SmallVector& operator=(const SmallVector& other)
    {
        if (this != &other)
            assign(other);
        return *this;
    }

    ~SmallVector() { freeStorage(); }

    // Makes room for count elements; never shrinks.
    void reserve(uint32_t count)
    {
        if (mCapacity >= count)
            return;
        uint32_t newCapacity = (count + mCapacity / 16 + 7) & ~uint32_t(7);
        T* block = static_cast<T*>(A::allocate(size_t(newCapacity) * sizeof(T)));
        copyElements(block, mData, mSize);
        if (mCapacity > N)
            A::deallocate(mData);
        mCapacity = newCapacity;
        mData = block;
    }

    // Resizes to count elements; elements added are zero.
    void resize(uint32_t count)
    {
        reserve(count);
        if (count > mSize)
            std::memset(static_cast<void*>(mData + mSize), 0, size_t(count - mSize) * sizeof(T));
        mSize = count;
    }

    void pushBack(const T& element)
    {
        if (mSize == mCapacity)
        {
            T copy = element; // the element may live in the storage that reserve replaces
            reserve(mSize + 1);
            mData[mSize++] = copy;
            return;
        }
        mData[mSize++] = element;
    }

    void assign(const SmallVector& other)
    {
        if (this == &other)
            return;
        if (mCapacity < other.mSize)
        {
            freeStorage();
            mSize = 0;
            reserve(other.mSize);
        }
        copyElements(mData, other.mData, other.mSize);
        mSize = other.mSize;
    }

    void swap(SmallVector& other)
    {
        if (this == &other)
            return;
        bool thisInline = isInline();
        bool otherInline = other.isInline();
        if (thisInline && otherInline)
        {
            uint32_t count = mSize > other.mSize ? mSize : other.mSize;
            for (uint32_t i = 0; i < count; ++i)
            {
                T tmp = mData[i];
                mData[i] = other.mData[i];
                other.mData[i] = tmp;
            }
        }
        else if (thisInline || otherInline)
        {
            SmallVector& small = thisInline ? *this : other;
            SmallVector& large = thisInline ? other : *this;
            T* heap = large.mData;
            uint32_t heapCapacity = large.mCapacity;
            copyElements(large.inlineData(), small.mData, small.mSize);
            large.mData = large.inlineData();
            large.mCapacity = N;
            small.mData = heap;
            small.mCapacity = heapCapacity;
        }
        else
        {
            T* data = mData;
            mData = other.mData;
            other.mData = data;
            uint32_t capacity = mCapacity;
            mCapacity = other.mCapacity;
            other.mCapacity = capacity;
        }
        uint32_t size = mSize;
        mSize = other.mSize;
        other.mSize = size;
    }

    // Frees a heap block and points the vector back at its inline storage; the size is left as is.
    void freeStorage()
    {
        if (mCapacity > N)
            A::deallocate(mData);
        mCapacity = N;
        mData = inlineData();
    }

    void clear() { mSize = 0; }
    // Sets the size directly; the caller guarantees size <= capacity.
    void setSize(uint32_t size) { mSize = size; }

    T& operator[](uint32_t index) { return mData[index]; }
    const T& operator[](uint32_t index) const { return mData[index]; }
    T* data() { return mData; }
    const T* data() const { return mData; }
    T* begin() { return mData; }
    T* end() { return mData + mSize; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mSize; }
    uint32_t size() const { return mSize; }
    uint32_t capacity() const { return mCapacity; }
    bool empty() const { return mSize == 0; }
    bool isInline() const { return mCapacity == N; }

private:
    T* inlineData() { return reinterpret_cast<T*>(mInline); }
    static void copyElements(T* dst, const T* src, uint32_t count)
    {
        if (count != 0 && dst != src)
            std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), size_t(count) * sizeof(T));
    }

    alignas(T) unsigned char mInline[N * sizeof(T)];
    uint32_t mSize;
    uint32_t mCapacity;
    T* mData;
};
