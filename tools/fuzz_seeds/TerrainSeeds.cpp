#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilCodecs.h"
#include "engine/terrain/BaseTerrain.h"
#include "engine/terrain/TerrainLodTexture.h"
#include "tests/engine/terrain/FoliageTypeFixtures.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzseeds
{
namespace
{
// The fuzz target's first byte says what the file is.
std::string as(char kind, const std::string& bytes) { return bytes.empty() ? bytes : std::string(1, kind) + bytes; }

// The sample farm as shipped (tools/sample_farm.py and the hand-written scenes): the scenes,
// the foliage type, every map as a PNG, the height and weight maps as terrain files and the
// density maps in their 8-channel chunked layout.
void writeSampleFarmSeeds(Corpus& corpus)
{
    const std::string farm = corpus.source() + "/sample/dataS/farm/";
    corpus.add("u3m_load_fuzz", "farm.u3m", test::readFile(farm + "farm.u3m"));
    corpus.add("u3m_load_fuzz", "farm_wheat.u3m", test::readFile(farm + "wheat.u3m"));
    corpus.add("foliage_type_fuzz", "wheat.xml", test::readFile(farm + "wheat.xml"));
    corpus.add("shapes_file_fuzz", "farm.shapes", test::readFile(farm + "farm.shapes"));
    corpus.add("shapes_file_fuzz", "wheat.shapes", test::readFile(farm + "wheat.shapes"));
    for (const char* name : {"height.png", "grass_weight.png", "soil_weight.png", "ground.png", "crops.png",
                             "grass.png", "soil.png"})
        corpus.add("png_reader_fuzz", std::string("farm_") + name, test::readFile(farm + name));
    corpus.add("terrain_files_fuzz", "farm_height.png", as(0, test::readFile(farm + "height.png")));
    corpus.add("terrain_files_fuzz", "farm_soil_weight.png", as(1, test::readFile(farm + "soil_weight.png")));
    // 8 channels (7 in the low nibble), chunked, one compression range.
    const std::string layout("\x07\0\0", 3);
    for (const char* name : {"ground.png", "crops.png"})
        corpus.add("density_map_image_fuzz", std::string("farm_") + name, layout + test::readFile(farm + name));

    // Beside them, each image layout the loader reads, in layouts of other channel counts,
    // ranges and storage: 16-bit grey, colour, alpha, a map cut to its square, one too small
    // for chunked storage and a bit vector.
    const struct
    {
        const char* layout;
        Made made;
    } images[] = {
        {"\x0b\x10\x00", {"grey16_64.png", "convert -strip -size 64x64 gradient:black-white -depth 16 "
                                           "-define png:color-type=0 grey16_64.png"}},
        {"\x0f\x00\x01", {"rgb_48x40.png", "convert -strip -seed 3 -size 48x40 plasma: -depth 8 "
                                           "-define png:color-type=2 rgb_48x40.png"}},
        {"\x05\x00\x00", {"rgba_32.png", "convert -strip -size 32x32 gradient:red-none -depth 8 "
                                         "-define png:color-type=6 rgba_32.png"}},
        {"\x07\x00\x00", {"grey8_16.png", "convert -strip -size 16x16 gradient:black-white -depth 8 "
                                          "-define png:color-type=0 grey8_16.png"}},
        {"\x13\x00\x00", {"bitvector_5x3.png", "convert -strip -size 5x3 gradient:black-white -depth 8 "
                                               "-define png:color-type=0 bitvector_5x3.png"}},
    };
    for (const auto& image : images) {
        const std::string bytes = corpus.make(image.made);
        if (!bytes.empty())
            corpus.add("density_map_image_fuzz", image.made.name, std::string(image.layout, 3) + bytes);
    }
}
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
    writeSampleFarmSeeds(corpus);
}
} // namespace fuzzseeds
