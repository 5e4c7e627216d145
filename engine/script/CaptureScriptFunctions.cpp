/*
 * Scripts take pictures here, either by reading back the window or by rendering the scene again
 * into targets made for one capture. A rendered capture parses its options, checks the size,
 * creates the targets, renders through renderView, reads the pixels into a zeroed buffer and
 * describes that buffer to the image writer. The cube map path repeats the render for six faces
 * with one set of targets, moving the scene's own camera and restoring it afterwards. Buffer size,
 * read-back format and image description are derived separately from the same options and have to
 * agree.
 */
#include "engine/script/CaptureScriptFunctions.h"

#include "base/2d/ImageUtilCodecs.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/log/LogManager.h"
#include "base/math/Matrix44.h"
#include "base/render/IRenderDevice.h"
#include "base/render/IRenderWindow.h"
#include "base/render/ITextureObject.h"
#include "base/render/RenderDeviceManager.h"
#include "base/render/RenderUtil.h"
#include "base/string/StringUtil.h"
#include "engine/profile/HardwareScalability.h"
#include "engine/render/PostFxRenderer.h"
#include "engine/render/ReflectionMapSet.h"
#include "engine/render/RenderController.h"
#include "engine/render/RenderPass.h"
#include "engine/render/RenderView.h"
#include "engine/render/SceneRenderer.h"
#include "engine/scene/Camera.h"
#include "engine/script/WorldScriptContext.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace CaptureScriptFunctions
{
using T = Value::Type;
constexpr int32_t I = T::IntType;
constexpr int32_t F = T::FloatType;
constexpr int32_t S = T::StringType;
constexpr int32_t B = T::BoolType;
const MethodDeclaration saveScreenshot({T::BoolType}, {T::StringType});
// In order: file name, width, height, aspect ratio, options, samples, four clear colour values,
// two effect parameters, the depth of field flag and a third parameter. The handler reads them by
// these positions.
const MethodDeclaration renderScreenshot({B}, {S, I, I, F, S, I, F, F, F, F, I, I, B, I});
const MethodDeclaration render360Screenshot({B}, {S, I, S, I, F, F, F, F, I, B, I, I});
const MethodDeclaration renderEnvProbe({B}, {I, I, I, I, S});
} // namespace CaptureScriptFunctions

namespace
{
using namespace CaptureScriptFunctions;

// The renderer's initial object masks, which its screenshots render with.
constexpr uint32_t ShapeMask = 0xFF;
// Shares no bits with ShapeMask: lights use bits 16 to 23, shapes bits 0 to 7.
constexpr uint32_t LightMask = 0xFF0000;
// Lit, with shadows, post-processing and reflections: the main view's flags.
constexpr uint32_t ViewFlags = 0x37;
constexpr uint32_t PassFlags = RenderPass::FlagLit | RenderPass::FlagPostProcessing;
// The effect settings come from script integers; past these they only cost time.
constexpr int32_t MaxEffectParameter = 64;
constexpr int32_t MaxSamples = 16;
// Half of pi. At an aspect ratio of 1, six views of this angle meet at their edges and cover every
// direction.
constexpr float QuarterTurnFov = 1.5707964f;
// Indexed by the face number given to getCubeFaceMatrix, so the order here decides which picture
// gets which file name.
const char* const FaceNames[6] = {"right", "left", "up", "down", "back", "front"};

ViewRenderer& customViewRenderer()
{
    // A local static is constructed on first use, so setViewRenderer works even when called while
    // other globals are still being initialised.
    static ViewRenderer renderer;
    return renderer;
}

// The frame of one view as the scene renderer renders into targets: the camera's view, one
// target set of the post-processing renderer's targets cleared to the colour, one pass.
void renderWithController(CaptureView& view)
{
    IRenderDevice* device = view.renderer.getDevice();
    if (device == nullptr)
        return;
    ITextureObject* color = view.postFx.getColorTarget();
    const uint32_t width = color != nullptr ? color->getWidth() : 0;
    const uint32_t height = color != nullptr ? color->getHeight() : 0;
    // The matrices computed next and the world matrix handed to the view and the pass all depend
    // on this, so it has to come first.
    view.camera.updateWorldTransformation();
    Matrix44 viewMatrix, projection;
    SceneRenderer::computeCameraMatrices(view.camera, view.aspectRatio, viewMatrix, projection);

    RenderController controller(device, &view.renderer.getRenderContext());
    controller.beginFrame();
    // The view and the pass below get the same matrices and clip distances; change them together
    // or the two will disagree about what is visible.
    RenderView* cameraView = controller.addView(nullptr, ViewFlags, ShapeMask, LightMask, width, height);
    cameraView->setFromWorld(view.camera.getWorldMatrix(), projection, nullptr, view.camera.getNearClip(),
                             view.camera.getFarClip());
    RenderTargetDesc targets;
    targets.colorTexture = color;
    targets.colorResolveTexture = view.postFx.getColorResolveTarget();
    targets.depthTexture = view.postFx.getDepthTarget();
    targets.depthResolveTexture = view.postFx.getDepthTexture();
    // Depth is cleared to 1.0 along with the colour.
    RenderTargetSet* set = controller.addTargetSet(targets, view.clearColor, 1.0f);
    RenderPass* pass = controller.addPass(set, PassFlags, 0, "Render display plane 0", cameraView);
    pass->postFx = &view.postFx;
    pass->reflectionMaps = &view.reflections;
    // The cube map path uses one reflection set for six renders, so the count has to start again
    // for each view.
    view.reflections.resetCount();
    pass->setViewport(0, 0, width, height);
    pass->setFromWorld(view.camera.getWorldMatrix(), projection, nullptr, view.camera.getNearClip(),
                       view.camera.getFarClip());
    controller.execute(nullptr);
}

void renderView(CaptureView& view)
{
    // An installed renderer replaces the built-in frame completely; nothing of
    // renderWithController runs then.
    if (customViewRenderer())
        customViewRenderer()(view);
    else
        renderWithController(view);
}

// The lower bound matters as much as the upper one, because callers cast the result to unsigned:
// -1 becomes 0 instead of a huge number, and 100 becomes 64 with the effect limit.
int32_t clampParameter(int32_t value, int32_t high) { return std::clamp(value, 0, high); }

// Targets for one capture, with the renderer they render with.
struct CaptureTargets
{
    // The capture owns both objects, while a CaptureView only refers to them. This struct
    // therefore has to outlive every view rendered with it.
    std::unique_ptr<PostFxRenderer> postFx;
    std::unique_ptr<ReflectionMapSet> reflections;
};

// Fills out and returns true, or logs the failure and returns false with out.postFx empty.
bool makeTargets(IRenderDevice& device, uint32_t width, uint32_t height, const CaptureSettings& settings,
                 const char* name, uint32_t reflectionFormat, CaptureTargets& out)
{
    const CaptureOptions& options = settings.options;
    PostFxConfig config;
    config.bloomLevels = static_cast<uint32_t>(clampParameter(settings.targetParam1, MaxEffectParameter));
    config.bloomKernelRadius = 5;
    config.ssaoQuality = static_cast<uint32_t>(clampParameter(settings.targetParam2, MaxEffectParameter));
    config.depthOfField = settings.targetFlag;
    config.cloudQuality = static_cast<uint32_t>(clampParameter(settings.targetParam3, MaxEffectParameter));
    // Taken from the current hardware settings, not from the script's arguments.
    config.fixedExposure = HardwareScalability::getCurrent().settings.postFxSwitchA;
    // At least one sample is asked for: the 0 that renderEnvProbe sets becomes 1, and a script's
    // 40 becomes 16.
    const uint32_t samples = static_cast<uint32_t>(std::clamp(settings.targetSamples, 1, MaxSamples));

    out.postFx = std::make_unique<PostFxRenderer>(device, nullptr, 0);
    // A program that did not load leaves the effects out; only missing targets stop the capture.
    out.postFx->setupRenderTargets(width, height, getTargetFormat(options), options.raw && !options.hdr, PF_DEPTH32,
                                   samples, name, config);
    // The size must match exactly, because the pixel buffer is sized from the requested width and
    // height while the read-back follows the target. A larger target would write past the buffer.
    ITextureObject* color = out.postFx->getColorResolveTarget();
    if (out.postFx->getColorTarget() == nullptr || color == nullptr || color->getWidth() != width ||
        color->getHeight() != height) {
        LogManager::getInstance().printError("Error: Cannot create screenshot targets of %u x %u\n", width, height);
        out.postFx.reset();
        return false;
    }
    out.reflections =
        std::make_unique<ReflectionMapSet>(&device, width, height, 0, reflectionFormat, false, PF_DEPTH32, 1.0f);
    return true;
}

// Raw captures read the final target; the others are not processed for textures yet and
// stay black.
void readFinalTarget(const CaptureTargets& targets, const CaptureOptions& options, uint8_t* buffer)
{
    if (!options.raw)
        return;
    // Cannot be null here, since makeTargets refuses a capture without a resolve target.
    ITextureObject* target = targets.postFx->getColorResolveTarget();
    target->readPixels(buffer, 0, 0, getReadBackFormat(options));
}

ImageData describeImage(uint32_t width, uint32_t height, const CaptureOptions& options, uint8_t* data, uint32_t size)
{
    // The image only points at the caller's buffer, which must stay alive until the file has been
    // written.
    ImageData image;
    image.width = width;
    image.height = height;
    image.numChannels = options.alpha ? 4 : 3;
    image.componentType = options.hdr ? ImageComponentType::SIGNED_FLOAT : ImageComponentType::UNSIGNED_BYTE;
    image.imageFormat = options.alpha ? ImageFormat::RGBA : ImageFormat::RGB;
    image.dataSize = size;
    image.data = data;
    const RenderDeviceType type = RenderDeviceManager::getInstance().getDeviceType();
    // D3D11, Metal and Vulkan pictures are written in the row order they are read in; any other
    // device type asks the writer to flip them.
    image.flipRequest =
        type == RENDER_DEVICE_D3D11 || type == RENDER_DEVICE_METAL || type == RENDER_DEVICE_VULKAN ? 0 : 1;
    return image;
}

uint32_t deviceMaxSide(const IRenderDevice& device)
{
    // A side must respect both limits, so the smaller one counts.
    return std::min(device.getMaxTextureDimension(), device.getMaxTextureSize());
}

std::unique_ptr<uint8_t[]> zeroedBuffer(uint32_t size)
{
    // The trailing parentheses zero the array, and nothrow turns a failed allocation into a null
    // pointer that callers test.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]());
}

// Returns false every time, so a caller can log and fail in a single statement.
bool refuseSize(int32_t width, int32_t height, uint32_t maxSide)
{
    LogManager::getInstance().printError("Error: Cannot render a screenshot of %d x %d (sides 1 to %u)\n", width,
                                         height, maxSide);
    return false;
}

bool writeImage(const std::string& filename, const ImageData& image)
{
    LogManager& log = LogManager::getInstance();
    if (!ImageUtil::saveImage(filename.c_str(), image)) {
        log.printError("Error: could not write file '%s'\n", filename.c_str());
        return false;
    }
    log.printInfo("Info: Wrote file '%s'\n", filename.c_str());
    return true;
}

// Both capture calls take the options, the sample count and the four view values in a row.
CaptureSettings readSettings(const MethodInvocation& inv, uint32_t optionsArg)
{
    // The block starts at a different argument in each call. With optionsArg 4 the samples are
    // argument 5 and the colour 6 to 9; with optionsArg 2 they are 3 and 4 to 7.
    CaptureSettings settings;
    settings.options = parseOptions(inv.arg[optionsArg].s);
    settings.targetSamples = inv.arg[optionsArg + 1].i;
    for (uint32_t i = 0; i < 4; ++i)
        settings.clearColor[i] = inv.arg[optionsArg + 2 + i].f;
    return settings;
}

void Global_saveScreenshot(MethodInvocation& inv)
{
    // Failure is the answer until the file has been written, so every early return reports false.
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
    std::unique_ptr<uint8_t[]> pixels = zeroedBuffer(size);
    if (!pixels) {
        log.printError("Error: could not write file '%s'\n", filename);
        return;
    }
    window->readBackBuffer(pixels.get(), 0, PF_BYTE_RGB24);
    const ImageData image = describeImage(width, height, CaptureOptions(), pixels.get(), size);
    if (!ImageUtil::saveImage(filename, image)) {
        log.printError("Error: could not write file '%s'\n", filename);
        return;
    }
    log.printInfo("Info: Wrote file '%s'\n", filename);
    inv.ret[0].setBool(true);
}

void Global_renderScreenshot(MethodInvocation& inv)
{
    inv.ret[0].setBool(false);
    SceneRenderer* renderer = WorldScriptContext::get().sceneRenderer;
    Camera* camera = renderer != nullptr ? renderer->getCamera() : nullptr;
    IRenderDevice* device = renderer != nullptr ? renderer->getDevice() : nullptr;
    if (camera == nullptr || device == nullptr)
        return;
    CaptureSettings settings = readSettings(inv, 4);
    settings.targetParam1 = inv.arg[10].i;
    settings.targetParam2 = inv.arg[11].i;
    settings.targetFlag = inv.arg[12].b != 0;
    settings.targetParam3 = inv.arg[13].i;
    const int32_t width = inv.arg[1].i;
    const int32_t height = inv.arg[2].i;
    const uint32_t maxSide = deviceMaxSide(*device);
    // Zero stands for a side out of range as well as for an image whose byte count does not fit in
    // 32 bits.
    const uint32_t size = getImageSize(width, height, settings.options, maxSide);
    if (size == 0) {
        refuseSize(width, height, maxSide);
        return;
    }
    // getImageSize has already refused zero and negative sides, so these casts keep the values.
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    CaptureTargets targets;
    if (!makeTargets(*device, w, h, settings, "Screenshot", getTargetFormat(settings.options), targets))
        return;
    std::unique_ptr<uint8_t[]> pixels = zeroedBuffer(size);
    if (!pixels) {
        LogManager::getInstance().printError("Error: could not write file '%s'\n", inv.arg[0].s);
        return;
    }
    // The target's proportions unless the script names a usable aspect ratio.
    const float value = inv.arg[3].f;
    // Zero, negative, infinite and NaN ratios all fall back to the target's own: 1920 x 1080 gives
    // about 1.78.
    const float aspect = std::isfinite(value) && value > 0.0f ? value : float(w) / float(h);
    CaptureView view{*renderer, *camera, *targets.postFx, *targets.reflections, aspect, settings.clearColor};
    renderView(view);
    if (!settings.options.raw)
        LogManager::getInstance().printError("Error: change screenspace processor to process for textures (WIP)\n");
    readFinalTarget(targets, settings.options, pixels.get());
    const ImageData image = describeImage(w, h, settings.options, pixels.get(), size);
    inv.ret[0].setBool(writeImage(inv.arg[0].s, image));
}

void Global_render360Screenshot(MethodInvocation& inv)
{
    inv.ret[0].setBool(false);
    CaptureSettings settings = readSettings(inv, 2);
    // The order differs from renderScreenshot: here the flag sits between the first and second
    // parameters.
    settings.targetParam1 = inv.arg[8].i;
    settings.targetFlag = inv.arg[9].b != 0;
    settings.targetParam2 = inv.arg[10].i;
    settings.targetParam3 = inv.arg[11].i;
    std::unique_ptr<uint8_t[]> faces[6];
    uint32_t faceBytes = 0;
    if (!renderCubeMapFaces(inv.arg[1].i, settings, faces, faceBytes))
        return;
    const uint32_t side = static_cast<uint32_t>(inv.arg[1].i);
    const char* extension = settings.options.hdr ? "hdr" : "png";
    bool all = true;
    for (uint32_t i = 0; i < 6; ++i) {
        char suffix[16];
        // A name of "sky" gives "sky_right.png" for face 0. The longest suffix has 10 characters,
        // which fits the 16 with its terminator.
        std::snprintf(suffix, sizeof(suffix), "_%s.%s", FaceNames[i], extension);
        const ImageData image = describeImage(side, side, settings.options, faces[i].get(), faceBytes);
        // The write stands before the && so that it runs even after an earlier face has failed.
        // Swapping the operands would skip the remaining files.
        all = writeImage(std::string(inv.arg[0].s) + suffix, image) && all;
        // Each face is freed once written, so memory use shrinks as the loop goes on.
        faces[i].reset();
    }
    inv.ret[0].setBool(all);
}

void Global_renderEnvProbe(MethodInvocation& inv)
{
    inv.ret[0].setBool(false);
    CaptureSettings settings;
    // These options mean four float channels, or 16 bytes for each pixel of a face.
    settings.options.raw = settings.options.hdr = settings.options.alpha = true;
    settings.targetSamples = 0;
    settings.targetParam2 = inv.arg[2].i;
    settings.targetParam3 = inv.arg[3].i;
    std::unique_ptr<uint8_t[]> faces[6];
    uint32_t faceBytes = 0;
    // The probe conversion makes nothing yet: the faces are rendered and dropped, no file is
    // written and the answer stays false.
    renderCubeMapFaces(inv.arg[0].i, settings, faces, faceBytes);
}
} // namespace

namespace CaptureScriptFunctions
{
// Each word is looked for anywhere in the text, so order and separators do not matter: "alpha,raw"
// sets two options. Null text leaves the defaults.
CaptureOptions parseOptions(const char* text)
{
    CaptureOptions options;
    if (text == nullptr)
        return options;
    options.raw = StringUtil::findNoCase(text, "raw") != nullptr;
    options.hdr = StringUtil::findNoCase(text, "hdr") != nullptr;
    options.alpha = StringUtil::findNoCase(text, "alpha") != nullptr;
    return options;
}

uint32_t getTargetFormat(const CaptureOptions& options)
{
    // Raw byte captures render straight into the format they are read back in. Raw HDR without
    // alpha still renders into four float channels, although only three are read back.
    if (options.raw && !options.hdr)
        return options.alpha ? PF_BYTE_RGBA32 : PF_BYTE_RGB24;
    return options.hdr || options.alpha ? PF_FLOAT_RGBA128 : PF_FLOAT_R11G11B10;
}

// The pixel sizes here are 16, 12, 4 and 3 bytes, the same as the factors in getImageSize and the
// channels in describeImage. Changing one means changing all three.
uint32_t getReadBackFormat(const CaptureOptions& options)
{
    if (options.hdr)
        return options.alpha ? PF_FLOAT_RGBA128 : PF_FLOAT_RGB96;
    return options.alpha ? PF_BYTE_RGBA32 : PF_BYTE_RGB24;
}

uint32_t getImageSize(int32_t width, int32_t height, const CaptureOptions& options, uint32_t maxSide)
{
    // The sign is tested first, because a negative side would turn into a large unsigned number in
    // the casts.
    if (width <= 0 || height <= 0 || uint32_t(width) > maxSide || uint32_t(height) > maxSide)
        return 0;
    // Computed in 64 bits, since a permitted side can still exceed the range: 16384 x 16384 with
    // HDR and alpha is 4294967296 bytes, one more than fits, and gives 0. Without alpha it is
    // 3221225472 and passes.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * (options.hdr ? 4u : 1u) * (options.alpha ? 4u : 3u);
    return bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0;
}

// Passing an empty renderer brings the built-in frame back.
void setViewRenderer(ViewRenderer renderer) { customViewRenderer() = std::move(renderer); }

bool renderCubeMapFaces(int32_t size, const CaptureSettings& settings, std::unique_ptr<uint8_t[]> faces[6],
                        uint32_t& faceBytes)
{
    // Stays 0 on every failure and is set only after all six faces are done, so a non-zero value
    // means complete faces.
    faceBytes = 0;
    SceneRenderer* renderer = WorldScriptContext::get().sceneRenderer;
    Camera* camera = renderer != nullptr ? renderer->getCamera() : nullptr;
    IRenderDevice* device = renderer != nullptr ? renderer->getDevice() : nullptr;
    if (camera == nullptr || device == nullptr)
        return false;
    const uint32_t maxSide = deviceMaxSide(*device);
    const uint32_t bytes = getImageSize(size, size, settings.options, maxSide);
    if (bytes == 0)
        return refuseSize(size, size, maxSide);
    const uint32_t side = static_cast<uint32_t>(size);
    CaptureTargets targets;
    const uint32_t reflectionFormat = settings.options.hdr ? PF_FLOAT_RGBA128 : PF_BYTE_RGB24;
    if (!makeTargets(*device, side, side, settings, "Screenshot 360", reflectionFormat, targets))
        return false;
    // All buffers are allocated before the camera is touched, so running out of memory needs no
    // camera restore. The faces already allocated are released, leaving the caller with none.
    for (uint32_t i = 0; i < 6; ++i) {
        faces[i] = zeroedBuffer(bytes);
        if (!faces[i]) {
            for (uint32_t j = 0; j < 6; ++j)
                faces[j].reset();
            return refuseSize(size, size, maxSide);
        }
    }

    // The whole transform is kept: a face matrix has no scale to recompute it from.
    camera->updateWorldTransformation();
    const Vector3 translation = camera->getTranslation();
    const Vector3 rotation = camera->getRotation();
    const Vector3 scale = camera->getScale();
    const float fov = camera->getFovY();
    // From here until the restore below the scene's camera is altered. A return added in between
    // would leave it with the capture's angle and orientation.
    camera->setFovY(QuarterTurnFov);
    for (uint32_t i = 0; i < 6; ++i) {
        Matrix44 local;
        // The orientation comes from the face number alone, so the camera's own rotation does not
        // turn the cube. Only its position is carried over, into row 3 of the matrix.
        RenderUtil::getCubeFaceMatrix(i, local);
        local.at(3, 0) = translation.x;
        local.at(3, 1) = translation.y;
        local.at(3, 2) = translation.z;
        camera->setLocalMatrixAndNotify(local, 0);
        CaptureView view{*renderer, *camera, *targets.postFx, *targets.reflections, 1.0f, settings.clearColor};
        renderView(view);
        // All faces share one set of targets, so each must be read back before the next render
        // overwrites it.
        readFinalTarget(targets, settings.options, faces[i].get());
    }
    camera->setFovY(fov);
    camera->setTransformation(translation, rotation, scale);
    faceBytes = bytes;
    return true;
}
} // namespace CaptureScriptFunctions

SCRIPT_GLOBAL_FUNCTION(saveScreenshot, CaptureScriptFunctions::saveScreenshot)
SCRIPT_GLOBAL_FUNCTION(renderScreenshot, CaptureScriptFunctions::renderScreenshot)
SCRIPT_GLOBAL_FUNCTION(render360Screenshot, CaptureScriptFunctions::render360Screenshot)
SCRIPT_GLOBAL_FUNCTION(renderEnvProbe, CaptureScriptFunctions::renderEnvProbe)
