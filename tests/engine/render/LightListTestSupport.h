/*
 * Sets up what surrounds a LightList in a test: a current scalability profile, a render context on
 * a recording device, and storage that keeps lights, transforms and the shadow atlas alive until
 * the test ends. A test turns a LightSpec into a LightSource with light(), places it with at(),
 * and takes from begin() a list whose frame has already been started.
 */
#pragma once

// The profile, render context, lights and transforms that light-list tests build on.

#include "base/3d/PixelFormatUtil.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/LightList.h"
#include "engine/render/RenderContext.h"
#include "engine/scene/LightSource.h"
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace test
{
struct LightSpec
{
    uint32_t type = LightSource::Point;
    float range = 10.0f;
    bool castShadow = false;
    int32_t resolution = 512;
    uint32_t splits = 1;
    bool scattering = false;
    float coneAngle = 60.0f;
    Vector3 color = Vector3(1, 0.5f, 0.25f);
};

// A profile, a render context and the lights of one test; the profile is the current one
// while the fixture lives.
class LightListFixture : public ::testing::Test
{
protected:
    // The profile is filled and made current before the RenderContext is built, so whatever the
    // context's constructor reads of it already holds these values.
    LightListFixture()
    {
        profile.settings.maxNumLights = 64;
        profile.settings.maxNumShadowLights = 4;
        profile.settings.shadowQuality = 1.0f;
        HardwareScalability::setCurrent(&profile);
        context = std::make_unique<RenderContext>(&device, nullptr, nullptr);
        context->shadowQuality = 1.0f;
    }
    // The body runs before the members are destroyed, so the current pointer is cleared while the
    // profile it names still exists.
    ~LightListFixture() override { HardwareScalability::setCurrent(nullptr); }

    const LightSource& light(const LightSpec& s)
    {
        const float splits[4] = {10, 20, 30, 40};
        lights.push_back(std::make_unique<LightSource>("light", s.type, s.color, true, true, s.castShadow,
                                                       s.resolution, 0.001f, 1.5f, 0.01f, s.range, s.coneAngle,
                                                       1.0f, 120.0f, 200.0f, false, 1, s.splits, splits,
                                                       s.scattering));
        return *lights.back();
    }
    const Matrix44& at(const Vector3& position)
    {
        transforms.emplace_back();
        transforms.back().setTranslation(position);
        return transforms.back();
    }
    void makeAtlas(uint32_t size)
    {
        TextureObjectDesc desc;
        desc.width = desc.height = size;
        desc.pixelFormat = PF_DEPTH32;
        atlas = device.createTexture(desc);
        context->shadowAtlas = atlas.get();
    }
    std::unique_ptr<LightList> begin()
    {
        auto list = std::make_unique<LightList>(*context);
        list->beginFrame();
        list->setMaxLightDistance(250.0f);
        return list;
    }

    // Members are destroyed from the bottom up, so the texture and the context go before the
    // device they were made with.
    RecordingRenderDevice device;
    HardwareScalability profile;
    std::unique_ptr<RenderContext> context;
    std::unique_ptr<ITextureObject> atlas;
    std::deque<std::unique_ptr<LightSource>> lights;
    // A deque does not move its elements when it grows at the end, so references handed out by
    // at() survive later calls.
    std::deque<Matrix44> transforms;
};

inline const Vector4* texels(ITextureObject* texture)
{
    return reinterpret_cast<const Vector4*>(recorded(texture)->getLevel(0, 0)->data());
}
} // namespace test
