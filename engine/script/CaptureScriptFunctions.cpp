#include "engine/script/CaptureScriptFunctions.h"

#include "base/2d/ImageUtilCodecs.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/render/IRenderWindow.h"
#include "base/render/RenderDeviceManager.h"
#include "engine/script/WorldScriptContext.h"

#include <cstdint>
#include <memory>
#include <new>

namespace CaptureScriptFunctions
{
using T = Value::Type;
const MethodDeclaration saveScreenshot({T::BoolType}, {T::StringType});
} // namespace CaptureScriptFunctions

namespace
{
// Devices whose back buffers are stored top row first.
bool storesRowsTopDown(RenderDeviceType type)
{
    return type == RENDER_DEVICE_D3D11 || type == RENDER_DEVICE_METAL || type == RENDER_DEVICE_VULKAN;
}

void Global_saveScreenshot(MethodInvocation& inv)
{
    inv.ret[0].setBool(false);
    const char* filename = inv.arg[0].s;
    LogManager& log = LogManager::getInstance();
    IRenderWindow* window = WorldScriptContext::get().renderWindow;
    const uint32_t width = window != nullptr ? window->getWidth() : 0;
    const uint32_t height = window != nullptr ? window->getHeight() : 0;
    const uint32_t size = window != nullptr ? window->getBackBufferSize(PF_BYTE_RGB24) : 0;
    // The buffer must hold exactly the rows the image names, or the writer would read past it.
    if (width == 0 || height == 0 || uint64_t(width) * height * 3 != size) {
        log.printError("Error: could not write file '%s'\n", filename);
        return;
    }
    // Zero-filled: a read-back that fails (nothing presented yet) leaves a black image rather
    // than whatever the heap held.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[size]());
    if (!pixels) {
        log.printError("Error: could not write file '%s'\n", filename);
        return;
    }
    window->readBackBuffer(pixels.get(), 0, PF_BYTE_RGB24);

    ImageData image;
    image.width = width;
    image.height = height;
    image.numChannels = 3;
    image.componentType = ImageComponentType::UNSIGNED_BYTE;
    image.imageFormat = ImageFormat::RGB;
    image.dataSize = size;
    image.data = pixels.get();
    image.flipRequest = storesRowsTopDown(RenderDeviceManager::getInstance().getDeviceType()) ? 0 : 1;
    if (!ImageUtil::saveImage(filename, image)) {
        log.printError("Error: could not write file '%s'\n", filename);
        return;
    }
    log.printInfo("Info: Wrote file '%s'\n", filename);
    inv.ret[0].setBool(true);
}
} // namespace

SCRIPT_GLOBAL_FUNCTION(saveScreenshot, CaptureScriptFunctions::saveScreenshot)
