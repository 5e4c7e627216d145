// Building and walking a long sum of the shading-language syntax tree: the builder (with
// symbols and type resolution) against malloc of as many node-sized blocks, and the
// explicit-stack walk against a plain loop over the same nodes.
#include "base/shader/frontend/ASTNode.h"
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/TreeBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Times the creation and the walk of a sum of 100000 terms, each beside a bare-cost baseline.
// buildSum makes a left-leaning tree whose nodes live in a PoolAllocator, so the pool must outlive
// every use of the tree. Construction is timed with a new context per iteration, whereas both
// walking benchmarks build one tree up front and time only the visits. The results are counted per
// term, not per node.
constexpr int Terms = 100000;
constexpr SourceLoc Line{nullptr, 1};

TShaderType floatType()
{
    TShaderType type;
    type.word = TypeWord::make(BasicFloat, QualTemporary);
    return type;
}

// Each step puts the sum so far on the left and a fresh symbol on the right. Three terms give ((x
// + x) + x); the full tree has 100000 symbols and 99999 additions and is 99999 additions deep, so
// a recursive walk over it would risk exhausting the stack.
AST_TypedNode* buildSum(ParseContext& context)
{
    for (int i = 0; i < 3; ++i)
        context.symbolTable.push();
    // Allocated from the pool, so it is never deleted here and goes away with the pool's memory.
    auto* x = new (*context.pool) TVariable(newPoolString(*context.pool, "x"), floatType());
    context.symbolTable.insert(x);
    AST_TypedNode* sum = TreeBuilder::addSymbol(context, *x, Line);
    for (int i = 1; i < Terms; ++i)
        sum = TreeBuilder::addBinaryMath(context, OpAdd, sum, TreeBuilder::addSymbol(context, *x, Line), Line);
    return sum;
}

void BM_BuildSumThroughTreeBuilder(benchmark::State& state)
{
    PoolAllocator pool;
    for (auto _ : state) {
        {
            // The inner block destroys the context before releaseAll takes back the pool memory it
            // was using.
            ParseContext context(pool);
            benchmark::DoNotOptimize(buildSum(context));
        }
        pool.releaseAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Terms);
}
BENCHMARK(BM_BuildSumThroughTreeBuilder)->Unit(benchmark::kMillisecond);

void BM_MallocNodeBlocks(benchmark::State& state)
{
    // 199999 blocks: the 100000 even indices get the size of a symbol node and the 99999 odd ones
    // that of a binary node, the same mix as in the tree.
    const size_t nodes = 2 * Terms - 1;
    std::vector<void*> blocks(nodes);
    for (auto _ : state) {
        for (size_t i = 0; i < nodes; ++i) {
            blocks[i] = std::malloc(i % 2 == 0 ? sizeof(AST_SymbolNode) : sizeof(AST_BinaryNode));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Terms);
}
BENCHMARK(BM_MallocNodeBlocks)->Unit(benchmark::kMillisecond);

void BM_TraverseSum(benchmark::State& state)
{
    PoolAllocator pool;
    ParseContext context(pool);
    AST_TypedNode* sum = buildSum(context);
    AST_Traverser traverser;
    // Runs on across iterations and grows by the number of symbols visited in each walk.
    int64_t symbols = 0;
    traverser.userData = &symbols;
    // The lambda captures nothing and reaches the counter through userData, which must therefore
    // be set and must point to an int64_t.
    traverser.visitSymbol = [](AST_SymbolNode*, AST_Traverser* t) { ++*static_cast<int64_t*>(t->userData); };
    for (auto _ : state) {
        sum->traverse(traverser);
        benchmark::DoNotOptimize(symbols);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Terms);
}
BENCHMARK(BM_TraverseSum)->Unit(benchmark::kMillisecond);

// The same nodes visited from a flat list: the floor any walk has to pay.
void BM_PlainLoopOverNodes(benchmark::State& state)
{
    PoolAllocator pool;
    ParseContext context(pool);
    AST_TypedNode* sum = buildSum(context);
    std::vector<AST_Node*> nodes;
    // Flattens the tree down its left side: an addition, its right symbol, then the left child,
    // until a node that is not binary ends it. For three terms the list has 5 nodes, 2 * 3 - 1.
    for (AST_Node* node = sum; node != nullptr;) {
        nodes.push_back(node);
        AST_BinaryNode* binary = node->toBinary();
        if (binary == nullptr)
            break;
        nodes.push_back(binary->right);
        node = binary->left;
    }
    for (auto _ : state) {
        int64_t symbols = 0;
        for (AST_Node* node : nodes)
            symbols += node->getKind() == NodeKind::Symbol ? 1 : 0;
        benchmark::DoNotOptimize(symbols);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * Terms);
}
BENCHMARK(BM_PlainLoopOverNodes)->Unit(benchmark::kMillisecond);
} // namespace
