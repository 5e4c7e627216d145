#pragma once

#include "base/shader/ShaderBindingLayout.h"

#include <cstdint>
#include <memory>

class IBlendState;
class IConstantBuffer;
class IDepthStencilState;
class IDisplay;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;

// The one overlay compositor: the frame's 2D overlays are drawn into one full-size overlay
// target, then each display plane gets the scene image and that overlay in its colour space.
class OverlayRenderManager
{
public:
    static constexpr uint32_t NumColorSpaces = 5;

    static OverlayRenderManager& getInstance();

    // The overlay target's side for a window side and UI scale: rounded up to a multiple of 8.
    static uint32_t getOverlaySide(uint32_t windowSide, float uiScale);

    OverlayRenderManager();
    ~OverlayRenderManager();
    OverlayRenderManager(const OverlayRenderManager&) = delete;
    OverlayRenderManager& operator=(const OverlayRenderManager&) = delete;

    // Loads the display's composite programs, makes what is missing and binds the cleared
    // overlay target. False, binding nothing, when a program or the target cannot be made or
    // the size is 0 or past the device's limit.
    bool beginOverlays(uint32_t width, uint32_t height, IRenderDevice& device, IDisplay* display);
    void endOverlays(IRenderDevice& device);
    // Draws one display plane; nothing when the plane's program is not loaded.
    void composite(IRenderDevice& device, IDisplay& display, uint32_t plane, ITextureObject* sceneTexture);

    ITextureObject* getOverlayTexture(const IDisplay* display, uint32_t plane) const;
    uint32_t getOverlayWidth() const;
    uint32_t getOverlayHeight() const;
    void releaseOverlayTarget();
    void releaseResources();

    // For the tests: the binding of colour space c.
    const ShaderProgramBinding& getCompositeProgram(uint32_t colorSpace) const { return m_programs[colorSpace]; }

private:
    bool loadPrograms(IRenderDevice& device, IDisplay* display);
    bool createResources(IRenderDevice& device);

    std::unique_ptr<ITextureObject> m_blackTexture;
    ShaderProgramBinding m_programs[NumColorSpaces];
    std::unique_ptr<ITextureObject> m_overlayTarget;
    std::unique_ptr<IConstantBuffer> m_deviceParameters;
    std::unique_ptr<IRasterizerState> m_rasterizerState;
    std::unique_ptr<IDepthStencilState> m_depthState;
    std::unique_ptr<IBlendState> m_blendState;
};
