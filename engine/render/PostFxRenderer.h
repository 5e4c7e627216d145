#pragma once

#include "base/render/TextureObjectDesc.h"
#include "base/shader/ShaderBindingLayout.h"
#include "engine/render/AtmosphereRenderer.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class HardwareScalability;
class IBlendState;
class ICommandBuffer;
class IConstantBuffer;
class IDepthStencilState;
class IDisplay;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;
class Vector3;
class ViewMatrices;
struct PostFxSettings;

// The switches setupRenderTargets compares: which effects run and how.
struct PostFxConfig
{
    uint32_t bloomLevels = 0; // 0 = no bloom, at most 5
    uint32_t bloomKernelRadius = 3;
    uint32_t ssaoQuality = 0; // 0 = no SSAO; also the obscurance sample count
    bool depthOfField = false;
    uint32_t cloudQuality = 0;
    bool fixedExposure = true;
    // A depth texture is wanted even without an effect that samples depth.
    bool extraDepthTexture = false;
};

// The scene's main render targets and what happens to a frame between the 3D passes and the
// display: depth resolve, obscurance, near-field depth of field, bloom, eye adaptation, the
// colour-grading table and the tone mapping onto the display (or the display composite).
class PostFxRenderer
{
public:
    static constexpr uint32_t MaxBloomLevels = 5;
    static constexpr uint32_t LutSize = 32;

    struct TextureInput
    {
        uint32_t slot;
        ITextureObject* texture;
    };
    struct BufferInput
    {
        uint32_t slot;
        IConstantBuffer* buffer;
    };

    PostFxRenderer(IRenderDevice& device, IDisplay* display, uint32_t displayIndex);
    ~PostFxRenderer();
    PostFxRenderer(const PostFxRenderer&) = delete;
    PostFxRenderer& operator=(const PostFxRenderer&) = delete;

    // True when every target and program is ready. Sizes of 0 or past the device limit fail.
    bool setupRenderTargets(uint32_t width, uint32_t height, uint32_t colorFormat, bool colorSrgb,
                            uint32_t depthFormat, uint32_t sampleCount, const char* name, const PostFxConfig& config);

    // The scene renderer's entry: the effect switches come from the hardware settings.
    bool update(uint32_t width, uint32_t height, uint32_t colorFormat, bool colorSrgb, uint32_t depthFormat,
                uint32_t sampleCount, const char* name, bool cloudsEnabled);
    static PostFxConfig getConfig(const HardwareScalability& scalability, bool cloudsEnabled);

    void beginFrame(bool postFxEnabled, bool settingsChanged, bool cloudsEnabled);
    bool hasDepthTexture() const { return m_depthTexture != nullptr; }
    void processDepth(ITextureObject* depthTarget, const ViewMatrices& view, const PostFxSettings& settings);
    // The cloud pass at half resolution, while post-processing is on.
    void renderClouds(const Vector3& sunColor, const Vector3& sunScatteringDirection, const PostFxSettings& settings,
                      const ViewMatrices& view, float frameTimeMs, uint32_t frameNumber);
    void render(const ViewMatrices& view, const PostFxSettings& settings, float frameTimeMs);
    bool bindSceneColor();
    void finishDeferred();
    void drawScaledCopy(ICommandBuffer& commandBuffer);

    // One full-screen triangle into the target (its 3D slice when slice >= 0, as depth with
    // the flag), or onto the display's back buffer without a target.
    void drawFullScreenPass(std::initializer_list<TextureInput> textures, std::initializer_list<BufferInput> buffers,
                            const ShaderProgramBinding& program, ITextureObject* target, bool isDepth = false,
                            int32_t slice = -1);

    ITextureObject* getColorTarget() const { return m_colorTarget.get(); }
    ITextureObject* getColorResolveTarget() const;
    ITextureObject* getDepthTarget() const { return m_depthTarget.get(); }
    ITextureObject* getDepthTexture() const { return m_depthTexture; }
    ITextureObject* getSsaoResult() const { return m_ssaoTargets[3].get(); }
    // The obscurance that this frame's depth step computes for the lighting passes; null
    // while post-processing is off or SSAO is not set up, when nothing writes it.
    ITextureObject* getActiveSsaoResult() const
    {
        return m_postFxEnabled && m_config.ssaoQuality != 0 && m_shadersLoaded && m_targetsValid &&
                       m_halfDepth != nullptr && m_depthTexture != nullptr
                   ? m_ssaoTargets[3].get()
                   : nullptr;
    }
    ITextureObject* getHalfDepthTexture() const { return m_halfDepth.get(); }
    ITextureObject* getBloomLevel(uint32_t i) const { return i < MaxBloomLevels ? m_bloomLevels[i].get() : nullptr; }
    ITextureObject* getBlurRead(uint32_t i) const { return i < MaxBloomLevels ? m_blurRead[i].get() : nullptr; }
    ITextureObject* getColorLut() const { return m_colorLut.get(); }
    ITextureObject* getDofTarget(uint32_t i) const { return i < 5 ? m_dofTargets[i].get() : nullptr; }
    ITextureObject* getHalfSceneColor() const { return m_halfSceneColor.get(); }
    IConstantBuffer* getBuffer(uint32_t slot) const { return slot < 16 ? m_buffers[slot].get() : nullptr; }
    const ShaderBindingLayout& getLayout() const { return m_layout; }
    AtmosphereRenderer& getAtmosphere() { return m_atmosphere; }
    bool areShadersLoaded() const { return m_shadersLoaded; }
    uint32_t getLuminanceIndex() const { return m_luminanceIndex; }
    bool isSettingsChanged() const { return m_settingsChanged; }

    static uint32_t getToneMapVariant(uint32_t colorSpace, bool bloom, bool fixedExposure);
    // The share of this frame's luminance in the adapted luminance.
    static float computeExposureWeight(const PostFxSettings& settings, float frameTimeMs);
    static uint32_t getHalfSide(uint32_t side) { return (side + 1) / 2; }
    static uint32_t getQuarterSide(uint32_t side) { return static_cast<uint32_t>(float(side + 1) * 0.25f); }

private:
    bool createMainTargets(uint32_t width, uint32_t height, uint32_t colorFormat, bool colorSrgb, uint32_t depthFormat,
                           uint32_t sampleCount, const char* name, bool needDepthTexture);
    bool createLuminanceTargets();
    bool createBloomObjects(uint32_t levels, uint32_t radius);
    void deleteBloomObjects();
    bool createSsaoTargets();
    bool createDofObjects();
    bool loadShaders();
    std::unique_ptr<ITextureObject> makeTarget(uint32_t width, uint32_t height, uint32_t format, const char* name,
                                               bool mips = false);
    std::unique_ptr<ITextureObject> makeGaussianTexture(uint32_t radius, float spread);
    std::unique_ptr<IConstantBuffer> makeBuffer(uint32_t slot, uint32_t usage, const void* initialData = nullptr);
    void writeBuffer(IConstantBuffer* buffer, const float* values, uint32_t count);
    void rebuildColorLut(const PostFxSettings& settings);
    void runSsao(const ViewMatrices& view, const PostFxSettings& settings);
    void runDepthOfField(const PostFxSettings& settings);
    void runBloom();
    void finish();
    bool isComposited() const;

    IRenderDevice& m_device;
    IDisplay* m_display;
    uint32_t m_displayIndex;
    uint32_t m_colorSpace = 0;
    ShaderBindingLayout m_layout;

    std::unique_ptr<IConstantBuffer> m_buffers[16];
    std::unique_ptr<IConstantBuffer> m_bloomBlurParams;
    std::unique_ptr<IConstantBuffer> m_dofBlurParams;
    std::unique_ptr<IConstantBuffer> m_saoBlurAxes[2];
    std::unique_ptr<IRasterizerState> m_rasterizerStates[2];
    std::unique_ptr<IDepthStencilState> m_depthStates[3];
    std::unique_ptr<IBlendState> m_blendState;
    std::unique_ptr<ITextureObject> m_blackTexture;

    std::unique_ptr<ITextureObject> m_colorTarget;
    std::unique_ptr<ITextureObject> m_colorResolve; // only when separate
    std::unique_ptr<ITextureObject> m_depthTarget;
    std::unique_ptr<ITextureObject> m_depthResolve; // only when separate
    ITextureObject* m_depthTexture = nullptr;
    std::unique_ptr<ITextureObject> m_sceneColor;
    std::unique_ptr<ITextureObject> m_halfSceneColor;
    std::unique_ptr<ITextureObject> m_halfDepth;
    std::unique_ptr<ITextureObject> m_luminanceMap;
    std::unique_ptr<ITextureObject> m_luminanceHistory[2];
    std::unique_ptr<ITextureObject> m_bloomMask;
    std::unique_ptr<ITextureObject> m_bloomLevels[MaxBloomLevels];
    std::unique_ptr<ITextureObject> m_blurRead[MaxBloomLevels];
    std::unique_ptr<ITextureObject> m_blurWrite[MaxBloomLevels];
    std::unique_ptr<ITextureObject> m_bloomGauss;
    std::unique_ptr<ITextureObject> m_ssaoTargets[4]; // SAO, blur, vertical blur, upsampled
    std::unique_ptr<ITextureObject> m_dofTargets[5];  // init, blur 0, blur 1, near CoC, small blur
    std::unique_ptr<ITextureObject> m_dofGauss;
    std::unique_ptr<ITextureObject> m_colorLut;
    TextureObjectDesc m_colorResolveDesc;
    TextureObjectDesc m_depthResolveDesc;

    enum Program
    {
        ProgCopy,
        ProgScaledCopy,
        ProgLuminanceMap,
        ProgAdaptLuminance,
        ProgHBlur,
        ProgVBlur,
        ProgBloomMask,
        ProgAdditiveVBlur,
        ProgNearCocInit,
        ProgComputeNearCoc,
        ProgSmallBlur,
        ProgApplyDof,
        ProgLutGrading,
        ProgToneMapping,
        ProgDepthResolve,
        ProgDownscaleDepth,
        ProgSao,
        ProgSaoBlur,
        ProgSaoUpsample,
        ProgramCount
    };
    ShaderProgramBinding m_programs[ProgramCount];

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_sampleCount = 0;
    bool m_needDepthTexture = false;
    PostFxConfig m_config;
    bool m_configured = false;

    bool m_postFxEnabled = false;
    bool m_settingsChanged = true;
    bool m_targetsValid = false;
    bool m_shadersLoaded = false;
    bool m_cloudsEnabled = false;
    ITextureObject* m_currentColor = nullptr;
    ITextureObject* m_otherColor = nullptr;
    uint32_t m_luminanceIndex = 0;
    ITextureObject* m_bloomResult = nullptr;
    ITextureObject* m_resolvedDepth = nullptr;
    std::vector<uint8_t> m_scratch;

    AtmosphereRenderer m_atmosphere;
};
