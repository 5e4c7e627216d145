// Density-map files of a 4096 x 4096 field map of 12 channels in 3 compression ranges: the
// BDM load against reading the file and making the same chunk allocations, the BDM write
// with recompression (the hitch of a background-save prepare), and the brle decode against
// a plain loop writing the same runs into a byte array. Each checks its output once after
// the timed loop.
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/io/RLEUtil.h"
#include "base/misc/BitVector.h"
#include "engine/densitymap/ChunkedBitSquare.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr uint32_t NumChannels = 12;
constexpr uint32_t ValueMask = (1u << NumChannels) - 1;
constexpr uint32_t Side = 4096;
// Channels at which the second and third ranges begin, which splits the twelve into 0-3, 4-7 and
// 8-11.
constexpr uint32_t Firsts[2] = {4, 8};

// Fields of 128 texels, each with 2 to 4 values in bands of 8 texels.
uint32_t fieldTexel(uint32_t x, uint32_t y)
{
    const uint32_t field = (x / 128) * 31 + (y / 128) * 17;
    const uint32_t count = 2 + field % 3;
    return ((field * 0x9e37u) + ((x / 8 + y / 8) % count) * 0x111u) & ValueMask;
}

std::unique_ptr<BitVector> fieldBits(uint32_t width, uint32_t height)
{
    auto bits = std::make_unique<BitVector>(width * height * NumChannels, true, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Texels lie row by row, twelve bits each, lowest bit first: x = 1, y = 1 at width
            // 4096 starts at bit 4097 * 12 = 49164. The largest map needs 201326592 bits, which
            // still fits in 32 bits.
            const uint32_t v = fieldTexel(x, y), at = (x + y * width) * NumChannels;
            for (uint32_t b = 0; b < NumChannels; ++b)
                bits->setBit(at + b, ((v >> b) & 1) != 0);
        }
    return bits;
}

std::string tempPath(const char* name)
{
    // The process id keeps two runs at the same time from overwriting or removing each other's
    // files.
    return "/tmp/density_map_files_bench_" + std::to_string(getpid()) + "_" + name;
}

// Holds one map in three forms: the live store, its file image in memory and the same image on
// disk. The image and the file stay as built, while BM_WriteBdmRecompress changes the store and
// puts its values back.
struct BdmFixture
{
    std::unique_ptr<ChunkedBitSquare> store;
    std::string path;
    std::vector<uint8_t> bytes;

    BdmFixture()
    {
        // Registered before any benchmark calls loadFromFile, which needs a loader able to open
        // the native path.
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10));
        store = std::make_unique<ChunkedBitSquare>(NumChannels, 3, Firsts);
        store->setFromBitVector(Side, *fieldBits(Side, Side), Side);
        uint32_t length = 0;
        const std::unique_ptr<uint8_t[]> image = store->writeBdm(length, true);
        bytes.assign(image.get(), image.get() + length);
        path = tempPath("fields.bdm");
        ChunkedBitSquare::writeBdmBuffer(path.c_str(), image.get(), length);
    }
    ~BdmFixture() { std::remove(path.c_str()); }
};

BdmFixture& bdm()
{
    // Built on the first call and shared by the BDM benchmarks, which all call bdm() ahead of
    // their timed loop so that the costly setup is not measured. Its destructor removes the file
    // at exit.
    static BdmFixture fixture;
    return fixture;
}

void BM_BdmLoad(benchmark::State& state)
{
    BdmFixture& f = bdm();
    // Kept across iterations, so every load after the first replaces a map that is already filled,
    // and releasing the old contents counts as part of the load.
    ChunkedBitSquare loaded(NumChannels, 3, Firsts);
    for (auto _ : state)
        benchmark::DoNotOptimize(loaded.loadFromFile(f.path.c_str()));
    uint32_t length = 0;
    // Written without recompression, so the image shows the chunks as they were loaded. A chunk
    // loaded at another size would change the bytes even if its texels were right.
    const std::unique_ptr<uint8_t[]> again = loaded.writeBdm(length, false);
    if (length != f.bytes.size() || std::memcmp(again.get(), f.bytes.data(), length) != 0)
        state.SkipWithError("the loaded map differs");
}
BENCHMARK(BM_BdmLoad)->Unit(benchmark::kMillisecond);

// The file read whole, and one block of each record's chunk size made and freed.
void BM_BdmReadFilePlusAllocations(benchmark::State& state)
{
    BdmFixture& f = bdm();
    std::vector<uint8_t> data;
    std::vector<void*> blocks;
    size_t made = 0;
    for (auto _ : state) {
        FILE* file = std::fopen(f.path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        data.resize(size_t(std::ftell(file)));
        std::fseek(file, 0, SEEK_SET);
        benchmark::DoNotOptimize(std::fread(data.data(), 1, data.size(), file));
        std::fclose(file);
        // Walks the records after the 11 leading bytes. Each has a byte for bits per texel, a byte
        // for the count, 2 * count further bytes, then the texels: 32 * 32 / 8 = 128 bytes per
        // bit. With bits = 2 and count = 3 the step is 2 + 6 + 256 = 264 bytes.
        for (size_t at = 8 + 3; at < data.size();) {
            const uint32_t bits = data[at], count = data[at + 1];
            blocks.push_back(::operator new(ChunkedBitSquareChunk::blockSize(bits)));
            at += 2 + 2 * count + 128 * bits;
        }
        made = blocks.size();
        // Blocks are freed only after all have been made, so they are alive together as the chunks
        // of a loaded map are. Clearing the vector keeps its capacity for the next iteration.
        for (void* block : blocks)
            ::operator delete(block);
        blocks.clear();
    }
    // One block per 32 x 32 chunk and range: 128 * 128 * 3 = 49152. A wrong step in the walk would
    // give another number.
    if (data != f.bytes || made != size_t(Side / 32) * (Side / 32) * 3)
        state.SkipWithError("the file or the allocations differ");
}
BENCHMARK(BM_BdmReadFilePlusAllocations)->Unit(benchmark::kMillisecond);

// Every chunk recompressed and the file image built, as a background-save prepare does.
void BM_WriteBdmRecompress(benchmark::State& state)
{
    BdmFixture& f = bdm();
    uint32_t length = 0;
    for (auto _ : state) {
        // Written texels leave chunks a size up, as the frames between two saves do.
        state.PauseTiming();
        // One texel in every chunk is enough. The XOR with 0x111 flips the lowest bit of each
        // four-bit range, so all three ranges receive a changed value; the second pass restores
        // the original. This is repeated in each iteration because the previous writeBdm has
        // already recompressed the chunks.
        for (uint32_t y = 0; y < Side; y += 32)
            for (uint32_t x = 0; x < Side; x += 32)
                ChunkedBitSquare::writeValue(f.store.get(), x, y, 0, NumChannels, fieldTexel(x, y) ^ 0x111u);
        for (uint32_t y = 0; y < Side; y += 32)
            for (uint32_t x = 0; x < Side; x += 32)
                ChunkedBitSquare::writeValue(f.store.get(), x, y, 0, NumChannels, fieldTexel(x, y));
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.store->writeBdm(length, true));
    }
    // The texels are back at their original values, so recompression must reach the fixture's
    // length again. Only the length is compared here, not the bytes.
    if (length != f.bytes.size())
        state.SkipWithError("the written file differs");
}
BENCHMARK(BM_WriteBdmRecompress)->Unit(benchmark::kMillisecond);

// Run data served from memory, as the 8 KB read-ahead of a file would.
class MemoryRunFile : public File
{
public:
    explicit MemoryRunFile(const std::string& bytes) : m_bytes(bytes) {}
    bool isOpen() const override { return true; }
    int32_t read(void* buffer, uint32_t count) override
    {
        // The position never exceeds the size, since seek clamps it and read advances by at most
        // what is left, so the subtraction cannot wrap. Near the end the read is short, and at the
        // end it returns 0.
        const size_t n = std::min<size_t>(count, m_bytes.size() - m_position);
        std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        return int32_t(n);
    }
    int32_t write(const void*, uint32_t) override { return -1; }
    bool seek(uint64_t position) override
    {
        m_position = std::min<size_t>(position, m_bytes.size());
        return true;
    }
    int64_t tell() override { return int64_t(m_position); }
    int64_t getSize() override { return int64_t(m_bytes.size()); }
    bool isEof() override { return m_position >= m_bytes.size(); }
    int64_t getModificationTime() override { return 0; }
    bool isBuffered() const override { return true; }

private:
    // A reference, not a copy, so making the file costs nothing in the timed loop. The string must
    // outlive the object; here it belongs to brle()'s static cache.
    const std::string& m_bytes;
    size_t m_position = 0;
};

struct BrleFixture
{
    std::string runData;
    uint32_t height;
};

// The run data of a map of 4096 columns and the given rows, through the engine's writer.
const BrleFixture& brle(uint32_t height)
{
    static std::map<uint32_t, BrleFixture> cache;
    // References into a std::map stay valid when other heights are added, so a returned fixture
    // can be kept. An empty runData marks an entry that has not been built yet.
    BrleFixture& f = cache[height];
    if (!f.runData.empty())
        return f;
    f.height = height;
    const std::string path = tempPath("fields.brle");
    RLEUtil::writeFile(path.c_str(), *fieldBits(Side, height), Side, height, NumChannels);
    FILE* file = std::fopen(path.c_str(), "rb");
    // Room for the largest file, cut down to what fread returns. The costliest runs are pairs,
    // three two-byte codes for two texels, or 3 bytes a texel against the 4 reserved.
    std::string bytes(size_t(RLEUtil::HeaderSize) + size_t(Side) * height * 4, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    std::remove(path.c_str());
    // The header is dropped because decode is given the run data alone.
    f.runData = bytes.substr(RLEUtil::HeaderSize);
    return f;
}

void decodeEngine(benchmark::State& state, uint32_t height)
{
    const BrleFixture& f = brle(height);
    const uint32_t numValues = Side * height;
    BitVector bits(numValues * NumChannels, true, 0);
    for (auto _ : state) {
        // A new file for each pass starts again at position 0.
        MemoryRunFile file(f.runData);
        RLEUtil::decode(file, uint32_t(f.runData.size()), 2, NumChannels, NumChannels, numValues, bits);
        benchmark::DoNotOptimize(bits.getPages()[0][0]);
    }
    // Steps of 13 and 7 share no factor with the band width of 8, so the samples fall on every
    // offset within a band while reading about one texel in 91.
    for (uint32_t y = 0; y < height; y += 13)
        for (uint32_t x = 0; x < Side; x += 7)
            if (ChunkedBitSquare::readBitVectorTexel(bits, Side, NumChannels, x, y) != fieldTexel(x, y)) {
                state.SkipWithError("a decoded texel differs");
                return;
            }
    state.SetItemsProcessed(int64_t(state.iterations()) * numValues);
}

void BM_BrleDecode(benchmark::State& state)
{
    decodeEngine(state, uint32_t(state.range(0)));
}
BENCHMARK(BM_BrleDecode)->Arg(Side)->Unit(benchmark::kMillisecond);

void BM_BrleDecodeGrowth(benchmark::State& state)
{
    decodeEngine(state, uint32_t(state.range(0)));
}
// Twice the rows means twice the texels, so if decoding time is linear in the map size, the two
// item rates should be about equal.
BENCHMARK(BM_BrleDecodeGrowth)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);

// The same runs, two-byte values into a plain byte array.
void BM_PlainRunLoopIntoBytes(benchmark::State& state)
{
    const BrleFixture& f = brle(uint32_t(state.range(0)));
    const uint32_t numValues = Side * f.height;
    std::vector<uint8_t> out(size_t(numValues) * 2);
    for (auto _ : state) {
        const uint8_t* in = reinterpret_cast<const uint8_t*>(f.runData.data());
        const size_t codes = f.runData.size() / 2;
        size_t k = 0;
        uint32_t j = 0, previous = 0;
        bool havePrevious = false;
        while (k < codes && j < numValues) {
            const uint32_t v = uint32_t(in[2 * k]) | uint32_t(in[2 * k + 1]) << 8;
            ++k;
            out[2 * j] = uint8_t(v);
            out[2 * j + 1] = uint8_t(v >> 8);
            ++j;
            // A repeated value announces a run: the codes after it say how many more copies
            // follow. The codes 5 5 3 7 give 5 twice, then three more, then 7. havePrevious is
            // needed because the first texel of the map is 0, the starting value of previous, and
            // must not be taken for a repeat.
            if (!havePrevious || v != previous) {
                havePrevious = true;
                previous = v;
                continue;
            }
            uint32_t count = 0, part;
            do {
                // A part of 0xFFFF means that another part follows, so 0xFFFF then 1 is 65536
                // copies, and exactly 65535 needs a closing 0. Past the end of the data a part
                // reads as 0, which ends the loop.
                part = k < codes ? uint32_t(in[2 * k]) | uint32_t(in[2 * k + 1]) << 8 : 0;
                ++k;
                count += part;
            } while (part == 0xFFFF);
            // Limits the run to the texels still missing, so that a count too large cannot write
            // beyond the output.
            count = std::min(count, numValues - j);
            for (uint32_t c = 0; c < count; ++c, ++j) {
                out[2 * j] = uint8_t(v);
                out[2 * j + 1] = uint8_t(v >> 8);
            }
            // After a run the next value starts afresh. Without this reset, the same value coming
            // next would be taken for a repeat and the code after it for a count.
            havePrevious = false;
        }
        benchmark::DoNotOptimize(out.data());
    }
    for (uint32_t y = 0; y < f.height; y += 13)
        for (uint32_t x = 0; x < Side; x += 7) {
            const size_t i = size_t(y) * Side + x;
            if ((uint32_t(out[2 * i]) | uint32_t(out[2 * i + 1]) << 8) != fieldTexel(x, y)) {
                state.SkipWithError("a decoded value differs");
                return;
            }
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * numValues);
}
BENCHMARK(BM_PlainRunLoopIntoBytes)->Arg(Side)->Unit(benchmark::kMillisecond);
} // namespace
