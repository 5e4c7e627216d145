// Whole frames of the scene renderer with the floats a script or a settings file could hand
// it: the viewport fractions, the resolution scales of resize, the shadow quality and base
// size, the display's size and aspect ratio and the camera's planes. Sizes past what the
// device holds must be refused, never converted out of range or allocated.
#include "base/render/Display2D.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/OverlayRenderManager.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/scene/CullingWorld.h"
#include "engine/scene/TransformGroup.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"
#include "fuzz/FuzzValueReader.h"

#include <cstring>
#include <memory>

namespace
{
using Reader = fuzz::Reader;

class FuzzDisplay : public Display2D
{
public:
    FuzzDisplay(uint32_t width, uint32_t height, float aspect) : Display2D(width, height, aspect, 0, false) {}
    void beginFrame(IRenderDevice&) override {}
    void endFrame(IRenderDevice&) override {}
    void bindView(IRenderDevice&, uint32_t, int32_t) override {}
    void endView(IRenderDevice&, uint32_t) override {}
};

// Small limits keep every texture the frame may make small.
class SmallDevice : public test::RecordingRenderDevice
{
public:
    SmallDevice() { maxTextureDimension = 512; }
    uint32_t getMaxTextureSize() const override { return 256; }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static test::FakeShaderManager shaders;
    Reader in(data, size);
    HardwareScalability profile;
    profile.settings.shadowQuality = in.number();
    profile.settings.shadowMapSize = in.word();
    profile.settings.reflectionMapRatio = in.number();
    HardwareScalability::setCurrent(&profile);
    {
        SmallDevice device;
        SceneRenderer renderer(&device, nullptr, 25, in.number(), in.number());
        TransformGroup root("RootNode");
        Camera camera("camera", (in.byte() & 1) != 0, in.number(), in.number(), in.number(), in.number());
        renderer.setRootNode(&root);
        renderer.setCamera(&camera);
        for (int frame = 0; frame < 4 && !in.empty(); ++frame) {
            // Display sides up to 1023 pixels: the scales decide whether that passes the limit.
            const uint32_t width = in.word() & 0x3FF, height = in.word() & 0x3FF;
            FuzzDisplay display(width, height, in.number());
            renderer.setViewport(in.number(), in.number(), in.number(), in.number());
            if ((in.byte() & 1) != 0)
                renderer.resize(in.number(), in.number());
            profile.settings.shadowQuality = in.number();
            renderer.prepareFrame(&display, false);
            renderer.renderDisplay(&display, true);
            renderer.compositeDisplays(&display);
        }
        renderer.setRootNode(nullptr);
    }
    CullingWorld::getInstance().setSceneRoot(nullptr);
    OverlayRenderManager::getInstance().releaseResources();
    HardwareScalability::setCurrent(nullptr);
    return 0;
}
