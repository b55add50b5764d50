#pragma once
// The byte stream every file access of the engine and the editor ends in, whatever served it: a file
// on disk, a zip entry, memory, a read buffer or a reader thread in front of another stream.
// Whoever opened a File owns it; deleting it closes it. A File is used by one thread at a time.
// A file written to disk replaces its target only when it is closed and every write succeeded.
#include <cstdint>

class File
{
public:
    // Kinds answered by getType.
    static constexpr uint32_t TYPE_STREAM = 0;
    static constexpr uint32_t TYPE_DISK = 1;
    static constexpr uint32_t TYPE_ZIP_ENTRY = 3;

    static constexpr uint32_t IO_ERROR = 0xFFFFFFFFu;

    virtual ~File() = default;

    virtual bool isOpen() = 0;
    virtual uint32_t getType() = 0;
    // Bytes read; IO_ERROR on error.
    virtual uint32_t read(void* buffer, uint32_t size) = 0;
    // Bytes written; IO_ERROR on error.
    virtual uint32_t write(const void* buffer, uint32_t size) = 0;
    // Absolute position from the start.
    virtual bool seek(uint64_t position) = 0;
    virtual int64_t tell() = 0;
    virtual int64_t getSize() = 0;
    virtual bool isEof() = 0;
    // Seconds since 1970; 0 when unknown.
    virtual int64_t getModificationTime() = 0;
    // Ends the stream. For a written disk file the new content replaces the target here; false (and
    // logged) when any write failed or the content could not be made durable, the target then
    // keeping what it held before. Deleting an open File closes it the same way but cannot report.
    // Streams with nothing to make durable answer true.
    virtual bool close() { return true; }
    // Gives up what was written: a disk file being written leaves its target as it was. For the
    // writers that fail for reasons of their own after some writes went through.
    virtual void discard() {}
    // The whole content is held in memory.
    virtual bool hasMemoryBuffer() { return false; }
    // Reads come from a buffer of the stream's own; a further read buffer in front gains nothing.
    virtual bool isBuffered() { return false; }
    // Read only through asynchronous requests; read then always fails.
    virtual bool isAsync() { return false; }

    // Writes the text with every "\n" as "\r\n" (text files stay byte-identical to the ones written
    // on Windows). Returns the sum of what the writes returned, an error counting as IO_ERROR.
    uint32_t writeTextCRLF(const char* text, uint32_t length);
};
