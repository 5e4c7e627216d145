// A web image's body is whatever the server sent. The input is that body: it arrives for a
// web image overlay's URL, the overlay shows it through getTexture (decoding it at most once)
// and draws through the overlay renderer on the recording device, whose textures copy every
// byte their description promises, so a short picture shows as a bad read.
#include "base/3d/PixelFormatUtil.h"
#include "base/render/TextureObjectDesc.h"
#include "engine/render/Overlay.h"
#include "engine/render/SceneRenderer.h"
#include "engine/render/Texture.h"
#include "engine/render/TextureOverlayRenderer.h"
#include "engine/render/WebImageOverlay.h"
#include "engine/resource/ResourceTypeId.h"
#include "platform/ios/WebResourceManager.h"
#include "tests/support/FakeShaderManager.h"
#include "tests/support/RecordingRenderDevice.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct Renderers
{
    Renderers()
    {
        shaders.addProgram("overlay.cg:0", {}, {});
        shaders.addProgram("overlayArrayTexture.cg:0", {}, {});
        shaders.addProgram("videoOverlay.cg:0", {}, {});
        // Keeps the pictures of large inputs small.
        device.maxTextureDimension = 2048;
        overlays = std::make_unique<TextureOverlayRenderer>(&device);
        scene = std::make_unique<SceneRenderer>(&device, nullptr, 25, 1.0f, 1.0f);
        Overlay::setRenderers(overlays.get(), scene.get());
    }
    test::FakeShaderManager shaders;
    test::RecordingRenderDevice device;
    std::unique_ptr<TextureOverlayRenderer> overlays;
    std::unique_ptr<SceneRenderer> scene;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Renderers renderers;
    // A new URL each run, on a closed loopback port: its download fails at once, and the body
    // handed over below stands.
    static uint64_t run = 0;
    const std::string address = "http://127.0.0.1:9/picture" + std::to_string(run++);
    const char* const url = address.c_str();
    TextureObjectDesc desc;
    desc.width = desc.height = 2;
    desc.pixelFormat = PF_BYTE_RGBA32;
    auto* placeholder = new Texture("placeholder", ResourceTypeTexture,
                                    renderers.device.createTexture(desc).release(), true);
    placeholder->addReference();
    WebResourceManager& web = WebResourceManager::getInstance();
    {
        WebImageOverlay overlay(url, placeholder, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);
        if (overlay.getTexture() != placeholder->getTextureObject())
            abort();
        if (!web.completeResource(url, std::vector<uint8_t>(data, data + size)))
            abort();
        ITextureObject* shown = overlay.getTexture();
        // Decoded once: asking again answers the same texture.
        if (overlay.getTexture() != shown || shown == nullptr)
            abort();
        overlay.render(renderers.scene->getRenderContext());
        renderers.overlays->flush(renderers.scene->getRenderContext());
    }
    if (web.getReferenceCount(url) != 0)
        abort();
    web.flushCache();
    return 0;
}
