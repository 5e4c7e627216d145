// Loading a large shapes file (plain and protected) against reading the same plain file
// with read() and copying each record's index and vertex arrays into arrays of their own by
// plain loops (with the same index range check), which must give the same arrays.

#include "base/io/NativeFile.h"
#include "base/io/UGCProtection.h"
#include "engine/geometry/IndexedTriangleSet.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/IndexedTriangleSetGeometry.h"
#include "engine/scene/ShapesFileReader.h"

#include "bench/BenchCheck.h"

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
    // Words go out in the machine's byte order; wordAt reads them back the same way.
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
    // Pads the name to a multiple of four: mesh1 has 5 characters and gets 3 zero bytes, mesh10
    // has 6 and gets 2, and a length of 8 would get none.
    w.data.append((4 - name.size() % 4) % 4, '\0');
    w.u32(id);
    w.f32(0), w.f32(0), w.f32(0), w.f32(100);
    // A strip of 16384 vertices has 16382 triangles, so 49146 indices; the largest is 16383 and
    // fits 16 bits.
    const uint32_t numIndices = (VerticesPerRecord - 2) * 3;
    w.u32(numIndices), w.u32(1), w.u32(VerticesPerRecord), w.u32(0x3);
    w.u32(0), w.u32(VerticesPerRecord), w.u32(0), w.u32(numIndices), w.f32(1.0f);
    for (uint32_t t = 0; t + 2 < VerticesPerRecord; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint16_t index = static_cast<uint16_t>(t + k);
            w.data.append(reinterpret_cast<const char*>(&index), 2);
        }
    // Keeps the floats on a four-byte boundary after an odd number of indices; 49146 is even, so
    // nothing is added at this size.
    if (numIndices % 2 != 0)
        w.data.append(2, '\0');
    for (uint32_t v = 0; v < VerticesPerRecord; ++v)
        w.f32(float(v / 2)), w.f32(float(v % 2)), w.f32(0);
    for (uint32_t v = 0; v < VerticesPerRecord; ++v)
        w.f32(0), w.f32(1), w.f32(0);
    for (uint32_t v = 0; v < VerticesPerRecord; ++v)
        w.f32(float(v) / VerticesPerRecord), w.f32(float(v % 2));
    // copyArrays does not read this last word; it moves on by the record size. With it each
    // payload is 622652 bytes, as the names of all 32 records pad to 8 bytes.
    w.u32(0);
    return w.data;
}

class ShapesBenchFile
{
public:
    // The temporary file lives as long as the object. If mkstemp fails, path stays empty and size
    // 0, and the destructor removes nothing.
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
        // Goes to out directly, so the key index is not passed through the filter: 3 << 16 | 6 is
        // 0x30006, against 6 for a plain file.
        const uint32_t header = (protectedFile ? KeyIndex << 16 : 0) | 6;
        out.write(&header, 4);
        UGCProtection filter(KeyIndex, &out, false);
        // Both kinds of file are written by the same lines from here on. filter points at out and,
        // being declared later, is destroyed first.
        File& body = protectedFile ? static_cast<File&>(filter) : out;
        body.write(&NumRecords, 4);
        for (uint32_t r = 0; r < NumRecords; ++r) {
            const std::string payload = meshPayload(r + 1);
            const uint32_t type = 1, size = static_cast<uint32_t>(payload.size());
            body.write(&type, 4);
            body.write(&size, 4);
            body.write(payload.data(), size);
        }
        // This is the member, not the local of the same name in the loop above. A plain file comes
        // to 8 + 32 * (8 + 622652) = 19925128 bytes.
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
        // Queue and tables are new in each iteration, so nothing they hold carries over; their
        // destruction is timed with the load.
        StreamQueue queue;
        ShapesFileReader::Tables tables;
        if (!ShapesFileReader::read(file, "bench.shapes", &queue, tables) || tables.shapes.size() != NumRecords) {
            state.SkipWithError("load failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench.size));
}

// One mesh record's arrays as the plain loops copy them.
struct PlainMesh
{
    std::vector<uint16_t> indices;
    std::vector<float> positions, normals, texCoords;
};

uint32_t wordAt(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The records of a plain file of meshes with normals and one texture set; false on a bad index.
bool copyArrays(const std::vector<uint8_t>& file, std::vector<PlainMesh>& meshes)
{
    // Skips the header word. The offsets below follow meshPayload field by field, so a change of
    // layout there has to be made here too.
    const uint8_t* p = file.data() + 4;
    const uint32_t records = wordAt(p);
    p += 4;
    meshes.resize(records);
    for (uint32_t r = 0; r < records; ++r) {
        const uint32_t size = wordAt(p + 4);
        // Found before p moves into the record; p jumps here at the end, past the closing word
        // that the loops do not read.
        const uint8_t* next = p + 8 + size;
        p += 8;
        const uint32_t nameLength = wordAt(p);
        // Name length, name, its padding, the id and four floats: 4 + 5 + 3 + 4 + 16 = 32 bytes
        // for mesh1.
        p += 4 + nameLength + (4 - nameLength % 4) % 4 + 4 + 16;
        const uint32_t numIndices = wordAt(p), numSubsets = wordAt(p + 4), numVertices = wordAt(p + 8);
        p += 16 + numSubsets * 20;
        PlainMesh& mesh = meshes[r];
        mesh.indices.resize(numIndices);
        for (uint32_t i = 0; i < numIndices; ++i, p += 2) {
            const uint16_t index = static_cast<uint16_t>(p[0] | p[1] << 8);
            if (index >= numVertices)
                return false;
            mesh.indices[i] = index;
        }
        p += numIndices % 2 != 0 ? 2 : 0;
        // Takes p by reference, so each call goes on where the last one ended, and the three calls
        // must keep the file's order.
        auto floats = [&](std::vector<float>& out, uint32_t count) {
            out.resize(count);
            for (uint32_t i = 0; i < count; ++i, p += 4)
                std::memcpy(&out[i], p, 4);
        };
        floats(mesh.positions, numVertices * 3);
        floats(mesh.normals, numVertices * 3);
        floats(mesh.texCoords, numVertices * 2);
        p = next;
    }
    return true;
}

bool readFile(const std::string& path, std::vector<uint8_t>& buffer)
{
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    size_t total = 0;
    // buffer sets the length to read: once it is full, read is asked for 0 bytes and returns 0. An
    // error ends the loop too and leaves total short, which gives false.
    for (ssize_t n; (n = read(fd, buffer.data() + total, buffer.size() - total)) > 0;)
        total += static_cast<size_t>(n);
    close(fd);
    return total == buffer.size();
}

// The engine's sets hold the arrays the plain loops copy.
bool sameArrays(const ShapesBenchFile& bench)
{
    std::vector<uint8_t> buffer(bench.size);
    std::vector<PlainMesh> meshes;
    NativeFile file;
    file.open(bench.path.c_str(), FileAccessMode::Read);
    StreamQueue queue;
    ShapesFileReader::Tables tables;
    if (!readFile(bench.path, buffer) || !copyArrays(buffer, meshes) ||
        !ShapesFileReader::read(file, "bench.shapes", &queue, tables) || tables.shapes.size() != meshes.size())
        return false;
    uint32_t r = 0;
    for (const auto& [id, geometry] : tables.shapes) {
        const auto* shape = dynamic_cast<const IndexedTriangleSetGeometry*>(geometry);
        const IndexedTriangleSet* set = shape != nullptr ? shape->getIndexedTriangleSet() : nullptr;
        // Pairs sets and meshes by position and not by id. The payloads differ only in name and
        // id, so the arrays of all records are equal.
        const PlainMesh& mesh = meshes[r++];
        const uint32_t n = static_cast<uint32_t>(mesh.positions.size() / 3);
        // The counts are compared before the memory, so memcmp stays within both arrays.
        if (set == nullptr || set->getNumVertices() != n || set->getNumIndices() != mesh.indices.size() ||
            set->getIndices16() == nullptr ||
            std::memcmp(set->getIndices16(), mesh.indices.data(), mesh.indices.size() * 2) != 0 ||
            std::memcmp(set->getPositions(), mesh.positions.data(), n * 12) != 0 ||
            std::memcmp(set->getNormals(), mesh.normals.data(), n * 12) != 0 ||
            std::memcmp(set->getTexCoords(0), mesh.texCoords.data(), n * 8) != 0)
            return false;
    }
    return true;
}

void BM_ReadAndCopyArrays(benchmark::State& state)
{
    // A plain file, as copyArrays does not undo the protection.
    const ShapesBenchFile bench(false);
    if (!benchCheck(state, sameArrays(bench), "the copied arrays differ from the loaded sets"))
        return;
    std::vector<uint8_t> buffer(bench.size);
    for (auto _ : state) {
        // Allocated anew in each iteration, so the memory for the arrays is part of the cost; the
        // file buffer is reused.
        std::vector<PlainMesh> meshes;
        if (!readFile(bench.path, buffer) || !copyArrays(buffer, meshes)) {
            state.SkipWithError("copy failed");
            break;
        }
        benchmark::DoNotOptimize(meshes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench.size));
}

// Reads the file as readFile does but copies nothing out of the buffer, which leaves the cost of
// open, read and close.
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
    // Both buffers are written before the loop starts, so the copy does not pay for pages touched
    // for the first time.
    std::vector<char> from(bench.size, 1), to(bench.size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bench.size));
}
} // namespace

// Arg 0 loads the plain file, Arg 1 the protected one.
BENCHMARK(BM_ShapesFileLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndCopyArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyWholeFile)->Unit(benchmark::kMillisecond);
