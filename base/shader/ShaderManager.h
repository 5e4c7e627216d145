#pragma once

#include "base/render/ConstantBufferLayout.h"
#include "base/render/IShaderProgramSource.h"
#include "base/render/ShaderTargetDesc.h"
#include "base/thread/Event.h"
#include "base/thread/Mutex.h"
#include "base/thread/Semaphore.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class IProgramObject;
class IRenderDevice;
class IShaderCompiler;
class IShaderCreator;
class ShaderProgramStore;
class Thread;

// The one entry point for linked programs: the program store (loaded from the shader cache
// in the profile, or the archive that ships) and, when the device has a compiler, the
// run-time path from shading-language source: preprocessing, the compile driver, the
// device compiler and linking. Main thread only.
class ShaderManager : public IShaderProgramSource
{
public:
    static ShaderManager& getInstance();
    ShaderManager();
    ~ShaderManager() override;
    ShaderManager(const ShaderManager&) = delete;
    ShaderManager& operator=(const ShaderManager&) = delete;

    // False when already initialised; compiler may be null (programs then come from the
    // archive only). dumpDirectory prefixes failure dumps; null or "" writes none.
    bool init(IShaderCompiler* compiler, IShaderCreator* creator, const char* dumpDirectory);
    // Names the cache archive in "<cacheDirectory>shader_cache/" after the device's
    // capabilities and loads it, or else the fallback archive. Always true.
    bool initShaderCache(bool verbose, IRenderDevice* device, const char* cacheDirectory, const char* variant,
                         const char* fallbackArchivePath, const char* alternativeArchivePath);
    uint32_t getScratchMemoryRequirement() const;
    // Writes the store to the cache archive when both exist.
    void writeArchive(bool verbose);
    void shutdown();

    bool hasCompiler() const override { return m_compiler != nullptr; }
    bool compilesAtRunTime() const override { return m_compiler != nullptr; }
    bool getProgramById(uint32_t idLength, const uint8_t* id, IProgramObject*& program, uint32_t& numLayouts,
                        const ConstantBufferLayout*& layouts) override;
    bool findNearestHash(uint32_t idLength, const uint8_t* id, uint8_t* out) override;
    bool createProgram(uint32_t idLength, const uint8_t* id, uint32_t sourceLength, const char* source,
                       const ConstantBufferLayoutMap& sharedLayouts, IProgramObject*& program, uint32_t& numLayouts,
                       const ConstantBufferLayout*& layouts, uint32_t& requiredAttributes) override;
    bool loadProgram(const char* fileName, const ConstantBufferLayoutMap& layouts, IProgramObject*& program) override;
    const char* getPrologue() const override;

    uint32_t getAvgPreprocessTimeUs() const { return m_preprocess.average(); }
    uint32_t getTotalPreprocessTimeUs() const { return m_preprocess.total(); }
    uint32_t getAvgParseTimeUs() const { return m_parse.average(); }
    uint32_t getTotalParseTimeUs() const { return m_parse.total(); }
    uint32_t getAvgConvertTimeUs() const { return m_convert.average(); }
    uint32_t getTotalConvertTimeUs() const { return m_convert.total(); }
    uint32_t getAvgCompileTimeUs() const { return m_compile.average(); }
    uint32_t getTotalCompileTimeUs() const { return m_compile.total(); }
    uint32_t getNumProgramsBuilt() const { return m_programsBuilt; }

    const std::string& getArchivePath() const { return m_archivePath; }
    const std::string& getCapabilityText() const { return m_capabilityText; }
    ShaderProgramStore* getStore() const { return m_store.get(); }

    // Preprocesses the whole source ("temp.cg") and compacts the output: no space before a
    // newline or another space, no leading or empty lines. False when preprocessing fails;
    // out then holds what was produced so far.
    static bool preprocess(const char* source, uint32_t length, std::string& out);
    // The id as shown in messages: a 16-byte id as four hexadecimal words, any other as
    // text (128 bytes at most).
    static std::string formatId(uint32_t idLength, const uint8_t* id);

private:
    struct Statistic
    {
        uint64_t totalUs = 0;
        uint32_t count = 0;
        void add(uint64_t us)
        {
            totalUs += us;
            ++count;
        }
        uint32_t average() const;
        uint32_t total() const { return static_cast<uint32_t>(totalUs); }
    };
    // A pending asynchronous creation; nothing queues one yet.
    struct Job
    {
        std::string id;
        std::string source;
        ConstantBufferLayoutMap layouts;
    };

    void stopWorkers();
    void writeFailureDump(uint32_t idLength, const uint8_t* id, const char* kind, const std::string& text,
                          const std::string* extraText);

    std::unique_ptr<ShaderProgramStore> m_store;
    IShaderCompiler* m_compiler = nullptr;
    const ShaderTargetDesc* m_targetDesc = nullptr;
    uint32_t m_programsBuilt = 0;
    bool m_frontEndInitialized = false;
    std::string m_cacheDirectory;
    std::string m_dumpDirectory;
    std::string m_archivePath;
    std::string m_capabilityText;
    Mutex m_mutex;
    Semaphore m_semaphore{0};
    Event m_event{false, false};
    std::vector<std::unique_ptr<Thread>> m_workers;
    std::deque<std::unique_ptr<Job>> m_jobs;
    Statistic m_preprocess;
    Statistic m_parse;
    Statistic m_convert;
    Statistic m_compile;
};
