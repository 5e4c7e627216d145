// Building one 32-quad terrain detail cell without relief on 4 channels (a 1025-sample
// terrain, a 1024-pixel density map, 34 x 34 density texels), against a plain loop that reads
// the same samples and pixels (a channel read per texture channel, the field's own normal per
// vertex) and writes the same vertex and texel bytes; the bytes are checked against the loop's.
#include "bench/BenchCheck.h"
#include "bench/BenchHeightField.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/BxShape.h"
#include "engine/terrain/TerrainDesc.h"
#include "engine/terrain/TerrainDetailGeometry.h"
#include "engine/terrain/TerrainLayerTransformGroup.h"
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
constexpr uint32_t Samples = 1025;
constexpr uint32_t MapSide = 1024;
constexpr uint32_t Quads = 32;
constexpr uint32_t Side = Quads + 1;
// 1025 / 32 gives 32 cells along a side, so a cell covers 1024 / 32 = 32 pixels; the 2 extra are
// one border texel on each side, 34 in all.
constexpr uint32_t TexelSide = MapSide / (Samples / Quads) + 2;
// The density cell built: one inside the map, away from its edges.
constexpr int32_t CellX = 3;
// Cell indices count from the middle of the terrain. Adding half of the 32 cells gives column 3 +
// 16 = 19 and row -5 + 16 = 11.
constexpr int32_t CellZ = -5;

// Owns everything the cell build needs. The profile comes first among the members, so it outlives
// the terrain and the layer, and the destructor clears the global pointer to it.
struct Layer
{
    HardwareScalability profile;
    std::unique_ptr<TerrainTransformGroup> terrain;
    DensityMap* map = nullptr;
    std::unique_ptr<TerrainLayerTransformGroup> layer;
    test::RecordingRenderDevice device;
    LocalGeometryTransformGroup::Cell cell;

    Layer()
    {
        profile.settings.foliageViewDistanceCoeff = 1.0f;
        profile.settings.minFoliageGridDistanceCoeff = 1.0f;
        // Made current before the terrain and the layer are created, so both are set up under
        // these settings.
        HardwareScalability::setCurrent(&profile);
        terrain = makeRollingBenchTerrain(Samples);

        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 0;
        desc.numCompressionRanges = 1;
        map = new DensityMap("detail.bdm", ResourceTypeDensityMap, &desc, nullptr);
        // This reference keeps the map alive for the fixture itself; the destructor gives it back.
        map->addReference();
        if (!map->create(MapSide, MapSide, false))
            std::abort();
        // Grass cover: most pixels hold some of the four channels.
        for (uint32_t z = 0; z < MapSide; ++z)
            for (uint32_t x = 0; x < MapSide; ++x)
                ChunkedBitSquare::writeValue(map->getStore(), x, z, 0, 4, random() % 16);

        TerrainDetailLayerDesc layerDesc;
        layerDesc.cellSize = float(Quads);
        layerDesc.densityMap = map;
        layerDesc.numDensityMapChannels = 4;
        layerDesc.densityMapShaderNames[0] = "densityMap0";
        layerDesc.viewDistance = 40.0f;
        layer = std::make_unique<TerrainLayerTransformGroup>("grass", layerDesc, terrain.get(), true, nullptr);
        // The layer derives its resolution and texture size itself. If they differed from the
        // constants, the plain loop would do other work than the layer, so the run ends here.
        // stream() is reached only when both match.
        if (layer->getCellResolution() != Quads || layer->getCellTextureSize() != TexelSide ||
            !layer->stream(&device, nullptr, nullptr))
            std::abort();
        // A copy of the grid's cell, renamed to the wanted indices. The grid's own entry keeps its
        // indices, while the copy still refers to the same shape, whose geometry buildCell()
        // fills.
        cell = *layer->getGridCell(0, 0);
        cell.cellX = CellX;
        cell.cellZ = CellZ;
    }
    ~Layer()
    {
        // The layer was created from the map and the terrain, so it goes before the map's
        // reference is released.
        layer.reset();
        ResourceManager::getInstance().releaseResource(map);
        HardwareScalability::setCurrent(nullptr);
    }
    TerrainDetailGeometry& geometry() const { return *static_cast<TerrainDetailGeometry*>(cell.shape->getGeometry()); }
};

Layer& layer()
{
    static Layer l;
    return l;
}

uint8_t normalByte(float v)
{
    // Maps -1 to 0, 0 to 127 (127.5 cut off) and 1 to 255. The clamp catches a component that
    // rounding pushed slightly past 1, since casting an out-of-range float is undefined.
    const float b = v * 127.5f + 127.5f;
    return uint8_t(std::clamp(b, 0.0f, 255.0f));
}

// What a plain build writes: the texels of the four channels, then the vertices.
void plainBuild(const Layer& l, uint8_t* texels, uint8_t* vertices)
{
    const ChunkedBitSquare* store = l.map->getStore();
    const BaseTerrain& field = l.terrain->getTerrain();
    // These are cell indices counted from the terrain's corner, here 19 and 11; samples start at
    // 32 * 19 = 608 and 32 * 11 = 352.
    const int32_t dx = CellX + int32_t(Samples / Quads / 2), dz = CellZ + int32_t(Samples / Quads / 2);
    const int32_t p = int32_t(MapSide / (Samples / Quads));
    // Takes a signed value because the border texel of a cell at the map's edge would lie at pixel
    // -1. For the cell built here the pixels run from 607 to 640 and from 351 to 384, so nothing
    // is clamped.
    const auto clampPixel = [](int32_t v) { return uint32_t(std::clamp<int32_t>(v, 0, MapSide - 1)); };
    std::memset(texels, 0, TexelSide * TexelSide * 4);
    for (uint32_t j = 0; j < TexelSide; ++j)
        for (uint32_t i = 0; i < TexelSide; ++i)
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t v = ChunkedBitSquare::readChannels(store, clampPixel(p * dx - 1 + int32_t(i)),
                                                                  clampPixel(p * dz - 1 + int32_t(j)), k, 1);
                // One channel is read at a time, so a texel byte is either 0 or 255.
                texels[(j * TexelSide + i) * 4 + k] = uint8_t(v * 255);
            }
    const float e = float(TexelSide);
    // The texture coordinates skip the border texels: with e = 34 the step is (32 / 34) / 32 = 1 /
    // 34, so they run from 1 / 34 to 33 / 34.
    const float step = (1.0f - 2.0f / e) / float(Quads);
    for (uint32_t r = 0; r < Side; ++r)
        for (uint32_t c = 0; c < Side; ++c) {
            const uint32_t col = Quads * uint32_t(dx) + c, row = Quads * uint32_t(dz) + r;
            float n[3];
            field.computeSampleNormal(col, row, n);
            // The field's normal does not come at unit length, so it is divided by its length
            // before being packed into bytes.
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Flipping the top bit turns the unsigned height into a signed 16-bit one: 0 becomes
            // -32768, 32768 becomes 0 and 65535 becomes 32767.
            const uint16_t words[4] = {uint16_t(col), uint16_t(field.getHeightSample(col, row) ^ 0x8000u),
                                       uint16_t(row), 0};
            const uint8_t normal[4] = {normalByte(n[0] / length), normalByte(n[1] / length), normalByte(n[2] / length),
                                       0};
            // Scaled to the positive range of a signed 16-bit value and truncated: the first
            // column stores 963, the last 31803.
            const uint16_t uv[2] = {uint16_t((1.0f / e + float(c) * step) * 32767.0f),
                                    uint16_t((1.0f / e + float(r) * step) * 32767.0f)};
            // A vertex takes 16 bytes: 8 for the position words, 4 for the normal and 4 for the
            // texture coordinates.
            uint8_t* out = vertices + (size_t(r) * Side + c) * 16;
            std::memcpy(out, words, 8);
            std::memcpy(out + 8, normal, 4);
            std::memcpy(out + 12, uv, 4);
        }
}

bool sameBytes(const Layer& l, const std::vector<uint8_t>& texels, const std::vector<uint8_t>& vertices)
{
    // Needs a cell that has been built, because the density texture is dereferenced directly. The
    // casts give null if the objects are not the recording device's, which counts as a mismatch.
    const TerrainDetailGeometry& g = l.geometry();
    auto* buffer = dynamic_cast<test::RecordedVertexBuffer*>(g.getVertexBuffer());
    auto* texture = dynamic_cast<test::RecordedTexture*>(g.getDensityTexture(0)->getTextureObject());
    return buffer != nullptr && texture != nullptr && buffer->bytes == vertices && texture->storage[0] == texels;
}

void BM_TerrainDetailBuildCell(benchmark::State& state)
{
    Layer& l = layer();
    std::vector<uint8_t> texels(TexelSide * TexelSide * 4), vertices(Side * Side * 16);
    plainBuild(l, texels.data(), vertices.data());
    // The order matters: buildCell() produces the buffer and texture that sameBytes() then
    // compares with the plain loop's output.
    if (!l.layer->buildCell(l.cell, &l.device) || !benchCheck(state, sameBytes(l, texels, vertices), "cell bytes"))
        return;
    for (auto _ : state) {
        bool built = l.layer->buildCell(l.cell, &l.device);
        benchmark::DoNotOptimize(built);
    }
}
BENCHMARK(BM_TerrainDetailBuildCell)->Unit(benchmark::kMicrosecond);

void BM_PlainLoopDetailCell(benchmark::State& state)
{
    Layer& l = layer();
    std::vector<uint8_t> texels(TexelSide * TexelSide * 4), vertices(Side * Side * 16);
    for (auto _ : state) {
        plainBuild(l, texels.data(), vertices.data());
        benchmark::DoNotOptimize(texels.data());
        benchmark::DoNotOptimize(vertices.data());
        // Forces the writes to reach memory in each iteration, so the compiler cannot merge or
        // drop the repeated builds.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainLoopDetailCell)->Unit(benchmark::kMicrosecond);
} // namespace
