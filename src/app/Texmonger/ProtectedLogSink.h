#pragma once
// The log output Texmonger puts between the log hub and its real outputs (console, log file). Each
// message from any thread becomes one finished line under one lock: the job number of the logging
// thread in front, the target file it works on behind. Warnings are counted for the closing message.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "base/misc/Log.h"

class ProtectedLogSink : public ILogSink
{
public:
    // The target is not owned: never deleted, opened or flushed here.
    explicit ProtectedLogSink(ILogSink* target);
    ~ProtectedLogSink() override;

    void print(const char* text, uint32_t length) override;
    void printWarning(const char* text, uint32_t length) override;
    void printError(const char* text, uint32_t length) override;
    bool open() override;
    void flush() override;

    // Gives the calling thread the next job number (a fresh one on every call).
    void beginJob();
    // The file named behind the calling thread's lines; an empty name shows none.
    void setCurrentFile(const char* fileName);
    // Removes the calling thread's file, so its next lines carry no name.
    void clearCurrentFile();

    // Read by the owner once every worker has finished.
    int32_t warningCount() const { return mWarningCount; }

private:
    void write(const char* text, uint32_t length, int channel);

    // Re-entrant like the critical section it stands for: a target may log again.
    std::recursive_mutex mLock;
    ILogSink* mTarget;
    std::map<uint64_t, int32_t> mJobNumbers;
    std::map<uint64_t, std::string> mCurrentFiles;
    int32_t mNextJobNumber = 1;
    int32_t mWarningCount = 0;
};
