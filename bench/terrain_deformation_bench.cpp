// One frame of the terrain deformation's solver (30 relaxation steps) on a 64 x 64 job: a
// flat pad raised out of rolling ground, the outside area around it still far from its
// limits. The baseline sweeps a plain 5-point stencil over the same 64 x 64 floats as often.
// The check: both runs visit the same grid as many times, and the job is still solving.
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "bench/BenchCheck.h"
#include "engine/terrain/TerrainDeformation.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainFileFormat.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t Side = 129;
constexpr uint32_t WeightMapSize = 256;
constexpr uint32_t Grid = 64;
constexpr uint32_t StepsPerFrame = 30;

// Both benchmarks share one instance. The constructor does the slow loading once, and start() then
// rebuilds only the deformation job.
struct Field
{
    Field()
    {
        // The samples stay within 20000 plus or minus 3200, that is 16800 to 23200, so the cast to
        // uint16_t cannot wrap.
        std::vector<uint16_t> heights(size_t(Side) * Side);
        for (uint32_t r = 0; r < Side; ++r)
            for (uint32_t c = 0; c < Side; ++c)
                heights[c + size_t(r) * Side] =
                    uint16_t(20000.0 + 3000.0 * std::sin(c * 0.11) * std::cos(r * 0.07) + 200.0 * std::sin(c * r * 0.3));
        ImageData record;
        record.width = record.height = Side;
        record.numChannels = 1;
        record.componentType = ImageComponentType::UNSIGNED_SHORT;
        record.imageFormat = ImageFormat::R;
        // The record only borrows the vector's memory, so heights has to live until the image is
        // saved below.
        record.data = reinterpret_cast<uint8_t*>(heights.data());
        record.dataSize = uint32_t(heights.size() * 2);
        // The vector starts zeroed, so after the three header words are copied in, the whole 256 x
        // 256 x 2 byte body is zero.
        std::vector<uint8_t> types(TerrainFileFormat::LodTypeMapHeaderSize + size_t(WeightMapSize) * WeightMapSize * 2);
        const uint32_t header[3] = {TerrainFileFormat::LodTypeMapMagic, TerrainFileFormat::LodTypeMapVersion,
                                    WeightMapSize};
        std::memcpy(types.data(), header, sizeof(header));
        // Both inputs live in memory-only files. Opening /proc/self/fd/N gives a new file offset
        // starting at 0, so a reader sees the whole content even though the write below leaves
        // typeFd's own offset at the end.
        const int heightsFd = memfd_create("heights", 0), typeFd = memfd_create("types", 0);
        const std::string heightsPath = "/proc/self/fd/" + std::to_string(heightsFd);
        const std::string typesPath = "/proc/self/fd/" + std::to_string(typeFd);
        // A failed write returns -1 and a short one a smaller count; either way written is false
        // and ok follows.
        const bool written = write(typeFd, types.data(), types.size()) == ssize_t(types.size());
        node = std::make_unique<TerrainTransformGroup>("terrain", TerrainDesc(), nullptr);
        NativeFileLoader native("", "", 10);
        // The manager gets the address of a local object, so the loader has to be removed again
        // before the constructor returns.
        FileManager::getInstance().addLoader(&native);
        BaseTerrain& t = node->getTerrain();
        t.setHeightScale(200.0f);
        t.setUnitsPerPixel(1.0f);
        // The chain stops at the first failure, and its order matters: the height image must be
        // saved before it is loaded, and both maps must be loaded before the height map is
        // applied.
        ok = written && ImageUtil::saveImageAs(heightsPath.c_str(), record, "heights.png") &&
             t.loadHeightMap(heightsPath.c_str()) && t.loadLodTypeMap(typesPath.c_str(), nullptr, false) &&
             t.applyHeightMap(true, true);
        FileManager::getInstance().removeLoader(&native);
        close(heightsFd);
        close(typeFd);
        deformation = std::make_unique<TerrainDeformation>(node.get());
        // Samples 40 to 83 plus the outside area of 8 and the job's margin: 64 x 64 samples.
        deformation->addLocalArea(nullptr, false, Vector3(40, 70, 40), Vector3(43, 0, 0), Vector3(0, 0, 43));
    }

    // A fresh job, as apply leaves it; false unless it is 64 x 64 and solving.
    bool start()
    {
        // cancel() drops whatever job the previous frame left half solved, so each apply() begins
        // at the same state and the frames are comparable.
        deformation->cancel();
        deformation->apply(true, nullptr, nullptr);
        return deformation->isBusy() && deformation->getJobWidth() == Grid && deformation->getJobHeight() == Grid;
    }

    bool ok = false;
    std::unique_ptr<TerrainTransformGroup> node;
    // Declared after node, so it is destroyed first: it was constructed from node's raw pointer.
    std::unique_ptr<TerrainDeformation> deformation;
};

Field& field()
{
    // Built on the first call, which both benchmarks make before their timed loop, so loading is
    // not measured.
    static Field f;
    return f;
}

void BM_TerrainDeformationRelaxFrame(benchmark::State& state)
{
    Field& f = field();
    if (!benchCheck(state, f.ok && f.start(), "a 64 x 64 job is solving"))
        return;
    uint32_t steps = 0;
    bool solving = true;
    for (auto _ : state) {
        // Rebuilding the job is kept off the clock; only the relaxation steps are timed. The
        // result of start() is not needed here, as the test after the steps covers a job that did
        // not run.
        state.PauseTiming();
        f.start();
        state.ResumeTiming();
        for (uint32_t s = 0; s < StepsPerFrame; ++s)
            f.deformation->relaxStep();
        benchmark::DoNotOptimize(f.deformation->getSamples());
        // One bad frame keeps solving false for the rest of the run. The iteration count must be
        // exactly 30, so a job that ended early cannot pass as a fast one.
        solving = solving && f.deformation->isBusy() && f.deformation->getIteration() == StepsPerFrame;
        steps += StepsPerFrame;
    }
    f.deformation->cancel();
    benchCheck(state, solving, "30 correcting steps a frame");
    // An item is one sample visited in one step: a frame counts 30 * 64 * 64 = 122880. The cast
    // comes first so that the product is formed in 64 bits.
    state.SetItemsProcessed(int64_t(steps) * Grid * Grid);
}

void BM_PlainStencilSweepFrame(benchmark::State& state)
{
    Field& f = field();
    if (!benchCheck(state, f.ok && f.start(), "a 64 x 64 job is solving"))
        return;
    std::vector<float> heights(Grid * Grid), next(Grid * Grid);
    // The samples belong to the job, so their heights are copied out before cancel() ends it.
    const TerrainDeformation::Sample* samples = f.deformation->getSamples();
    for (uint32_t i = 0; i < Grid * Grid; ++i)
        heights[i] = samples[i].newHeight;
    f.deformation->cancel();
    const std::vector<float> start = heights;
    uint32_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Every frame smooths the same starting heights rather than the already flattened result
        // of the last one.
        heights = start;
        state.ResumeTiming();
        for (uint32_t s = 0; s < StepsPerFrame; ++s) {
            for (uint32_t i = 0; i < Grid; ++i)
                for (uint32_t j = 0; j < Grid; ++j) {
                    // At the border the missing neighbour is replaced by the sample itself, which
                    // adds p - p = 0 to the sum, so nothing flows over the edge.
                    const uint32_t l = j > 0 ? j - 1 : j, r = j + 1 < Grid ? j + 1 : j;
                    const uint32_t u = i > 0 ? i - 1 : i, d = i + 1 < Grid ? i + 1 : i;
                    const float p = heights[j + i * Grid];
                    // With a factor of 0.2 the result is the mean of the five values: p = 10 among
                    // four neighbours of 20 gives 10 + 0.2 * (80 - 40) = 18.
                    next[j + i * Grid] = p + 0.2f * (heights[l + i * Grid] + heights[r + i * Grid] +
                                                     heights[j + u * Grid] + heights[j + d * Grid] - 4.0f * p);
                }
            // A sweep reads one array and writes the other, so no sample sees a neighbour already
            // updated in the same sweep. After the swap heights holds the newest values.
            heights.swap(next);
        }
        benchmark::DoNotOptimize(heights.data());
        steps += StepsPerFrame;
    }
    state.SetItemsProcessed(int64_t(steps) * Grid * Grid);
}
} // namespace

BENCHMARK(BM_TerrainDeformationRelaxFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainStencilSweepFrame)->Unit(benchmark::kMicrosecond);
