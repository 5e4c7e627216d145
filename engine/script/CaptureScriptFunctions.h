#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

#include <cstdint>
#include <functional>
#include <memory>

class Camera;
class PostFxRenderer;
class ReflectionMapSet;
class SceneRenderer;

// Screen captures from scripts: saveScreenshot writes the render window's last presented
// image; renderScreenshot and render360Screenshot render the active camera off-screen into
// targets of their own and write one or six files; renderEnvProbe renders the six faces for
// the probe conversion. The file's extension names its format.
namespace CaptureScriptFunctions
{
extern const MethodDeclaration saveScreenshot;
extern const MethodDeclaration renderScreenshot;
extern const MethodDeclaration render360Screenshot;
extern const MethodDeclaration renderEnvProbe;

// The words raw, hdr and alpha anywhere in the options text, in any case.
struct CaptureOptions
{
    bool raw = false;
    bool hdr = false;
    bool alpha = false;
};
CaptureOptions parseOptions(const char* text);
// The render targets' pixel format: 8-bit RGB or RGBA when raw without hdr, else the HDR formats.
uint32_t getTargetFormat(const CaptureOptions& options);
// The format the final target is read into.
uint32_t getReadBackFormat(const CaptureOptions& options);
// Bytes of one captured image, or 0 when a side is not 1 to maxSide or the count does not fit
// 32 bits: script integers size both the targets and the buffer.
uint32_t getImageSize(int32_t width, int32_t height, const CaptureOptions& options, uint32_t maxSide);

// What the post-processing renderer and the view take from the script besides the size.
struct CaptureSettings
{
    CaptureOptions options;
    int32_t targetSamples = 1;
    float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t targetParam1 = 0;
    bool targetFlag = false;
    int32_t targetParam2 = 0;
    int32_t targetParam3 = 0;
};

// One view to render: the camera into the post-processing renderer's targets.
struct CaptureView
{
    SceneRenderer& renderer;
    Camera& camera;
    PostFxRenderer& postFx;
    ReflectionMapSet& reflections;
    float aspectRatio;
    const float* clearColor;
};
// The step that renders each capture view; an empty function restores the engine's own,
// which clears the targets and renders a lit pass of the camera through a render controller.
using ViewRenderer = std::function<void(CaptureView&)>;
void setViewRenderer(ViewRenderer renderer);

// The six cube faces (+x, -x, +y, -y, +z, -z) from the active camera's position, each
// faceBytes long; the camera's rotation and field of view are as before afterwards. False,
// with nothing made, without a camera or for a size the device cannot render.
bool renderCubeMapFaces(int32_t size, const CaptureSettings& settings, std::unique_ptr<uint8_t[]> faces[6],
                        uint32_t& faceBytes);
} // namespace CaptureScriptFunctions

SCRIPT_DECLARE_ENTRY(saveScreenshot);
SCRIPT_DECLARE_ENTRY(renderScreenshot);
SCRIPT_DECLARE_ENTRY(render360Screenshot);
SCRIPT_DECLARE_ENTRY(renderEnvProbe);
