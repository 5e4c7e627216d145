/*
 * Drives image, web image, video and render overlays against a recording device and checks the
 * textures, draws and log lines that result. The overlays find their two renderers through static
 * pointers, which the fixture sets for each test and clears afterwards. Image quads wait in a
 * batch until flush(), or until the overlay whose texture they use is deleted. Render overlays are
 * queued, then given targets, then rendered, in that order. Tests on real images and sound files
 * make them with external tools and skip those cases where a tool is absent.
 */
#include "engine/render/Overlay.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/render/TextureObjectDesc.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "engine/render/ImageOverlay.h"
#include "engine/render/RenderOverlay.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/VideoOverlay.h"
#include "engine/render/WebImageOverlay.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/scene/Camera.h"
#include "engine/scene/TransformGroup.h"
#include "engine/sound/VideoPlayer.h"
#include "platform/ios/WebResourceManager.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TheoraClip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using test::RecordedCall;

// The engine's two renderers on the recording device, as overlays reach them; the video
// program names its planes in fragment units 3, 4 and 5.
class OverlayClassTest : public ::testing::Test
{
public:
    OverlayClassTest()
    {
        // The programs are registered before the renderers are built, so a lookup finds them
        // whether it happens in a constructor or at the first draw.
        shaders.addProgram("overlay.cg:0", {}, {});
        shaders.addProgram("overlayArrayTexture.cg:0", {}, {});
        shaders.addProgram("videoOverlay.cg:0", {{"Y_Tex", -1, 3}, {"Cb_Tex", -1, 4}, {"Cr_Tex", -1, 5}}, {});
        overlays = std::make_unique<TextureOverlayRenderer>(&device);
        scene = std::make_unique<SceneRenderer>(&device, nullptr, 25, 1.0f, 1.0f);
        // The pointers are static and shared by all overlays, so a test must create its overlays
        // while the fixture is alive.
        Overlay::setRenderers(overlays.get(), scene.get());
    }
    // Order matters. The static pointers are cleared while the renderers still exist, and the
    // scene lets go of the root before the root is deleted. The renderers themselves are destroyed
    // after this body, as members.
    ~OverlayClassTest() override
    {
        Overlay::setRenderers(nullptr, nullptr);
        scene->setRootNode(nullptr);
        delete root;
    }

    // A texture resource over a 4 x 4 device texture, with one reference for the caller.
    Texture* textureResource(const char* name)
    {
        TextureObjectDesc desc;
        desc.width = desc.height = 4;
        desc.pixelFormat = PF_BYTE_RGBA32;
        // The device's unique pointer is released into the Texture, which is the owner from here
        // on.
        auto* texture = new Texture(name, ResourceTypeTexture, device.createTexture(desc).release(), true);
        // This is the reference an overlay takes over when it is given the texture; deleting the
        // overlay then frees texture and device object together.
        texture->addReference();
        return texture;
    }
    RenderContext& context() { return scene->getRenderContext(); }
    // Gives the scene renderer a root node to render from. The fixture owns the node, and its
    // destructor deletes it.
    void giveRoot()
    {
        root = new TransformGroup("root");
        scene->setRootNode(root);
    }
    std::vector<const RecordedCall*> renderTargetCalls() const
    {
        return device.commandBuffer.callsOf(RecordedCall::RenderTargets);
    }
    // Reads one vertex back from the overlay renderer's vertex buffer. Quads reach the buffer by
    // way of flush(), so call that first. The index is not checked against the buffer's size.
    TextureOverlayRenderer::OverlayVertex vertex(uint32_t index)
    {
        auto* buffer = dynamic_cast<test::RecordedVertexBuffer*>(overlays->getVertexBuffer());
        TextureOverlayRenderer::OverlayVertex v;
        // The buffer is an array of raw bytes, so the vertex is copied out instead of being read
        // through a cast pointer.
        std::memcpy(&v, buffer->bytes.data() + index * sizeof(v), sizeof(v));
        return v;
    }

    // Members are destroyed from the last to the first, so both renderers go before the device and
    // the shaders they were built on.
    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    std::unique_ptr<TextureOverlayRenderer> overlays;
    std::unique_ptr<SceneRenderer> scene;
    // Null unless a test calls giveRoot(); deleting null in the destructor does nothing.
    TransformGroup* root = nullptr;
};

// Files opened through the file manager by their absolute paths.
class OverlayFileTest : public OverlayClassTest
{
public:
    // The file manager is a singleton that is handed a pointer to a member, so the loader has to
    // be taken out again before the member dies. The destructor's body runs before members are
    // destroyed, which ensures this.
    OverlayFileTest() { FileManager::getInstance().addLoader(&loader); }
    ~OverlayFileTest() override { FileManager::getInstance().removeLoader(&loader); }

    NativeFileLoader loader{"", "", 5};
    test::TempDir dir;
};

// Combines class ids into one mask, one bit for each id, to compare with what an overlay reports
// about itself.
EntityClassMask bits(std::initializer_list<uint32_t> ids)
{
    EntityClassMask mask = 0;
    for (uint32_t id : ids)
        mask |= EntityClassId::bit(id);
    return mask;
}
} // namespace

TEST_F(OverlayClassTest, EachKindCarriesItsClassBitsAndStartsFromTheConstructorsQuad)
{
    // Keeps the expected error about the missing video file out of the test's output.
    test::LogCapture log;
    ImageOverlay image("image", textureResource("a.png"), 0.1f, 0.2f, 0.3f, 0.4f, 0.0f, 0.0f, 1.0f, 1.0f);
    WebImageOverlay web("http://127.0.0.1:9/w.png", textureResource("p.png"), 0, 0, 1, 1, 0, 0, 1, 1);
    VideoOverlay video("/no/such/video.ogv", false, 1.0f, 0, 0, 1, 1, 0, 0, 1, 1);
    RenderOverlay render(0, overlays.get(), 16, 16, false, ~0u, ~0u, 1.0f, 0, 0, 1, 1, 0, 0, 1, 1);
    namespace id = EntityClassId;
    // A web image overlay carries the same bits as an image overlay, so the mask does not tell the
    // two apart. Web images and videos are named by their address or path, and a render overlay
    // has a fixed name.
    const struct
    {
        const Overlay& overlay;
        EntityClassMask mask;
        const char* name;
    } cases[] = {
        {image, bits({id::Overlay, id::ImageOverlay}), "image"},
        {web, bits({id::Overlay, id::ImageOverlay}), "http://127.0.0.1:9/w.png"},
        {video, bits({id::Overlay, id::VideoOverlay}), "/no/such/video.ogv"},
        {render, bits({id::Overlay, id::RenderOverlay}), "RenderOverlay"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.overlay.getClassMask(), c.mask) << c.name;
        EXPECT_STREQ(c.overlay.getName(), c.name);
        EXPECT_EQ(c.overlay.getLayer(), 0);
        EXPECT_EQ(c.overlay.getColor()[3], 1.0f);
        EXPECT_TRUE(c.overlay.getUVsChanged());
    }
    // Corners (ua, va), (ua, vb), (ub, va), (ub, vb).
    ImageOverlay corners("corners", nullptr, 0, 0, 1, 1, 0.25f, 0.5f, 0.75f, 1.0f);
    // The u values pair up as (ua, ua, ub, ub) while the v values alternate, so a swap of the two
    // middle corners would show here.
    const TextureOverlayRenderer::QuadUVs& uvs = corners.getUVs();
    EXPECT_EQ(std::vector<float>(uvs.u, uvs.u + 4), (std::vector<float>{0.25f, 0.25f, 0.75f, 0.75f}));
    EXPECT_EQ(std::vector<float>(uvs.v, uvs.v + 4), (std::vector<float>{0.5f, 1.0f, 0.5f, 1.0f}));
    // Unchanged coordinates leave the flag as it was; one changed value sets it.
    corners.clearUVsChanged();
    // One u, v pair for each corner, in the order given above. These are the constructor's own
    // values, so setting them changes nothing. The flag starts out set, which is why it is cleared
    // first.
    const float same[8] = {0.25f, 0.5f, 0.25f, 1.0f, 0.75f, 0.5f, 0.75f, 1.0f};
    corners.setUVs(same);
    EXPECT_FALSE(corners.getUVsChanged());
    float moved[8];
    std::memcpy(moved, same, sizeof(moved));
    // Index 7 is the v of the fourth corner. Changing this last value shows that the comparison
    // reaches the end of the array.
    moved[7] = 0.9f;
    corners.setUVs(moved);
    EXPECT_TRUE(corners.getUVsChanged());
}

TEST_F(OverlayClassTest, ARenderOverlayMirrorsVOnDevicesWithTheOriginTopLeft)
{
    // The same overlay is built for both origins, and v runs from 1 to 0 instead of 0 to 1 when
    // the origin is top left.
    for (const bool topLeft : {false, true}) {
        device.viewportOriginTopLeft = topLeft;
        // The records of the previous pass are dropped, because the names below are compared with
        // the complete list.
        device.textureNames.clear();
        device.textureDescs.clear();
        RenderOverlay overlay(0, overlays.get(), 32, 16, false, ~0u, ~0u, 2.0f, 0, 0, 1, 1, 0, 0, 1, 1);
        // A layer other than 0 is set on purpose, to show that it does not reach the vertices of a
        // render overlay.
        overlay.setLayer(3);
        // render() only adds the quad to the batch; flush() writes it to the vertex buffer that
        // vertex() reads.
        overlay.render(context());
        overlays->flush(context());
        // Vertex 0 takes corner (0, 0), vertex 2 corner (1, 1); the layer is always 0.
        EXPECT_EQ(vertex(0).v, topLeft ? 1.0f : 0.0f) << topLeft;
        EXPECT_EQ(vertex(2).v, topLeft ? 0.0f : 1.0f) << topLeft;
        EXPECT_EQ(vertex(0).layer, 0.0f);
        // The targets made on first use.
        ASSERT_EQ(device.textureNames, (std::vector<std::string>{"RenderOverlay", "RenderOverlayDepthBuffer"}));
        const struct
        {
            uint32_t format, usage;
            uint8_t srgb;
        } expected[] = {{PF_BYTE_RGBA32, 0x10, 1}, {PF_DEPTH32, 0x30, 0}};
        // Textures are recorded in the order they are made: the colour target first, then the
        // depth buffer. Both have the overlay's full size of 32 x 16, but only the colour target
        // is sRGB.
        for (int k = 0; k < 2; ++k) {
            const TextureObjectDesc& desc = device.textureDescs[k];
            EXPECT_EQ(desc.width, 32u);
            EXPECT_EQ(desc.height, 16u);
            EXPECT_EQ(desc.pixelFormat, expected[k].format);
            EXPECT_EQ(desc.usage, expected[k].usage);
            EXPECT_EQ(desc.srgb, expected[k].srgb);
            EXPECT_EQ(desc.addressU, TextureObjectDesc::AddressClamp);
            EXPECT_EQ(desc.mipFilter, 0u);
        }
    }
}

// The scene renderer releases its reflection maps while any render overlay lives.
TEST_F(OverlayClassTest, TheSceneRendererCountsTheRenderOverlaysThatLive)
{
    EXPECT_EQ(scene->getRenderOverlayCount(), 0);
    {
        // The count goes up in the constructor and down in the destructor, whatever the order in
        // which the overlays go and whether or not they are transparent.
        RenderOverlay first(0, overlays.get(), 32, 16, false, ~0u, ~0u, 2.0f, 0, 0, 1, 1, 0, 0, 1, 1);
        auto second = std::make_unique<RenderOverlay>(0, overlays.get(), 32, 16, true, ~0u, ~0u, 1.0f, 0, 0, 1, 1,
                                                      0, 0, 1, 1);
        EXPECT_EQ(scene->getRenderOverlayCount(), 2);
        second.reset();
        EXPECT_EQ(scene->getRenderOverlayCount(), 1);
    }
    EXPECT_EQ(scene->getRenderOverlayCount(), 0);
    // One made while no renderer serves the overlays is not counted when it goes.
    Overlay::setRenderers(overlays.get(), nullptr);
    // This overlay is built with no scene renderer set and destroyed with one set. If its
    // destructor counted down regardless, the count would end at -1 instead of 0.
    auto loose = std::make_unique<RenderOverlay>(0, overlays.get(), 8, 8, false, ~0u, ~0u, 1.0f, 0, 0, 1, 1, 0, 0, 1, 1);
    Overlay::setRenderers(overlays.get(), scene.get());
    loose.reset();
    EXPECT_EQ(scene->getRenderOverlayCount(), 0);
}

// Covers a render overlay's whole frame: queue, make targets, render the scene, leave the queue.
// The background decides only the clear's alpha, 0 for transparent and 1 for opaque; the colour is
// black in both cases.
TEST_F(OverlayClassTest, QueuedTwiceAFrameRendersOnceIntoTargetsClearedByTheBackground)
{
    giveRoot();
    Camera camera("camera", false, 1.0f, 0.1f, 100.0f, 1.0f);
    const struct
    {
        bool transparent;
        float alpha;
    } cases[] = {{true, 0.0f}, {false, 1.0f}};
    for (const auto& c : cases) {
        device.commandBuffer.clear();
        device.preparedSingly.clear();
        RenderOverlay overlay(camera.getId(), overlays.get(), 8, 8, c.transparent, 3, 5, 1.0f, 0, 0, 1, 1, 0, 0, 1,
                              1);
        overlays->queueRenderOverlay(&overlay);
        // The second request finds the overlay already queued and adds nothing, so its scene is
        // rendered once however many quads show it.
        overlays->queueRenderOverlay(&overlay);
        EXPECT_EQ(overlays->getRenderList().size(), 1u);
        // Targets are made in a step of their own before the scenes are rendered, because
        // rendering skips an overlay that has none.
        overlays->createRenderOverlayTargets(&device);
        overlays->renderOverlayScenes(&device, scene.get());
        const auto targets = renderTargetCalls();
        ASSERT_EQ(targets.size(), 1u) << c.transparent;
        const RenderTargetSetDesc& set = targets[0]->targets;
        EXPECT_EQ(set.colorTargets[0].texture, overlay.getTexture());
        EXPECT_EQ(set.depthTexture, overlay.getDepthTarget());
        EXPECT_EQ(set.colorTargets[0].loadAction, LOAD_ACTION_CLEAR);
        EXPECT_EQ(set.depthLoadAction, LOAD_ACTION_CLEAR);
        EXPECT_EQ(set.clearDepth, 1.0f);
        ASSERT_NE(set.colorTargets[0].clearColor, nullptr);
        EXPECT_EQ(std::vector<float>(set.colorTargets[0].clearColor, set.colorTargets[0].clearColor + 4),
                  (std::vector<float>{0.0f, 0.0f, 0.0f, c.alpha}));
        // The colour target is prepared for reading once, after which the overlay's quad can
        // sample it. The depth target is not prepared.
        EXPECT_EQ(device.preparedSingly, std::vector<ITextureObject*>{overlay.getTexture()});
        // Rendering takes the overlay off the list and clears its own mark. Were the mark to stay,
        // the overlay could not be queued for a later frame.
        EXPECT_FALSE(overlay.isQueued());
        EXPECT_TRUE(overlays->getRenderList().empty());
        // Not queued again: the next frame keeps the image.
        overlays->renderOverlayScenes(&device, scene.get());
        EXPECT_EQ(renderTargetCalls().size(), 1u);
        // A queued overlay that goes leaves the list.
        overlays->queueRenderOverlay(&overlay);
    }
    // Each overlay was queued once more just before its scope ended. Its destructor has to remove
    // it, or the list would hold a dangling pointer.
    EXPECT_TRUE(overlays->getRenderList().empty());
}

TEST_F(OverlayClassTest, OverlaysWithoutTargetsOrWithoutTheirCameraAreSkipped)
{
    giveRoot();
    // Allocated on the heap because the test deletes it halfway through, while an overlay still
    // holds its id.
    auto* camera = new Camera("camera", false, 1.0f, 0.1f, 100.0f, 1.0f);
    TransformGroup group("group");
    device.maxTextureDimension = 64;
    const struct
    {
        int32_t width, height;
        const char* what;
    } sizes[] = {{0, 8, "no width"}, {8, -1, "a negative height"}, {65, 8, "past the device's limit"}};
    for (const auto& s : sizes) {
        test::LogCapture log;
        device.commandBuffer.clear();
        device.textureNames.clear();
        RenderOverlay overlay(camera->getId(), overlays.get(), s.width, s.height, false, ~0u, ~0u, 1.0f, 0, 0, 1, 1,
                              0, 0, 1, 1);
        // Two full frames with the same bad size. The second must not try again or log again,
        // which the single error line below confirms.
        for (int frame = 0; frame < 2; ++frame) {
            overlays->queueRenderOverlay(&overlay);
            overlays->createRenderOverlayTargets(&device);
            overlays->renderOverlayScenes(&device, scene.get());
            overlay.render(context());
        }
        // render() without a target adds no quad, so the flush has nothing to draw.
        overlays->flush(context());
        EXPECT_TRUE(device.textureNames.empty()) << s.what;
        EXPECT_TRUE(renderTargetCalls().empty()) << s.what;
        EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 0u) << s.what;
        ASSERT_EQ(log.errors.size(), 1u) << s.what; // once, not every frame
        EXPECT_EQ(log.errors[0], "Error: RenderOverlay, invalid target size " + std::to_string(s.width) + " x " +
                                     std::to_string(s.height) + ".\n");
    }
    // A device that makes no targets: nothing to render into.
    device.failCreation = true;
    // The size is valid this time and the device refuses the textures. The overlay is still
    // queued, but without a target it is skipped when the scenes are rendered.
    RenderOverlay failed(camera->getId(), overlays.get(), 8, 8, false, ~0u, ~0u, 1.0f, 0, 0, 1, 1, 0, 0, 1, 1);
    device.commandBuffer.clear();
    overlays->queueRenderOverlay(&failed);
    overlays->createRenderOverlayTargets(&device);
    overlays->renderOverlayScenes(&device, scene.get());
    EXPECT_TRUE(renderTargetCalls().empty());
    device.failCreation = false;

    // The camera is found by its id at each render: once deleted, nothing renders; an id that
    // names no camera leaves none.
    RenderOverlay overlay(camera->getId(), overlays.get(), 8, 8, false, ~0u, ~0u, 1.0f, 0, 0, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(overlay.getCamera(), camera);
    delete camera;
    // The overlay stores the id, not the pointer, so after the delete the lookup gives null and no
    // dangling pointer is left behind.
    EXPECT_EQ(overlay.getCamera(), nullptr);
    device.commandBuffer.clear();
    overlays->queueRenderOverlay(&overlay);
    overlays->createRenderOverlayTargets(&device);
    overlays->renderOverlayScenes(&device, scene.get());
    EXPECT_TRUE(renderTargetCalls().empty());
    // The id belongs to a live node of another kind. The lookup checks the type too, and does not
    // treat a group as a camera.
    overlay.setCamera(group.getId());
    EXPECT_EQ(overlay.getCamera(), nullptr);
}

// Pending quads refer to the device texture of their batch. Deleting the last owner of that
// texture must therefore draw the batch first, or a later flush would use a freed texture.
TEST_F(OverlayClassTest, DeletingAnImageOverlayDrawsAPendingBatchOfItsTextureFirst)
{
    const int32_t texturesBefore = *device.liveTextures;
    Texture* first = textureResource("first.png");
    Texture* second = textureResource("second.png");
    const ITextureObject* firstObject = first->getTextureObject();
    auto* a = new ImageOverlay("a", first, 0, 0, 1, 1, 0, 0, 1, 1);
    auto* b = new ImageOverlay("b", second, 0, 0, 1, 1, 0, 0, 1, 1);
    // Two quads of the same texture stay in one batch, so nothing is drawn yet.
    a->render(context());
    a->render(context());
    // The batch is of the first texture: deleting b draws nothing.
    delete b;
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 0u);
    EXPECT_EQ(overlays->getNumPendingQuads(), 2u);
    delete a;
    const auto draws = device.commandBuffer.callsOf(RecordedCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    // Two quads of two triangles each give 2 * 6 = 12 vertices in a single draw.
    EXPECT_EQ(draws[0]->count, 12u);
    EXPECT_EQ(device.commandBuffer.callsOf(RecordedCall::FragmentTexture)[0]->object, firstObject);
    EXPECT_EQ(overlays->getNumPendingQuads(), 0u);
    EXPECT_EQ(*device.liveTextures, texturesBefore); // both references went with their overlays
}

TEST_F(OverlayFileTest, AOneChannelWebImageBecomesGreyRGBAndThePlaceholderShowsUntilThen)
{
    if (!test::haveTool("convert"))
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string png = dir.file("grey.png");
    int status = 0;
    // Writes a 5 x 3 gradient as a PNG of one grey channel. Joined with &&, the second command
    // runs only if the first succeeded, and the status covers both.
    test::runCommand("convert -size 5x3 gradient:black-white -depth 8 -define png:color-type=0 '" + png +
                         "' && identify -format '%[channels]' '" + png + "'",
                     &status);
    ASSERT_EQ(status, 0);
    // ImageMagick's own decode: rows top first, one byte a pixel.
    const std::string grey = test::runCommand("convert '" + png + "' -depth 8 gray:-", &status);
    ASSERT_EQ(grey.size(), 15u);

    const std::string url = "http://127.0.0.1:9/grey.png";
    Texture* placeholder = textureResource("placeholder.png");
    auto overlay = std::make_unique<WebImageOverlay>(url.c_str(), placeholder, 0, 0, 1, 1, 0, 0, 1, 1);
    WebResourceManager& web = WebResourceManager::getInstance();
    // The overlay holds one reference on the web resource from its constructor until its
    // destructor, as the count of 0 at the end shows.
    EXPECT_EQ(web.getReferenceCount(url), 1u);
    EXPECT_EQ(overlay->getTexture(), placeholder->getTextureObject()); // nothing arrived
    {
        // Bytes that do not decode keep the placeholder, and are tried once.
        test::LogCapture log;
        // The test delivers the bytes itself, so no download has to take place. The text is
        // complete as a resource but cannot be decoded.
        ASSERT_TRUE(web.completeResource(url, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));
        EXPECT_EQ(overlay->getTexture(), placeholder->getTextureObject());
        EXPECT_TRUE(log.contains("Error: WebImageOverlay, could not decode '" + url + "'.\n"));
        const size_t lines = log.errors.size();
        // A second request returns the placeholder without a new error line, so the failed bytes
        // are not decoded again at each frame.
        EXPECT_EQ(overlay->getTexture(), placeholder->getTextureObject());
        EXPECT_EQ(log.errors.size(), lines);
    }
    const std::string bytes = test::readFile(png);
    // New bytes for the same address replace the failed ones. The overlay decodes them at the next
    // getTexture() and switches from the placeholder to its own texture.
    ASSERT_TRUE(web.completeResource(url, std::vector<uint8_t>(bytes.begin(), bytes.end())));
    ITextureObject* shown = overlay->getTexture();
    ASSERT_NE(shown, placeholder->getTextureObject());
    EXPECT_TRUE(overlay->hasDownloadedTexture());
    test::RecordedTexture* texture = test::recorded(shown);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->desc.width, 5u);
    EXPECT_EQ(texture->desc.height, 3u);
    EXPECT_EQ(texture->desc.pixelFormat, PF_BYTE_RGB24);
    EXPECT_EQ(texture->debugName, url);
    EXPECT_EQ(texture->desc.srgb, 1);
    EXPECT_EQ(texture->desc.addressU, TextureObjectDesc::AddressWrap);
    // Every grey byte three times, rows bottom-up as texture files load.
    std::vector<uint8_t> expected;
    // The decoded reference has its top row first, so the loop starts from row 2, whose pixels
    // begin at index 2 * 5 = 10. Each grey value is written three times, which makes 15 pixels
    // into 45 bytes.
    for (int row = 2; row >= 0; --row)
        for (int x = 0; x < 5; ++x)
            expected.insert(expected.end(), 3, static_cast<uint8_t>(grey[row * 5 + x]));
    EXPECT_EQ(*texture->getLevel(0, 0), expected);
    // The texture is made once; asking again returns the same object.
    EXPECT_EQ(overlay->getTexture(), shown);
    overlay.reset();
    EXPECT_EQ(web.getReferenceCount(url), 0u);
}

TEST_F(OverlayFileTest, VideoFilesThatDoNotOpenOrHoldNoVideoGiveAnOverlayWithoutAPlayer)
{
    struct Case
    {
        std::string path;
        const char* message;
    };
    // The message is a format whose %s is filled with the path below. This first case needs no
    // tool, so it is run on each machine.
    std::vector<Case> cases = {{dir.file("missing.ogv"), "Error: VideoOverlay, failed to open '%s'.\n"}};
    // A Vorbis-only file: sox's tone, encoded by oggenc.
    if (test::haveTool("sox") && test::haveTool("oggenc")) {
        int status = 0;
        test::runCommand("sox -n -r 8000 -c 1 -b 16 '" + dir.file("tone.wav") + "' synth 0.2 sine 440 && oggenc -Q -o '" +
                             dir.file("tone.ogg") + "' '" + dir.file("tone.wav") + "'",
                         &status);
        ASSERT_EQ(status, 0);
        // The file opens but holds only sound, so the error is about loading and not about
        // opening.
        cases.push_back({dir.file("tone.ogg"), "Error: VideoOverlay, failed to load '%s'.\n"});
    }
    for (const Case& c : cases) {
        test::LogCapture log;
        VideoOverlay overlay(c.path.c_str(), true, 1.0f, 0, 0, 1, 1, 0, 0, 1, 1);
        char expected[512];
        std::snprintf(expected, sizeof(expected), c.message, c.path.c_str());
        ASSERT_EQ(log.errors.size(), 1u) << c.path;
        EXPECT_EQ(log.errors[0], expected);
        EXPECT_EQ(overlay.getPlayer(), nullptr);
        // With no player, play() starts nothing, both times read 0, the position and volume
        // settings have no effect on them, and render() issues no draw. Callers can go on using
        // such an overlay without asking for its player first.
        overlay.play();
        EXPECT_FALSE(overlay.isPlaying());
        EXPECT_EQ(overlay.getDuration(), 0.0f);
        EXPECT_EQ(overlay.getCurrentTime(), 0.0f);
        overlay.update();
        overlay.setPosition(0.5f);
        overlay.setVolume(0.25f);
        EXPECT_EQ(overlay.getCurrentTime(), 0.0f);
        overlay.render(context());
        EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 0u);
    }
    // Placed after the loop so that the missing file has been checked even when the test is then
    // reported as skipped.
    if (cases.size() < 2)
        GTEST_SKIP() << "sox or oggenc is not installed: the Vorbis-only case did not run";
}

TEST_F(OverlayFileTest, AClipShowsItsPlanesInTheNamedSlotsAndHoldsTheGcThreadOffWhileAnyPlayerLives)
{
    // The script system has to exist before the first overlay, because an overlay that gets a
    // player switches off this system's garbage collection thread.
    LuaScriptSystem* system = LuaScriptSystem::createInstance(LuaScriptSystem::getInstanceHolder(), 0);
    ASSERT_NE(system, nullptr);
    const test::Clip clip = test::writeClip(40, 24, 2);
    const std::string path = dir.file("clip.ogv");
    ASSERT_TRUE(test::writeFile(path, std::string(clip.bytes.begin(), clip.bytes.end())));

    auto first = std::make_unique<VideoOverlay>(path.c_str(), false, 1.0f, 0.1f, 0.1f, 0.2f, 0.2f, 0, 0, 1, 1);
    ASSERT_NE(first->getPlayer(), nullptr);
    EXPECT_TRUE(system->isGcThreadDisabled());
    const VideoPlayer& player = *first->getPlayer();
    // The chroma planes have half the luma size on each side: 40 x 24 becomes 20 x 12. The slots
    // 3, 4 and 5 are those the fixture's video program names for its planes.
    const struct
    {
        ITextureObject* texture;
        uint32_t width, height, slot;
    } planes[] = {{player.getLumaTexture(), 40, 24, 3},
                  {player.getCbTexture(), 20, 12, 4},
                  {player.getCrTexture(), 20, 12, 5}};
    for (const auto& plane : planes) {
        test::RecordedTexture* texture = test::recorded(plane.texture);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->desc.width, plane.width);
        EXPECT_EQ(texture->desc.height, plane.height);
        EXPECT_EQ(texture->desc.pixelFormat, PF_BYTE_R8);
    }
    // The luma plane is already filled here, before play() or update(): loading the clip decodes
    // its first frame.
    EXPECT_EQ(*test::recorded(player.getLumaTexture())->getLevel(0, 0), test::referenceLuma(clip, 40, 24));
    // Two frames at 10 a second; the first is shown.
    EXPECT_FLOAT_EQ(first->getDuration(), 0.2f);
    // Showing the first frame has moved the clock on by one frame, 1 / 10 = 0.1 seconds, out of a
    // total of 2 / 10 = 0.2.
    EXPECT_FLOAT_EQ(first->getCurrentTime(), 0.1f);
    // Going back to 0 resets the clock, so playback can start from the beginning.
    first->setPosition(0.0f);
    EXPECT_FLOAT_EQ(first->getCurrentTime(), 0.0f);
    first->play();
    first->update();
    EXPECT_TRUE(first->isPlaying());
    first->stop();
    EXPECT_FALSE(first->isPlaying());

    first->render(context());
    std::vector<std::pair<uint32_t, const void*>> bound;
    // Null binds are left out, so that the list holds only the planes, in the order they were
    // bound.
    for (const RecordedCall* c : device.commandBuffer.callsOf(RecordedCall::FragmentTexture))
        if (c->object != nullptr)
            bound.emplace_back(c->slot, c->object);
    const std::vector<std::pair<uint32_t, const void*>> expected = {
        {3, planes[0].texture}, {4, planes[1].texture}, {5, planes[2].texture}};
    EXPECT_EQ(bound, expected);
    // The draw is recorded without a call to flush(): unlike an image quad, a video quad is not
    // left waiting in the batch.
    EXPECT_EQ(device.commandBuffer.countOf(RecordedCall::Draw), 1u);

    // Two players: the thread stays off until the last one goes; an overlay without a
    // player never switches it.
    auto second = std::make_unique<VideoOverlay>(path.c_str(), true, 0.5f, 0, 0, 1, 1, 0, 0, 1, 1);
    {
        test::LogCapture quiet;
        VideoOverlay none(dir.file("missing.ogv").c_str(), false, 1.0f, 0, 0, 1, 1, 0, 0, 1, 1);
    }
    // The overlay for the missing file has come and gone by now and was not counted, so the number
    // stands for players and not for overlays.
    EXPECT_EQ(VideoOverlay::getNumOverlaysWithPlayer(), 2u);
    first.reset();
    EXPECT_TRUE(system->isGcThreadDisabled());
    // The last player going switches the thread back on. Doing so at the first one would let the
    // thread run while the other video still plays.
    second.reset();
    EXPECT_FALSE(system->isGcThreadDisabled());
    EXPECT_EQ(VideoOverlay::getNumOverlaysWithPlayer(), 0u);
    {
        test::LogCapture quiet;
        VideoOverlay none(dir.file("missing.ogv").c_str(), false, 1.0f, 0, 0, 1, 1, 0, 0, 1, 1);
        // The thread is switched off directly, with no player involved. When the overlay's scope
        // ends, its destructor must not switch it back on.
        system->disableGcThread();
    }
    EXPECT_TRUE(system->isGcThreadDisabled()); // left as the script system had it
    // The instance outlives the test unless it is destroyed here. All overlays are gone by this
    // point, so none of their destructors can still reach for it.
    LuaScriptSystem::destroyInstance(LuaScriptSystem::getInstanceHolder());
}
