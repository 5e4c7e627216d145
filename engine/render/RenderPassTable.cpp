/*
 * Keeps the fixed table of render passes and the device states they draw with. The constructor
 * copies the constant rows, which need no device; createStates then adds the depth, rasterizer and
 * blend states, and releaseStates drops them while the rows stay, so the states can be created
 * again. Each pass holds a plain pointer to a depth state the table owns, so the two must change
 * together.
 */
#include "engine/render/RenderPassTable.h"

#include "base/render/IBlendState.h"
#include "base/render/IDepthStencilState.h"
#include "base/render/IRasterizerState.h"
#include "base/render/IRenderDevice.h"
#include "base/render/RenderStateDesc.h"

#include <cmath>

namespace
{
constexpr uint32_t CompareLessEqual = 3;
constexpr uint32_t CompareEqual = 4;

struct PassRow
{
    const char* name;
    uint32_t category;
    uint32_t blendMode;
    uint8_t depthWrite;
    uint32_t depthCompare;
    uint8_t wireframeAllowed;
};

// The row index is the pass number, shared with m_passes and m_depthStates. The row with
// CompareEqual draws only where the Z prefill has already stored the same depth.
constexpr PassRow PassRows[RenderPassTable::NumPasses] = {
    {"Shadow map generation", 0, 0, 1, CompareLessEqual, 0},
    {"Z prefill", 1, 0, 1, CompareLessEqual, 1},
    {"Opaque lighting, use Z prefill and write depth", 2, 0, 1, CompareLessEqual, 1},
    {"Opaque lighting after Z prefill", 2, 0, 0, CompareEqual, 1},
    {"Opaque lighting, no Z prefill and no depth write", 2, 0, 0, CompareLessEqual, 1},
    {"Alpha blending", 3, 1, 0, CompareLessEqual, 1},
};

// Indexed by the category of a pass row. Values fill PassCategoryFlags by position, so they depend
// on its field order.
constexpr PassCategoryFlags CategoryRows[RenderPassTable::NumCategories] = {
    {0, 0, 0, 1, 0},
    {0, 0, 0, 0, 0},
    {1, 0, 1, 0, 1},
    {1, 1, 1, 0, 1},
};
} // namespace

RenderPassTable& RenderPassTable::getInstance()
{
    static RenderPassTable table;
    return table;
}

RenderPassTable::RenderPassTable()
{
    for (uint32_t i = 0; i < NumPasses; ++i)
        m_passes[i] = {PassRows[i].category, PassRows[i].blendMode, nullptr, PassRows[i].wireframeAllowed,
                       PassRows[i].name};
    for (uint32_t i = 0; i < NumCategories; ++i)
        m_categories[i] = CategoryRows[i];
}

void RenderPassTable::createStates(IRenderDevice* device, RenderContext* /*renderContext*/)
{
    if (device == nullptr)
        return;
    for (uint32_t i = 0; i < NumPasses; ++i) {
        DepthStencilStateDesc desc;
        desc.depthWrite = PassRows[i].depthWrite;
        desc.depthCompare = PassRows[i].depthCompare;
        m_depthStates[i] = device->createDepthStencilState(desc);
        // Refreshed at once, as the assignment above destroys any earlier state this pointer
        // named.
        m_passes[i].depthStencilState = m_depthStates[i].get();
    }
    for (uint32_t index = 0; index < NumRasterizerStates; ++index) {
        // The index packs three choices: bit 0 the cull mode, bit 1 the fill, the rest the bias
        // level. Index 7 gives level 1, fill 0, cull mode 2 and a bias of -16 * 2^-23.
        const uint32_t level = index >> 2;
        RasterizerStateDesc desc;
        desc.fill = (index & 2) != 0 ? 0 : 1;
        desc.cullMode = (index & 1) + 1;
        // The double -16.0 matters: an integer times the unsigned level would wrap instead of
        // going negative.
        desc.depthBias = -16.0 * level * std::ldexp(1.0, -23);
        desc.slopeScaledDepthBias = 0.0f;
        desc.depthFormat = ShadowMapFormat;
        m_rasterizerStates[index].reset();
        m_rasterizerStates[index] = device->createRasterizerState(desc);
    }
    for (uint32_t index = 0; index < NumBlendStates; ++index) {
        BlendStateDesc desc;
        // From index 2 on, the source colour counts in full, so it must already be multiplied by
        // its alpha. Bit 0 turns writing on: index 2 blends without writing, index 3 with it.
        if (index >= 2) {
            desc.srcColor = 0; // One
            desc.dstColor = 9; // OneMinusSourceAlpha
            desc.srcAlpha = 0;
            desc.dstAlpha = 0;
        }
        const uint8_t write = (index & 1) != 0 ? 1 : 0;
        desc.writeRed = desc.writeGreen = desc.writeBlue = desc.writeAlpha = write;
        m_blendStates[index] = device->createBlendState(desc);
    }
    m_statesCreated = 1;
}

void RenderPassTable::releaseStates()
{
    for (uint32_t i = 0; i < NumPasses; ++i) {
        m_depthStates[i].reset();
        // Cleared with its owner, or the pass would point to a destroyed state.
        m_passes[i].depthStencilState = nullptr;
    }
    for (auto& state : m_rasterizerStates)
        state.reset();
    for (auto& state : m_blendStates)
        state.reset();
    m_statesCreated = 0;
}
