#pragma once

#include <cstdint>
#include <memory>

class IBlendState;
class IDepthStencilState;
class IRasterizerState;
class IRenderDevice;
struct RenderContext;

// What a group of pass stages shares: whether the light environment enters the shader key,
// the sort direction and whether colour is written (which also picks the blend variant).
struct PassCategoryFlags
{
    uint8_t lit;
    uint8_t backToFront;
    uint8_t reserved2;
    uint8_t reserved3;
    uint8_t colorWrite;
};

struct RenderPassInfo
{
    uint32_t categoryIndex;
    // 0 opaque, 1 premultiplied alpha.
    uint32_t blendMode;
    IDepthStencilState* depthStencilState;
    uint8_t wireframeAllowed;
    const char* name;
};

// The six fixed pass stages with their device states, one instance for the process.
class RenderPassTable
{
public:
    static constexpr uint32_t NumPasses = 6;
    static constexpr uint32_t NumCategories = 4;
    static constexpr uint32_t NumRasterizerStates = 16;
    static constexpr uint32_t NumBlendStates = 4;
    static constexpr uint32_t ShadowMapFormat = 25; // PF_DEPTH32

    enum PassIndex : uint32_t
    {
        PassShadowMap = 0,
        PassZPrefill = 1,
        PassOpaqueWriteDepth = 2,
        PassOpaqueAfterPrefill = 3,
        PassOpaqueNoDepthWrite = 4,
        PassAlphaBlending = 5,
    };

    static RenderPassTable& getInstance();

    // Makes (again) every depth-stencil, rasterizer and blend state; null states where the
    // device makes none.
    void createStates(IRenderDevice* device, RenderContext* renderContext);
    // Drops the states, which belong to the device that made them.
    void releaseStates();
    bool statesCreated() const { return m_statesCreated != 0; }

    // Null past the table.
    const RenderPassInfo* getPass(uint32_t index) const { return index < NumPasses ? &m_passes[index] : nullptr; }
    const PassCategoryFlags* getCategoryFlags(uint32_t index) const
    {
        return index < NumCategories ? &m_categories[index] : nullptr;
    }
    IRasterizerState* getRasterizerState(uint32_t cullMode, uint32_t wireframe, uint32_t biasLevel) const
    {
        return m_rasterizerStates[getRasterizerIndex(cullMode, wireframe, biasLevel)].get();
    }
    IBlendState* getBlendState(uint32_t blendMode, uint32_t colorWrite) const
    {
        return m_blendStates[(2 * blendMode + colorWrite) & 3].get();
    }
    uint32_t getShadowMapFormat() const { return ShadowMapFormat; }

    static uint32_t getRasterizerIndex(uint32_t cullMode, uint32_t wireframe, uint32_t biasLevel)
    {
        return ((biasLevel & 3) << 2) | ((cullMode | (2 * wireframe)) & 3);
    }

private:
    RenderPassTable();

    RenderPassInfo m_passes[NumPasses];
    PassCategoryFlags m_categories[NumCategories];
    std::unique_ptr<IDepthStencilState> m_depthStates[NumPasses];
    std::unique_ptr<IRasterizerState> m_rasterizerStates[NumRasterizerStates];
    std::unique_ptr<IBlendState> m_blendStates[NumBlendStates];
    uint8_t m_statesCreated = 0;
};
