/*
 * Reads a custom shader's XML into texture slots, parameters, vertex attributes, levels of detail
 * and variations, and registers the resulting programs with the variation registry. Loading fills
 * the shader-wide lists first; each variation then picks from them the entries whose group it
 * names. Variation 0 is the base and exists even after a failed load. Every level keeps one
 * program id per variation, at the variation's index, where 0 means that no program was
 * registered. The ids belong to this object, and clear() gives them back before the levels are
 * dropped, so a reload starts empty.
 */
#include "engine/material/CustomShader.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/log/LogManager.h"
#include "base/os/PathUtil.h"
#include "base/string/StringUtil.h"
#include "base/xml/DomXMLFile.h"
#include "engine/material/ICustomVariationRegistry.h"
#include "engine/material/MaterialManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace
{
// Compares case-sensitively and takes the first match. When nothing matches, or the name is null,
// index keeps the caller's value.
template <typename Entry>
bool findByName(const std::vector<Entry>& entries, const char* name, uint32_t& index)
{
    if (name == nullptr)
        return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (std::strcmp(entries[i].name.c_str(), name) == 0) {
            index = static_cast<uint32_t>(i);
            return true;
        }
    }
    return false;
}

bool inGroups(const std::string& group, const std::vector<std::string>& groups)
{
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

// A missing attribute (null) counts as the group "base", the same default the entries themselves
// get, so a file that names no groups puts everything in every variation. An empty attribute is
// not replaced by "base".
std::vector<std::string> splitGroups(const char* text)
{
    std::vector<std::string> groups;
    StringUtil::split(text != nullptr ? text : "base", " ", groups, false, false);
    return groups;
}

// Case is ignored; a missing or unknown type counts as a 2d texture.
uint32_t textureTypeOf(const char* name)
{
    static const struct
    {
        const char* name;
        uint32_t type;
    } types[] = {{"2d", CustomShader::TextureType2d},
                 {"2dArray", CustomShader::TextureType2dArray},
                 {"cube", CustomShader::TextureTypeCube},
                 {"3d", CustomShader::TextureType3d},
                 {"buffer", CustomShader::TextureTypeBuffer}};
    for (const auto& t : types)
        if (name != nullptr && strcasecmp(name, t.name) == 0)
            return t.type;
    return CustomShader::TextureType2d;
}

// Formats one of the table's paths; the indices and the level path keep it short.
std::string path(const char* format, uint32_t index)
{
    char buffer[160];
    // The format must take exactly one unsigned value. Anything past 159 characters would be cut
    // off, and the lookup would then go to a different path.
    std::snprintf(buffer, sizeof(buffer), format, index);
    return buffer;
}

std::string levelPath(const std::string& level, const char* format, uint32_t index)
{
    return level + path(format, index);
}

// When the attribute is absent, out keeps what it held, so the parameter's initial values stand.
void readFloats(const DomXMLFile& file, const std::string& at, float out[4])
{
    if (const char* text = file.getValue(at.c_str()))
        StringUtil::parseFloatList(text, out, 4, ' ');
}

// Code is kept without carriage returns, whatever line ends the file had.
std::string withoutCarriageReturns(const char* text)
{
    // The text must not be null; callers test it before they get here.
    std::string code(text);
    code.erase(std::remove(code.begin(), code.end(), '\r'), code.end());
    return code;
}

// Maps each name to its position in the variation's list, which is the same index that
// getTextureIndex and getParameterIndex report. Reordering a variation's list after registration
// would break that match.
template <typename Entry> ICustomVariationRegistry::IndexMap indexMap(const std::vector<Entry>& entries)
{
    ICustomVariationRegistry::IndexMap map;
    for (size_t i = 0; i < entries.size(); ++i)
        map.emplace(entries[i].name, static_cast<uint32_t>(i));
    return map;
}

// Three forms: "$maps/a.dds" is the shared root path with "maps/a.dds" appended (no separator is
// added), an absolute path is kept as it is, and anything else is taken relative to the shader
// file's directory. No name gives an empty string.
std::string resolveDefaultFile(const std::string& shaderFile, const char* name)
{
    if (name == nullptr || *name == '\0')
        return std::string();
    FileManager& files = FileManager::getInstance();
    if (name[0] == '$') {
        files.markSharedRootPathUsed();
        return files.getSharedRootPath() + (name + 1);
    }
    if (PathUtil::isAbsolute(name))
        return name;
    std::string directory;
    PathUtil::getDirectory(shaderFile, directory);
    std::string resolved;
    PathUtil::resolveRelative(directory, name, resolved);
    return resolved;
}
} // namespace

CustomShader::CustomShader(const char* fileName) : m_fileName(fileName != nullptr ? fileName : "") {}

// Returns the program id to store for this level and variation, or 0 without a registry. The
// variation's own source stands between the level's before and after code, so one variation yields
// a different program at each level.
uint32_t CustomShader::registerVariation(const LodLevel& level, const Variation& variation) const
{
    ICustomVariationRegistry* registry = MaterialManager::getInstance().getCustomVariationRegistry();
    if (registry == nullptr)
        return 0;
    ICustomVariationRegistry::CodeInjections injections;
    for (const CodeInjection& injection : level.codeInjections)
        injections.emplace_back(injection.position, injection.code);
    return registry->registerCustomVariation(injections, level.codeBefore + variation.source + level.codeAfter,
                                             indexMap(variation.textures), indexMap(variation.parameters),
                                             m_fileName.c_str());
}

CustomShader::~CustomShader()
{
    // The ids have to be given back while the levels still list them; only then is the shader
    // taken off the manager's list.
    clear();
    MaterialManager::getInstance().removeCustomShader(this);
}

void CustomShader::clear()
{
    // Must run before m_lodLevels is cleared, since the ids are stored nowhere else. Ids of 0 were
    // never registered and are skipped.
    if (ICustomVariationRegistry* registry = MaterialManager::getInstance().getCustomVariationRegistry())
        for (const LodLevel& level : m_lodLevels)
            for (uint32_t id : level.customMaterialIds)
                if (id != 0)
                    registry->unregisterCustomVariation(id);
    m_variations.clear();
    m_lodLevels.clear();
    m_parameters.clear();
    m_textures.clear();
    for (StandardTexture& standard : m_standardTextures)
        standard = StandardTexture();
    m_vertexAttributes.clear();
    m_ignoredVertexAttributes.clear();
    // The starting values for the pass over the levels at the end of loadFromMemory; a load that
    // fails earlier leaves them like this.
    m_alphaAlwaysIgnored = true;
    m_alphaForcedSomewhere = false;
}

// The bits are those of the material's vertex attribute words: position, normal and uv0 give 1 + 4
// + 32 = 0x25, BxMaterial::BaseVertexAttributes, and tangent is 512 = 0x200. Case is ignored. An
// unknown name gives 0, which changes nothing when it is or-ed in.
uint32_t CustomShader::vertexAttributeBit(const char* name)
{
    static const struct
    {
        const char* name;
        uint32_t bit;
    } bits[] = {{"position", 1},  {"blendweights", 2}, {"normal", 4}, {"color", 8},     {"uv0", 32},
                {"uv1", 64},      {"uv2", 128},        {"uv3", 256},  {"tangent", 512}};
    for (const auto& b : bits)
        if (name != nullptr && strcasecmp(name, b.name) == 0)
            return b.bit;
    return 0;
}

// Selects from the shader-wide lists, so those must be complete before it is called. Entries keep
// their file order, and that order fixes the indices materials use.
void CustomShader::fillVariation(Variation& variation, const std::vector<std::string>& groups) const
{
    for (const Parameter& parameter : m_parameters) {
        uint32_t existing = 0;
        // Within a variation the first entry of a name wins. With "tint" listed in group a and
        // again in group b, a variation of groups "a b" gets only a's, while one of group b alone
        // gets b's.
        if (inGroups(parameter.group, groups) && !findByName(variation.parameters, parameter.name.c_str(), existing))
            variation.parameters.push_back(parameter);
    }
    for (const TextureSlot& texture : m_textures) {
        uint32_t existing = 0;
        if (inGroups(texture.group, groups) && !findByName(variation.textures, texture.name.c_str(), existing))
            variation.textures.push_back(texture);
    }
    // Both arrays follow the order of m_standardTextures, which is that of standardNames in
    // loadFromMemory: base, normal, gloss, emissive. Change one and the others must follow.
    uint32_t* types[] = {&variation.albedoType, &variation.normalType, &variation.glossType, &variation.emissiveType};
    bool* optional[] = {&variation.albedoOptional, &variation.normalOptional, &variation.glossOptional,
                        &variation.emissiveOptional};
    for (uint32_t i = 0; i < NumStandardMaps; ++i) {
        const bool member = inGroups(m_standardTextures[i].group, groups);
        *types[i] = member ? m_standardTextures[i].type : TextureType2d;
        *optional[i] = member ? m_standardTextures[i].isOptional : true;
    }
    for (const VertexAttribute& attribute : m_vertexAttributes)
        if (inGroups(attribute.group, groups))
            variation.addedVertexAttributes |= attribute.bit;
    for (const VertexAttribute& attribute : m_ignoredVertexAttributes)
        if (inGroups(attribute.group, groups))
            variation.removedVertexAttributes |= attribute.bit;
}

// Appends to the variations and to every level's id list together, which keeps
// customMaterialIds[v] the program of variation v. A 0 is pushed where nothing is registered, as
// skipping it would shift the ids of later variations.
void CustomShader::addVariation(Variation variation)
{
    m_variations.push_back(std::move(variation));
    // A level whose base variation has no program of its own draws every variation built in.
    for (LodLevel& level : m_lodLevels) {
        const bool registered = !level.customMaterialIds.empty() && level.customMaterialIds[0] != 0;
        level.customMaterialIds.push_back(registered ? registerVariation(level, m_variations.back()) : 0);
    }
}

// Returns the index of the variation, or 0, the base, when there is no source. Each successful
// call with a name adds a new variation, even if the name is already in use.
uint32_t CustomShader::addVariation(const char* name, const char* source, const std::vector<std::string>& groups)
{
    if (source == nullptr || *source == '\0')
        return 0;
    if (name == nullptr || *name == '\0') {
        // An unnamed variation is shared by its source text: asking twice for the same code
        // returns the first index instead of registering the programs again. The search starts at
        // 1 because 0 is the base.
        for (size_t i = 1; i < m_variations.size(); ++i)
            if (m_variations[i].source == source)
                return static_cast<uint32_t>(i);
    }
    Variation variation;
    variation.name = name != nullptr ? name : "";
    variation.source = source;
    fillVariation(variation, groups);
    addVariation(std::move(variation));
    return static_cast<uint32_t>(m_variations.size() - 1);
}

bool CustomShader::load()
{
    clear();
    // Put in before the file is opened, so that variation 0 can be looked up even when opening or
    // reading fails. loadFromMemory clears and adds it again.
    m_variations.push_back(Variation());
    std::unique_ptr<File> in(FileManager::getInstance().openFile(m_fileName.c_str(), FileAccessMode::Read));
    if (!in) {
        LogManager::getInstance().printError("Error: Failed to open xml file '%s'.\n", m_fileName.c_str());
        return false;
    }
    std::unique_ptr<uint8_t[]> bytes;
    int64_t size = 0;
    if (FileReadUtil::readWholeFile(*in, MaxFileSize, 0, bytes, size) != FileReadUtil::WholeFileResult::Read ||
        size <= 0) {
        LogManager::getInstance().printError("Error: Failed to read custom shader '%s'.\n", m_fileName.c_str());
        return false;
    }
    return loadFromMemory(reinterpret_cast<const char*>(bytes.get()), static_cast<size_t>(size));
}

// The order of the sections matters: textures, parameters and attributes feed the base variation,
// the base variation is needed to register the levels, and the levels must exist before further
// variations are added to them. False leaves only an empty base variation and no levels.
bool CustomShader::loadFromMemory(const char* text, size_t size)
{
    clear();
    m_variations.push_back(Variation());
    // Code keeps its line breaks, where line comments end, so white space is kept as written.
    DomXMLFile file;
    if (text == nullptr || !file.loadFromMemory(text, size, m_fileName.c_str(), true, true))
        return false;
    bool versionFound = false;
    const uint32_t version = file.tryGetUInt("CustomShader#version", versionFound);
    if (!versionFound || version != Version) {
        LogManager::getInstance().printError(
            "Error: Out-dated custom shader. '%s' has version %u . Please convert this file to version %u .\n",
            m_fileName.c_str(), versionFound ? version : 0u, Version);
        return false;
    }

    static const char* const standardNames[NumStandardMaps] = {"baseMap", "normalMap", "glossMap", "emissiveMap"};
    // Elements are numbered from 0 and the first one without a name ends the list, so a nameless
    // texture also hides those after it.
    for (uint32_t n = 0;; ++n) {
        const std::string at = path("CustomShader.Textures.Texture(%u)", n);
        const char* name = file.getValue((at + "#name").c_str());
        if (name == nullptr)
            break;
        TextureSlot texture;
        texture.name = name;
        const char* profile = file.getValue((at + "#defaultColorProfile").c_str());
        // Colours are taken as sRGB unless the profile says "linearrgb", in any case; a missing
        // profile means sRGB.
        texture.sRGB = profile == nullptr || strcasecmp(profile, "linearrgb") != 0;
        texture.wrap = file.getBool((at + "#defaultWrap").c_str(), true);
        texture.defaultFile = resolveDefaultFile(m_fileName, file.getValue((at + "#defaultFilename").c_str()));
        texture.group = file.getString((at + "#group").c_str(), "base");
        texture.type = textureTypeOf(file.getValue((at + "#type").c_str()));
        texture.isOptional = file.getBool((at + "#isOptional").c_str(), false);
        bool standard = false;
        for (uint32_t i = 0; i < NumStandardMaps; ++i) {
            if (strcasecmp(name, standardNames[i]) == 0) {
                // A standard map goes into its fixed place, not into m_textures, and so takes no
                // custom index: with baseMap, detail, normalMap, mask in the file, detail is
                // custom texture 0 and mask is 1. Only its optional flag, group and type are kept;
                // if listed twice, the later one counts.
                m_standardTextures[i] = {texture.isOptional, texture.group, texture.type};
                standard = true;
            }
        }
        if (!standard)
            m_textures.push_back(std::move(texture));
    }

    for (uint32_t n = 0;; ++n) {
        const std::string at = path("CustomShader.Parameters.Parameter(%u)", n);
        const char* name = file.getValue((at + "#name").c_str());
        const char* target = file.getValue((at + "#target").c_str());
        // A parameter needs both a name and a target; the first one lacking either ends the list.
        if (name == nullptr || target == nullptr)
            break;
        Parameter parameter;
        parameter.name = name;
        parameter.target = target;
        readFloats(file, at + "#defaultValue", parameter.defaultValue);
        readFloats(file, at + "#minValue", parameter.minValue);
        readFloats(file, at + "#maxValue", parameter.maxValue);
        parameter.group = file.getString((at + "#group").c_str(), "base");
        m_parameters.push_back(std::move(parameter));
    }

    const struct
    {
        const char* format;
        std::vector<VertexAttribute>* list;
    } attributeLists[] = {{"CustomShader.VertexAttributes.VertexAttribute(%u)", &m_vertexAttributes},
                          {"CustomShader.VertexAttributes.IgnoredVertexAttribute(%u)", &m_ignoredVertexAttributes}};
    for (const auto& list : attributeLists) {
        for (uint32_t n = 0;; ++n) {
            const std::string at = path(list.format, n);
            const char* name = file.getValue((at + "#name").c_str());
            if (name == nullptr)
                break;
            list.list->push_back({vertexAttributeBit(name), file.getString((at + "#group").c_str(), "base")});
        }
    }

    // Has to follow the lists above, from which it picks, and precede the levels, whose
    // registration passes on the base variation's texture and parameter indices.
    fillVariation(m_variations[0], splitGroups(file.getValue("CustomShader.Variations#baseGroups")));

    float previousStart = -1.0f;
    // Lives outside the loop so that a level with copyLastCodeInjections can reuse what the
    // previous level left here.
    std::vector<CodeInjection> injections;
    for (uint32_t n = 0;; ++n) {
        const std::string at = path("CustomShader.LodLevel(%u)", n);
        bool found = false;
        const float start = file.tryGetFloat((at + "#startDistance").c_str(), found);
        if (!found)
            break;
        // Written as a negation so that a NaN distance is reported too. Starting from -1 lets a
        // first level at 0 pass. The message does not stop the load; the level is still added.
        if (!(start > previousStart))
            LogManager::getInstance().printError("Error: Custom shader, LOD distances have to be sorted\n");
        previousStart = start;
        const char* mode = file.getValue((at + "#alphaForceMode").c_str());
        const uint32_t alphaMode = mode == nullptr                   ? AlphaFromTextures
                                   : std::strcmp(mode, "use") == 0    ? AlphaUse
                                   : std::strcmp(mode, "ignore") == 0 ? AlphaIgnore
                                                                      : AlphaFromTextures;
        // The first listed level has nothing to copy, so it reads its own injections whatever the
        // flag says.
        const bool carryOver = file.getBool((at + "#copyLastCodeInjections").c_str(), false) && !m_lodLevels.empty();
        if (!carryOver)
            injections.clear();
        if (m_lodLevels.empty() && start != 0.0f) {
            // Nearer than the first listed level the built-in shader draws.
            LodLevel implicit;
            // The distance is the same as that of the level added next. getLodLevel does not read
            // the start of level 0, so with a first listed start of 20, distance 5 gives this
            // level and distance 20 gives level 1.
            implicit.startDistance = start;
            implicit.alphaForceMode = alphaMode;
            implicit.customMaterialIds.assign(1, 0);
            m_lodLevels.push_back(std::move(implicit));
        }
        LodLevel level;
        level.startDistance = start;
        level.alphaForceMode = alphaMode;
        level.customMaterialIds.assign(1, 0);
        if (!carryOver) {
            for (uint32_t i = 0;; ++i) {
                const std::string injection = levelPath(at, ".CodeInjections.CodeInjection(%u)", i);
                const char* position = file.getValue((injection + "#position").c_str());
                // A missing position ends the list, whereas an injection with a position but no
                // code is only passed over.
                if (position == nullptr || *position == '\0')
                    break;
                const char* code = file.getValue(injection.c_str());
                if (code != nullptr && *code != '\0')
                    injections.push_back({position, withoutCarriageReturns(code)});
            }
        }
        for (uint32_t i = 0;; ++i) {
            const std::string variation = levelPath(at, ".LodVariation(%u)", i);
            const char* position = file.getValue((variation + "#position").c_str());
            if (position == nullptr || *position == '\0')
                break;
            const char* code = file.getValue(variation.c_str());
            if (code == nullptr || *code == '\0')
                continue;
            // Each "before" block goes in front of the earlier ones, and every other block behind
            // them. Blocks before A, after B, before C, after D give C A, the variation's source,
            // then B D, so later blocks enclose earlier ones.
            if (strcasecmp(position, "before") == 0)
                level.codeBefore.insert(0, withoutCarriageReturns(code));
            else
                level.codeAfter += withoutCarriageReturns(code);
        }
        // Copied, not moved, because the next level may carry the same injections over.
        level.codeInjections = injections;
        // Without injections the id stays 0, even if the level has before or after code, and
        // addVariation then registers nothing for this level either.
        if (!injections.empty())
            level.customMaterialIds[0] = registerVariation(level, m_variations[0]);
        m_lodLevels.push_back(std::move(level));
    }

    for (uint32_t n = 0;; ++n) {
        const std::string at = path("CustomShader.Variations.Variation(%u)", n);
        if (!file.hasProperty(at.c_str()))
            break;
        const char* name = file.getValue((at + "#name").c_str());
        // A nameless element is skipped without ending the list, and addVariation drops one
        // without source, so a variation's index need not follow from its element number.
        if (name == nullptr)
            continue;
        const std::string variationName = name;
        const char* source = file.getValue(at.c_str());
        const std::string text = source != nullptr ? source : "";
        addVariation(variationName.c_str(), text.c_str(), splitGroups(file.getValue((at + "#groups").c_str())));
    }

    m_alphaAlwaysIgnored = true;
    m_alphaForcedSomewhere = false;
    for (const LodLevel& level : m_lodLevels) {
        // Holds only while every level ignores alpha; one other mode makes it false for good. The
        // flag below needs just one level that forces alpha.
        m_alphaAlwaysIgnored = m_alphaAlwaysIgnored && level.alphaForceMode == AlphaIgnore;
        m_alphaForcedSomewhere = m_alphaForcedSomewhere || level.alphaForceMode == AlphaUse;
    }
    return true;
}

// Takes the last level whose start is not beyond the distance and stops at the first that is, so
// it relies on ascending starts. With starts 0, 10 and 50, distance 10 gives level 1, 49 gives 1
// and 50 gives 2. With no levels the answer is 0.
uint32_t CustomShader::getLodLevel(float distance) const
{
    uint32_t level = 0;
    for (size_t i = 1; i < m_lodLevels.size() && m_lodLevels[i].startDistance <= distance; ++i)
        level = static_cast<uint32_t>(i);
    return level;
}

// Null past the last variation. The pointer leads into the vector, so adding a variation or
// clearing the shader can invalidate it; don't keep it across either.
const CustomShader::Variation* CustomShader::getVariation(uint32_t variation) const
{
    return variation < m_variations.size() ? &m_variations[variation] : nullptr;
}

uint32_t CustomShader::getNumParameters(uint32_t variation) const
{
    const Variation* found = getVariation(variation);
    return found != nullptr ? static_cast<uint32_t>(found->parameters.size()) : 0;
}

// The index counts within this variation's own list, so the same name can have another index in
// another variation. When it returns false, index is unchanged.
bool CustomShader::getTextureIndex(uint32_t variation, const char* name, uint32_t& index) const
{
    const Variation* found = getVariation(variation);
    return found != nullptr && findByName(found->textures, name, index);
}

bool CustomShader::getParameterIndex(uint32_t variation, const char* name, uint32_t& index) const
{
    const Variation* found = getVariation(variation);
    return found != nullptr && findByName(found->parameters, name, index);
}
