// Building one foliage cell of 32 x 32 blocks (a 1025-sample terrain, a 1024-pixel density
// map, 32-unit cells), every block placing one plant of a shape with two LODs, against a plain
// loop that does the same reads (a density pixel, the interpolated height from three samples
// and the normal from their neighbourhoods) and writes the same 24-byte records, one per plant
// and LOD, into a vector; the instance buffers are checked against the loop's bytes.
#include "bench/BenchCheck.h"
#include "bench/BenchHeightField.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/material/BxMaterial.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/BxShape.h"
#include "engine/terrain/FoliageCellGeometry.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/support/RecordingRenderDevice.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
// 1025 samples at one unit apart span 1024 units, the same side as the density map, so one density
// pixel covers one unit and a 32-unit cell holds 32 of them. The constructor aborts if the layer
// disagrees.
constexpr uint32_t Samples = 1025;
constexpr uint32_t MapSide = 1024;
constexpr uint32_t Blocks = 32;
constexpr float CellSize = 32.0f;
constexpr float Variance = 0.5f;
// The first LOD alone uses this; the second has an atlas of one tile. The texture scale and offset
// step of 0.25 used below are 1 / 4, so they change together with it.
constexpr int32_t AtlasSize = 4;
// The cell built: one inside the map, away from its edges.
constexpr int32_t CellX = 3;
// Cell indices count from the middle of the map and may be negative. Adding 1024 / 32 / 2 = 16
// gives corner-based indices 19 and 11, so the cell reads density pixels 608 to 639 in x and 352
// to 383 in z.
constexpr int32_t CellZ = -5;

// Holds everything the two benchmarks share. Member order matters: device and cell are declared
// after foliage and would be destroyed before it, so the destructor resets foliage by hand first.
struct Layer
{
    // Installed as the current profile by address, so it has to outlive that registration; the
    // destructor clears the pointer.
    HardwareScalability profile;
    std::unique_ptr<TerrainTransformGroup> terrain;
    // Held by a counted reference, taken in the constructor and given back through the
    // ResourceManager in the destructor; never deleted directly.
    DensityMap* map = nullptr;
    TransformGroup shapes{"shapes"};
    std::unique_ptr<FoliageTransformGroup> foliage;
    test::RecordingRenderDevice device;
    LocalGeometryTransformGroup::Cell cell;

    // Any setup step that is checked ends the process on failure, so no benchmark runs on a
    // half-built layer. The profile is made current before the terrain and the foliage are
    // created.
    Layer()
    {
        profile.settings.foliageViewDistanceCoeff = 1.0f;
        profile.settings.minFoliageGridDistanceCoeff = 1.0f;
        HardwareScalability::setCurrent(&profile);
        terrain = makeRollingBenchTerrain(Samples);
        // With one unit per sample, world units and height sample coordinates have the same scale.
        // plainBuild still divides by this value, so it follows a change here.
        terrain->getTerrain().setUnitsPerPixel(1.0f);

        // Eight channels per pixel: the low four hold the plant value 1, the high four noise. A
        // noise of 5 is stored as 0x51, and a reader of channels 0 to 3 must still get 1, so the
        // engine has to mask the noise away.
        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 0;
        desc.numCompressionRanges = 1;
        map = new DensityMap("foliage.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
        if (!map->create(MapSide, MapSide, false))
            std::abort();
        // State 0 everywhere, other channels noisy.
        for (uint32_t z = 0; z < MapSide; ++z)
            for (uint32_t x = 0; x < MapSide; ++x)
                ChunkedBitSquare::writeValue(map->getStore(), x, z, 0, 8, 1u | ((random() % 16) << 4));

        // Two debug-box LODs of one shape: two batches, each with its instance list.
        auto* block = new BxShape("block", nullptr);
        auto* material = new BxMaterial(MaterialDesc{});
        block->addMaterial(material);
        shapes.insertChild(block, Node::InvalidIndex);
        // One block per unit gives 32 x 32 blocks for the cell, one per density pixel. plainBuild
        // repeats the widths, heights and variances below as literals, so a change here needs the
        // same change there or the byte comparison fails.
        FoliageLayerDesc layerDesc;
        FoliageStateDesc state;
        state.name = "grass";
        state.numBlocksPerUnit = 1.0f;
        state.width = 1.0f;
        state.widthVariance = 0.25f;
        state.height = 1.5f;
        state.heightVariance = 0.5f;
        state.horizontalPositionVariance = Variance;
        FoliageShapeDesc shape;
        for (uint32_t l = 0; l < 2; ++l) {
            FoliageLodDesc lod;
            lod.blockShape = "0";
            lod.debugMesh = true;
            lod.viewDistance = 30.0f * float(l + 1);
            lod.blendOutDistance = 5.0f;
            lod.atlasSize = l == 0 ? AtlasSize : 1;
            // Each atlas tile moves the texture window a quarter to the right: tiles 0 to 3 start
            // at 0, 0.25, 0.5 and 0.75. The window itself is 0.25 wide and 1 high.
            lod.atlasOffset[0] = 0.25f;
            lod.texCoords[2] = 0.25f;
            lod.texCoords[3] = 1.0f;
            shape.lods.push_back(lod);
        }
        state.shapes = {shape};
        layerDesc.states = {state};
        TerrainDetailLayerDesc detail;
        detail.cellSize = CellSize;
        detail.densityMap = map;
        detail.densityMapTypeIndex = 0xFFFFFFFFu;
        // Limits the layer to the four low channels, the same range plainBuild passes to
        // readChannels.
        detail.numDensityMapChannels = 4;
        foliage = std::make_unique<FoliageTransformGroup>("grass", &layerDesc, detail, &shapes, terrain.get(), nullptr);
        // Confirms the sizes that plainBuild takes for granted, 32 units and 32 pixels per cell
        // and one instance list per LOD. stream has to succeed before a grid cell is taken below.
        if (foliage->getCellSize() != CellSize || foliage->getDensityPixelsPerCell() != float(Blocks) ||
            foliage->getInstanceLists().size() != 2 || !foliage->stream(&device, nullptr, nullptr))
            std::abort();
        // Works on a copy of a grid cell and retargets only the copy's indices, so the grid's own
        // entry keeps its indices.
        cell = *foliage->getGridCell(0, 0);
        cell.cellX = CellX;
        cell.cellZ = CellZ;
    }
    ~Layer()
    {
        // The foliage was given pointers to the map, the terrain, the shapes and the device, so it
        // goes first, while they all still exist. The instanced geometry is cleaned up next, then
        // the map reference is dropped, and the profile is unset before its storage ends.
        foliage.reset();
        InstancedGeometryManager::getInstance().cleanUpRenderingResources();
        ResourceManager::getInstance().releaseResource(map);
        HardwareScalability::setCurrent(nullptr);
    }
};

Layer& layer()
{
    // Built on the first call, which both benchmarks make before their timed loop, so setup is not
    // measured and both read the same terrain and map.
    static Layer l;
    return l;
}

// What a plain build writes: per block the density pixel, then two records of the plant.
void plainBuild(const Layer& l, std::vector<uint8_t>& out)
{
    const ChunkedBitSquare* store = l.map->getStore();
    const BaseTerrain& field = l.terrain->getTerrain();
    const std::array<float, FoliageRandomTableSize>& table = foliageRandomTable();
    const int32_t cx = CellX + int32_t(MapSide / Blocks / 2), cz = CellZ + int32_t(MapSide / Blocks / 2);
    // Block positions are measured from the map's corner, cell centres from its middle;
    // subtracting half converts one to the other. The centres here are 3.5 * 32 = 112 and -4.5 *
    // 32 = -144.
    const float half = field.getHalfHeightMapSize() * field.getUnitsPerPixel();
    const float centreX = (float(CellX) + 0.5f) * CellSize, centreZ = (float(CellZ) + 0.5f) * CellSize;
    const float upp = field.getUnitsPerPixel();
    // The start in the random table depends on the cell alone, so rebuilding a cell gives the same
    // plants. Here 11 ^ (19 << 8) = 4875, which the mask 2047 turns into entry 779.
    uint32_t r = uint32_t(cz) ^ (uint32_t(cx) << 8);
    size_t written = 0;
    // Both lists share one buffer: the second LOD starts at byte 32 * 32 * 24 = 24576, and out
    // must hold at least 49152 bytes.
    uint8_t* lists[2] = {out.data(), out.data() + Blocks * Blocks * 24};
    // r moves on by four for every block, including one that is skipped, so a block's random
    // numbers depend on its place in the cell and not on how many plants came before it.
    for (uint32_t row = 0; row < Blocks; ++row)
        for (uint32_t column = 0; column < Blocks; ++column, r += 4) {
            const uint32_t px = Blocks * uint32_t(cx) + column, pz = Blocks * uint32_t(cz) + row;
            // The value 1 stands for state 0. The map holds it in every pixel, so each list
            // receives the full 1024 records that sameBytes expects.
            if ((ChunkedBitSquare::readChannels(store, px, pz, 0, 4)) != 1)
                continue;
            // A table value of 0.5 leaves the plant on the block's corner and 0 moves it by -0.25:
            // column 0 would go from 608 to 607.75.
            const float x = CellSize * float(cx) + float(column) + (table[r & 2047] - 0.5f) * Variance;
            const float z = CellSize * float(cz) + float(row) + (table[(r + 1) & 2047] - 0.5f) * Variance;
            // One fraction drives both width and height, so a wider plant is also a taller one. At
            // 0 the plant is 0.875 by 1.25, at 1 it is 1.125 by 1.75.
            const float fraction = table[(r + 2) & 2047];
            const float tileRandom = table[(r + 3) & 2047];
            const float h = field.getInterpolatedHeight(x / upp, z / upp);
            float n[3];
            field.getInterpolatedNormal(n, x / upp, z / upp);
            FoliageInstanceData d{};
            d.offsetHeight[0] = FoliageInstanceData::packOffset(x - half - centreX, CellSize);
            d.offsetHeight[1] = FoliageInstanceData::packHeight(h, field.getHeightScale());
            d.offsetHeight[2] = FoliageInstanceData::packOffset(z - half - centreZ, CellSize);
            d.offsetHeight[3] = FoliageInstanceData::packRandom(fraction, tileRandom);
            d.scales[0] = FoliageInstanceData::packScale(1.0f + (fraction - 0.5f) * 0.25f);
            d.scales[1] = FoliageInstanceData::packScale(1.5f + (fraction - 0.5f) * 0.5f);
            FoliageInstanceData::packNormal(n, d.normal);
            d.texCoordScale[0] = FoliageInstanceData::packUnit(0.25f);
            d.texCoordScale[1] = FoliageInstanceData::packUnit(1.0f);
            // Both LODs get the same plant; the texture offset is the one field that differs
            // between their records.
            for (uint32_t lod = 0; lod < 2; ++lod) {
                const int32_t atlas = lod == 0 ? AtlasSize : 1;
                // A random value of 0.6 with four tiles gives floor(2.4) = 2. The min matters for
                // a value of exactly 1, which would otherwise select tile 4 of 0 to 3. With one
                // tile the result is 0.
                const float tile = std::min(std::floor(tileRandom * float(atlas)), float(atlas - 1));
                d.texCoordOffset[0] = FoliageInstanceData::packUnit(0.25f * tile);
                d.texCoordOffset[1] = FoliageInstanceData::packUnit(0.0f);
                std::memcpy(lists[lod] + written, &d, sizeof d);
            }
            // The list offsets and the comparison use the literal 24, so the record size has to
            // stay equal to it.
            written += sizeof(FoliageInstanceData);
        }
}

bool sameBytes(const Layer& l, const std::vector<uint8_t>& expected)
{
    const auto& geometry = *static_cast<const FoliageCellGeometry*>(l.cell.shape->getGeometry());
    const size_t listBytes = Blocks * Blocks * 24;
    for (uint32_t i = 0; i < 2; ++i) {
        // The buffer is the recording device's type, whose bytes can be read back; another type
        // gives null here and counts as a mismatch. The buffer may be larger than the list, and
        // bytes past the 1024 records are not compared.
        auto* buffer = dynamic_cast<test::RecordedVertexBuffer*>(geometry.getInstanceGroup(i)->buffer.get());
        if (buffer == nullptr || geometry.getInstanceGroup(i)->count != Blocks * Blocks || buffer->bytes.size() < listBytes ||
            std::memcmp(buffer->bytes.data(), expected.data() + i * listBytes, listBytes) != 0)
            return false;
    }
    return true;
}

void BM_FoliageBuildCell(benchmark::State& state)
{
    Layer& l = layer();
    std::vector<uint8_t> expected(2 * Blocks * Blocks * 24);
    plainBuild(l, expected);
    // One untimed build is compared with the loop's output first, because the two timings mean
    // something only if both produce the same records.
    if (!l.foliage->buildCell(l.cell, &l.device) || !benchCheck(state, sameBytes(l, expected), "instance records"))
        return;
    for (auto _ : state) {
        bool built = l.foliage->buildCell(l.cell, &l.device);
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(BM_FoliageBuildCell)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopFoliageCell(benchmark::State& state)
{
    Layer& l = layer();
    std::vector<uint8_t> records(2 * Blocks * Blocks * 24);
    for (auto _ : state) {
        plainBuild(l, records);
        // Exposing the pointer and clobbering memory forces the record writes to happen in each
        // pass, though nothing reads them.
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainLoopFoliageCell)->Unit(benchmark::kMicrosecond);
} // namespace
