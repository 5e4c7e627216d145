// The display composite: composite programs per colour space, the overlay target's life, and
// what one composited plane binds and draws.
#include "engine/render/OverlayRenderManager.h"
#include "tests/engine/render/PostFxTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Holds a manager with its fake shader source, recording device and captured log. A test first
// serves the programs for its planes' colour spaces, then calls beginOverlays() and composite(),
// and reads the outcome from the device's recorded calls.
class OverlayRenderManagerTest : public ::testing::Test
{
protected:
    // Makes the composite program available for one colour space and keeps the fake object, so
    // that a test can tell by pointer which program was loaded or bound. The overlay texture is
    // named first and the scene texture second, which puts them at fragment units 0 and 1.
    void serve(uint32_t colorSpace)
    {
        programs[colorSpace] = test::serveProgram(shaders, "compositeToDevice.cg", colorSpace,
                                                  {"overlayTexture", "sceneTexture"}, {"DeviceParameters"});
    }
    // The texture bound last at a fragment unit before the draw.
    const ITextureObject* boundBeforeDraw(uint32_t unit) const
    {
        // Later binds replace earlier ones, and the walk ends at the first draw, so the unbinding
        // that follows the draw is not seen. The result is null both when the unit was never bound
        // and when null was bound last.
        const ITextureObject* bound = nullptr;
        for (const test::RecordedCall& c : device.commandBuffer.calls) {
            if (c.kind == test::RecordedCall::Draw)
                break;
            if (c.kind == test::RecordedCall::FragmentTexture && c.slot == unit)
                bound = static_cast<const ITextureObject*>(c.object);
        }
        return bound;
    }

    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    test::LogCapture log;
    // Declared after the device, log and shaders, so it is destroyed before them and can still
    // release its device objects.
    OverlayRenderManager manager;
    test::FakeProgramObject* programs[5] = {};
};
} // namespace

// Three planes share two colour spaces, 2 and 4, so two program lookups are enough: the repeated 2
// costs nothing more.
TEST_F(OverlayRenderManagerTest, OneLoadPerColourSpaceWithItsDefine)
{
    shaders.runTimeCompiling = true;
    test::PlaneDisplay display({2, 2, 4});
    serve(2);
    serve(4);
    // Taken after the programs are served, so that the difference counts the lookups of
    // beginOverlays() alone.
    const uint32_t lookupsBefore = shaders.lookups;
    ASSERT_TRUE(manager.beginOverlays(64, 32, device, &display));
    EXPECT_EQ(shaders.lookups - lookupsBefore, 2u);
    EXPECT_EQ(manager.getCompositeProgram(2).program, programs[2]);
    EXPECT_EQ(manager.getCompositeProgram(4).program, programs[4]);
    // The manager's slot order is scene first, then overlay, the reverse of the order in serve().
    // Index 0 therefore holds unit 1 and index 1 holds unit 0.
    EXPECT_EQ(manager.getCompositeProgram(2).textureSlots[0], 1);
    EXPECT_EQ(manager.getCompositeProgram(2).textureSlots[1], 0);
    EXPECT_EQ(manager.getCompositeProgram(2).constantBufferSlots[0], 0);
    // No plane uses colour space 0, so its entry is left empty.
    EXPECT_EQ(manager.getCompositeProgram(0).program, nullptr);
    // A later frame loads nothing again.
    ASSERT_TRUE(manager.beginOverlays(64, 32, device, &display));
    EXPECT_EQ(shaders.lookups - lookupsBefore, 2u);
}

TEST_F(OverlayRenderManagerTest, AMissingProgramFailsBeforeAnythingIsMadeAndCompositeDrawsNothing)
{
    // No program is served for colour space 1 and the compiler is off, so the lookup has nothing
    // to return.
    shaders.compiler = false;
    test::PlaneDisplay display({1});
    EXPECT_FALSE(manager.beginOverlays(64, 32, device, &display));
    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(log.errors.back(), "Error: Cannot load compositeToDevice.cg\n");
    // Programs come before device objects: when the load fails, no texture, state object or
    // command has been made that would need undoing.
    EXPECT_TRUE(device.textureDescs.empty());
    EXPECT_EQ(*device.liveRasterizerStates, 0);
    EXPECT_TRUE(device.commandBuffer.calls.empty());

    // composite() must cope with a frame whose beginOverlays() failed. It returns before it even
    // binds the display, so the display's own bind counter stays at 0 as well.
    manager.composite(device, display, 0, nullptr);
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::Draw), 0u);
    EXPECT_EQ(display.bound, 0u);

    // A later frame tries again.
    serve(1);
    EXPECT_TRUE(manager.beginOverlays(64, 32, device, &display));
}

TEST_F(OverlayRenderManagerTest, BadSizesAndAnUnmadeTargetBindNothing)
{
    test::PlaneDisplay display({0});
    serve(0);
    device.maxTextureDimension = 4096;
    // A zero on either side, then each side past the limit of 4096: by one for the width (4097)
    // and by more for the height (5000).
    const std::pair<uint32_t, uint32_t> sizes[] = {{0, 32}, {32, 0}, {4097, 32}, {32, 5000}};
    for (const auto& [w, h] : sizes) {
        EXPECT_FALSE(manager.beginOverlays(w, h, device, &display)) << w << " x " << h;
        EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::RenderTargets), 0u);
    }
    // Here the size is valid and the device itself refuses the texture. Without a target the
    // manager reports 1 x 1 rather than the size asked for.
    device.failCreation = true;
    EXPECT_FALSE(manager.beginOverlays(64, 32, device, &display));
    EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::RenderTargets), 0u);
    EXPECT_EQ(manager.getOverlayWidth(), 1u);
    EXPECT_EQ(manager.getOverlayHeight(), 1u);
}

// Follows one target through its life: absent, made on the first frame, kept for the same size,
// replaced for a new size and finally released.
TEST_F(OverlayRenderManagerTest, TheOverlayTargetLivesUntilItsSizeChanges)
{
    test::PlaneDisplay display({0});
    // getOverlayTexture() hands out the target only for planes the display marks as composited, so
    // the flag has to be set before the texture can be seen.
    display.composited[0] = true;
    serve(0);
    EXPECT_EQ(manager.getOverlayWidth(), 1u);
    EXPECT_EQ(manager.getOverlayHeight(), 1u);
    EXPECT_EQ(manager.getOverlayTexture(&display, 0), nullptr);

    ASSERT_TRUE(manager.beginOverlays(64, 32, device, &display));
    ITextureObject* first = manager.getOverlayTexture(&display, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.getOverlayWidth(), 64u);
    EXPECT_EQ(manager.getOverlayHeight(), 32u);
    const test::RecordedTexture* target = test::recorded(first);
    EXPECT_EQ(target->debugName, "textureOverlayTexture");
    EXPECT_EQ(target->desc.pixelFormat, uint32_t(PF_BYTE_RGBA32));
    EXPECT_EQ(target->desc.srgb, 1);
    EXPECT_EQ(target->desc.usage, TextureObjectDesc::UsageRenderTarget);
    EXPECT_EQ(target->desc.addressU, TextureObjectDesc::AddressClamp);

    // The frame binds the target once, with a clear to alpha 1 and a viewport as wide as the
    // overlay.
    const auto binds = device.commandBuffer.callsOf(test::RecordedCall::RenderTargets);
    ASSERT_EQ(binds.size(), 1u);
    EXPECT_EQ(binds[0]->targets.numColorTargets, 1u);
    EXPECT_EQ(binds[0]->targets.colorTargets[0].texture, first);
    EXPECT_EQ(binds[0]->targets.colorTargets[0].loadAction, LOAD_ACTION_CLEAR);
    EXPECT_EQ(binds[0]->targets.colorTargets[0].clearColor[3], 1.0f);
    EXPECT_EQ(binds[0]->viewport[2], 64u);

    ASSERT_TRUE(manager.beginOverlays(64, 32, device, &display));
    EXPECT_EQ(manager.getOverlayTexture(&display, 0), first);
    // Going from 64 x 32 to 80 x 40 must free the old texture as well as make the new one, which
    // leaves the number of live textures where it was.
    const int32_t texturesBefore = *device.liveTextures;
    ASSERT_TRUE(manager.beginOverlays(80, 40, device, &display));
    EXPECT_EQ(*device.liveTextures, texturesBefore);
    EXPECT_EQ(manager.getOverlayWidth(), 80u);

    // The flag is read at each call: the target still exists, yet the plane no longer gets it. A
    // null display gets none either.
    display.composited[0] = false;
    EXPECT_EQ(manager.getOverlayTexture(&display, 0), nullptr);
    EXPECT_EQ(manager.getOverlayTexture(nullptr, 0), nullptr);

    // Releasing the target only resets the size to 1 x 1. The buffers, states and remaining
    // textures go with releaseResources(), after which the device's live counters must all be back
    // at 0.
    manager.releaseOverlayTarget();
    EXPECT_EQ(manager.getOverlayWidth(), 1u);
    manager.releaseResources();
    EXPECT_EQ(*device.liveTextures, 0);
    EXPECT_EQ(*device.liveBuffers, 0);
    EXPECT_EQ(*device.liveRasterizerStates, 0);
    EXPECT_EQ(*device.liveDepthStencilStates, 0);
    EXPECT_EQ(*device.liveBlendStates, 0);
}

TEST_F(OverlayRenderManagerTest, ACompositedPlaneDrawsSceneAndOverlayOrBlack)
{
    // Both planes use colour space 3, but only plane 0 is composited, so plane 1 must be drawn
    // without the overlay target.
    test::PlaneDisplay display({3, 3});
    display.composited[0] = true;
    serve(3);
    ASSERT_TRUE(manager.beginOverlays(64, 32, device, &display));
    manager.endOverlays(device);
    ITextureObject* overlay = manager.getOverlayTexture(&display, 0);
    test::RecordedTexture scene(TextureObjectDesc(), std::make_shared<int32_t>(0));

    // One call of composite(): the plane, the scene texture or null, and whether the overlay
    // target should be at unit 0.
    struct Case
    {
        uint32_t plane;
        ITextureObject* scene;
        bool overlayExpected;
    };
    const Case cases[] = {{0, &scene, true}, {0, nullptr, true}, {1, &scene, false}, {1, nullptr, false}};
    for (const Case& c : cases) {
        // Each case is judged by its own calls, so those of beginOverlays() and of the case before
        // are dropped.
        device.commandBuffer.clear();
        manager.composite(device, display, c.plane, c.scene);
        const auto draws = device.commandBuffer.callsOf(test::RecordedCall::Draw);
        ASSERT_EQ(draws.size(), 1u);
        // One triangle of three vertices covers the plane, with no quad of two triangles.
        EXPECT_EQ(draws[0]->count, 3u);
        EXPECT_EQ(draws[0]->primitive, PRIMITIVE_TRIANGLE_LIST);
        EXPECT_EQ(device.commandBuffer.countOf(test::RecordedCall::BackBufferTarget), 1u);
        EXPECT_EQ(device.commandBuffer.callsOf(test::RecordedCall::Program)[0]->object, programs[3]);

        const ITextureObject* sceneBound = boundBeforeDraw(1);
        const ITextureObject* overlayBound = boundBeforeDraw(0);
        // The shader reads both units in each case, so a missing scene or overlay is replaced by
        // another texture and never left as null.
        ASSERT_NE(sceneBound, nullptr);
        ASSERT_NE(overlayBound, nullptr);
        if (c.scene != nullptr) {
            EXPECT_EQ(sceneBound, c.scene);
        } else {
            // Black under the overlays.
            const test::RecordedTexture* black = test::recorded(const_cast<ITextureObject*>(sceneBound));
            EXPECT_EQ(black->debugName, "OverlayRenderManager 1x1 black texture");
            EXPECT_EQ(black->storage[0], (std::vector<uint8_t>{0, 0, 0, 255}));
        }
        if (c.overlayExpected)
            EXPECT_EQ(overlayBound, overlay);
        else
            EXPECT_NE(overlayBound, overlay);

        const auto constants = device.commandBuffer.callsOf(test::RecordedCall::Constants);
        ASSERT_EQ(constants.size(), 1u);
        float nits[2] = {};
        // Two floats of four bytes each. They are copied out because the recorded data is a plain
        // byte vector.
        ASSERT_EQ(constants[0]->bytes.size(), 8u);
        std::memcpy(nits, constants[0]->bytes.data(), 8);
        EXPECT_EQ(nits[0], 100.0f);
        EXPECT_EQ(nits[1], 100.0f);
        // Both textures are unbound after the draw.
        const auto textures = device.commandBuffer.callsOf(test::RecordedCall::FragmentTexture);
        // Two binds before the draw and two null binds after it make four calls, so entries 2 and
        // 3 are the unbinding.
        ASSERT_EQ(textures.size(), 4u);
        EXPECT_EQ(textures[2]->object, nullptr);
        EXPECT_EQ(textures[3]->object, nullptr);
    }
}

TEST(OverlayRenderManagerSizeTest, SidesRoundUpToMultiplesOfEight)
{
    struct Case
    {
        uint32_t side;
        float scale;
        uint32_t expected;
    };
    // The side is scaled first and then rounded up: 1000 * 0.75 = 750 becomes 752, and 1281
    // becomes 1288. A multiple of 8 such as 1280 stays, the smallest non-zero side gives 8, and a
    // product of 0 stays 0 instead of becoming 8.
    const Case cases[] = {{1280, 1.0f, 1280}, {1281, 1.0f, 1288}, {1000, 0.75f, 752},
                          {1, 1.0f, 8},       {0, 1.0f, 0},       {640, 0.0f, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(OverlayRenderManager::getOverlaySide(c.side, c.scale), c.expected) << c.side << " x " << c.scale;
}

TEST_F(OverlayRenderManagerTest, ADeviceWithoutStateObjectsStillGetsItsOverlayTarget)
{
    // The null device answers null states but makes textures and buffers.
    class StatelessDevice : public test::RecordingRenderDevice
    {
    public:
        std::unique_ptr<IRasterizerState> createRasterizerState(const RasterizerStateDesc&) override { return nullptr; }
        std::unique_ptr<IDepthStencilState> createDepthStencilState(const DepthStencilStateDesc&) override
        {
            return nullptr;
        }
        std::unique_ptr<IBlendState> createBlendState(const BlendStateDesc&) override { return nullptr; }
    } stateless;
    test::PlaneDisplay display({0});
    serve(0);
    // The second frame meets the same null states again, which must neither fail the frame nor log
    // an error.
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_TRUE(manager.beginOverlays(64, 32, stateless, &display)) << frame;
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(stateless.commandBuffer.countOf(test::RecordedCall::RenderTargets), 2u);
    // The draw also goes ahead without state objects, so null states are no reason for composite()
    // to give up.
    manager.composite(stateless, display, 0, nullptr);
    EXPECT_EQ(stateless.commandBuffer.countOf(test::RecordedCall::Draw), 1u);
}
