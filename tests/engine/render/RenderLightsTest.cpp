// The light steps of a frame on the recording device: lit views gather their lights, lit
// passes fill, upload and bind their light grid and write its values and the sun terms into
// their view constants, shadow passes are made and run first, sampled textures are
// handed to the device, and the visible shapes' bounds go to the debug renderer.
#include "base/math/BoundingSphere.h"
#include "base/render/RenderUtil.h"
#include "engine/material/MaterialShader.h"
#include "engine/render/AtmosphereUtil.h"
#include "engine/render/DebugRenderer.h"
#include "engine/render/LightListRasterizer.h"
#include "engine/render/PostFxSettings.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderPassTable.h"
#include "engine/render/RenderQueue.h"
#include "engine/render/RenderStats.h"
#include "engine/render/RenderView.h"
#include "engine/render/VisibilityLists.h"
#include "tests/engine/render/LightListTestSupport.h"
#include "tests/engine/scene/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

namespace
{
// A geometry whose draw only counts, so a frame can run its stages without any real vertex or
// index buffers.
class DrawnGeometry : public Geometry
{
public:
    DrawnGeometry() : Geometry("drawn geometry", true)
    {
        // -1 sets every bit of the mask, so the geometry claims each vertex attribute a material
        // could ask for.
        setVertexAttributeMask(-1);
        setBoundingVolume(std::make_unique<BoundingSphere>(Vector3(), 1.0f));
    }
    void draw(const GeometryDrawArgs&) override { ++draws; }
    int draws = 0;
};

class RenderLightsTest : public test::LightListFixture
{
protected:
    RenderLightsTest() : controller(&device, context.get())
    {
        // The pass table is a singleton that outlives each test, so the states made here are
        // paired with releaseStates in the destructor.
        RenderPassTable::getInstance().createStates(&device, context.get());
        // Both grids cover the same box, and every position used by the tests lies inside it,
        // including the light at z = 400 that has to be present in order to be culled.
        shapeGrid.setWorldProperties(8, -1000, -200, -1000, 1000, 200, 1000);
        lightGrid.setWorldProperties(8, -1000, -200, -1000, 1000, 200, 1000);
        controller.setShapeGrid(&shapeGrid);
        controller.setLightGrid(&lightGrid);
        // Records each key asked for, so that tests can check what the queue requested, and
        // creates one shader per pair of attribute words. operator[] inserts a null entry for a
        // new pair, which the check below fills; the returned pointer stays owned by the map.
        controller.setShaderLookup([this](const MaterialShaderKey& key, uint32_t) {
            keys.push_back(key);
            auto& shader = shaders[{key.materialAttributes, key.lightEnvShapeAttributes}];
            if (shader == nullptr)
                shader = std::make_unique<MaterialShader>(&program, key, nullptr, nullptr, 0, nullptr);
            return shader.get();
        });
        // The last two values are the same depth range that frame() gives to setFromWorld.
        RenderUtil::createPerspectiveMatrix(false, projection, 1.2f, 1.0f, 0.1f, 1000.0f);
        TextureObjectDesc desc;
        desc.width = desc.height = 64;
        desc.pixelFormat = 25;
        colour = device.createTexture(desc);
        depth = device.createTexture(desc);
    }
    // The body runs before the members and the base fixture are destroyed, so the device that made
    // the states is still alive when they are released.
    ~RenderLightsTest() override { RenderPassTable::getInstance().releaseStates(); }

    // A light at a place in the world, entered in the light grid.
    LightSource& place(const test::LightSpec& spec, const Vector3& position)
    {
        // light() appends to the fixture's lights, so back() is the light just made.
        light(spec);
        LightSource& made = *lights.back();
        Matrix44 local;
        local.setTranslation(position);
        // The order matters: the world transformation comes from the local matrix and the world
        // sphere from the transformation. Reading the sphere earlier would enter the light in the
        // grid at its old place.
        made.setLocalMatrix(local);
        made.updateWorldTransformation();
        made.updateWorldBoundingVolume();
        // With every bit set, only the light mask of the view decides whether the light is let
        // through.
        made.setObjectMask(~0u);
        const BoundingSphere& sphere = made.getWorldBoundingSphere();
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a reference.
        EXPECT_TRUE(lightGrid.addEntity(&made, &sphere, sphere.getCenter(), false, 0.0f, 10000.0f,
                                        sphere.getRadius()));
        return made;
    }

    BxShape* addShape(BxMaterial* material, const Vector3& at, uint32_t shapeFlags = 0)
    {
        shapes.push_back(std::make_unique<BxShape>("shape", new DrawnGeometry()));
        BxShape* shape = shapes.back().get();
        shape->setObjectMask(~0u);
        shape->addMaterial(material);
        shape->addShapeFlags(shapeFlags);
        // The position goes only into the grid entry. The shape's own matrix is left alone, so a
        // test that needs the shape's world sphere has to update it and compare against that, not
        // against this position.
        const BoundingSphere sphere(at, 1.0f);
        EXPECT_TRUE(shapeGrid.addEntity(shape, &sphere, at, false, 0.0f, 10000.0f, 0.0f));
        return shape;
    }

    // One view into one set with one pass, the camera at the height looking along -z.
    RenderPass* frame(uint32_t viewFlags, uint32_t passFlags, RenderStats* stats = nullptr, float height = 0.0f,
                      uint32_t lightMask = ~0u)
    {
        controller.beginFrame();
        RenderTargetDesc targets;
        targets.colorTexture = colour.get();
        targets.depthTexture = depth.get();
        // The set and the view are kept in members so that a test can look up their lists and
        // dependencies after the frame has run.
        set = controller.addTargetSet(targets, nullptr, 1.0f);
        view = controller.addView(nullptr, viewFlags, ~0u, lightMask, 64, 64);
        RenderPass* pass = controller.addPass(set, passFlags, 0, "Main", view);
        Matrix44 camera;
        camera.setTranslation(Vector3(0.0f, height, 0.0f));
        pass->setFromWorld(camera, projection, nullptr, 0.1f, 1000.0f);
        pass->setViewport(0, 0, 64, 64);
        // Has to follow setFromWorld, which gives the pass its matrices, and precede execute,
        // which culls with those of the view.
        view->setMatrices(*pass);
        controller.execute(stats);
        return pass;
    }

    // Two views of the flags, each with a pass into one set.
    void twoViewFrame(uint32_t flags)
    {
        controller.beginFrame();
        // The set has no textures and the views get no matrices: these frames only serve to have
        // two views see the same objects from their starting state.
        RenderTargetSet* both = controller.addTargetSet(RenderTargetDesc(), nullptr, 1.0f);
        for (int i = 0; i < 2; ++i)
            controller.addPass(both, flags, 0, "view", controller.addView(nullptr, flags, ~0u, ~0u, 64, 64));
        controller.execute(nullptr);
    }

    // The floats the pass's queue wrote into its view constants.
    std::vector<float> viewConstants(const RenderPass* pass) const
    {
        // The recording device keeps the written bytes in its own buffer type, hence the cast; it
        // gives null for a buffer of another type.
        const auto* buffer =
            dynamic_cast<const test::RecordedConstantBuffer*>(controller.getRenderQueue(pass)->getViewConstants());
        EXPECT_NE(buffer, nullptr);
        // Starts as zeros, and the copy is made only when the sizes agree, so a wrong buffer is
        // not read past its end. ViewConstantsSize counts bytes and has to be a multiple of four,
        // while the offsets used by the tests count floats.
        std::vector<float> values(RenderPass::ViewConstantsSize / 4);
        if (buffer != nullptr && buffer->bytes.size() == RenderPass::ViewConstantsSize)
            std::memcpy(values.data(), buffer->bytes.data(), RenderPass::ViewConstantsSize);
        return values;
    }

    // The grids are declared before the controller, which holds pointers to them, so they are
    // destroyed after it. In the same way the program comes before the shaders that refer to it.
    CullingGrid2D shapeGrid;
    CullingGrid2D lightGrid;
    RenderController controller;
    Matrix44 projection;
    std::unique_ptr<ITextureObject> colour;
    std::unique_ptr<ITextureObject> depth;
    // The last number of each entry is the texture slot, which the grid test looks up again as 5,
    // 6 and 7.
    test::FakeProgramObject program{{{"clusterGridBuffer", -1, 5},
                                     {"clusterLightIndexListBuffer", -1, 6},
                                     {"clusterLightsBuffer", -1, 7}}};
    std::vector<MaterialShaderKey> keys;
    std::map<std::pair<uint64_t, uint64_t>, std::unique_ptr<MaterialShader>> shaders;
    std::vector<std::unique_ptr<BxShape>> shapes;
    RenderTargetSet* set = nullptr;
    RenderView* view = nullptr;
};

// Takes the 19 bits from bit 4 to bit 22 and drops the rest. A word of 0x130, for example, gives
// 0x13.
uint64_t lightEnvironmentOf(const MaterialShaderKey& key) { return (key.lightEnvShapeAttributes >> 4) & 0x7FFFF; }
} // namespace

// Three of the four lights lie in front of the camera, one of each type, so a count of two point
// lights would mean that culling let the far one through.
TEST_F(RenderLightsTest, LitViewsGatherTheLightsTheirBodyAndMaskLetThrough)
{
    place({LightSource::Point, 5.0f}, Vector3(0, 0, -20));
    place({LightSource::Spot, 8.0f}, Vector3(3, 0, -30));
    place({LightSource::Directional, 10.0f}, Vector3(0, 0, -15));
    // Behind the camera and out of the frustum.
    place({LightSource::Point, 5.0f}, Vector3(0, 0, 400));

    struct Case
    {
        const char* name;
        uint32_t viewFlags;
        uint32_t lightMask;
        uint32_t points, spots, directionals, listed;
    };
    // The three frames share one controller, so the zeros after the first case also show that
    // lists and frame lights start afresh with each frame.
    const Case cases[] = {
        {"lit view", 1, ~0u, 1, 1, 1, 3},
        {"no light mask bit shared", 1, 0, 0, 0, 0, 0},
        {"unlit view", 0, ~0u, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderStats stats;
        frame(c.viewFlags, c.viewFlags, &stats, 0.0f, c.lightMask);
        const VisibilityLists* lists = controller.getVisibilityLists(view);
        ASSERT_NE(lists, nullptr);
        EXPECT_EQ(stats.pointLights, c.points);
        EXPECT_EQ(stats.spotLights, c.spots);
        EXPECT_EQ(stats.directionalLights, c.directionals);
        EXPECT_EQ(lists->getLightCount(), c.listed);
        EXPECT_EQ(controller.getFrameLights().size(), c.listed);
        // A view that is not lit has no light list at all, not an empty one, so the checks that
        // dereference it have to be skipped.
        if (c.viewFlags == 0) {
            EXPECT_EQ(lists->getLightList(), nullptr);
            EXPECT_EQ(lists->getLightCapacity(), 0u);
            continue;
        }
        ASSERT_NE(lists->getLightList(), nullptr);
        EXPECT_EQ(lists->getLightList()->getPointLights().size(), c.points);
        EXPECT_EQ(lists->getLightList()->getSpotLights().size(), c.spots);
    }
}

// Each view lists the light for itself, so adding up the lists would give 2; the frame's lights
// are merged without duplicates.
TEST_F(RenderLightsTest, ALightSeenByTwoViewsIsAFrameLightOnce)
{
    place({LightSource::Point, 5.0f}, Vector3(0, 0, -20));
    twoViewFrame(1);
    EXPECT_EQ(controller.getFrameLights().size(), 1u);
}

TEST_F(RenderLightsTest, AQueryPastFourThousandAndNinetySixLightsKeepsTheFirst)
{
    // The lights repeat 100 places, x and y each running from -5 to 4, all at depth 30. That keeps
    // all 4100 in view, four more than the limit, so the cap and not the culling sets the count.
    for (int i = 0; i < 4100; ++i)
        place({LightSource::Point, 2.0f}, Vector3(float(i % 10) - 5.0f, float(i / 10 % 10) - 5.0f, -30.0f));
    RenderStats stats;
    frame(1, 1, &stats);
    const VisibilityLists* lists = controller.getVisibilityLists(view);
    // Two limits apply in turn: the query's limit on the visible lights, then the much smaller one
    // of the light list, which is what the statistics count. The checks look at the numbers kept,
    // not at which lights they are.
    EXPECT_EQ(lists->getLightCount(), VisibilityLists::MaxLights);
    EXPECT_EQ(controller.getFrameLights().size(), VisibilityLists::MaxLights);
    // The light list keeps its strongest 32.
    EXPECT_EQ(stats.pointLights, LightList::MaxPointOrSpotLights);
}

// The key's light environment is the list's plain word, or its shadow word for shapes that
// receive shadows; stages and passes that are not lit carry none.
TEST_F(RenderLightsTest, TheReceiveShadowsFlagPicksTheShadowLightEnvironment)
{
    makeAtlas(2048);
    test::LightSpec sun;
    sun.type = LightSource::Directional;
    sun.castShadow = true;
    place(sun, Vector3(0, 0, -15));
    scenetest::HeldMaterial material{MaterialDesc()};
    // Plain: one directional light (bits 1-3). With shadows: also the shadow-map bit, one
    // shadowed directional light (bits 4-6) and its single cascade (0 at bit 7).
    constexpr uint64_t Plain = 0x2;
    // 1 for the shadow map, 1 << 1 for the directional light and 1 << 4 for the shadowed one: 0x1
    // + 0x2 + 0x10 = 0x13. The cascade field adds 0.
    constexpr uint64_t Shadowed = 0x13;

    struct Case
    {
        const char* name;
        bool receives;
        uint32_t viewFlags;
        uint32_t passFlags;
        uint64_t expected;
    };
    // View flag 0x1 gathers lights and 0x10 adds their shadows. The shadow word needs the shape's
    // flag, the view's 0x10 and a lit pass together; without either of the first two the plain
    // word is used, and without the last there is none.
    const Case cases[] = {
        {"receives, shadows on", true, 0x11, RenderPass::FlagLit, Shadowed},
        {"does not receive", false, 0x11, RenderPass::FlagLit, Plain},
        {"receives, view without shadows", true, 0x1, RenderPass::FlagLit, Plain},
        {"pass not lit", true, 0x11, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The grid refers to the shapes by pointer, so they have to leave it before clear()
        // destroys them.
        for (const auto& shape : shapes)
            shapeGrid.removeEntity(shape.get());
        shapes.clear();
        addShape(material.get(), Vector3(0, 0, -10), c.receives ? BxShape::FlagReceiveShadows : 0u);
        // The lookup appends to this list in each frame, so keys of the previous case would be
        // checked against the wrong value.
        keys.clear();
        frame(c.viewFlags, c.passFlags);
        // Without a key the loop below would check nothing and pass.
        ASSERT_FALSE(keys.empty());
        for (const MaterialShaderKey& key : keys)
            EXPECT_EQ(lightEnvironmentOf(key), c.expected);
    }
    // The shadow light has its rasterizer state once the lights are finished.
    frame(0x11, RenderPass::FlagLit);
    const LightList* list = controller.getVisibilityLists(view)->getLightList();
    ASSERT_EQ(list->getShadowLights().size(), 1u);
    EXPECT_NE(list->getShadowLights()[0]->shadow->rasterizerState, nullptr);
}

TEST_F(RenderLightsTest, LitPassesFillUploadAndBindTheirGridAndWriteItsValues)
{
    place({LightSource::Directional, 10.0f}, Vector3(0, 0, -15));
    place({LightSource::Point, 4.0f}, Vector3(0, 0, -20));
    place({LightSource::Point, 3.0f}, Vector3(5, 2, -40));
    place({LightSource::Spot, 8.0f}, Vector3(-3, 0, -30));
    scenetest::HeldMaterial material{MaterialDesc()};
    addShape(material.get(), Vector3(0, 0, -10));

    // Raised, so that the view matrix is not the identity.
    RenderStats stats;
    RenderPass* pass = frame(1, RenderPass::FlagLit, &stats, 3.0f);
    // One lit pass means one fill, whatever the number of lights.
    EXPECT_EQ(stats.lightGridFills, 1u);
    RenderQueue* queue = controller.getRenderQueue(pass);
    ASSERT_TRUE(queue->hasActiveLightGrid());
    const LightListRasterizer& grid = *queue->getLightGrid();
    EXPECT_EQ(grid.getGridX(), 32u);
    EXPECT_EQ(grid.getGridY(), 32u);
    EXPECT_EQ(grid.getGridZ(), 16u);
    EXPECT_FLOAT_EQ(grid.getNearDepth(), 0.1f);
    // The grid ends at 250 although the pass reaches to 1000, so its depth range is not simply
    // that of the camera.
    EXPECT_FLOAT_EQ(grid.getFarDepth(), 250.0f);
    EXPECT_FLOAT_EQ(grid.getFirstSliceDepth(), 5.0f);

    // The grid filled on the render pool equals one filled at once with the pass's matrices.
    LightList* lights = controller.getVisibilityLists(view)->getLightList();
    LightListRasterizer reference;
    // Shares the frame's own list, so both grids see the same lights in the same order. Size and
    // depth range have to repeat the values checked above, or the cells could not be compared.
    reference.setLightList(lights);
    reference.setGridSize(32, 32, 16);
    reference.setDepthRange(0.1f, 250.0f, 5.0f);
    // RenderPass has a member view of its own, the RenderView pointer, which hides the matrix of
    // the same name in its base; the qualified name reaches the matrix. The null last argument
    // makes the fill run at once, without a pool.
    reference.startFill(pass->ViewMatrices::view, pass->projection, nullptr);
    EXPECT_EQ(grid.getCells(), reference.getCells());
    // Two empty grids would be equal too, so at least one cell has to hold a light.
    size_t lit = 0;
    for (uint64_t cell : grid.getCells())
        lit += cell != 0 ? 1 : 0;
    EXPECT_GT(lit, 0u);

    // Both textures were uploaded and are bound at the program's slots, the index list empty.
    ASSERT_NE(grid.getGridTexture(), nullptr);
    ASSERT_NE(grid.getLightsTexture(), nullptr);
    // Returns the object of the first bind recorded at the slot. Null is a valid answer, as a slot
    // can be bound to no texture, so a slot with no bind gives the fixture's address instead,
    // which equals neither null nor a texture. The null expected at slot 6 thus proves an explicit
    // empty bind.
    const auto bound = [this](uint32_t slot) {
        for (const test::RecordedCall* call : device.commandBuffer.callsOf(test::RecordedCall::FragmentTexture))
            if (call->slot == slot)
                return call->object;
        return static_cast<const void*>(this);
    };
    EXPECT_EQ(bound(5), grid.getGridTexture());
    EXPECT_EQ(bound(6), nullptr);
    EXPECT_EQ(bound(7), grid.getLightsTexture());

    // Slice parameters, the first point light's texel (after the directional light's two)
    // and the point-light count.
    float inverseFirst = 0, scale = 0, bias = 0;
    grid.getSliceParams(inverseFirst, scale, bias);
    const std::vector<float> constants = viewConstants(pass);
    EXPECT_FLOAT_EQ(constants[RenderPass::LightGridSliceScaleOffset], scale);
    EXPECT_FLOAT_EQ(constants[RenderPass::LightGridSliceBiasOffset], bias);
    // The first slice ends at depth 5, and 1 / 5 = 0.2.
    EXPECT_FLOAT_EQ(constants[RenderPass::LightGridInverseFirstSliceOffset], 0.2f);
    EXPECT_FLOAT_EQ(constants[RenderPass::LightDataOffsetOffset], 2.0f);
    // Two point lights; the spot light is not part of this number.
    EXPECT_FLOAT_EQ(constants[RenderPass::NumLightsOffset], 2.0f);
    EXPECT_GT(scale, 0.0f);

    // A pass of the same lit view that is not itself lit has no grid and neutral values.
    device.commandBuffer.calls.clear();
    RenderStats unlitStats;
    pass = frame(1, 0, &unlitStats);
    EXPECT_EQ(unlitStats.lightGridFills, 0u);
    EXPECT_FALSE(controller.getRenderQueue(pass)->hasActiveLightGrid());
    const std::vector<float> neutral = viewConstants(pass);
    // The two ones among these values tell written neutral values from a buffer left at zero.
    EXPECT_EQ(neutral[RenderPass::LightGridSliceScaleOffset], 0.0f);
    EXPECT_EQ(neutral[RenderPass::LightGridSliceBiasOffset], 1.0f);
    EXPECT_EQ(neutral[RenderPass::LightGridInverseFirstSliceOffset], 1.0f);
    EXPECT_EQ(neutral[RenderPass::LightDataOffsetOffset], 0.0f);
    EXPECT_EQ(neutral[RenderPass::NumLightsOffset], 0.0f);
    for (const test::RecordedCall* call : device.commandBuffer.callsOf(test::RecordedCall::FragmentTexture))
        EXPECT_NE(call->object, grid.getGridTexture());
}

TEST_F(RenderLightsTest, WithoutCloudsTheSunWritesItsSkyTerms)
{
    // Divides by the length, the root of 0.77 or about 0.877, to get a unit vector.
    const Vector3 direction = Vector3(0.3f, 0.8f, 0.2f) * (1.0f / std::sqrt(0.09f + 0.64f + 0.04f));
    test::LightSpec sunSpec;
    sunSpec.type = LightSource::Directional;
    sunSpec.scattering = true;
    // At the height of 50 that the camera has in this test, so that the view sees the light and
    // gathers it. The scattering direction is set separately and does not follow from this place.
    LightSource& sun = place(sunSpec, Vector3(0, 50, -15));
    sun.setScatteringDirection(direction);

    // Closed forms of the two phase functions at cos 0.75 with the default asymmetry 0.1.
    const double c = 0.75, g = 0.1, pi = 3.14159265358979323846;
    // At cos 0.75 this is about 0.0933 and the Mie phase about 0.1152, so the fourth expected term
    // is about 1.235.
    const double rayleighPhase = 3.0 / (16.0 * pi) * (1.0 + c * c);
    const double miePhase = 1.0 / (4.0 * pi) * 3.0 * (1.0 - g * g) / (2.0 * (2.0 + g * g)) * (1.0 + c * c) /
                            std::pow(1.0 + g * g - 2.0 * g * c, 1.5);
    // The settings are read from the controller, so the expected values follow its defaults
    // instead of repeating them.
    const PostFxSettings& settings = controller.getPostFxSettings();
    const float height = 50.0f;
    const Vector3 t = AtmosphereUtil::computeTransmittance(direction, height, settings.fogPlaneHeight,
                                                           settings.fogPlaneMieScale, 1.0f, 1.0f);
    const Vector3 sunColour = sunSpec.color * (3.14159265f * settings.extraterrestrialScale);
    // The first three terms are sun colour, transmittance and Rayleigh phase multiplied per
    // channel. The fourth is the ratio of the phases, so multiplying the others by it gives the
    // same light with the Mie phase in place of Rayleigh.
    const float expected[4] = {float(sunColour.x * t.x * rayleighPhase), float(sunColour.y * t.y * rayleighPhase),
                               float(sunColour.z * t.z * rayleighPhase), float(miePhase / rayleighPhase)};

    struct Case
    {
        const char* name;
        uint32_t cloudQuality;
        bool sunOn;
        bool written;
    };
    const Case cases[] = {
        {"no clouds, a sun", 0, true, true},
        {"clouds draw the sky", 2, true, false},
        {"no light scatters", 0, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        profile.settings.cloudQuality = k.cloudQuality;
        // Only the scattering bit changes and it is set or cleared in every case, so no case
        // depends on the one before it.
        sun.setLightFlags(k.sunOn ? sun.getLightFlags() | LightSource::Scattering
                                  : sun.getLightFlags() & ~uint32_t(LightSource::Scattering));
        const std::vector<float> constants = viewConstants(frame(1, RenderPass::FlagLit, nullptr, height));
        for (int i = 0; i < 4; ++i) {
            // The tolerance grows with the value, from 1e-5 near zero to 1e-4 at an expected 9, as
            // a float's precision is relative. Terms that are not written have to be exactly zero.
            if (k.written)
                EXPECT_NEAR(constants[RenderPass::SunTermsOffset + i], expected[i], 1e-5f * (1.0f + expected[i]))
                    << i;
            else
                EXPECT_EQ(constants[RenderPass::SunTermsOffset + i], 0.0f) << i;
        }
    }
    // Checks the expected values themselves: red and blue differ, so the comparison above can tell
    // these channels apart.
    EXPECT_GT(expected[0], expected[2]);
}

TEST_F(RenderLightsTest, ShadowPassesAreMadeAndRunBeforeTheViewThatSamplesThem)
{
    scenetest::HeldMaterial material{MaterialDesc()};
    // Only the first shape casts shadows, which is what tells the shadow view's list from the main
    // one below.
    addShape(material.get(), Vector3(0, 0, -10), BxShape::FlagCastsShadows);
    addShape(material.get(), Vector3(1, 0, -12));
    makeAtlas(1024);
    ASSERT_TRUE(controller.ensureShadowTargets(1024, 1024, PF_DEPTH32));
    test::LightSpec sun;
    sun.type = LightSource::Directional;
    sun.castShadow = true;
    place(sun, Vector3(0, 0, -15));
    test::LightSpec spot;
    spot.type = LightSource::Spot;
    spot.castShadow = true;
    spot.range = 8.0f;
    spot.resolution = 256;
    place(spot, Vector3(3, 0, -30));

    struct Case
    {
        const char* name;
        float shadowQuality;
        uint32_t viewFlags;
        bool made;
    };
    // Both the quality in the context and the view's 0x10 have to be on; each is switched off
    // alone once.
    const Case cases[] = {
        {"shadows on, view renders them", 1.0f, 0x11, true},
        {"shadows off", 0.0f, 0x11, false},
        {"view renders none", 1.0f, 0x1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->shadowQuality = c.shadowQuality;
        frame(c.viewFlags, RenderPass::FlagLit);
        const std::vector<RenderTargetSet*>& order = controller.getExecutionOrder();
        // With no shadow set, the main set is the only one executed and waits for nothing.
        if (!c.made) {
            EXPECT_EQ(order.size(), 1u);
            EXPECT_TRUE(set->dependencies.empty());
            continue;
        }
        // The shadow view added while culling is culled too: casters only.
        ASSERT_EQ(order.size(), 2u);
        RenderTargetSet* shadowSet = order[0];
        EXPECT_EQ(order[1], set);
        // This dependency is what puts the shadow set first in the execution order.
        EXPECT_EQ(set->dependencies, std::vector<RenderTargetSet*>{shadowSet});
        EXPECT_EQ(shadowSet->targets.depthTexture, controller.getShadowRenderTarget());
        // The sun's cascade, then the spot's map.
        ASSERT_EQ(shadowSet->passes.size(), 2u);
        // The newline at the end is part of the pass's name, so the comparison has to include it.
        EXPECT_EQ(shadowSet->passes[0]->name, "Directional shadow light cascade 0\n");
        EXPECT_EQ(shadowSet->passes[1]->name, "Spotlight shadow light\n");
        RenderView* shadowView = shadowSet->passes[0]->view;
        ASSERT_NE(shadowView, nullptr);
        EXPECT_EQ(controller.getVisibilityLists(shadowView)->shapes.size(), 1u);
        EXPECT_EQ(controller.getVisibilityLists(view)->shapes.size(), 2u);
    }
    // Without a shadow target there are no shadow passes.
    controller.releaseShadowTargets();
    // Quality and view flags are both on here, so the released target is the only reason left for
    // having no shadow pass.
    context->shadowQuality = 1.0f;
    frame(0x11, RenderPass::FlagLit);
    EXPECT_TRUE(set->dependencies.empty());
}

// No light is placed in this test: the hand-over depends on the quality, the view's flag and the
// targets, not on a light that casts shadows.
TEST_F(RenderLightsTest, TheOpaqueStageHandsTheShadowAtlasToTheDeviceBeforeSampling)
{
    scenetest::HeldMaterial material{MaterialDesc()};
    addShape(material.get(), Vector3(0, 0, -10));
    struct Case
    {
        const char* name;
        float shadowQuality;
        uint32_t viewFlags;
        bool targets;
        bool prepared;
    };
    const Case cases[] = {
        {"shadows on and sampled", 1.0f, 0x11, true, true},
        {"shadows off", 0.0f, 0x11, true, false},
        {"the view samples none", 1.0f, 0x1, true, false},
        {"no shadow targets", 1.0f, 0x11, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->shadowQuality = c.shadowQuality;
        if (c.targets)
            ASSERT_TRUE(controller.ensureShadowTargets(256, 256, 25));
        else
            controller.releaseShadowTargets();
        // Both records add up over the frames, so they are emptied for the counts to belong to one
        // case.
        device.preparedForSampling.clear();
        device.commandBuffer.calls.clear();
        frame(c.viewFlags, RenderPass::FlagLit);
        if (c.prepared) {
            ASSERT_EQ(device.preparedForSampling.size(), 1u);
            // One call with one texture, and it is the resolve target that is sampled, not the
            // render target that the shadow passes draw into.
            EXPECT_EQ(device.preparedForSampling[0], std::vector<ITextureObject*>{controller.getShadowResolveTarget()});
        } else {
            EXPECT_TRUE(device.preparedForSampling.empty());
        }
        // The opaque stage's encoder sets its targets either way, and once.
        EXPECT_EQ(device.commandBuffer.callsOf(test::RecordedCall::RenderTargets).size(), 1u);
    }
}

TEST_F(RenderLightsTest, TheBoundsOfEachVisibleShapeGoToTheDebugRendererOnce)
{
    DebugRenderer debug(&device);
    context->debugRenderer = &debug;
    scenetest::HeldMaterial material{MaterialDesc()};
    BxShape* shape = addShape(material.get(), Vector3(0, 0, -10));
    // addShape gives a sphere to the grid only; the shape's own world sphere has to be brought up
    // to date before its radius and centre are used.
    shape->updateWorldBoundingVolume();
    const float radius = shape->getWorldBoundingSphere().getRadius();
    // A sphere is drawn as three circles, each with as many lines as the renderer picks for this
    // radius.
    const size_t circleLines = 3 * static_cast<size_t>(DebugRenderer::getAutomaticSegments(radius));
    // Floats of one line: two vertices of position and colour.
    constexpr size_t LineFloats = 14;

    struct Case
    {
        const char* name;
        uint8_t debugDraw;
        uint32_t mask;
        size_t lines;
    };
    // 511 enables the nine lowest categories, while 64 leaves bit 6 alone, which is not the
    // category of the bounds.
    const Case cases[] = {
        {"bounds drawn", 1, 511u, circleLines},
        {"debug drawing off", 0, 511u, 0},
        {"category disabled", 1, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines stay in the renderer between frames, so those of the last case would be counted
        // again.
        debug.clear();
        context->debugDraw = c.debugDraw;
        debug.setCategoryMask(c.mask);
        // Two views see the shape: it is drawn once.
        twoViewFrame(0);
        const DebugRenderer::Floats& lines = debug.getDepthTestedSet().lines;
        ASSERT_EQ(lines.size(), c.lines * LineFloats);
        // Steps from vertex to vertex, 7 floats each. The size asserted above is a multiple of 14,
        // so index i + 6 stays in range.
        for (size_t i = 0; i < lines.size(); i += 7) {
            const Vector3 p(lines[i], lines[i + 1], lines[i + 2]);
            // Every end point of a line has to lie on the sphere, at one radius from the shape's
            // own centre.
            EXPECT_NEAR((p - shape->getWorldBoundingSphere().getCenter()).length(), radius, 1e-4f);
            // The seventh float of a vertex is the last of its four colour components.
            EXPECT_FLOAT_EQ(lines[i + 6], 0.95f);
        }
    }
    // The renderer is local to the test and the context outlives it, so the pointer must not stay
    // behind.
    context->debugRenderer = nullptr;
}

TEST_F(RenderLightsTest, EachVisibleLightDrawsItsGizmoOnceWhenLightsAreShown)
{
    DebugRenderer debug(&device);
    context->debugRenderer = &debug;
    place({LightSource::Point, 2.0f}, Vector3(0, 0, -20));
    // Bit 2 is the category the gizmos belong to and 8 is another one, which has to leave both
    // sets empty.
    for (const uint32_t mask : {2u, 8u}) {
        SCOPED_TRACE(mask);
        debug.clear();
        debug.setCategoryMask(mask);
        // Flag 1 makes both views gather the light, so drawing per view would double the numbers
        // below.
        twoViewFrame(1);
        // A point and the range sphere of 16 segments a circle, for the one light.
        EXPECT_EQ(debug.getDepthTestedSet().points.size(), mask == 2 ? 7u : 0u);
        // Three circles of 16 lines with 14 floats each make 672 floats; the point above is one
        // vertex of 7.
        EXPECT_EQ(debug.getDepthTestedSet().lines.size(), mask == 2 ? 3u * 16u * 14u : 0u);
    }
    context->debugRenderer = nullptr;
}
