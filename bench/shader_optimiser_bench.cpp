// The optimiser's forms, compaction and final pass on programs of N and 2N independent
// blocks, against one deep copy of the same program; twice the blocks should cost about
// twice the time.
#include "base/shader/ir/IRPasses.h"
#include "base/shader/ir/IRProgram.h"
#include "tests/support/ShaderCodegenHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace IROp;

namespace
{
// Per block: x = a + k; if (x > 1) { y = x * 2; for 4 rounds y += x; } else y = 3; acc += y.
// (A loop at the top level would put every later block inside the section after it.)
std::unique_ptr<IRProgram> generatedProgram(IRTypeRegistry& registry, int64_t blocks)
{
    auto program = std::make_unique<IRProgram>(&registry, "f", "f$", nullptr);
    IRProgram& p = *program;
    const IRType* f = registry.basicType(IRCK_Float);
    const IRType* b = registry.basicType(IRCK_Bool);
    const IRType* n = registry.basicType(IRCK_Int);
    auto fc = [&](float v) { return constantOperand(p.addConstantValue(IRValue::makeFloat(v))); };
    auto ic = [&](int32_t v) { return constantOperand(p.addConstantValue(IRValue::makeInt(v))); };
    const uint32_t a = p.addRegister(f, "a");
    const uint32_t acc = p.addRegister(f, "acc");
    IRSection* body = p.newSection(IRS_SEQUENCE);
    body->beginInstruction(INPUT, 1, 0);
    body->addOperand(a);
    body->endInstruction();
    body->emit(MOV, acc, fc(0.0f));
    for (int64_t k = 0; k < blocks; ++k) {
        const uint32_t x = p.addRegister(f, "x");
        const uint32_t y = p.addRegister(f, "y");
        const uint32_t c = p.addRegister(b, "$condp");
        const uint32_t i = p.addRegister(n, "i");
        const uint32_t loopp = p.addRegister(b, "$loopp");
        body->emit(ADDf, x, a, fc(static_cast<float>(k)));
        body->emit(CMPGTf, c, x, fc(1.0f));
        IRSection* then = p.newSection(IRS_COND);
        then->addPredicate(c, false);
        then->emit(MULf, y, x, fc(2.0f));
        then->emit(MOV, i, ic(0));
        then->emit(MOV, loopp, p.boolConstant(true));
        IRSection* loop = p.newSection(IRS_LOOP);
        loop->addPredicate(loopp, false);
        loop->emit(ADDf, y, y, x);
        loop->emit(ADDi, i, i, ic(1));
        loop->emit(CMPLTi, loopp, i, ic(4));
        loop->emit(SRELOOP);
        then->emitSources(SLOOP, p.sectionConstant(loop));
        then->emit(EXITCOND);
        IRSection* otherwise = p.newSection(IRS_COND);
        otherwise->addPredicate(c, true);
        otherwise->emit(MOV, y, fc(3.0f));
        otherwise->emit(EXITCOND);
        body->emitSources(SCOND, p.sectionConstant(then));
        body->emitSources(SCOND, p.sectionConstant(otherwise));
        body->emit(ADDf, acc, acc, y);
    }
    body->emitSources(RETURN, acc);
    return program;
}

void BM_OptimizeAndFinalPass(benchmark::State& state)
{
    IRTypeRegistry registry;
    std::unique_ptr<IRProgram> program;
    for (auto _ : state) {
        // Freeing the last program is not the optimiser's time.
        state.PauseTiming();
        program.reset();
        program = generatedProgram(registry, state.range(0));
        state.ResumeTiming();
        program->optimize(true);
        program->finalPass();
        benchmark::DoNotOptimize(program->getSections().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OptimizeAndFinalPass)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// Each step alone, the steps before it untimed: which one grows faster than the blocks.
template <int Step>
void BM_OptimiserStep(benchmark::State& state)
{
    IRTypeRegistry registry;
    std::unique_ptr<IRProgram> program;
    for (auto _ : state) {
        state.PauseTiming();
        program.reset();
        program = generatedProgram(registry, state.range(0));
        if (Step > 0)
            program->eliminateEarlyReturns();
        if (Step > 1) {
            program->getSections().front()->normalize();
            program->formState = IRFS_AssemblerCodeNormalized;
        }
        if (Step > 2)
            program->renumberRegs();
        if (Step > 3)
            program->simplify(true);
        state.ResumeTiming();
        switch (Step) {
        case 0: program->eliminateEarlyReturns(); break;
        case 1: program->getSections().front()->normalize(); break;
        case 2: program->renumberRegs(); break;
        case 3: program->simplify(true); break;
        default: program->finalPass(); break;
        }
        benchmark::DoNotOptimize(program->getSections().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OptimiserStep<0>)->Name("BM_EarlyReturns")->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimiserStep<1>)->Name("BM_Normalize")->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimiserStep<2>)->Name("BM_RenumberRegs")->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimiserStep<3>)->Name("BM_Simplify")->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OptimiserStep<4>)->Name("BM_FinalPass")->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_DeepCopyProgram(benchmark::State& state)
{
    IRTypeRegistry registry;
    const std::unique_ptr<IRProgram> source = generatedProgram(registry, state.range(0));
    std::unique_ptr<IRProgram> program;
    for (auto _ : state) {
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
        program = std::make_unique<IRProgram>(&registry, "f", "f$", nullptr);
        program->importEntrySection(*source);
        benchmark::DoNotOptimize(program->getSections().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DeepCopyProgram)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// A fragment program of N blocks, each with constants of its own, a branch on the argument,
// a loop of 4 rounds and a call of a helper:
//   x = a + k; y = x > k2 ? x * 2 : k3; for 4 rounds y += x * k4; acc += scale(y, k5);
// With the loop in the block, early-return elimination guards every later block behind
// it, so the HSSA form hands all their values through N nested sections (quadratic in
// size before the first round of the simplifier). The second shape has the loop of 4 in
// the helper, which is counted, unrolled and copied into every block.
std::string blockSource(int64_t blocks, bool loopInBlock)
{
    std::string source = loopInBlock ? "float scale(float v, float k) { return v * k + 1.0; }\n"
                                     : "float scale(float v, float k) { float s = v; for (int i = 0; i < 4; i++)"
                                       " { s += v * k; } return s; }\n";
    source += "float4 main_fp(float a) : COLOR0 {\n    float acc = 0.0;\n";
    for (int64_t k = 0; k < blocks; ++k) {
        const std::string n = std::to_string(k);
        source += "    { float x = a + " + n + ".25; float y = 0.0; if (x > " + n + ".5) { y = x * 2.0; } else { y = " +
                  n + ".75; }\n";
        if (loopInBlock)
            source += "      for (int i = 0; i < 4; i++) { y += x * " + n + ".125; }\n";
        source += "      acc += scale(y, " + n + ".375); }\n";
    }
    return source + "    return float4(acc, acc, acc, 1.0);\n}\n";
}

struct CompiledBlocks
{
    explicit CompiledBlocks(int64_t blocks, bool loopInBlock)
    {
        harness.compile(blockSource(blocks, loopInBlock));
        program = harness.program("main_fp");
    }
    test::CodegenHarness harness;
    IRProgram* program = nullptr;
};

void BM_OptimizeAndFinalPassOfBlocks(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto compiled = std::make_unique<CompiledBlocks>(state.range(0), state.range(1) != 0);
        state.ResumeTiming();
        compiled->program->optimize(true);
        compiled->program->finalPass();
        benchmark::DoNotOptimize(compiled->program->getSections().size());
        state.PauseTiming();
        compiled.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_OptimizeAndFinalPassOfBlocks)->Args({250, 0})->Args({500, 0})->Args({1000, 0})->Args({50, 1})->Args({100, 1})->Unit(benchmark::kMillisecond);

// The baseline: one deep copy of the generated program.
void BM_DeepCopyOfBlocks(benchmark::State& state)
{
    CompiledBlocks compiled(state.range(0), state.range(1) != 0);
    for (auto _ : state) {
        auto copy = std::make_unique<IRProgram>(&compiled.harness.registry, "f", "f$", nullptr);
        copy->importEntrySection(*compiled.program);
        benchmark::DoNotOptimize(copy->getSections().size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DeepCopyOfBlocks)->Args({250, 0})->Args({500, 0})->Args({1000, 0})->Args({50, 1})->Args({100, 1})->Unit(benchmark::kMillisecond);

// The same work pass by pass, as the simplifier runs them; each pass's time is a counter.
void BM_PassesOfBlocks(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    double forms = 0, inlining = 0, folding = 0, branches = 0, common = 0, scalar = 0, tail = 0, final = 0;
    // The size of the simplifier's input: with a loop in every block it grows with the square
    // of the blocks, as the HSSA form hands every later block's values through each nesting.
    double hssaWords = 0;
    auto timed = [](double& total, auto&& work) {
        const Clock::time_point start = Clock::now();
        work();
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto compiled = std::make_unique<CompiledBlocks>(state.range(0), state.range(1) != 0);
        state.ResumeTiming();
        IRProgram& p = *compiled->program;
        IRTypeRegistry& registry = compiled->harness.registry;
        timed(forms, [&] {
            p.eliminateEarlyReturns();
            p.getSections().front()->normalize();
            p.formState = IRFS_AssemblerCodeNormalized;
            p.renumberRegs();
        });
        for (const std::unique_ptr<IRSection>& section : p.getSections())
            for (const uint32_t* instruction : section->getInstructions())
                hssaWords += irInstructionLength(instruction);
        for (bool changed = true; changed;) {
            timed(inlining, [&] {
                for (size_t i = 0; i < p.getSections().size(); ++i)
                    doInlining(*p.getSections()[i], registry);
            });
            timed(folding, [&] {
                std::vector<IRValueInfo> values(p.getRegisters().getSlotCount()), outputs;
                executeConstantFolding(*p.getSections().front(), values, {}, outputs, true, true);
            });
            timed(branches, [&] {
                changed = p.getSections().front()->foldBranches(true);
                changed = p.getSections().front()->simplifyControlFlow() || changed;
            });
            for (size_t i = 0; i < p.getSections().size(); ++i) {
                IRSection& section = *p.getSections()[i];
                timed(common, [&] { changed = section.eliminateCommonSubexpressions() || changed; });
                timed(inlining, [&] { changed = doInlining(section, registry) || changed; });
                timed(scalar, [&] { changed = scalarize(section) || changed; });
            }
        }
        timed(tail, [&] { p.simplify(true); });
        timed(final, [&] { p.finalPass(); });
        state.PauseTiming();
        compiled.reset();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["forms_ms"] = forms / n;
    state.counters["inline_ms"] = inlining / n;
    state.counters["fold_ms"] = folding / n;
    state.counters["branches_ms"] = branches / n;
    state.counters["cse_ms"] = common / n;
    state.counters["scalarize_ms"] = scalar / n;
    state.counters["sweep_ms"] = tail / n;
    state.counters["final_ms"] = final / n;
    state.counters["hssa_words"] = hssaWords / n;
}
BENCHMARK(BM_PassesOfBlocks)->Args({250, 0})->Args({500, 0})->Args({1000, 0})->Args({50, 1})->Args({100, 1})->Unit(benchmark::kMillisecond);

// Common subexpressions alone on one section of many equal operations: the keyed pass
// against the plain pairwise rule.
std::unique_ptr<IRProgram> equalOperations(IRTypeRegistry& registry, int64_t count)
{
    auto program = std::make_unique<IRProgram>(&registry, "f", "f$", nullptr);
    const IRType* f = registry.basicType(IRCK_Float);
    const uint32_t a = program->addRegister(f, "a"), b = program->addRegister(f, "b");
    IRSection* body = program->newSection(IRS_SEQUENCE);
    body->beginInstruction(INPUT, 2, 0);
    body->addOperand(a);
    body->addOperand(b);
    body->endInstruction();
    std::vector<uint32_t> results;
    uint32_t last = a;
    for (int64_t k = 0; k < count; ++k) {
        // Pairs of equal sums, each read by the next, so every merge renames a later read.
        const uint32_t x = program->addRegister(f, nullptr), y = program->addRegister(f, nullptr);
        body->emit(ADDf, x, last, b);
        body->emit(ADDf, y, last, b);
        body->emit(MULf, last = program->addRegister(f, nullptr), x, y);
    }
    body->emitSources(RETURN, last);
    program->formState = IRFS_AssemblerCodeHssa;
    return program;
}

template <bool Keyed>
void BM_CommonSubexpressions(benchmark::State& state)
{
    IRTypeRegistry registry;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<IRProgram> program = equalOperations(registry, state.range(0));
        state.ResumeTiming();
        IRSection& section = *program->getSections().front();
        benchmark::DoNotOptimize(Keyed ? section.eliminateCommonSubexpressions()
                                       : eliminateCommonSubexpressionsPairwise(section));
        state.PauseTiming();
        program.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CommonSubexpressions<true>)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommonSubexpressions<false>)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Instruction memory alone: the program's pool against one heap block per instruction, on
// the passes' pattern of many small instructions freed and made again in mixed order.
template <bool Pooled>
void BM_InstructionMemory(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    std::vector<uint32_t> sizes(count);
    for (size_t i = 0; i < count; ++i)
        sizes[i] = 3 + static_cast<uint32_t>((i * 2654435761u) >> 28) % 6;
    std::vector<uint32_t*> live(count);
    for (auto _ : state) {
        IRInstructionPool pool;
        auto allocate = [&](uint32_t words) { return Pooled ? pool.allocate(words) : new uint32_t[words]; };
        auto release = [&](uint32_t* words) {
            if (Pooled)
                pool.release(words);
            else
                delete[] words;
        };
        for (size_t i = 0; i < count; ++i)
            (live[i] = allocate(sizes[i]))[0] = static_cast<uint32_t>(i);
        // Every other one is rewritten into a new instruction, as a pass rebuilding a list does.
        for (size_t i = 0; i < count; i += 2) {
            release(live[i]);
            (live[i] = allocate(sizes[(i + 7) % count]))[0] = static_cast<uint32_t>(i);
        }
        for (size_t i = count; i-- > 0;)
            release(live[i]);
        benchmark::DoNotOptimize(live.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_InstructionMemory<true>)->Name("BM_InstructionPool")->Arg(10000)->Arg(100000);
BENCHMARK(BM_InstructionMemory<false>)->Name("BM_InstructionHeap")->Arg(10000)->Arg(100000);
} // namespace
