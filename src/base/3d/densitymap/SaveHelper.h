#pragma once
// A save of a large map that runs on a writer thread: the owner of the map prepares a snapshot in a
// SaveHelper subclass on the main thread (the data to write, copied), and startSave hands it to a
// writer thread that writes the snapshot while the game goes on changing the map itself. Started
// helpers stay in one process-wide pending list until their save has finished: once per frame the
// main thread polls the list, calls each finished helper's completion with the writer's result and
// deletes the helper. At exit the helpers still in the list are deleted, which waits for their
// writers, so no file is left half written.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/misc/Thread.h"

class SaveHelper
{
public:
    // Told the outcome of a save; record is what startSave was given with it.
    using CompletionFunction = void (*)(void* record, bool success);

    static constexpr uint32_t WRITER_STACK_SIZE = 0x8000u;
    static constexpr int32_t WRITER_PRIORITY = 2;

    // Deletes a started helper only after its writer has ended: the writer still runs the
    // subclass's save, whose snapshot the subclass's destructor frees.
    struct PendingDeleter
    {
        void operator()(SaveHelper* helper) const;
    };
    using PendingList = std::vector<std::unique_ptr<SaveHelper, PendingDeleter>>;

    SaveHelper(const char* path, const char* threadName);
    // Waits for a started writer that is still running (a subclass waits in its own destructor, or
    // is deleted through PendingDeleter).
    virtual ~SaveHelper();
    SaveHelper(const SaveHelper&) = delete;
    SaveHelper& operator=(const SaveHelper&) = delete;

    // Writes the snapshot to the path; runs on the writer thread and touches only the snapshot.
    virtual bool save(const char* path) = 0;

    // With a helper: the helper joins the pending list, keeps the completion and its record, and
    // its writer thread starts. Without one (nothing was prepared): the completion is called at once
    // with false and nothing else happens. Main thread.
    static void startSave(SaveHelper* helper, CompletionFunction completion, void* record);
    // The started helpers, oldest first.
    static PendingList& getPending();
    // Main thread, once per frame (startSave registers the poll with the UpdateManager): every
    // finished helper's completion is called with its result, then the helper is deleted.
    static void pollFinished();
    // Returns once the writer of a started helper has ended.
    void waitForWriter();

    const std::string& getPath() const { return mPath; }
    const std::string& getThreadName() const { return mThreadName; }
    CompletionFunction getCompletion() const { return mCompletion; }
    void* getCompletionRecord() const { return mCompletionRecord; }
    // Written by the writer thread only: the save's outcome, then the end mark.
    bool getResult() const { return mResult.load(); }
    bool isFinished() const { return mFinished.load(); }

private:
    static int writerEntry(void* userData, const std::atomic<bool>* stopRequested);

    std::string mPath;
    std::string mThreadName;
    CompletionFunction mCompletion = nullptr;
    void* mCompletionRecord = nullptr;
    std::unique_ptr<Thread> mThread;
    std::atomic<bool> mResult{false};
    std::atomic<bool> mFinished{false};
};
