// Reading a foliage type of 16 layers, 8 states each, 2 shapes of 3 LODs, with state and LOD
// defaults, against DomXMLFile loading the same file alone.
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/xml/DomXMLFile.h"
#include "bench/BenchCheck.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapDesc.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/terrain/FoliageTransformGroupConstructor.h"
#include "tests/engine/terrain/FoliageTypeFixtures.h"
#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
// The file on disk for the whole run, served by a native loader.
struct TypeFile
{
    TypeFile()
    {
        // Registered in the constructor, so the loader is in place before either benchmark asks
        // for the file.
        FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10));
        path = dir.file("large.xml");
        test::writeFile(path, foliagetest::makeLargeTypeXml());
        DensityMapDesc desc;
        desc.numChannels = 8;
        desc.numTypeIndexChannels = 2;
        // The map is only handed to the types being loaded. The reference taken here is kept for
        // the whole run, so a type that takes and releases its own cannot bring the count to zero.
        map = new DensityMap("bench.bdm", ResourceTypeDensityMap, &desc, nullptr);
        map->addReference();
    }
    // The directory lives as long as this object, which typeFile keeps in a static, so the path
    // stays valid through every iteration.
    test::TempDir dir;
    std::string path;
    DensityMap* map = nullptr;
};

const TypeFile& typeFile()
{
    static const TypeFile file;
    return file;
}

// Layers, then states, shapes and LODs of them all.
uint32_t countRecords(const FoliageTransformGroupConstructor& type)
{
    uint32_t count = type.getNumLayers();
    for (uint32_t i = 0; i < type.getNumLayers(); ++i)
        for (const FoliageStateDesc& state : type.getLayer(i, false)->states) {
            // One for the state plus its shapes; the LODs are added shape by shape below.
            count += 1 + static_cast<uint32_t>(state.shapes.size());
            for (const FoliageShapeDesc& shape : state.shapes)
                count += static_cast<uint32_t>(shape.lods.size());
        }
    return count;
}

// The same count read off the document: every element below a layer but the two defaults.
uint32_t countElements(const DomXMLFile& xml)
{
    uint32_t count = 0;
    // The longest path has 67 characters besides its three indices, so even ten-digit indices
    // bring it to 97 and it is not truncated.
    char path[160];
    for (uint32_t i = 0; i < xml.getNumElements("foliageType.foliageLayer"); ++i) {
        ++count;
        // Parent elements are picked by a zero-based index in parentheses; the last name carries
        // none, so getNumElements counts all siblings of that name.
        std::snprintf(path, sizeof(path), "foliageType.foliageLayer(%u).foliageState", i);
        const uint32_t states = xml.getNumElements(path);
        for (uint32_t s = 0; s < states; ++s) {
            ++count;
            std::snprintf(path, sizeof(path), "foliageType.foliageLayer(%u).foliageState(%u).foliageShape", i, s);
            const uint32_t shapes = xml.getNumElements(path);
            for (uint32_t k = 0; k < shapes; ++k) {
                std::snprintf(path, sizeof(path),
                              "foliageType.foliageLayer(%u).foliageState(%u).foliageShape(%u).foliageLod", i, s, k);
                // The 1 is the shape itself.
                count += 1 + xml.getNumElements(path);
            }
        }
    }
    return count;
}

void BM_FoliageTypeLoadFromXml(benchmark::State& state)
{
    const TypeFile& file = typeFile();
    {
        // The check has its own scope, so its type and document are destroyed before timing
        // starts.
        FoliageTransformGroupConstructor type(file.map);
        DomXMLFile xml;
        // Comparing with the document alone would miss a short file, so the count is also held
        // against the fixed total: 16 * (1 + 8 * (1 + 2 * 4)) = 16 * 73 = 1168.
        const bool read = type.loadFromXml("bench", file.path.c_str(), 1) && xml.loadFromFile(file.path.c_str(), true);
        // 16 layers of 8 states of 2 shapes of 3 LODs.
        if (!benchCheck(state, read && countRecords(type) == countElements(xml) &&
                                   countRecords(type) == 16 * (1 + 8 * (1 + 2 * (1 + 3))),
                        "records and document elements"))
            return;
    }
    for (auto _ : state) {
        // A new type per pass keeps layers from piling up across iterations; its construction and
        // destruction are therefore part of the measured time.
        FoliageTransformGroupConstructor type(file.map);
        type.loadFromXml("bench", file.path.c_str(), 1);
        benchmark::DoNotOptimize(type.getNumLayers());
    }
}
BENCHMARK(BM_FoliageTypeLoadFromXml)->Unit(benchmark::kMicrosecond);

void BM_DomXMLFileLoadFoliageType(benchmark::State& state)
{
    const TypeFile& file = typeFile();
    for (auto _ : state) {
        // A fresh document each pass, mirroring the fresh type in the other benchmark, so both
        // timings include tearing down what was loaded.
        DomXMLFile xml;
        xml.loadFromFile(file.path.c_str(), true);
        benchmark::DoNotOptimize(xml.getRootName());
    }
}
BENCHMARK(BM_DomXMLFileLoadFoliageType)->Unit(benchmark::kMicrosecond);
} // namespace
