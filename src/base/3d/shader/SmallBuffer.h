#pragma once
// Byte strings and byte arrays of the shading-language tool chain: 32 bytes inline, then storage
// from the policy. With the arena policy (`SmallBuffer`) growth comes from the thread's current
// compiler arena and old storage is abandoned; with the heap policy (`HeapSmallBuffer`) storage is
// a 16-byte aligned heap block that is freed. Used as a text, the size counts the terminating zero:
// the empty string has size 1.
#include <cstdint>
#include <cstring>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/misc/SmallVector.h"

template <typename A>
class BasicSmallBuffer : public SmallVector<char, 32, A>
{
    using Base = SmallVector<char, 32, A>;

public:
    static constexpr uint32_t INLINE_BYTES = 32;

    // The empty string.
    BasicSmallBuffer() { setEmptyString(); }
    explicit BasicSmallBuffer(const char* text) { assign(text, uint32_t(std::strlen(text)) + 1); }
    BasicSmallBuffer(const BasicSmallBuffer& other) : Base(other) {}

    // A source of more than 32 bytes hands over its storage and is left empty (size 0, inline);
    // a shorter one is copied and keeps its content.
    BasicSmallBuffer(BasicSmallBuffer&& other) noexcept { takeFrom(other); }
    BasicSmallBuffer& operator=(BasicSmallBuffer&& other) noexcept
    {
        if (this != &other)
        {
            this->freeStorage();
            this->setSize(0);
            takeFrom(other);
        }
        return *this;
    }
    BasicSmallBuffer& operator=(const BasicSmallBuffer& other)
    {
        if (this != &other)
            assign(other);
        return *this;
    }

    // Replaces the bytes; too small storage is dropped before growing, so nothing is copied twice.
    void assign(const char* bytes, uint32_t count);
    void assign(const BasicSmallBuffer& other)
    {
        if (this != &other)
            assign(other.data(), other.size());
    }
    // Replaces the content with a text of length bytes and a terminator.
    void assignText(const char* text, uint32_t length);

    // Back to the inline bytes without freeing anything (arena storage dies with its arena).
    void resetInline()
    {
        this->setSize(0);
        this->freeStorage();
    }
    // Frees heap storage and returns to the inline bytes.
    void free() { this->freeStorage(); }

    // Inserts bytes before position.
    void insert(uint32_t position, const char* bytes, uint32_t count);

    // Appends a text in front of the terminator.
    void appendText(const char* text, uint32_t length)
    {
        if (this->size() == 0)
            setEmptyString();
        insert(this->size() - 1, text, length);
    }
    void appendText(const char* text) { appendText(text, uint32_t(std::strlen(text))); }

    // New strings: the first operand followed by the second.
    static BasicSmallBuffer append(const BasicSmallBuffer& a, const char* b)
    {
        return concat(a.c_str(), a.length(), b, uint32_t(std::strlen(b)));
    }
    static BasicSmallBuffer append(const BasicSmallBuffer& a, const BasicSmallBuffer& b)
    {
        return concat(a.c_str(), a.length(), b.c_str(), b.length());
    }
    static BasicSmallBuffer append(const char* a, const BasicSmallBuffer& b)
    {
        return concat(a, uint32_t(std::strlen(a)), b.c_str(), b.length());
    }

    const char* c_str() const { return this->size() == 0 ? "" : this->data(); }
    // Text length without the terminator.
    uint32_t length() const { return this->size() == 0 ? 0 : this->size() - 1; }
    bool equals(const char* text, uint32_t length) const
    {
        return this->length() == length && std::memcmp(c_str(), text, length) == 0;
    }

private:
    void setEmptyString()
    {
        this->resize(1);
        this->data()[0] = '\0';
    }

    static BasicSmallBuffer concat(const char* a, uint32_t lengthA, const char* b, uint32_t lengthB);

    void takeFrom(BasicSmallBuffer& other);
};

// Instantiated once, in SmallBuffer.cpp.
extern template class BasicSmallBuffer<SmallVectorArenaAllocator>;
extern template class BasicSmallBuffer<SmallVectorDefaultAllocator>;

using SmallBuffer = BasicSmallBuffer<SmallVectorArenaAllocator>;
using HeapSmallBuffer = BasicSmallBuffer<SmallVectorDefaultAllocator>;
