// Generating intermediate code for a large program against parsing the same source: the
// generator walks the tree the parser built once more, so it should cost no more than the
// parse did.
#include "base/shader/codegen/CreateIR.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/ir/IRType.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
// Builds one source text of 200 similar functions and times two stages over it. The parse
// benchmark makes a new compilation for each iteration, while the generation benchmark parses
// once, untimed, and then generates code for the collected functions again and again from that one
// tree. Both report throughput over the same source bytes, so their rates compare directly.
const std::string& largeProgram()
{
    static const std::string text = [] {
        std::string out = "float4 tint;\nvoid bump(inout float x, out float y) { x = x + 1.0; y = x * 2.0; }\n";
        for (int f = 0; f < 200; ++f) {
            const std::string n = std::to_string(f);
            out += "float4 f" + n + "(float4 v, float2 uv, int count) {\n"
                   "  float4 acc = float4(0.0, 0.0, 0.0, 0.0);\n"
                   "  float y;\n"
                   "  for (int i = 0; i < count; i++) {\n"
                   "    if (i == " + std::to_string(f % 7) + ") continue;\n"
                   "    acc.xy = acc.xy + uv * float(i);\n"
                   "    acc.z += v.x > v.y ? v.z : min(v.w, 1.0);\n"
                   "    bump(acc.w, y);\n"
                   "    if (acc.w > 100.0) break;\n"
                   "  }\n"
                   "  float4 m = (v > acc) ? v : acc;\n"
                   "  return m * tint + float4(y, y, y, y);\n"
                   "}\n";
        }
        return out;
    }();
    return text;
}

// Collects the functions in symbol table level 2 that have a body, leaving out mere declarations.
// The pointers refer to the table's own symbols, so the compilation that owns it has to outlive
// the result.
std::vector<TFunction*> definedFunctions(SymbolTable& table)
{
    std::vector<TFunction*> functions;
    table.getLevel(2).forEach([&](TSymbol* symbol) {
        if (symbol->isFunction() && static_cast<TFunction*>(symbol)->getDefinition() != nullptr)
            functions.push_back(static_cast<TFunction*>(symbol));
    });
    return functions;
}

void BM_ParseLargeProgram(benchmark::State& state)
{
    ShaderFrontEnd::initialize();
    const std::string& program = largeProgram();
    for (auto _ : state) {
        // Construction and destruction of the compilation fall inside the timed loop, so they
        // count towards the parse.
        FrontEndCompilation compilation;
        benchmark::DoNotOptimize(compilation.parseSource(program.data(), program.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
}
BENCHMARK(BM_ParseLargeProgram)->Unit(benchmark::kMillisecond);

void BM_GenerateLargeProgram(benchmark::State& state)
{
    ShaderFrontEnd::initialize();
    const std::string& program = largeProgram();
    // Stays outside the loop and alive to the end, because the function list and the generator
    // both refer to its symbol table.
    FrontEndCompilation compilation;
    if (!compilation.parseSource(program.data(), program.size())) {
        state.SkipWithError("the program does not parse");
        return;
    }
    const std::vector<TFunction*> functions = definedFunctions(compilation.getSymbolTable());
    uint8_t used[CreateIR::UsedBuiltinCount] = {};
    for (auto _ : state) {
        // A new registry and generator each time keep types made in one iteration from making the
        // next cheaper. The registry comes first so that it outlives the generator using it.
        IRTypeRegistry registry;
        CreateIR generator(compilation.getSymbolTable(), used, registry);
        for (TFunction* function : functions)
            if (generator.generateFunction(*function) == nullptr) {
                // A null result ends the whole benchmark, so a partial run is never reported as a
                // timing.
                state.SkipWithError("a function failed to generate");
                return;
            }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(program.size()));
}
BENCHMARK(BM_GenerateLargeProgram)->Unit(benchmark::kMillisecond);
} // namespace
