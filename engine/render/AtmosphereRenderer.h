#pragma once

#include "base/render/TextureObjectDesc.h"
#include "base/shader/ShaderBindingLayout.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

class IBlendState;
class IConstantBuffer;
class IDepthStencilState;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;
struct PostFxSettings;
class Texture;
class Vector3;
class ViewMatrices;

// The volumetric sky and cloud pass of the post-processing renderer: its targets, constant
// buffers and programs, remade with the post-processing targets and with the cloud quality.
class AtmosphereRenderer
{
public:
    struct MarchingSteps
    {
        uint32_t minCloud;
        uint32_t maxCloud;
        uint32_t minAtmosphere;
        uint32_t maxAtmosphere;
    };
    // The highest quality with steps and a program variant of its own.
    static constexpr uint32_t MaxQuality = 4;
    // The game's cloud textures, in binding order: base shape and erosion (volumes), weather,
    // height-density profile, cirrus and the moon.
    static constexpr uint32_t NumCloudTextures = 6;
    static constexpr const char* CloudTextureFiles[NumCloudTextures] = {
        "shared/baseCloudPacked.png",  "shared/cloudErosionPacked.png",     "shared/weatherSetup.png",
        "shared/cloudHeightDensityWeight.png", "shared/cirrusClouds.png", "shared/moon_diffuse.png"};
    static constexpr uint32_t MoonTexture = 5;

    AtmosphereRenderer();
    ~AtmosphereRenderer();
    AtmosphereRenderer(const AtmosphereRenderer&) = delete;
    AtmosphereRenderer& operator=(const AtmosphereRenderer&) = delete;

    // The post-processing renderer's full-screen states (not owned).
    void setStates(IRasterizerState* rasterizer, IDepthStencilState* depth, IBlendState* blend);
    // The post-processing targets were rebuilt: the cloud targets are remade at the new half
    // resolution while clouds are on, and the history starts again.
    bool setupTargets(IRenderDevice& device, const TextureObjectDesc& colorResolveDesc);
    // False when the atmosphere programs do not load.
    bool setCloudQuality(IRenderDevice& device, uint32_t quality);
    void beginFrame();
    // The frame's cloud pass into the current history; nothing while the quality is 0. The
    // sun is given by its light colour and scattering direction.
    void render(IRenderDevice& device, ITextureObject* halfDepth, const Vector3& sunColor,
                const Vector3& sunScatteringDirection, const PostFxSettings& settings, const ViewMatrices& view,
                float frameTimeMs, uint32_t frameNumber);
    // The cloud textures of the game, once loaded.
    void setCloudTextures(ITextureObject* const textures[6]);

    uint32_t getCloudQuality() const { return m_cloudQuality; }
    // For the tests: base, erosion, weather, height-density, cirrus and moon, once loaded.
    const Texture* getTextureResource(uint32_t index) const { return index < 6 ? m_textureResources[index] : nullptr; }
    const MarchingSteps& getMarchingSteps() const { return m_steps; }
    bool isHistoryInitialized() const { return m_historyInitialized; }
    ITextureObject* getCurrentHistory() const { return m_history[m_historyIndex].get(); }
    ITextureObject* getSubFrameTarget() const { return m_subFrame.get(); }
    const ShaderBindingLayout& getLayout() const { return m_layout; }
    const uint32_t* getSubFrameOrder() const { return m_subFrameOrder; }

    static MarchingSteps getStepsForQuality(uint32_t quality);
    // Program variants of a quality: the plain one and the one with a secondary light.
    static uint32_t getVariant(uint32_t quality, bool secondary);
    // Where the sub-frame lies within its 2 x 2 cell of the history.
    static void computeFrameOffset(uint32_t subFrame, uint32_t historyWidth, uint32_t historyHeight, float out[2]);
    // g_sunIsPrimary, g_moonBrightnessScale and g_sunBrightnessScale.
    static void computeLightSwitches(const PostFxSettings& settings, float out[3]);

private:
    bool createTargets(IRenderDevice& device);
    void deleteTargets();
    bool loadAtmospherePrograms(IRenderDevice& device);

    void drawInto(IRenderDevice& device, const ShaderProgramBinding& program, ITextureObject* target);

    IRasterizerState* m_rasterizerState = nullptr;
    IDepthStencilState* m_depthState = nullptr;
    IBlendState* m_blendState = nullptr;
    ShaderBindingLayout m_layout;
    TextureObjectDesc m_colorDesc;
    bool m_hasColorDesc = false;
    std::unique_ptr<IConstantBuffer> m_buffers[4];
    std::unique_ptr<ITextureObject> m_subFrame;
    std::unique_ptr<ITextureObject> m_history[2];
    std::unique_ptr<ITextureObject> m_densityPrecomputation;
    std::unique_ptr<ITextureObject> m_weatherTarget;
    ShaderProgramBinding m_precomputeProgram;
    ShaderProgramBinding m_reprojectionProgram;
    ShaderProgramBinding m_copyProgram;
    ShaderProgramBinding m_weatherProgram;
    ShaderProgramBinding m_atmospherePrograms[2];
    uint32_t m_cloudQuality = 0;
    MarchingSteps m_steps{64, 96, 48, 64};
    uint32_t m_subFrameOrder[4] = {0, 1, 2, 3};
    uint32_t m_historyIndex = 0;
    bool m_historyInitialized = false;

    void loadTextures();
    void writeCloudParams(const PostFxSettings& settings, const ViewMatrices& view, const Vector3& sunColor,
                          const Vector3& sunDirection);
    void setEntry(uint32_t buffer, const char* name, const float* values, uint32_t count);
    void drawPass(IRenderDevice& device, const ShaderProgramBinding& program,
                  std::initializer_list<std::pair<uint32_t, ITextureObject*>> textures,
                  std::initializer_list<uint32_t> buffers, ITextureObject* target);

    // Base, erosion, weather, height-density, cirrus, moon.
    Texture* m_textureResources[6] = {};
    ITextureObject* m_textures[6] = {};
    bool m_texturesLoaded = false;
    std::vector<float> m_values[4];
    float m_lastMedia[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    float m_cirrusPosition[2] = {0.0f, 0.0f};
    float m_noisePosition = 0.0f;
    float m_cloudPosition[2] = {0.0f, 0.0f};
    float m_previousViewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t m_currentSubFrame = 0;
    bool m_useSecondaryVariant = false;
};
