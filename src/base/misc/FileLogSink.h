#pragma once
// The log sink that copies every message into a text file (the editor's editor_log.txt, which crash
// reports attach). Lines end in CR LF whatever the message used. The file is opened and closed for
// every message, so all that was logged is on disk when the process dies and other programs can
// read the log meanwhile. The first message of a run empties the file; later ones append.
#include <mutex>
#include <string>

#include "base/misc/Log.h"

class FileLogSink : public ILogSink
{
public:
    // With timeStamps set, a line that a message starts gets the local time "%Y-%m-%d %H:%M ";
    // a message of several lines gets one stamp, before its first non-empty line.
    explicit FileLogSink(const std::string& path, bool timeStamps = false);
    ~FileLogSink() override;

    void print(const char* text, uint32_t length) override;
    // Warnings and errors are written like plain messages: the callers' texts carry their prefix.
    void printWarning(const char* text, uint32_t length) override;
    void printError(const char* text, uint32_t length) override;
    // Creates or empties the file; tells whether it could be opened.
    bool open() override;
    void flush() override;

    const std::string& getPath() const { return mPath; }

private:
    void writePiece(int fd, const char* data, size_t length);
    void writeTimeStamp(int fd);

    bool mFirstWrite = true;
    std::string mPath;
    bool mTimeStamps = false;
    bool mAtLineStart = true;
    // Messages arrive from every thread that logs; re-entrant like the system's critical sections.
    std::recursive_mutex mLock;
};
