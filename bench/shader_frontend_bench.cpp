// The shader front end's pool against malloc/free for the small objects a parse makes,
// the scanner's throughput over a typical program against the whole front end's, and the
// start-up cost of the built-in table; and whole compiles of programs shaped to be slow
// (deep ifs and loops, a huge name, a long call chain) at a size and twice it.
#include "base/shader/ShaderCompileDriver.h"
#include "base/shader/ShaderManager.h"
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/frontend/ShaderSyntax.h"

#include "tests/support/ShaderStressSources.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{
// Request sizes of 16 to 64 bytes, as symbols, type copies and short strings are.
const std::vector<size_t>& requestSizes()
{
    static const std::vector<size_t> sizes = [] {
        std::mt19937 rng(11);
        std::vector<size_t> out(4096);
        for (size_t& size : out)
            size = 16 + rng() % 49;
        return out;
    }();
    return sizes;
}

void BM_PoolAllocateThenReleaseAll(benchmark::State& state)
{
    const std::vector<size_t>& sizes = requestSizes();
    PoolAllocator pool;
    for (auto _ : state) {
        for (size_t size : sizes)
            benchmark::DoNotOptimize(pool.allocate(size));
        pool.releaseAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}
BENCHMARK(BM_PoolAllocateThenReleaseAll);

void BM_MallocThenFree(benchmark::State& state)
{
    const std::vector<size_t>& sizes = requestSizes();
    std::vector<void*> blocks(sizes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            blocks[i] = std::malloc(sizes[i]);
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizes.size()));
}
BENCHMARK(BM_MallocThenFree);

std::string sampleProgram()
{
    const std::string function = R"(
// Shades one light.
float4 shade_N(float2 uv : TEXCOORD0, float3 normal : TEXCOORD1) : COLOR
{
    float4 base = tex2D(baseMap, uv.xy) * tint;
    float d = saturate(dot(normalize(normal), lightDir.xyz)) * 0.75 + 0.25h;
    /* fog and alpha */
    if (base.a < 0.5) discard;
    for (int i = 0; i < 4; ++i) { base.rgb += offsets[i] * 1e-2f; }
    return float4(base.rgb * d, base.a);
}
)";
    std::string program = "uniform sampler2D baseMap;\nuniform float4 tint, lightDir;\nstatic const float offsets[4] = {1.0, 2.0, 3.0, 4.0};\n";
    for (int i = 0; program.size() < 64 * 1024; ++i) {
        std::string copy = function;
        copy.replace(copy.find("shade_N"), 7, "shade_" + std::to_string(i));
        program += copy;
    }
    return program;
}

void BM_ScanProgram(benchmark::State& state)
{
    const std::string program = sampleProgram();
    int64_t tokens = 0;
    for (auto _ : state) {
        PoolAllocator pool;
        ParseContext context(pool);
        context.setSource(program.data(), program.size());
        ShaderScanner scanner(context);
        ParserValue value{};
        while (scanner.next(value) != 0)
            ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
}
BENCHMARK(BM_ScanProgram);

// The whole front end: scanning, parsing, checks and the tree, over the built-ins.
void BM_ParseProgram(benchmark::State& state)
{
    const std::string program = sampleProgram();
    ShaderFrontEnd::initialize();
    bool accepted = true;
    for (auto _ : state) {
        FrontEndCompilation compilation;
        accepted = compilation.parseSource(program.data(), program.size()) && accepted;
    }
    if (!accepted)
        state.SkipWithError("the sample program no longer compiles");
    ShaderFrontEnd::finalize();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
}
BENCHMARK(BM_ParseProgram);

// The one-time cost of the built-in table at start-up.
void BM_InitializeBuiltIns(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ShaderFrontEnd::initialize());
    ShaderFrontEnd::finalize();
}
BENCHMARK(BM_InitializeBuiltIns)->Unit(benchmark::kMillisecond);

// Preprocessing and the GLSL compile of one program, as a custom shader from a mod takes.
void compileEach(benchmark::State& state, const std::string& source)
{
    ShaderFrontEnd::initialize();
    bool compiled = true;
    for (auto _ : state) {
        std::string preprocessed, vertex, fragment;
        std::vector<ConstantBufferLayout> layouts;
        uint32_t attributes = 0;
        uint64_t parseUs = 0;
        compiled = ShaderManager::preprocess(source.data(), uint32_t(source.size()), preprocessed) &&
                   ShaderCompileDriver::compile(preprocessed.c_str(), SHADER_TARGET_GLSL, {}, vertex, fragment,
                                                layouts, attributes, nullptr, parseUs) &&
                   compiled;
    }
    if (!compiled)
        state.SkipWithError("the program no longer compiles");
    ShaderFrontEnd::finalize();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void BM_CompileNestedIfs(benchmark::State& state) { compileEach(state, test::deepIfProgram(int(state.range(0)))); }
BENCHMARK(BM_CompileNestedIfs)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_CompileNestedLoops(benchmark::State& state)
{
    compileEach(state, test::deepLoopProgram(int(state.range(0))));
}
BENCHMARK(BM_CompileNestedLoops)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_CompileLongIdentifier(benchmark::State& state)
{
    compileEach(state, test::longIdentifierProgram(size_t(state.range(0))));
}
BENCHMARK(BM_CompileLongIdentifier)->Arg(1 << 20)->Arg(2 << 20)->Unit(benchmark::kMillisecond);

void BM_CompileCallChain(benchmark::State& state) { compileEach(state, test::callChainProgram(int(state.range(0)))); }
BENCHMARK(BM_CompileCallChain)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
} // namespace
