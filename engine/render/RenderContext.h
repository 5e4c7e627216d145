#pragma once

#include "base/math/Vector3.h"

#include <cstdint>
#include <map>
#include <memory>

class BoundingAxisAlignedBox;
class BxShape;
class Camera;
class DebugRenderer;
class IBlendState;
class IDepthStencilState;
class IIndexBuffer;
class IProgramObject;
class IRasterizerState;
class IRenderDevice;
class ITextureObject;
class IVertexDeclaration;
class Texture;
class TextureFont;

// The key of a cached rasterizer state. Floats are ordered totally: biases come from scene
// files, and a NaN, which compares false with everything, would break the map's order. A NaN
// equals only another NaN and follows every number.
struct RasterizerKey
{
    float depthBias = 0.0f;
    float slopeScaledBias = 0.0f;
    float biasClamp = 0.0f;
    uint8_t depthClamp = 0;
    int32_t format = 0;

    bool operator<(const RasterizerKey& other) const;
};

// What every stage of scene rendering shares: the device, the font and the debug renderer,
// settings copied from the quality profile each frame, shared device objects and textures,
// and the rasterizer states with depth bias, each kept while used in the last 20 frames.
struct RenderContext
{
    static constexpr uint64_t RasterizerStateFrames = 20;

    // The two 4 x 4 RGBA8 textures are made on the device (when there is one).
    explicit RenderContext(IRenderDevice* device = nullptr, TextureFont* font = nullptr,
                           DebugRenderer* debugRenderer = nullptr);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Counts the frame and drops the rasterizer states unused for 20 frames.
    void beginFrame();
    // The solid front-culling state for the bias arguments, made on first use. Only depth
    // formats carry a bias; every other format shares one plain state. Null when the device
    // makes none.
    IRasterizerState* getRasterizerState(IRenderDevice* device, bool depthClamp, uint32_t format, float depthBias,
                                         float slopeScaledBias, float biasClamp);
    size_t getNumCachedRasterizerStates() const { return rasterizerCache.size(); }

    IRenderDevice* device;
    TextureFont* font;
    // Copied into the view constants as four 32-bit words.
    uint64_t reserved[2] = {0, 0};
    // Draw with the wireframe variants where the pass allows it.
    uint8_t wireframe = 0;
    // Handed to the terrain's neighbour level computation.
    uint8_t terrainFlag = 0;
    uint8_t shadowsConfigured = 0;
    float shadowQuality = 0.0f;
    uint32_t shadowBaseSize = 0;
    uint32_t maxReflectionPlanes = 0;
    uint32_t profileWord = 0;
    float reflectionMapRatio = 0.0f;
    uint32_t colorFormat = 18; // PF_FLOAT_R11G11B10
    uint8_t colorFlag = 0;
    uint32_t depthFormat = 25; // PF_DEPTH32
    uint8_t postProcessingEnabled = 0;
    uint8_t cloudRenderingEnabled = 0;
    uint8_t postFxSettingsChanged = 0;
    // The first debug switch (the F4 key); nothing reads it yet.
    uint8_t debugSwitch = 0;
    Camera* camera = nullptr;
    Vector3 cameraPosition;
    float viewDistanceFactor = 1.0f;
    float lodDistanceFactor = 1.0f;
    float terrainLodDistanceFactor = 1.0f;
    // Draw the bounds of all visible shapes (the debug-mode key).
    uint8_t debugDraw = 0;
    DebugRenderer* debugRenderer;
    uint8_t profileFlag = 1;
    uint64_t frameCounter = 0;
    Texture* shadowResolveTexture = nullptr;
    // Both named "BlackTexture": zero bytes (transparent black) and bytes 0x80 (mid grey).
    Texture* blackTexture = nullptr;
    Texture* greyTexture = nullptr;
    // Made and owned by the scene renderer.
    IDepthStencilState* depthWriteAlwaysState = nullptr;
    IBlendState* noColorBlendState = nullptr;
    IRasterizerState* noCullRasterizerState = nullptr;
    IVertexDeclaration* positionDeclaration = nullptr;
    IIndexBuffer* zStencilIndexBuffer = nullptr;
    IProgramObject* zStencilProgram = nullptr;
    const BoundingAxisAlignedBox* shadowFocusBox = nullptr;
    // The mesh whose eight corners the focus box's shadow map covers.
    const BxShape* shadowFocusShape = nullptr;
    // The square shadow atlas the light lists pack their shadow maps into; none without shadows.
    ITextureObject* shadowAtlas = nullptr;
    Texture* envMap = nullptr;
    Texture* neutralTexture = nullptr;
    Texture* emptyTexture = nullptr;
    // The foliage bending system's outputs, set by a live system in its frame update and reset
    // before every frame's updates: the bending state and the foliage height textures, the
    // window's terrain-local origin, and its scale 1 / size (twice) with the UV origin.
    ITextureObject* foliageAnimationTexture = nullptr;
    ITextureObject* foliageInfoTexture = nullptr;
    float referenceXZ[2] = {0.0f, 0.0f};
    float viewParams[4] = {1.0f, 1.0f, 0.0f, 0.0f};

    void resetFoliageOutputs()
    {
        foliageAnimationTexture = nullptr;
        foliageInfoTexture = nullptr;
        referenceXZ[0] = referenceXZ[1] = 0.0f;
        viewParams[0] = viewParams[1] = 1.0f;
        viewParams[2] = viewParams[3] = 0.0f;
    }
    // The four values every material shader may read, set by scripts.
    static constexpr uint32_t NumSharedShaderParameters = 4;
    float sharedShaderParameters[NumSharedShaderParameters] = {0.0f, 0.0f, 0.0f, 0.0f};

    struct CachedRasterizerState
    {
        std::unique_ptr<IRasterizerState> state;
        uint64_t lastUsedFrame;
    };
    std::map<RasterizerKey, CachedRasterizerState> rasterizerCache;

private:
    std::unique_ptr<Texture> m_blackTexture;
    std::unique_ptr<Texture> m_greyTexture;
};
