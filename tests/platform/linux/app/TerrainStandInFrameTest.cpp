// A 129 x 129 terrain (patch size 17, two layers, the first with a distance map) on the
// sample's terrain shader, loaded by a game script and drawn by the scene renderer on the
// Metal device over the stand-in: the scene loads with no warning, and a frame's encoder
// log holds the patches as instanced strips that the frame's draw-call and triangle counters
// count, and llvmpipe replaying the scene pass's captured draws covers the same pixels at
// the same depths in colours that agree to 40 dB. The same scene with a relief detail layer
// draws its cells, and with a foliage layer its instanced blocks, as llvmpipe does. The maps
// are made by ImageMagick.
#include "platform/linux/app/LinuxAppDelegate.h"

#include "base/os/FileUtil.h"
#include "engine/app/EngineManager.h"
#include "engine/render/RenderStats.h"
#include "engine/render/SceneRenderer.h"
#include "platform/linux/metal/MetalStandIn.h"
#include "tests/support/DensityMapFiles.h"
#include "tests/support/EncoderPasses.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScenePassReplay.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
using test::EncoderPass;
using test::renderPasses;
using test::startsWith;

// The scene is the scene loader's committed fuzz seed (written by tools/fuzz_seeds).
const std::string TerrainScene = std::string(ENGINE_SOURCE_DIR) + "/fuzz/corpus/u3m_load_fuzz/terrain.u3m";

// Loads the scene, looks through its camera with shadows on; nothing else.
const char* const TerrainScript = R"(
function init(commandLine)
    local scene = loadU3MFile("dataS/scenes/terrain.u3m", false, false, true)
    if scene == 0 then
        return false
    end
    link(getRootNode(), scene)
    setCamera(getChild(scene, "camera"))
    setShadowQuality(1)
    return true
end
function update(dt)
end
function draw()
end
)";

// A file of the game folder the test writes itself.
struct GameFile
{
    std::string path;
    std::string bytes;
};

// The game folder: the laid-out program's shared files and settings, the scene (its text, in
// dataS/scenes/terrain.u3m), the terrain maps, further files and this script in place of the
// sample's.
bool makeGame(const std::string& root, const std::string& scene, const std::vector<GameFile>& files = {})
{
    namespace fs = std::filesystem;
    const fs::path program = BRAXEN_PROGRAM_DIR;
    std::error_code error;
    fs::create_directories(fs::path(root) / "dataS/scripts", error);
    fs::create_directories(fs::path(root) / "dataS/scenes/terrain", error);
    fs::create_symlink(program / "shared", fs::path(root) / "shared", error);
    fs::copy_file(program / "game.xml", fs::path(root) / "game.xml", error);
    fs::copy_file(program / "dataS/settings.xml", fs::path(root) / "dataS/settings.xml", error);
    if (error)
        return false;
    std::ofstream(root + "/dataS/scripts/main.lua") << TerrainScript;
    std::ofstream(root + "/dataS/scenes/terrain.u3m", std::ios::binary) << scene;
    for (const GameFile& file : files)
        std::ofstream(root + "/" + file.path, std::ios::binary) << file.bytes;
    const std::string dir = root + "/dataS/scenes/terrain";
    const struct
    {
        const char* name;
        const char* args;
    } maps[] = {
        // A hill in the middle with a ridge across it.
        {"height.png", "-size 129x129 radial-gradient:'gray(80%)'-black \\( -size 129x129 gradient:black-'gray(20%)' "
                       "-rotate 90 \\) -compose plus -composite -depth 16 -define png:color-type=0"},
        {"grass.png", "-size 64x64 pattern:checkerboard +level-colors 'rgb(40,110,30)','rgb(90,160,60)' -depth 8 "
                      "-define png:color-type=2"},
        {"rock.png", "-size 64x64 pattern:checkerboard +level-colors 'rgb(110,100,95)','rgb(170,160,150)' -depth 8 "
                     "-define png:color-type=2"},
        // Normals out of the surface, gently tilted on the rock.
        {"grass_normal.png", "-size 64x64 xc:'rgb(128,128,255)' -depth 8 -define png:color-type=2"},
        {"rock_normal.png", "-size 64x64 gradient:'rgb(100,128,240)'-'rgb(156,128,240)' -depth 8 "
                            "-define png:color-type=2"},
        // Grass on the left half, rock on the right.
        {"grass_weight.png", "-size 64x64 gradient:white-black -rotate 90 -depth 8 -define png:color-type=0"},
        {"rock_weight.png", "-size 64x64 gradient:black-white -rotate 90 -depth 8 -define png:color-type=0"},
        {"grass_distance.png", "-size 16x16 xc:'rgb(70,130,50)' -depth 8 -define png:color-type=2"},
    };
    for (const auto& map : maps) {
        int code = -1;
        test::runCommand("cd '" + dir + "' && convert " + map.args + " " + map.name, &code);
        if (code != 0 || !fs::exists(dir + "/" + map.name))
            return false;
    }
    return true;
}

struct TerrainFrame
{
    std::vector<std::string> log;
    RenderStats stats;
    std::vector<std::string> warnings;
    bool started = false;
    std::vector<mtl::standin::CapturedDraw> draws;
    std::vector<test::MaterialProgramTexts> programs;
};

// The game in this process for `frames` frames: the last frame's call log and counters.
TerrainFrame runTerrain(const std::string& root, uint32_t frames)
{
    TerrainFrame result;
    test::TempDir home;
    // The profile's compiled-program folder is the build tree's, kept between runs: compiling
    // every terrain material again on a loaded machine can pass the stand-in's compile time
    // limit and fail the frame, so the limit is raised for the compiles that remain.
    std::error_code linkError;
    std::filesystem::create_directories(std::string(ENGINE_BUILD_DIR) + "/metal_objects", linkError);
    // Only the objects carry over, as they are named by their text. A program archive left by
    // an earlier build holds that build's compiler output, which the replay's texts compiled
    // now would no longer find.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ENGINE_BUILD_DIR) + "/metal_objects", linkError)) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("shader_") && file.ends_with(".sharc"))
            std::filesystem::remove(entry.path(), linkError);
    }
    std::filesystem::create_directory_symlink(std::string(ENGINE_BUILD_DIR) + "/metal_objects",
                                              home.path() + "/shader_cache", linkError);
    mtl::standin::setShaderCompileTimeLimit(280.0);
    std::filesystem::current_path(root);
    FileUtil::setResourceDirectory((root + "/").c_str());
    FileUtil::setProfileDirectory((home.path() + "/").c_str());
    {
        test::LogCapture log;
        const char* arguments[] = {"braxen"};
        LinuxAppDelegate delegate(1, arguments);
        result.started = delegate.didFinishLaunching();
        delegate.didBecomeActiveAt(0);
        for (uint32_t i = 0; result.started && i < frames; ++i) {
            mtl::standin::waitUntilGpuIdle();
            mtl::standin::clearCallLog();
            mtl::standin::clearCapturedDraws();
            mtl::standin::setDrawCaptureEnabled(i + 1 == frames);
            delegate.runFrame(1000.0f / 60.0f);
            mtl::standin::waitUntilGpuIdle();
            result.log = mtl::standin::callLog();
            if (SceneRenderer* renderer = EngineManager::getInstance().getSceneRenderer())
                result.stats = renderer->getFrameStats();
        }
        mtl::standin::setDrawCaptureEnabled(false);
        result.draws = mtl::standin::capturedDraws();
        result.programs = test::materialProgramTexts();
        delegate.willTerminate();
        result.warnings = log.warnings;
        result.warnings.insert(result.warnings.end(), log.errors.begin(), log.errors.end());
    }
    FileUtil::setResourceDirectory(nullptr);
    FileUtil::setProfileDirectory(nullptr);
    mtl::standin::setShaderCompileTimeLimit(120.0);
    return result;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One drawIndexedPrimitives line: type, index count, instances.
struct IndexedDraw
{
    unsigned type = 0, count = 0, instances = 0;
};

std::vector<IndexedDraw> indexedDraws(const EncoderPass& pass)
{
    std::vector<IndexedDraw> draws;
    size_t start = 0;
    for (size_t end; (end = pass.text.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = pass.text.substr(start, end - start);
        IndexedDraw d;
        unsigned bits = 0, offset = 0;
        if (std::sscanf(line.c_str(), "drawIndexedPrimitives(%u, %u, %u, %u, %u,", &d.type, &d.count, &bits, &offset,
                        &d.instances) == 5)
            draws.push_back(d);
    }
    return draws;
}

constexpr unsigned TriangleStrip = 4;

bool isPatchStrip(const IndexedDraw& d)
{
    return d.type == TriangleStrip && (d.count == 574 || d.count == 158 || d.count == 46 || d.count == 14);
}

// The scene pass (the one of the patch strips), drawn by the stand-in, against llvmpipe: the
// strips cover the same pixels at the same depths (edges may snap apart by a pixel or two),
// in colours that agree to 40 dB.
void checkTerrainPixels(const TerrainFrame& frame, const std::string& name)
{
    const test::ScenePassComparison c =
        test::compareScenePass(frame.draws, frame.programs, name, [](const mtl::standin::CapturedDraw& d) {
            return d.type == mtl::PrimitiveType::TriangleStrip;
        });
    ASSERT_TRUE(c.compared);
    EXPECT_GE(c.psnr, 40.0);
    EXPECT_GT(c.covered, c.pixels / 4);
    EXPECT_LT(c.disagreeing, c.pixels / 1000) << c.covered;
    EXPECT_LT(c.apart, c.pixels / 1000) << c.covered;
}

void checkTerrainFrame()
{
    if (!test::haveTool("convert")) {
        std::fprintf(stderr, "no ImageMagick\n");
        return;
    }
    test::TempDir game;
    ASSERT_TRUE(makeGame(game.path(), fileText(TerrainScene)));
    const TerrainFrame frame = runTerrain(game.path(), 3);
    ASSERT_TRUE(frame.started);
    // Uncompressed textures are only a performance note.
    for (const std::string& line : frame.warnings)
        EXPECT_TRUE(startsWith(line, "Warning (performance): Texture ")) << line;
    const std::vector<EncoderPass> passes = renderPasses(frame.log);

    // The scene: cleared colour and depth, nothing but the terrain's strips, every patch of the
    // 8 x 8 in view once.
    const auto scene = std::find_if(passes.begin(), passes.end(), [](const EncoderPass& p) {
        return p.hasAttachment("color0(load=2") && p.hasAttachment("depth(load=2");
    });
    ASSERT_NE(scene, passes.end());
    const std::vector<IndexedDraw> sceneDraws = indexedDraws(*scene);
    ASSERT_FALSE(sceneDraws.empty()) << scene->text;
    unsigned patches = 0;
    for (const IndexedDraw& d : sceneDraws) {
        EXPECT_TRUE(isPatchStrip(d)) << d.type << " " << d.count;
        patches += d.instances;
    }
    EXPECT_GT(patches, 0u);
    EXPECT_LE(patches, 64u);
    // Nearer patches draw finer strips than farther ones: more than one LOD in view.
    EXPECT_TRUE(std::any_of(sceneDraws.begin(), sceneDraws.end(),
                            [&](const IndexedDraw& d) { return d.count != sceneDraws[0].count; }))
        << scene->text;

    // The shadow map casts the patches too.
    const auto shadow = std::find_if(passes.begin(), passes.end(), [](const EncoderPass& p) {
        return p.attachments.size() == 1 && p.hasAttachment("depth(");
    });
    ASSERT_NE(shadow, passes.end());
    const std::vector<IndexedDraw> shadowDraws = indexedDraws(*shadow);
    EXPECT_TRUE(std::any_of(shadowDraws.begin(), shadowDraws.end(), isPatchStrip)) << shadow->text;

    // The frame's counters count every strip drawn through the render queue: a draw call
    // each, count - 2 triangles per instance.
    uint32_t draws = 0, triangles = 0;
    for (const EncoderPass& pass : passes)
        for (const IndexedDraw& d : indexedDraws(pass))
            if (isPatchStrip(d)) {
                ++draws;
                triangles += (d.count - 2) * d.instances;
            }
    EXPECT_EQ(frame.stats.vertexBuffers, draws);
    EXPECT_EQ(frame.stats.triangles, triangles);

    // Both layers, lit and shadowed.
    checkTerrainPixels(frame, "terrain_scene");
}

// The terrain scene with a detail layer of relief on terrainDetailShader.xml: a 128 x 128
// density map of 4 channels, the low two the cover, the high two the relief (up to 1.5 m),
// a raised disc in a ring of lower relief in the middle and stripes of flat cover around.
std::string reliefScene()
{
    std::string scene = fileText(TerrainScene);
    const auto insertBefore = [&](const std::string& mark, const std::string& text) {
        const size_t at = scene.find(mark);
        if (at != std::string::npos)
            scene.insert(at, text);
        return at != std::string::npos;
    };
    if (!insertBefore("</Files>", R"(<File fileId="10" filename="terrain/relief.brle"/>)"
                                  R"(<File fileId="11" filename="$shared/shader/terrainDetailShader.xml"/>)") ||
        !insertBefore("</Materials>", R"(<Material materialId="2" name="relief" customShaderId="11"/>)") ||
        !insertBefore("</Layers>", R"(<DetailLayer name="relief" materialId="2" densityMapShaderNames="densityMap0" )"
                                   R"(densityMapId="10" numDensityMapChannels="4" heightFirstChannel="2" )"
                                   R"(heightNumChannels="2" maxHeight="1.5" cellSize="64" viewDistance="300"/>)"))
        return {};
    return scene;
}

std::string reliefMap()
{
    std::vector<uint32_t> values(128 * 128);
    for (uint32_t z = 0; z < 128; ++z)
        for (uint32_t x = 0; x < 128; ++x) {
            const float d = std::hypot(float(x) - 64.0f, float(z) - 64.0f);
            const uint32_t cover = x % 16 < 8 ? 1 : 2;
            values[z * 128 + x] = d < 20.0f ? (1 | 3u << 2) : d < 40.0f ? (2 | 1u << 2) : (z % 16 < 10 ? cover : 0);
        }
    return test::brle(128, 128, 4, values);
}

void checkReliefFrame()
{
    if (!test::haveTool("convert")) {
        std::fprintf(stderr, "no ImageMagick\n");
        return;
    }
    test::TempDir game;
    const std::string scene = reliefScene();
    ASSERT_FALSE(scene.empty());
    ASSERT_TRUE(makeGame(game.path(), scene, {{"dataS/scenes/terrain/relief.brle", reliefMap()}}));
    // The layer builds one cell a frame, nearest first: its four cells are there by the eighth.
    const TerrainFrame frame = runTerrain(game.path(), 8);
    ASSERT_TRUE(frame.started);
    for (const std::string& line : frame.warnings)
        EXPECT_TRUE(startsWith(line, "Warning (performance): Texture ")) << line;
    const std::vector<EncoderPass> passes = renderPasses(frame.log);
    const auto scenePass = std::find_if(passes.begin(), passes.end(), [](const EncoderPass& p) {
        return p.hasAttachment("color0(load=2") && p.hasAttachment("depth(load=2");
    });
    ASSERT_NE(scenePass, passes.end());
    // The cells draw one strip each beside the terrain's patches.
    const std::vector<IndexedDraw> sceneDraws = indexedDraws(*scenePass);
    const auto cells = std::count_if(sceneDraws.begin(), sceneDraws.end(), [](const IndexedDraw& d) {
        return d.type == TriangleStrip && !isPatchStrip(d) && d.instances == 1;
    });
    EXPECT_EQ(cells, 4) << scenePass->text;
    checkTerrainPixels(frame, "terrain_relief");
}

// The terrain scene with one foliage type: a 128 x 128 density map of 4 channels (no type
// index) whose first channel places state 0 on one 16 m cell on the near slope of the hill,
// the layer's shapes two boxes on foliageShader.xml, the nearer LOD fading out where the
// farther one fades in across the cell.
std::string foliageScene()
{
    std::string scene = fileText(TerrainScene);
    const auto insertBefore = [&](const std::string& mark, const std::string& text) {
        const size_t at = scene.find(mark);
        if (at != std::string::npos)
            scene.insert(at, text);
        return at != std::string::npos;
    };
    if (!insertBefore("</Files>", R"(<File fileId="10" filename="terrain/foliage.brle"/>)"
                                  R"(<File fileId="11" filename="terrain/blocks.xml"/>)") ||
        !insertBefore("</Layers>", R"(<FoliageMultiLayer densityMapId="10" numChannels="4" )"
                                   R"(numTypeIndexChannels="0"><FoliageType name="blocks" foliageXmlId="11"/>)"
                                   R"(</FoliageMultiLayer>)"))
        return {};
    return scene;
}

// A box of half width w and height h, standing on y = 0.
std::string boxSet(const char* name, int shapeId, float w, float h)
{
    std::string vertices;
    for (int i = 0; i < 8; ++i) {
        const float x = (i & 1) != 0 ? w : -w, y = (i & 2) != 0 ? h : 0.0f, z = (i & 4) != 0 ? w : -w;
        char v[160];
        std::snprintf(v, sizeof(v), R"(<v p="%g %g %g" n="0 1 0" t0="%d %d"/>)", x, y, z, i & 1, (i >> 1) & 1);
        vertices += v;
    }
    return std::string(R"(<IndexedTriangleSet name=")") + name + R"(" shapeId=")" + std::to_string(shapeId) +
           R"("><Vertices count="8" normal="true" uv0="true">)" + vertices +
           R"(</Vertices><Triangles count="12"><t vi="0 1 3"/><t vi="0 3 2"/><t vi="4 6 7"/><t vi="4 7 5"/>)"
           R"(<t vi="0 4 5"/><t vi="0 5 1"/><t vi="2 3 7"/><t vi="2 7 6"/><t vi="0 2 6"/><t vi="0 6 4"/>)"
           R"(<t vi="1 5 7"/><t vi="1 7 3"/></Triangles><Subsets count="1"><Subset firstVertex="0" )"
           R"(numVertices="8" firstIndex="0" numIndices="36"/></Subsets></IndexedTriangleSet>)";
}

// The layer's shape source: the near box (LOD 0) and a slimmer, taller one (LOD 1) on one
// material of the foliage shader.
std::string blockShapes()
{
    return R"(<?xml version="1.0" encoding="iso-8859-1"?>
<u3M version="1.6" name="blocks"><Files><File fileId="1" filename="$shared/shader/foliageShader.xml"/></Files>)"
           R"(<Materials><Material materialId="1" name="block" diffuseColor="0.85 0.35 0.2 1" customShaderId="1"/>)"
           R"(</Materials><Shapes>)" +
           boxSet("near", 1, 0.5f, 1.0f) + boxSet("far", 2, 0.3f, 1.4f) +
           R"(</Shapes><Scene><Shape name="near" shapeId="1" materialIds="1" castsShadows="true"/>)"
           R"(<Shape name="far" shapeId="2" materialIds="1" castsShadows="true"/></Scene>
</u3M>
)";
}

// Boxes 3 m wide every 4 m; the cell lies some 85 to 110 m from the camera, LOD 0 fades out
// over 100 .. 112 m.
const char* const BlocksXml = R"(<?xml version="1.0" encoding="utf-8"?>
<foliageType>
    <foliageLayer name="boxes" shapeSource="blocks.u3m" numDensityMapChannels="1" cellSize="16">
        <foliageState name="box" numBlocksPerUnit="0.25" width="3" widthVariance="0" height="3"
                      heightVariance="0" horizontalPositionVariance="0">
            <foliageShape>
                <foliageLod viewDistance="112" blendOutDistance="12" blockShape="0"/>
                <foliageLod viewDistance="300" blendOutDistance="10" blockShape="1"/>
            </foliageShape>
        </foliageState>
    </foliageLayer>
</foliageType>
)";

// State 0 (value 1) on texels 64 .. 79 x 80 .. 95: cell (4, 5), world x 0 .. 16, z 16 .. 32.
std::string foliageMap()
{
    std::vector<uint32_t> values(128 * 128);
    for (uint32_t z = 80; z < 96; ++z)
        for (uint32_t x = 64; x < 80; ++x)
            values[z * 128 + x] = 1;
    return test::brle(128, 128, 4, values);
}

void checkFoliageFrame()
{
    if (!test::haveTool("convert")) {
        std::fprintf(stderr, "no ImageMagick\n");
        return;
    }
    test::TempDir game;
    const std::string scene = foliageScene();
    ASSERT_FALSE(scene.empty());
    ASSERT_TRUE(makeGame(game.path(), scene,
                         {{"dataS/scenes/terrain/foliage.brle", foliageMap()},
                          {"dataS/scenes/terrain/blocks.xml", BlocksXml},
                          {"dataS/scenes/terrain/blocks.u3m", blockShapes()}}));
    const TerrainFrame frame = runTerrain(game.path(), 8);
    ASSERT_TRUE(frame.started);
    // The shape source is written as text, not binary.
    for (const std::string& line : frame.warnings)
        EXPECT_TRUE(startsWith(line, "Warning (performance): Texture ") ||
                    line == "Warning: u3m contains non-binary indexed triangle sets: dataS/scenes/terrain/blocks.u3m\n")
            << line;
    const std::vector<EncoderPass> passes = renderPasses(frame.log);
    const auto scenePass = std::find_if(passes.begin(), passes.end(), [](const EncoderPass& p) {
        return p.hasAttachment("color0(load=2") && p.hasAttachment("depth(load=2");
    });
    ASSERT_NE(scenePass, passes.end());
    // Beside the patches, each LOD's block mesh draws its 16 boxes as one instanced list.
    const std::vector<IndexedDraw> sceneDraws = indexedDraws(*scenePass);
    const auto patches = std::count_if(sceneDraws.begin(), sceneDraws.end(), isPatchStrip);
    std::vector<IndexedDraw> blocks;
    std::copy_if(sceneDraws.begin(), sceneDraws.end(), std::back_inserter(blocks),
                 [](const IndexedDraw& d) { return d.type == 3; });
    EXPECT_GT(patches, 0) << scenePass->text;
    ASSERT_EQ(blocks.size(), 2u) << scenePass->text;
    for (const IndexedDraw& d : blocks) {
        EXPECT_EQ(d.count, 36u);
        EXPECT_EQ(d.instances, 16u);
    }
    checkTerrainPixels(frame, "terrain_foliage");
}

TEST(TerrainStandInFrameTest, AFoliageCellDrawsItsInstancedBlocksAsLlvmpipeDoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkFoliageFrame();
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TerrainStandInFrameTest, AReliefDetailLayerDrawsItsCellsAsLlvmpipeDoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkReliefFrame();
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(TerrainStandInFrameTest, TheTerrainSceneDrawsItsPatchesAsInstancedStripsThatTheCountersCount)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            checkTerrainFrame();
            std::exit(::testing::Test::HasFailure() ? 3 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
} // namespace
