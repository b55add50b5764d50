#include "base/3d/shader/ChunkedBuffer.h"

#include <cstring>

ChunkedBuffer::ChunkedBuffer() : mHead(&mFirst), mTail(&mFirst), mFirst{mFirstStorage, 0, FIRST_CHUNK_BYTES, nullptr}
{
}

ChunkedBuffer::~ChunkedBuffer()
{
    clear();
}

void ChunkedBuffer::append(const void* bytes, uint32_t count)
{
    if (count == 0)
        return;
    const char* source = static_cast<const char*>(bytes);
    uint32_t room = mTail->capacity - mTail->used;
    if (room >= count)
    {
        std::memcpy(mTail->data + mTail->used, source, count);
        mTail->used += count;
        return;
    }
    std::memcpy(mTail->data + mTail->used, source, room);
    mTail->used = mTail->capacity;
    uint32_t rest = count - room;
    uint32_t capacity = rest > CHUNK_BYTES ? rest : CHUNK_BYTES;
    // Record and storage in one allocation; the record's storage follows it.
    char* memory = new char[sizeof(Chunk) + capacity];
    Chunk* chunk = reinterpret_cast<Chunk*>(memory);
    chunk->data = memory + sizeof(Chunk);
    chunk->used = rest;
    chunk->capacity = capacity;
    chunk->next = nullptr;
    std::memcpy(chunk->data, source + room, rest);
    mTail->next = chunk;
    mTail = chunk;
}

uint64_t ChunkedBuffer::size() const
{
    uint64_t total = 0;
    for (const Chunk* chunk = mHead; chunk != nullptr; chunk = chunk->next)
        total += chunk->used;
    return total;
}

void ChunkedBuffer::copyTo(char* out) const
{
    for (const Chunk* chunk = mHead; chunk != nullptr; chunk = chunk->next)
    {
        std::memcpy(out, chunk->data, chunk->used);
        out += chunk->used;
    }
}

void ChunkedBuffer::moveToString(std::string& out)
{
    out.clear();
    moveAppendToString(out);
}

void ChunkedBuffer::moveAppendToString(std::string& out)
{
    size_t start = out.size();
    out.resize(start + size_t(size()));
    copyTo(out.data() + start);
    clear();
}

void ChunkedBuffer::clear()
{
    Chunk* chunk = mFirst.next;
    while (chunk != nullptr)
    {
        Chunk* next = chunk->next;
        delete[] reinterpret_cast<char*>(chunk);
        chunk = next;
    }
    mHead = &mFirst;
    mTail = &mFirst;
    mFirst.used = 0;
    mFirst.next = nullptr;
}
