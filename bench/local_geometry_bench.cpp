// The per-frame cell pass of a local-geometry group over a 40 x 40 grid with nothing to build
// (every cell inside the view distance built, the ring queued), against a plain loop that
// computes the same two squared distances per cell over packed centres; the stored distances
// are checked against the loop's. And the whole-map recompute of a 1024 x 1024 LOD type map
// from two density-map mappings (a 4096 and a 1024 map, so 16 sub-positions per texel).
#include "bench/BenchCheck.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/RenderContext.h"
#include "engine/render/RenderStats.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/BxShape.h"
#include "engine/terrain/LocalGeometryTransformGroup.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainFileFormat.h"
#include "engine/terrain/TerrainLodTexture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr float CellSize = 8.0f;
// 2 x 144 / 8 + 4 = 40 cells per side.
constexpr float ViewDistance = 144.0f;
// Half of the 40 x 8 = 320 units that the grid spans.
constexpr float Camera = 160.0f;

TerrainDetailLayerDesc cellDesc()
{
    TerrainDetailLayerDesc desc;
    desc.cellSize = CellSize;
    return desc;
}

// A group whose cells cost nothing to build, leaving only the pass over the grid to measure.
// buildCell still counts itself, because cellPass relies on the count being zero to prove that no
// building is timed.
class EmptyCellGroup : public LocalGeometryTransformGroup
{
public:
    EmptyCellGroup() : LocalGeometryTransformGroup("bench", cellDesc()) { setViewDistance(ViewDistance); }
    bool isReadyToBuild() override { return true; }
    bool buildCell(Cell&, IRenderDevice*) override
    {
        countBuiltCell();
        return true;
    }
    void clearCell(Cell&, IRenderDevice*) override {}
    BxShape* createCellShape(const char* name, IRenderDevice*) override { return new BxShape(name, nullptr); }
    void onViewDistanceChanged() override {}
};

// The group with its view, brought to a steady state by one update, and a packed copy of the cell
// centres for the plain loop.
struct Grid
{
    HardwareScalability profile;
    std::unique_ptr<EmptyCellGroup> group;
    RenderContext view;
    RenderStats stats;
    // Row-major like the grid: centre x and z per cell.
    std::vector<float> centres;

    Grid()
    {
        profile.settings.foliageViewDistanceCoeff = 1.0f;
        profile.settings.minFoliageGridDistanceCoeff = 1.0f;
        // The profile is in place before the group is made, as the group's constructor sets its
        // view distance at once.
        HardwareScalability::setCurrent(&profile);
        group = std::make_unique<EmptyCellGroup>();
        group->createCellGrid(nullptr);
        view.cameraPosition = Vector3(Camera, 0.0f, Camera);
        // Builds the cells inside the view distance and queues the ring once.
        group->updateRendered(&view, &stats, 16.0f);
        // Cell (x, z) lands at 2 * (z * n + x): with n = 40, cell (3, 2) has its centre at entries
        // 166 and 167.
        for (int32_t z = 0; z < group->getGridSize(); ++z)
            for (int32_t x = 0; x < group->getGridSize(); ++x) {
                const LocalGeometryTransformGroup::Cell* c = group->getGridCell(x, z);
                centres.push_back(c->centreX);
                centres.push_back(c->centreZ);
            }
    }
};

Grid& grid()
{
    // Built on the first call and shared by both cell benchmarks, so repeated runs find the cells
    // already built.
    static Grid g;
    return g;
}

inline void axis(float d, float e, float& nearD, float& farD)
{
    // Signed offsets from the camera to the near and far edge of a cell with centre offset d and
    // half size e. For e = 4, d = 12 gives 8 and 16, d = -12 gives -8 and -16, and d = 2, with the
    // camera inside, gives 0 and 6. The sign is lost when the caller squares them.
    nearD = d - e > 0.0f ? d - e : std::min(d + e, 0.0f);
    farD = d > 0.0f ? d + e : d - e;
}

// The distances of every cell, the z terms once per row.
void plainDistances(const std::vector<float>& centres, int32_t n, float camX, float camZ, float e, float* minSq,
                    float* maxSq)
{
    for (int32_t z = 0; z < n; ++z) {
        const float* row = &centres[size_t(z) * size_t(n) * 2];
        float nearZ, farZ;
        // All cells of a row share their centre z, so the first cell's value serves for the whole
        // row.
        axis(row[1] - camZ, e, nearZ, farZ);
        const float nearZSq = nearZ * nearZ, farZSq = farZ * farZ;
        for (int32_t x = 0; x < n; ++x) {
            float nearX, farX;
            axis(row[2 * x] - camX, e, nearX, farX);
            minSq[size_t(z) * size_t(n) + size_t(x)] = nearX * nearX + nearZSq;
            maxSq[size_t(z) * size_t(n) + size_t(x)] = farX * farX + farZSq;
        }
    }
}

bool sameDistances(Grid& g, const std::vector<float>& minSq, const std::vector<float>& maxSq)
{
    const int32_t n = g.group->getGridSize();
    for (int32_t z = 0; z < n; ++z)
        for (int32_t x = 0; x < n; ++x) {
            const LocalGeometryTransformGroup::Cell* c = g.group->getGridCell(x, z);
            const size_t i = size_t(z) * size_t(n) + size_t(x);
            // Exact comparison on purpose: the plain loop has to round just as the group does, so
            // reordering its arithmetic can make this fail.
            if (c->minDistanceSq != minSq[i] || c->maxDistanceSq != maxSq[i])
                return false;
        }
    return true;
}

// Both variants run the same check first, so a time is reported only for a grid of the expected
// size with matching distances.
template <bool UseEngine> void cellPass(benchmark::State& state)
{
    Grid& g = grid();
    const int32_t n = g.group->getGridSize();
    std::vector<float> minSq(size_t(n) * size_t(n)), maxSq(minSq.size());
    plainDistances(g.centres, n, Camera, Camera, g.group->getCellExtent(), minSq.data(), maxSq.data());
    // One untimed update, so that the built count and stored distances checked below belong to a
    // frame like the timed ones.
    g.group->updateRendered(&g.view, &g.stats, 16.0f);
    if (!benchCheck(state, n == 40 && g.group->getNumCellsBuiltThisFrame() == 0 && sameDistances(g, minSq, maxSq),
                    "cell distances"))
        return;
    for (auto _ : state) {
        if (UseEngine) {
            g.group->updateRendered(&g.view, &g.stats, 16.0f);
        } else {
            plainDistances(g.centres, n, Camera, Camera, g.group->getCellExtent(), minSq.data(), maxSq.data());
            benchmark::ClobberMemory();
        }
    }
    // Counts cells, 1600 per iteration, which makes the rates of the two variants comparable.
    state.SetItemsProcessed(int64_t(state.iterations()) * n * n);
}

void BM_LocalGeometryCellPass40(benchmark::State& state) { cellPass<true>(state); }
void BM_PlainLoopCellDistances40(benchmark::State& state) { cellPass<false>(state); }

// A chunked map of fields: blocks of 64 x 64 texels of one type and state, some empty.
std::unique_ptr<DensityMap> fieldMap(uint32_t side, uint32_t seed)
{
    DensityMapDesc desc;
    desc.numChannels = 8;
    desc.numTypeIndexChannels = 2;
    desc.numCompressionRanges = 1;
    auto map = std::make_unique<DensityMap>("", ResourceTypeDensityMap, &desc, nullptr);
    if (!map->create(side, side, false))
        return nullptr;
    std::mt19937 rng(seed);
    // Always 64 blocks per side: 64 texels each for a 4096 map, 16 for a 1024 map. The side must
    // be a multiple of 64 and not zero, or the loops below would not step correctly over the map.
    const uint32_t block = side / 64;
    for (uint32_t by = 0; by < side; by += block)
        for (uint32_t bx = 0; bx < side; bx += block) {
            const uint32_t r = rng();
            // A third of the draws leave the block empty. Otherwise bits 0-1 hold the type and
            // bits 2-3 the state: r = 800 gives type 50 % 4 = 2 and state 3 % 4 = 3, so the value
            // is 2 | 12 = 14.
            const uint32_t value = (r % 3 == 0) ? 0 : ((r >> 4) % 4) | (((r >> 8) % 4) << 2);
            for (uint32_t y = by; y < by + block; ++y)
                for (uint32_t x = bx; x < bx + block; ++x)
                    ChunkedBitSquare::writeValue(map->getStore(), x, y, 0, 8, value);
        }
    return map;
}

// Writes a blank type map and four small images to a temporary directory, then attaches two
// density maps to the LOD texture. An early return leaves ready false, which the benchmark checks,
// and the destructor copes with a setup that stopped halfway. Each reader is declared after its
// map, so it is destroyed first.
struct LodSetup
{
    std::string directory;
    NativeFileLoader* loader = nullptr;
    TerrainLodTexture lod;
    std::unique_ptr<DensityMap> fine;
    std::unique_ptr<DensityMap> coarse;
    std::unique_ptr<DensityMapModifier> fineReader;
    std::unique_ptr<DensityMapModifier> coarseReader;
    bool ready = false;

    LodSetup()
    {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/engine-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        directory = std::string(pattern) + "/";
        const std::string path = directory + "lod.cache";
        FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr)
            return;
        const uint32_t size = 1024;
        // The file is three 32-bit words followed by two zero bytes per texel. It is closed before
        // loading, so that buffered data has reached it.
        const uint32_t header[3] = {TerrainFileFormat::LodTypeMapMagic, TerrainFileFormat::LodTypeMapVersion, size};
        std::fwrite(header, sizeof(header), 1, file);
        std::vector<uint8_t> texels(size_t(size) * size * 2, 0);
        std::fwrite(texels.data(), texels.size(), 1, file);
        std::fclose(file);
        // Owned by this struct: the destructor unregisters it before deleting it, so FileManager
        // is not left with a dangling pointer.
        loader = new NativeFileLoader(directory.c_str(), "", 0);
        FileManager::getInstance().addLoader(loader);
        // Marked as from the cache: the mappings queue nothing, the benchmark recomputes.
        if (!lod.loadTypeMap(path.c_str(), nullptr, true))
            return;
        fine = fieldMap(4096, 3);
        coarse = fieldMap(1024, 5);
        if (fine == nullptr || coarse == nullptr)
            return;
        fineReader = std::make_unique<DensityMapModifier>(fine.get());
        coarseReader = std::make_unique<DensityMapModifier>(coarse.get());
        // Three growth states of the fields, then the crop's harvested state above them.
        std::string paths[4];
        // Flat images of grey 0, 60, 120 and 180. The first three go to the fine map's layers;
        // paths + 3 hands the last one alone to the coarse map's.
        for (uint32_t i = 0; i < 4; ++i) {
            paths[i] = directory + "distance" + std::to_string(i) + ".png";
            if (!writeGrey(paths[i], uint8_t(60 * i)))
                return;
        }
        const uint8_t fineLayers[3] = {1, 1, 1};
        const uint8_t coarseLayers[3] = {2, 2, 2};
        lod.addDynamicLayers(fine.get(), fineReader.get(), -1, 2, 2, 3, paths, false, 3, fineLayers);
        lod.addDynamicLayers(coarse.get(), coarseReader.get(), 1, 2, 2, 1, paths + 3, true, 3, coarseLayers);
        // A shift of 2 means 4 positions per side, 4096 / 1024, and so 16 per texel.
        ready = lod.getSubTexelShift() == 2 && lod.getMappings().size() == 2;
        // Computed once here so that the count below sees real results; the timed loop then
        // repeats the same work.
        lod.recomputeRegion(0, 0, 1024, 1024, nullptr);
        uint32_t distanceTexels = 0;
        // The second byte of each texel is its distance texture, and each comparison adds 0 or 1.
        // The count must lie strictly between 262144 and 1048576.
        for (uint32_t t = 0; t < 1024u * 1024u; ++t)
            distanceTexels += lod.getTexels()[2 * t + 1] != TerrainLodTexture::NoDistanceTexture;
        // Some texels of every kind: fields of each state, and none at all.
        ready = ready && distanceTexels > 1024u * 1024u / 4 && distanceTexels < 1024u * 1024u;
    }
    static bool writeGrey(const std::string& path, uint8_t value)
    {
        std::vector<uint8_t> pixels(16, value);
        ImageData record;
        record.width = record.height = 4;
        record.numChannels = 1;
        record.imageFormat = ImageFormat::R;
        record.componentType = ImageComponentType::UNSIGNED_BYTE;
        // Borrows the local vector, which lives until saveImage has returned.
        record.data = pixels.data();
        record.dataSize = uint32_t(pixels.size());
        return ImageUtil::saveImage(path.c_str(), record);
    }
    ~LodSetup()
    {
        // Null if the setup stopped before the loader was made; likewise an empty directory string
        // means that there is nothing on disk to remove.
        if (loader != nullptr) {
            FileManager::getInstance().removeLoader(loader);
            delete loader;
        }
        if (!directory.empty()) {
            std::remove((directory + "lod.cache").c_str());
            // rmdir only removes an empty directory, so the files go first. Removing an image that
            // was never written just fails, and the result is ignored.
            for (uint32_t i = 0; i < 4; ++i)
                std::remove((directory + "distance" + std::to_string(i) + ".png").c_str());
            rmdir(directory.c_str());
        }
    }
};

void BM_LodTypeMapRecompute1024(benchmark::State& state)
{
    // Static, because the library may call this function several times while it settles on an
    // iteration count; the maps are built only once.
    static LodSetup setup;
    if (!benchCheck(state, setup.ready, "LOD texture setup"))
        return;
    for (auto _ : state) {
        setup.lod.recomputeRegion(0, 0, 1024, 1024, nullptr);
        benchmark::DoNotOptimize(setup.lod.getTexels());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 1024);
}
} // namespace

BENCHMARK(BM_LocalGeometryCellPass40);
BENCHMARK(BM_PlainLoopCellDistances40);
BENCHMARK(BM_LodTypeMapRecompute1024)->Unit(benchmark::kMillisecond);
