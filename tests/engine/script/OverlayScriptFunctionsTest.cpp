/*
 * Drives the overlay functions of the world scripts through Lua and checks the results on the C++
 * objects behind them. A test runs script text that stores entity ids in Lua globals, looks the
 * entities up by those ids, and reads their state or the calls the fake device recorded. The
 * fixture owns the overlay renderer and publishes it to the script context and to Overlay's static
 * renderers, so it has to exist before a script creates an overlay and outlast them all. Image
 * drawing goes in two steps: renderOverlay queues a quad, and the frame's end turns the queue into
 * draw calls and empties it. Render overlays queue a scene pass in the same way, while density map
 * overlays build their picture bit by bit as the script polls them.
 */
#include "base/3d/PixelFormatUtil.h"
#include "engine/densitymap/ChunkedBitSquare.h"
#include "engine/entity/EntityManager.h"
#include "engine/render/DensityMapVisualizationOverlay.h"
#include "engine/render/ImageOverlay.h"
#include "engine/render/Overlay.h"
#include "engine/render/RenderOverlay.h"
#include "engine/render/TextureEntity.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/render/WebImageOverlay.h"
#include "engine/scene/RawTransformGroup.h"
#include "engine/terrain/FoliageTransformGroup.h"
#include "platform/ios/WebResourceManager.h"
#include "tests/engine/script/WorldScriptSceneSupport.h"
#include "tests/support/DensityMapObjectsFixture.h"
#include "tests/support/FakeShaderManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace
{
using test::RecordedCall;

// The fixture's scene with the engine's overlay renderer on the recording device, reached
// as the engine hands it over.
class OverlayScriptTest : public worldtest::WorldSceneTest
{
public:
    // The base scene comes first because the overlay renderer is built on its device. The three
    // programs are registered before the renderer is constructed, so that isReady() can hold.
    void SetUp() override
    {
        worldtest::WorldSceneTest::SetUp();
        shaders.addProgram("overlay.cg:0", {}, {});
        shaders.addProgram("overlayArrayTexture.cg:0", {}, {});
        shaders.addProgram("videoOverlay.cg:0", {{"Y_Tex", -1, 3}, {"Cb_Tex", -1, 4}, {"Cr_Tex", -1, 5}}, {});
        overlays = std::make_unique<TextureOverlayRenderer>(&device);
        ASSERT_TRUE(overlays->isReady());
        // Both places get a raw pointer; ownership stays with the fixture's unique_ptr. The script
        // functions reach the renderer through the context, the overlay objects through Overlay's
        // static pair.
        WorldScriptContext::get().overlayRenderer = overlays.get();
        Overlay::setRenderers(overlays.get(), renderer.get());
    }
    void TearDown() override
    {
        // Overlays the script made go while their renderers are there.
        std::vector<Entity*> entities;
        // The entities go into a local list first, so the loop below does not walk the manager's
        // own container while deletes change it.
        EntityManager::getInstance().collectEntities(entities);
        // The class test goes by base class, so derived kinds such as density map visualization
        // overlays are deleted here too, not just plain ones.
        for (Entity* entity : entities)
            if (entity->isOfClass(EntityClassId::Overlay))
                delete entity;
        // The order matters from here on: the static pointers are cleared before the renderer they
        // point to is destroyed, and the renderer goes before the base class takes down the device
        // it was built on.
        Overlay::setRenderers(nullptr, nullptr);
        overlays.reset();
        worldtest::WorldSceneTest::TearDown();
    }

    // Finds the entity whose id is in the given Lua global. The cast is unchecked, so the caller
    // has to name the right class. A null result stays null through the cast, which is why several
    // tests assert on it first.
    template <typename Class> Class* entity(const std::string& global)
    {
        return static_cast<Class*>(EntityManager::getInstance().findEntity(id(global)));
    }
    // One frame's end of the 2D drawing.
    uint32_t drawsOfFrame()
    {
        // The recorded calls pile up over frames; clearing them first makes the count cover this
        // frame alone.
        device.commandBuffer.clear();
        overlays->render(renderer->getRenderContext());
        return device.commandBuffer.countOf(RecordedCall::Draw);
    }
    bool writeImage(const std::string& path)
    {
        // Creates missing parent directories, as for a/b.png, and does nothing when they are
        // already there.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        int status = 0;
        // The PNG24 prefix makes ImageMagick write plain RGB; a single-colour picture could
        // otherwise be stored with a palette. The exit status is the only sign of failure, and
        // callers assert on the result.
        test::runCommand("convert -size 4x4 xc:red 'PNG24:" + path + "'", &status);
        return status == 0;
    }

    // Members are destroyed in reverse order of declaration, so standing before the renderer makes
    // the shader manager outlive it.
    test::FakeShaderManager shaders;
    std::unique_ptr<TextureOverlayRenderer> overlays;
};
} // namespace

// Checks the defaults shared by image, video and render overlays, then follows one image overlay
// through the setters, a request to draw, and the frame after it.
TEST_F(OverlayScriptTest, NewOverlaysStartAsAFifthOfTheScreenAndDrawOnlyInFramesThatAskForThem)
{
    // The skip leaves the test body at once, but TearDown still runs, so nothing needs undoing
    // here.
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(writeImage(dir.file("a/b.png")));
    test::LogCapture log;
    // Backslashes become forward slashes.
    ASSERT_TRUE(run("image = createImageOverlay(DIR .. '\\\\a\\\\b.png')"
                    " missing = createImageOverlay(DIR .. '/none.png')"
                    " video = createVideoOverlay(DIR .. '/none.ogv', true, 0.5)"
                    " view = createRenderOverlay(cam, 1.5, 16, 8, false, 255, 3)"));
    // An image file that cannot be loaded gives id 0 and no overlay, unlike the video further
    // down.
    EXPECT_EQ(id("missing"), 0u);
    ASSERT_NE(id("image"), 0u);
    // The path passes two levels of escaping: four backslashes in the C++ literal are two in the
    // Lua source, which Lua reads as one. The overlay is named after the path once the slashes are
    // converted.
    EXPECT_STREQ(entity<Overlay>("image")->getName(), (dir.path() + "/a/b.png").c_str());
    // A video that does not open still gives an overlay.
    ASSERT_NE(id("video"), 0u);
    EXPECT_TRUE(log.contains("Error: VideoOverlay, failed to open '" + dir.path() + "/none.ogv'.\n"));
    EXPECT_TRUE(isTrue("not isVideoOverlayPlaying(video)"));
    // Play and stop on a video that never opened are accepted without a script error, and the
    // state stays at not playing.
    ASSERT_TRUE(run("playVideoOverlay(video) stopVideoOverlay(video)"));
    EXPECT_TRUE(isTrue("not isVideoOverlayPlaying(video)"));

    for (const char* global : {"image", "video", "view"}) {
        const Overlay* overlay = entity<Overlay>(global);
        ASSERT_NE(overlay, nullptr) << global;
        // The values are compared as whole vectors, so a failure prints all four numbers at once;
        // the streamed global name tells which kind of overlay it was.
        EXPECT_EQ(std::vector<float>({overlay->getX(), overlay->getY(), overlay->getWidth(), overlay->getHeight()}),
                  (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}))
            << global;
        const TextureOverlayRenderer::QuadUVs& uvs = overlay->getUVs();
        // Read together, the two arrays give the corner order of the quad: (0,0), (0,1), (1,0),
        // (1,1). The setOverlayUVs call below passes the same corners as u, v pairs.
        EXPECT_EQ(std::vector<float>(uvs.u, uvs.u + 4), (std::vector<float>{0, 0, 1, 1})) << global;
        EXPECT_EQ(std::vector<float>(uvs.v, uvs.v + 4), (std::vector<float>{0, 1, 0, 1})) << global;
        EXPECT_EQ(std::vector<float>(overlay->getColor(), overlay->getColor() + 4), (std::vector<float>{1, 1, 1, 1}));
        EXPECT_EQ(overlay->getLayer(), 0);
    }
    // The setters alone draw nothing; renderOverlay draws in its own frame only.
    ASSERT_TRUE(run("setOverlayColor(image, 1, 0, 0, 0.5) setOverlayLayer(image, 2)"
                    " setOverlayRotation(image, 0, 0, 0) setOverlayUVs(image, 0, 0, 0, 1, 1, 0, 1, 1)"));
    // The setters just store state on the overlay. Their effect shows in the vertices of the later
    // renderOverlay call.
    EXPECT_EQ(drawsOfFrame(), 0u);
    ASSERT_TRUE(run("renderOverlay(image, 0.5, 0.25, 0.5, 0.5)"));
    EXPECT_EQ(drawsOfFrame(), 1u);
    // The recording device keeps the uploaded bytes, so the first vertex can be copied out and
    // read as the renderer laid it out. Any change to OverlayVertex changes what is read here.
    auto* buffer = dynamic_cast<test::RecordedVertexBuffer*>(overlays->getVertexBuffer());
    TextureOverlayRenderer::OverlayVertex v;
    std::memcpy(&v, buffer->bytes.data(), sizeof(v));
    EXPECT_FLOAT_EQ(v.x, 0.0f); // screen 0.5 in clip space
    // Clip space is twice the screen position minus one: 0.25 gives -0.5, and 0.5 gives 0 for x.
    // The y axis is not flipped.
    EXPECT_FLOAT_EQ(v.y, -0.5f);
    EXPECT_EQ(v.layer, 2.0f);
    // Red sits in the lowest byte and alpha in the highest. The colour 1, 0, 0, 0.5 becomes FF,
    // 00, 00 and 80, as 0.5 * 255 = 127.5 rounds up to 128.
    EXPECT_EQ(v.color, 0x800000FFu);
    // No new renderOverlay call was made, so the previous frame must have emptied the queue.
    EXPECT_EQ(drawsOfFrame(), 0u);
    // The setters take overlays only.
    ASSERT_TRUE(run("setOverlayColor(cam, 1, 1, 1, 1) renderOverlay(s1, 0, 0, 1, 1)"));
    // The camera and the shape have valid ids of the wrong class. The script runs through without
    // an error and nothing is queued.
    EXPECT_EQ(drawsOfFrame(), 0u);
}

// Covers the two other sources of an image overlay: a texture entity already in memory, and a web
// address with a local placeholder. The interest is in who holds a reference and when it is given
// back.
TEST_F(OverlayScriptTest, OverlaysOfTextureEntitiesAndWebAddresses)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    ASSERT_TRUE(writeImage(dir.file("layer.png")));
    ASSERT_TRUE(writeImage(dir.file("placeholder.png")));
    ASSERT_TRUE(run("local c = TextureArrayConstructor.new() c:addLayerFilename(DIR .. '/layer.png')"
                    " tex = c:finalize(true, true, true)"));
    ASSERT_NE(id("tex"), 0u);
    Texture* texture = entity<TextureEntity>("tex")->getTexture();
    // The count is taken as a baseline because the texture entity already holds references of its
    // own; only the difference made by the overlay is checked.
    const int32_t references = texture->getRefCount();
    ASSERT_TRUE(run("fromTexture = createImageOverlayWithTexture(tex) fromShape = createImageOverlayWithTexture(s1)"
                    " fromNothing = createImageOverlayWithTexture(0)"));
    // The id of a shape and the id 0 both give no overlay, so the function checks the class of the
    // entity and not just whether it exists.
    EXPECT_EQ(id("fromShape"), 0u);
    EXPECT_EQ(id("fromNothing"), 0u);
    ASSERT_NE(id("fromTexture"), 0u);
    EXPECT_STREQ(entity<Overlay>("fromTexture")->getName(), "ImageOverlayFromTexture");
    EXPECT_EQ(texture->getRefCount(), references + 1);
    // The overlay uses the very same device texture, not a copy. That is why it has to add the
    // reference counted above, or the texture could go while it is still shown.
    EXPECT_EQ(entity<ImageOverlay>("fromTexture")->getTexture(), texture->getTextureObject());

    // A web image: its placeholder loads as an image overlay's file does; a flush of the
    // cache keeps what is still referenced.
    const std::string url = "http://127.0.0.1:9/logo.png";
    ASSERT_TRUE(run("web = createWebImageOverlay('" + url + "', DIR .. '\\\\placeholder.png')"
                    " noPlaceholder = createWebImageOverlay('" + url + "', DIR .. '/none.png')"));
    // A placeholder that does not load refuses the whole overlay, even though the address is the
    // same as for the one that worked.
    EXPECT_EQ(id("noPlaceholder"), 0u);
    ASSERT_NE(id("web"), 0u);
    EXPECT_STREQ(entity<Overlay>("web")->getName(), url.c_str());
    EXPECT_TRUE(entity<Overlay>("web")->isOfClass(EntityClassId::ImageOverlay));
    WebResourceManager& web = WebResourceManager::getInstance();
    // The count is 1 and not 2: the refused overlay with the same address left no reference
    // behind.
    EXPECT_EQ(web.getReferenceCount(url), 1u);
    const std::string png = test::readFile(dir.file("layer.png"));
    // Hands the manager the bytes of layer.png as the finished download, so the test does not
    // depend on a network.
    ASSERT_TRUE(web.completeResource(url, std::vector<uint8_t>(png.begin(), png.end())));
    ASSERT_TRUE(run("flushWebCache()"));
    uint32_t size = 0;
    EXPECT_NE(web.getResource(url, size), nullptr);
    ASSERT_TRUE(run("renderOverlay(web, 0, 0, 1, 1)"));
    // Read after the renderOverlay call: with the resource complete, asking for a draw is enough
    // for the overlay to hold the downloaded texture in place of the placeholder.
    EXPECT_TRUE(entity<WebImageOverlay>("web")->hasDownloadedTexture());
    ASSERT_TRUE(run("delete(web)"));
    // Deleting the overlay gives back its one reference, after which the address is no longer held
    // in the cache by anyone.
    EXPECT_EQ(web.getReferenceCount(url), 0u);
}

// Follows render overlays through their per-frame cycle: updateRenderOverlay queues them,
// createRenderOverlayTargets makes their textures, and renderOverlayScenes draws each queued
// overlay that has a camera and empties the queue.
TEST_F(OverlayScriptTest, RenderOverlaysRenderTheirCameraOnceAFrameIntoClearedTargets)
{
    test::LogCapture log;
    // The first two differ only in the boolean argument, which decides the alpha their target is
    // cleared to. The third is given a light where a camera belongs.
    ASSERT_TRUE(run("opaque = createRenderOverlay(cam, 2, 16, 8, false, 255, 3)"
                    " clear = createRenderOverlay(cam, 2, 16, 8, true, 255, 3)"
                    " lit = createRenderOverlay(spot, 2, 16, 8, false, 255, 3)"));
    ASSERT_TRUE(run("updateRenderOverlay(opaque) updateRenderOverlay(opaque) updateRenderOverlay(clear)"
                    " updateRenderOverlay(lit) setRenderOverlayAspectRatio(clear, 0.5)"));
    // Four update calls leave three entries, since queueing the opaque overlay twice in a frame
    // counts once. The overlay without a camera is queued like the others.
    EXPECT_EQ(overlays->getRenderList().size(), 3u);
    EXPECT_FLOAT_EQ(entity<RenderOverlay>("clear")->getAspectRatio(), 0.5f);
    EXPECT_EQ(entity<RenderOverlay>("opaque")->getShapeMask(), 255u);
    // A light is no camera.
    EXPECT_EQ(entity<RenderOverlay>("lit")->getCamera(), nullptr);
    // The scene passes need a root node to draw. It is taken away again at the end of the test, so
    // the renderer does not keep a pointer to a node of this scene.
    renderer->setRootNode(entity<RawTransformGroup>("scene"));
    // The targets have to exist before the scenes are rendered, as the passes below bind them.
    overlays->createRenderOverlayTargets(&device);
    overlays->renderOverlayScenes(&device, renderer.get());
    const auto targets = device.commandBuffer.callsOf(RecordedCall::RenderTargets);
    // Three overlays were queued but two passes recorded: the one without a camera is passed over.
    ASSERT_EQ(targets.size(), 2u);
    // Listed in the order in which the overlays were queued, because the loop matches the passes
    // by index.
    const struct
    {
        const char* global;
        float alpha;
    } cases[] = {{"opaque", 1.0f}, {"clear", 0.0f}};
    for (size_t k = 0; k < 2; ++k) {
        const RenderTargetBinding& color = targets[k]->targets.colorTargets[0];
        EXPECT_EQ(color.texture, entity<RenderOverlay>(cases[k].global)->getTexture()) << cases[k].global;
        // An assert and not an expect, as the next line reads four floats through the pointer.
        ASSERT_NE(color.clearColor, nullptr);
        EXPECT_EQ(std::vector<float>(color.clearColor, color.clearColor + 4),
                  (std::vector<float>{0, 0, 0, cases[k].alpha}));
    }
    // Counts the textures by the names they were created with; each comparison adds 0 or 1. All
    // three overlays have a colour and a depth texture of their own, including the one that was
    // never drawn for want of a camera.
    size_t colorTargets = 0, depthTargets = 0;
    for (const std::string& name : device.textureNames) {
        colorTargets += name == "RenderOverlay";
        depthTargets += name == "RenderOverlayDepthBuffer";
    }
    EXPECT_EQ(colorTargets, 3u);
    EXPECT_EQ(depthTargets, 3u);
    // Without updateRenderOverlay the targets keep their image; the camera can change.
    device.commandBuffer.clear();
    overlays->renderOverlayScenes(&device, renderer.get());
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::RenderTargets), 0u);
    ASSERT_TRUE(run("setRenderOverlayCamera(lit, cam) updateRenderOverlay(lit) setRenderOverlayCamera(opaque, spot)"
                    " updateRenderOverlay(opaque)"));
    // The cameras have changed sides: lit now has one, while opaque was given the light and lost
    // its own. Both are queued and one pass results. The targets made earlier are still in use, as
    // they are not created again here.
    overlays->renderOverlayScenes(&device, renderer.get());
    ASSERT_EQ(device.commandBuffer.countOf(RecordedCall::RenderTargets), 1u);
    EXPECT_EQ(device.commandBuffer.callsOf(RecordedCall::RenderTargets)[0]->targets.colorTargets[0].texture,
              entity<RenderOverlay>("lit")->getTexture());
    // A queued overlay that is deleted leaves the list.
    ASSERT_TRUE(run("updateRenderOverlay(clear) delete(clear)"));
    // The last render had emptied the list, so the deleted overlay was its only entry. Leaving it
    // there would give the next render a dangling pointer.
    EXPECT_TRUE(overlays->getRenderList().empty());
    renderer->setRootNode(nullptr);
    // The message is evaluated only when the check fails, and then the list has a first element to
    // print.
    EXPECT_TRUE(log.errors.empty()) << log.errors[0];
}

// Checks how the colour setters translate a script's layer or map into tables keyed by density
// map, which calls they refuse, and how many steps the picture then takes.
TEST_F(OverlayScriptTest, DensityMapVisualizationOverlaysTakeTheirColoursFromLayersAndMaps)
{
    densityobjects::Fixture maps;
    // Declared after the fixture whose map and terrain it uses, so it is destroyed before them.
    // The 0xFFFFFFFF is type -1 as an unsigned number.
    std::unique_ptr<TerrainLayerTransformGroup> anyType(
        densityobjects::newLayer("anyType", maps.typedMap, 2, 4, 0xFFFFFFFF, maps.terrain.get()));
    // These objects are made in C++, so their ids are written into the script text to become Lua
    // globals like the others.
    ASSERT_TRUE(run("typed = " + std::to_string(maps.typed->getId()) + " plain = " +
                    std::to_string(maps.plain->getId()) + " bits = " + std::to_string(maps.bits->getId()) +
                    " anyType = " + std::to_string(anyType->getId())));
    ASSERT_TRUE(run("v = createDensityMapVisualizationOverlay('v', 64, 64)"));
    auto* overlay = entity<DensityMapVisualizationOverlay>("v");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->isOfClass(EntityClassId::DensityMapVisualizationOverlay));
    EXPECT_TRUE(overlay->isOfClass(EntityClassId::Overlay));
    // This kind starts out covering the whole screen, unlike the fifth of the screen the other
    // overlays start with.
    EXPECT_EQ(overlay->getX(), 0.0f);
    EXPECT_EQ(overlay->getY(), 0.0f);
    EXPECT_EQ(overlay->getWidth(), 1.0f);
    EXPECT_EQ(overlay->getHeight(), 1.0f);
    ASSERT_NE(overlay->getTexture(), nullptr);
    EXPECT_EQ(device.textureNames.back(), "DensityMapVisualizationOverlay");
    // Before the first generate call there is no work pending, which counts as ready.
    EXPECT_TRUE(isTrue("getIsDensityMapVisualizationOverlayReady(v)"));

    {
        test::LogCapture log;
        ASSERT_TRUE(run("setDensityMapVisualizationOverlayTypeColor(v, 999999, 1, 0, 0)"
                        " setDensityMapVisualizationOverlayTypeColor(v, bits, 1, 0, 0)"
                        " setDensityMapVisualizationOverlayStateBorderColor(v, 999999, 0, 1, 1, 1, 1, 1)"
                        " setDensityMapVisualizationOverlayGrowthStateColor(v, typed, 1, 1, 1, 1)"
                        " setDensityMapVisualizationOverlayTypeColor(v, plain, 1, 0, 0)"));
        const std::vector<std::string> expected = {
            "Warning (script): Unknown entity id 999999 in method 'setDensityMapVisualizationOverlayTypeColor'.\n",
            "Warning (script): Entity 'bits' has invalid type in method 'setDensityMapVisualizationOverlayTypeColor'.\n",
            "Warning (script): Unknown entity id 999999 in method "
            "'setDensityMapVisualizationOverlayStateBordersColor'.\n",
            "Warning (script): Entity 'typed' has invalid type in method "
            "'setDensityMapVisualizationOverlayGrowthStateColor'.\n",
            "Warning: Setting type color with untyped density map 'plain'.\n",
        };
        // Texts and order are compared in full, so a reworded, missing or extra warning fails
        // here. Each of the five calls gives exactly one.
        EXPECT_EQ(log.warnings, expected);
        // A refused call must not leave an empty table behind, as each table would cost a pass
        // over its map when the picture is generated.
        EXPECT_EQ(overlay->getNumTypeColorMaps(), 0u);
        EXPECT_EQ(overlay->getNumStateColorMaps(), 0u);
        EXPECT_EQ(overlay->getBorderMap(), nullptr);
    }

    // The layer's type; -1 reads as type 0.
    ASSERT_TRUE(run("setDensityMapVisualizationOverlayTypeColor(v, typed, 1, 0, 0)"
                    " setDensityMapVisualizationOverlayTypeColor(v, anyType, 0, 1, 0)"));
    // Both layers lie on the same map, so they share one table with a slot per type: slot 3 for
    // the typed layer and slot 0 for the one with type -1.
    ASSERT_EQ(overlay->getNumTypeColorMaps(), 1u);
    EXPECT_EQ(overlay->getTypeColorMap(0).map, maps.typedMap);
    EXPECT_EQ(overlay->getTypeColorMap(0).colors[3], DensityMapVisualizationOverlay::packColor(1, 0, 0));
    EXPECT_EQ(overlay->getTypeColorMap(0).colors[0], DensityMapVisualizationOverlay::packColor(0, 1, 0));

    // A detail's filter and first channel move by its offset 2; a bit-vector map's stay.
    ASSERT_TRUE(run("setDensityMapVisualizationOverlayStateColor(v, typed, 1, 1, 2, 3, 0, 0, 1)"
                    " setDensityMapVisualizationOverlayStateColor(v, bits, 1, 1, 2, 3, 0, 0, 1)"
                    " setDensityMapVisualizationOverlayTypedStateColor(v, typed, 1, 2, 3, 1, 1, 1)"
                    " setDensityMapVisualizationOverlayTypedStateColor(v, plain, 1, 2, 3, 1, 1, 1)"
                    " setDensityMapVisualizationOverlayStateBorderColor(v, typed, 1, 2, 1, 1, 1, 1)"));
    // One table each for the typed, the bit-vector and the plain map. The third comes from the
    // typed-state call on the plain layer.
    ASSERT_EQ(overlay->getNumStateColorMaps(), 3u);
    const auto& detailSet = overlay->getStateColorMap(0).sets[0];
    EXPECT_EQ(overlay->getStateColorMap(0).map, maps.typedMap);
    // The call passed filter 1, first channel 1, two channels and state 3. With offset 2 the
    // filter becomes 1 << 2 = 4 and the channel 1 + 2 = 3; two channels give the mask 3, and the
    // state picks colour slot 3.
    EXPECT_EQ(detailSet.requiredBits, 1u << 2);
    EXPECT_EQ(detailSet.firstChannel, 3u);
    EXPECT_EQ(detailSet.channelMask, 3u);
    EXPECT_NE(detailSet.colors[3], 0u);
    EXPECT_EQ(overlay->getStateColorMap(1).map, maps.bits->getDensityMap());
    EXPECT_EQ(overlay->getStateColorMap(1).sets[0].requiredBits, 1u);
    EXPECT_EQ(overlay->getStateColorMap(1).sets[0].firstChannel, 1u);
    // The untyped detail's typed state is a state colour with no filter.
    EXPECT_EQ(overlay->getStateColorMap(2).map, maps.plainMap);
    EXPECT_EQ(overlay->getStateColorMap(2).sets[0].requiredBits, 0u);
    // The typed-state call gave first channel 1, moved by the layer's offset 2 to 3, and is stored
    // under the layer's own type 3.
    EXPECT_EQ(overlay->getTypedStateColorMap(0).types[3].firstChannel, 3u);
    EXPECT_EQ(overlay->getBorderMap(), maps.typedMap);

    // A limit of 0 does one step a call: 64 rows for each map of the three phases, then
    // the border rows, the last of which completes the picture.
    ASSERT_TRUE(run("setDensityMapVisualizationOverlayUpdateTimeLimit(v, 0)"
                    " generateDensityMapVisualizationOverlay(v)"
                    " calls = 1 while not getIsDensityMapVisualizationOverlayReady(v) do calls = calls + 1 end"));
    // The count starts at 1 for the last check, which returns true, and grows by one for each that
    // returned false. One type map, one typed-state map, three state maps and the border make 64 +
    // 64 + 192 + 64 = 384.
    EXPECT_EQ(number("calls"), double(64 + 64 + 3 * 64 + 64));
    EXPECT_EQ(overlay->getUpdateTimeLimit(), 0.0);

    // The overlay lives on until TearDown, after the maps of this test are gone. The reset drops
    // the tables and the border map that point to them.
    ASSERT_TRUE(run("resetDensityMapVisualizationOverlay(v)"));
    EXPECT_EQ(overlay->getNumTypeColorMaps(), 0u);
    EXPECT_EQ(overlay->getBorderMap(), nullptr);
}

// A foliage layer's growth states: its channel range on its map, within its type when the
// map keeps types, as an unfiltered state colour when it does not.
TEST_F(OverlayScriptTest, GrowthStateColoursOfFoliageLayersUseTheLayersChannelsAndType)
{
    densityobjects::Fixture maps;
    // Builds a foliage layer from the few fields the growth-state setter depends on: map, channel
    // offset, channel count and type. The caller owns the result.
    const auto foliage = [&](const char* name, DensityMap* map, uint32_t offset, uint32_t count, int32_t type) {
        TerrainDetailLayerDesc desc;
        desc.densityMap = map;
        desc.densityMapChannelOffset = offset;
        desc.numDensityMapChannels = count;
        desc.densityMapTypeIndex = type;
        return std::make_unique<FoliageTransformGroup>(name, nullptr, desc, nullptr, maps.terrain.get(), nullptr);
    };
    // Four channels hold states 0 to 15 and three hold 0 to 7, so the states 5 and 6 coloured
    // below fit their layers. Type -1 marks the layer on the map without types.
    const auto wheat = foliage("wheat", maps.typedMap, 2, 4, 3);
    const auto grass = foliage("grass", maps.plainMap, 1, 3, -1);
    ASSERT_TRUE(run("wheat = " + std::to_string(wheat->getId()) + " grass = " + std::to_string(grass->getId()) +
                    " v = createDensityMapVisualizationOverlay('v', 64, 64)"
                    " setDensityMapVisualizationOverlayGrowthStateColor(v, wheat, 5, 1, 0.5, 0)"
                    " setDensityMapVisualizationOverlayGrowthStateColor(v, grass, 6, 0, 0, 1)"));
    auto* overlay = entity<DensityMapVisualizationOverlay>("v");
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(overlay->getNumTypedStateColorMaps(), 1u);
    const DensityMapVisualizationOverlay::TypedStateColorMap& typed = overlay->getTypedStateColorMap(0);
    EXPECT_EQ(typed.map, maps.typedMap);
    // The range comes from the layer and not from the script: offset 2 is the first channel, and
    // four channels give the mask (1 << 4) - 1 = 15.
    EXPECT_EQ(typed.types[3].firstChannel, 2u);
    EXPECT_EQ(typed.types[3].channelMask, 15u);
    EXPECT_EQ(typed.types[3].colors[5], DensityMapVisualizationOverlay::packColor(1, 0.5f, 0));
    // Other types on the same map keep 0, so a texel of type 2 in state 5 stays empty.
    EXPECT_EQ(typed.types[2].colors[5], 0u);
    ASSERT_EQ(overlay->getNumStateColorMaps(), 1u);
    const DensityMapVisualizationOverlay::StateColorMap& plain = overlay->getStateColorMap(0);
    EXPECT_EQ(plain.map, maps.plainMap);
    ASSERT_EQ(plain.numSets, 1u);
    // With no types to tell layers apart there is no filter bit, and the layer's offset 1 and
    // three channels (mask 7) are used alone.
    EXPECT_EQ(plain.sets[0].requiredBits, 0u);
    EXPECT_EQ(plain.sets[0].firstChannel, 1u);
    EXPECT_EQ(plain.sets[0].channelMask, 7u);
    EXPECT_EQ(plain.sets[0].colors[6], DensityMapVisualizationOverlay::packColor(0, 0, 1));

    // The picture: a texel of type 3 in state 5 shows the wheat colour, others nothing.
    ChunkedBitSquare::writeValue(maps.typedMap->getStore(), 0, 63, 0, 8, 3 | 5u << 2);
    ASSERT_TRUE(run("generateDensityMapVisualizationOverlay(v)"
                    " while not getIsDensityMapVisualizationOverlayReady(v) do end"));
    // The value written was 3 | (5 << 2) = 23: type 3 in the low two bits, state 5 from bit 2 on,
    // which is the layer's offset. It was written at 0, 63 and appears as the first texel of the
    // picture.
    EXPECT_EQ(overlay->getImage()[0], DensityMapVisualizationOverlay::packColor(1, 0.5f, 0));
    EXPECT_EQ(overlay->getImage()[1], 0u);
    // Deleted here while the maps and layers still exist; TearDown would get to it only after
    // these locals are destroyed.
    ASSERT_TRUE(run("delete(v)"));
}
