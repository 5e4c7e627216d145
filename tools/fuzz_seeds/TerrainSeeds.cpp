#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "tests/engine/terrain/FoliageTypeFixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzseeds
{
namespace
{
// The fuzz target's first byte says what the file is.
std::string as(char kind, const std::string& bytes) { return bytes.empty() ? bytes : std::string(1, kind) + bytes; }
} // namespace

void writeTerrainSeeds(Corpus& corpus)
{
    // The foliage type files of the tests.
    for (const foliagetest::Fixture& fixture : foliagetest::Fixtures)
        corpus.add("foliage_type_fuzz", fixture.name, fixture.text);

    const std::string target = "terrain_files_fuzz";
    // Height maps of each layout ImageMagick makes, and weight maps, good and refused.
    const struct
    {
        char kind;
        Made made;
    } magick[] = {
        {0, {"grey16_32.png", "convert -strip -seed 1 -size 32x32 plasma:fractal -colorspace gray -depth 16 "
                              "-define png:color-type=0 grey16_32.png"}},
        {0, {"grey16_33.png", "convert -strip -size 33x33 gradient:black-white -depth 16 -define png:color-type=0 "
                              "grey16_33.png"}},
        {0, {"grey8_16.png", "convert -strip -size 16x16 gradient:black-white -depth 8 -define png:color-type=0 "
                             "grey8_16.png"}},
        {0, {"rgb8_16.png", "convert -strip -seed 2 -size 16x16 plasma: -depth 8 -define png:color-type=2 rgb8_16.png"}},
        {0, {"wide_16x8.png", "convert -strip -size 16x8 xc:gray -depth 8 -define png:color-type=0 wide_16x8.png"}},
        {1, {"weight_16.png", "convert -strip -size 16x16 gradient:black-white -depth 8 -define png:color-type=0 "
                              "weight_16.png"}},
        {1, {"weight_rgb.png", "convert -strip -size 8x8 xc:red -depth 8 -define png:color-type=2 weight_rgb.png"}},
        {1, {"weight_12.png", "convert -strip -size 12x12 xc:white -depth 8 -define png:color-type=0 weight_12.png"}},
    };
    for (const auto& m : magick) {
        const std::string bytes = corpus.make(m.made);
        if (!bytes.empty())
            corpus.add(target, m.made.name, as(m.kind, bytes));
    }

    // The caches as the engine writes them: the normal map of a 17 x 17 terrain (the size the
    // target loads them for) and the type map built from a weight map.
    std::vector<uint16_t> samples(17 * 17);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = uint16_t(i * 977);
    ImageData record;
    record.width = record.height = 17;
    record.numChannels = 1;
    record.componentType = ImageComponentType::UNSIGNED_SHORT;
    record.imageFormat = ImageFormat::R;
    record.data = reinterpret_cast<uint8_t*>(samples.data());
    record.dataSize = uint32_t(samples.size() * 2);
    const std::string field = corpus.scratchPath("field.png");
    BaseTerrain terrain;
    if (!ImageUtil::saveImage(field.c_str(), record) || !terrain.loadHeightMap(field.c_str())) {
        corpus.fail("terrain seeds: no height map");
        return;
    }
    const std::string weight = corpus.scratchPath("weight_16.png");
    terrain.addLayer("a", "d", "n", weight.c_str(), "", {}, 0, 1, 0, 0.5f);
    if (!terrain.applyHeightMap(false, false) || !terrain.saveLodNormalMap(corpus.scratchPath("t.nmap.cache").c_str()) ||
        !terrain.saveLodTypeMap(corpus.scratchPath("t.lod.type.cache").c_str())) {
        corpus.fail("terrain seeds: caches not written");
        return;
    }
    corpus.add(target, "terrain.nmap.cache", as(2, corpus.scratchFile("t.nmap.cache")));
    corpus.add(target, "terrain.lod.type.cache", as(3, corpus.scratchFile("t.lod.type.cache")));
}
} // namespace fuzzseeds
