#pragma once
// The growable list of syntax-tree nodes (children, constant components). Its storage comes from
// the arena of the node that owns it; a full list moves to new storage of one and a half times the
// capacity and leaves the old storage behind, since nothing in an arena is freed one by one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "base/3d/shader/ArenaAllocator.h"

template <typename T>
class AstVector
{
    static_assert(std::is_trivially_copyable_v<T>, "arena lists move their entries bytewise");

public:
    AstVector() = default;
    explicit AstVector(ArenaAllocator* arena) : mArena(arena) {}

    uint32_t size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    T& operator[](uint32_t index) { return mData[index]; }
    const T& operator[](uint32_t index) const { return mData[index]; }
    T* data() { return mData; }
    const T* data() const { return mData; }
    T* begin() { return mData; }
    T* end() { return mData + mSize; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + mSize; }
    ArenaAllocator* getArena() const { return mArena; }

    void pushBack(const T& value)
    {
        if (mSize == mCapacity)
            reserve(mSize + 1);
        mData[mSize++] = value;
    }
    // New entries are zero.
    void resize(uint32_t count)
    {
        if (count > mCapacity)
            reserve(count);
        if (count > mSize)
            std::memset(static_cast<void*>(mData + mSize), 0, sizeof(T) * (count - mSize));
        mSize = count;
    }
    void clear() { mSize = 0; }
    void reserve(uint32_t needed)
    {
        if (needed <= mCapacity)
            return;
        uint32_t capacity = std::max(needed, mCapacity + mCapacity / 2);
        T* grown = static_cast<T*>(mArena->allocate(sizeof(T) * capacity));
        if (mSize > 0)
            std::memcpy(static_cast<void*>(grown), mData, sizeof(T) * mSize);
        mData = grown;
        mCapacity = capacity;
    }

private:
    T* mData = nullptr;
    uint32_t mSize = 0;
    uint32_t mCapacity = 0;
    ArenaAllocator* mArena = nullptr;
};
