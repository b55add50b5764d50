#include "app/Texmonger/ConversionScheduler.h"

#include <deque>

#include "app/Texmonger/ProtectedLogSink.h"
#include "app/Texmonger/TextureConversion.h"
#include "app/Texmonger/WorkerSlots.h"
#include "base/misc/Thread.h"

WorkerSlots::WorkerSlots(uint32_t processorCount)
    : capacity(capacityFor(processorCount))
{
}

void WorkerSlots::borrow(uint32_t count)
{
    if (count <= 1)
        return;
    std::unique_lock<std::mutex> guard(lock);
    // The caller's own slot is part of the loan.
    slotsInUse -= 1;
    changed.wait(guard, [&] { return static_cast<int64_t>(slotsInUse) + count <= capacity; });
    slotsInUse += static_cast<int32_t>(count);
}

void WorkerSlots::giveBack(uint32_t count)
{
    if (count <= 1)
        return;
    {
        std::lock_guard<std::mutex> guard(lock);
        slotsInUse += 1 - static_cast<int32_t>(count);
    }
    changed.notify_all();
}

namespace conversion_scheduler_detail
{
constexpr uint32_t CONVERTER_STACK_SIZE = 512 * 1024;
constexpr int32_t NORMAL_PRIORITY = 2;

struct RunningTask
{
    ConversionTask* task;
    Thread thread;
    std::atomic<bool> finished{false};
    bool reaped = false;
};

int taskThreadEntry(void* userData, const std::atomic<bool>*)
{
    RunningTask* running = static_cast<RunningTask*>(userData);
    runConversionTask(running->task);
    WorkerSlots& workers = *running->task->application->workers;
    running->finished.store(true);
    {
        std::lock_guard<std::mutex> guard(workers.lock);
        workers.slotsInUse -= 1;
        workers.runningTasks -= 1;
    }
    workers.changed.notify_all();
    return 0;
}

// limit 0: wait until every task has ended. Then joins the threads of all finished tasks.
void reserveSlot(WorkerSlots& workers, uint32_t limit, std::vector<std::unique_ptr<RunningTask>>& started)
{
    {
        std::unique_lock<std::mutex> guard(workers.lock);
        if (limit > 0)
        {
            const int32_t n = static_cast<int32_t>(limit);
            workers.changed.wait(guard, [&] { return workers.slotsInUse < n && workers.runningTasks < n; });
            workers.slotsInUse += 1;
            workers.runningTasks += 1;
        }
        else
            workers.changed.wait(guard, [&] { return workers.slotsInUse == 0 && workers.runningTasks == 0; });
    }
    for (std::unique_ptr<RunningTask>& running : started)
    {
        if (running->reaped || !running->finished.load())
            continue;
        running->thread.join();
        running->reaped = true;
        workers.tasksReaped += 1;
    }
}
}

int runConversionTask(ConversionTask* task)
{
    ConversionTaskContext& context = *task->application;
    const char* target = task->conversion->targetFile.c_str();
    context.stdoutLog->beginJob();
    context.stdoutLog->setCurrentFile(target);
    context.fileLog->beginJob();
    context.fileLog->setCurrentFile(target);
    if (!context.convert(*task->conversion, *context.workers, task->silent))
    {
        if (context.abortOnError)
            context.workers->abortRequested.store(true);
        context.allSucceeded->store(false);
    }
    // The thread's entries in the sinks go with it.
    context.stdoutLog->clearCurrentFile();
    context.fileLog->clearCurrentFile();
    return 0;
}

void runConversionsParallel(WorkerSlots& workers, ConversionTaskList& tasks, bool& stopped)
{
    using namespace conversion_scheduler_detail;
    workers.taskTotal = static_cast<int32_t>(tasks.size());
    workers.tasksReaped = 0;
    stopped = false;
    workers.abortRequested.store(false);

    std::deque<ConversionTask*> queues[2];
    for (auto& entry : tasks)
        queues[entry.first == 0 ? 0 : 1].push_back(entry.second.get());

    std::vector<std::unique_ptr<RunningTask>> started;
    while (!stopped)
    {
        std::deque<ConversionTask*>* queue = !queues[0].empty() ? &queues[0] : !queues[1].empty() ? &queues[1] : nullptr;
        if (queue == nullptr)
            break;
        reserveSlot(workers, workers.capacity, started);
        // A failure may have come in while the slot was awaited: nothing starts after it.
        if (workers.abortRequested.load())
        {
            {
                std::lock_guard<std::mutex> guard(workers.lock);
                workers.slotsInUse -= 1;
                workers.runningTasks -= 1;
            }
            workers.changed.notify_all();
            stopped = true;
            workers.abortRequested.store(false);
            break;
        }
        started.push_back(std::make_unique<RunningTask>());
        RunningTask& running = *started.back();
        running.task = queue->front();
        queue->pop_front();
        if (running.thread.start(taskThreadEntry, &running, Thread::NO_AFFINITY, "Texture Converter",
                                 NORMAL_PRIORITY, CONVERTER_STACK_SIZE) == 0xFFFFFFFFu)
        {
            // No thread: the task runs here, so it is still converted and reported.
            taskThreadEntry(&running, nullptr);
        }
        if (workers.abortRequested.load())
        {
            stopped = true;
            workers.abortRequested.store(false);
        }
    }
    reserveSlot(workers, 0, started);
    if (workers.abortRequested.load())
        stopped = true;
}
