#include "base/3d/shader/SmallBuffer.h"

template <typename A>
void BasicSmallBuffer<A>::assign(const char* bytes, uint32_t count)
{
    if (this->capacity() < count)
    {
        this->freeStorage();
        this->setSize(0);
        this->reserve(count);
    }
    if (count != 0)
        std::memmove(this->data(), bytes, count);
    this->setSize(count);
}

template <typename A>
void BasicSmallBuffer<A>::assignText(const char* text, uint32_t length)
{
    if (this->capacity() < length + 1)
    {
        this->freeStorage();
        this->setSize(0);
        this->reserve(length + 1);
    }
    if (length != 0)
        std::memmove(this->data(), text, length);
    this->data()[length] = '\0';
    this->setSize(length + 1);
}

template <typename A>
void BasicSmallBuffer<A>::insert(uint32_t position, const char* bytes, uint32_t count)
{
    uint32_t size = this->size();
    if (position > size)
        position = size;
    this->reserve(size + count);
    char* data = this->data();
    std::memmove(data + position + count, data + position, size - position);
    std::memcpy(data + position, bytes, count);
    this->setSize(size + count);
}

template <typename A>
BasicSmallBuffer<A> BasicSmallBuffer<A>::concat(const char* a, uint32_t lengthA, const char* b, uint32_t lengthB)
{
    BasicSmallBuffer result;
    result.reserve(lengthA + lengthB + 1);
    result.assignText(a, lengthA);
    result.insert(lengthA, b, lengthB);
    return result;
}

template <typename A>
void BasicSmallBuffer<A>::takeFrom(BasicSmallBuffer& other)
{
    if (other.size() > INLINE_BYTES)
    {
        this->swap(other);
        return;
    }
    std::memcpy(this->data(), other.data(), other.size());
    this->setSize(other.size());
}

template class BasicSmallBuffer<SmallVectorArenaAllocator>;
template class BasicSmallBuffer<SmallVectorDefaultAllocator>;
