#pragma once

#include "base/render/ConstantBufferLayout.h"
#include "base/render/IProgramObject.h"
#include "base/render/IShaderObject.h"
#include "base/render/ShaderStageDesc.h"
#include "base/thread/Mutex.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IShaderCompiler;
class IShaderCreator;
class ShaderArchiveDictionary;
class SymbolCodeTable;

// Every compiled stage, constant-buffer layout set and linked program of the shader system,
// each found again by name or digest so that no work is repeated, and the shader archive
// file that carries them to the next start. Stage objects of archive entries are created
// when a program is first asked for. The store owns every device object it creates; a
// reset forgets stages and programs but keeps the objects, which callers still hold.
// Used on one thread.
class ShaderProgramStore
{
public:
    struct Layer
    {
        uint8_t type = 0;  // ShaderArchiveCompression
        uint32_t size = 0; // bytes after undoing this layer
    };

    // A stored payload. Layer 0 was applied first and is undone last; its size is the plain
    // size. Without layers the stored bytes are the payload.
    struct CompressedBlob
    {
        std::vector<uint8_t> bytes;
        uint8_t numLayers = 0;
        Layer layers[2];
    };

    // A 16-byte MD5.
    using Digest = std::array<uint8_t, 16>;

    ShaderProgramStore(IShaderCompiler* compiler, IShaderCreator* creator);
    ~ShaderProgramStore();
    ShaderProgramStore(const ShaderProgramStore&) = delete;
    ShaderProgramStore& operator=(const ShaderProgramStore&) = delete;

    // The device object of the stage, compiled and created only when neither its (stage, id)
    // name, its text nor its compiled blob is known yet. Ids are at most 254 bytes.
    bool compileStage(uint32_t idLength, const uint8_t* id, const ShaderStageDesc& desc, IShaderObject*& shader);
    // Links the two stage objects (made by compileStage) with the layouts, at most 255, once
    // per triple of stages and layout set. The layouts handed back are the store's copies.
    bool linkProgram(uint32_t idLength, const uint8_t* id, const ShaderProgramDesc& desc, IProgramObject*& program,
                     uint32_t& numLayouts, const ConstantBufferLayout*& layouts);
    // The program of the id, with the microseconds spent creating its stage objects now.
    bool findProgram(uint32_t idLength, const uint8_t* id, IProgramObject*& program, uint32_t& numLayouts,
                     const ConstantBufferLayout*& layouts, uint64_t& creationTimeUs);
    // Of the ids of the same length, the first with the most equal bits (at least one)
    // is copied to out, which holds idLength bytes.
    bool findNearestId(uint32_t idLength, const uint8_t* id, uint8_t* out) const;

    // Merges the archive into the store; a refused file leaves the store as it was.
    bool loadArchive(const char* path, const char* alternativePath, bool reportMissing, bool verbose);
    // False when the file cannot be opened or written.
    bool writeArchive(const char* path, const char* capabilityText, bool storeSourceDigests, bool verbose);

    void setKeepBlobs(bool keep) { m_keepBlobs = keep; }
    bool getKeepBlobs() const { return m_keepBlobs; }
    uint32_t getScratchMemoryRequirement() const { return m_scratchMemoryRequirement; }

    uint32_t getNumStages() const { return static_cast<uint32_t>(m_stages.size()); }
    uint32_t getNumPrograms() const { return static_cast<uint32_t>(m_programs.size()); }
    uint32_t getNumLayoutSets() const { return static_cast<uint32_t>(m_layoutSets.size()); }
    // Every program id in map order (by length, then bytes).
    std::vector<std::string> getProgramIds() const;

private:
    // Ids by length first, then by their bytes as unsigned values.
    struct IdLess
    {
        bool operator()(const std::string& a, const std::string& b) const
        {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        }
    };
    struct StageNameLess
    {
        bool operator()(const std::pair<uint32_t, std::string>& a, const std::pair<uint32_t, std::string>& b) const
        {
            return a.first != b.first ? a.first < b.first : IdLess()(a.second, b.second);
        }
    };
    struct Stage
    {
        IShaderObject* object = nullptr; // owned through m_shaders
        CompressedBlob blob;
    };
    struct Program
    {
        IProgramObject* object = nullptr; // owned through m_programObjects
        uint32_t vertexStage = 0;
        uint32_t fragmentStage = 0;
        uint32_t layoutSet = 0;
    };
    struct LayoutSet
    {
        bool ready = false; // the layouts are deserialised
        uint32_t numLayouts = 0;
        std::unique_ptr<ConstantBufferLayout[]> layouts;
        CompressedBlob blob;
    };
    // A payload with its layers undone: the stored bytes themselves or an owned buffer.
    struct Payload
    {
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        std::unique_ptr<uint8_t[]> owned;
    };
    struct ParsedArchive;
    using ProgramKey = std::array<uint32_t, 3>;

    bool getProgram(uint32_t index, IProgramObject*& program, uint32_t& numLayouts,
                    const ConstantBufferLayout*& layouts, uint64_t& creationTimeUs);
    bool getStage(uint32_t index, IShaderObject*& shader, uint64_t& creationTimeUs);
    bool addLayoutSet(uint32_t numLayouts, const ConstantBufferLayout* layouts, uint32_t& index);
    bool getLayoutSet(uint32_t index, uint32_t& numLayouts, const ConstantBufferLayout*& layouts);
    bool decompressEntry(const CompressedBlob& blob, Payload& payload) const;
    void reset();
    IShaderObject* adoptShader(std::unique_ptr<IShaderObject> shader, uint32_t stage);
    void keepBlob(const uint8_t* data, uint32_t size, CompressedBlob& blob) const;
    bool parseArchive(const uint8_t* image, uint32_t size, ParsedArchive& parsed) const;
    void mergeArchive(ParsedArchive& parsed);

    std::vector<Stage> m_stages;
    std::vector<Program> m_programs;
    std::vector<LayoutSet> m_layoutSets;
    std::map<std::string, uint32_t, IdLess> m_programIds;
    std::map<std::pair<uint32_t, std::string>, uint32_t, StageNameLess> m_stageNames;
    std::unique_ptr<ShaderArchiveDictionary> m_dictionary;
    std::unique_ptr<SymbolCodeTable> m_markovTree;
    std::map<ProgramKey, uint32_t> m_programKeys;
    std::map<Digest, uint32_t> m_sourceDigests;
    std::map<Digest, uint32_t> m_compiledDigests;
    std::map<Digest, uint32_t> m_layoutSetDigests;
    std::map<const IShaderObject*, uint32_t> m_shaderObjects;
    uint32_t m_scratchMemoryRequirement = 0;
    bool m_keepBlobs = false;
    IShaderCreator* m_creator;
    IShaderCompiler* m_compiler;
    Mutex m_mutex;
    // Every device object the store made, also those a reset forgot.
    std::vector<std::unique_ptr<IShaderObject>> m_shaders;
    std::vector<std::unique_ptr<IProgramObject>> m_programObjects;
};
