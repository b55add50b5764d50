#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"

// Scene nodes made on one thread are often deleted on another (background loads, the main thread's
// deletes). Threads that make and delete nodes side by side, some ending with blocks still in
// hand, must never hand out one block twice; every object stays aligned for any member.
TEST(SceneNodeMemory, ThreadsMakingAndDeletingNodesNeverShareABlock)
{
    constexpr int THREADS = 4;
    constexpr int ROUNDS = 20;
    constexpr int NODES = 500;
    std::vector<std::vector<std::unique_ptr<TransformGroup>>> made(THREADS);
    std::vector<std::thread> threads;
    bool misaligned[THREADS] = {};
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back([t, &made, &misaligned] {
            std::vector<std::unique_ptr<TransformGroup>> kept;
            for (int round = 0; round < ROUNDS; ++round)
            {
                std::vector<std::unique_ptr<TransformGroup>> nodes;
                for (int i = 0; i < NODES; ++i)
                {
                    nodes.push_back(std::make_unique<TransformGroup>("n"));
                    if (reinterpret_cast<uintptr_t>(nodes.back().get()) % 16 != 0 ||
                        reinterpret_cast<uintptr_t>(nodes.back()->getPhysicsObject()) % 16 != 0)
                        misaligned[t] = true;
                }
                // Some outlive the thread and are deleted by the main thread.
                kept.push_back(std::move(nodes[static_cast<size_t>(round)]));
            }
            made[static_cast<size_t>(t)] = std::move(kept);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_FALSE(misaligned[t]) << "thread " << t;

    std::set<const void*> blocks;
    size_t count = 0;
    for (auto& kept : made)
    {
        for (auto& node : kept)
        {
            blocks.insert(node.get());
            blocks.insert(node->getPhysicsObject());
            count += 2;
        }
    }
    // New nodes on this thread take blocks the ended threads gave back; none may be in use.
    std::vector<std::unique_ptr<TransformGroup>> fresh;
    for (int i = 0; i < 2000; ++i)
    {
        fresh.push_back(std::make_unique<TransformGroup>("fresh"));
        blocks.insert(fresh.back().get());
        blocks.insert(fresh.back()->getPhysicsObject());
        count += 2;
    }
    EXPECT_EQ(blocks.size(), count);
    made.clear();
    fresh.clear();
}
