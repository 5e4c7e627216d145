#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/TransformGroup.h"
#include "engine/terrain/FoliageTransformGroupConstructor.h"
#include "engine/terrain/TerrainDesc.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A map made in code: one reference for the test.
DensityMap* makeMap(uint32_t typeIndexChannels)
{
    DensityMapDesc desc;
    desc.numTypeIndexChannels = typeIndexChannels;
    auto* map = new DensityMap("made.bdm", ResourceTypeDensityMap, &desc, nullptr);
    map->addReference();
    return map;
}
} // namespace

TEST(FoliageTransformGroupConstructorTest, ReadsItsLayersFromTheFoliageFile)
{
    test::TempDir dir;
    scenetest::ScopedNativeFiles files;
    const struct
    {
        const char* label;
        const char* text; // null: no file
        bool loads;
        std::vector<std::string> names;
    } cases[] = {
        {"layers with relative and absolute shapes",
         "<foliageType name=\"grass\"><foliageLayer name=\"a\" shapes=\"sub/a.u3m\" viewDistance=\"12.5\"/>"
         "<foliageLayer name=\"b\" shapes=\"/abs/b.u3m\"/></foliageType>",
         true, {"a", "b"}},
        {"no file", nullptr, false, {}},
        {"not XML", "<foliageType name=\"grass\">", false, {}},
        {"another root", "<foliage name=\"grass\"><foliageLayer name=\"a\" shapes=\"a.u3m\"/></foliage>", false, {}},
        {"no type name", "<foliageType><foliageLayer name=\"a\" shapes=\"a.u3m\"/></foliageType>", false, {}},
        {"no layers", "<foliageType name=\"grass\"/>", false, {}},
        {"a layer without shapes", "<foliageType name=\"g\"><foliageLayer name=\"a\" shapes=\"a.u3m\"/>"
                                   "<foliageLayer name=\"b\"/></foliageType>", false, {}},
        {"a layer without a name", "<foliageType name=\"g\"><foliageLayer shapes=\"a.u3m\"/></foliageType>", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file(std::string("type") + std::to_string(&c - cases) + ".xml");
        if (c.text != nullptr)
            test::writeFile(path, c.text);
        test::LogCapture log;
        FoliageTransformGroupConstructor type(nullptr);
        EXPECT_EQ(type.loadFromXml("meadow", path.c_str(), 3), c.loads);
        std::vector<std::string> names;
        for (uint32_t i = 0; const FoliageTransformGroupConstructor::Layer* layer = type.getLayer(i, false); ++i)
            names.push_back(layer->name);
        EXPECT_EQ(names, c.names);
        EXPECT_TRUE(log.warnings.empty());
    }

    const std::string path = dir.file("grass.xml");
    test::writeFile(path, cases[0].text);
    FoliageTransformGroupConstructor type(nullptr);
    ASSERT_TRUE(type.loadFromXml("meadow", path.c_str(), 3));
    EXPECT_EQ(type.getName(), "meadow");
    EXPECT_EQ(type.getTypeName(), "grass");
    EXPECT_EQ(type.getTypeIndex(), 3);
    EXPECT_EQ(type.getLayer(0, false)->shapesPath, dir.file("sub/a.u3m"));
    EXPECT_EQ(type.getLayer(1, false)->shapesPath, "/abs/b.u3m");
    EXPECT_FLOAT_EQ(type.getLayer(1, false)->viewDistance, 80.0f);
    type.scaleLayerDistances(2.0f);
    EXPECT_FLOAT_EQ(type.getLayer(0, false)->viewDistance, 25.0f);
    EXPECT_FLOAT_EQ(type.getLayer(1, false)->viewDistance, 160.0f);

    test::LogCapture log;
    EXPECT_EQ(type.getLayer(2, false), nullptr);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(type.getLayer(2, true), nullptr);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"Error: Foliage type 'meadow' has no layer 2.\n"}));
}

// The constructor and every filled description hold a reference on the map of their own.
TEST(FoliageTransformGroupConstructorTest, HoldsAndHandsOutReferencesToItsMap)
{
    DensityMap* map = makeMap(1);
    ResourceManager& resources = ResourceManager::getInstance();
    {
        FoliageTransformGroupConstructor type(map);
        EXPECT_EQ(map->getRefCount(), 2);
        EXPECT_EQ(type.getDensityMap(), map);
        FoliageTransformGroupConstructor::Layer layer;
        layer.viewDistance = 33.0f;
        TransformGroup shapes("shapes");
        TerrainDetailLayerDesc desc;
        EXPECT_FALSE(type.fillLayerInfo(nullptr, map, desc, &shapes));
        EXPECT_FALSE(type.fillLayerInfo(&layer, nullptr, desc, &shapes));
        EXPECT_FALSE(type.fillLayerInfo(&layer, map, desc, nullptr));
        EXPECT_EQ(desc.densityMap, nullptr);
        EXPECT_FLOAT_EQ(desc.viewDistance, 80.0f);
        ASSERT_TRUE(type.fillLayerInfo(&layer, map, desc, &shapes));
        EXPECT_EQ(desc.densityMap, map);
        EXPECT_FLOAT_EQ(desc.viewDistance, 33.0f);
        EXPECT_EQ(desc.densityMapTypeIndex, 0xFFFFFFFFu); // no file read: type index -1
        EXPECT_EQ(map->getRefCount(), 3);
        resources.releaseResource(desc.densityMap);
    }
    EXPECT_EQ(map->getRefCount(), 1);
    EXPECT_TRUE(map->hasTypeIndexChannels());
    resources.releaseResource(map);
}
