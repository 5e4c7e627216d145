/*
 * Exercises terrain detail layers from their desc down to the bytes a cell hands to the render
 * device. The fixture provides a flat terrain, a small in-memory shader and one material; a test
 * paints density pixels, creates the group, streams it to get the shared strip and the cell
 * shapes, and calls buildCell() to fill a cell. A recording device keeps buffers and textures so
 * that vertices and texels can be compared exactly. Cells are numbered around the terrain's
 * centre: with two per side, cell -1 is the first and cell 0 the second. Relief heights and
 * normals are also queried without a device.
 */
#include "engine/terrain/TerrainLayerTransformGroup.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/math/BoundingSphere.h"
#include "base/render/BufferDesc.h"
#include "base/render/TextureObjectDesc.h"
#include "base/render/IIndexBuffer.h"
#include "base/render/IVertexBuffer.h"
#include "base/render/IVertexDeclaration.h"
#include "base/render/VertexDeclarationDesc.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/render/MaterialTextureSource.h"
#include "engine/render/Texture.h"
#include "engine/resource/ResourceManager.h"
#include "engine/scene/BxShape.h"
#include "engine/scene/GeometryDrawArgs.h"
#include "engine/terrain/TerrainDetailGeometry.h"
#include "engine/terrain/TerrainTransformGroup.h"
#include "tests/engine/scene/RecordingCommandBuffer.h"
#include "tests/engine/densitymap/DensityMapOracle.h"
#include "tests/engine/scene/ShapeTestSupport.h"
#include "tests/engine/terrain/LocalGeometryTestSupport.h"
#include "tests/engine/terrain/TerrainTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace densitytest;
using namespace localgeometrytest;

namespace
{
// The least shader a layer material needs: the parameter the layer sets, the two slots.
const char* const ShaderText = R"(<?xml version="1.0" encoding="utf-8"?>
<CustomShader version="5">
    <Textures>
        <Texture name="densityMap0" defaultColorProfile="linearRGB" isOptional="false"/>
        <Texture name="densityMap1" defaultColorProfile="linearRGB" isOptional="true"/>
    </Textures>
    <Parameters>
        <Parameter name="terrainSizeInvSizeScaleXZScaleY" target="terrainSizeInvSizeScaleXZScaleY" defaultValue="0 0 0 0"/>
        <Parameter name="alphaBlendStartEnd" target="alphaBlendStartEnd" defaultValue="0 0 0 0"/>
    </Parameters>
    <LodLevel startDistance="0"/>
</CustomShader>
)";

// A square map; with chunked false it is a bit-vector map, the kind that may be as small as the 2
// x 2 one in the last test.
std::unique_ptr<DensityMap> layerMap(uint32_t side, uint32_t numChannels, bool chunked = true)
{
    Layout l;
    l.chunked = chunked;
    l.width = l.height = side;
    l.numChannels = numChannels;
    auto map = makeMap(l);
    // The test's own reference: the group's release never deletes the map.
    map->addReference();
    return map;
}

struct Pair
{
    // Neighbouring density channels read as one number: {0, 2} joins channels 0 and 1 into a value
    // from 0 to 3 for one texture channel.
    uint32_t first, count;
    bool operator==(const Pair&) const = default;
};

class TerrainLayerTransformGroupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 65 samples one unit apart make a terrain of 64 units, from -32 to 32 in local space. A
        // cell size of 16 therefore gives 4 cells per side, and 32 gives 2.
        ASSERT_TRUE(terraintest::writeSamples(m_folder.file("field.png"), std::vector<uint16_t>(65 * 65, 0), 65));
        TerrainDesc desc;
        desc.heightMapPath = m_folder.file("field.png");
        desc.unitsPerPixel = 1.0f;
        desc.patchSize = 17;
        m_terrain = std::make_unique<TerrainTransformGroup>("T", desc, nullptr);

        m_shader = new CustomShader("shared/shader/terrainDetailShader.xml");
        ASSERT_TRUE(m_shader->loadFromMemory(ShaderText, std::char_traits<char>::length(ShaderText)));
        // Held only until the material has the shader. After the release below, m_shader is a bare
        // pointer that relies on the material to keep its target alive.
        m_shader->addReference();
        MaterialDesc materialDesc;
        materialDesc.customShader = m_shader;
        m_material = std::make_unique<scenetest::HeldMaterial>(materialDesc);
        MaterialManager::getInstance().releaseCustomShader(m_shader);
    }

    // The smallest usable layer: one density texture and, unless withMaterial is false, the
    // fixture's material. Tests add pairs, relief or distances on top.
    TerrainDetailLayerDesc desc(DensityMap* map, uint32_t numChannels, bool withMaterial = true) const
    {
        TerrainDetailLayerDesc d;
        d.densityMap = map;
        d.cellSize = 16.0f;
        d.numDensityMapChannels = numChannels;
        d.densityMapShaderNames[0] = "densityMap0";
        d.material = withMaterial ? m_material->get() : nullptr;
        return d;
    }

    static std::vector<Pair> pairs(const TerrainLayerTransformGroup& g, uint32_t texture)
    {
        std::vector<Pair> out;
        for (uint32_t k = 0; k < g.getCombinedCount(texture); ++k)
            out.push_back({g.getCombinedChannels(texture, k).first, g.getCombinedChannels(texture, k).count});
        return out;
    }

    // The renderer's texture source, which tells the material the density textures' type.
    struct InstalledSource
    {
        MaterialTextureSource source;
        // Member initialisers run before the constructor body, so this reads the old source before
        // the new one is installed. In the other order the destructor would put back a pointer to
        // its own dying member.
        ITextureSource* previous = MaterialManager::getInstance().getTextureSource();
        InstalledSource() { MaterialManager::getInstance().setTextureSource(&source); }
        ~InstalledSource() { MaterialManager::getInstance().setTextureSource(previous); }
    } m_source;
    ProfileScope m_profile;
    test::ServedFolder m_folder;
    std::unique_ptr<TerrainTransformGroup> m_terrain;
    CustomShader* m_shader = nullptr;
    // Declared last and so destroyed first: the material is gone before m_source puts the previous
    // texture source back.
    std::unique_ptr<scenetest::HeldMaterial> m_material;
};
} // namespace

// Which density channels each texture channel carries, and what the layer warns of.
TEST_F(TerrainLayerTransformGroupTest, ChannelPairsFollowTheDescOrOneChannelEach)
{
    auto map = layerMap(64, 8);
    const struct
    {
        const char* what;
        uint32_t numChannels;
        bool combined;
        std::vector<Pair> desc0, desc1;
        bool secondName;
        std::vector<Pair> want0, want1;
        uint32_t active0, active1;
        // Rows that leave this field out get 0 from aggregate initialisation.
        size_t warnings;
    } cases[] = {
        {"6 channels, no pairs: 0-3 shown, 4 and 5 not", 6, false, {}, {}, false,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {}, 4, 0, 0},
        {"3 channels, no pairs", 3, false, {}, {}, true, {{0, 1}, {1, 1}, {2, 1}}, {}, 3, 0, 0},
        {"(3, 4) on 6 channels: warned, zero but counted", 6, true, {{0, 2}, {3, 4}}, {}, false,
         {{0, 2}, {0, 0}}, {}, 2, 0, 1},
        {"(6, 0) fits, a wrapping count does not", 6, true, {{6, 0}, {1, 0xFFFFFFFF}}, {}, false,
         {{6, 0}, {0, 0}}, {}, 2, 0, 1},
        {"more than 4 pairs are cut", 8, true, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, {{4, 4}}, true,
         {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {{4, 4}}, 4, 1},
        {"texture 1 without a slot name is not active", 8, true, {{0, 4}}, {{4, 2}, {6, 2}}, false,
         {{0, 4}}, {{4, 2}, {6, 2}}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit for a pair is this channel count and not the map's 8: (3, 4) would end at
        // channel 7, which the map has but a 6-channel layer does not.
        TerrainDetailLayerDesc d = desc(map.get(), c.numChannels);
        d.hasCombinedValues = c.combined;
        const std::vector<Pair>* given[2] = {&c.desc0, &c.desc1};
        for (uint32_t t = 0; t < 2; ++t) {
            // The full count is passed on, 5 in one row, so the group itself has to cut it to 4.
            d.numCombinedValuePairs[t] = uint32_t(given[t]->size());
            // The copy stops at the array's size, since the desc has no room for the fifth pair.
            for (size_t k = 0; k < given[t]->size() && k < TerrainDetailLayerDesc::MaxCombinedPairs; ++k) {
                d.combinedValuePairs[t][k][0] = (*given[t])[k].first;
                d.combinedValuePairs[t][k][1] = (*given[t])[k].count;
            }
        }
        if (c.secondName)
            d.densityMapShaderNames[1] = "densityMap1";
        test::LogCapture log;
        TerrainLayerTransformGroup g("grass", d, m_terrain.get(), true, nullptr);
        // In 32 bits 1 + 0xFFFFFFFF wraps to 0, so a plain test of first + count against 6 would
        // let that pair through. A rejected pair becomes (0, 0) but keeps its place, which leaves
        // the later texture channels where they were.
        EXPECT_EQ(pairs(g, 0), c.want0);
        EXPECT_EQ(pairs(g, 1), c.want1);
        EXPECT_EQ(g.getActiveChannels(0), c.active0);
        // Texture 1 counts as active only with a slot name; without one its pairs can still be
        // read back, but the count is 0.
        EXPECT_EQ(g.getActiveChannels(1), c.active1);
        ASSERT_EQ(log.warnings.size(), c.warnings);
        for (const std::string& w : log.warnings)
            EXPECT_EQ(w, "Warning: Combined values channels are out of range in 'grass'.\n");
        // A cell texture has a border of one pixel around the cell, so a changed pixel can also
        // concern the cell next to it.
        EXPECT_EQ(g.getInvalidationMargin(), 1);
    }
}

// One variation per channel mask, its defines naming the present channels; the same defines
// give the same variation.
TEST_F(TerrainLayerTransformGroupTest, EveryChannelMaskHasItsShaderVariation)
{
    auto map = layerMap(64, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 8);
    d.hasCombinedValues = true;
    d.numCombinedValuePairs[0] = d.numCombinedValuePairs[1] = 4;
    for (uint32_t t = 0; t < 2; ++t)
        for (uint32_t k = 0; k < 4; ++k) {
            // Texture t, channel k carries density channel t * 4 + k, which is also its bit in the
            // variation mask: bits 0 to 3 for texture 0, bits 4 to 7 for texture 1.
            d.combinedValuePairs[t][k][0] = t * 4 + k;
            d.combinedValuePairs[t][k][1] = 1;
        }
    d.densityMapShaderNames[1] = "densityMap1";
    d.viewDistance = 50.0f;
    d.blendOutDistance = 8.0f;
    TerrainLayerTransformGroup g("grass", d, m_terrain.get(), true, nullptr);
    ASSERT_EQ(g.getMaxVariationMask(), 255u);
    const uint32_t size = g.getCellTextureSize();
    for (uint32_t mask = 1; mask <= 255; ++mask) {
        const CustomShader::Variation* v = m_shader->getVariation(g.getVariationIndex(mask));
        ASSERT_NE(v, nullptr);
        // Names count from 1 while bits count from 0: mask 3 gives the defines for channels 1 and
        // 2, followed by the texture size. The text must match exactly, order included.
        std::string want;
        for (uint32_t j = 0; j < 8; ++j)
            if ((mask >> j) & 1)
                want += "#define TERRAIN_DETAIL_CHANNEL_" + std::to_string(j + 1) + "\n";
        want += "#define TERRAIN_DETAIL_TEXTURE_SIZE " + std::to_string(size) + "\n";
        ASSERT_EQ(v->source, want) << mask;
    }
    // Bit 0 is the first channel of texture 0 and bit 4 the first of texture 1; they must not
    // share a variation.
    EXPECT_NE(g.getVariationIndex(1), g.getVariationIndex(0x10));
    EXPECT_EQ(g.getVariationIndex(0), 0u);
    // The fade starts the blend distance before the view distance, 50 - 8 = 42, and ends at the
    // view distance.
    EXPECT_EQ(g.getFadeRange()[0], 42.0f);
    EXPECT_EQ(g.getFadeRange()[1], 50.0f);

    // A second layer with the same channels reuses every variation.
    const uint32_t made = m_shader->getNumVariations();
    TerrainLayerTransformGroup again("grass2", d, m_terrain.get(), true, nullptr);
    // The name differs but the generated defines are the same, so the count of variations must not
    // grow.
    EXPECT_EQ(m_shader->getNumVariations(), made);
    for (uint32_t mask = 1; mask <= 255; ++mask)
        ASSERT_EQ(again.getVariationIndex(mask), g.getVariationIndex(mask));
}

// The layer tells the shader the terrain's detail grid; a relief puts a vertex on each pixel.
TEST_F(TerrainLayerTransformGroupTest, TheShaderLearnsTheDetailGridAndAReliefOneVertexPerPixel)
{
    auto map = layerMap(128, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    TerrainLayerTransformGroup flat("flat", d, m_terrain.get(), true, nullptr);
    d.heightFirstChannel = 4;
    d.heightNumChannels = 3;
    d.maxHeight = 2.5f;
    // Created after the flat layer on the same material, so the shader parameter read further down
    // is the one this layer wrote.
    TerrainLayerTransformGroup relief("relief", d, m_terrain.get(), true, nullptr);
    EXPECT_EQ(relief.getHeightFirstChannel(), 4u);
    EXPECT_EQ(relief.getHeightNumChannels(), 3u);
    EXPECT_EQ(relief.getMaxHeight(), 2.5f);
    // Stops the test before the next line divides by it.
    ASSERT_NE(relief.getCellsPerSide(), 0u);
    EXPECT_EQ(relief.getCellResolution(), 128u / relief.getCellsPerSide());
    EXPECT_EQ(map->getPolygonRoundingMode(), 3u);

    uint32_t index = 0;
    ASSERT_TRUE(m_shader->getParameterIndex(0, "terrainSizeInvSizeScaleXZScaleY", index));
    float value[4] = {};
    ASSERT_TRUE(m_material->get()->getCustomParameter(index, value));
    // 32 pixels per cell times 4 cells give 128. The third component is terrain samples per
    // density pixel, 16 / 32 = 0.5 here.
    const float grid = float(relief.getCellResolution() * relief.getCellsPerSide());
    EXPECT_FLOAT_EQ(value[0], grid);
    EXPECT_FLOAT_EQ(value[1], 1.0f / grid);
    EXPECT_FLOAT_EQ(value[2], float(relief.getCellSamples()) / float(relief.getCellResolution()));
    EXPECT_FLOAT_EQ(value[3], m_terrain->getTerrain().getHeightUnit());

    // Without a material there is nothing to vary.
    TerrainLayerTransformGroup bare("bare", desc(map.get(), 4, false), m_terrain.get(), true, nullptr);
    EXPECT_EQ(bare.getMaxVariationMask(), 0u);
    EXPECT_EQ(bare.getVariationIndex(1), 0u);
}

// A cell draws its own vertices through the layer's shared strip, and holds its textures.
TEST(TerrainDetailGeometryTest, DrawsOneStripOfItsRangeAndHoldsItsTextures)
{
    test::RecordingRenderDevice device;
    BufferDesc vertices;
    // A cell of 32 x 32 quads has 33 * 33 = 1089 vertices of 16 bytes.
    vertices.size = 1089 * 16;
    std::unique_ptr<IVertexBuffer> buffer = device.createVertexBuffer(vertices);
    // Kept because the unique_ptr is moved into the geometry below, and the recorded draw is
    // compared with this address.
    IVertexBuffer* vertexBuffer = buffer.get();
    BufferDesc indices;
    // 32 rows of 2 * 33 indices make 2112, and 2 joining indices between neighbouring rows add 31
    // * 2 = 62, together 2174 indices of 2 bytes.
    indices.size = 2174 * 2;
    std::unique_ptr<IIndexBuffer> indexBuffer = device.createIndexBuffer(indices);
    std::unique_ptr<IVertexDeclaration> sharedDeclaration = device.createVertexDeclaration(VertexDeclarationDesc{});
    IVertexDeclaration* declaration = sharedDeclaration.get();

    auto* texture = new Texture("cell_DensityMap", ResourceTypeTexture, nullptr, nullptr);
    texture->addReference(); // the creator's
    Texture* const textures[2] = {nullptr, texture};
    {
        // The vertex buffer passes into the geometry's ownership. The index buffer and declaration
        // are lent as plain pointers, as many cells share them.
        TerrainDetailGeometry geometry("cell", std::move(buffer), indexBuffer.get(), declaration,
                                       TerrainDetailGeometry::AttributeMask, 0, 0, textures);
        EXPECT_EQ(texture->getRefCount(), 2);
        EXPECT_EQ(geometry.getKindFlags(), Geometry::KindTerrainDetail);
        // 37 = 1 + 4 + 32, attribute slots 0, 2 and 5; the streamed declaration fills the same
        // three.
        EXPECT_EQ(geometry.getVertexAttributeMask(), 37);
        EXPECT_EQ(geometry.getDensityTexture(0), nullptr);
        EXPECT_EQ(geometry.getDensityTexture(1), texture);
        // An index past the two textures gives null instead of reading beyond the array.
        EXPECT_EQ(geometry.getDensityTexture(2), nullptr);
        EXPECT_FALSE(geometry.supportsInstancing());

        geometry.setDrawRange(2174, 1089);
        scenetest::RecordingCommandBuffer commands;
        RenderStatistics stats;
        GeometryDrawArgs args;
        args.commandBuffer = &commands;
        args.statistics = &stats;
        geometry.draw(args);
        using Kind = scenetest::RecordingCommandBuffer::Kind;
        ASSERT_EQ(commands.commands.size(), 3u);
        EXPECT_EQ(commands.commands[0].kind, Kind::SetVertexBuffers);
        EXPECT_EQ(commands.commands[0].vertexBuffers, std::vector<IVertexBuffer*>{vertexBuffer});
        EXPECT_EQ(commands.commands[0].declaration, declaration);
        EXPECT_EQ(commands.commands[1].indexBuffer, indexBuffer.get());
        EXPECT_EQ(commands.commands[2].kind, Kind::Draw);
        EXPECT_EQ(commands.commands[2].count, 2174u);
        EXPECT_EQ(commands.commands[2].start, 0u);
        EXPECT_EQ(commands.commands[2].type, PRIMITIVE_TRIANGLE_STRIP);
        EXPECT_EQ(stats.drawCalls, 1u);
        // The statistic is a third of the index count, rounded down: 2174 / 3 = 724.
        EXPECT_EQ(stats.primitives, 724u);
        EXPECT_EQ(stats.vertices, 1089u);
        // Without a command buffer nothing is drawn or counted.
        args.commandBuffer = nullptr;
        geometry.draw(args);
        EXPECT_EQ(stats.drawCalls, 1u);
    }
    // The inner block has destroyed the geometry, which gave its reference back; only the
    // creator's is left to release.
    EXPECT_EQ(texture->getRefCount(), 1);
    ResourceManager::getInstance().releaseResource(texture);
}

// Streaming makes the layout and strip every cell shares; each cell shape gets its own
// vertices, density textures and material copy, and a cleared cell draws nothing.
TEST_F(TerrainLayerTransformGroupTest, StreamingMakesTheSharedStripAndCellsOfTheirOwn)
{
    auto map = layerMap(64, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 32.0f;
    d.decalLayer = 2;
    d.useInterpolatedDensityMap[0] = false;
    test::RecordingRenderDevice device;
    TerrainLayerTransformGroup g("grass", d, m_terrain.get(), true, nullptr);
    ASSERT_EQ(g.getCellResolution(), 32u);
    // 32 pixels plus a border of one on either side.
    ASSERT_EQ(g.getCellTextureSize(), 34u);
    ASSERT_TRUE(g.stream(&device, nullptr, nullptr));

    auto* declaration = dynamic_cast<test::RecordedVertexDeclaration*>(g.getVertexDeclaration());
    ASSERT_NE(declaration, nullptr);
    EXPECT_EQ(declaration->desc.numStreams, 1u);
    for (uint32_t slot = 0; slot < BX_ATTR_COUNT; ++slot) {
        // Slots 0, 2 and 5 are in use and the others must stay 0. Together they fill the 16-byte
        // stride checked below.
        const uint32_t want = slot == 0 ? 6u : slot == 2 ? 10u : slot == 5 ? 8u : 0u;
        EXPECT_EQ(declaration->desc.attributes[slot].format, want) << slot;
    }
    EXPECT_EQ(declaration->getStride(0), 16u);
    EXPECT_EQ(g.getIndexCount(), 2174u);
    ASSERT_NE(g.getIndexBuffer(), nullptr);
    EXPECT_EQ(g.getIndexBuffer()->getSize(), 2174u * 2u);
    // Streamed once.
    const size_t textures = device.textureDescs.size();
    // A second call succeeds but must not create anything again.
    ASSERT_TRUE(g.stream(&device, nullptr, nullptr));
    EXPECT_EQ(device.textureDescs.size(), textures);

    LocalGeometryTransformGroup::Cell* cell = g.getGridCell(0, 0);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->shape, nullptr);
    // The decal layer sits in bits 18 and 19 of the shape flags; masking with 3 << 18 keeps other
    // flags out of the comparison.
    EXPECT_EQ(cell->shape->getShapeFlags() & (BxShape::FlagReceiveShadows | (3u << 18)),
              BxShape::FlagReceiveShadows | (2u << 18));
    ASSERT_NE(cell->shape->getMaterial(0), nullptr);
    // Each cell needs a material of its own, since variation and density texture differ from cell
    // to cell. The shader behind it is shared.
    EXPECT_NE(cell->shape->getMaterial(0), m_material->get());
    EXPECT_EQ(cell->shape->getMaterial(0)->getCustomShader(), m_shader);
    auto* geometry = dynamic_cast<TerrainDetailGeometry*>(cell->shape->getGeometry());
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->getVertexBuffer()->getSize(), 1089u * 16u);
    // Streaming only makes room for the vertices; the draw range stays empty until a cell is
    // built.
    EXPECT_EQ(geometry->getIndexCount(), 0u);
    ASSERT_NE(geometry->getDensityTexture(0), nullptr);
    EXPECT_EQ(geometry->getDensityTexture(1), nullptr);
    // The shape's geometry holds the only reference.
    EXPECT_EQ(geometry->getDensityTexture(0)->getRefCount(), 1);
    ASSERT_FALSE(device.textureDescs.empty());
    const TextureObjectDesc& texture = device.textureDescs.back();
    EXPECT_EQ(texture.width, 34u);
    EXPECT_EQ(texture.height, 34u);
    EXPECT_EQ(texture.pixelFormat, uint32_t(PF_BYTE_RGBA32));
    EXPECT_EQ(texture.magFilter, TextureObjectDesc::FilterPoint);
    EXPECT_EQ(device.textureNames.back(), "TerrainDetailTransformGroupDensityMap");

    // Makes the cell look built and visible first, so that the checks after clearCell() show a
    // real reset and not the state left by streaming.
    geometry->setDrawRange(2174, 1089);
    cell->shape->removeShapeFlags(BxShape::FlagNonRenderable);
    g.clearCell(*cell, &device);
    EXPECT_NE(cell->shape->getShapeFlags() & BxShape::FlagNonRenderable, 0u);
    EXPECT_EQ(geometry->getIndexCount(), 0u);
    EXPECT_EQ(geometry->getVertexCount(), 0u);
}

// Texture formats by the channels a texture carries.
TEST_F(TerrainLayerTransformGroupTest, DensityTexturesTakeTheSmallestFormatOfTheirChannels)
{
    auto map = layerMap(64, 8);
    const struct
    {
        uint32_t channels;
        uint32_t format;
    } cases[] = {{1, PF_BYTE_R8}, {2, PF_BYTE_RG16}, {3, PF_BYTE_RGBA32}, {4, PF_BYTE_RGBA32}};
    // Three channels take the 4-byte format, as there is no 3-byte one among those used; the
    // fourth byte is then spare.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        TerrainDetailLayerDesc d = desc(map.get(), c.channels);
        d.cellSize = 32.0f;
        test::RecordingRenderDevice device;
        TerrainLayerTransformGroup g("grass", d, m_terrain.get(), true, nullptr);
        ASSERT_TRUE(g.stream(&device, nullptr, nullptr));
        ASSERT_FALSE(device.textureDescs.empty());
        for (const TextureObjectDesc& t : device.textureDescs)
            EXPECT_EQ(t.pixelFormat, c.format);
        EXPECT_EQ(device.textureDescs.back().magFilter, 1u);
    }
}

// More than 255 quads per cell side would overflow the 16-bit strip: warned, cells stay empty.
TEST_F(TerrainLayerTransformGroupTest, ACellTooFineForShortIndicesIsWarnedAndLeftEmpty)
{
    auto map = layerMap(1024, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 32.0f;
    // With relief channels the cell gets one vertex per density pixel, which is what makes it too
    // fine here.
    d.heightFirstChannel = 4;
    d.heightNumChannels = 4;
    d.maxHeight = 1.0f;
    test::RecordingRenderDevice device;
    test::LogCapture log;
    TerrainLayerTransformGroup g("heap", d, m_terrain.get(), true, nullptr);
    // 1024 pixels over 2 cells give 512 quads per side, or 513 * 513 vertices. With 255 quads
    // there are 256 * 256 = 65536 vertices, whose last index, 65535, is the largest that fits 16
    // bits.
    ASSERT_EQ(g.getCellResolution(), 512u);
    ASSERT_TRUE(g.stream(&device, nullptr, nullptr));
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_NE(log.warnings[0].find("'heap'"), std::string::npos);
    EXPECT_EQ(g.getIndexBuffer(), nullptr);
    EXPECT_EQ(g.getIndexCount(), 0u);
    // Its cells build empty, density or not.
    writeTexel(*map, 0, 0, 1);
    // A copy of the record, so that its coordinates can be changed without touching the grid; the
    // shape behind it is the same. Cell (-1, -1) covers the pixel written above, so the failed
    // build is due to the absent strip and not to an empty cell.
    LocalGeometryTransformGroup::Cell cell = *g.getGridCell(0, 0);
    cell.cellX = cell.cellZ = -1;
    EXPECT_FALSE(g.buildCell(cell, &device));
    EXPECT_NE(cell.shape->getShapeFlags() & BxShape::FlagNonRenderable, 0u);
}

// A load without rendering streams the layer all the same: its cells hold no device objects.
TEST_F(TerrainLayerTransformGroupTest, StreamingWithoutADeviceMakesBareCells)
{
    auto map = layerMap(64, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 32.0f;
    TerrainLayerTransformGroup g("grass", d, m_terrain.get(), true, nullptr);
    // Streaming must succeed with a null device. Shapes and geometries still exist, so code that
    // walks the cells needs no special case, but buffers and textures are null.
    ASSERT_TRUE(g.stream(nullptr, nullptr, nullptr));
    EXPECT_EQ(g.getIndexBuffer(), nullptr);
    LocalGeometryTransformGroup::Cell* cell = g.getGridCell(0, 0);
    ASSERT_NE(cell, nullptr);
    ASSERT_NE(cell->shape, nullptr);
    auto* geometry = dynamic_cast<TerrainDetailGeometry*>(cell->shape->getGeometry());
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->getVertexBuffer(), nullptr);
    EXPECT_EQ(geometry->getDensityTexture(0), nullptr);
    g.clearCell(*cell, nullptr);
    EXPECT_NE(cell->shape->getShapeFlags() & BxShape::FlagNonRenderable, 0u);
}

// Every cell material fades over the layer's blend range times the profile's foliage factor.
TEST_F(TerrainLayerTransformGroupTest, CellMaterialsFadeOverTheScaledBlendRange)
{
    auto map = layerMap(64, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 32.0f;
    d.viewDistance = 60.0f;
    d.blendOutDistance = 10.0f;
    test::RecordingRenderDevice device;
    TerrainLayerTransformGroup g("grass", d, m_terrain.get(), true, nullptr);
    ASSERT_TRUE(g.stream(&device, nullptr, nullptr));
    // The coefficient has no effect on the cells until onViewDistanceChanged() passes it on. The
    // fade then runs from (60 - 10) * 1.5 = 75 to 60 * 1.5 = 90.
    m_profile.profile.settings.foliageViewDistanceCoeff = 1.5f;
    g.onViewDistanceChanged();
    uint32_t index = 0;
    ASSERT_TRUE(m_shader->getParameterIndex(0, "alphaBlendStartEnd", index));
    uint32_t shapes = 0;
    for (uint32_t i = 0; i < g.getNumChildren(); ++i) {
        auto* shape = dynamic_cast<BxShape*>(g.getChild(i));
        if (shape == nullptr)
            continue;
        ++shapes;
        // Starting from -1 shows that the two unused components are really 0 and not just left
        // unwritten.
        float value[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
        ASSERT_TRUE(shape->getMaterial(0)->getCustomParameter(index, value));
        EXPECT_FLOAT_EQ(value[0], 75.0f);
        EXPECT_FLOAT_EQ(value[1], 90.0f);
        EXPECT_EQ(value[2], 0.0f);
        EXPECT_EQ(value[3], 0.0f);
    }
    // Guards against an empty loop, which would pass without checking a material.
    EXPECT_GT(shapes, 0u);
    // The layer's own material is not a cell's.
    float own[4] = {};
    ASSERT_TRUE(m_material->get()->getCustomParameter(index, own));
    EXPECT_EQ(own[1], 0.0f);
}

// Relief heights and normals between density pixels, on a flat terrain whose density pixels
// fall on its samples (one unit each, the map's pixel 0 at local -32).
TEST_F(TerrainLayerTransformGroupTest, ReliefIsInterpolatedOnThePixelTriangles)
{
    auto map = layerMap(64, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 32.0f;
    d.heightFirstChannel = 4;
    // Two channels hold 0 to 3, and a maximum height of 3 maps that range onto itself.
    d.heightNumChannels = 2;
    d.maxHeight = 3.0f; // relief = channel value
    // Relief 1 at (10, 10), 2 at (11, 10), 3 at (10, 11), 0 at (11, 11).
    writeTexel(*map, 10, 10, 1u << 4);
    writeTexel(*map, 11, 10, 2u << 4);
    writeTexel(*map, 10, 11, 3u << 4);
    TerrainLayerTransformGroup g("heap", d, m_terrain.get(), true, nullptr);
    // Pixels and samples must coincide for the positions and normals below to be whole units.
    ASSERT_EQ(g.getCellResolution(), g.getCellSamples());
    const float x0 = 10.0f - 32.0f, z0 = 10.0f - 32.0f;
    // Each square is cut from its right top to its left bottom corner. At (0.25, 0.25) the weights
    // are 0.5, 0.25 and 0.25, giving 1.75; at (0.75, 0.75) the far corner weighs 0.5 and the other
    // two 0.25, giving 1.25. On the cut both triangles agree at 2.5.
    const struct
    {
        const char* what;
        float fx, fz, relief;
    } cases[] = {
        {"on the pixel", 0.0f, 0.0f, 1.0f},
        {"lower triangle", 0.25f, 0.25f, 0.5f * 1.0f + 0.25f * 2.0f + 0.25f * 3.0f},
        {"on the diagonal: lower triangle", 0.5f, 0.5f, 0.5f * 2.0f + 0.5f * 3.0f},
        {"upper triangle", 0.75f, 0.75f, 0.25f * 2.0f + 0.25f * 3.0f + 0.5f * 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        float relief = -1.0f;
        // On a terrain of height 0 the returned height and the relief passed out come to the same
        // number.
        EXPECT_FLOAT_EQ(g.getDensityHeightAtWorldPos(x0 + c.fx, z0 + c.fz, relief), c.relief);
        EXPECT_FLOAT_EQ(relief, c.relief);
    }
    // Outside the map: nothing, and the normal straight up.
    float relief = -1.0f;
    // The terrain ends at -32 and 32. The out value must be set to 0 too, rather than keep the -1
    // it came with.
    EXPECT_EQ(g.getDensityHeightAtWorldPos(-40.0f, 0.0f, relief), 0.0f);
    EXPECT_EQ(relief, 0.0f);
    EXPECT_EQ(g.getDensityHeightAtWorldPos(0.0f, 40.0f, relief), 0.0f);
    float n[3] = {};
    g.getDensityNormalAtWorldPos(-40.0f, 0.0f, n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_EQ(n[1], 1.0f);
    EXPECT_EQ(n[2], 0.0f);

    // The normal at a pixel: the six triangles' normals around (10, 10), whose neighbours
    // E (11, 10) is 2 and S (10, 11) is 3, the rest 0; world step 1.
    g.getDensityNormalAtWorldPos(x0, z0, n);
    // Heights relative to the pixel's own relief of 1: east 2 - 1 = 1, south 3 - 1 = 2, and the
    // neighbours without relief -1. North-west and south-east are absent because, with the squares
    // cut this way, no triangle at this pixel reaches them.
    const float hW = -1.0f, hE = 1.0f, hN = -1.0f, hS = 2.0f, hNE = -1.0f, hSW = -1.0f;
    // This gives (-7, 6, -8): the normal leans away from the higher east and south. It is a plain
    // sum, one unit of height from each triangle, and is not normalised.
    EXPECT_FLOAT_EQ(n[0], 2 * hW - 2 * hE + hN - hNE + hSW - hS);
    EXPECT_FLOAT_EQ(n[1], 6.0f);
    EXPECT_FLOAT_EQ(n[2], 2 * hN - 2 * hS + hW - hE + hNE - hSW);

    // Without relief both follow the terrain.
    TerrainLayerTransformGroup flat("flat", desc(map.get(), 4), m_terrain.get(), true, nullptr);
    relief = -1.0f;
    EXPECT_EQ(flat.getDensityHeightAtWorldPos(x0, z0, relief), 0.0f);
    EXPECT_EQ(relief, 0.0f);
    flat.getDensityNormalAtWorldPos(x0, z0, n);
    EXPECT_EQ(n[0], 0.0f);
    EXPECT_GT(n[1], 0.0f);
    EXPECT_EQ(n[2], 0.0f);
}

namespace
{
// Mirrors the 16 bytes of a cell vertex, as the buffer is copied straight into this struct; field
// order and sizes must match the stream.
struct CellVertex
{
    // Position in samples from the cell's corner. The height is stored with its top bit flipped,
    // so height step 0 reads as 0x8000.
    uint16_t x, height, z, pad;
    uint8_t normal[4];
    uint16_t u, v;
};
static_assert(sizeof(CellVertex) == 16);

std::vector<CellVertex> cellVertices(const TerrainDetailGeometry& geometry)
{
    // Without a recorded buffer the result is empty, and the size checks in the tests then fail
    // before anything is indexed.
    auto* buffer = dynamic_cast<test::RecordedVertexBuffer*>(geometry.getVertexBuffer());
    std::vector<CellVertex> out(buffer != nullptr ? buffer->bytes.size() / 16 : 0);
    if (!out.empty())
        std::memcpy(out.data(), buffer->bytes.data(), out.size() * 16);
    return out;
}

const std::vector<uint8_t>& texels(const TerrainDetailGeometry& geometry, uint32_t i)
{
    // Static, so that the returned reference stays valid when there is no texture.
    static const std::vector<uint8_t> none;
    Texture* texture = geometry.getDensityTexture(i);
    auto* object = texture != nullptr ? dynamic_cast<test::RecordedTexture*>(texture->getTextureObject()) : nullptr;
    return object != nullptr ? object->storage[0] : none;
}

void packed(const float n[3], uint8_t out[3])
{
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Maps -1 to 1 onto 0 to 255 and cuts the fraction off: a component of 0 becomes 127 and one
    // of 1 becomes 255.
    for (int k = 0; k < 3; ++k)
        out[k] = uint8_t(std::clamp(n[k] / length * 127.5f + 127.5f, 0.0f, 255.0f));
}
} // namespace

// A 32-quad cell on a 64-pixel map of 2 x 2 cells: its texture holds the cell's pixels with a
// clamped border, its vertices the field's samples and normals, its material the variation
// of the channels present; an empty cell and one outside the terrain draw nothing.
TEST_F(TerrainLayerTransformGroupTest, ABuiltCellHoldsItsDensityVerticesAndVariation)
{
    auto map = layerMap(64, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 32.0f;
    d.hasCombinedValues = true;
    d.numCombinedValuePairs[0] = 3;
    // Three texture channels out of four density channels: 0 and 1 joined, then 2 and 3 alone.
    const uint32_t given[3][2] = {{0, 2}, {2, 1}, {3, 1}};
    std::memcpy(d.combinedValuePairs[0], given, sizeof(given));
    // Pixel (0, 5) holds 1 in the 2-channel pair, (1, 5) 3, (2, 5) channel 2 only.
    writeTexel(*map, 0, 5, 1);
    writeTexel(*map, 1, 5, 3);
    writeTexel(*map, 2, 5, 4);
    BaseTerrain& field = m_terrain->getTerrain();
    // In height-map steps of 0.1: 1000, and a height past the top kept at 65535.
    field.setHeightAtSample(3, 0, 100.05f);
    field.setHeightAtSample(32, 32, 1e9f);
    test::RecordingRenderDevice device;
    TerrainLayerTransformGroup g("grass", d, m_terrain.get(), true, nullptr);
    ASSERT_TRUE(g.stream(&device, nullptr, nullptr));
    ASSERT_EQ(g.getCellsPerSide(), 2u);
    ASSERT_EQ(g.getActiveChannels(0), 3u);

    // Cell (-1, -1) is density cell (0, 0); the grid starts at cell (0, 0).
    LocalGeometryTransformGroup::Cell record = *g.getGridCell(1, 0);
    record.cellX = record.cellZ = -1;
    LocalGeometryTransformGroup::Cell* cell = &record;
    auto& geometry = *static_cast<TerrainDetailGeometry*>(cell->shape->getGeometry());
    const uint32_t built = g.getNumCellsBuiltThisFrame();
    test::LogCapture log;
    // This cell covers pixels 0 to 31 both ways and so holds the three painted pixels.
    ASSERT_TRUE(g.buildCell(*cell, &device));
    EXPECT_TRUE(log.warnings.empty());
    EXPECT_EQ(g.getNumCellsBuiltThisFrame(), built + 1);
    EXPECT_EQ(cell->shape->getShapeFlags() & BxShape::FlagNonRenderable, 0u);
    EXPECT_EQ(geometry.getIndexCount(), 2174u);
    EXPECT_EQ(geometry.getVertexCount(), 1089u);

    // Texel (i, j) is pixel (i - 1, j - 1): column 0 repeats at the map's left edge; 3
    // channels take 4 bytes with the last one 0.
    const std::vector<uint8_t>& t = texels(geometry, 0);
    ASSERT_EQ(t.size(), 34u * 34u * 4u);
    const auto texel = [&](uint32_t i, uint32_t j) {
        const uint8_t* p = &t[(j * 34 + i) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // A 2-channel value is scaled to a byte by its maximum of 3: 1 becomes 255 / 3 = 85 and 3
    // becomes 255. Pixel (2, 5) has only density channel 2, a 1-channel pair whose 1 is already
    // the maximum, so the second byte is 255.
    EXPECT_EQ(texel(0, 6), (std::vector<int>{85, 0, 0, 0}));
    EXPECT_EQ(texel(1, 6), (std::vector<int>{85, 0, 0, 0}));
    EXPECT_EQ(texel(2, 6), (std::vector<int>{255, 0, 0, 0}));
    EXPECT_EQ(texel(3, 6), (std::vector<int>{0, 255, 0, 0}));
    EXPECT_EQ(texel(0, 5), (std::vector<int>{0, 0, 0, 0}));

    // Channels 0 and 1 are present: the variation of mask 3, the texture at its slot.
    BxMaterial* material = cell->shape->getMaterial(0);
    // Density channel 3 is empty in this cell, so the third texture channel is left out of the
    // mask: bits 0 and 1 make 3, although the layer has three active channels.
    EXPECT_EQ(material->getVariationIndex(), g.getVariationIndex(3));
    uint32_t slot = 0;
    ASSERT_TRUE(m_shader->getTextureIndex(material->getVariationIndex(), "densityMap0", slot));
    EXPECT_EQ(material->getCustomTexture(slot), geometry.getDensityTexture(0));

    const std::vector<CellVertex> v = cellVertices(geometry);
    ASSERT_EQ(v.size(), 1089u);
    EXPECT_EQ(v[0].x, 0u);
    EXPECT_EQ(v[0].z, 0u);
    // Vertices run row by row, index = z * 33 + x, so 1088 is the far corner (32, 32).
    EXPECT_EQ(v[1088].x, 32u);
    EXPECT_EQ(v[1088].z, 32u);
    // Texture coordinates skip the border texel: 1/34 at the first vertex and 33/34 at the last.
    // In steps of 1/32767 these are 963.7 and 31803.3, with the fraction cut off.
    EXPECT_EQ(v[0].u, 963u);
    EXPECT_EQ(v[32].u, 31803u);
    EXPECT_EQ(v[0].v, 963u);
    EXPECT_EQ(v[1088].v, 31803u);
    EXPECT_EQ(v[3].height, 1000u ^ 0x8000u);
    // The height far above the range must stop at the top step and not wrap round to a low one.
    EXPECT_EQ(v[1088].height, 65535u ^ 0x8000u);
    EXPECT_EQ(v[5].height, 0x8000u);
    // Picked around the two raised samples: vertex 3 with its neighbours 2 and 4, the far corner
    // 1088 and the vertex (31, 31) next to it, plus the corner 0. The fourth byte stays 0 in a
    // layer without relief.
    for (uint32_t i : {0u, 2u, 3u, 4u, 33u * 31 + 31, 1088u}) {
        float n[3];
        field.computeSampleNormal(v[i].x, v[i].z, n);
        uint8_t want[3];
        packed(n, want);
        EXPECT_EQ((std::vector<int>{v[i].normal[0], v[i].normal[1], v[i].normal[2], v[i].normal[3]}),
                  (std::vector<int>{want[0], want[1], want[2], 0}))
            << i;
    }
    auto* sphere = dynamic_cast<BoundingSphere*>(geometry.getBoundingVolume());
    ASSERT_NE(sphere, nullptr);
    // The cell side times the square root of 2 is its diagonal, about 45.3, enlarged by a fifth to
    // about 54.3. The centre (-16, -16) is the middle of a cell from -32 to 0.
    EXPECT_FLOAT_EQ(sphere->getRadius(), 32.0f * 1.4142135f * 1.2f);
    EXPECT_FLOAT_EQ(sphere->getCenter().x, -16.0f);
    EXPECT_FLOAT_EQ(sphere->getCenter().z, -16.0f);
    // The centre's height is the mean over the 1089 vertices; all but two of them are 0.
    EXPECT_NEAR(sphere->getCenter().y, (1000.0f + 65535.0f) * field.getHeightUnit() / 1089.0f, 1e-4f);

    // Nothing in the cell, or a cell outside the terrain: not drawn.
    LocalGeometryTransformGroup::Cell* emptyCell = g.getGridCell(0, 0);
    ASSERT_NE(emptyCell, nullptr);
    LocalGeometryTransformGroup::Cell outside = *cell;
    // With two cells per side the columns are -1 and 0, so 1 is just past the terrain.
    outside.cellX = 1;
    for (LocalGeometryTransformGroup::Cell* c : {emptyCell, &outside}) {
        auto* cg = static_cast<TerrainDetailGeometry*>(c->shape->getGeometry());
        // Gives both cells a stale draw range and makes them visible, so the failed build has to
        // take back what was drawn before.
        cg->setDrawRange(5, 5);
        c->shape->removeShapeFlags(BxShape::FlagNonRenderable);
        EXPECT_FALSE(g.buildCell(*c, &device));
        EXPECT_NE(c->shape->getShapeFlags() & BxShape::FlagNonRenderable, 0u);
        EXPECT_EQ(cg->getIndexCount(), 0u);
        EXPECT_EQ(cg->getVertexCount(), 0u);
    }
    // Builds that end empty must not count.
    EXPECT_EQ(g.getNumCellsBuiltThisFrame(), built + 1);
}

// The frame's cell pass counts the one cell that received geometry among the four.
TEST_F(TerrainLayerTransformGroupTest, TheCellPassCountsBuiltDetailCells)
{
    auto map = layerMap(64, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 32.0f;
    // Reaches over the 64-unit terrain from its centre, so distance keeps no cell from being
    // built.
    d.viewDistance = 200.0f;
    // Pixel (40, 40) lies in the second cell both ways, leaving the other three empty.
    writeTexel(*map, 40, 40, 1);
    test::RecordingRenderDevice device;
    TerrainLayerTransformGroup g("grass", d, m_terrain.get(), true, nullptr);
    ASSERT_TRUE(g.stream(&device, nullptr, nullptr));
    Frame frame;
    frame.view.device = &device;
    frame.run({&g}, 0.0f, 0.0f);
    EXPECT_EQ(frame.stats.detailCells, 1u);
}

// A relief cell puts one vertex on each density pixel, raised by the relief, its share of the
// maximum in the normal's fourth byte; heights stay inside 16 bits.
TEST_F(TerrainLayerTransformGroupTest, AReliefCellRaisesItsVerticesByTheRelief)
{
    // At full value 3 the relief is 3.0 high, or 30 steps of 0.1, and the share is 255; value 1
    // gives 10 steps and 85. The height of 1e5 is cut to 65535 steps while its share stays 255.
    // With a maximum of 0 both must be 0.
    const struct
    {
        const char* what;
        float maxHeight;
        uint32_t q;
        uint32_t steps, share;
    } cases[] = {
        {"full relief", 3.0f, 3, 30, 255},
        {"a third", 3.0f, 1, 10, 85},
        {"too tall for 16 bits", 1e5f, 3, 65535, 255},
        {"no maximum", 0.0f, 3, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto map = layerMap(64, 8);
        TerrainDetailLayerDesc d = desc(map.get(), 4);
        d.cellSize = 32.0f;
        d.heightFirstChannel = 4;
        d.heightNumChannels = 2;
        d.maxHeight = c.maxHeight;
        // Channel 0 gives the cell some density to draw, as the relief channels are not among the
        // four that the texture carries.
        writeTexel(*map, 0, 0, 1u | (c.q << 4));
        test::RecordingRenderDevice device;
        TerrainLayerTransformGroup g("heap", d, m_terrain.get(), true, nullptr);
        ASSERT_TRUE(g.stream(&device, nullptr, nullptr));
        ASSERT_EQ(g.getCellResolution(), 32u);
        LocalGeometryTransformGroup::Cell cell = *g.getGridCell(0, 0);
        cell.cellX = cell.cellZ = -1;
        ASSERT_TRUE(g.buildCell(cell, &device));
        const std::vector<CellVertex> v = cellVertices(*static_cast<TerrainDetailGeometry*>(cell.shape->getGeometry()));
        ASSERT_EQ(v.size(), 1089u);
        EXPECT_EQ(v[0].height, c.steps ^ 0x8000u);
        EXPECT_EQ(v[0].normal[3], c.share);
        EXPECT_EQ(v[1].height, 0x8000u);
        EXPECT_EQ(v[1].normal[3], 0u);
        float n[3];
        // The neighbour has no relief itself, yet its normal tilts because pixel (0, 0) beside it
        // is raised, so it is compared with the relief normal and not with straight up.
        g.computeReliefNormal(1, 0, n);
        uint8_t want[3];
        packed(n, want);
        EXPECT_EQ((std::vector<int>{v[1].normal[0], v[1].normal[1], v[1].normal[2]}),
                  (std::vector<int>{want[0], want[1], want[2]}));
    }
}

// The relief normal is the sum of the upward normals of the six triangles around the pixel,
// each square cut from (c + 1, r) to (c, r + 1), over the world step: glm's cross products
// of the triangle edges on terrain plus relief.
TEST_F(TerrainLayerTransformGroupTest, TheReliefNormalSumsTheSixTrianglesAroundThePixel)
{
    auto map = layerMap(64, 8);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 32.0f;
    d.heightFirstChannel = 4;
    d.heightNumChannels = 3;
    d.maxHeight = 7.0f; // relief = channel value
    BaseTerrain& field = m_terrain->getTerrain();
    // A fixed seed and a generator that wraps in 32 bits give the same patch in each run. Bits 16
    // to 18 are used, so values run from 0 to 7.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 7u;
    };
    std::vector<float> relief(64 * 64, 0.0f);
    for (uint32_t r = 8; r < 14; ++r)
        for (uint32_t c = 8; c < 14; ++c) {
            const uint32_t q = next();
            writeTexel(*map, c, r, q << 4);
            relief[r * 64 + c] = float(q);
            // The terrain is uneven too, in half units up to 3.5, so the normal has to combine
            // both surfaces.
            field.setHeightAtSample(c, r, float(next()) * 0.5f);
        }
    TerrainLayerTransformGroup g("heap", d, m_terrain.get(), true, nullptr);
    // Pixel (c, r) must be sample (c, r), since point() below adds the two heights under one
    // index.
    ASSERT_EQ(g.getCellResolution(), g.getCellSamples());
    const float step = field.getUnitsPerPixel();
    const auto point = [&](int32_t c, int32_t r) {
        return glm::vec3(float(c) * step, field.getHeightAtSample(uint32_t(c), uint32_t(r)) + relief[r * 64 + c],
                         float(r) * step);
    };
    // The six triangles around (0, 0), as offsets.
    const int32_t triangles[6][3][2] = {
        {{0, -1}, {-1, 0}, {0, 0}},  {{0, -1}, {1, -1}, {0, 0}}, {{1, -1}, {1, 0}, {0, 0}},
        {{-1, 0}, {0, 0}, {-1, 1}},  {{0, 0}, {0, 1}, {-1, 1}},  {{0, 0}, {1, 0}, {0, 1}},
    };
    // One pixel inside the painted patch of 8 to 13, so that the neighbours used are painted too.
    for (int32_t r = 9; r < 13; ++r)
        for (int32_t c = 9; c < 13; ++c) {
            glm::vec3 sum(0.0f);
            for (const auto& t : triangles) {
                const glm::vec3 a = point(c + t[0][0], r + t[0][1]);
                const glm::vec3 b = point(c + t[1][0], r + t[1][1]);
                const glm::vec3 e = point(c + t[2][0], r + t[2][1]);
                glm::vec3 n = glm::cross(b - a, e - a);
                // The table does not keep one winding, so a cross product may point down; turning
                // it over makes the six add up instead of cancelling.
                sum += n.y < 0.0f ? -n : n;
            }
            // A cross product of edges one step long has step * step as its height and step times
            // a height difference sideways. One division leaves 6 * step upwards and plain height
            // differences on the other axes.
            sum /= step;
            float n[3];
            g.computeReliefNormal(uint32_t(c), uint32_t(r), n);
            EXPECT_NEAR(n[0], sum.x, 1e-4f) << c << "," << r;
            EXPECT_NEAR(n[1], sum.y, 1e-4f) << c << "," << r;
            EXPECT_NEAR(n[2], sum.z, 1e-4f) << c << "," << r;
        }
}

// A relief on a map narrower than the cell count still has one quad per cell, so the relief
// queries divide by nothing that is 0 (a bit-vector map, which may be that small).
TEST_F(TerrainLayerTransformGroupTest, AReliefOnAMapNarrowerThanTheCellsKeepsOneQuadPerCell)
{
    auto map = layerMap(2, 8, false);
    TerrainDetailLayerDesc d = desc(map.get(), 4);
    d.cellSize = 16.0f;
    d.heightFirstChannel = 4;
    d.heightNumChannels = 2;
    d.maxHeight = 3.0f;
    writeTexel(*map, 0, 0, 3u << 4);
    TerrainLayerTransformGroup g("heap", d, m_terrain.get(), true, nullptr);
    ASSERT_EQ(g.getCellsPerSide(), 4u);
    // 2 pixels over 4 cells would round down to 0 pixels per cell; the resolution is held at 1.
    EXPECT_EQ(g.getCellResolution(), 1u);
    float relief = -1.0f;
    // Pixel 0 covers the first 16 samples from local -32, pixel 1 the next, past it nothing.
    EXPECT_FLOAT_EQ(g.getDensityHeightAtWorldPos(-32.0f, -32.0f, relief), 3.0f);
    EXPECT_FLOAT_EQ(relief, 3.0f);
    // Local 0 is sample 32, which would need pixel 2 of a map that has only 0 and 1, so there is
    // no relief although the terrain goes on.
    EXPECT_EQ(g.getDensityHeightAtWorldPos(0.0f, 0.0f, relief), 0.0f);
    EXPECT_EQ(relief, 0.0f);
    float n[3] = {};
    g.getDensityNormalAtWorldPos(-32.0f, -32.0f, n);
    // A division by 0 would show up here as infinity or NaN.
    for (float v : n)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_GT(n[1], 0.0f);
}
