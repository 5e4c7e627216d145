/*
 * Checks how a light list selects, sorts and packs lights for a frame, and how it hands out shadow
 * maps. Lights are added with a distance, finish keeps the strongest of each type and assigns
 * places in the shadow atlas, and the counts, packed environment bits, lights texture and
 * rasterizer states are taken from that result. Changes to the profile or context are therefore
 * made before the list is begun or finished. The fixture supplies the profile, the context and a
 * recording device, along with helpers that create lights and transforms.
 */
#include "engine/render/LightList.h"

#include "base/3d/PixelFormatUtil.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/AtmosphereUtil.h"
#include "engine/render/RenderContext.h"
#include "engine/scene/LightSource.h"
#include "tests/engine/render/LightListTestSupport.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>

using test::LightListFixture;
using test::LightSpec;
using test::texels;

// Reach = range + 250 (the clip distance is larger); the last 25 units fade.
TEST_F(LightListFixture, AddLightDropsLightsOutOfReachOrNotANumberAndFadesTheLastUnits)
{
    struct Case
    {
        const char* name;
        uint32_t type;
        float range, distance;
        bool kept;
        float fade;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fade is the remaining reach divided by 25, at most 1: at distance 250 with range 10 it is
    // (260 - 250) / 25 = 0.4. Being exactly at the reach already drops the light. A range of -240
    // leaves a reach of 10, shorter than the fade zone, so the fade spans the whole reach and
    // distance 5 gives 5 / 10 = 0.5.
    const Case cases[] = {
        {"at its reach", LightSource::Point, 10, 260, false, 0},
        {"beyond its reach", LightSource::Point, 10, 300, false, 0},
        {"10 units inside", LightSource::Point, 10, 250, true, 0.4f},
        {"before the fade", LightSource::Spot, 10, 100, true, 1},
        {"a reach of 0", LightSource::Point, -250, 0, false, 0},
        {"a negative reach", LightSource::Point, -300, 0, false, 0},
        {"a short reach fades from 0", LightSource::Directional, -240, 5, true, 0.5f},
        {"a NaN range", LightSource::Point, nan, 5, false, 0},
        {"a NaN distance", LightSource::Spot, 10, nan, false, 0},
        {"an unknown type", 7, 10, 5, false, 0},
    };
    for (const Case& c : cases) {
        auto list = begin();
        LightSpec spec;
        spec.type = c.type;
        spec.range = c.range;
        list->addLight(light(spec), at(Vector3()), c.distance);
        // Summing the three lists also catches a light that was put in the wrong one or in more
        // than one.
        const size_t total =
            list->getPointLights().size() + list->getSpotLights().size() + list->getDirectionalLights().size();
        EXPECT_EQ(total, c.kept ? 1u : 0u) << c.name;
        if (total == 1) {
            const LightEntry& e = c.type == LightSource::Point  ? list->getPointLights()[0]
                                  : c.type == LightSource::Spot ? list->getSpotLights()[0]
                                                                : list->getDirectionalLights()[0];
            EXPECT_FLOAT_EQ(e.fade, c.fade) << c.name;
            EXPECT_EQ(e.sortKey, c.range - c.distance) << c.name;
            EXPECT_EQ(e.type, c.type) << c.name;
        }
    }
}

TEST_F(LightListFixture, FinishKeepsTheStrongestLightsOfEachType)
{
    struct Case
    {
        uint32_t type;
        uint32_t added, maxLights, kept;
    };
    // Two limits apply and the smaller wins: the profile's maxLights, and a fixed 32 for point and
    // spot lights or 4 for directional ones. That is why 64 still keeps 32 points and 4
    // directional lights, while 5 keeps 5 spots.
    const Case cases[] = {{LightSource::Point, 40, 64, 32},
                          {LightSource::Spot, 40, 5, 5},
                          {LightSource::Directional, 5, 64, 4},
                          {LightSource::Point, 3, 64, 3}};
    for (const Case& c : cases) {
        profile.settings.maxNumLights = c.maxLights;
        auto list = begin();
        for (uint32_t i = 0; i < c.added; ++i) {
            LightSpec spec;
            spec.type = c.type;
            // Because 7 shares no factor with 40, 5 or 3, the product modulo the count visits each
            // value once. The strengths are all different and the sorted order is unambiguous.
            spec.range = 10.0f + static_cast<float>((i * 7) % c.added); // a shuffled order of strengths
            list->addLight(light(spec), at(Vector3()), 5.0f);
        }
        LightListStats stats;
        list->finish(true, &stats);
        const std::vector<LightEntry>& kept = c.type == LightSource::Point  ? list->getPointLights()
                                              : c.type == LightSource::Spot ? list->getSpotLights()
                                                                            : list->getDirectionalLights();
        ASSERT_EQ(kept.size(), c.kept);
        for (size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(kept[i].sortKey, 5.0f + static_cast<float>(c.added - 1 - i)) << i;
        EXPECT_EQ(stats.numPointLights + stats.numSpotLights + stats.numDirectionalLights, c.kept);
        // The environment holds the directional count from bit 1 upward, so 4 lights give 8; point
        // and spot lights leave it at 0.
        EXPECT_EQ(list->getLightEnvironment(),
                  c.type == LightSource::Directional ? uint64_t(c.kept) << 1 : uint64_t(0));
    }
}

TEST_F(LightListFixture, ShadowedDirectionalLightsFillTheLightEnvironment)
{
    makeAtlas(4096);
    // A plain int lends its address to the focus box pointer. What matters here is that the
    // pointer is not null; its target is no real box and must not be read through.
    int focusBox = 0;
    context->shadowFocusBox = reinterpret_cast<const BoundingAxisAlignedBox*>(&focusBox);
    auto list = begin();
    LightSpec three{LightSource::Directional, 10, true, 1024, 3};
    LightSpec two{LightSource::Directional, 10, true, 1024, 2};
    LightSpec plain{LightSource::Directional, 10, false};
    list->addLight(light(three), at(Vector3()), 1.0f); // strongest
    list->addLight(light(two), at(Vector3()), 2.0f);
    list->addLight(light(plain), at(Vector3()), 3.0f);
    LightListStats stats;
    list->finish(true, &stats);
    EXPECT_EQ(list->getShadowedDirectionalCount(), 2u);
    EXPECT_EQ(stats.numShadowedDirectionalLights, 2u);
    EXPECT_EQ(list->getLightEnvironment(), uint64_t(3) << 1);
    // Bit 0 says that shadows are in use, bits 1 to 3 hold the directional count and bits 4 to 6
    // how many of those have shadows. From bit 7 on, each shadowed light has a group of 3 bits.
    const uint64_t env = list->getShadowLightEnvironment();
    EXPECT_EQ(env & 1u, 1u);
    EXPECT_EQ((env >> 1) & 7u, 3u);
    EXPECT_EQ((env >> 4) & 7u, 2u);
    // Each group holds its light's cascades - 1 and the focus box bit, in shadowLights order.
    const std::vector<LightEntry*>& shadowLights = list->getShadowLights();
    ASSERT_EQ(shadowLights.size(), 2u);
    std::set<uint64_t> groups;
    for (uint32_t i = 0; i < 2; ++i) {
        const ShadowMapInfo& info = *shadowLights[i]->shadow;
        EXPECT_EQ(info.hasFocusBox, 1);
        // The focus map is stored in the slot right after the last cascade, at a quarter of the
        // requested 1024.
        EXPECT_EQ(info.resolution[info.numCascades], 256u);
        // Three cascades with a focus box give 2 | 4 = 6, two give 1 | 4 = 5. The set below
        // accepts them in either order, and the expected text is likewise built from the order
        // found.
        EXPECT_EQ((env >> (7 + 3 * i)) & 7u, uint64_t(info.numCascades - 1) | 4u);
        groups.insert((env >> (7 + 3 * i)) & 7u);
    }
    EXPECT_EQ(groups, (std::set<uint64_t>{5u, 6u}));

    char text[512] = "";
    LightList::printLightEnvironment(static_cast<uint32_t>(env), text, sizeof(text));
    const std::string first = shadowLights[0]->shadow->numCascades == 3 ? "3" : "2";
    const std::string second = first == "3" ? "2" : "3";
    EXPECT_EQ(std::string(text), "- use shadow map: yes\n- 3 dir lights\n- 2 dir lights\n- shadow map 1: " + first +
                                     " splits, focus box yes\n- shadow map 2: " + second + " splits, focus box yes\n");
    // The text is appended to what the buffer already holds, so the buffer must contain a
    // terminated string on entry. Twelve bytes leave room for 11 characters: the existing x and
    // the first ten of the new text.
    char small[12] = "x";
    LightList::printLightEnvironment(static_cast<uint32_t>(env), small, sizeof(small));
    EXPECT_EQ(std::string(small), "x- use shad");
    char none[64] = "";
    LightList::printLightEnvironment(0, none, sizeof(none));
    EXPECT_STREQ(none, "- use shadow map: no\n");
}

TEST_F(LightListFixture, ADirectionalLightWinsTheOnlyShadowSlotOverACloserSpot)
{
    makeAtlas(2048);
    profile.settings.maxNumShadowLights = 1;
    auto list = begin();
    // The spot's key is 50 - 1 = 49 and the directional light's is 10 - 100 = -90. Sorting by key
    // alone would give the slot to the spot, so the type has to count first.
    list->addLight(light({LightSource::Spot, 50, true, 512}), at(Vector3()), 1.0f);
    list->addLight(light({LightSource::Directional, 10, true, 512}), at(Vector3()), 100.0f);
    list->finish(true, nullptr);
    ASSERT_EQ(list->getShadowLights().size(), 1u);
    EXPECT_EQ(list->getShadowLights()[0]->type, uint32_t(LightSource::Directional));
    EXPECT_EQ(list->getSpotLights()[0].shadow, nullptr);
    EXPECT_EQ(list->getShadowedSpotCount(), 0u);
    EXPECT_EQ(list->getShadowLightEnvironment() & 1u, 1u);
}

TEST_F(LightListFixture, FourHalvedCascadesFillTheAtlasAndTheNextLightGoesUnshadowed)
{
    makeAtlas(1024);
    auto list = begin();
    // Four maps of 1024 cannot fit in an atlas of 1024, but halved to 512 they cover it exactly.
    // Not even the spot's 16 by 16 map finds a place after that.
    list->addLight(light({LightSource::Directional, 10, true, 1024, 4}), at(Vector3()), 1.0f);
    list->addLight(light({LightSource::Spot, 10, true, 16}), at(Vector3()), 1.0f);
    list->finish(true, nullptr);
    ASSERT_EQ(list->getShadowLights().size(), 1u);
    const ShadowMapInfo& info = *list->getDirectionalLights()[0].shadow;
    EXPECT_EQ(info.numCascades, 4);
    std::set<std::pair<uint32_t, uint32_t>> corners;
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(info.resolution[c], 512u);
        corners.insert({info.atlasX[c], info.atlasY[c]});
    }
    // Comparing a set leaves open which cascade gets which quarter, but two cascades in the same
    // corner would make it too small.
    EXPECT_EQ(corners, (std::set<std::pair<uint32_t, uint32_t>>{{0, 0}, {512, 0}, {0, 512}, {512, 512}}));
    EXPECT_EQ(list->getSpotLights()[0].shadow, nullptr);
    EXPECT_EQ(list->getShadowLightEnvironment() & 1u, 1u);

    // Without an atlas, with shadows not allowed or a quality of 0 nobody gets a map.
    for (int variant = 0; variant < 3; ++variant) {
        // Variant 0 removes the atlas, variant 1 passes false to finish and variant 2 sets the
        // quality to 0. Atlas and quality are assigned anew in each round, so only one condition
        // is off at a time.
        context->shadowAtlas = variant == 0 ? nullptr : atlas.get();
        profile.settings.shadowQuality = variant == 2 ? 0.0f : 1.0f;
        auto other = begin();
        other->addLight(light({LightSource::Spot, 10, true, 64}), at(Vector3()), 1.0f);
        other->finish(variant != 1, nullptr);
        EXPECT_TRUE(other->getShadowLights().empty()) << variant;
        EXPECT_EQ(other->getShadowLightEnvironment(), 0u) << variant;
    }
}

TEST_F(LightListFixture, NoLightsGiveZeroAttributesAndAOneTexelTexture)
{
    auto list = begin();
    list->finish(true, nullptr);
    EXPECT_EQ(list->getLightEnvironment(), 0u);
    EXPECT_EQ(list->getShadowLightEnvironment(), 0u);
    EXPECT_EQ(list->getSunEntry(), nullptr);
    // Starting from 9 shows that the call writes all three values even when there are no lights.
    uint32_t point = 9, spot = 9, total = 9;
    list->getLightDataOffsets(point, spot, total);
    EXPECT_EQ(point + spot + total, 0u);
    std::unique_ptr<ITextureObject> texture;
    // A texture cannot have a width of 0, so an empty list still gets one texel and there is a
    // texture to bind.
    list->updateLightsTexture(&device, Vector3(), texture, 200, 1, 1, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 1u);
    EXPECT_EQ(texture->getHeight(), 1u);
    EXPECT_EQ(texture->getPixelFormat(), uint32_t(PF_FLOAT_RGBA128));
    ASSERT_FALSE(device.textureNames.empty());
    EXPECT_EQ(device.textureNames.back(), "LightList lights texture");
    EXPECT_EQ(device.textureDescs.back().mipCount, 0);
}

TEST_F(LightListFixture, TheLightsTextureHoldsEachTypesTexels)
{
    makeAtlas(2048);
    const Vector3 camera(10, 20, 30);
    auto list = begin();
    LightSpec sun{LightSource::Directional, 10, true, 512, 2, true};
    // With a white light the stored colour equals the sky's transmittance and can be compared with
    // it directly.
    sun.color = Vector3(1, 1, 1);
    const LightSource& sunLight = light(sun);
    const Matrix44& sunTransform = at(Vector3());
    const LightSource& point = light({LightSource::Point, 20});
    const LightSource& spot = light({LightSource::Spot, 40, true, 256, 1, false, 90.0f});
    list->addLight(sunLight, sunTransform, 1.0f);
    list->addLight(point, at(Vector3(1, 2, 3)), 250.0f); // fade 0.8: 20 units inside its reach of 270
    list->addLight(spot, at(Vector3(-4, 5, 6)), 1.0f);
    list->finish(true, nullptr);
    ASSERT_EQ(list->getShadowedDirectionalCount(), 1u);
    ASSERT_EQ(list->getShadowedSpotCount(), 1u);
    ShadowMapInfo& sunInfo = *list->getDirectionalLights()[0].shadow;
    // The matrix and split distances are written after finish, which assigns the shadow info, and
    // before the texture is built from it. Sixteen different values make a swapped row and column
    // visible.
    for (int i = 0; i < 16; ++i)
        sunInfo.matrix[1].m[i] = static_cast<float>(i + 1);
    sunInfo.splitDistances[0] = 30;
    sunInfo.splitDistances[1] = 90;

    uint32_t pointOffset = 0, spotOffset = 0, total = 0;
    list->getLightDataOffsets(pointOffset, spotOffset, total);
    // The sun takes 2 texels of its own, 1 for split distances and 3 for each of its 2 maps, 9 in
    // all. The point light adds 2 and the spot 4 plus 4 for its map, giving offsets 9 and 11 and a
    // total of 19.
    EXPECT_EQ(pointOffset, 2u + 1u + 2u * 3u);
    EXPECT_EQ(spotOffset, pointOffset + 2u);
    EXPECT_EQ(total, spotOffset + 8u);

    std::unique_ptr<ITextureObject> texture;
    list->updateLightsTexture(&device, camera, texture, 200.0f, 1.0f, 1.0f, 1.0f);
    ASSERT_NE(texture, nullptr);
    // The width is 32 for 19 texels, and the 40 texels of the larger frame below give 64: it is
    // rounded up to a power of two.
    EXPECT_EQ(texture->getWidth(), 32u);
    const Vector4* t = texels(texture.get());
    // The sun: its z axis and shadow far distance, its colour through the sky.
    EXPECT_EQ(t[0], Vector4(0, 0, 1, 120));
    Vector3 direction;
    sunLight.getScatteringDirection(direction);
    const Vector3 sky = AtmosphereUtil::computeTransmittance(direction, camera.y, 200.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(t[1].x, sky.x);
    EXPECT_FLOAT_EQ(t[1].z, sky.z);
    // The air takes more from blue than from red, so a white sun ends up warmer.
    EXPECT_LT(t[1].z, t[1].x);
    EXPECT_EQ(t[2], Vector4(30, 90, 0, 0));
    // Map 1's three columns, w made camera-relative: column 0 is (1, 5, 9) with 13.
    EXPECT_EQ(t[6], Vector4(1, 5, 9, 10 * 1 + 20 * 5 + 30 * 9 + 13));
    EXPECT_EQ(t[8], Vector4(3, 7, 11, 10 * 3 + 20 * 7 + 30 * 11 + 15));
    // The point light.
    EXPECT_EQ(t[pointOffset], Vector4(1 - 10, 2 - 20, 3 - 30, 1.0f / 20.0f));
    EXPECT_FLOAT_EQ(t[pointOffset + 1].x, 0.8f);
    EXPECT_FLOAT_EQ(t[pointOffset + 1].y, 0.4f);
    // The spot light: position, minus its z axis with the inner cosine, colour with the
    // outer cosine, the shadow flag, then its map's four columns.
    EXPECT_EQ(t[spotOffset], Vector4(-4 - 10, 5 - 20, 6 - 30, 1.0f / 40.0f));
    EXPECT_EQ(t[spotOffset + 1], Vector4(0, 0, -1, spot.getConeCosInner()));
    EXPECT_EQ(t[spotOffset + 2], Vector4(1, 0.5f, 0.25f, spot.getConeCosOuter()));
    EXPECT_FLOAT_EQ(spot.getConeCosOuter(), std::cos(45.0f * 3.14159265f / 180.0f));
    EXPECT_EQ(t[spotOffset + 3].w, 1.0f);
    // This map's matrix was left as the identity, so making it camera-relative only adds the
    // camera's x of 10 to the first column. The fourth column, (0, 0, 0, 1), is unchanged.
    EXPECT_EQ(t[spotOffset + 4], Vector4(1, 0, 0, 10));
    EXPECT_EQ(t[spotOffset + 7], Vector4(0, 0, 0, 1));

    // The texture only grows: a smaller frame reuses it, a larger one replaces it.
    ITextureObject* first = texture.get();
    // Taken while one lights texture is alive. After the replacement the count must be the same,
    // so the larger texture's creation is balanced by the release of the old one.
    const int32_t liveBefore = *device.liveTextures;
    list->beginFrame();
    list->finish(true, nullptr);
    list->updateLightsTexture(&device, camera, texture, 200.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(texture.get(), first);
    list->beginFrame();
    // Twenty point lights at 2 texels each need 40, more than the 32 available.
    for (int i = 0; i < 20; ++i)
        list->addLight(light({LightSource::Point, 20}), at(Vector3()), 1.0f);
    list->finish(true, nullptr);
    list->updateLightsTexture(&device, camera, texture, 200.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(texture->getWidth(), 64u);
    EXPECT_EQ(*device.liveTextures, liveBefore); // the old one went
}

TEST_F(LightListFixture, ShadowLightsGetTheirBiasedRasterizerStatesAndTheProfileIsReadEachFrame)
{
    makeAtlas(2048);
    auto list = begin();
    EXPECT_EQ(list->getMaxShadowLights(), 4u);
    list->addLight(light({LightSource::Directional, 10, true, 512}), at(Vector3()), 1.0f);
    list->addLight(light({LightSource::Spot, 10, true, 512}), at(Vector3()), 1.0f);
    list->finish(true, nullptr);
    // Must follow finish, since it goes through the shadow lights chosen there. The directional
    // light and the spot get different states, and the context's cache ends up holding exactly
    // these two.
    list->createShadowRasterizerStates(&device);
    ASSERT_EQ(list->getShadowLights().size(), 2u);
    for (const LightEntry* entry : list->getShadowLights())
        EXPECT_NE(entry->shadow->rasterizerState, nullptr);
    EXPECT_NE(list->getShadowLights()[0]->shadow->rasterizerState, list->getShadowLights()[1]->shadow->rasterizerState);
    EXPECT_EQ(context->getNumCachedRasterizerStates(), 2u);

    // The new limit is picked up by beginFrame, which also clears the shadow lights and counts of
    // the previous frame.
    profile.settings.maxNumShadowLights = 1;
    list->beginFrame();
    EXPECT_EQ(list->getMaxShadowLights(), 1u);
    EXPECT_TRUE(list->getShadowLights().empty());
    EXPECT_EQ(list->getShadowedDirectionalCount(), 0u);
}

// Resolutions from scene files that no atlas can hold leave their light unshadowed.
TEST_F(LightListFixture, UnusableShadowResolutionsLeaveTheLightUnshadowed)
{
    makeAtlas(1024);
    // Covers zero, negative values, a size larger than the atlas and both ends of the integer
    // range, where doubling, squaring or negating would overflow.
    const int32_t resolutions[] = {0, -5, 2048, std::numeric_limits<int32_t>::max(),
                                   std::numeric_limits<int32_t>::min()};
    for (const int32_t resolution : resolutions) {
        auto list = begin();
        // This light has the higher key, 9 against 8, so it is considered first. Its failure must
        // neither use up a shadow slot nor keep the valid 256 map of the next light from being
        // placed.
        list->addLight(light({LightSource::Spot, 10, true, resolution}), at(Vector3()), 1.0f);
        list->addLight(light({LightSource::Spot, 10, true, 256}), at(Vector3()), 2.0f);
        list->finish(true, nullptr);
        ASSERT_EQ(list->getShadowLights().size(), 1u) << resolution;
        EXPECT_EQ(list->getShadowLights()[0]->shadow->resolution[0], 256u) << resolution;
        EXPECT_EQ(list->getShadowedSpotCount(), 1u) << resolution;
    }
}

TEST_F(LightListFixture, TheFocusShapeAloneAsksForAFocusMap)
{
    makeAtlas(4096);
    int shape = 0;
    for (const bool withShape : {true, false}) {
        SCOPED_TRACE(withShape ? "with a focus shape" : "without");
        // No focus box is set in this test, so the shape pointer is the only thing that changes
        // between the two rounds. As with the box above, it points at a plain int and only stands
        // for not being null.
        context->shadowFocusShape = withShape ? reinterpret_cast<const BxShape*>(&shape) : nullptr;
        auto list = begin();
        list->addLight(light({LightSource::Directional, 10, true, 1024, 2}), at(Vector3()), 1.0f);
        list->finish(true, nullptr);
        ASSERT_EQ(list->getShadowLights().size(), 1u);
        EXPECT_EQ(list->getShadowLights()[0]->shadow->hasFocusBox, withShape ? 1 : 0);
    }
    // The pointer refers to a local variable, so it must not stay in the context beyond this test.
    context->shadowFocusShape = nullptr;
}
