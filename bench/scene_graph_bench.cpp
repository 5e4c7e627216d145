// World matrices of a 10^5-node scene tree: clean reads, a moved root that dirties the
// whole tree, and moved leaves, against a plain affine-multiply loop over flat arrays
// in parent-first order (the least work any lazy scheme can do for a full refresh), which
// must give the tree's world matrices.
#include "base/math/MathUtil.h"
#include "engine/scene/TransformGroup.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr size_t NodeCount = 100000;
constexpr uint32_t FanOut = 8;

struct SceneTree
{
    std::unique_ptr<TransformGroup> root;
    std::vector<TransformGroup*> nodes; // parent first
    std::vector<uint32_t> parents;      // index of each node's parent; the root's is 0
    std::vector<TransformGroup*> leaves;
};

Vector3 randomVector(std::mt19937& rng, float lo, float hi)
{
    std::uniform_real_distribution<float> d(lo, hi);
    return Vector3(d(rng), d(rng), d(rng));
}

SceneTree makeTree(size_t count)
{
    SceneTree s;
    {
        std::mt19937 rng(3);
        s.root = std::make_unique<TransformGroup>("root");
        s.nodes.push_back(s.root.get());
        s.parents.push_back(0);
        for (size_t parent = 0; s.nodes.size() < count; ++parent) {
            for (uint32_t c = 0; c < FanOut && s.nodes.size() < count; ++c) {
                auto* child = new TransformGroup("node");
                child->setTransformation(randomVector(rng, -5, 5), randomVector(rng, -3, 3),
                                         randomVector(rng, 0.5f, 2));
                s.nodes[parent]->insertChild(child, Node::InvalidIndex);
                s.nodes.push_back(child);
                s.parents.push_back(static_cast<uint32_t>(parent));
            }
        }
        for (TransformGroup* n : s.nodes)
            if (n->getNumChildren() == 0)
                s.leaves.push_back(n);
    }
    return s;
}

SceneTree& tree(size_t count = NodeCount)
{
    static std::map<size_t, SceneTree> trees;
    auto it = trees.find(count);
    if (it == trees.end())
        it = trees.emplace(count, makeTree(count)).first;
    return it->second;
}

float readAll(std::vector<TransformGroup*>& nodes)
{
    float sum = 0.0f;
    for (TransformGroup* n : nodes) {
        n->updateWorldTransformation();
        sum += n->getWorldMatrix().m[12];
    }
    return sum;
}

// The plain loop's products over the nodes' local matrices.
void plainWorldMatrices(const SceneTree& t, const std::vector<Matrix44>& local, std::vector<Matrix44>& world)
{
    world[0] = local[0];
    for (size_t i = 1; i < t.nodes.size(); ++i)
        MathUtil::multiplyAffineMatrix(world[i], world[t.parents[i]], local[i]);
}

std::vector<Matrix44> localMatrices(const SceneTree& t)
{
    std::vector<Matrix44> local(t.nodes.size());
    for (size_t i = 0; i < t.nodes.size(); ++i)
        local[i] = t.nodes[i]->getLocalMatrix();
    return local;
}

// After a move of the root, the tree's world matrices are the plain loop's.
bool sameWorldMatrices(SceneTree& t)
{
    t.root->setTranslation(Vector3(0.5f, 0, 0));
    readAll(t.nodes);
    std::vector<Matrix44> world(t.nodes.size());
    plainWorldMatrices(t, localMatrices(t), world);
    for (size_t i = 0; i < t.nodes.size(); ++i)
        for (int k = 0; k < 16; ++k) {
            const float a = t.nodes[i]->getWorldMatrix().m[k], b = world[i].m[k];
            if (!(std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(b))))
                return false;
        }
    return true;
}

void BM_SceneReadCleanWorldMatrices(benchmark::State& state)
{
    SceneTree& t = tree();
    readAll(t.nodes);
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(t.nodes));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nodes.size()));
}

void BM_SceneMoveRootThenReadAll(benchmark::State& state)
{
    SceneTree& t = tree();
    if (!benchCheck(state, sameWorldMatrices(t), "the plain loop gives other world matrices"))
        return;
    float x = 0.0f;
    for (auto _ : state) {
        t.root->setTranslation(Vector3(x += 1.0f, 0, 0));
        benchmark::DoNotOptimize(readAll(t.nodes));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nodes.size()));
}

// The change walk alone: the tree is read once first so that the walk goes all the way.
// A tree of plain groups is not walked, so the count of iterations is fixed: the untimed
// read would otherwise be repeated until the tiny timed part adds up.
void BM_SceneMoveRootOnly(benchmark::State& state)
{
    SceneTree& t = tree();
    float x = 0.0f;
    for (auto _ : state) {
        state.PauseTiming();
        readAll(t.nodes);
        state.ResumeTiming();
        t.root->setTranslation(Vector3(x += 1.0f, 0, 0));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nodes.size()));
}

void BM_SceneMoveLeavesThenRead(benchmark::State& state)
{
    SceneTree& t = tree();
    readAll(t.nodes);
    float y = 0.0f;
    for (auto _ : state) {
        y += 1.0f;
        float sum = 0.0f;
        for (TransformGroup* leaf : t.leaves) {
            leaf->setTranslation(Vector3(0, y, 0));
            leaf->updateWorldTransformation();
            sum += leaf->getWorldMatrix().m[13];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.leaves.size()));
}

void BM_PlainAffineMultiplyLoop(benchmark::State& state)
{
    SceneTree& t = tree();
    if (!benchCheck(state, sameWorldMatrices(t), "the plain loop gives other world matrices"))
        return;
    const std::vector<Matrix44> local = localMatrices(t);
    std::vector<Matrix44> world(t.nodes.size());
    for (auto _ : state) {
        plainWorldMatrices(t, local, world);
        // Every matrix read, as the tree's reads do.
        float sum = 0.0f;
        for (const Matrix44& m : world)
            sum += m.m[12];
        benchmark::DoNotOptimize(sum);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nodes.size()));
}

// Move the root and read every world matrix, at a node count and twice it.
void BM_WorldMatrixGrowth(benchmark::State& state)
{
    SceneTree& t = tree(static_cast<size_t>(state.range(0)));
    float x = 0.0f;
    for (auto _ : state) {
        t.root->setTranslation(Vector3(x += 1.0f, 0, 0));
        benchmark::DoNotOptimize(readAll(t.nodes));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.nodes.size()));
}
} // namespace

BENCHMARK(BM_WorldMatrixGrowth)->Arg(NodeCount / 2)->Arg(NodeCount)->Arg(2 * NodeCount);
BENCHMARK(BM_SceneReadCleanWorldMatrices);
BENCHMARK(BM_SceneMoveRootThenReadAll);
BENCHMARK(BM_SceneMoveRootOnly)->Iterations(64);
BENCHMARK(BM_SceneMoveLeavesThenRead);
BENCHMARK(BM_PlainAffineMultiplyLoop);
