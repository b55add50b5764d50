#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/3d/scene/TransformGroup.h"

namespace scenegraph_bench
{
// A tree of about count nodes, each with up to branching children, breadth first; the nodes are
// returned in creation order (the root first).
std::vector<TransformGroup*> buildTree(uint32_t count, uint32_t branching)
{
    std::vector<TransformGroup*> nodes;
    nodes.reserve(count);
    nodes.push_back(new TransformGroup("root"));
    for (uint32_t i = 1; i < count; ++i)
    {
        TransformGroup* node = new TransformGroup("node");
        node->setTranslation(Vector3(static_cast<float>(i % 7), 1.0f, static_cast<float>(i % 5)));
        node->setRotation(Vector3(0.0f, static_cast<float>(i % 11) * 0.1f, 0.0f));
        nodes[(i - 1) / branching]->insertChild(node, Node::APPEND);
        nodes.push_back(node);
    }
    return nodes;
}

void visit(ScenegraphNode* node, uint32_t& count)
{
    ++count;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        visit(static_cast<ScenegraphNode*>(node->getChildAt(i)), count);
}
}

// Moving the root marks 100,000 world matrices dirty; reading them all brings them up to date.
static void BM_WorldTransformUpdateAfterRootMove(benchmark::State& state)
{
    std::vector<TransformGroup*> nodes = scenegraph_bench::buildTree(100000, 4);
    std::unique_ptr<TransformGroup> root(nodes.front());
    float x = 0.0f;
    for (auto _ : state)
    {
        x += 1.0f;
        root->setTranslation(Vector3(x, 0.0f, 0.0f));
        float sum = 0.0f;
        for (TransformGroup* node : nodes)
            sum += ScenegraphNode::getWorldMatrix(node).m[3][0];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(BM_WorldTransformUpdateAfterRootMove)->Unit(benchmark::kMillisecond);

// Depth-first walk over the same tree.
static void BM_ScenegraphWalk(benchmark::State& state)
{
    std::vector<TransformGroup*> nodes = scenegraph_bench::buildTree(100000, 4);
    std::unique_ptr<TransformGroup> root(nodes.front());
    for (auto _ : state)
    {
        uint32_t count = 0;
        scenegraph_bench::visit(root.get(), count);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(BM_ScenegraphWalk)->Unit(benchmark::kMillisecond);

// Building and destroying a group with 100,000 direct children.
static void BM_FlatGroupBuildAndDestroy(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<TransformGroup> root = std::make_unique<TransformGroup>("root");
        for (uint32_t i = 0; i < 100000; ++i)
            root->insertChild(new TransformGroup("child"), Node::APPEND);
        root.reset();
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_FlatGroupBuildAndDestroy)->Unit(benchmark::kMillisecond);
