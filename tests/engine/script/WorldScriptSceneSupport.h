#pragma once

// The scene the world script suites load with loadU3MFile (tests/support/WorldScriptFixture.h),
// through the real script system, with a scene renderer on the recording device. The script
// sees the fixture's nodes as globals: scene (the loaded root), p ("parent" at (10, 0, 0)), a, wheel, Wheel, g (the
// grandchild "wheel" under a), spline (at (100, 0, 0)), s1 and s2 (two shapes sharing the
// custom-shader material "painted" with "colorScale"), split (a split shape), box (a
// dynamic box), cam (a camera at (0, 0, 10)) and spot (a spot light).

#include "engine/material/MaterialManager.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureDesc.h"
#include "engine/render/TextureUtil.h"
#include "engine/resource/GenericResourceDescLoader.h"
#include "engine/resource/ResourceManager.h"
#include "engine/resource/ResourceTypeId.h"
#include "engine/render/SceneRenderer.h"
#include "engine/resource/StreamManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/MeshSplitManager.h"
#include "engine/scene/U3MStreamingManager.h"
#include "engine/script/WorldScriptContext.h"
#include "tests/engine/app/ScriptObjectTestSupport.h"
#include "tests/engine/scene/U3MTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/WorldScriptFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace worldtest
{
inline const char* const FixtureShader = worldfixture::Shader;

inline std::string fixtureFile()
{
    return worldfixture::sceneFile();
}

class WorldSceneTest : public test::ScriptObjectTest
{
public:
    void SetUp() override
    {
        test::ScriptObjectTest::SetUp();
        // Textures load as the engine loads them, made on the recording device.
        ResourceManager::getInstance().addLoader(std::make_unique<GenericResourceDescLoader<Texture, TextureDesc>>(
            ResourceTypeTexture, &TextureUtil::findPreferredFile));
        s_device = &device;
        ResourceManager::setStreamDevicesSource([] {
            ResourceManager::StreamDevices devices;
            devices.renderDevice = s_device;
            return devices;
        });
        MeshSplitManager::getInstance().resetSplitShapes();
        renderer = std::make_unique<SceneRenderer>(&device, nullptr, 25, 1.0f, 1.0f);
        defaultCamera = new Camera("default", false, 1.0f, 0.1f, 100.0f, 1.0f);
        renderer->setDefaultCamera(defaultCamera);
        WorldScriptContext::set(renderer.get());
        ASSERT_TRUE(test::writeFile(dir.file("shader.xml"), FixtureShader));
        const std::string scene = dir.file("world.u3m");
        ASSERT_TRUE(test::writeFile(scene, fixtureFile()));
        ASSERT_TRUE(scenetest::xmllintAccepts(scene));
        ASSERT_TRUE(scenetest::xmllintAccepts(dir.file("shader.xml")));
        test::LogCapture log;
        ASSERT_TRUE(run("scene = loadU3MFile(DIR .. '/world.u3m')"
                        " p = getChild(scene, 'parent') a = getChild(p, 'a') wheel = getChild(p, 'wheel')"
                        " Wheel = getChild(p, 'Wheel') g = getChild(a, 'wheel') spline = getChild(scene, 'spline')"
                        " s1 = getChild(scene, 's1') s2 = getChild(scene, 's2') split = getChild(scene, 'split')"
                        " box = getChild(scene, 'box') cam = getChild(scene, 'camera')"
                        " spot = getChild(scene, 'spot')"));
        ASSERT_TRUE(isTrue("scene ~= 0 and g ~= 0 and g ~= wheel and spline ~= 0 and s2 ~= 0 and split ~= 0"
                           " and box ~= 0 and cam ~= 0 and spot ~= 0"))
            << "errors: " << log.errors.size() << (log.errors.empty() ? "" : log.errors[0]);
        loadMessages = log.errors;
    }

    void TearDown() override
    {
        run("if scene ~= 0 and entityExists(scene) then delete(scene) end");
        U3MStreamingManager::destroyInstance();
        StreamManager::getInstance().finishAll();
        WorldScriptContext::clear();
        CullingWorld::getInstance().setSceneRoot(nullptr);
        renderer.reset();
        delete defaultCamera;
        ResourceManager::setStreamDevicesSource(nullptr);
        s_device = nullptr;
        test::ScriptObjectTest::TearDown();
    }

    // Entity ids the script holds under the global.
    uint32_t id(const std::string& global) { return static_cast<uint32_t>(number(global)); }

    static inline test::RecordingRenderDevice* s_device = nullptr;
    test::RecordingRenderDevice device;
    std::unique_ptr<SceneRenderer> renderer;
    Camera* defaultCamera = nullptr;
    std::vector<std::string> loadMessages;
};
} // namespace worldtest
