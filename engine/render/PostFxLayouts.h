#pragma once

#include "base/shader/ShaderBindingLayout.h"

#include <cstdint>
#include <memory>

class ICommandBuffer;
class IRenderDevice;
class ITextureObject;

// The binding layouts of the post-processing, cloud and display-composite programs: texture
// names by slot and the constant-buffer layouts (finalised) by slot.
namespace PostFxLayouts
{
// Texture slots of the post-processing programs.
enum PostFxTexture : uint32_t
{
    TexScene,
    TexSceneDepth,
    TexLuminanceMap,
    TexAvgLuminance,
    TexBloomMask,
    TexNearCoCInit,
    TexNearCoCInitBlurred,
    TexNearCoC,
    TexSmallBlur,
    TexColorLUT,
    TexGaussWeights,
    TexResolvedSceneDepth,
    TexResolvedSceneDepthHalf,
    TexDepthShadowMap,
    TexAtmParticleDensity,
    TexNoise,
    TexCloud,
    TexAdditive,
    TexOverlay,
    PostFxTextureCount
};

// Constant-buffer slots of the post-processing programs.
enum PostFxBuffer : uint32_t
{
    CbExposure = 0,
    CbBlur = 1,
    CbBloom = 2,
    CbLutColorGrading = 5,
    CbVolumeSliceIndex = 6,
    CbFilmicCurve = 7,
    CbDepthFx = 8,
    CbNumMsaaSamples = 9,
    CbDepthDownscale = 10,
    CbSao = 11,
    CbSaoBlur = 12,
    CbDof = 13,
    CbDeviceParameters = 14,
    CbUvScaling = 15,
};

// Texture slots of the cloud programs.
enum AtmosphereTexture : uint32_t
{
    AtmScene,
    AtmResolvedSceneDepthHalf,
    AtmCloudBase,
    AtmCloudErosion,
    AtmWeatherSetup,
    AtmParticleDensity,
    AtmCloudHeightDensityWeight,
    AtmCirrusClouds,
    AtmMoon,
    AtmSubFrame,
    AtmPrevFrame,
    AtmosphereTextureCount
};

enum AtmosphereBuffer : uint32_t
{
    CbCloudParams = 0,
    CbParticipatingMedia = 1,
    CbCloudReprojection = 2,
    CbWeatherSetup = 3,
};

enum CompositeTexture : uint32_t
{
    CompositeScene,
    CompositeOverlay,
    CompositeTextureCount
};

const char* const* getPostFxTextureNames();
const char* const* getAtmosphereTextureNames();
const char* const* getCompositeTextureNames();

void buildPostFxLayout(ShaderBindingLayout& layout);
void buildAtmosphereLayout(ShaderBindingLayout& layout);
// "DeviceParameters" in slot 0.
void buildCompositeLayout(ShaderBindingLayout& layout);

// Binds a texture at the units the program gives the slot's texture (vertex and fragment);
// nothing when the program does not use the slot.
void bindTexture(ICommandBuffer& commandBuffer, const ShaderProgramBinding& binding, uint32_t slot,
                 ITextureObject* texture);

// The 1 x 1 opaque black texture that stands in for a missing input.
std::unique_ptr<ITextureObject> createBlackTexture(IRenderDevice& device, const char* debugName);

// Bytes up to the end of the last entry: the size of the device buffer the layout is written to.
uint32_t getByteSize(const ConstantBufferLayout& layout);
// The float offset of a named entry; false when the layout has none of that name.
bool getOffset(const ShaderBindingLayout& layout, const char* layoutName, const char* entryName, uint32_t& offset);
} // namespace PostFxLayouts
