// Allocate/free churn of the Metal heaps against malloc/free. The frame is completed, so every
// free releases at once, as in a frame whose GPU work has finished.

#include "platform/ios/render/IOSMetalRenderDevice.h"
#include "platform/ios/render/MetalHeapManager.h"
#include "platform/linux/metal/MetalStandIn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
// A few allocations live at once, freed oldest first, so blocks and ranges are reused.
constexpr int Live = 8;

void BM_MetalHeapChurn(benchmark::State& state)
{
    mtl::standin::reset();
    IOSMetalRenderDevice device;
    if (!device.init(false)) {
        state.SkipWithError("no Metal device");
        return;
    }
    device.onFrameCompleted(device.getFrameCounter());
    MetalHeapManager& heap = *device.getHeapManager();
    const auto size = static_cast<uint32_t>(state.range(0));
    std::unique_ptr<MetalAllocation> ring[Live];
    int next = 0;
    for (auto _ : state) {
        heap.free(std::move(ring[next]));
        ring[next] = heap.allocate(size, 16, 0, 1);
        benchmark::DoNotOptimize(ring[next].get());
        next = (next + 1) % Live;
    }
    for (std::unique_ptr<MetalAllocation>& allocation : ring)
        heap.free(std::move(allocation));
}

void BM_MallocChurn(benchmark::State& state)
{
    const auto size = static_cast<size_t>(state.range(0));
    void* ring[Live] = {};
    int next = 0;
    for (auto _ : state) {
        std::free(ring[next]);
        ring[next] = std::malloc(size);
        benchmark::DoNotOptimize(ring[next]);
        next = (next + 1) % Live;
    }
    for (void* p : ring)
        std::free(p);
}

// Fixed classes, then variable ones.
void Sizes(benchmark::internal::Benchmark* b)
{
    for (int64_t size : {16, 256, 8192, 8193, 65536, 1048576, 2097152})
        b->Arg(size);
}
} // namespace

BENCHMARK(BM_MetalHeapChurn)->Apply(Sizes);
BENCHMARK(BM_MallocChurn)->Apply(Sizes);
