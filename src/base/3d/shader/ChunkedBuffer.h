#pragma once
// Append-only collector of generated text (preprocessor output, target-language code). The first
// 1 KiB lives inside the object, so short outputs allocate nothing; later bytes go to heap chunks
// of 64 KiB (or one chunk of exactly the rest for a larger append), so written bytes never move.
// The text is joined into one string once, at the end.
#include <cstdint>
#include <string>

class ChunkedBuffer
{
public:
    static constexpr uint32_t FIRST_CHUNK_BYTES = 1024;
    static constexpr uint32_t CHUNK_BYTES = 65536;

    struct Chunk
    {
        char* data;
        uint32_t used;
        uint32_t capacity;
        Chunk* next;
    };

    ChunkedBuffer();
    ~ChunkedBuffer();
    ChunkedBuffer(const ChunkedBuffer&) = delete;
    ChunkedBuffer& operator=(const ChunkedBuffer&) = delete;

    void append(const void* bytes, uint32_t count);
    void append(const std::string& text) { append(text.data(), uint32_t(text.size())); }
    // Replaces the string's content with everything written, then empties the buffer.
    void moveToString(std::string& out);
    // Appends everything written to the string, then empties the buffer.
    void moveAppendToString(std::string& out);
    void clear();

    // Bytes written so far.
    uint64_t size() const;
    const Chunk* getFirstChunk() const { return mHead; }

private:
    void copyTo(char* out) const;

    Chunk* mHead;
    Chunk* mTail;
    Chunk mFirst;
    char mFirstStorage[FIRST_CHUNK_BYTES];
};
