#pragma once

#include "engine/resource/AtomicRefCounted.h"

#include <cstdint>
#include <string>
#include <vector>

// A custom shader file: its variations in order, each naming the texture slots and the
// parameters that a material of that variation fills. Shared by the materials that use it,
// so reference counted; the material manager deletes it with its last reference.
class CustomShader : public AtomicRefCounted
{
public:
    // Texture types a slot expects.
    static constexpr uint32_t TextureType2d = 0;
    static constexpr uint32_t TextureType3d = 1;
    static constexpr uint32_t TextureTypeCube = 2;
    static constexpr uint32_t TextureType2dArray = 3;
    static constexpr uint32_t TextureTypeBuffer = 4;

    struct TextureSlot
    {
        std::string name;
        std::string defaultFile;
        bool sRGB = false;
        bool wrap = true;
        // A material may lack an optional texture; the others are made up when missing.
        bool isOptional = true;
        uint32_t type = TextureType2d;
    };

    struct Parameter
    {
        std::string name;
        float defaultValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    };

    struct Variation
    {
        std::string name;
        std::vector<TextureSlot> textures;
        std::vector<Parameter> parameters;
        // What the variation expects of the four standard textures.
        uint32_t albedoType = TextureType2d;
        uint32_t normalType = TextureType2d;
        uint32_t glossType = TextureType2d;
        uint32_t emissiveType = TextureType2d;
        bool albedoOptional = true;
        bool normalOptional = true;
        bool glossOptional = true;
        bool emissiveOptional = true;
    };

    explicit CustomShader(const char* fileName);
    // Leaves the material manager's list of shared shaders.
    ~CustomShader() override;

    void addVariation(Variation variation) { m_variations.push_back(std::move(variation)); }
    uint32_t getNumVariations() const { return static_cast<uint32_t>(m_variations.size()); }
    // Null for an index out of range.
    const Variation* getVariation(uint32_t variation) const;
    // 0 for a variation out of range.
    uint32_t getNumParameters(uint32_t variation) const;

    // True with the index when the variation has a slot or parameter of that name; false
    // when it has none, the name is null or the variation is out of range.
    bool getTextureIndex(uint32_t variation, const char* name, uint32_t& index) const;
    bool getParameterIndex(uint32_t variation, const char* name, uint32_t& index) const;

    const std::string& getFileName() const { return m_fileName; }

private:
    std::string m_fileName;
    std::vector<Variation> m_variations;
};
