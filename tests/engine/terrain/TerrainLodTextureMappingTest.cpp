#include "engine/terrain/TerrainLodTexture.h"

#include "base/render/ITextureObject.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/render/Texture.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainFileFormat.h"
#include "tests/engine/densitymap/DensityMapOracle.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/DensityMapFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/ServedFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace densitytest;

namespace
{
// A device that counts the frame-repeat requests of whole-map recomputes.
class RepeatCountingDevice : public test::RecordingRenderDevice
{
public:
    bool startFrameRepeatMode() override
    {
        ++starts;
        return true;
    }
    bool endFrameRepeatMode() override
    {
        ++ends;
        return true;
    }
    uint32_t starts = 0;
    uint32_t ends = 0;
};

// A square chunked map with 2 type channels and 6 value channels above them.
std::unique_ptr<DensityMap> squareMap(uint32_t side, uint32_t channels = 8, uint32_t types = 2)
{
    Layout l;
    l.width = l.height = side;
    l.numChannels = channels;
    l.numTypeIndexChannels = types;
    return makeMap(l);
}

class TerrainLodTextureMappingTest : public ::testing::Test
{
protected:
    // A type map of size x size texels (0, 255), read from a cache file.
    void makeLod(uint32_t size, bool markFromCache = false)
    {
        const std::string path = m_folder.file("lod.cache");
        std::string bytes;
        for (uint32_t field : {TerrainFileFormat::LodTypeMapMagic, TerrainFileFormat::LodTypeMapVersion, size})
            for (int b = 0; b < 4; ++b)
                bytes += char((field >> (8 * b)) & 0xff);
        for (uint64_t t = 0; t < uint64_t(size) * size; ++t)
            bytes += std::string("\0\xff", 2);
        std::ofstream(path, std::ios::binary) << bytes;
        ASSERT_TRUE(m_target->loadTypeMap(path.c_str(), nullptr, markFromCache));
    }
    // A 4 x 4 grey distance image.
    std::string image(const std::string& name, uint8_t value = 100)
    {
        EXPECT_TRUE(test::writeGreyPng(m_folder.file(name), 4, 4, value));
        return m_folder.file(name);
    }
    void add(DensityMap& map, const DensityMapModifier& reader, int32_t type, uint32_t first, uint32_t count,
             const std::vector<std::string>& paths, const std::vector<uint8_t>& layers = {}, bool repeat = false)
    {
        m_target->addDynamicLayers(&map, &reader, type, first, count, uint32_t(paths.size()),
                               paths.empty() ? nullptr : paths.data(), repeat, uint32_t(layers.size()),
                               layers.empty() ? nullptr : layers.data());
    }

    test::ServedFolder m_folder;
    TerrainLodTexture m_lod;
    TerrainLodTexture* m_target = &m_lod;
};
} // namespace

TEST_F(TerrainLodTextureMappingTest, SubTexelShiftFollowsTheFinestMap)
{
    auto fine = squareMap(4096);
    auto coarse = squareMap(1024);
    DensityMapModifier fineReader(fine.get()), coarseReader(coarse.get());
    // Either order: the finest map is read at shift 0, the other at 2.
    for (bool fineFirst : {true, false}) {
        SCOPED_TRACE(fineFirst);
        TerrainLodTexture lod;
        m_target = &lod;
        makeLod(1024);
        if (fineFirst) {
            add(*fine, fineReader, -1, 2, 2, {});
            add(*coarse, coarseReader, -1, 2, 2, {});
        } else {
            add(*coarse, coarseReader, -1, 2, 2, {});
            add(*fine, fineReader, -1, 2, 2, {});
        }
        EXPECT_EQ(lod.getSubTexelShift(), 2);
        ASSERT_EQ(lod.getMappings().size(), 2u);
        for (const auto& m : lod.getMappings()) {
            EXPECT_EQ(m.shift, m.densityMap == fine.get() ? 0 : 2);
            EXPECT_EQ(m.mapSize, m.densityMap->getWidth());
            EXPECT_EQ(m.typeMask, 3u);
            EXPECT_EQ(m.types.size(), 4u);
        }
        // Each registration queued the whole map; the second merged into the first.
        ASSERT_EQ(lod.getPendingRegions().size(), 1u);
        EXPECT_EQ(lod.getPendingRegions()[0].x1, 1024u);
        EXPECT_EQ(fine->getDirtyListeners().size(), 1u);
        m_target = &m_lod;
    }
    EXPECT_TRUE(fine->getDirtyListeners().empty());
}

TEST_F(TerrainLodTextureMappingTest, RefusedMappings)
{
    makeLod(64, true);
    auto map = squareMap(64);
    DensityMapModifier reader(map.get());
    test::LogCapture log;
    // Type indices the 2 type channels cannot hold write past the type list.
    for (int32_t type : {4, -2, 1000}) {
        add(*map, reader, type, 2, 2, {});
        ASSERT_EQ(log.warnings.size(), 1u);
        char line[128];
        std::snprintf(line, sizeof(line), "Warning: TerrainLodTexture type index %d is out of range.\n", type);
        EXPECT_EQ(log.warnings[0], line);
        log.warnings.clear();
    }
    EXPECT_TRUE(m_lod.getMappings().empty());
    EXPECT_TRUE(map->getDirtyListeners().empty());

    // A map of another height would be read past its rows.
    DensityMapDesc desc;
    desc.bitVector = 1;
    desc.numChannels = 4;
    DensityMap wide("fields.grle", ResourceTypeDensityMap, &desc, nullptr);
    ASSERT_TRUE(wide.create(64, 32, false));
    DensityMapModifier wideReader(&wide);
    add(wide, wideReader, -1, 0, 2, {});
    EXPECT_EQ(log.warnings,
              std::vector<std::string>{"Warning: TerrainLodTexture density map 'fields.grle' is not square.\n"});
    EXPECT_TRUE(m_lod.getMappings().empty());

    // Eight channel mappings per type; the ninth is refused, the other types take it.
    for (int i = 0; i < 9; ++i)
        add(*map, reader, 1, 2, 1, {});
    add(*map, reader, -1, 2, 1, {});
    EXPECT_EQ(log.errors, std::vector<std::string>(2, "Error: TerrainLodTexture can only handle 8 data channels per "
                                                      "density map type\n"));
    ASSERT_EQ(m_lod.getMappings().size(), 1u);
    EXPECT_EQ(m_lod.getMappings()[0].types[1].count, 8u);
    EXPECT_EQ(m_lod.getMappings()[0].types[0].count, 1u);
    EXPECT_EQ(m_lod.getMappings()[0].types[3].count, 1u);
    // A type map from the cache is not recomputed for new mappings.
    EXPECT_TRUE(m_lod.getPendingRegions().empty());
}

TEST_F(TerrainLodTextureMappingTest, DistanceTexturesAreSharedByNameFromTheSecondEntryOn)
{
    makeLod(64);
    auto map = squareMap(64);
    DensityMapModifier reader(map.get());
    const std::string a = image("a.png"), b = image("b.png");
    test::LogCapture log;
    // Values 1 .. 3 of two channels; the layers repeat their last entry.
    add(*map, reader, 0, 2, 2, {a, b, a}, {4, 7});
    const TerrainLodTexture::ChannelMapping& c = m_lod.getMappings()[0].types[0].channels[0];
    // The first path met again loads once more: the first entry is never matched.
    EXPECT_EQ(c.distanceTextureIndex, (std::vector<uint8_t>{255, 0, 1, 2}));
    EXPECT_EQ(c.distanceMapLayer, (std::vector<uint8_t>{0, 4, 7, 7}));
    EXPECT_EQ(c.valueMask, 3u);
    EXPECT_EQ(c.firstChannel, 2u);
    ASSERT_EQ(m_lod.getDistanceTextures().size(), 3u);
    // Later lookups find the later copy; past the list only with repeat; empty paths give none.
    add(*map, reader, 1, 4, 2, {a, ""}, {}, true);
    const TerrainLodTexture::ChannelMapping& r = m_lod.getMappings()[0].types[1].channels[0];
    EXPECT_EQ(r.distanceTextureIndex, (std::vector<uint8_t>{255, 2, 255, 255}));
    EXPECT_EQ(r.distanceMapLayer, (std::vector<uint8_t>{0, 0, 0, 0}));
    add(*map, reader, 2, 4, 2, {b}, {}, true);
    EXPECT_EQ(m_lod.getMappings()[0].types[2].channels[0].distanceTextureIndex, (std::vector<uint8_t>{255, 1, 1, 1}));
    add(*map, reader, 3, 4, 2, {b});
    EXPECT_EQ(m_lod.getMappings()[0].types[3].channels[0].distanceTextureIndex,
              (std::vector<uint8_t>{255, 1, 255, 255}));
    EXPECT_TRUE(log.errors.empty());

    const std::string missing = m_folder.file("missing.png");
    add(*map, reader, 3, 4, 1, {missing});
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Failed to load distance texture '" + missing + "'.\n"});
    EXPECT_EQ(m_lod.getMappings()[0].types[3].channels[1].distanceTextureIndex[1], 255u);
    log.errors.clear();

    // At most 255 entries: the 256th distinct image is refused.
    std::vector<std::string> paths;
    for (int i = 0; i < 252; ++i)
        paths.push_back(image("d" + std::to_string(i) + ".png"));
    auto wide = squareMap(64, 12, 0);
    DensityMapModifier wideReader(wide.get());
    add(*wide, wideReader, -1, 0, 8, paths);
    ASSERT_EQ(m_lod.getDistanceTextures().size(), 255u);
    const std::string extra = image("extra.png");
    add(*wide, wideReader, -1, 8, 1, {extra});
    EXPECT_EQ(log.errors, std::vector<std::string>{"Error: Using too many distance textures. Maximum allowed is 255\n"});
    EXPECT_EQ(m_lod.getMappings()[1].types[0].channels[1].distanceTextureIndex[1], 255u);
    EXPECT_EQ(m_lod.getMappings()[1].types[0].channels[0].distanceTextureIndex[252], 254u);
}

TEST_F(TerrainLodTextureMappingTest, ChangedPixelsQueueTheTexelsTheyTouch)
{
    makeLod(1024, true);
    auto big = squareMap(2048);
    // Start rounded down, end rounded up.
    m_lod.onDensityMapChanged(big.get(), 3, 3, 5, 5, ~0u, 0);
    ASSERT_EQ(m_lod.getPendingRegions().size(), 1u);
    const auto r = m_lod.getPendingRegions()[0];
    EXPECT_EQ(std::vector<uint32_t>({r.x0, r.y0, r.x1, r.y1}), std::vector<uint32_t>({1, 1, 3, 3}));

    // A region over two pending ones grows only the first; empty ones are ignored.
    m_lod.updateRegion(10, 1, 20, 3);
    m_lod.updateRegion(2, 2, 12, 4);
    m_lod.updateRegion(5, 5, 5, 9);
    m_lod.updateRegion(30, 30, 31, 29);
    ASSERT_EQ(m_lod.getPendingRegions().size(), 2u);
    const auto g = m_lod.getPendingRegions()[0];
    EXPECT_EQ(std::vector<uint32_t>({g.x0, g.y0, g.x1, g.y1}), std::vector<uint32_t>({1, 1, 12, 4}));
    const auto h = m_lod.getPendingRegions()[1];
    EXPECT_EQ(std::vector<uint32_t>({h.x0, h.y0, h.x1, h.y1}), std::vector<uint32_t>({10, 1, 20, 3}));
}

TEST_F(TerrainLodTextureMappingTest, RecomputeTakesTheStrictlyHigherLayerAndTheFirstSubPosition)
{
    makeLod(64, true);
    auto first = squareMap(64), second = squareMap(64);
    DensityMapModifier firstReader(first.get()), secondReader(second.get());
    const std::string a = image("a.png"), b = image("b.png"), c = image("c.png");
    // Type 0 loads a and b as 0 and 1; type 1 meets a again and, the first entry never
    // matching, loads it as 2, which later lookups find; c comes as 3.
    add(*first, firstReader, -1, 2, 2, {a, b}, {3, 2});
    add(*second, secondReader, -1, 2, 2, {c, a}, {3, 5});
    const struct
    {
        uint32_t firstValue, secondValue;
        uint8_t expected;
    } cases[] = {
        {1, 1, 0},   // layers 3 and 3: the earlier mapping
        {2, 2, 2},   // layers 2 and 5: the second
        {1, 2, 2},   // layers 3 and 5
        {0, 1, 3},   // only the second
        {0, 0, 255}, // none
    };
    for (const auto& k : cases) {
        writeTexel(*first, 7, 9, k.firstValue << 2);
        writeTexel(*second, 7, 9, k.secondValue << 2);
        m_lod.recomputeRegion(7, 9, 8, 10, nullptr);
        EXPECT_EQ(m_lod.getDistanceIndex(7, 9), k.expected) << k.firstValue << " " << k.secondValue;
    }

    // A map twice as fine: each texel tries its 2 x 2 sub-positions row by row.
    auto fine = squareMap(128);
    DensityMapModifier fineReader(fine.get());
    add(*fine, fineReader, -1, 2, 2, {c, a}, {1, 1});
    ASSERT_EQ(m_lod.getSubTexelShift(), 1);
    writeTexel(*first, 3, 3, 0);
    writeTexel(*second, 3, 3, 0);
    writeTexel(*fine, 7, 6, 2u << 2); // sub-position (1, 0) of texel (3, 3)
    writeTexel(*fine, 6, 7, 1u << 2); // (0, 1)
    m_lod.recomputeRegion(3, 3, 4, 4, nullptr);
    EXPECT_EQ(m_lod.getDistanceIndex(3, 3), 2u);
    writeTexel(*fine, 7, 6, 0);
    m_lod.recomputeRegion(3, 3, 4, 4, nullptr);
    EXPECT_EQ(m_lod.getDistanceIndex(3, 3), 3u);
    // The coarser maps are read at the texel of the sub-position.
    writeTexel(*first, 3, 3, 1u << 2);
    m_lod.recomputeRegion(3, 3, 4, 4, nullptr);
    EXPECT_EQ(m_lod.getDistanceIndex(3, 3), 0u);
}

TEST_F(TerrainLodTextureMappingTest, UpdatesRecomputeAndUploadOnlyWhenTheThrottleAllows)
{
    makeLod(64);
    BaseTerrain terrain;
    terrain.addLayer("ground", "d.png", "n.png", "w.png", image("far.png").c_str(), {}, 0, 1.0f, 0.0f, 0.5f);
    RepeatCountingDevice device;
    ASSERT_TRUE(m_lod.createTypeMapTexture(&device, terrain));
    test::RecordedTexture* typeMap = test::recorded(m_lod.getTypeMapTexture()->getTextureObject());
    ASSERT_NE(typeMap, nullptr);

    auto owned = squareMap(64);
    DensityMap& map = *owned;
    DensityMapModifier reader(&map);
    const std::string a = image("a.png");
    test::LogCapture log;
    add(map, reader, -1, 2, 2, {a});
    ASSERT_EQ(m_lod.getPendingRegions().size(), 1u);

    // The whole map: more than half the texels, marked at once, uploaded at once.
    writeTexel(map, 5, 5, 1u << 2);
    const size_t uploads = typeMap->maps.size();
    m_lod.update(&device, false);
    ASSERT_NE(m_lod.getDistanceTextureArray()->getTextureObject(), nullptr);
    EXPECT_TRUE(m_lod.getPendingRegions().empty());
    EXPECT_EQ(device.starts, 1u);
    EXPECT_EQ(device.ends, 1u);
    EXPECT_EQ(typeMap->maps.size(), uploads + 1);
    EXPECT_EQ(m_lod.getDistanceIndex(5, 5), 0u);
    EXPECT_EQ(m_lod.getDistanceIndex(5, 6), 255u);

    // Mappings come too late once the distance array exists on the device.
    auto late = squareMap(64);
    DensityMapModifier lateReader(late.get());
    add(*late, lateReader, -1, 2, 2, {a});
    EXPECT_EQ(log.warnings,
              std::vector<std::string>{"Warning: Can't add dynamic lod texture layers when texture is already created.\n"});
    EXPECT_EQ(m_lod.getMappings().size(), 1u);

    // A few texels wait for the throttle: the upload comes at the counter's wrap.
    writeTexel(map, 6, 6, 1u << 2);
    map.notifyChanged(6, 6, 7, 7, 2, 2, ~0u, 0, 0, 1);
    m_lod.update(&device, false);
    EXPECT_EQ(m_lod.getDistanceIndex(6, 6), 0u);
    EXPECT_TRUE(m_lod.isDirty());
    EXPECT_EQ(device.starts, 1u);
    uint32_t waited = 1;
    while (typeMap->maps.size() == uploads + 1 && waited < 100) {
        m_lod.update(&device, false);
        ++waited;
    }
    EXPECT_GT(waited, 40u);
    EXPECT_LE(waited, 52u);
    EXPECT_FALSE(m_lod.isDirty());
}

TEST_F(TerrainLodTextureMappingTest, ADeletedMapTakesItsMappingsAndAReaderItsShare)
{
    makeLod(64, true);
    const std::string a = image("a.png");
    auto kept = squareMap(64);
    DensityMapModifier keptReader(kept.get());
    add(*kept, keptReader, -1, 2, 2, {a});
    {
        auto gone = squareMap(64);
        DensityMapModifier goneReader(gone.get());
        add(*gone, goneReader, -1, 2, 2, {a});
        writeTexel(*gone, 1, 1, 1u << 2);
        m_lod.recomputeRegion(0, 0, 64, 64, nullptr);
        // a as type 1 met it again: the second copy.
        EXPECT_EQ(m_lod.getDistanceIndex(1, 1), 1u);
        test::LogCapture log;
        gone.reset();
        EXPECT_EQ(log.warnings, std::vector<std::string>{"WANRING: TerrainLodTexture mapping is being removed, as "
                                                         "the DensityMap it refers to was deleted.\n"});
    }
    ASSERT_EQ(m_lod.getMappings().size(), 1u);
    // The texels keep their value until a later recompute.
    EXPECT_EQ(m_lod.getDistanceIndex(1, 1), 1u);
    m_lod.recomputeRegion(0, 0, 64, 64, nullptr);
    EXPECT_EQ(m_lod.getDistanceIndex(1, 1), 255u);

    // Two handles on one map share its mapping; it goes with the last of them.
    DensityMapModifier second(kept.get());
    add(*kept, second, 1, 4, 1, {a});
    ASSERT_EQ(m_lod.getMappings()[0].readers.size(), 2u);
    m_lod.removeReader(&keptReader);
    ASSERT_EQ(m_lod.getMappings().size(), 1u);
    EXPECT_EQ(m_lod.getMappings()[0].readers[0], &second);
    EXPECT_EQ(kept->getDirtyListeners().size(), 1u);
    m_lod.removeReader(&second);
    EXPECT_TRUE(m_lod.getMappings().empty());
    EXPECT_TRUE(kept->getDirtyListeners().empty());
}

TEST_F(TerrainLodTextureMappingTest, RegionsWaitForEveryMappedMapToHaveTexels)
{
    makeLod(64);
    DensityMapDesc desc;
    desc.numChannels = 8;
    desc.numTypeIndexChannels = 2;
    desc.numCompressionRanges = 1;
    DensityMap empty("crops.grle", ResourceTypeDensityMap, &desc, nullptr);
    DensityMapModifier emptyReader(&empty);
    auto full = squareMap(64);
    DensityMapModifier fullReader(full.get());
    add(*full, fullReader, -1, 2, 2, {image("a.png")});
    writeTexel(*full, 2, 2, 1u << 2);
    add(empty, emptyReader, -1, 2, 2, {});
    m_lod.update(nullptr, false);
    EXPECT_EQ(m_lod.getPendingRegions().size(), 1u);
    EXPECT_EQ(m_lod.getDistanceIndex(2, 2), 255u);
}
