#pragma once

#include "base/math/Matrix44.h"
#include "base/math/Vector3.h"
#include "base/math/Vector4.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class IRasterizerState;
class IRenderDevice;
class ITextureObject;
class LightSource;
struct RenderContext;

// The shadow layout of one shadow-casting light: its square maps (one per cascade, then the
// focus box's), where they lie in the shadow atlas and what the shadow passes write back.
struct ShadowMapInfo
{
    uint8_t numCascades = 0; // 1 to 4
    uint8_t hasFocusBox = 0;
    // Edge length of each map; a first entry of 0 marks a light whose maps did not fit.
    uint32_t resolution[4] = {0, 0, 0, 0};
    Matrix44 matrix[4];      // world to atlas texture coordinates and depth
    Vector4 mapParams[4];    // (atlas x / size, atlas y in texture space, size / resolution twice)
    uint32_t atlasX[4] = {0, 0, 0, 0};
    uint32_t atlasY[4] = {0, 0, 0, 0};
    float splitDistances[4] = {0, 0, 0, 0};
    IRasterizerState* rasterizerState = nullptr;
};

// One light that may affect the view this frame.
struct LightEntry
{
    const LightSource* light;
    const Matrix44* worldTransform;
    float sortKey; // range minus the distance to the view
    float fade;    // in (0, 1], multiplied into the colour
    ShadowMapInfo* shadow;
    uint32_t type;
};

// The light counts that a finished list adds to the frame's statistics.
struct LightListStats
{
    uint32_t numPointLights = 0;
    uint32_t numSpotLights = 0;
    uint32_t numDirectionalLights = 0;
    uint32_t numShadowedSpotLights = 0;
    uint32_t numShadowedDirectionalLights = 0;
};

// The light environment of a view as it enters the material shader key: bit 0 shadow maps
// are used, bits 1-3 the directional light count, bits 4-6 the shadowed directional count,
// and from bit 7 three bits per shadowed directional light (cascades - 1, focus box).
namespace LightEnvironmentAttributes
{
constexpr uint64_t UseShadowMap = 0x1;
constexpr uint32_t NumDirectionalShift = 1;
constexpr uint32_t NumShadowedDirectionalShift = 4;
constexpr uint32_t FirstShadowShift = 7;
constexpr uint64_t FocusBoxBit = 0x4;
} // namespace LightEnvironmentAttributes

// The lights of one view and frame: drops weak and distant ones, keeps the strongest, gives
// shadow maps their places in the shared atlas and writes every light's parameters into the
// lights texture that the lighting shaders and the light grid read.
class LightList
{
public:
    static constexpr uint32_t MaxPointOrSpotLights = 32;
    static constexpr uint32_t MaxDirectionalLights = 4;
    static constexpr uint32_t ReservedLights = 64;
    static constexpr float FadeDistance = 25.0f;

    explicit LightList(RenderContext& context);
    ~LightList();
    LightList(const LightList&) = delete;
    LightList& operator=(const LightList&) = delete;

    void beginFrame();
    void setMaxLightDistance(float distance) { maxLightDistance = distance; }
    // distance: from the view position to the centre of the light's world bounding sphere.
    void addLight(const LightSource& light, const Matrix44& worldTransform, float distance);
    void finish(bool shadowsAllowed, LightListStats* stats);
    void createShadowRasterizerStates(IRenderDevice* device);

    // Texel offsets of the first point and the first spot light in the lights texture, and
    // the texel count.
    void getLightDataOffsets(uint32_t& pointOffset, uint32_t& spotOffset, uint32_t& total) const;
    // Fills the lights texture, creating or growing it as needed. The four atmosphere values
    // go to the sky model's transmittance for lights with the scattering flag.
    void updateLightsTexture(IRenderDevice* device, const Vector3& cameraPosition,
                             std::unique_ptr<ITextureObject>& texture, float fogPlaneHeight, float fogMieScale,
                             float mieScale, float rayleighScale);

    // Appends a readable description of the low 32 bits of a light environment to the text
    // in buffer (of size bytes), cut to fit; answers the position of its final NUL.
    static char* printLightEnvironment(uint32_t attributes, char* buffer, size_t size);

    const std::vector<LightEntry>& getPointLights() const { return pointLights; }
    const std::vector<LightEntry>& getSpotLights() const { return spotLights; }
    const std::vector<LightEntry>& getDirectionalLights() const { return directionalLights; }
    const std::vector<LightEntry*>& getShadowLights() const { return shadowLights; }
    const LightEntry* getSunEntry() const { return sunEntry; }
    uint64_t getLightEnvironment() const { return lightEnvironment; }
    uint64_t getShadowLightEnvironment() const { return shadowLightEnvironment; }
    uint32_t getShadowedDirectionalCount() const { return shadowedDirectionalCount; }
    uint32_t getShadowedSpotCount() const { return shadowedSpotCount; }
    bool getShadowsRequested() const { return shadowsRequested; }
    uint32_t getMaxShadowLights() const { return maxShadowLights; }
    const ShadowMapInfo* getShadowInfos() const { return shadowInfos.get(); }

private:
    void assignShadowMaps();

    uint32_t maxShadowLights = 0;
    std::unique_ptr<ShadowMapInfo[]> shadowInfos;
    std::vector<LightEntry*> shadowLights;
    uint32_t shadowedDirectionalCount = 0;
    uint32_t shadowedSpotCount = 0;
    bool shadowsRequested = false;
    const LightEntry* sunEntry = nullptr;
    std::vector<LightEntry> pointLights;
    std::vector<LightEntry> spotLights;
    std::vector<LightEntry> directionalLights;
    RenderContext& renderContext;
    uint64_t lightEnvironment = 0;
    uint64_t shadowLightEnvironment = 0;
    float maxLightDistance = 0.0f;
    // The texels written last, reused between frames.
    std::vector<Vector4> texels;
};
