// The File and Material elements of scene files.

#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "base/string/StringUtil.h"
#include "base/xml/SAXAttributeUtil.h"
#include "engine/material/BxMaterial.h"
#include "engine/material/CustomShader.h"
#include "engine/material/MaterialManager.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/U3MElementTable.h"
#include "engine/scene/U3MLoad.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{
// Colour profiles of the file table (0: none given).
constexpr uint32_t ProfileSRGB = 1;
constexpr uint32_t ProfileLinear = 2;

// Turns the file's bump depth into the parallax value: a depth of 2 becomes 0.07.
constexpr float BumpDepthScale = 0.035f;

// Returns false and leaves the output alone when the attribute can't be read. A negative id wraps
// to unsigned, so -1 becomes 4294967295; lookups agree because they read ids the same way.
bool readFileId(const char** attributes, uint32_t& fileId)
{
    int32_t id = 0;
    if (!U3MAttributes::getAtoi("fileId", id, attributes))
        return false;
    fileId = static_cast<uint32_t>(id);
    return true;
}

// "wrap": true when absent, else exactly "true".
bool readWrap(const char** attributes, bool defaultValue)
{
    return SAXAttributeUtil::getString("wrap", attributes) != nullptr ? U3MAttributes::getFlagTrue("wrap", attributes)
                                                                        : defaultValue;
}

void markEnd(StreamQueue* queue)
{
    if (queue != nullptr)
        queue->markEnd();
}
} // namespace

// Records one row of the file table. Texture maps and custom shaders find their paths there by id,
// so a file has to be listed before the material that uses it. A row without an id or a file name
// is dropped.
void U3MElementHandlers::startFile(U3MLoad& loader, const char*, const char** attributes)
{
    uint32_t fileId = 0;
    const char* filename = SAXAttributeUtil::getString("filename", attributes);
    if (!readFileId(attributes, fileId) || filename == nullptr)
        return;
    // The first entry for an id wins; the search finds where a new one goes as well.
    const auto at = loader.m_files.lower_bound(fileId);
    if (at != loader.m_files.end() && at->first == fileId)
        return;

    U3MLoad::FileEntry entry;
    // A leading $ stands for the shared root: "$data/a.dds" becomes the root path followed
    // directly by "data/a.dds", with no separator put between them. The root is then marked as
    // used.
    if (filename[0] == '$') {
        FileManager& files = FileManager::getInstance();
        entry.path = files.getSharedRootPath() + (filename + 1);
        files.markSharedRootPathUsed();
    } else if (PathUtil::isAbsolute(filename)) {
        entry.path = filename;
    } else {
        PathUtil::resolveRelative(loader.m_baseDirectory, filename, entry.path);
    }
    const char* profile = SAXAttributeUtil::getString("colorProfile", attributes);
    // The profile name is compared without regard to case. Any other text leaves the entry's
    // initial profile in place.
    if (profile != nullptr && strcasecmp(profile, "srgb") == 0)
        entry.colorProfile = ProfileSRGB;
    else if (profile != nullptr && strcasecmp(profile, "linearrgb") == 0)
        entry.colorProfile = ProfileLinear;
    // The search position is still valid because the map has not changed since, so the insertion
    // needs no second search.
    loader.m_files.emplace_hint(at, fileId, std::move(entry));
}

// Opens a material: its attributes go into the loader's material state, the map and parameter
// elements that follow fill in the rest, and endMaterial turns the result into a material.
void U3MElementHandlers::startMaterial(U3MLoad& loader, const char*, const char** attributes)
{
    U3MLoad::MaterialState& m = loader.m_material;
    // Cleared first, so textures, colours and shader settings of the previous material can't leak
    // into this one.
    loader.releaseMaterialState();
    int32_t materialId = 0;
    if (U3MAttributes::getAtoi("materialId", materialId, attributes))
        m.materialId = static_cast<uint32_t>(materialId);
    if (const char* name = SAXAttributeUtil::getString("name", attributes))
        m.desc.name = name;

    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const char* diffuse = SAXAttributeUtil::getString("diffuseColor", attributes);
    // Three or four numbers are accepted. With three, the fourth keeps its preset 1; with fewer,
    // the colour counts as not given and no texture is generated from it.
    if (diffuse != nullptr && StringUtil::parseFloatList(diffuse, colour, 4, ' ') >= 3) {
        std::copy(colour, colour + 4, m.diffuseColor);
        m.hasDiffuseColor = true;
    }
    float emissive[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const char* emissiveText = SAXAttributeUtil::getString("emissiveColor", attributes);
    if (emissiveText != nullptr && StringUtil::parseFloatList(emissiveText, emissive, 4, ' ') >= 3) {
        std::copy(emissive, emissive + 4, m.emissiveColor);
        m.hasEmissiveColor = true;
    }
    float specular[3] = {0.0f, 0.0f, 0.0f};
    const char* specularText = SAXAttributeUtil::getString("specularColor", attributes);
    // Exactly three numbers are needed here. "0.5 0.3 0.8" gives the gloss colour 0.5, 1, 0.8, 1.
    if (specularText != nullptr && StringUtil::parseFloatList(specularText, specular, 3, ' ') == 3) {
        // The second number is not used: gloss maps keep 1 in their green channel.
        const float gloss[4] = {specular[0], 1.0f, specular[2], 1.0f};
        std::copy(gloss, gloss + 4, m.glossColor);
        // With both used numbers at zero the colour is stored but not flagged, so endMaterial
        // makes no gloss texture from it.
        m.hasGlossColor = specular[0] != 0.0f || specular[2] != 0.0f;
    }
    m.desc.alphaBlending = U3MAttributes::getFlagTrue("alphaBlending", attributes);
    const char* fog = SAXAttributeUtil::getString("allowFog", attributes);
    // Fog is on unless the attribute says "false" in upper or lower case.
    m.desc.allowFog = fog == nullptr || strcasecmp(fog, "false") != 0;

    uint32_t shaderFileId = 0;
    // What follows concerns the custom shader alone, so a missing id, an unknown file or a failed
    // shader load ends the element with the plain settings already in place.
    if (!SAXAttributeUtil::tryGetUInt("customShaderId", shaderFileId, attributes))
        return;
    const char* shaderPath = loader.findFilePath(shaderFileId);
    if (shaderPath == nullptr)
        return;
    CustomShader* shader = MaterialManager::getInstance().loadCustomShader(shaderPath);
    if (shader == nullptr)
        return;
    m.desc.customShader = shader;
    uint32_t variation = 0;
    if (const char* wanted = SAXAttributeUtil::getString("customShaderVariation", attributes)) {
        // Variation 0 is the fallback: the search starts at 1, and a name that matches none of the
        // others leaves 0 selected.
        for (uint32_t i = 1; i < shader->getNumVariations(); ++i) {
            if (shader->getVariation(i)->name == wanted) {
                variation = i;
                break;
            }
        }
    }
    m.desc.customShaderVariation = variation;
    if (const CustomShader::Variation* chosen = shader->getVariation(variation)) {
        // The counts are capped at the size of the fixed arrays in the description; what a
        // variation declares beyond that is left out.
        m.desc.customTextureCount =
            std::min(static_cast<uint32_t>(chosen->textures.size()), MaterialDesc::MaxCustomTextures);
        m.desc.customParameterCount =
            std::min(static_cast<uint32_t>(chosen->parameters.size()), MaterialDesc::MaxCustomParameters);
        // The shader's defaults go in first. A CustomParameter element later overwrites its own
        // entry, and parameters the file doesn't mention keep these values.
        for (uint32_t i = 0; i < m.desc.customParameterCount; ++i) {
            m.desc.customParameters[i].name = chosen->parameters[i].name;
            std::copy(chosen->parameters[i].defaultValue, chosen->parameters[i].defaultValue + 4,
                      m.desc.customParameters[i].value);
        }
    }
}

// Serves four map elements: the element name picks the slot, and a name other than the three
// tested here means the albedo map.
void U3MElementHandlers::startTextureMap(U3MLoad& loader, const char* name, const char** attributes)
{
    MaterialDesc& desc = loader.m_material.desc;
    const bool isNormal = std::strcmp(name, "Normalmap") == 0;
    const bool isGloss = std::strcmp(name, "Glossmap") == 0;
    const bool isEmissive = std::strcmp(name, "Emissivemap") == 0;
    if (isNormal) {
        float bumpDepth = 0.0f;
        // Read before the file id, so the parallax value is set even when the texture itself can't
        // be found.
        if (SAXAttributeUtil::tryGetFloat("bumpDepth", bumpDepth, attributes))
            desc.parallaxValue = bumpDepth * BumpDepthScale;
    }
    Resource*& slot = isNormal ? desc.normalMap : isGloss ? desc.glossMap : isEmissive ? desc.emissiveMap
                                                                                       : desc.albedoMap;
    uint32_t fileId = 0;
    if (!readFileId(attributes, fileId))
        return;
    // Normal and gloss maps hold data rather than colours and therefore start out as linear;
    // albedo and emissive maps start out as sRGB.
    uint32_t profile = isNormal || isGloss ? ProfileLinear : ProfileSRGB;
    const char* path = loader.findFile(fileId, profile);
    // A slot that is already filled is kept, so the first map of a kind wins and its texture
    // reference isn't overwritten.
    if (path == nullptr || slot != nullptr)
        return;
    const bool wrap = readWrap(attributes, true);
    slot = MaterialManager::getInstance().loadTexture(path, wrap, profile == ProfileSRGB, loader.m_loadQueue);
    markEnd(loader.m_loadQueue);
}

void U3MElementHandlers::startReflectionMap(U3MLoad& loader, const char*, const char** attributes)
{
    MaterialDesc& desc = loader.m_material.desc;
    const char* type = SAXAttributeUtil::getString("type", attributes);
    if (type == nullptr)
        return;
    // A reflection map that names a file, or whose type is "cube", is reported and ignored. Other
    // types mark the material as having a reflection map.
    if (SAXAttributeUtil::getString("fileId", attributes) != nullptr || std::strcmp(type, "cube") == 0) {
        LogManager::getInstance().printWarning("Warning: Material %s uses unsupported cube reflection map.\n",
                                               desc.name.c_str());
        return;
    }
    desc.hasReflectionMap = true;
    SAXAttributeUtil::tryGetFloat("refractiveIndex", desc.refractiveIndex, attributes);
    SAXAttributeUtil::tryGetFloat("bumpScale", desc.reflectionBumpScale, attributes);
    // "shapesObjectMask" takes precedence; "objectMask" is looked up only when it can't be read.
    if (!SAXAttributeUtil::tryGetUInt("shapesObjectMask", desc.reflectionObjectMask, attributes))
        SAXAttributeUtil::tryGetUInt("objectMask", desc.reflectionObjectMask, attributes);
    SAXAttributeUtil::tryGetUInt("lightsObjectMask", desc.reflectionLightsObjectMask, attributes);
    SAXAttributeUtil::tryGetFloat("lodDistanceScaling", desc.reflectionLodDistanceScaling, attributes);
    SAXAttributeUtil::tryGetFloat("viewDistanceScaling", desc.reflectionViewDistanceScaling, attributes);
}

void U3MElementHandlers::startRefractionMap(U3MLoad& loader, const char*, const char** attributes)
{
    MaterialDesc& desc = loader.m_material.desc;
    desc.hasRefractionMap = true;
    SAXAttributeUtil::tryGetFloat("coeff", desc.refractionCoeff, attributes);
    SAXAttributeUtil::tryGetFloat("bumpScale", desc.refractionBumpScale, attributes);
}

void U3MElementHandlers::startCustomMap(U3MLoad& loader, const char*, const char** attributes)
{
    MaterialDesc& desc = loader.m_material.desc;
    // Slots are named by the shader, so without one there is nothing to match the element against.
    if (desc.customShader == nullptr)
        return;
    const char* slotName = SAXAttributeUtil::getString("name", attributes);
    uint32_t index = 0;
    if (!desc.customShader->getTextureIndex(desc.customShaderVariation, slotName, index))
        return;
    // The shader may declare more textures than the description has room for. This check guards
    // the array write at the end.
    if (index >= MaterialDesc::MaxCustomTextures) {
        LogManager::getInstance().printError("Error: Too many custom maps. Maximal %u allowed.\n",
                                             MaterialDesc::MaxCustomTextures);
        return;
    }
    uint32_t fileId = 0;
    if (!readFileId(attributes, fileId))
        return;
    const CustomShader::TextureSlot& slot = desc.customShader->getVariation(desc.customShaderVariation)->textures[index];
    // The profile and the default for "wrap" both come from the slot the shader declares, not from
    // the kind of map.
    uint32_t profile = slot.sRGB ? ProfileSRGB : ProfileLinear;
    const char* path = loader.findFile(fileId, profile);
    if (path == nullptr)
        return;
    const bool wrap = readWrap(attributes, slot.wrap);
    Resource* texture =
        MaterialManager::getInstance().loadTexture(path, wrap, profile == ProfileSRGB, loader.m_loadQueue);
    markEnd(loader.m_loadQueue);
    if (texture == nullptr)
        return;
    // Unlike the standard maps, the last custom map for a slot wins. The old texture is released
    // only once the new one has loaded, so a failed load keeps it.
    MaterialManager::releaseTexture(desc.customTextures[index]);
    desc.customTextures[index] = texture;
}

void U3MElementHandlers::startCustomParameter(U3MLoad& loader, const char*, const char** attributes)
{
    MaterialDesc& desc = loader.m_material.desc;
    if (desc.customShader == nullptr)
        return;
    const char* name = SAXAttributeUtil::getString("name", attributes);
    if (name == nullptr || SAXAttributeUtil::getString("value", attributes) == nullptr)
        return;
    uint32_t index = 0;
    if (!desc.customShader->getParameterIndex(desc.customShaderVariation, name, index))
        return;
    if (index >= MaterialDesc::MaxCustomParameters) {
        LogManager::getInstance().printError("Error: Too many custom parameters. Maximal %u allowed.\n",
                                             MaterialDesc::MaxCustomParameters);
        return;
    }
    // Replaces the name and value that startMaterial copied from the shader's defaults.
    desc.customParameters[index].name = name;
    U3MAttributes::getSeparatedFloats("value", desc.customParameters[index].value, 4, attributes);
}

// Completes the collected description and turns it into a material. Colours and shader defaults
// fill the slots still empty, so a map given in the file takes precedence over both.
void U3MElementHandlers::endMaterial(U3MLoad& loader)
{
    U3MLoad::MaterialState& m = loader.m_material;
    MaterialDesc& desc = m.desc;
    MaterialManager& materials = MaterialManager::getInstance();
    StreamQueue* queue = loader.m_loadQueue;
    const struct
    {
        bool set;
        const float* colour;
        Resource** slot;
    } generated[] = {
        {m.hasEmissiveColor, m.emissiveColor, &desc.emissiveMap},
        {m.hasDiffuseColor, m.diffuseColor, &desc.albedoMap},
        {m.hasGlossColor, m.glossColor, &desc.glossMap},
    };
    for (const auto& g : generated) {
        // A flagged colour becomes a single-colour texture only if no map element filled the slot:
        // diffuse 1 0 0 with an albedo map keeps the map.
        if (g.set && *g.slot == nullptr) {
            *g.slot = materials.getSingleColorTexture(g.colour, 0, queue);
            markEnd(queue);
        }
    }
    if (desc.customShader != nullptr) {
        const CustomShader::Variation* variation = desc.customShader->getVariation(desc.customShaderVariation);
        // The count was capped at the variation's texture count and at the array size in
        // startMaterial, so the index fits both.
        for (uint32_t i = 0; variation != nullptr && i < desc.customTextureCount; ++i) {
            const CustomShader::TextureSlot& slot = variation->textures[i];
            if (desc.customTextures[i] == nullptr && !slot.defaultFile.empty())
                desc.customTextures[i] = materials.loadTexture(slot.defaultFile.c_str(), slot.wrap, slot.sRGB, queue);
        }
    }
    // Id 0 means that no id was read. Nothing could refer to such a material, so none is made.
    if (m.materialId != 0) {
        BxMaterial* material = materials.getMaterial(desc);
        // The first material with an id stays in the table. The reference just obtained for a
        // duplicate is given back, as nothing would hold it.
        if (!loader.m_materials.emplace(m.materialId, material).second)
            materials.releaseMaterial(material);
    }
    // The material holds its own references.
    loader.releaseMaterialState();
}
