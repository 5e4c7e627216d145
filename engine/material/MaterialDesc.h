#pragma once

#include <cstdint>
#include <string>

class CustomShader;
class Resource;

// What a material is made from. Texture and shader pointers are not owned: the material
// takes its own references. Materials that differ only in name are shared (operator<).
struct MaterialDesc
{
    static constexpr uint32_t MaxCustomTextures = 12;
    static constexpr uint32_t MaxCustomParameters = 20;

    struct CustomParameter
    {
        std::string name;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    std::string name = "UnnamedMaterial";
    // The material is entered into the entity registry, where scripts find it by id.
    bool registerEntity = true;
    Resource* albedoMap = nullptr;
    Resource* normalMap = nullptr;
    Resource* glossMap = nullptr;
    Resource* emissiveMap = nullptr;

    bool hasReflectionMap = false;
    float reflectionMapScaling = 1.0f;
    uint32_t reflectionObjectMask = 0xFFFFFFFFu;
    uint32_t reflectionLightsObjectMask = 0xFFFFFFFFu;
    float reflectionViewDistanceScaling = 0.5f;
    float reflectionLodDistanceScaling = 0.5f;
    float refractiveIndex = 1.5f;
    float reflectionBumpScale = 0.5f;
    bool hasRefractionMap = false;
    float refractionCoeff = 1.0f;
    float refractionBumpScale = 0.5f;
    // The scene file's normal-map bump depth, scaled.
    float parallaxValue = 0.035f;
    bool allowFog = true;
    bool noShadowCasting = false;
    bool alphaBlending = false;

    CustomShader* customShader = nullptr;
    uint32_t customShaderVariation = 0;
    Resource* customTextures[MaxCustomTextures] = {};
    uint32_t customTextureCount = 0;
    CustomParameter customParameters[MaxCustomParameters];
    uint32_t customParameterCount = 0;

    // The sharing order: the first differing field decides; the name is not compared, and
    // without custom shaders their settings are not either.
    bool operator<(const MaterialDesc& other) const;
};
