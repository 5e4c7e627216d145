#pragma once

#include "base/render/IShaderProgramSource.h"
#include "base/thread/Mutex.h"
#include "engine/material/ICustomVariationRegistry.h"
#include "engine/material/MaterialShaderKey.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class IShaderCompiler;
class MaterialShader;

// Turns material shader keys into material shaders: the program stored under the key's 16
// bytes in the installed shader source, or, where programs compile at run time, the program
// compiled from the variant's generated source. Keeps the registry of custom-shader
// variations. Render threads read the committed cache without a lock; keys first seen since
// the last commit go through the pending cache under the cache mutex.
class MaterialShaderManager : public ICustomVariationRegistry
{
public:
    // The room a key description needs.
    static constexpr size_t DescriptionSize = 2048;
    static constexpr uint32_t NumDebugRenderingDefines = 17;

    struct CustomMaterialEntry
    {
        uint32_t id = 0;
        CodeInjections codeInjections;
        IndexMap textureIndices;
        IndexMap parameterIndices;
        std::string code;
        std::string fileName;
        uint32_t referenceCount = 1;
    };

    // The engine's one manager. Tests make their own.
    static MaterialShaderManager& getInstance();
    MaterialShaderManager();
    ~MaterialShaderManager() override;
    MaterialShaderManager(const MaterialShaderManager&) = delete;
    MaterialShaderManager& operator=(const MaterialShaderManager&) = delete;

    // The shared layouts, the shared library of the five "shared/shader/" files (a missing
    // one ends the program with exit code 1) and the prelude of the compiler's target.
    void init(IShaderCompiler* compiler, bool lightListBitmaskGrid);

    // The shader of the key, or null (also for good once it failed).
    MaterialShader* findMaterialShader(const MaterialShaderKey& key, uint32_t availableVertexAttributes);
    // Moves the pending entries into the committed cache; only while no thread reads it.
    void commitPendingShaders();
    // The uncached lookup or creation.
    MaterialShader* getMaterialShader(const MaterialShaderKey& key, uint32_t availableVertexAttributes);
    // The variant's whole source, and the custom variation's two maps when it has one.
    void buildVariantSource(const MaterialShaderKey& key, std::string& source, IndexMap& textureIndices,
                            IndexMap& parameterIndices);
    static void appendVariantDefines(std::string& source, const MaterialShaderKey& key);
    // Each pair's code before the first "//customPos_<name>" (else "/*customPos_<name>");
    // pairs without a marker are skipped.
    static void applyCodeInjections(std::string& source, const CodeInjections& injections);

    uint32_t registerCustomVariation(const CodeInjections& injections, const std::string& code,
                                     const IndexMap& textureIndices, const IndexMap& parameterIndices,
                                     const char* fileName) override;
    // The registration under a given id, which registerCustomVariation computes.
    uint32_t registerCustomVariationAs(uint32_t id, const CodeInjections& injections, const std::string& code,
                                       const IndexMap& textureIndices, const IndexMap& parameterIndices,
                                       const char* fileName);
    void unregisterCustomVariation(uint32_t id) override;
    // The id rule of registration: the exclusive or of the MD5 words of the variation's bytes.
    static uint32_t computeCustomMaterialId(const CodeInjections& injections, const std::string& code,
                                            const IndexMap& textureIndices, const IndexMap& parameterIndices);
    // The reference count of a registered id, 0 when there is none.
    uint32_t getCustomVariationReferenceCount(uint32_t id);

    void reportMissingShader(const MaterialShaderKey& key);
    // Writes the description into the buffer of size bytes and answers the buffer.
    static char* describeKey(const MaterialShaderKey& key, char* buffer, size_t size);

    uint32_t getAvgGenerationTimeUs() const;
    uint32_t getTotalGenerationTimeUs() const;

    const std::string& getPreludeSource() const { return m_preludeSource; }
    const std::string& getSharedLibrarySource() const { return m_sharedLibrarySource; }
    const ConstantBufferLayoutMap& getSharedConstantBufferLayouts() const { return m_sharedConstantBufferLayouts; }

private:
    using ShaderCache = std::map<MaterialShaderKey, MaterialShader*>;

    // The committed cache as an open-addressed table: a frame's lookup is one hash and usually
    // one probe, where a tree would chase a node per level.
    class CommittedShaderCache
    {
    public:
        struct Slot
        {
            MaterialShaderKey key;
            MaterialShader* shader = nullptr;
            bool used = false;
        };

        const Slot* find(const MaterialShaderKey& key) const
        {
            if (m_count == 0)
                return nullptr;
            for (size_t i = slotOf(key);; i = (i + 1) & m_mask) {
                const Slot& slot = m_slots[i];
                if (!slot.used)
                    return nullptr;
                if (slot.key == key)
                    return &slot;
            }
        }
        // Takes in keys none of which is here yet.
        void merge(const ShaderCache& added);

    private:
        size_t slotOf(const MaterialShaderKey& key) const
        {
            uint64_t h = key.materialAttributes * 0x9E3779B97F4A7C15ull ^
                         key.lightEnvShapeAttributes * 0xC2B2AE3D27D4EB4Full;
            h ^= h >> 29;
            return static_cast<size_t>(h) & m_mask;
        }
        void insert(const MaterialShaderKey& key, MaterialShader* shader);

        std::vector<Slot> m_slots;
        size_t m_mask = 0;
        size_t m_count = 0;
    };

    MaterialShader* createShader(IProgramObject* program, const MaterialShaderKey& key, uint32_t numLayouts,
                                 const ConstantBufferLayout* layouts);

    std::string m_preludeSource;
    std::string m_sharedLibrarySource;
    ConstantBufferLayoutMap m_sharedConstantBufferLayouts;
    CommittedShaderCache m_shaderCache;
    ShaderCache m_pendingShaderCache;
    Mutex m_cacheMutex;
    std::set<MaterialShaderKey> m_reportedMissing;
    std::map<uint32_t, std::unique_ptr<CustomMaterialEntry>> m_customMaterials;
    Mutex m_customMaterialsMutex;
    // Every shader made, kept for the life of the manager.
    std::vector<std::unique_ptr<MaterialShader>> m_shaders;
    uint64_t m_generationTimeTotal = 0;
    uint32_t m_generationCount = 0;
};
