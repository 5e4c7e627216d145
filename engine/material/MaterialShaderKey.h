#pragma once

#include <cstddef>
#include <cstdint>

// What a material needs in one pass at one level of detail: flag bits 0-13, the normal-map
// format in bits 3-4, and the custom material id in the high 32 bits (0 for the built-in
// material shader). A word a material produces always carries MASK_USED; 0 means the
// material does not draw there.
struct MaterialAttributes
{
    static constexpr uint64_t MASK_ALPHA_BLENDING = 0x1;
    static constexpr uint64_t MASK_ALPHA_TESTING = 0x2;
    static constexpr uint64_t MASK_ALBEDOMAP = 0x4;
    static constexpr uint64_t NORMAL_MAP_FORMAT_MASK = 0x18;
    static constexpr uint32_t NORMAL_MAP_FORMAT_SHIFT = 3;
    static constexpr uint64_t MASK_GLOSSMAP = 0x20;
    static constexpr uint64_t MASK_EMISSIVEMAP = 0x40;
    static constexpr uint64_t MASK_REFLECTIONMAP = 0x80;
    static constexpr uint64_t MASK_REFRACTIONMAP = 0x100;
    static constexpr uint64_t MASK_ALLOW_FOG = 0x200;
    static constexpr uint64_t MASK_LIGHTING = 0x400;
    static constexpr uint64_t MASK_DEPTH_VISUALIZATION = 0x800;
    static constexpr uint64_t MASK_REFRACTION_PASS = 0x1000;
    static constexpr uint64_t MASK_USED = 0x2000;
    // Bits 14-31 must be 0.
    static constexpr uint64_t ILLEGAL_BITS_MASK = 0xFFFFC000ull;
    static constexpr uint32_t CUSTOM_MATERIAL_ID_SHIFT = 32;

    enum NORMAL_MAP_FORMAT : uint32_t
    {
        NORMAL_MAP_FORMAT_NONE = 0,
        NORMAL_MAP_FORMAT_S2CHANNEL = 1,
        NORMAL_MAP_FORMAT_3CHANNEL = 2,
        NORMAL_MAP_FORMAT_4CHANNEL = 3,
    };

    static uint32_t getNormalMapFormat(uint64_t attributes)
    {
        return static_cast<uint32_t>((attributes & NORMAL_MAP_FORMAT_MASK) >> NORMAL_MAP_FORMAT_SHIFT);
    }
    static uint32_t getCustomMaterialId(uint64_t attributes)
    {
        return static_cast<uint32_t>(attributes >> CUSTOM_MATERIAL_ID_SHIFT);
    }
    static uint64_t withCustomMaterialId(uint64_t attributes, uint32_t id)
    {
        return (attributes & 0xFFFFFFFFull) | uint64_t(id) << CUSTOM_MATERIAL_ID_SHIFT;
    }

    // "NONE", "S2CHANNEL", "3CHANNEL", "4CHANNEL"; the two bits of the value only.
    static const char* toString(NORMAL_MAP_FORMAT format);
    // Writes the description of the word, one line each, into the buffer of size bytes (cut,
    // but always terminated) and answers the position of its terminating NUL.
    static char* toString(uint64_t attributes, char* buffer, size_t size);
};

// What the shape, the lights and the renderer's settings need of a program.
struct LightEnvShapeAttributes
{
    static constexpr uint64_t FLAG_SKINNING = 0x1;
    static constexpr uint64_t FLAG_SKINNING_SINGLE_WEIGHT = 0x2;
    static constexpr uint64_t FLAG_PARTICLE_SYSTEM = 0x4;
    static constexpr uint64_t FLAG_INSTANCING = 0x8;
    static constexpr uint64_t SHAPE_FLAGS_MASK = 0xF;
    // The 19-bit light-environment word.
    static constexpr uint32_t LIGHT_ENVIRONMENT_SHIFT = 4;
    static constexpr uint64_t LIGHT_ENVIRONMENT_MASK = 0x7FFFF;
    static constexpr uint64_t FLAG_SHADOW_MAPS = 0x10;
    static constexpr uint64_t FLAG_DISTANCE_BLENDING = 1ull << 23;
    static constexpr uint64_t FLAG_NOT_IN_ZFILL = 1ull << 24;
    static constexpr uint32_t DEBUG_RENDERING_MODE_SHIFT = 25;
    static constexpr uint64_t DEBUG_RENDERING_MODE_MASK = 0x1F;
    static constexpr uint32_t GPU_PERF_CLASS_SHIFT = 30;
    static constexpr uint64_t FLAG_LARGE_SHADOW_MAP_FILTER = 1ull << 32;
    static constexpr uint64_t FLAG_SSAO = 1ull << 33;
    static constexpr uint64_t FLAG_NON_MSAA = 1ull << 34;
    static constexpr uint64_t FLAG_LOW_SPEC_FOG = 1ull << 35;
    // Bits 36-63 must be 0.
    static constexpr uint64_t ILLEGAL_BITS_MASK = 0xFFFFFFF000000000ull;
    static constexpr uint32_t MAX_SHADOWED_DIRECTIONAL_LIGHTS = 4;
    // Instanced draws hold at most this many instances.
    static constexpr uint32_t MAX_INSTANCES = 50;

    static uint32_t getLightEnvironment(uint64_t attributes)
    {
        return static_cast<uint32_t>((attributes >> LIGHT_ENVIRONMENT_SHIFT) & LIGHT_ENVIRONMENT_MASK);
    }
    static uint32_t getDebugRenderingMode(uint64_t attributes)
    {
        return static_cast<uint32_t>((attributes >> DEBUG_RENDERING_MODE_SHIFT) & DEBUG_RENDERING_MODE_MASK);
    }
    static uint32_t getGpuPerfClass(uint64_t attributes)
    {
        return static_cast<uint32_t>((attributes >> GPU_PERF_CLASS_SHIFT) & 3);
    }
    // Env bits 5-7, 8-10, and per shadowed directional light i (0-3) its cascades (1-4) and
    // focus box; the word holds no more lights (1 cascade, no focus box past them).
    static uint32_t getNumDirectionalLights(uint64_t attributes) { return static_cast<uint32_t>((attributes >> 5) & 7); }
    static uint32_t getNumShadowedDirectionalLights(uint64_t attributes)
    {
        return static_cast<uint32_t>((attributes >> 8) & 7);
    }
    static uint32_t getNumCascades(uint64_t attributes, uint32_t light)
    {
        return light < MAX_SHADOWED_DIRECTIONAL_LIGHTS ? static_cast<uint32_t>((attributes >> (11 + 3 * light)) & 3) + 1
                                                       : 1;
    }
    static bool hasFocusBox(uint64_t attributes, uint32_t light)
    {
        return light < MAX_SHADOWED_DIRECTIONAL_LIGHTS && ((attributes >> (13 + 3 * light)) & 1) != 0;
    }
};

// The 128-bit program id of the shader cache: the two words, ordered as unsigned numbers,
// each stored as 8 little-endian bytes.
struct MaterialShaderKey
{
    static constexpr uint32_t ByteSize = 16;
    // "%8.8X.%8.8X-%8.8X.%8.8X" and its NUL.
    static constexpr uint32_t TextSize = 36;

    uint64_t materialAttributes = 0;
    uint64_t lightEnvShapeAttributes = 0;

    MaterialShaderKey() = default;
    MaterialShaderKey(uint64_t material, uint64_t lightEnvShape)
        : materialAttributes(material), lightEnvShapeAttributes(lightEnvShape)
    {
    }

    bool operator<(const MaterialShaderKey& other) const
    {
        return materialAttributes != other.materialAttributes ? materialAttributes < other.materialAttributes
                                                              : lightEnvShapeAttributes < other.lightEnvShapeAttributes;
    }
    bool operator==(const MaterialShaderKey& other) const
    {
        return materialAttributes == other.materialAttributes &&
               lightEnvShapeAttributes == other.lightEnvShapeAttributes;
    }

    uint32_t getCustomMaterialId() const { return MaterialAttributes::getCustomMaterialId(materialAttributes); }
    void toBytes(uint8_t bytes[ByteSize]) const;
    static MaterialShaderKey fromBytes(const uint8_t bytes[ByteSize]);
    // The text form into TextSize characters; answers text.
    char* toString(char text[TextSize]) const;
};
