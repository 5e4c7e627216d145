// Loading a large shapes file (plain and protected) against reading the same bytes with
// read() and copying them with memcpy.

#include "base/io/NativeFile.h"
#include "base/io/UGCProtection.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/ShapesFileReader.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t NumRecords = 32;
constexpr uint32_t VerticesPerRecord = 16384;
constexpr uint32_t KeyIndex = 3;

struct Writer
{
    std::string data;
    void u32(uint32_t v) { data.append(reinterpret_cast<const char*>(&v), 4); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
};

// Meshes with normals and one texture set, triangles along a strip.
std::string meshPayload(uint32_t id)
{
    Writer w;
    const std::string name = "mesh" + std::to_string(id);
    w.u32(static_cast<uint32_t>(name.size()));
    w.data += name;
    w.data.append((4 - name.size() % 4) % 4, '\0');
    w.u32(id);
    w.f32(0), w.f32(0), w.f32(0), w.f32(100);
    const uint32_t numIndices = (VerticesPerRecord - 2) * 3;
    w.u32(numIndices), w.u32(1), w.u32(VerticesPerRecord), w.u32(0x3);
    w.u32(0), w.u32(VerticesPerRecord), w.u32(0), w.u32(numIndices), w.f32(1.0f);
    for (uint32_t t = 0; t + 2 < VerticesPerRecord; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint16_t index = static_cast<uint16_t>(t + k);
            w.data.append(reinterpret_cast<const char*>(&index), 2);
        }
    if (numIndices % 2 != 0)
        w.data.append(2, '\0');
    for (uint32_t v = 0; v < VerticesPerRecord; ++v)
        w.f32(float(v / 2)), w.f32(float(v % 2)), w.f32(0);
    for (uint32_t v = 0; v < VerticesPerRecord; ++v)
        w.f32(0), w.f32(1), w.f32(0);
    for (uint32_t v = 0; v < VerticesPerRecord; ++v)
        w.f32(float(v) / VerticesPerRecord), w.f32(float(v % 2));
    w.u32(0);
    return w.data;
}

class ShapesBenchFile
{
public:
    explicit ShapesBenchFile(bool protectedFile)
    {
        char pattern[] = "/tmp/engine-bench-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0)
            return;
        close(fd);
        path = pattern;
        NativeFile out;
        out.open(path.c_str(), FileAccessMode::Write);
        const uint32_t header = (protectedFile ? KeyIndex << 16 : 0) | 6;
        out.write(&header, 4);
        UGCProtection filter(KeyIndex, &out, false);
        File& body = protectedFile ? static_cast<File&>(filter) : out;
        body.write(&NumRecords, 4);
        for (uint32_t r = 0; r < NumRecords; ++r) {
            const std::string payload = meshPayload(r + 1);
            const uint32_t type = 1, size = static_cast<uint32_t>(payload.size());
            body.write(&type, 4);
            body.write(&size, 4);
            body.write(payload.data(), size);
        }
        size = static_cast<size_t>(out.tell());
    }
    ~ShapesBenchFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    std::string path;
    size_t size = 0;
};

void BM_ShapesFileLoad(benchmark::State& state)
{
    const ShapesBenchFile bench(state.range(0) != 0);
    for (auto _ : state) {
        NativeFile file;
        file.open(bench.path.c_str(), FileAccessMode::Read);
        StreamQueue queue;
        ShapesFileReader::Tables tables;
        if (!ShapesFileReader::read(file, "bench.shapes", &queue, tables) || tables.shapes.size() != NumRecords) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench.size));
}

void BM_ReadWholeFile(benchmark::State& state)
{
    const ShapesBenchFile bench(false);
    std::vector<char> buffer(bench.size);
    for (auto _ : state) {
        const int fd = open(bench.path.c_str(), O_RDONLY);
        size_t total = 0;
        for (ssize_t n; (n = read(fd, buffer.data() + total, buffer.size() - total)) > 0;)
            total += static_cast<size_t>(n);
        close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench.size));
}

void BM_MemcpyWholeFile(benchmark::State& state)
{
    const ShapesBenchFile bench(false);
    std::vector<char> from(bench.size, 1), to(bench.size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench.size));
}
} // namespace

BENCHMARK(BM_ShapesFileLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyWholeFile)->Unit(benchmark::kMillisecond);
