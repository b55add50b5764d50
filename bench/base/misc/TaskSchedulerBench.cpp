// Overhead of the task scheduler per task set: adding a set and waiting for it, with an execute
// that does nothing, so the time is the scheduler's own. "Single" sets have one item (no ranges);
// "Split" sets cover 1024 items and are split over every scheduler thread.
#include <benchmark/benchmark.h>

#include "base/misc/TaskScheduler.h"

namespace task_scheduler_bench_detail
{
class EmptySet : public TaskScheduler::ITaskSet
{
public:
    using ITaskSet::ITaskSet;
    void execute(uint32_t, uint32_t count, uint32_t) override { benchmark::DoNotOptimize(count); }
};

void startScheduler(uint32_t workers)
{
    TaskScheduler::currentThreadIndex = 0;
    TaskScheduler& scheduler = TaskScheduler::getInstance();
    scheduler.initialize(workers, workers + 1);
    scheduler.startWorkerThreads();
    scheduler.wakeAllThreads();
}

void BM_TaskSchedulerAddAndWait(benchmark::State& state)
{
    uint32_t workers = static_cast<uint32_t>(state.range(0));
    uint32_t setSize = static_cast<uint32_t>(state.range(1));
    startScheduler(workers);
    TaskScheduler& scheduler = TaskScheduler::getInstance();
    for (auto _ : state)
    {
        EmptySet set(setSize, 1);
        scheduler.addTaskSet(&set);
        scheduler.waitForTaskSet(&set);
    }
    scheduler.shutdown();
    state.SetItemsProcessed(state.iterations());
}

// Many sets in flight at once, as a frame's jobs are.
void BM_TaskSchedulerBatchOf64(benchmark::State& state)
{
    uint32_t workers = static_cast<uint32_t>(state.range(0));
    startScheduler(workers);
    TaskScheduler& scheduler = TaskScheduler::getInstance();
    for (auto _ : state)
    {
        EmptySet sets[64];
        for (EmptySet& set : sets)
        {
            set.setSetSize(256);
            scheduler.addTaskSet(&set);
        }
        for (EmptySet& set : sets)
            scheduler.waitForTaskSet(&set);
    }
    scheduler.shutdown();
    state.SetItemsProcessed(state.iterations() * 64);
}
}

BENCHMARK(task_scheduler_bench_detail::BM_TaskSchedulerAddAndWait)
    ->ArgNames({"workers", "size"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 1024})
    ->Args({3, 1})
    ->Args({3, 1024})
    ->UseRealTime();
BENCHMARK(task_scheduler_bench_detail::BM_TaskSchedulerBatchOf64)->ArgName("workers")->Arg(1)->Arg(3)->UseRealTime();
