/*
 * Checks how foliage layers, their states, shapes and LODs are built by hand or read from XML, and
 * how they are copied into a terrain detail layer record. The tests for building by hand make a
 * density map in code, pass it to the constructor class and then look at return values, stored
 * records, captured log text and the map's reference count. The file-based tests first write an
 * XML text to a temporary folder and load it from there, so expected paths are always built from
 * that folder. Log captures are opened right before the calls they judge, because the exact error
 * lines are part of what is checked.
 */
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/FoliageTransformGroupConstructor.h"
#include "engine/terrain/TerrainDesc.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/engine/terrain/FoliageTypeFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Type = FoliageTransformGroupConstructor;
// The create calls return this in place of an index when they refuse, whether or not they were
// asked to log the reason.
constexpr uint32_t Invalid = Type::InvalidIndex;

// A map made in code, with one reference the holder releases.
struct Map
{
    // The type-index channel count is the value the tests vary, as it decides which type indices
    // createLayer accepts. The 8 channels in total stay the same for each map.
    explicit Map(uint32_t typeIndexChannels)
    {
        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = typeIndexChannels;
        map = new DensityMap("made.bdm", ResourceTypeDensityMap, &desc, nullptr);
        // Brings the count to 1, the holder's own reference. The tests count from there: a
        // constructor object using the map makes it 2, and a filled layer record makes it 3.
        map->addReference();
    }
    // Gives back just the one reference taken above. Anything else that still holds the map has
    // its own reference to release.
    ~Map() { ResourceManager::getInstance().releaseResource(map); }
    // A copy would hold the same pointer and release the single reference a second time, so
    // copying is ruled out.
    Map(const Map&) = delete;
    Map& operator=(const Map&) = delete;
    DensityMap* map;
};

// Lists the names in index order, which lets a test compare the number, order and naming of layers
// in one step. The index stays below getNumLayers(), so the getter's result is used without a null
// check.
std::vector<std::string> layerNames(const Type& type)
{
    std::vector<std::string> names;
    for (uint32_t i = 0; i < type.getNumLayers(); ++i)
        names.push_back(type.getLayer(i, false)->name);
    return names;
}

// Fixture files in a data/foliage folder of their own.
class FoliageTypeFiles : public ::testing::Test
{
protected:
    // Creates the folder on demand, writes the text and returns the full path, which tests pass to
    // loadFromXml and also expect back as xmlPath. Calling it again for another file is fine,
    // since create_directories accepts a folder that exists.
    std::string write(const std::string& name, const std::string& text)
    {
        std::filesystem::create_directories(dir.file("data/foliage"));
        const std::string path = folder() + name;
        test::writeFile(path, text);
        return path;
    }
    // Ends in a slash so that a relative name can be appended directly. The loader is expected to
    // resolve paths in the XML against this folder, for example "grass.u3m" to folder() +
    // "grass.u3m".
    std::string folder() const { return dir.file("data/foliage/"); }

    // Members are destroyed in reverse order, so this directory object outlives the one declared
    // after it.
    test::TempDir dir;
    scenetest::ScopedNativeFiles files;
};
} // namespace

// The map decides which type indices a layer may have: none when there is no map.
TEST(FoliageTransformGroupConstructorTest, CreateLayerChecksTheTypeIndexAgainstTheMap)
{
    const std::string noMap = "Error: FoliageTransformGroup: density map must be set before creating layers.\n";
    const std::string onlyNone =
        "Error: FoliageTransformGroup: only NO_TYPE_INDEX (-1) can be used for this density map.\n";
    // Takes the index as text because the message prints it as an unsigned number: a type index of
    // -1 shows up as 4294967295.
    const auto invalid = [](const char* index) {
        return std::string("Error: FoliageTransformGroup: type index ") + index + " is invalid.\n";
    };
    // With n type-index channels above zero, the accepted values run from 1 to 2^n - 1. Two
    // channels give 1 to 3, so 0 and 4 are refused; four channels give 1 to 15, so 16 is refused.
    // With zero channels only -1 passes, and without a map even -1 fails.
    const struct
    {
        int32_t typeIndexChannels; // -1: no map
        int32_t typeIndex;
        std::string error; // empty: accepted
    } cases[] = {
        {-1, -1, noMap},          {-1, 1, noMap},          {0, -1, ""},           {0, 0, onlyNone},
        {0, 1, onlyNone},         {2, 1, ""},              {2, 2, ""},            {2, 3, ""},
        {2, 0, invalid("0")},     {2, 4, invalid("4")},    {2, -1, invalid("4294967295")},
        {4, 15, ""},              {4, 16, invalid("16")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typeIndexChannels << " type-index channels, type index " << c.typeIndex);
        // Declared before the constructor object, so it is destroyed after it and the map is still
        // held when that object drops its own reference.
        std::unique_ptr<Map> map = c.typeIndexChannels >= 0 ? std::make_unique<Map>(c.typeIndexChannels) : nullptr;
        Type type(map != nullptr ? map->map : nullptr);
        {
            test::LogCapture log;
            // The last argument only turns logging on or off. A quiet call with a valid index
            // still creates a layer, here at index 0, which is why the logged call below expects
            // index 1 and two layers in total.
            EXPECT_EQ(type.createLayer(c.typeIndex, "quiet", false), c.error.empty() ? 0u : Invalid);
            EXPECT_TRUE(log.errors.empty());
        }
        // A fresh capture, opened after the quiet one has closed, so the single expected error can
        // only come from the logged call.
        test::LogCapture log;
        const uint32_t index = type.createLayer(c.typeIndex, "grass", true);
        if (c.error.empty()) {
            EXPECT_EQ(index, 1u);
            EXPECT_TRUE(log.errors.empty());
            ASSERT_EQ(type.getNumLayers(), 2u);
            EXPECT_EQ(type.getLayer(1, false)->typeIndex, c.typeIndex);
            EXPECT_EQ(type.getLayer(1, false)->name, "grass");
        } else {
            EXPECT_EQ(index, Invalid);
            EXPECT_EQ(log.errors, std::vector<std::string>{c.error});
            // Neither the quiet nor the logged refusal may leave a half-made layer behind.
            EXPECT_EQ(type.getNumLayers(), 0u);
        }
    }
}

// 2^numChannels states per layer (computed without overflow from 32 channels on), 8 shapes per
// state and 8 LODs per shape; a refusal names the limit, or the count, and changes nothing.
TEST(FoliageTransformGroupConstructorTest, StatesShapesAndLodsStopAtTheirLimits)
{
    Map map(0);
    Type type(map.map);
    ASSERT_EQ(type.createLayer(-1, "grass", true), 0u);
    FoliageLayerDesc& layer = *type.getLayer(0, true);
    // Two channels allow 2^2 = 4 states, so indices 0 to 3 succeed and the fifth request is
    // refused. The limit is worked out from the layer's current value on each call, which lets the
    // test change it on a layer that already has states.
    layer.numChannels = 2;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(type.createStateForLayer(layer, true), i);
    {
        test::LogCapture log;
        EXPECT_EQ(type.createStateForLayer(layer, false), Invalid);
        EXPECT_TRUE(log.errors.empty());
        EXPECT_EQ(type.createStateForLayer(layer, true), Invalid);
        EXPECT_EQ(log.errors, std::vector<std::string>{"Error: FoliageTransformGroup: no more states can be created "
                                                       "for layer 'grass' - max 4.\n"});
        EXPECT_EQ(layer.states.size(), 4u);
    }
    // Shifting a 32-bit 1 by 32 or more is undefined in C++, so large counts need separate
    // treatment. Each pass adds one state to the four already there, giving indices 4 to 9, and
    // none of these channel counts may be taken for a small limit.
    for (const uint32_t channels : {31u, 32u, 63u, 64u, 200u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(channels);
        layer.numChannels = channels;
        test::LogCapture log;
        const auto next = static_cast<uint32_t>(layer.states.size());
        EXPECT_EQ(type.createStateForLayer(layer, true), next);
        EXPECT_TRUE(log.errors.empty());
    }
    // Zero channels mean 2^0 = 1 state. The layer already holds ten, so the request is refused;
    // lowering the channel count does not remove states that exist.
    layer.numChannels = 0;
    EXPECT_EQ(type.createStateForLayer(layer, false), Invalid);

    // Taken only after the last state has been added, so the list no longer grows and the
    // reference stays valid.
    FoliageStateDesc& state = layer.states[0];
    // A free-standing record is enough here: createLodForShape works on the shape it is given,
    // which need not belong to a layer.
    FoliageShapeDesc shape;
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(type.createShapeForState(state, true), i);
        EXPECT_EQ(type.createLodForShape(shape, true), i);
    }
    test::LogCapture log;
    EXPECT_EQ(type.createShapeForState(state, false), Invalid);
    EXPECT_EQ(type.createLodForShape(shape, false), Invalid);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(type.createShapeForState(state, true), Invalid);
    EXPECT_EQ(type.createLodForShape(shape, true), Invalid);
    // The 8 in both messages is the number already present, which is also the index the refused
    // entry would have had. The two quiet calls before add no lines, so exactly two are expected.
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: FoliageTransformGroup: 8 exceeds maximum shape count\n",
                                                    "Error: FoliageTransformGroup: 8 exceeds maximum LOD count\n"}));
    EXPECT_EQ(state.shapes.size(), 8u);
    EXPECT_EQ(shape.lods.size(), 8u);
}

// getLod checks from the outside in: layer, state, shape, then LOD. It reports the first index
// that does not fit and returns null without looking at the rest, so one bad call gives one error
// line.
TEST(FoliageTransformGroupConstructorTest, GettersStopAtTheFirstIndexOutOfRange)
{
    Map map(0);
    Type type(map.map);
    // One layer of one state of one shape of one LOD.
    ASSERT_EQ(type.createLayer(-1, "grass", true), 0u);
    FoliageLayerDesc& layer = *type.getLayer(0, true);
    layer.numChannels = 1;
    type.createStateForLayer(layer, true);
    type.createShapeForState(layer.states[0], true);
    type.createLodForShape(layer.states[0].shapes[0], true);
    // Comparing addresses shows that the getters hand out the stored records themselves, not
    // copies, so writing through the pointer changes the layer.
    ASSERT_EQ(type.getLod(0, 0, 0, 0, true), &layer.states[0].shapes[0].lods[0]);
    EXPECT_EQ(type.getShape(0, 0, 0, true), &layer.states[0].shapes[0]);
    EXPECT_EQ(type.getState(0, 0, true), &layer.states[0]);

    // Later indices are out of range as well in the first three rows. With {1, 5, 5, 5} only layer
    // 1 may be named, which proves the order of the checks. The last row uses the largest 32-bit
    // value, which has to be refused and printed as unsigned.
    const struct
    {
        uint32_t layer, state, shape, lod;
        const char* error;
    } cases[] = {
        {1, 5, 5, 5, "Error: FoliageTransformGroup: layer index 1 is out of range.\n"},
        {0, 2, 5, 5, "Error: FoliageTransformGroup: state index 2 is out of range.\n"},
        {0, 0, 3, 5, "Error: FoliageTransformGroup: shape index 3 is out of range.\n"},
        {0, 0, 0, 4294967295u, "Error: FoliageTransformGroup: LOD index 4294967295 is out of range.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        test::LogCapture log;
        EXPECT_EQ(type.getLod(c.layer, c.state, c.shape, c.lod, false), nullptr);
        EXPECT_TRUE(log.errors.empty());
        EXPECT_EQ(type.getLod(c.layer, c.state, c.shape, c.lod, true), nullptr);
        EXPECT_EQ(log.errors, std::vector<std::string>{c.error});
    }
}

// New records start from their table's defaults; a new map moves the reference and keeps the layers.
TEST(FoliageTransformGroupConstructorTest, NewRecordsStartFromTheirDefaults)
{
    // Both maps live outside the inner block, so their counts can still be read after the
    // constructor object is gone.
    Map first(0);
    Map second(2);
    {
        Type type(first.map);
        // One reference from the holder and one from the constructor object.
        EXPECT_EQ(first.map->getRefCount(), 2);
        EXPECT_TRUE(type.getName().empty());
        ASSERT_EQ(type.createLayer(-1, "grass", true), 0u);
        FoliageLayerDesc& layer = *type.getLayer(0, false);
        EXPECT_TRUE(layer.xmlPath.empty());
        EXPECT_TRUE(layer.shapeSource.empty());
        EXPECT_EQ(layer.firstChannel, 0u);
        EXPECT_EQ(layer.numChannels, 0u);
        EXPECT_EQ(layer.cellSize, 0.0f);
        EXPECT_EQ(layer.objectMask, 0u);
        EXPECT_EQ(layer.decalLayer, 0u);
        EXPECT_TRUE(layer.states.empty());

        // numChannels 0 still allows one state.
        ASSERT_EQ(type.createStateForLayer(layer, true), 0u);
        const FoliageStateDesc& state = layer.states[0];
        EXPECT_TRUE(state.name.empty());
        EXPECT_TRUE(state.distanceMap.empty());
        EXPECT_EQ(state.distanceMapLayer, 0);
        for (const float value : {state.numBlocksPerUnit, state.width, state.widthVariance, state.height,
                                  state.heightVariance, state.horizontalPositionVariance})
            EXPECT_EQ(value, 0.0f);
        EXPECT_TRUE(state.shapes.empty());

        FoliageShapeDesc shape;
        ASSERT_EQ(type.createLodForShape(shape, true), 0u);
        const FoliageLodDesc& lod = shape.lods[0];
        EXPECT_EQ(lod.viewDistance, 80.0f);
        EXPECT_EQ(lod.blendOutDistance, 5.0f);
        EXPECT_TRUE(lod.blockShape.empty());
        EXPECT_EQ(lod.atlasSize, 1);
        // This fits an atlas of one tile: the step is 1 / atlasSize = 1 across and 0 down, and the
        // texture coordinates span the whole image. The XML test below shows the same rule with
        // atlasSize 4, where both widths become 0.25.
        EXPECT_EQ(std::vector<float>(lod.atlasOffset, lod.atlasOffset + 2), (std::vector<float>{1, 0}));
        EXPECT_EQ(std::vector<float>(lod.texCoords, lod.texCoords + 4), (std::vector<float>{0, 0, 1, 1}));
        EXPECT_FALSE(lod.debugMesh);

        // The old map goes from 2 references to 1 and the new one from 1 to 2. The layer made
        // under the old map stays, although its type index of -1 would be refused for a new layer
        // under this one.
        type.setDensityMap(second.map);
        EXPECT_EQ(type.getDensityMap(), second.map);
        EXPECT_EQ(first.map->getRefCount(), 1);
        EXPECT_EQ(second.map->getRefCount(), 2);
        EXPECT_EQ(layerNames(type), std::vector<std::string>{"grass"});
        // Setting the map that is already in use must leave the count at 2: a reference neither
        // leaks nor gets lost.
        type.setDensityMap(second.map);
        EXPECT_EQ(second.map->getRefCount(), 2);
        // The new map's type-index channels rule from now on.
        EXPECT_EQ(type.createLayer(-1, "later", false), Invalid);
        // Two type-index channels allow 1 to 3, so 3 is the highest accepted value. The new layer
        // lands at index 1, behind the one that was kept.
        EXPECT_EQ(type.createLayer(3, "later", false), 1u);
    }
    // The end of the block destroyed the constructor object, which gave back its reference and
    // left only the holder's.
    EXPECT_EQ(second.map->getRefCount(), 1);
}

// Every fallback of the reader: names, paths, the state defaults, the LOD defaults by number
// (the later of two winning), the layer's values, the atlas defaults and the refused LODs.
TEST_F(FoliageTypeFiles, ReadsTheFoliageTypeXmlWithItsFallbacks)
{
    const std::string path = write("fallbacks.xml", foliagetest::FallbacksXml);
    Map map(4);
    Type type(map.map);
    test::LogCapture log;
    // "T" is the prefix for layer names and 1 is the type index given to the layers; the map's
    // four type-index channels allow 1 to 15. The result is true even though two errors are
    // logged, as a refused part does not stop the rest from being read.
    ASSERT_TRUE(type.loadFromXml("T", path.c_str(), 1));
    // The LOD is named by layer name, then state, shape and LOD number, each counted from zero.
    // T[0][0][2] is thus the third LOD of the first shape in the first state.
    EXPECT_EQ(log.errors,
              (std::vector<std::string>{
                  "Error: FoliageTransformGroup: Lod T[0][0][2] has no block shape specified.\n",
                  "Error: FoliageTransformGroup: layer T_G has no shape source specified.\n"}));
    // The prefix passed to loadFromXml goes into the layer names only; the object's own name stays
    // empty.
    EXPECT_TRUE(type.getName().empty());
    ASSERT_EQ(layerNames(type), (std::vector<std::string>{"T", "T_G", "T_tall"}));

    const FoliageLayerDesc& first = *type.getLayer(0, false);
    EXPECT_EQ(first.typeIndex, 1);
    EXPECT_EQ(first.xmlPath, path);
    EXPECT_EQ(first.shapeSource, folder() + "grass.u3m");
    EXPECT_EQ(first.firstChannel, 4u);
    EXPECT_EQ(first.numChannels, 3u);
    EXPECT_EQ(first.cellSize, 32.0f);
    EXPECT_EQ(first.objectMask, 255u);
    EXPECT_EQ(first.decalLayer, 2u);
    ASSERT_EQ(first.states.size(), 3u);

    // The second and third states get names from their position counted from one, so index 1
    // becomes "State 2". They share distanceMapLayer 3 and heightVariance 0.5 with the first
    // state, but an absent distance map stays an empty path and does not turn into the bare
    // folder.
    const struct
    {
        const char* name;
        std::string distanceMap;
        int32_t distanceMapLayer;
        float numBlocksPerUnit, width, heightVariance;
        size_t shapes;
    } states[] = {
        {"green", folder() + "textures/green.png", 3, 2.0f, 1.5f, 0.5f, 2},
        {"State 2", "", 3, 4.0f, 2.0f, 0.5f, 1},
        {"State 3", "", 3, 4.0f, 2.0f, 0.5f, 0},
    };
    for (size_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const FoliageStateDesc& state = first.states[s];
        EXPECT_EQ(state.name, states[s].name);
        EXPECT_EQ(state.distanceMap, states[s].distanceMap);
        EXPECT_EQ(state.distanceMapLayer, states[s].distanceMapLayer);
        EXPECT_EQ(state.numBlocksPerUnit, states[s].numBlocksPerUnit);
        EXPECT_EQ(state.width, states[s].width);
        EXPECT_EQ(state.widthVariance, 0.0f);
        EXPECT_EQ(state.height, 0.0f);
        EXPECT_EQ(state.heightVariance, states[s].heightVariance);
        EXPECT_EQ(state.shapes.size(), states[s].shapes);
    }

    // Each row points into the loaded layer. The use of at() makes an absent LOD throw, which
    // fails the test rather than reading past the end of the list.
    const struct
    {
        const FoliageLodDesc* lod;
        float viewDistance;
        const char* blockShape;
        int32_t atlasSize;
        std::vector<float> atlasOffset, texCoords;
        bool debugMesh;
    } lods[] = {
        // Two floats apart by two blanks; three texture coordinates are not four.
        {&first.states[0].shapes[0].lods.at(0), 80.0f, "0|0", 1, {0.5f, 0.25f}, {0, 0, 0, 0}, false},
        // All from the later defaults of LOD 1; atlasSize 4 alone makes the tile a quarter.
        {&first.states[0].shapes[0].lods.at(1), 150.0f, "0|1", 4, {0.25f, 0}, {0, 0, 0.25f, 1}, false},
        // Three floats are not two; debugMesh given, where the layer's would be true.
        {&first.states[1].shapes[0].lods.at(0), 80.0f, "1", 1, {0, 0}, {0, 0, 1, 1}, false},
    };
    // The third LOD, refused for its lack of a block shape, takes no slot, so two remain.
    EXPECT_EQ(first.states[0].shapes[0].lods.size(), 2u);
    EXPECT_TRUE(first.states[0].shapes[1].lods.empty());
    for (const auto& c : lods) {
        SCOPED_TRACE(c.blockShape);
        EXPECT_EQ(c.lod->viewDistance, c.viewDistance);
        EXPECT_EQ(c.lod->blendOutDistance, 5.0f);
        EXPECT_EQ(c.lod->blockShape, c.blockShape);
        EXPECT_EQ(c.lod->atlasSize, c.atlasSize);
        EXPECT_EQ(std::vector<float>(c.lod->atlasOffset, c.lod->atlasOffset + 2), c.atlasOffset);
        EXPECT_EQ(std::vector<float>(c.lod->texCoords, c.lod->texCoords + 4), c.texCoords);
        EXPECT_EQ(c.lod->debugMesh, c.debugMesh);
    }

    // Kept without states, and without anything read after the missing shape source.
    const FoliageLayerDesc& nameless = *type.getLayer(1, false);
    EXPECT_TRUE(nameless.xmlPath.empty());
    EXPECT_TRUE(nameless.shapeSource.empty());
    EXPECT_EQ(nameless.firstChannel, 0u);
    EXPECT_EQ(nameless.cellSize, 0.0f);
    EXPECT_TRUE(nameless.states.empty());

    // The state defaults of one layer do not reach the next.
    const FoliageLayerDesc& tall = *type.getLayer(2, false);
    EXPECT_TRUE(tall.xmlPath.empty());
    EXPECT_EQ(tall.shapeSource, folder() + "trees/tall.u3m");
    EXPECT_EQ(tall.firstChannel, 6u);
    ASSERT_EQ(tall.states.size(), 1u);
    EXPECT_EQ(tall.states[0].distanceMap, folder() + "textures/tall.png");
    EXPECT_EQ(tall.states[0].distanceMapLayer, 0);
    EXPECT_EQ(tall.states[0].numBlocksPerUnit, 1.0f);
    EXPECT_EQ(tall.states[0].heightVariance, 0.0f);
}

// "Exactly two (four) floats apart by blanks", else all zero.
TEST_F(FoliageTypeFiles, AtlasOffsetsAndTexCoordsNeedTheirExactCount)
{
    // Blanks around and between the numbers are accepted, whatever their number. Too few or too
    // many values, a comma, letters, a unit stuck to a number as in "1 2x" or a lone minus sign
    // turn the whole result to zero; a valid first number is not kept.
    const struct
    {
        const char* value;
        std::vector<float> offset;
    } cases[] = {
        {"0.5 0.25", {0.5f, 0.25f}}, {"\t1  -2 ", {1, -2}}, {"0.5", {0, 0}},   {"1 2 3", {0, 0}},
        {"", {0, 0}},                {"1,2", {0, 0}},       {"a b", {0, 0}},   {"1 2x", {0, 0}},
        {"- 1", {0, 0}},
    };
    std::string xml = "<foliageType><foliageLayer shapeSource=\"a.u3m\"><foliageState><foliageShape>";
    // Writing each value twice gives texCoords the same verdict as atlasOffset. "0.5 0.25" becomes
    // four floats and passes, while "0.5" becomes two and "1 2 3" becomes six, so both fail again.
    // That is why one expected pair is enough for both attributes.
    for (const auto& c : cases)
        xml += std::string("<foliageLod blockShape=\"0\" atlasOffset=\"") + c.value + "\" texCoords=\"" + c.value +
               " " + c.value + "\"/>";
    xml += "</foliageShape></foliageState></foliageLayer></foliageType>";
    const std::string path = write("atlas.xml", xml);
    Map map(0);
    Type type(map.map);
    ASSERT_TRUE(type.loadFromXml("T", path.c_str(), -1));
    const std::vector<FoliageLodDesc>& lods = type.getShape(0, 0, 0, true)->lods;
    // Malformed atlas text does not drop a LOD, so each entry must come back. The nine expected
    // here are one more than createLodForShape lets a shape have, so that call's limit does not
    // bound what the reader takes in.
    ASSERT_EQ(lods.size(), std::size(cases));
    for (size_t i = 0; i < lods.size(); ++i) {
        SCOPED_TRACE(cases[i].value);
        EXPECT_EQ(std::vector<float>(lods[i].atlasOffset, lods[i].atlasOffset + 2), cases[i].offset);
        // The expected texture coordinates are the offset pair repeated: {0.5, 0.25} becomes {0.5,
        // 0.25, 0.5, 0.25}, and a refused pair becomes four zeros.
        std::vector<float> twice = cases[i].offset;
        twice.insert(twice.end(), cases[i].offset.begin(), cases[i].offset.end());
        EXPECT_EQ(std::vector<float>(lods[i].texCoords, lods[i].texCoords + 4), twice);
    }
}

// False only for a file that cannot be read, leaving what was there; a refused layer ends the
// reading of a file that still counts as read.
TEST_F(FoliageTypeFiles, TheResultOnlySaysWhetherTheFileWasRead)
{
    const std::string two = write("two_layers.xml", foliagetest::TwoLayersXml);
    const std::string other = write("other_root.xml", "<grass><foliageLayer shapeSource=\"a.u3m\"/></grass>");
    const std::string empty = write("empty.xml", "");
    const std::string cut = write("cut.xml", "<foliageType><foliageLayer shapeSource=\"a.u3m\">");
    const std::string missing = folder() + "missing.xml";
    // Loading adds to the layers already there, so the first row ends with four. A different root
    // element is a readable file with no layers and no error. Type index 4 is refused because two
    // channels stop at 3, yet the file counts as read.
    const struct
    {
        const char* label;
        std::string path;
        int32_t typeIndexChannels; // -1: no map
        int32_t typeIndex;
        bool read;
        std::vector<std::string> names; // after the two the file "two" gave first
        std::string error;              // the first line logged
    } cases[] = {
        {"two layers", two, 0, -1, true, {"T_short", "T_tall", "T_short", "T_tall"}, ""},
        {"another root", other, 0, -1, true, {"T_short", "T_tall"}, ""},
        {"refused type index", two, 2, 4, true, {"T_short", "T_tall"},
         "Error: FoliageTransformGroup: type index 4 is invalid.\n"},
        {"no map", two, -1, -1, true, {}, "Error: FoliageTransformGroup: density map must be set before creating "
                                          "layers.\n"},
        {"missing", missing, 0, -1, false, {"T_short", "T_tall"},
         "Error: Failed to open xml file '" + missing + "'.\n"},
        {"empty", empty, 0, -1, false, {"T_short", "T_tall"}, "Error: Trying to open empty xml file '" + empty + "'.\n"},
        {"cut", cut, 0, -1, false, {"T_short", "T_tall"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<Map> map = c.typeIndexChannels >= 0 ? std::make_unique<Map>(c.typeIndexChannels) : nullptr;
        Type type(map != nullptr ? map->map : nullptr);
        if (map != nullptr) {
            // Gives the object two layers to begin with, so that a failed load can be seen to
            // leave them alone. The type index must suit the map: 1 where it has type-index
            // channels, otherwise -1. Without a map this step would be refused, so it is left out.
            ASSERT_TRUE(type.loadFromXml("T", two.c_str(), c.typeIndexChannels > 0 ? 1 : -1));
        }
        test::LogCapture log;
        EXPECT_EQ(type.loadFromXml("T", c.path.c_str(), c.typeIndex), c.read);
        EXPECT_EQ(layerNames(type), c.names);
        // Where the text is known, only the first line is compared. With no text given, a file
        // that was read must log nothing, while one that was not must log something; this covers
        // the cut-off XML without fixing the wording.
        if (!c.error.empty()) {
            ASSERT_FALSE(log.errors.empty());
            EXPECT_EQ(log.errors[0], c.error);
        } else if (c.read) {
            EXPECT_TRUE(log.errors.empty());
        } else {
            EXPECT_FALSE(log.errors.empty());
        }
        // Only the first layer of a file names it.
        if (type.getNumLayers() == 4) {
            EXPECT_EQ(type.getLayer(2, false)->xmlPath, c.path);
            EXPECT_TRUE(type.getLayer(3, false)->xmlPath.empty());
        }
    }
}

// fillLayerInfo writes a foliage layer's fields into the record, the distance maps of at most 32
// states, and gives the map a reference of the record's own.
TEST_F(FoliageTypeFiles, FillLayerInfoWritesTheLayersFieldsIntoTheRecord)
{
    const std::string path = write("fallbacks.xml", foliagetest::FallbacksXml);
    Map map(4);
    Type type(map.map);
    ASSERT_TRUE(type.loadFromXml("T", path.c_str(), 1));
    // 32 * 1.6 = 51.2 for the first layer. The second was left with a cell size of 0 by the
    // reader, and scaling keeps it there.
    type.scaleLayerCellSizes(1.6f);
    EXPECT_FLOAT_EQ(type.getLayer(0, false)->cellSize, 51.2f);
    EXPECT_FLOAT_EQ(type.getLayer(1, false)->cellSize, 0.0f);

    TerrainDetailLayerDesc desc;
    // Cleared beforehand so that the 3 expected later can only have been written by fillLayerInfo.
    desc.distanceMapNumChannels = 0;
    TransformGroup shapes("shapes");
    test::LogCapture log;
    EXPECT_TRUE(type.fillLayerInfo(*type.getLayer(0, false), map.map, desc, &shapes));
    // The holder, the constructor object and now the record each own one reference.
    EXPECT_EQ(map.map->getRefCount(), 3);
    EXPECT_EQ(desc.densityMap, map.map);
    EXPECT_FLOAT_EQ(desc.cellSize, 51.2f);
    EXPECT_EQ(desc.objectMask, 255u);
    EXPECT_EQ(desc.decalLayer, 2u);
    EXPECT_EQ(desc.densityMapChannelOffset, 4u);
    EXPECT_EQ(desc.numDensityMapChannels, 3u);
    EXPECT_EQ(desc.densityMapTypeIndex, 1u);
    // One entry per state, even where the state has no distance map: the first path is filled and
    // the second stays empty, so a state's index is also its index in the record.
    EXPECT_EQ(desc.numDistanceMaps, 3u);
    EXPECT_EQ(desc.distanceMapFirstChannel, 0u);
    EXPECT_EQ(desc.distanceMapNumChannels, 3u);
    EXPECT_EQ(desc.numDistanceMapLayers, 3u);
    EXPECT_EQ(desc.distanceMapPaths[0], folder() + "textures/green.png");
    EXPECT_TRUE(desc.distanceMapPaths[1].empty());
    EXPECT_EQ(std::vector<uint8_t>(desc.distanceMapLayers, desc.distanceMapLayers + 4),
              (std::vector<uint8_t>{3, 3, 3, 0}));
    // Not a foliage layer's fields.
    EXPECT_FALSE(desc.repeatLastDistanceMap);
    EXPECT_FLOAT_EQ(desc.viewDistance, 80.0f);
    // The record's reference has to be released by whoever filled it; this brings the count back
    // to 2.
    ResourceManager::getInstance().releaseResource(desc.densityMap);
    EXPECT_EQ(map.map->getRefCount(), 2);

    // Without a map and shapes the record just gets no map.
    TerrainDetailLayerDesc none;
    EXPECT_TRUE(type.fillLayerInfo(*type.getLayer(1, false), nullptr, none, nullptr));
    EXPECT_EQ(none.densityMap, nullptr);
    EXPECT_EQ(none.densityMapTypeIndex, 1u);
    EXPECT_EQ(none.numDistanceMaps, 0u);
    EXPECT_TRUE(log.warnings.empty());

    // The reader sets no limit: of 40 states the first 32 get the record's distance maps.
    FoliageLayerDesc& many = *type.getLayer(2, false);
    // Resizing the list directly goes around the state limit of createStateForLayer, which makes
    // it easy to get more states than the record has room for.
    many.states.resize(40);
    for (uint32_t s = 0; s < 40; ++s) {
        many.states[s].distanceMap = "d" + std::to_string(s) + ".png";
        // Only the low byte fits the record: state 31 has 31 + 256 = 287, which is stored as 31.
        many.states[s].distanceMapLayer = int32_t(s) + 256; // one byte of it
    }
    TerrainDetailLayerDesc full;
    EXPECT_TRUE(type.fillLayerInfo(many, nullptr, full, nullptr));
    // Exceeding the limit gives one warning for the layer, not one per state left out, and the
    // call still returns true. The earlier fills added no warnings, so this is the whole list.
    EXPECT_EQ(log.warnings, std::vector<std::string>{"Warning: FoliageTransformGroup: layer 'T_tall' has 40 states, "
                                                     "only 32 get distance maps.\n"});
    EXPECT_EQ(full.numDistanceMaps, 32u);
    EXPECT_EQ(full.numDistanceMapLayers, 32u);
    EXPECT_EQ(full.distanceMapPaths[31], "d31.png");
    EXPECT_EQ(full.distanceMapLayers[31], 31u);
}

// An outside reader of the same file: xmllint's counts and attribute values equal the records'.
TEST_F(FoliageTypeFiles, XmllintFindsWhatTheRecordsHold)
{
    // The test fails, rather than being skipped, on a machine without this tool.
    ASSERT_TRUE(test::haveTool("xmllint"));
    const std::string path = write("plain.xml", foliagetest::PlainXml);
    Map map(0);
    Type type(map.map);
    test::LogCapture log;
    ASSERT_TRUE(type.loadFromXml("plain", path.c_str(), -1));
    EXPECT_TRUE(log.errors.empty());
    // Its result without the line end it prints.
    const auto xpath = [&path](const std::string& expression) {
        std::string out = test::runCommand("xmllint --xpath '" + expression + "' '" + path + "' 2>/dev/null");
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    };
    // An absent attribute gives an empty string, which atof turns into 0. It therefore matches a
    // record field only if that field is 0 too.
    const auto number = [&xpath](const std::string& expression) {
        return std::atof(xpath("string(" + expression + ")").c_str());
    };
    // Stops at the first piece that is not a number, so a wrong count shows up as vectors of
    // different length.
    const auto floatsOf = [](const std::string& text) {
        std::istringstream in(text);
        std::vector<float> values;
        for (float value = 0.0f; in >> value;)
            values.push_back(value);
        return values;
    };

    ASSERT_EQ(number("count(/foliageType/foliageLayer)"), type.getNumLayers());
    size_t lodsWithShape = 0;
    for (uint32_t i = 0; i < type.getNumLayers(); ++i) {
        const FoliageLayerDesc& layer = *type.getLayer(i, false);
        // XPath counts positions from one and the records from zero, hence the + 1 here and at
        // each level below.
        const std::string l = "/foliageType/foliageLayer[" + std::to_string(i + 1) + "]";
        SCOPED_TRACE(l);
        EXPECT_EQ("plain_" + xpath("string(" + l + "/@name)"), layer.name);
        EXPECT_EQ(folder() + xpath("string(" + l + "/@shapeSource)"), layer.shapeSource);
        EXPECT_EQ(number(l + "/@densityMapChannelOffset"), layer.firstChannel);
        EXPECT_EQ(number(l + "/@numDensityMapChannels"), layer.numChannels);
        EXPECT_FLOAT_EQ(float(number(l + "/@cellSize")), layer.cellSize);
        EXPECT_EQ(number(l + "/@objectMask"), layer.objectMask);
        EXPECT_EQ(number(l + "/@decalLayer"), layer.decalLayer);
        ASSERT_EQ(number("count(" + l + "/foliageState)"), layer.states.size());
        for (uint32_t s = 0; s < layer.states.size(); ++s) {
            const FoliageStateDesc& state = layer.states[s];
            const std::string st = l + "/foliageState[" + std::to_string(s + 1) + "]";
            EXPECT_EQ(xpath("string(" + st + "/@name)"), state.name);
            // This form fits only states that name a distance map. Without one the record's path
            // is empty, while the left side would still be the folder.
            EXPECT_EQ(folder() + xpath("string(" + st + "/@distanceMap)"), state.distanceMap);
            EXPECT_EQ(number(st + "/@distanceMapLayer"), state.distanceMapLayer);
            const std::pair<const char*, float> floats[] = {
                {"numBlocksPerUnit", state.numBlocksPerUnit}, {"width", state.width},
                {"widthVariance", state.widthVariance},       {"height", state.height},
                {"heightVariance", state.heightVariance},     {"horizontalPositionVariance", state.horizontalPositionVariance}};
            for (const auto& [name, value] : floats)
                EXPECT_FLOAT_EQ(float(number(st + "/@" + name)), value) << name;
            ASSERT_EQ(number("count(" + st + "/foliageShape)"), state.shapes.size());
            for (uint32_t k = 0; k < state.shapes.size(); ++k) {
                const std::string sh = st + "/foliageShape[" + std::to_string(k + 1) + "]";
                const std::vector<FoliageLodDesc>& lods = state.shapes[k].lods;
                // The reader refuses LODs without a block shape, so only those with the attribute
                // are counted.
                ASSERT_EQ(number("count(" + sh + "/foliageLod[@blockShape])"), lods.size());
                lodsWithShape += lods.size();
                for (uint32_t n = 0; n < lods.size(); ++n) {
                    // The attribute filter comes before the position, so the number counts only
                    // the LODs that were kept. If the second of three had no block shape, the
                    // third would be [2] here and lods[1] in the record.
                    const std::string lo = sh + "/foliageLod[@blockShape][" + std::to_string(n + 1) + "]";
                    EXPECT_FLOAT_EQ(float(number(lo + "/@viewDistance")), lods[n].viewDistance);
                    EXPECT_FLOAT_EQ(float(number(lo + "/@blendOutDistance")), lods[n].blendOutDistance);
                    EXPECT_EQ(xpath("string(" + lo + "/@blockShape)"), lods[n].blockShape);
                    EXPECT_EQ(number(lo + "/@atlasSize"), lods[n].atlasSize);
                    EXPECT_EQ(xpath("string(" + lo + "/@debugMesh)"), lods[n].debugMesh ? "true" : "false");
                    EXPECT_EQ(floatsOf(xpath("string(" + lo + "/@atlasOffset)")),
                              std::vector<float>(lods[n].atlasOffset, lods[n].atlasOffset + 2));
                    EXPECT_EQ(floatsOf(xpath("string(" + lo + "/@texCoords)")),
                              std::vector<float>(lods[n].texCoords, lods[n].texCoords + 4));
                }
            }
        }
    }
    // Counting across the whole document also finds LODs that the nested walk did not reach, and
    // the second check keeps the test from passing on a file without any.
    EXPECT_EQ(number("count(//foliageLod[@blockShape])"), lodsWithShape);
    EXPECT_GT(lodsWithShape, 0u);
}
