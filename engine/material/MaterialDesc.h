#pragma once

#include <cstdint>
#include <string>

class CustomShader;

// What a material is made from. For now the part that shapes read back from the material:
// the map flags, the custom shader with its variation and the custom parameter values; the
// textures and the lighting values come with the material element.
struct MaterialDesc
{
    static constexpr uint32_t MaxCustomParameters = 20;

    struct CustomParameter
    {
        std::string name;
        float value[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    std::string name;
    bool reflectionMap = false;
    bool refractionMap = false;
    // Not owned: the material takes its own reference.
    CustomShader* customShader = nullptr;
    uint32_t variationIndex = 0;
    CustomParameter customParameters[MaxCustomParameters];
    uint32_t numCustomParameters = 0;
};
