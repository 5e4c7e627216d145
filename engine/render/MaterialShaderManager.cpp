/*
 * Finds the shader for a material key and builds it when no stored program exists. init must run
 * first: it loads the shared shader text and the prelude that variant sources are joined from.
 * Render threads look keys up in a committed table without a lock, then in a pending one under
 * m_cacheMutex; commitPendingShaders moves the results across and must not overlap a lookup.
 * Custom materials live in a reference-counted table under m_customMaterialsMutex, which is taken
 * inside the cache mutex, so code that holds it must not start a lookup.
 */
#include "engine/render/MaterialShaderManager.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/MD5Util.h"
#include "base/log/LogManager.h"
#include "base/os/TimeUtil.h"
#include "base/render/IShaderCompiler.h"
#include "base/render/ShaderTargetDesc.h"
#include "engine/material/DescriptionWriter.h"
#include "engine/material/MaterialShader.h"
#include "engine/render/LightList.h"
#include "engine/render/RenderView.h"
#include "engine/scene/BxShape.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace
{
// The files are joined in this order into one text, so a later file can rely on what an earlier
// one defines.
const char* const SharedLibraryFiles[] = {"shared/shader/shared.cg", "shared/shader/functions_vs.cg",
                                          "shared/shader/functions_fs.cg", "shared/shader/shader_vs.cg",
                                          "shared/shader/shader_fs.cg"};

// Shared library files are source text; anything larger is no shader file.
constexpr uint64_t MaxSharedFileSize = 16u << 20;

// Indexed by debug mode - 1: mode 1 shows alpha, mode 17 scaled depth. The leading newline ends
// the define before it, as no entry ends its own line.
const char* const DebugRenderingDefines[MaterialShaderManager::NumDebugRenderingDefines] = {
    "\n#define DEBUG_SHOW_ALPHA",
    "\n#define DEBUG_SHOW_PARALLAX",
    "\n#define DEBUG_SHOW_ALBEDO",
    "\n#define DEBUG_SHOW_NORMALS",
    "\n#define DEBUG_SHOW_SMOOTHNESS",
    "\n#define DEBUG_SHOW_METALNESS",
    "\n#define DEBUG_SHOW_AMBIENT_OCCLUSION",
    "\n#define DEBUG_SHOW_SPECULAR_OCCLUSION",
    "\n#define DEBUG_SHOW_DIFFUSE_LIGHTING",
    "\n#define DEBUG_SHOW_SPECULAR_LIGHTING",
    "\n#define DEBUG_SHOW_INDIRECT_LIGHTING",
    "\n#define DEBUG_SHOW_LIGHT_GRID",
    "\n#define DEBUG_SHOW_SHADOW_SPLITS",
    "\n#define SHOW_TERRAIN_INFO_LAYER",
    "\n#define DEBUG_INFO_MIP_LEVELS",
    "\n#define DEBUG_INFO_DEPTH",
    "\n#define DEBUG_INFO_DEPTH_SCALED",
};

// Reads the whole file through the file manager; false when it cannot be opened or read.
bool appendFile(const char* path, std::string& text)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (!file)
        return false;
    std::unique_ptr<uint8_t[]> data;
    int64_t size = 0;
    if (FileReadUtil::readWholeFile(*file, MaxSharedFileSize, 0, data, size) != FileReadUtil::WholeFileResult::Read)
        return false;
    text.append(reinterpret_cast<const char*>(data.get()), static_cast<size_t>(size));
    return true;
}

// Feeds the lowest byte first whatever the host's byte order, so that an id comes out the same on
// each platform.
void md5Word(MD5Util::Context& context, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    MD5Util::update(context, bytes, 4);
}

// Adds no length of its own. Callers hash the length beforehand, which keeps neighbouring strings
// apart.
void md5Text(MD5Util::Context& context, const std::string& text)
{
    MD5Util::update(context, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
}

// Follows the map's iteration order, so equal maps must iterate alike to get the same id.
void md5IndexMap(MD5Util::Context& context, const ICustomVariationRegistry::IndexMap& map)
{
    for (const auto& entry : map) {
        md5Word(context, static_cast<uint32_t>(entry.first.size()));
        md5Text(context, entry.first);
        md5Word(context, entry.second);
    }
}
} // namespace

MaterialShaderManager& MaterialShaderManager::getInstance()
{
    // Constructed on first use; the language makes other threads wait until that is done.
    static MaterialShaderManager instance;
    return instance;
}

MaterialShaderManager::MaterialShaderManager() = default;

MaterialShaderManager::~MaterialShaderManager() = default;

// Starts its texts and the layout table afresh but leaves shaders that are already cached alone. A
// missing library file ends the process. A missing compiler only leaves the prelude empty, and
// stored programs can still be looked up.
void MaterialShaderManager::init(IShaderCompiler* compiler, bool lightListBitmaskGrid)
{
    m_sharedConstantBufferLayouts.clear();
    for (const ConstantBufferLayout& layout : {MaterialShader::createParticleSystemParamsLayout(),
                                               MaterialShader::createRenderArgParametersLayout(lightListBitmaskGrid)})
        m_sharedConstantBufferLayouts.emplace(layout.getName(), layout);

    m_sharedLibrarySource.clear();
    for (const char* path : SharedLibraryFiles) {
        if (!appendFile(path, m_sharedLibrarySource)) {
            LogManager::getInstance().printError("Error: Could not find shader data file '%s'.\n", path);
            std::exit(1);
        }
    }
    // Carriage returns go, so files with either line ending give the compiler the same text.
    m_sharedLibrarySource.erase(std::remove(m_sharedLibrarySource.begin(), m_sharedLibrarySource.end(), '\r'),
                                m_sharedLibrarySource.end());

    m_preludeSource.clear();
    if (compiler == nullptr) {
        LogManager::getInstance().printWarning("Warning: No shader compiler for platform.\n");
        return;
    }
    const ShaderTargetDesc* target = compiler->getTargetDesc();
    // A default description replaces a missing one, so the version defines below are still
    // written.
    const ShaderTargetDesc noTarget;
    if (target == nullptr)
        target = &noTarget;
    m_preludeSource = "#define ALBEDOMAP_TEXCOORD defaultTexCoords"
                      "\n#define NORMALMAP_TEXCOORD defaultTexCoords"
                      "\n#define GLOSSMAP_TEXCOORD defaultTexCoords"
                      "\n#define EMISSIVE_TEXCOORD defaultTexCoords\n";
    m_preludeSource += target->prologue != nullptr ? target->prologue : "";
    m_preludeSource += "\n#define GPU_PROFILE_LOW 0"
                       "\n#define GPU_PROFILE_MEDIUM 1"
                       "\n#define GPU_PROFILE_HIGH 2"
                       "\n#define GPU_PROFILE_VERY_HIGH 3"
                       "\n#define EVAL(a) #eval a"
                       "\n#define CONCAT #1#2"
                       "\n#define VERTEXSHADER_VERSION ";
    m_preludeSource += std::to_string(target->maxVertexShaderVersion);
    m_preludeSource += "\n#define FRAGMENTSHADER_VERSION ";
    m_preludeSource += std::to_string(target->maxFragmentShaderVersion);
    if (lightListBitmaskGrid)
        m_preludeSource += "\n#define BX_LIGHTLIST_BITMASK_GRID";
    // The variant part starts with a comment and no newline of its own, so this one keeps it off
    // the last define.
    m_preludeSource += "\n";
}

// A null result is stored like a shader, so a key that failed is not tried again at the next
// lookup, and the vertex attributes given with its first lookup decide the outcome.
MaterialShader* MaterialShaderManager::findMaterialShader(const MaterialShaderKey& key,
                                                          uint32_t availableVertexAttributes)
{
    // The committed cache changes only in commitPendingShaders, while no render thread is here.
    if (const CommittedShaderCache::Slot* committed = m_shaderCache.find(key))
        return committed->shader;
    // Held through the build as well: threads that miss on the same key wait here and then find
    // the first one's result in the pending table.
    std::lock_guard<Mutex> lock(m_cacheMutex);
    auto pending = m_pendingShaderCache.find(key);
    if (pending != m_pendingShaderCache.end())
        return pending->second;
    MaterialShader* shader = getMaterialShader(key, availableVertexAttributes);
    m_pendingShaderCache.emplace(key, shader);
    return shader;
}

void MaterialShaderManager::commitPendingShaders()
{
    std::lock_guard<Mutex> lock(m_cacheMutex);
    // merge does not look for duplicates. It relies on the pending table holding only keys that
    // the committed one lacked, which is why the pending table is emptied under the same lock.
    m_shaderCache.merge(m_pendingShaderCache);
    m_pendingShaderCache.clear();
}

void MaterialShaderManager::CommittedShaderCache::merge(const ShaderCache& added)
{
    if (added.empty())
        return;
    // At most half full, so that misses end soon.
    const size_t count = m_count + added.size();
    // The size is a power of two so that the mask can wrap the probe. With 5 shaders stored and 4
    // added, count is 9 and 18 exceeds 16 slots, so the table grows to 32.
    if (count * 2 > m_slots.size()) {
        size_t size = 16;
        while (size < count * 2)
            size *= 2;
        std::vector<Slot> old = std::exchange(m_slots, std::vector<Slot>(size));
        // insert wraps with m_mask and raises m_count, so both are set before the old entries go
        // in again.
        m_mask = size - 1;
        m_count = 0;
        for (const Slot& slot : old)
            if (slot.used)
                insert(slot.key, slot.shader);
    }
    for (const auto& [key, shader] : added)
        insert(key, shader);
}

// Tries the following slots, wrapping at the end, until one is free. merge keeps at least half of
// them free, so the loop ends. Keys are not compared: one put in twice would take two slots.
void MaterialShaderManager::CommittedShaderCache::insert(const MaterialShaderKey& key, MaterialShader* shader)
{
    size_t i = slotOf(key);
    while (m_slots[i].used)
        i = (i + 1) & m_mask;
    m_slots[i] = {key, shader, true};
    ++m_count;
}

MaterialShader* MaterialShaderManager::createShader(IProgramObject* program, const MaterialShaderKey& key,
                                                    uint32_t numLayouts, const ConstantBufferLayout* layouts)
{
    const IndexMap* textures = nullptr;
    const IndexMap* parameters = nullptr;
    // Covers the constructor call too, since textures and parameters point into an entry that
    // unregistering could destroy.
    std::lock_guard<Mutex> lock(m_customMaterialsMutex);
    if (key.getCustomMaterialId() != 0) {
        auto found = m_customMaterials.find(key.getCustomMaterialId());
        if (found != m_customMaterials.end()) {
            textures = &found->second->textureIndices;
            parameters = &found->second->parameterIndices;
        }
    }
    // m_shaders owns the shaders, while caches and callers hold plain pointers. These stay valid
    // when m_shaders grows, because each shader has its own allocation.
    m_shaders.push_back(std::make_unique<MaterialShader>(program, key, textures, parameters, numLayouts, layouts));
    return m_shaders.back().get();
}

// Tries a stored program first, then a compile if the source allows one at run time. Null means
// that neither worked.
MaterialShader* MaterialShaderManager::getMaterialShader(const MaterialShaderKey& key,
                                                         uint32_t availableVertexAttributes)
{
    // Already held when findMaterialShader calls, so Mutex has to let its owner lock it again.
    std::lock_guard<Mutex> lock(m_cacheMutex);
    IShaderProgramSource* source = IShaderProgramSource::getInstalled();
    uint8_t id[MaterialShaderKey::ByteSize];
    key.toBytes(id);
    IProgramObject* program = nullptr;
    uint32_t numLayouts = 0;
    const ConstantBufferLayout* layouts = nullptr;
    if (source != nullptr && source->getProgramById(sizeof(id), id, program, numLayouts, layouts) &&
        program != nullptr)
        return createShader(program, key, numLayouts, layouts);

    if (source == nullptr || !source->hasCompiler() || !source->compilesAtRunTime()) {
        // insert tells whether the key is new, so a missing shader is logged once and not at each
        // request.
        if (m_reportedMissing.insert(key).second)
            reportMissingShader(key);
        return nullptr;
    }

    // Times only the building of the text, not the compile that follows.
    const uint64_t start = TimeUtil::getMicroseconds();
    std::string text;
    IndexMap textures, parameters;
    buildVariantSource(key, text, textures, parameters);
    m_generationTimeTotal += TimeUtil::getMicroseconds() - start;
    ++m_generationCount;

    uint32_t requiredAttributes = 0;
    program = nullptr;
    if (!source->createProgram(sizeof(id), id, static_cast<uint32_t>(text.size()), text.c_str(),
                               m_sharedConstantBufferLayouts, program, numLayouts, layouts, requiredAttributes) ||
        program == nullptr)
        return nullptr;
    // The shader must not need an attribute that the caller does not offer: required 0x7 with
    // available 0x5 leaves 0x2 and is refused. Spare attributes do not matter.
    if ((requiredAttributes & ~availableVertexAttributes) != 0) {
        LogManager::getInstance().printWarning("Error: Failed to create shader program: Vertex attribute mismatch\n");
        return nullptr;
    }
    return createShader(program, key, numLayouts, layouts);
}

// Joins prelude, defines, custom code and shared library in that order, so the library sees the
// defines and the custom code ahead of it. An id without an entry yields the plain source and
// leaves both index maps untouched.
void MaterialShaderManager::buildVariantSource(const MaterialShaderKey& key, std::string& source,
                                               IndexMap& textureIndices, IndexMap& parameterIndices)
{
    // Locked only for keys with a custom material, and then held to the end, because entry is read
    // until the injections are done.
    std::unique_lock<Mutex> lock(m_customMaterialsMutex, std::defer_lock);
    const CustomMaterialEntry* entry = nullptr;
    if (key.getCustomMaterialId() != 0) {
        lock.lock();
        auto found = m_customMaterials.find(key.getCustomMaterialId());
        if (found != m_customMaterials.end()) {
            entry = found->second.get();
            textureIndices = entry->textureIndices;
            parameterIndices = entry->parameterIndices;
        }
    }
    source.clear();
    source.reserve(DescriptionSize);
    source += m_preludeSource;
    appendVariantDefines(source, key);
    if (entry != nullptr) {
        source += entry->code;
        source += "\n";
        source += m_sharedLibrarySource;
        // Runs once everything is joined, as the markers are looked for in the whole text, custom
        // code included.
        applyCodeInjections(source, entry->codeInjections);
    } else {
        source += m_sharedLibrarySource;
    }
}

// Counts are written even when they are 0, so shader code can test their value, while flags are
// defined only when set.
void MaterialShaderManager::appendVariantDefines(std::string& source, const MaterialShaderKey& key)
{
    using Env = LightEnvShapeAttributes;
    using Mat = MaterialAttributes;
    const uint64_t material = key.materialAttributes;
    const uint64_t env = key.lightEnvShapeAttributes;
    const auto define = [&source](bool on, const char* line) {
        if (on)
            source += line;
    };
    const auto number = [&source](const char* line, uint64_t value) {
        source += line;
        source += std::to_string(value);
    };
    char text[MaterialShaderKey::TextSize];
    source += "// shaderHash = ";
    source += key.toString(text);
    number("\n#define NUM_DIRECTIONAL_LIGHTS ", Env::getNumDirectionalLights(env));
    const uint32_t shadowed = Env::getNumShadowedDirectionalLights(env);
    number("\n#define NUM_DIRECTIONAL_LIGHTS_SHADOW ", shadowed);
    // The word holds the cascades of four shadowed lights; a count above that names no more.
    for (uint32_t i = 0; i < shadowed && i < Env::MAX_SHADOWED_DIRECTIONAL_LIGHTS; ++i) {
        // The light's index becomes part of the name: for light 0 with 3 cascades the line reads
        // #define NUM_DIRECTIONAL_LIGHT_SHADOW_MAP_SPLITS0 3.
        number("\n#define NUM_DIRECTIONAL_LIGHT_SHADOW_MAP_SPLITS", i);
        number(" ", Env::getNumCascades(env, i));
        number("\n#define NUM_DIRECTIONAL_LIGHT_SHADOW_FOCUS_BOXES", i);
        number(" ", Env::hasFocusBox(env, i) ? 1 : 0);
    }
    define((material & Mat::MASK_LIGHTING) != 0, "\n#define LIGHTING");
    define((env & Env::FLAG_NOT_IN_ZFILL) != 0, "\n#define NOT_IN_ZFILL");
    // Blending wins when a key has both bits, so this function never writes both defines.
    if ((material & Mat::MASK_ALPHA_BLENDING) != 0)
        source += "\n#define ALPHA_BLENDED";
    else
        define((material & Mat::MASK_ALPHA_TESTING) != 0, "\n#define ALPHA_TESTED");
    define((material & Mat::MASK_ALBEDOMAP) != 0, "\n#define ALBEDO_MAP");
    const uint32_t normalMap = Mat::getNormalMapFormat(material);
    define(normalMap != 0, "\n#define NORMAL_MAP");
    define(normalMap == Mat::NORMAL_MAP_FORMAT_S2CHANNEL, "\n#define NORMAL_MAP_SIGNED_2CHANNEL");
    define((material & Mat::MASK_GLOSSMAP) != 0, "\n#define GLOSS_MAP");
    define((env & Env::FLAG_SHADOW_MAPS) != 0, "\n#define DEPTH_SHADOW_MAP");
    define((material & Mat::MASK_EMISSIVEMAP) != 0, "\n#define EMISSIVE_MAP");
    define((material & Mat::MASK_REFLECTIONMAP) != 0, "\n#define REFLECTION_MAP");
    define((material & Mat::MASK_REFRACTIONMAP) != 0, "\n#define REFRACTION_MAP");
    define((env & Env::FLAG_PARTICLE_SYSTEM) != 0, "\n#define PARTICLE_SYSTEM");
    number("\n#define NUM_INSTANCES ", (env & Env::FLAG_INSTANCING) != 0 ? Env::MAX_INSTANCES : 0);
    define((material & Mat::MASK_DEPTH_VISUALIZATION) != 0, "\n#define DEPTH_VIS");
    // The single-weight flag counts only along with skinning. Without skinning the bone count is
    // still defined, as 2.
    if ((env & Env::FLAG_SKINNING) != 0) {
        source += "\n#define SKINNING";
        define((env & Env::FLAG_SKINNING_SINGLE_WEIGHT) != 0, "\n#define SKINNING_SINGLE_WEIGHT");
        number("\n#define NUM_BONES ", 60);
    } else {
        source += "\n#define NUM_BONES 2";
    }
    define((material & Mat::MASK_ALLOW_FOG) != 0, "\n#define ADD_FOG");
    define((env & Env::FLAG_DISTANCE_BLENDING) != 0, "\n#define DISTANCE_BLENDING");
    // A stored key may carry any five-bit mode; only the renderer's 17 have a define.
    const uint32_t debugMode = Env::getDebugRenderingMode(env);
    if (debugMode != 0 && debugMode <= NumDebugRenderingDefines)
        source += DebugRenderingDefines[debugMode - 1];
    number("\n#define GPU_PROFILE ", Env::getGpuPerfClass(env));
    number("\n#define NUM_SHADOW_MAP_SAMPLES ", (env & Env::FLAG_LARGE_SHADOW_MAP_FILTER) != 0 ? 16 : 4);
    define((env & Env::FLAG_SSAO) != 0, "\n#define SSAO_MAP");
    define((env & Env::FLAG_NON_MSAA) != 0, "\n#define OPTIMIZE_NON_MSAA");
    define((env & Env::FLAG_LOW_SPEC_FOG) != 0, "\n#define BX_LOW_SPEC_FOG");
    // Closes the last define, so that the text added next starts on a line of its own.
    source += "\n";
}

void MaterialShaderManager::applyCodeInjections(std::string& source, const CodeInjections& injections)
{
    for (const auto& injection : injections) {
        // The line comment form is tried before the block form, and only the first match is used.
        // A name without a marker is passed over without a message.
        size_t at = source.find("//customPos_" + injection.first);
        if (at == std::string::npos)
            at = source.find("/*customPos_" + injection.first);
        if (at == std::string::npos)
            continue;
        // The code goes in before the marker, and the newline pushes the marker to the next line;
        // behind a line comment marker the code would become part of the comment. The marker
        // itself stays in the text.
        source.insert(at, injection.second + "\n");
    }
}

// Hashes the counts, then the strings with their lengths ahead of them, so that different splits
// of the same characters differ: injection a with bc feeds 1, 2, abc, but ab with c feeds 2, 1,
// abc. Changing this order would give existing materials new ids.
uint32_t MaterialShaderManager::computeCustomMaterialId(const CodeInjections& injections, const std::string& code,
                                                        const IndexMap& textureIndices,
                                                        const IndexMap& parameterIndices)
{
    MD5Util::Context context;
    MD5Util::init(context);
    md5Word(context, static_cast<uint32_t>(injections.size()));
    md5Word(context, static_cast<uint32_t>(textureIndices.size()));
    md5Word(context, static_cast<uint32_t>(parameterIndices.size()));
    for (const auto& injection : injections) {
        md5Word(context, static_cast<uint32_t>(injection.first.size()));
        md5Word(context, static_cast<uint32_t>(injection.second.size()));
        md5Text(context, injection.first);
        md5Text(context, injection.second);
    }
    md5IndexMap(context, textureIndices);
    md5IndexMap(context, parameterIndices);
    if (!code.empty()) {
        md5Word(context, static_cast<uint32_t>(code.size()));
        md5Text(context, code);
    }
    uint8_t digest[MD5Util::DigestSize];
    MD5Util::final(context, digest);
    uint32_t id = 0;
    // Folds the 128-bit digest to 32 bits. Different contents can therefore share an id, or come
    // out as 0, and registerCustomVariationAs checks for both.
    for (uint32_t word = 0; word < 4; ++word)
        id ^= FileReadUtil::getUInt32LE(digest + 4 * word);
    return id;
}

// The id comes from the content alone; fileName has no part in it.
uint32_t MaterialShaderManager::registerCustomVariation(const CodeInjections& injections, const std::string& code,
                                                        const IndexMap& textureIndices,
                                                        const IndexMap& parameterIndices, const char* fileName)
{
    return registerCustomVariationAs(computeCustomMaterialId(injections, code, textureIndices, parameterIndices),
                                     injections, code, textureIndices, parameterIndices, fileName);
}

uint32_t MaterialShaderManager::registerCustomVariationAs(uint32_t id, const CodeInjections& injections,
                                                          const std::string& code, const IndexMap& textureIndices,
                                                          const IndexMap& parameterIndices, const char* fileName)
{
    // A key with id 0 has no custom material, so 0 cannot name an entry and serves as the failure
    // result.
    if (id == 0) {
        LogManager::getInstance().printError("Error: Custom shader hash collision.\n");
        return 0;
    }
    std::lock_guard<Mutex> lock(m_customMaterialsMutex);
    auto found = m_customMaterials.find(id);
    if (found != m_customMaterials.end()) {
        CustomMaterialEntry& entry = *found->second;
        // The same id need not mean the same material, so the full contents are compared and only
        // an exact match shares the entry. The file name is left out: the first registration's
        // name is the one that reportMissingShader prints.
        if (entry.codeInjections == injections && entry.code == code && entry.textureIndices == textureIndices &&
            entry.parameterIndices == parameterIndices) {
            ++entry.referenceCount;
            return id;
        }
        LogManager::getInstance().printError("Error: Custom shader hash collision\n");
        return 0;
    }
    auto entry = std::make_unique<CustomMaterialEntry>();
    entry->id = id;
    entry->codeInjections = injections;
    entry->textureIndices = textureIndices;
    entry->parameterIndices = parameterIndices;
    entry->code = code;
    entry->fileName = fileName != nullptr ? fileName : "";
    m_customMaterials.emplace(id, std::move(entry));
    return id;
}

// Each successful registration is paired with one call here, and the last one removes the entry.
// Unknown ids are ignored. Shaders already built for the id stay in the caches.
void MaterialShaderManager::unregisterCustomVariation(uint32_t id)
{
    std::lock_guard<Mutex> lock(m_customMaterialsMutex);
    auto found = m_customMaterials.find(id);
    if (found == m_customMaterials.end())
        return;
    if (found->second->referenceCount > 1)
        --found->second->referenceCount;
    else
        m_customMaterials.erase(found);
}

uint32_t MaterialShaderManager::getCustomVariationReferenceCount(uint32_t id)
{
    std::lock_guard<Mutex> lock(m_customMaterialsMutex);
    auto found = m_customMaterials.find(id);
    return found != m_customMaterials.end() ? found->second->referenceCount : 0;
}

// Logs the key, its decoded meaning and, when the program source can name one, the nearest stored
// key, so that the settings of both can be compared.
void MaterialShaderManager::reportMissingShader(const MaterialShaderKey& key)
{
    LogManager& log = LogManager::getInstance();
    char text[MaterialShaderKey::TextSize];
    log.printWarning("Warning: Missing shader %s.\n", key.toString(text));
    if (key.getCustomMaterialId() != 0) {
        // Held while the name is printed, since c_str points into an entry that another thread
        // could remove.
        std::lock_guard<Mutex> lock(m_customMaterialsMutex);
        auto found = m_customMaterials.find(key.getCustomMaterialId());
        if (found != m_customMaterials.end())
            log.printWarning("Custom shader: %s\n", found->second->fileName.c_str());
    }
    char description[DescriptionSize];
    log.printWarning("%s\n", describeKey(key, description, sizeof(description)));
    IShaderProgramSource* source = IShaderProgramSource::getInstalled();
    uint8_t id[MaterialShaderKey::ByteSize];
    uint8_t nearest[MaterialShaderKey::ByteSize];
    key.toBytes(id);
    if (source == nullptr || !source->findNearestHash(sizeof(id), id, nearest))
        return;
    const MaterialShaderKey nearestKey = MaterialShaderKey::fromBytes(nearest);
    log.printWarning("Nearest hash %s.\n", nearestKey.toString(text));
    log.printWarning("%s\n", describeKey(nearestKey, description, sizeof(description)));
}

// Returns the start of the buffer, not the end of the text, so a call can serve as a print
// argument. A size of 0 leaves the buffer untouched, without a final NUL.
char* MaterialShaderManager::describeKey(const MaterialShaderKey& key, char* buffer, size_t size)
{
    using Env = LightEnvShapeAttributes;
    if (size == 0)
        return buffer;
    char* end = MaterialAttributes::toString(key.materialAttributes, buffer, size);
    DescriptionWriter out(end, size - static_cast<size_t>(end - buffer));
    const uint64_t env = key.lightEnvShapeAttributes;
    // High word first: 0x0000000100000002 prints as 00000001-00000002.
    out.print("LightEnvShape attributes %8.8X-%8.8X\n", static_cast<unsigned>(env >> 32),
              static_cast<unsigned>(env & 0xFFFFFFFFu));
    char lines[BxShape::FlagsDescriptionSize];
    BxShape::getFlagsDescription(static_cast<uint32_t>(env & Env::SHAPE_FLAGS_MASK), lines);
    out.append(lines);
    char environment[512] = "";
    // The call answers the end of its text, so the lines are taken from environment itself and not
    // from the result.
    LightList::printLightEnvironment(Env::getLightEnvironment(env), environment, sizeof(environment));
    out.append(environment);
    if ((env & Env::FLAG_DISTANCE_BLENDING) != 0)
        out.append("- distance blending on\n");
    if ((env & Env::FLAG_NOT_IN_ZFILL) != 0)
        out.append("- not in zfill\n");
    const uint32_t debugMode = Env::getDebugRenderingMode(env);
    if (debugMode != 0) {
        // Modes past the named ones come from stored keys: printed as their number.
        const char* name = getInfoRenderingModeName(debugMode);
        if (name != nullptr)
            out.print("- info rendering %s\n", name);
        else
            out.print("- info rendering %u\n", debugMode);
    }
    out.print("- GPU perf class %d\n", static_cast<int>(Env::getGpuPerfClass(env)));
    if ((env & Env::FLAG_LARGE_SHADOW_MAP_FILTER) != 0)
        out.append("- Large shadow map filter\n");
    if ((env & Env::FLAG_SSAO) != 0)
        out.append("- SSAO\n");
    if ((env & Env::FLAG_NON_MSAA) != 0)
        out.append("- Non-MSAA\n");
    if ((env & Env::FLAG_LOW_SPEC_FOG) != 0)
        out.append("- Low-spec fog\n");
    if ((env & Env::ILLEGAL_BITS_MASK) != 0)
        out.print("- illegal bits %8.8X:%8.8X\n", static_cast<unsigned>((env & Env::ILLEGAL_BITS_MASK) >> 32), 0u);
    return buffer;
}

uint32_t MaterialShaderManager::getAvgGenerationTimeUs() const
{
    if (m_generationCount == 0)
        return 0;
    const double milliseconds = static_cast<double>(m_generationTimeTotal) / 1000.0;
    // Adding 0.5 rounds to the nearest number: 1750 microseconds over 4 sources give 437.5 and the
    // result 438.
    return static_cast<uint32_t>(milliseconds * 1000.0 / m_generationCount + 0.5);
}

uint32_t MaterialShaderManager::getTotalGenerationTimeUs() const
{
    const double milliseconds = static_cast<double>(m_generationTimeTotal) / 1000.0;
    // The result can hold up to 4294967295 microseconds, about 71 minutes.
    return static_cast<uint32_t>(milliseconds * 1000.0 + 0.5);
}
