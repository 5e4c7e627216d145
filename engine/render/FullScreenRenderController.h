#pragma once

#include "base/shader/ShaderBindingLayout.h"

#include <cstdint>
#include <memory>

class IBlendState;
class ICommandBuffer;
class IDepthStencilState;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;
class IVertexBuffer;
class IVertexDeclaration;

// Draws into a texture with its whole viewport or one tile of it: one static full-screen
// triangle, rectangles that wrap around the texture's edges, fixed states, and the tile copy
// of "copyTile.cg". Texture coordinates follow the textures' own origin: (0, 0) is the top-left
// corner of the target, v growing downwards.
class FullScreenRenderController
{
public:
    // Flags of the draws.
    static constexpr uint32_t KeepDepthState = 1;
    static constexpr uint32_t AlphaBlend = 2;
    // Position x, y and texture coordinate u, v.
    static constexpr uint32_t FloatsPerVertex = 4;
    static constexpr uint32_t VertexStride = FloatsPerVertex * sizeof(float);

    FullScreenRenderController();
    ~FullScreenRenderController();
    FullScreenRenderController(const FullScreenRenderController&) = delete;
    FullScreenRenderController& operator=(const FullScreenRenderController&) = delete;

    // Makes the buffers, declaration and states, then loads the tile copy once; false with
    // "Error: Cannot load copyTile.cg\n" when it does not load, or when the device made nothing.
    bool createResources(IRenderDevice* device);

    // The static triangle with the caller's program and bindings.
    void drawFullScreen(ICommandBuffer* commands, uint32_t flags);
    // The rectangle between two corners in texture units, wrapped around the unit square: one
    // to four quads, each written into the six-vertex buffer and drawn before the next.
    void drawWrappedRect(ICommandBuffer* commands, uint32_t flags, float x0, float y0, float x1, float y1);
    // Copies the source into square tile (tileX, tileY) of the target, tiles counted from the
    // top like texture rows. A tile that does not lie wholly inside the target draws nothing.
    void copyTile(IRenderDevice* device, ITextureObject* target, uint32_t tileX, uint32_t tileY, uint32_t tileSize,
                  ITextureObject* source);

    const ShaderProgramBinding& getCopyTileProgram() const { return m_copyTileProgram; }
    IVertexBuffer* getStaticVertexBuffer() const { return m_staticVertexBuffer.get(); }
    IVertexBuffer* getDynamicVertexBuffer() const { return m_dynamicVertexBuffer.get(); }
    IRasterizerState* getRasterizerState() const { return m_rasterizerState.get(); }
    IRasterizerState* getRasterizerStateFlagged() const { return m_rasterizerStateFlagged.get(); }
    IDepthStencilState* getDepthState() const { return m_depthState.get(); }
    IBlendState* getOpaqueBlendState() const { return m_opaqueBlendState.get(); }
    IBlendState* getAlphaBlendState() const { return m_alphaBlendState.get(); }

private:
    void setStates(ICommandBuffer* commands, uint32_t flags);
    bool hasResources() const;

    std::unique_ptr<IVertexBuffer> m_staticVertexBuffer;
    std::unique_ptr<IVertexBuffer> m_dynamicVertexBuffer;
    std::unique_ptr<IVertexDeclaration> m_vertexDeclaration;
    std::unique_ptr<IRasterizerState> m_rasterizerState;
    std::unique_ptr<IRasterizerState> m_rasterizerStateFlagged;
    std::unique_ptr<IDepthStencilState> m_depthState;
    std::unique_ptr<IBlendState> m_opaqueBlendState;
    std::unique_ptr<IBlendState> m_alphaBlendState;
    ShaderBindingLayout m_bindingLayout;
    ShaderProgramBinding m_copyTileProgram;
};
