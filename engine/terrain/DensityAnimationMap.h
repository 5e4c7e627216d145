#pragma once

#include "base/math/Vector3.h"
#include "base/render/ConstantBufferLayout.h"
#include "base/shader/ShaderBindingLayout.h"
#include "engine/render/FullScreenRenderController.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class FoliageBendingSystem;
class IConstantBuffer;
class IRenderDevice;
class ITextureObject;
class TerrainTransformGroup;

// The GPU state of foliage bending around the camera: a square window of the terrain kept in
// two two-channel textures (the current state and the next, swapped every frame) that scroll
// with the camera in whole tiles, wrapping inside the textures, plus an info texture of the
// average bendable foliage height per texel, filled on the CPU tile by tile as tiles come into
// view. The update pass relaxes the state, each bending rectangle is drawn into it.
class DensityAnimationMap
{
public:
    static constexpr uint32_t ConstantsSize = 144;
    static constexpr uint32_t MaxTilesPerFrame = 16;
    // Texture name bindings, in the order of bindingLayout's names.
    enum TextureBinding : uint32_t
    {
        InfoTextureBinding = 0,
        CurStateTextureBinding = 1,
        HeightMapTextureBinding = 2,
        StagingTextureBinding = 3,
    };

    // Rows 2 to 7 of the per-object constants, from the bending object.
    struct ObjectConstants
    {
        Vector3 worldVectorX;
        float recipSqLenWorldVectorX = 0.0f;
        Vector3 worldVectorZ;
        float recipSqLenWorldVectorZ = 0.0f;
        Vector3 planeNormal;
        float planeConstant = 0.0f;
        Vector3 worldPt0;
        Vector3 minBbox;
        Vector3 maxBbox;
    };

    explicit DensityAnimationMap(FoliageBendingSystem* owner);
    virtual ~DensityAnimationMap();
    DensityAnimationMap(const DensityAnimationMap&) = delete;
    DensityAnimationMap& operator=(const DensityAnimationMap&) = delete;

    // Sizes the window; the window is neither moved nor its pending tiles dropped.
    void init(uint32_t resolution, uint32_t divisor, TerrainTransformGroup* terrain, float radius);
    // The terrain is gone or no map is left: nothing is updated or drawn until the next init.
    void idle();
    void updateCenter(const Vector3& cameraWorldPosition);
    void updateTiles(IRenderDevice* device);
    void renderBendingObjects(IRenderDevice* device, const ObjectConstants& object);
    void swapTextures(IRenderDevice* device);
    // transform = (worldOrigin.x, worldOrigin.z, 1 / textureWorldSize, 1 / textureWorldSize).
    void getTextureTransform(float transform[4], float uvOrigin[2]) const;

    void moveWindow(int32_t dx, int32_t dy, bool full);
    // Window-relative animation texels, ends exclusive.
    void queueTiles(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1);
    void updateInfoTile(uint32_t tileX, uint32_t tileY);
    bool loadShaders(IRenderDevice* device);
    // The 144 bytes written for one object.
    void fillConstants(const ObjectConstants& object, float out[ConstantsSize / sizeof(float)]) const;
    // The info texel of an average foliage height: 65535 stands for 8 and more.
    static uint16_t infoTexel(float height);

    bool isActive() const { return m_terrain != nullptr; }
    TerrainTransformGroup* getTerrain() const { return m_terrain; }
    float getTerrainSize() const { return m_terrainSize; }
    float getRadius() const { return m_radius; }
    uint32_t getResolution() const { return m_resolution; }
    float getTexelWorldSize() const { return m_texelWorldSize; }
    float getRadiusMapTexels() const { return m_radiusMapTexels; }
    float getRadiusTexels() const { return m_radiusTexels; }
    uint32_t getTilesNeeded() const { return m_tilesNeeded; }
    uint32_t getTextureSide() const { return m_textureSide; }
    uint32_t getTextureSideMapTexels() const { return m_textureSideMapTexels; }
    float getTextureWorldSize() const { return m_textureWorldSize; }
    uint32_t getTileTexels() const { return m_tileTexels; }
    const uint32_t* getWindowOrigin() const { return m_windowOrigin; }
    const uint32_t* getWindowOriginTexels() const { return m_windowOriginTexels; }
    const float* getWorldOrigin() const { return m_worldOrigin; }
    const float* getTerrainUvOrigin() const { return m_terrainUvOrigin; }
    bool needsResources() const { return m_needsResources; }
    const std::vector<std::pair<uint32_t, uint32_t>>& getPendingTiles() const { return m_pendingTiles; }
    ITextureObject* getCurrentTexture() const { return m_currentTexture.get(); }
    ITextureObject* getNextTexture() const { return m_nextTexture.get(); }
    ITextureObject* getInfoTexture() const { return m_infoTexture.get(); }
    ITextureObject* getClearTileTexture() const { return m_clearTileTexture.get(); }
    IConstantBuffer* getConstantBuffer() const { return m_constants.get(); }
    const ShaderBindingLayout& getBindingLayout() const { return m_bindingLayout; }
    const ConstantBufferLayout& getUserLayout() const { return m_userLayout; }
    const ShaderProgramBinding& getUpdateProgram() const { return m_updateProgram; }
    const ShaderProgramBinding& getAffectProgram() const { return m_affectProgram; }

private:
    void createResources(IRenderDevice* device);
    void recomputeOrigins();
    // A whole-side render target on the main command buffer.
    void setTarget(IRenderDevice* device, ITextureObject* target);

    FoliageBendingSystem* m_owner;
    TerrainTransformGroup* m_terrain = nullptr;
    float m_terrainSize = 0.0f;
    uint32_t m_resolution = 0;
    uint32_t m_divisor = 1;
    uint32_t m_texelsPerSide = 0;
    float m_texelWorldSize = 0.0f;
    float m_heightUnit = 1.0f;
    float m_radius = 0.0f;
    float m_radiusMapTexels = 0.0f;
    float m_radiusTexels = 0.0f;
    uint32_t m_windowOrigin[2] = {0, 0};
    uint32_t m_tileSize = 32;
    uint32_t m_windowOriginTexels[2] = {0, 0};
    uint32_t m_tileTexels = 32;
    uint32_t m_tilesNeeded = 0;
    float m_baseWorldOrigin[2] = {0.0f, 0.0f};
    float m_worldOrigin[2] = {0.0f, 0.0f};
    float m_terrainUvOrigin[2] = {0.0f, 0.0f};
    uint32_t m_textureSide = 0;
    uint32_t m_textureSideMapTexels = 0;
    float m_textureWorldSize = 0.0f;
    bool m_needsResources = false;
    // Shaders are looked for once, when the resources are made.
    bool m_shadersTried = false;
    std::unique_ptr<ITextureObject> m_currentTexture;
    std::unique_ptr<ITextureObject> m_nextTexture;
    std::unique_ptr<ITextureObject> m_infoTexture;
    std::unique_ptr<ITextureObject> m_clearTileTexture;
    std::unique_ptr<IConstantBuffer> m_constants;
    ShaderBindingLayout m_bindingLayout;
    ConstantBufferLayout m_userLayout;
    ShaderProgramBinding m_updateProgram;
    ShaderProgramBinding m_affectProgram;
    std::unique_ptr<FullScreenRenderController> m_fullScreen;
    std::vector<std::pair<uint32_t, uint32_t>> m_pendingTiles;
    // Scratch of updateInfoTile.
    std::vector<float> m_heights;
};
