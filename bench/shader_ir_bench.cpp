// Adding distinct constants to a program against pushing the same records into a plain
// vector; twice the entries should cost about twice the time, not four times.
#include "base/shader/ir/IRProgram.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
IRConstant constantNumber(int64_t i)
{
    IRConstant c;
    // Alternate kinds so that floats, ints and swizzles all reach the index.
    switch (i % 3) {
    case 0:
        static_cast<IRValue&>(c) = IRValue::makeFloat(static_cast<float>(i) * 0.25f);
        break;
    case 1:
        static_cast<IRValue&>(c) = IRValue::makeInt(static_cast<int32_t>(i));
        break;
    default:
        c.kind = IRCK_Swizzle;
        c.payload.swizzle = static_cast<uint32_t>(i);
        break;
    }
    return c;
}

void BM_AddConstant(benchmark::State& state)
{
    const int64_t count = state.range(0);
    IRTypeRegistry registry;
    for (auto _ : state) {
        IRProgram program(&registry, "f", "f$", nullptr);
        for (int64_t i = 1; i <= count; ++i)
            benchmark::DoNotOptimize(program.addConstant(constantNumber(i)));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_AddConstant)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_VectorPush(benchmark::State& state)
{
    const int64_t count = state.range(0);
    for (auto _ : state) {
        std::vector<IRConstant> constants;
        for (int64_t i = 1; i <= count; ++i)
            constants.push_back(constantNumber(i));
        benchmark::DoNotOptimize(constants.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_VectorPush)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
} // namespace
