#pragma once

#include <cstdint>

class Camera;
class DebugRenderer;
class IRenderDevice;
class TextureFont;

// What every stage of scene rendering shares; the scene passes add their device objects.
struct RenderContext
{
    IRenderDevice* device = nullptr;
    TextureFont* font = nullptr;
    uint8_t wireframe = 0;
    uint8_t postProcessingEnabled = 0;
    uint8_t cloudRenderingEnabled = 0;
    uint8_t postFxSettingsChanged = 0;
    // The first debug switch (the F4 key); nothing reads it yet.
    uint8_t debugSwitch = 0;
    Camera* camera = nullptr;
    // Draw the bounds of all visible shapes (the debug-mode key).
    uint8_t debugDraw = 0;
    DebugRenderer* debugRenderer = nullptr;
    uint64_t frameCounter = 0;
    uint32_t depthFormat = 25;
};
