/*
 * Builds terrains from random samples, has them create their textures on a recording device, and
 * compares what the device got with what the terrain holds. Each test fills a terrain through the
 * fixture's helpers, calls createTextures, and then reads descriptions, texels and mapped
 * rectangles back from the recorded objects. Later edits reach the device in two ways: height
 * blocks through uploadHeightMapTexture, and the normal map, type map and distance array through
 * updateTextures. The hardware profile and the info-layer switch are shared by the whole process,
 * so the fixture sets them up and puts them back around each test.
 */
#include "base/2d/Image.h"
#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "base/2d/ImageUtilPNG.h"
#include "base/3d/PixelFormatUtil.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/entity/EntityManager.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/Texture.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainLoadSettings.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
using test::RecordedTexture;

// An 8-bit RGBA PNG of side x side pixels, every one the texel.
bool writeRgbaPng(const std::string& path, uint32_t side, std::array<uint8_t, 4> texel)
{
    // The cast makes the whole product size_t arithmetic instead of 32-bit. A side of 8 gives 256
    // bytes and a side of 4 gives 64.
    std::vector<uint8_t> pixels(size_t(side) * side * 4);
    // Bytes repeat the texel with a period of four, so byte 6 takes texel[2].
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = texel[i % 4];
    ImageData record;
    record.width = side;
    record.height = side;
    record.numChannels = 4;
    record.imageFormat = ImageFormat::RGBA;
    record.componentType = ImageComponentType::UNSIGNED_BYTE;
    // The record points into the vector's memory, so pixels has to stay alive and unresized until
    // savePNG has returned.
    record.data = pixels.data();
    record.dataSize = uint32_t(pixels.size());
    return ImageUtil::savePNG(path.c_str(), record);
}

// A brle file of the values in row order; no two neighbours may be equal, so that every
// value stands alone in the run data.
std::string literalBrle(uint32_t width, uint32_t height, const std::vector<uint8_t>& values)
{
    // Appends the lowest byte first whatever the host's byte order: 1025, which is 0x401, becomes
    // the bytes 01 04 00 00.
    auto le32 = [](std::string& out, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out += char((v >> (8 * k)) & 0xff);
    };
    // Four letters, one byte and four 32-bit numbers make 21 bytes ahead of the values. A 4 x 3
    // map with its 12 values therefore comes to 33 bytes.
    std::string bytes = "BRLE";
    bytes += char(1);
    le32(bytes, width);
    le32(bytes, height);
    le32(bytes, 1);
    le32(bytes, uint32_t(values.size()));
    for (uint8_t v : values)
        bytes += char(v);
    return bytes;
}

// The recorded texture the device made under the debug name, the last one of that name.
RecordedTexture* deviceTexture(const Texture* texture)
{
    // The lookup goes through the device object that the texture holds at this moment. A null
    // texture gives null, and callers that dereference the result directly rely on an earlier
    // check or on createTextures having succeeded.
    return texture != nullptr ? test::recorded(texture->getTextureObject()) : nullptr;
}

// Keeps the profile, the served folder and the last sample grid alive for a whole test. Terrains
// and devices are locals of the test bodies, so they are gone before TearDown takes the profile
// away.
class TerrainTexturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Normal mapping starts switched on. The current profile is this member itself, so a test
        // that changes m_profile later changes what the terrain sees from then on.
        m_profile.settings.hasTerrainNormalMapping = true;
        m_profile.settings.textureResolution = 0;
        HardwareScalability::setCurrent(&m_profile);
    }
    void TearDown() override
    {
        // The profile dies with the fixture, and the process-wide pointer would be left pointing
        // at it. The info-layer switch is static too, and left on it would give later tests a view
        // texture they don't expect.
        HardwareScalability::setCurrent(nullptr);
        TerrainLoadSettings::setCreateInfoLayerTextures(false);
    }

    // A terrain of side x side random samples, with unitsPerPixel 1.6.
    std::unique_ptr<BaseTerrain> makeTerrain(uint32_t side)
    {
        // The samples replace those of the previous call, so m_samples describes just the terrain
        // made last. The load is checked with EXPECT because the fatal gtest checks can't be used
        // in a function that returns a value.
        auto terrain = std::make_unique<BaseTerrain>();
        terrain->setUnitsPerPixel(1.6f);
        m_samples = terraintest::randomSamples(side, side);
        EXPECT_TRUE(terraintest::loadSamples(*terrain, m_folder, m_samples, side));
        return terrain;
    }
    // A layer whose detail, normal and distance images exist (8 x 8, or 4 x 4 for the distance).
    void addLoadableLayer(BaseTerrain& terrain, const std::string& name, float blendContrast)
    {
        // The layer's name is the prefix of its three files, so layers of different names don't
        // overwrite each other's images. A failed ASSERT here leaves this helper alone; the
        // calling test carries on without the layer.
        const std::string detail = m_folder.file(name + "_diffuse.png");
        const std::string normal = m_folder.file(name + "_normal.png");
        const std::string distance = m_folder.file(name + "_distance.png");
        ASSERT_TRUE(writeRgbaPng(detail, 8, {10, 20, 30, 255}));
        ASSERT_TRUE(writeRgbaPng(normal, 8, {128, 128, 255, 255}));
        ASSERT_TRUE(writeRgbaPng(distance, 4, {1, 2, 3, 4}));
        // The unit size 8.0 and the contrast come back in the layer parameters texture, where the
        // first is multiplied by the terrain's 1.6 units per pixel.
        terrain.addLayer(name.c_str(), detail.c_str(), normal.c_str(), "none.png", distance.c_str(), {}, 0, 8.0f, 0.0f,
                         blendContrast);
    }
    // A layer of missing detail and normal maps with a distance image.
    void addUnloadableLayer(BaseTerrain& terrain)
    {
        // The distance image has to exist even here. Without one createTextures returns false, and
        // the fallbacks for the detail and normal arrays could not be told from a failed run.
        const std::string distance = m_folder.file("far.png");
        ASSERT_TRUE(writeRgbaPng(distance, 4, {1, 2, 3, 4}));
        terrain.addLayer("bare", "missing_d.png", "missing_n.png", "none.png", distance.c_str(), {}, 0, 8.0f, 0.0f,
                         0.5f);
    }

    HardwareScalability m_profile;
    test::ServedFolder m_folder;
    std::vector<uint16_t> m_samples;
};

// Two layers on 65 samples make array textures of two layers and maps of 64 texels a side. The
// contrasts 1.0 and 0.2 are picked for the layer parameters: one hits the lower limit there and
// the other does not.
TEST_F(TerrainTexturesTest, CreatesEveryTextureWithItsDescription)
{
    std::unique_ptr<BaseTerrain> terrain = makeTerrain(65);
    addLoadableLayer(*terrain, "grass", 1.0f);
    addLoadableLayer(*terrain, "rock", 0.2f);
    ASSERT_TRUE(terrain->applyHeightMap(false, false));
    test::RecordingRenderDevice device;
    ASSERT_TRUE(terrain->createTextures(&device));

    // The type map's side is asked of the terrain rather than written down, as it doesn't follow
    // from the 65 samples in this test.
    const uint32_t typeSide = terrain->getLodTexture().getSize();
    // One row for each texture. The filter stands for both minification and magnification and the
    // address mode for both directions, so a texture that differs between the two needs another
    // column.
    const struct
    {
        Texture* texture;
        const char* resource;
        const char* deviceName;
        uint32_t width, height, layers, type, format, filter, address, usage;
        int32_t mipCount;
        uint8_t srgb;
    } rows[] = {
        {terrain->getDiffuseTextureArray(), "TerrainDiffuseTextureArray", "BaseTerrain diffuse texture array", 8, 8, 2,
         TextureObjectDesc::Type2DArray, PF_BYTE_RGBA32, 1, TextureObjectDesc::AddressWrap, 1, -1, 1},
        {terrain->getNormalTextureArray(), "TerrainNormalMapTextureArray", "BaseTerrain normal texture array", 8, 8, 2,
         TextureObjectDesc::Type2DArray, PF_BYTE_RGBA32, 1, TextureObjectDesc::AddressWrap, 1, -1, 0},
        {terrain->getLodNormalMapTexture(), "BaseTerrainLodNormalMap", "BaseTerrainLodNormalMap", 64, 64, 1,
         TextureObjectDesc::Type2D, PF_BYTE_RG16, 1, TextureObjectDesc::AddressWrap, 4, 0, 0},
        {terrain->getHeightMapTexture(), "BaseTerrainHeightMap", "BaseTerrainHeightMap", 64, 64, 1,
         TextureObjectDesc::Type2D, PF_SHORT_R16_UINT, 0, TextureObjectDesc::AddressWrap, 4, 0, 0},
        {terrain->getLayerParametersTexture(), "BaseTerrainLayerParameters", "BaseTerrainLayerParameters", 2, 1, 1,
         TextureObjectDesc::TypeWide, PF_FLOAT_RGBA128, 1, TextureObjectDesc::AddressWrap, 1, 0, 0},
        {terrain->getLodTypeMapTexture(), "BaseTerrainLodTypeMapTexture", "TerrainLodTypeMapTexture", typeSide,
         typeSide, 1, TextureObjectDesc::Type2D, PF_BYTE_RG16, 0, TextureObjectDesc::AddressClamp, 4, 0, 0},
    };
    // The resource name labels each failure of the row. The two fatal checks guard the pointers
    // that the lines after them dereference.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.resource);
        ASSERT_NE(row.texture, nullptr);
        EXPECT_EQ(row.texture->getName(), row.resource);
        EXPECT_EQ(row.texture->getTypeId(), 2);
        RecordedTexture* object = deviceTexture(row.texture);
        ASSERT_NE(object, nullptr);
        const TextureObjectDesc& d = object->desc;
        EXPECT_EQ(object->debugName, row.deviceName);
        EXPECT_EQ(d.width, row.width);
        EXPECT_EQ(d.height, row.height);
        EXPECT_EQ(d.layerCount, row.layers);
        EXPECT_EQ(d.textureType, row.type);
        EXPECT_EQ(d.pixelFormat, row.format);
        EXPECT_EQ(d.minFilter, row.filter);
        EXPECT_EQ(d.magFilter, row.filter);
        EXPECT_EQ(d.addressU, row.address);
        EXPECT_EQ(d.addressV, row.address);
        EXPECT_EQ(d.usage, row.usage);
        EXPECT_EQ(d.mipCount, row.mipCount);
        EXPECT_EQ(d.srgb, row.srgb);
        EXPECT_EQ(row.texture->getPixelFormat(), row.format);
    }

    // Contents: the detail images layer by layer, the maps as the terrain holds them.
    EXPECT_EQ(deviceTexture(terrain->getDiffuseTextureArray())->getLevel(1, 0)->at(2), 30);
    // The normal images hold {128, 128, 255, 255}, so byte 2 of the first texel is 255. In
    // getLevel the array layer comes first and the mip level second.
    EXPECT_EQ(deviceTexture(terrain->getNormalTextureArray())->getLevel(0, 0)->at(2), 255);
    const std::vector<uint8_t>& normals = *deviceTexture(terrain->getLodNormalMapTexture())->getLevel(0, 0);
    // The length comes from the device's copy: 64 x 64 texels of two bytes are 8192 bytes.
    EXPECT_EQ(0, std::memcmp(normals.data(), terrain->getLodNormalMap(), normals.size()));
    const std::vector<uint8_t>& heights = *deviceTexture(terrain->getHeightMapTexture())->getLevel(0, 0);
    // The texture has one column and one row fewer than the sample grid, so the two strides
    // differ. Row 17, column 40 is texel 17 * 64 + 40 = 1128 but sample 17 * 65 + 40 = 1145; a
    // copy made with one stride for both would slant the map.
    for (uint32_t row : {0u, 17u, 63u})
        for (uint32_t col : {0u, 40u, 63u}) {
            uint16_t texel;
            // The level is a plain byte vector, so the 16-bit value is copied out instead of read
            // through a cast pointer.
            std::memcpy(&texel, heights.data() + (row * 64 + col) * 2, 2);
            EXPECT_EQ(texel, m_samples[row * 65 + col]) << col << ", " << row;
        }
    const std::vector<uint8_t>& types = *deviceTexture(terrain->getLodTypeMapTexture())->getLevel(0, 0);
    EXPECT_EQ(0, std::memcmp(types.data(), terrain->getLodTexture().getTexels(), types.size()));
    // Two layers of four floats each: 32 bytes, one texel for each layer.
    float parameters[8];
    std::memcpy(parameters, deviceTexture(terrain->getLayerParametersTexture())->getLevel(0, 0)->data(), 32);
    // The first value is the unit size times the units per pixel, 8 * 1.6 = 12.8. The second is
    // one minus the blend contrast but no less than 0.001: 0.2 gives 0.8, and 1.0 would give 0 and
    // is raised to 0.001.
    const float expected[8] = {12.8f, 0.001f, 0.0f, 0.0f, 12.8f, 0.8f, 0.0f, 0.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(parameters[i], expected[i]) << i;

    // No density map asks for distance textures yet: the array the shader binds holds the
    // first distance image alone, in its format (a draw without it fails on Metal).
    Texture* distance = terrain->getLodDistanceTextureArray();
    ASSERT_NE(distance, nullptr);
    EXPECT_EQ(distance->getName(), "TerrainDistanceTextureArray");
    EXPECT_EQ(distance->getTextureType(), TextureObjectDesc::Type2DArray);
    EXPECT_EQ(distance->getPixelFormat(), uint32_t(PF_BYTE_RGBA32));
    RecordedTexture* array = deviceTexture(distance);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->desc.width, 4u);
    EXPECT_EQ(array->desc.layerCount, 1u);
    EXPECT_EQ(array->desc.textureType, TextureObjectDesc::Type2DArray);
    // The first four bytes are enough to recognise the image, as each of its texels is {1, 2, 3,
    // 4}. The size is checked first so that the range below stays inside the vector.
    const std::vector<uint8_t>& texels = *array->getLevel(0, 0);
    ASSERT_GE(texels.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(texels.begin(), texels.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Creating the texture already uploaded the LOD normal map, so the flag has to be down;
    // otherwise the next updateTextures would send the same texels again.
    EXPECT_FALSE(terrain->isLodNormalMapDirty());
}

// Walks through what createTextures does when its inputs are short. Missing detail and normal
// images are replaced and it still succeeds, while a terrain without layers or without a distance
// image makes it return false.
TEST_F(TerrainTexturesTest, ArraysThatCannotBeBuiltFallBackAndMissingLayersFail)
{
    std::unique_ptr<BaseTerrain> terrain = makeTerrain(33);
    addUnloadableLayer(*terrain);
    ASSERT_TRUE(terrain->applyHeightMap(false, false));
    test::RecordingRenderDevice device;
    // The capture has to exist before createTextures runs, because the warnings are issued during
    // that call.
    test::LogCapture log;
    ASSERT_TRUE(terrain->createTextures(&device));
    // The whole line is compared, newline included, so a change of wording or a missing line end
    // fails the test.
    EXPECT_NE(std::find(log.warnings.begin(), log.warnings.end(),
                        "Warning: Failed to create terrain diffuse texture array, use black textures instead.\n"),
              log.warnings.end());
    EXPECT_NE(std::find(log.warnings.begin(), log.warnings.end(),
                        "Warning: Failed to create terrain normal texture array.\n"),
              log.warnings.end());
    // Both fallbacks are arrays of a single 16 x 16 layer, 16 * 16 * 4 = 1024 bytes. They keep the
    // array type and differ in texel and in the srgb flag, which is set for the diffuse one.
    const struct
    {
        Texture* texture;
        std::array<uint8_t, 4> texel;
        uint8_t srgb;
    } fallbacks[] = {{terrain->getDiffuseTextureArray(), {0, 0, 0, 0}, 1},
                     {terrain->getNormalTextureArray(), {255, 127, 127, 0}, 0}};
    for (const auto& f : fallbacks) {
        RecordedTexture* object = deviceTexture(f.texture);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->desc.width, 16u);
        EXPECT_EQ(object->desc.height, 16u);
        EXPECT_EQ(object->desc.layerCount, 1u);
        EXPECT_EQ(object->desc.textureType, TextureObjectDesc::Type2DArray);
        EXPECT_EQ(object->desc.pixelFormat, uint32_t(PF_BYTE_RGBA32));
        EXPECT_EQ(object->desc.srgb, f.srgb);
        const std::vector<uint8_t>& level = *object->getLevel(0, 0);
        ASSERT_EQ(level.size(), 1024u);
        // A fatal check, so that a wrong fill reports its first bad byte instead of up to 1024 of
        // them.
        for (size_t i = 0; i < level.size(); ++i)
            ASSERT_EQ(level[i], f.texel[i % 4]) << i;
    }

    // Without normal mapping there is no normal array until it is asked for.
    m_profile.settings.hasTerrainNormalMapping = false;
    // This terrain skips applyHeightMap, and createTextures succeeds on it all the same.
    std::unique_ptr<BaseTerrain> flat = makeTerrain(33);
    addLoadableLayer(*flat, "grass", 0.5f);
    ASSERT_TRUE(flat->createTextures(&device));
    EXPECT_EQ(flat->getNormalTextureArray(), nullptr);
    // The direct call builds the array although the setting is off. A second call keeps the
    // texture that is there, so callers may repeat it without replacing an object that a material
    // already uses.
    flat->createNormalTextureArray(&device);
    ASSERT_NE(flat->getNormalTextureArray(), nullptr);
    Texture* normals = flat->getNormalTextureArray();
    flat->createNormalTextureArray(&device);
    EXPECT_EQ(flat->getNormalTextureArray(), normals);

    // No layers, or no distance image: false, and nothing after the step that failed.
    std::unique_ptr<BaseTerrain> empty = makeTerrain(33);
    // The diffuse array is still null afterwards, which places this failure before that array is
    // made.
    EXPECT_FALSE(empty->createTextures(&device));
    EXPECT_EQ(empty->getDiffuseTextureArray(), nullptr);
    std::unique_ptr<BaseTerrain> near = makeTerrain(33);
    near->addLayer("near", "missing_d.png", "missing_n.png", "none.png", "missing_far.png", {}, 0, 8.0f, 0.0f, 0.5f);
    // The missing detail image is no obstacle, as the black fallback stands in for it; the missing
    // distance image is what fails. The diffuse array exists and the type, normal and height maps
    // don't, so the distance step lies between them.
    EXPECT_FALSE(near->createTextures(&device));
    EXPECT_NE(near->getDiffuseTextureArray(), nullptr);
    EXPECT_EQ(near->getLodTypeMapTexture(), nullptr);
    EXPECT_EQ(near->getLodNormalMapTexture(), nullptr);
    EXPECT_EQ(near->getHeightMapTexture(), nullptr);
}

// The rectangles mapped on a texture since the last look, and forgets them.
std::vector<RecordedTexture::MapRecord> takeMaps(Texture* texture)
{
    // Swapping the list out empties the recorded one, so each call reports just the maps since the
    // call before. A texture without a device object gives an empty list as well, the same answer
    // as a texture that was not mapped.
    RecordedTexture* object = deviceTexture(texture);
    std::vector<RecordedTexture::MapRecord> maps;
    if (object != nullptr)
        maps.swap(object->maps);
    return maps;
}

// A terrain of 1025 samples has a height map of 1024 texels a side, cut into 32 x 32 blocks of 32
// texels. Each edit must mark one block and upload that block alone.
TEST_F(TerrainTexturesTest, HeightBlocksUploadWhereEditedAtTheWidePitch)
{
    std::unique_ptr<BaseTerrain> terrain = makeTerrain(1025);
    addLoadableLayer(*terrain, "grass", 0.5f);
    ASSERT_TRUE(terrain->applyHeightMap(false, false));
    test::RecordingRenderDevice device;
    // Set before the textures are created, so that the first full upload runs at the wide pitch
    // too. A copy that took the row length for the pitch would show in the texels or in the count
    // of padding writes.
    device.widePitch = true;
    ASSERT_TRUE(terrain->createTextures(&device));
    EXPECT_EQ(terrain->getHeightBlocksPerSide(), 32u);
    EXPECT_EQ(terrain->getDirtyBlockCount(), 0u);
    Texture* heights = terrain->getHeightMapTexture();
    using Map = RecordedTexture::MapRecord;
    // Creation maps the whole texture once, with a last number of 1 where the block uploads
    // further down have 3. Rectangles end one past their last texel. Taking the record here also
    // clears it for the loop.
    EXPECT_EQ(takeMaps(heights), (std::vector<Map>{{0, 0, 0, 0, 1024, 1024, 1}}));
    RecordedTexture* object = deviceTexture(heights);
    // Reads through the recorded object on each call, so it shows the texels as they are after the
    // latest upload.
    const auto texel = [&](uint32_t col, uint32_t row) {
        uint16_t v;
        std::memcpy(&v, object->getLevel(0, 0)->data() + (row * 1024 + col) * 2, 2);
        return v;
    };
    // The same place has two indexes: the stride is 1024 in the texture and 1025 in the samples.
    // Sample row and column 1024 have no texel.
    EXPECT_EQ(texel(1023, 1023), m_samples[1023 * 1025 + 1023]);
    EXPECT_EQ(texel(500, 7), m_samples[7 * 1025 + 500]);

    // The block is the texel position divided by 32. For (40, 70) that is column 1 and row 2, so
    // its flag is number 2 * 32 + 1 = 65 and its rectangle runs from (32, 64) to (64, 96). The
    // other two edits fall in the first and the last block.
    const struct
    {
        uint32_t col, row;
        uint32_t blockX, blockZ;
    } edits[] = {{0, 0, 0, 0}, {40, 70, 1, 2}, {1023, 1023, 31, 31}};
    for (const auto& e : edits) {
        SCOPED_TRACE(e.col);
        // The height is given as a multiple of the height unit, so the stored sample comes back as
        // exactly 1234.
        terrain->setHeightAtSample(e.col, e.row, 1234.0f * terrain->getHeightUnit());
        terrain->updateHeightRegion(int32_t(e.col), int32_t(e.row), 1, 1);
        EXPECT_EQ(terrain->getDirtyBlockCount(), 1u);
        // Flags lie in row order, the block row times 32 plus the block column.
        EXPECT_EQ(terrain->getHeightBlockDirty()[e.blockZ * 32 + e.blockX], 1);
        terrain->uploadHeightMapTexture();
        EXPECT_EQ(terrain->getDirtyBlockCount(), 0u);
        // A fresh list on each turn: one map for the block just edited, and none for blocks
        // uploaded in earlier turns.
        EXPECT_EQ(takeMaps(heights), (std::vector<Map>{{0, 0, e.blockX * 32, e.blockZ * 32, e.blockX * 32 + 32,
                                                        e.blockZ * 32 + 32, 3}}));
        EXPECT_EQ(texel(e.col, e.row), 1234u);
    }
    // Nothing marked, nothing mapped.
    terrain->uploadHeightMapTexture();
    EXPECT_TRUE(takeMaps(heights).empty());
    // Counted since the texture was made, so it covers the full upload and the three block uploads
    // together.
    EXPECT_EQ(object->paddingWrites, 0u);

    // Below one block per side there are no blocks and no uploads.
    std::unique_ptr<BaseTerrain> small = makeTerrain(17);
    addLoadableLayer(*small, "grass", 0.5f);
    ASSERT_TRUE(small->applyHeightMap(false, false));
    ASSERT_TRUE(small->createTextures(&device));
    // The height map has 16 texels a side, and 16 / 32 is 0 in whole numbers.
    EXPECT_EQ(small->getHeightBlocksPerSide(), 0u);
    // The recorded list is read for the first time here, so it shows that creating this texture
    // needed no map either.
    EXPECT_TRUE(takeMaps(small->getHeightMapTexture()).empty());
}

// Several blocks marked before one upload go in block-row order, one map each, however the
// marks fall among the flags (neighbours across a group of eight, far apart, the last of a
// terrain with fewer than eight blocks).
TEST_F(TerrainTexturesTest, SeveralMarkedBlocksUploadInRowOrderAtTheWidePitch)
{
    // The edits of the first case fall in blocks 1023, 8, 7, 576 and 585; for example (5, 600) is
    // 600 / 32 * 32 + 0 = 576. Blocks 7 and 8 lie on either side of a group of eight. The second
    // case has 2 x 2 blocks and marks 3, 2 and 1.
    const struct
    {
        uint32_t samples;
        std::vector<std::pair<uint32_t, uint32_t>> edits; // col, row
    } cases[] = {
        {1025, {{1023, 1023}, {8 * 32, 0}, {7 * 32 + 31, 0}, {5, 600}, {9 * 32, 600}}},
        {65, {{63, 63}, {0, 40}, {40, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        std::unique_ptr<BaseTerrain> terrain = makeTerrain(c.samples);
        addLoadableLayer(*terrain, "grass", 0.5f);
        ASSERT_TRUE(terrain->applyHeightMap(false, false));
        test::RecordingRenderDevice device;
        device.widePitch = true;
        ASSERT_TRUE(terrain->createTextures(&device));
        Texture* heights = terrain->getHeightMapTexture();
        // Drops the map made at creation, which would otherwise lead the list compared below.
        takeMaps(heights);
        const uint32_t side = c.samples - 1;
        const uint32_t perSide = side / 32;
        // Each edit needs a block of its own. Two edits in one block would put its number in the
        // list twice while the terrain counts it once.
        std::vector<uint32_t> blocks;
        uint16_t value = 100;
        for (const auto& [col, row] : c.edits) {
            // Every edit gets its own height, counting up from 100, so a block written to the
            // wrong place can't pass for another.
            terrain->setHeightAtSample(col, row, float(value++) * terrain->getHeightUnit());
            terrain->updateHeightRegion(int32_t(col), int32_t(row), 1, 1);
            blocks.push_back(row / 32 * perSide + col / 32);
        }
        // The edits are listed out of order on purpose. Sorting the block numbers gives row order,
        // because the number grows first along x and then by rows.
        std::sort(blocks.begin(), blocks.end());
        EXPECT_EQ(terrain->getDirtyBlockCount(), blocks.size());
        terrain->uploadHeightMapTexture();
        EXPECT_EQ(terrain->getDirtyBlockCount(), 0u);
        using Map = RecordedTexture::MapRecord;
        std::vector<Map> expected;
        for (uint32_t b : blocks) {
            // The number is split back into a position: block 585 of 32 per side is column 9, row
            // 18, and its rectangle begins at (288, 576).
            const uint32_t x = b % perSide * 32, z = b / perSide * 32;
            expected.push_back({0, 0, x, z, x + 32, z + 32, 3});
        }
        EXPECT_EQ(takeMaps(heights), expected);
        RecordedTexture* object = deviceTexture(heights);
        // The check goes through the edits in their first order, not in block order, so the
        // heights have to count up from 100 again.
        value = 100;
        for (const auto& [col, row] : c.edits) {
            uint16_t v = 0;
            std::memcpy(&v, object->getLevel(0, 0)->data() + (uint64_t(row) * side + col) * 2, 2);
            EXPECT_EQ(v, value++) << col << ", " << row;
        }
        EXPECT_EQ(object->paddingWrites, 0u);
        // The first upload cleared the marks, so a second one finds nothing to send.
        terrain->uploadHeightMapTexture();
        EXPECT_TRUE(takeMaps(heights).empty());
    }
}

// Follows the two maps that updateTextures sends whole. A change raises a flag, the next update
// uploads once and lowers it, and updates without a change leave the device alone.
TEST_F(TerrainTexturesTest, RenderUpdatesUploadTheNormalAndTypeMapsAtMostOnce)
{
    std::unique_ptr<BaseTerrain> terrain = makeTerrain(65);
    addLoadableLayer(*terrain, "grass", 0.5f);
    ASSERT_TRUE(terrain->applyHeightMap(false, false));
    test::RecordingRenderDevice device;
    device.widePitch = true;
    ASSERT_TRUE(terrain->createTextures(&device));
    Texture* normals = terrain->getLodNormalMapTexture();
    Texture* types = terrain->getLodTypeMapTexture();
    using Map = RecordedTexture::MapRecord;

    // Several edits, one upload of the whole LOD normal map at the next update.
    for (int i = 0; i < 3; ++i) {
        // Three neighbouring samples are edited in three separate calls, yet they must lead to one
        // upload.
        terrain->setHeightAtSample(10 + i, 10, 0.5f);
        terrain->updateHeightRegion(10 + i, 10, 1, 1);
    }
    terrain->updateTextures(&device, false);
    // The whole 64 x 64 map goes up, not just the surroundings of the edit; the height map's
    // blocks have no counterpart here.
    EXPECT_EQ(takeMaps(normals), (std::vector<Map>{{0, 0, 0, 0, 64, 64, 1}}));
    const std::vector<uint8_t>& normalBytes = *deviceTexture(normals)->getLevel(0, 0);
    EXPECT_EQ(0, std::memcmp(normalBytes.data(), terrain->getLodNormalMap(), normalBytes.size()));
    // The upload lowered the flag, so this update has nothing to send.
    terrain->updateTextures(&device, false);
    EXPECT_TRUE(takeMaps(normals).empty());

    // The type map: painting uploads at the next update; unpainted, no update uploads.
    const TerrainLodTexture& lod = terrain->getLodTexture();
    const uint32_t side = lod.getSize();
    const uint8_t layer = 7;
    // Writes one texel at column 3, row 4.
    terrain->writeLayerIndices(3, 4, 1, 1, &layer);
    terrain->updateTextures(&device, false);
    EXPECT_EQ(takeMaps(types), (std::vector<Map>{{0, 0, 0, 0, side, side, 1}}));
    // A texel takes two bytes and the first is the layer index, so the painted 7 is found at byte
    // 2 * (3 + 4 * side).
    EXPECT_EQ(deviceTexture(types)->getLevel(0, 0)->at(2 * (3 + 4 * side)), 7);
    EXPECT_FALSE(lod.isDirty());
    // The throttle counts 0 .. 51 and wraps on the 52nd update.
    EXPECT_EQ(lod.getFramesSinceUpload(), 0u);
    // After 51 updates the counter stands at 51, and one more brings it back to 0. The map list is
    // not emptied in between, so the check further down covers the wrap as well: coming round
    // alone doesn't upload.
    for (uint32_t i = 1; i <= 51; ++i)
        terrain->updateTextures(&device, false);
    EXPECT_EQ(lod.getFramesSinceUpload(), 51u);
    terrain->updateTextures(&device, false);
    EXPECT_EQ(lod.getFramesSinceUpload(), 0u);
    // The same holds with the second argument true: an unpainted type map is not mapped.
    terrain->updateTextures(&device, true);
    EXPECT_TRUE(takeMaps(types).empty());
    EXPECT_EQ(deviceTexture(types)->paddingWrites, 0u);
    EXPECT_EQ(deviceTexture(normals)->paddingWrites, 0u);
}

// Distance images are collected first and turned into one array texture by the first update
// afterwards. An image that doesn't match the others keeps its layer but is filled with zeros, so
// the indices handed out before stay right.
TEST_F(TerrainTexturesTest, DistanceArrayIsBuiltAtTheFirstUpdateWithMismatchesZeroed)
{
    std::unique_ptr<BaseTerrain> terrain = makeTerrain(33);
    addLoadableLayer(*terrain, "grass", 0.5f);
    TerrainLodTexture& lod = terrain->getLodTexture();
    const std::string a = m_folder.file("a.png"), b = m_folder.file("b.png"), wide = m_folder.file("wide.png");
    ASSERT_TRUE(writeRgbaPng(a, 4, {9, 8, 7, 6}));
    ASSERT_TRUE(writeRgbaPng(b, 4, {1, 1, 1, 1}));
    ASSERT_TRUE(writeRgbaPng(wide, 8, {5, 5, 5, 5}));
    // Opened before the lookups, since the missing file is reported there and the mismatched size
    // later, at the update.
    test::LogCapture log;
    EXPECT_EQ(lod.findOrLoadDistanceTexture(a.c_str()), 0);
    // The first entry is never found again: its path loads once more, then that copy is found.
    EXPECT_EQ(lod.findOrLoadDistanceTexture(a.c_str()), 1);
    EXPECT_EQ(lod.findOrLoadDistanceTexture(a.c_str()), 1);
    // The 8 x 8 image is accepted and given an index like the others. Its size is compared when
    // the array is built, not here.
    EXPECT_EQ(lod.findOrLoadDistanceTexture(wide.c_str()), 2);
    EXPECT_EQ(lod.findOrLoadDistanceTexture(b.c_str()), 3);
    // An empty path has no image to load and gives the same answer as a file that isn't there.
    EXPECT_EQ(lod.findOrLoadDistanceTexture(""), TerrainLodTexture::NoDistanceTexture);
    const std::string missing = m_folder.file("missing.png");
    EXPECT_EQ(lod.findOrLoadDistanceTexture(missing.c_str()), TerrainLodTexture::NoDistanceTexture);
    EXPECT_TRUE(log.contains("Error: Failed to load distance texture '" + missing + "'.\n"));
    // The image a twice, then wide and b. The empty and the missing path left no entry behind.
    EXPECT_EQ(lod.getDistanceTextures().size(), 4u);

    test::RecordingRenderDevice device;
    ASSERT_TRUE(terrain->createTextures(&device));
    // As images have been asked for, createTextures leaves the array without a device object for
    // now. The single-image array of the first test is made when there are none.
    EXPECT_EQ(terrain->getLodDistanceTextureArray()->getTextureObject(), nullptr);
    terrain->updateTextures(&device, false);
    EXPECT_TRUE(log.contains("Error: Terrain distance texture '" + wide +
                             "' must have the same properties as the other textures\n"));
    // The Texture is the one that had no object a moment ago; the update gave it one.
    RecordedTexture* array = deviceTexture(terrain->getLodDistanceTextureArray());
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->debugName, "TerrainLod texture array");
    EXPECT_EQ(array->desc.width, 4u);
    // The layer count includes the mismatched image, and the size is that of the first image, 4
    // texels.
    EXPECT_EQ(array->desc.layerCount, 4u);
    EXPECT_EQ(array->desc.textureType, TextureObjectDesc::Type2DArray);
    EXPECT_EQ(array->desc.srgb, 1);
    EXPECT_EQ(array->desc.addressU, TextureObjectDesc::AddressWrap);
    // Layers 0 and 1 are both image a, which starts with 9 and ends with 6. Layer 2 is the
    // mismatched image as zeros, and layer 3 is image b with 1 throughout.
    const uint8_t firsts[] = {9, 9, 0, 1};
    for (uint32_t layer = 0; layer < 4; ++layer) {
        const std::vector<uint8_t>& bytes = *array->getLevel(layer, 0);
        // First and last byte together show that the layer was filled to its end.
        EXPECT_EQ(bytes.front(), firsts[layer]) << layer;
        EXPECT_EQ(bytes.back(), layer == 0 || layer == 1 ? 6 : firsts[layer]) << layer;
    }
    // Made once.
    const size_t made = device.textureNames.size();
    // Each texture made adds a name on the device, so an unchanged count means that nothing was
    // built a second time.
    terrain->updateTextures(&device, false);
    EXPECT_EQ(device.textureNames.size(), made);
}

// Adds a small map file and a count of the registered entities to the terrain fixture.
class InfoLayerTest : public TerrainTexturesTest
{
protected:
    // A 4 x 3 map of three channels; no two neighbours equal.
    std::string writeMap(const std::string& name)
    {
        const std::string path = m_folder.file(name);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before its path is returned. Binary mode keeps byte values such as 10 from
        // being changed on platforms that translate line ends.
        std::ofstream(path, std::ios::binary) << literalBrle(4, 3, m_values);
        return path;
    }
    // Looks through the entities of the whole process, not those of one terrain, and compares
    // names with case. A test should therefore use names that no other live entity bears.
    static size_t registeredEntitiesNamed(const std::string& name)
    {
        std::vector<Entity*> entities;
        EntityManager::getInstance().collectEntities(entities);
        return size_t(std::count_if(entities.begin(), entities.end(),
                                    [&](Entity* e) { return name == e->getName(); }));
    }

    // Row by row the map is 5 0 1 2, then 3 4 5 6, then 7 0 1 2. The values fit in three bits, and
    // neighbours differ across the row ends as well, as literalBrle requires.
    const std::vector<uint8_t> m_values = {5, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2};
};

// Follows info layers from loading to removal. A refused or failed layer must leave neither an
// entry nor an entity, and the entities of loaded ones must go with the layer or with the terrain.
TEST_F(InfoLayerTest, LayersLoadOnlyAtRuntimeAndAreFoundAndRemovedByName)
{
    std::unique_ptr<BaseTerrain> terrain = makeTerrain(33);
    const std::string path = writeMap("info.brle");
    // The file exists and is readable; the last argument alone makes the call fail.
    EXPECT_FALSE(terrain->addInfoLayer("offline", path.c_str(), 3, false));
    EXPECT_EQ(registeredEntitiesNamed("offline"), 0u);
    EXPECT_FALSE(terrain->addInfoLayer("lost", m_folder.file("nothing.brle").c_str(), 3, true));
    EXPECT_EQ(registeredEntitiesNamed("lost"), 0u);
    EXPECT_TRUE(terrain->getInfoLayers().empty());

    // Three layers share one file. Two names differ just in their case, and one of those asks for
    // two channels, so a lookup that ignored case would return the wrong map.
    ASSERT_TRUE(terrain->addInfoLayer("fields", path.c_str(), 3, true));
    ASSERT_TRUE(terrain->addInfoLayer("Fields", path.c_str(), 2, true));
    ASSERT_TRUE(terrain->addInfoLayer("roads", path.c_str(), 3, true));
    EXPECT_EQ(registeredEntitiesNamed("fields"), 1u);
    BaseTerrain::InfoLayer* fields = terrain->findInfoLayer("fields");
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->fileName, path);
    EXPECT_EQ(fields->runtime, 1u);
    ASSERT_NE(fields->entity, nullptr);
    EXPECT_TRUE(fields->entity->isOfClass(EntityClassId::BitVectorMap));
    DensityMap* map = fields->entity->getDensityMap();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->getBitVector() != nullptr);
    EXPECT_EQ(map->getWidth(), 4u);
    EXPECT_EQ(map->getHeight(), 3u);
    EXPECT_EQ(map->getNumChannels(), 3u);
    // Two channels from the file that gave three above, so the count comes from the call.
    EXPECT_EQ(terrain->findInfoLayer("Fields")->entity->getDensityMap()->getNumChannels(), 2u);
    EXPECT_EQ(terrain->findInfoLayer("FIELDS"), nullptr);

    // Removal goes by index. The pointers fields and map belong to the removed layer and must not
    // be used from here on.
    terrain->removeInfoLayer(0);
    EXPECT_EQ(registeredEntitiesNamed("fields"), 0u);
    // The later layers move down by one and keep their order, so an index noted before a removal
    // is out of date after it.
    ASSERT_EQ(terrain->getInfoLayers().size(), 2u);
    EXPECT_EQ(terrain->getInfoLayers()[0].name, "Fields");
    EXPECT_EQ(terrain->getInfoLayers()[1].name, "roads");
    // Destroying the terrain unregisters the entities of the layers it still has.
    terrain.reset();
    EXPECT_EQ(registeredEntitiesNamed("roads"), 0u);
}

// The view texture turns each map value into a colour. The test checks the colour rule, the
// transparent zero, the highlighted value, updates of a part of the map, and the running number in
// the texture's name.
TEST_F(InfoLayerTest, ViewColoursValuesOnACubeAndHighlightsOne)
{
    // The side is the smallest k whose cube has room for all values of that many bits. Eight bits
    // have 256 values: 6 cubed is 216 and too few, 7 cubed is 343. With 3, 6 and 9 bits the cube
    // fits exactly, which catches a side rounded up by one.
    const struct
    {
        uint32_t channels, side;
    } cubes[] = {{0, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 3}, {6, 4}, {8, 7}, {9, 8}, {16, 41}};
    for (const auto& c : cubes)
        EXPECT_EQ(BaseTerrain::getInfoLayerColourCubeSide(c.channels), c.side) << c.channels;

    // Off by default: no view texture.
    std::unique_ptr<BaseTerrain> terrain = makeTerrain(33);
    addLoadableLayer(*terrain, "grass", 0.5f);
    const std::string path = writeMap("info.brle");
    ASSERT_TRUE(terrain->addInfoLayer("fields", path.c_str(), 3, true));
    test::RecordingRenderDevice device;
    ASSERT_TRUE(terrain->createTextures(&device));
    EXPECT_EQ(terrain->getInfoLayerTexture(), nullptr);

    // The switch is read when textures are created, so the terrain has to create them once more to
    // get a view. TearDown switches it off again.
    TerrainLoadSettings::setCreateInfoLayerTextures(true);
    ASSERT_TRUE(terrain->createTextures(&device));
    Texture* view = terrain->getInfoLayerTexture();
    ASSERT_NE(view, nullptr);
    const std::string name = view->getName();
    // A search backwards from position 0 can match nowhere but at the start. The check is fatal
    // because the number is cut out after these 16 letters next.
    ASSERT_EQ(name.rfind("InfoLayerTexture", 0), 0u);
    // The number depends on how many views were made before, so the test notes it and compares
    // relative to it.
    const uint32_t number = uint32_t(std::stoul(name.substr(16)));
    RecordedTexture* object = deviceTexture(view);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->debugName, "BaseTerrainInfoLayer");
    EXPECT_EQ(object->desc.width, 4u);
    EXPECT_EQ(object->desc.height, 3u);
    EXPECT_EQ(object->desc.pixelFormat, uint32_t(PF_BYTE_RGBA32));
    EXPECT_EQ(object->desc.minFilter, TextureObjectDesc::FilterPoint);
    EXPECT_EQ(object->desc.addressU, TextureObjectDesc::AddressWrap);
    EXPECT_EQ(object->desc.usage, TextureObjectDesc::UsageUpdatable);
    // Four bytes a texel and four texels a row: (3, 1) begins at byte 4 * (3 + 4) = 28.
    const auto pixel = [&](uint32_t col, uint32_t row) {
        const uint8_t* p = object->getLevel(0, 0)->data() + 4 * (col + row * 4);
        return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };
    using Rgba = std::array<uint8_t, 4>;
    // k 2, step 90: value 5 is (127, 37, 127); 0 transparent; the highlighted 1 white.
    EXPECT_EQ(pixel(0, 0), (Rgba{127, 37, 127, 255}));
    EXPECT_EQ(pixel(1, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(2, 0), (Rgba{255, 255, 255, 255}));
    // The digits of the value to base k go to red, green and blue, lowest first, each as 37 + 90 *
    // digit. Value 2 has the digits 0, 1, 0 and becomes (37, 127, 37); 6 has 0, 1, 1; and 7 has
    // three ones.
    EXPECT_EQ(pixel(3, 0), (Rgba{37, 127, 37, 255}));
    EXPECT_EQ(pixel(3, 1), (Rgba{37, 127, 127, 255}));
    EXPECT_EQ(pixel(0, 2), (Rgba{127, 127, 127, 255}));

    // Uncoloured over a region that sticks out of the map: only its texels change.
    terrain->updateInfoLayerTexture(0, 5, false, -3, 1, 6, 9);
    // Six columns from -3 and nine rows from 1 leave columns 0 to 2 and rows 1 to 2 after
    // clipping. Row 0 keeps its colours, even the white of the value 1 highlighted earlier.
    EXPECT_EQ(pixel(0, 0), (Rgba{127, 37, 127, 255}));
    EXPECT_EQ(pixel(2, 0), (Rgba{255, 255, 255, 255}));
    // With colouring off, a value other than the highlighted one becomes fully transparent. Here
    // that is 4, while the 5 beside it turns white.
    EXPECT_EQ(pixel(1, 1), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(2, 1), (Rgba{255, 255, 255, 255}));
    // Column 3 is the first one past the region, as -3 + 6 = 3.
    EXPECT_EQ(pixel(3, 1), (Rgba{37, 127, 127, 255}));
    EXPECT_EQ(pixel(0, 2), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(2, 2), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(pixel(3, 2), (Rgba{37, 127, 37, 255}));
    // Now 4 is highlighted, in column 1 over the three rows, so the texel that has just been
    // cleared turns white.
    terrain->updateInfoLayerTexture(0, 4, false, 1, 0, 1, 3);
    EXPECT_EQ(pixel(1, 1), (Rgba{255, 255, 255, 255}));
    // An index past the layers changes nothing.
    const std::vector<uint8_t> before = *object->getLevel(0, 0);
    terrain->updateInfoLayerTexture(1, 0, false, 0, 0, 0, 0);
    // The vector named before is a copy of the bytes; a reference would compare the level with
    // itself.
    EXPECT_EQ(*object->getLevel(0, 0), before);

    // The next view texture takes the next number.
    std::unique_ptr<BaseTerrain> other = makeTerrain(33);
    // The switch is still on, so this terrain gets its view at its first createTextures.
    addLoadableLayer(*other, "grass", 0.5f);
    ASSERT_TRUE(other->addInfoLayer("fields", path.c_str(), 3, true));
    ASSERT_TRUE(other->createTextures(&device));
    ASSERT_NE(other->getInfoLayerTexture(), nullptr);
    EXPECT_EQ(other->getInfoLayerTexture()->getName(), "InfoLayerTexture" + std::to_string(number + 1));
}
} // namespace
