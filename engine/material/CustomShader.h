#pragma once

#include "engine/resource/AtomicRefCounted.h"

#include <cstddef>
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
        std::string group = "base";
    };

    struct Parameter
    {
        std::string name;
        float defaultValue[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        std::string target;
        float minValue[4] = {-200.0f, -200.0f, -200.0f, -200.0f};
        float maxValue[4] = {200.0f, 200.0f, 200.0f, 200.0f};
        std::string group = "base";
    };

    struct Variation
    {
        std::string name;
        std::vector<TextureSlot> textures;
        std::vector<Parameter> parameters;
        // The variation's own code, put between the level's code before and after.
        std::string source;
        // Vertex attribute bits (VertexAttribute*) the variation adds to and takes from a material's.
        uint32_t addedVertexAttributes = 0;
        uint32_t removedVertexAttributes = 0;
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

    // What the file says of one of the four standard maps.
    struct StandardTexture
    {
        bool isOptional = true;
        std::string group = "base";
        uint32_t type = TextureType2d;
    };
    enum StandardMap : uint32_t { BaseMap, NormalMap, GlossMap, EmissiveMap, NumStandardMaps };

    static constexpr uint32_t AlphaFromTextures = 0;
    static constexpr uint32_t AlphaUse = 1;
    static constexpr uint32_t AlphaIgnore = 2;

    struct CodeInjection
    {
        std::string position;
        std::string code;
    };

    struct LodLevel
    {
        float startDistance = 0.0f;
        // One per variation, in variation order; 0 draws with the built-in shader.
        std::vector<uint32_t> customMaterialIds;
        uint32_t alphaForceMode = AlphaFromTextures;
        std::string codeBefore;
        std::string codeAfter;
        std::vector<CodeInjection> codeInjections;
    };

    struct VertexAttribute
    {
        uint32_t bit = 0;
        std::string group;
    };

    static constexpr uint32_t Version = 5;

    explicit CustomShader(const char* fileName);
    // Leaves the material manager's list of shared shaders.
    ~CustomShader() override;

    // Reads the file through the file manager; false, with only the empty base variation and
    // no level of detail left, when it cannot be read or is not of the current version.
    bool load();
    // The same from the file's bytes; the file name appears in messages only.
    bool loadFromMemory(const char* text, size_t size);
    // Larger files are refused rather than read whole.
    static constexpr uint64_t MaxFileSize = 16u << 20;
    void clear();

    // A variation made in code; every level of detail gets a built-in id for it.
    void addVariation(Variation variation);
    // The variation of the groups (names separated by blanks in the file) over the shader's
    // parameters, textures and attributes; an empty source gives the base variation 0.
    uint32_t addVariation(const char* name, const char* source, const std::vector<std::string>& groups);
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

    // The level for a view distance: the last of levels 1.. whose start the distance reached,
    // 0 below level 1's start; level 0's own start is never consulted.
    uint32_t getLodLevel(float distance) const;
    uint32_t getNumLodLevels() const { return static_cast<uint32_t>(m_lodLevels.size()); }
    const LodLevel& getLodLevelDesc(uint32_t level) const { return m_lodLevels[level]; }
    const StandardTexture& getStandardTexture(StandardMap map) const { return m_standardTextures[map]; }
    const std::vector<TextureSlot>& getTextures() const { return m_textures; }
    const std::vector<Parameter>& getParameters() const { return m_parameters; }
    const std::vector<VertexAttribute>& getVertexAttributes() const { return m_vertexAttributes; }
    const std::vector<VertexAttribute>& getIgnoredVertexAttributes() const { return m_ignoredVertexAttributes; }
    bool isAlphaAlwaysIgnored() const { return m_alphaAlwaysIgnored; }
    bool isAlphaForcedSomewhere() const { return m_alphaForcedSomewhere; }

    // The bit of a vertex attribute name (any case), 0 for an unknown one.
    static uint32_t vertexAttributeBit(const char* name);

private:
    // The id the installed registry gives the variation at the level, 0 without a registry.
    uint32_t registerVariation(const LodLevel& level, const Variation& variation) const;
    // Fills the variation from the shader's entries of the groups.
    void fillVariation(Variation& variation, const std::vector<std::string>& groups) const;

    std::string m_fileName;
    std::vector<Variation> m_variations;
    std::vector<LodLevel> m_lodLevels;
    std::vector<Parameter> m_parameters;
    std::vector<TextureSlot> m_textures;
    StandardTexture m_standardTextures[NumStandardMaps];
    std::vector<VertexAttribute> m_vertexAttributes;
    std::vector<VertexAttribute> m_ignoredVertexAttributes;
    bool m_alphaAlwaysIgnored = true;
    bool m_alphaForcedSomewhere = false;
};
