#pragma once

#include "engine/script/ReflectionAndScriptBinding.h"

#include <cstdint>
#include <memory>
#include <string>

// Terrain detail layers from scripts: their description, the distance textures of their
// density states (TerrainDetailDistanceConstructor) and the detail updaters that let channel
// values change step by step over a cycle.
namespace TerrainDetailScriptFunctions
{
extern const MethodDeclaration getTerrainDetailNumChannels;
extern const MethodDeclaration getTerrainDetailTypeIndex;
extern const MethodDeclaration getTerrainDetailViewDistance;
extern const MethodDeclaration getTerrainDetailName;
extern const MethodDeclaration TerrainDetailDistanceConstructorNew;
extern const MethodDeclaration createTerrainDetailUpdater;
extern const MethodDeclaration setUpdateCycleTime;
extern const MethodDeclaration setUpdateDeltaValue;
extern const MethodDeclaration setUpdateMaskFromInfoLayer;
extern const MethodDeclaration setUpdateMask;
extern const MethodDeclaration setUpdateMinMaxValue;
extern const MethodDeclaration saveTerrainDetailUpdaterStateToFile;
extern const MethodDeclaration loadTerrainDetailUpdaterStateFromFile;
} // namespace TerrainDetailScriptFunctions

// A texture file and a byte per density state of a detail layer, for the terrain's LOD
// texture: entry e is state e + 1.
class TerrainDetailDistanceConstructor
{
public:
    // The LOD texture keys its layers by one byte: no more than 8 channels.
    static constexpr uint32_t MaxChannels = 8;

    TerrainDetailDistanceConstructor(uint32_t firstChannel, uint32_t numChannels);
    virtual ~TerrainDetailDistanceConstructor();
    TerrainDetailDistanceConstructor(const TerrainDetailDistanceConstructor&) = delete;
    TerrainDetailDistanceConstructor& operator=(const TerrainDetailDistanceConstructor&) = delete;

    uint32_t getFirstChannel() const { return m_firstChannel; }
    uint32_t getNumChannels() const { return m_numChannels; }
    uint32_t getNumEntries() const { return (1u << m_numChannels) - 1u; }
    const std::string* getTextures() const { return m_textures.get(); }
    const uint8_t* getValues() const { return m_values.get(); }
    // False for an index beyond the entries.
    bool addTexture(uint32_t index, const char* texture, uint8_t value);

private:
    uint32_t m_firstChannel;
    uint32_t m_numChannels;
    std::unique_ptr<std::string[]> m_textures;
    std::unique_ptr<uint8_t[]> m_values;
};

SCRIPT_DECLARE_ENTRY(getTerrainDetailNumChannels);
SCRIPT_DECLARE_ENTRY(getTerrainDetailTypeIndex);
SCRIPT_DECLARE_ENTRY(getTerrainDetailViewDistance);
SCRIPT_DECLARE_ENTRY(getTerrainDetailName);
SCRIPT_DECLARE_ENTRY(TerrainDetailDistanceConstructor_new);
SCRIPT_DECLARE_ENTRY(TerrainDetailDistanceConstructor_gc);
SCRIPT_DECLARE_METHOD(TerrainDetailDistanceConstructor, addTexture);
SCRIPT_DECLARE_METHOD(TerrainDetailDistanceConstructor, finalize);
SCRIPT_DECLARE_ENTRY(createTerrainDetailUpdater);
SCRIPT_DECLARE_ENTRY(setUpdateCycleTime);
SCRIPT_DECLARE_ENTRY(setUpdateDeltaValue);
SCRIPT_DECLARE_ENTRY(setUpdateMaskFromInfoLayer);
SCRIPT_DECLARE_ENTRY(setUpdateMask);
SCRIPT_DECLARE_ENTRY(setUpdateMinMaxValue);
SCRIPT_DECLARE_ENTRY(saveTerrainDetailUpdaterStateToFile);
SCRIPT_DECLARE_ENTRY(loadTerrainDetailUpdaterStateFromFile);
