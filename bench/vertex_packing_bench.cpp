// Packing a triangle set's float streams into the interleaved device layout (16-bit
// normals, tangents and texture coordinates, byte colours) at upload, against memcpy of
// the same packed bytes (every level must pack them alike) and of the source floats, on
// meshes of 10k and 100k vertices.
#include "engine/geometry/TriangleSet.h"
#include "engine/scene/VertexFormatUtil.h"

#include "bench/BenchCheck.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Times the packing of a generated triangle set into device vertices and sets it beside two plain
// copies, one of the packed bytes and one of as many bytes as the source floats take. Sets and
// output buffers are made before the timed loops, so those hold just the packing or the copy. The
// runs at a forced level first compare their bytes with the default level's, and the copy of
// packed bytes is checked in the same way.
constexpr uint32_t Format = TriangleSet::FormatNormals | TriangleSet::FormatTexCoords0 | TriangleSet::FormatColors |
                            TriangleSet::FormatTangents;
// Floats per vertex of that format: position, normal, tangent, uv, colour.
constexpr uint32_t SourceFloats = 3 + 3 + 4 + 2 + 4;

// The fixed seed makes two sets of the same count equal, which the byte comparison between
// separately built sets depends on.
std::unique_ptr<TriangleSet> makeSet(uint32_t count)
{
    auto owned = std::make_unique<TriangleSet>();
    TriangleSet& set = *owned;
    set.allocateVertices(count, Format);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (uint32_t v = 0; v < count; ++v) {
        set.setPosition(Vector3(unit(rng) * 50.0f, unit(rng) * 50.0f, unit(rng) * 50.0f), v);
        // The components are drawn independently, so these normals do not have unit length.
        set.setNormal(Vector3(unit(rng), unit(rng), unit(rng)), v);
        const float tangent[4] = {unit(rng), unit(rng), unit(rng), 1.0f};
        set.setTangent(tangent, v);
        // Coordinates reach from -4 to 4, so the packing also meets values outside 0 to 1.
        const float uv[2] = {unit(rng) * 4.0f, unit(rng) * 4.0f};
        set.setTexCoord(0, uv, v);
        const float color[4] = {0.5f, 0.25f, 1.0f, 1.0f};
        set.setColor(color, v);
    }
    return owned;
}

// The packed bytes of the default level.
std::vector<uint8_t> packed(uint32_t count)
{
    const std::unique_ptr<TriangleSet> set = makeSet(count);
    // The same flag goes to the size query and to the packing call, so that the buffer fits the
    // layout written into it.
    std::vector<uint8_t> out(static_cast<size_t>(count) * VertexFormatUtil::getPackedVertexSize(Format, true));
    VertexFormatUtil::createBuffersFromTriangleSet(*set, true, out.data());
    return out;
}

void BM_PackVertices(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    const std::unique_ptr<TriangleSet> set = makeSet(count);
    std::vector<uint8_t> out(static_cast<size_t>(count) * VertexFormatUtil::getPackedVertexSize(Format, true));
    for (auto _ : state) {
        VertexFormatUtil::createBuffersFromTriangleSet(*set, true, out.data());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler assume that the packed bytes are read, so the stores of each pass
        // have to be carried out.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    // Counts the packed bytes written, not the floats read.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

// Each instruction set's kernels forced, beside the default (the widest the processor runs).
void BM_PackVerticesAtLevel(benchmark::State& state)
{
    const auto level = static_cast<VertexFormatUtil::PackingLevel>(state.range(0));
    // Has to come before the first packing call at this level, since instructions the processor
    // lacks would end the whole process.
    if (!VertexFormatUtil::isPackingLevelSupported(level)) {
        state.SkipWithError("level not supported by this processor");
        return;
    }
    const auto count = static_cast<uint32_t>(state.range(1));
    const std::unique_ptr<TriangleSet> set = makeSet(count);
    std::vector<uint8_t> out(static_cast<size_t>(count) * VertexFormatUtil::getPackedVertexSize(Format, true));
    VertexFormatUtil::createBuffersFromTriangleSet(*set, true, out.data(), level);
    // Both buffers come from equal sets, so they can be compared byte for byte; a mismatch ends
    // the run before anything is timed.
    if (!benchCheck(state, out == packed(count), "this level packs other bytes than the default"))
        return;
    for (auto _ : state) {
        VertexFormatUtil::createBuffersFromTriangleSet(*set, true, out.data(), level);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

void BM_MemcpyPackedBytes(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    const std::vector<uint8_t> in = packed(count);
    const size_t size = in.size();
    std::vector<uint8_t> out(size);
    std::memcpy(out.data(), in.data(), size);
    if (!benchCheck(state, out == in, "the copy differs from the packed bytes"))
        return;
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_MemcpySourceFloats(benchmark::State& state)
{
    const auto count = static_cast<uint32_t>(state.range(0));
    const size_t size = static_cast<size_t>(count) * SourceFloats * sizeof(float);
    // A plain copy does not depend on the content, so a constant fill is enough. 16 floats make 64
    // bytes a vertex, or 640000 bytes for 10000 vertices.
    std::vector<uint8_t> in(size, 1);
    std::vector<uint8_t> out(size);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
    // These are source bytes, so the byte rate does not compare directly with that of the packing
    // runs; items per second does, as it counts vertices in each benchmark here.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
} // namespace

BENCHMARK(BM_PackVertices)->Arg(10000)->Arg(100000);
// Three levels times two sizes give six runs. The level arrives as range(0) and the vertex count
// as range(1), so the order of the two lists must match the function's reads.
BENCHMARK(BM_PackVerticesAtLevel)
    ->ArgNames({"level", "vertices"})
    ->ArgsProduct({{static_cast<int64_t>(VertexFormatUtil::PackingLevel::Sse2),
                    static_cast<int64_t>(VertexFormatUtil::PackingLevel::Avx2),
                    static_cast<int64_t>(VertexFormatUtil::PackingLevel::Avx512)},
                   {10000, 100000}});
BENCHMARK(BM_MemcpyPackedBytes)->Arg(10000)->Arg(100000);
BENCHMARK(BM_MemcpySourceFloats)->Arg(10000)->Arg(100000);
