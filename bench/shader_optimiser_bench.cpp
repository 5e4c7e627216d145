// The optimiser's forms, compaction and final pass on programs of N and 2N independent
// blocks, against one deep copy of the same program; twice the blocks should cost about
// twice the time.
#include "base/shader/ir/IRProgram.h"

#include <benchmark/benchmark.h>

#include <memory>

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
} // namespace
