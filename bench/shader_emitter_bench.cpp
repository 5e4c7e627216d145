// The code emitter printing a finished stage function of N and 2N blocks as HLSL and GLSL,
// against the intermediate code's own listing of the same program (one line per
// instruction, the plainest print of it); twice the blocks should cost about twice the time.
#include "base/render/ConstantBufferLayout.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/ShaderCodeEmitter.h"
#include "base/string/ChunkedTextBuffer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace IROp;

namespace
{
// Per block: x = a * k + acc; if (x > 1) y = x * 2 else y = 3; acc += y. Every x and y
// carries the same source name, so the printer's name search is part of what is measured.
std::unique_ptr<IRProgram> finishedProgram(IRTypeRegistry& registry, int64_t blocks)
{
    auto program = std::make_unique<IRProgram>(&registry, "f", "f$", nullptr);
    IRProgram& p = *program;
    const IRType* f = registry.basicType(IRCK_Float);
    const IRType* b = registry.basicType(IRCK_Bool);
    auto fc = [&](float v) { return constantOperand(p.addConstantValue(IRValue::makeFloat(v))); };
    p.addParameter("$rv", f, 8);
    p.addParameter("a", f, 7);
    const uint32_t rv = p.addRegister(f, "$rv");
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
        const uint32_t t = p.addRegister(f, nullptr);
        body->emit(MULf, t, a, fc(static_cast<float>(k) + 0.5f));
        body->emit(ADDf, x, t, acc);
        body->emit(CMPGTf, c, x, fc(1.0f));
        IRSection* then = p.newSection(IRS_COND);
        then->addPredicate(c, false);
        then->emit(MULf, y, x, fc(2.0f));
        then->emit(EXITCOND);
        IRSection* otherwise = p.newSection(IRS_COND);
        otherwise->addPredicate(c, true);
        otherwise->emit(MOV, y, fc(3.0f));
        otherwise->emit(EXITCOND);
        body->emitSources(SCOND, p.sectionConstant(then));
        body->emitSources(SCOND, p.sectionConstant(otherwise));
        body->emit(ADDf, acc, acc, y);
    }
    body->emit(MOV, rv, acc);
    body->emitSources(RETURN, rv);
    program->optimize(true);
    program->finalPass();
    return program;
}

void emitAs(benchmark::State& state, ShaderTargetKind kind)
{
    IRTypeRegistry registry;
    const std::unique_ptr<IRProgram> program = finishedProgram(registry, state.range(0));
    const std::vector<ConstantBufferLayout> buffers;
    const std::vector<ShaderResourceBinding> resources;
    size_t bytes = 0;
    for (auto _ : state) {
        ChunkedTextBuffer out, reserved;
        const bool ok = ShaderCodeEmitter::emitProgram(*program, out, reserved, buffers, kind, resources,
                                                       ShaderOutputUsage(), true);
        std::string text;
        out.toString(text);
        bytes = text.size();
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_EmitHlsl(benchmark::State& state) { emitAs(state, SHADER_TARGET_HLSL); }
void BM_EmitGlsl(benchmark::State& state) { emitAs(state, SHADER_TARGET_GLSL); }

void BM_DumpListing(benchmark::State& state)
{
    IRTypeRegistry registry;
    const std::unique_ptr<IRProgram> program = finishedProgram(registry, state.range(0));
    for (auto _ : state) {
        ChunkedTextBuffer out;
        program->dump(out);
        std::string text;
        out.toString(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(BM_EmitHlsl)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmitGlsl)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DumpListing)->Arg(500)->Arg(1000)->Unit(benchmark::kMicrosecond);
} // namespace
