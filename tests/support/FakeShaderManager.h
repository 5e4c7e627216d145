#pragma once

// A shader manager for the rendering tests: it serves the programs it was given by id (16-byte
// material keys, file names, ad-hoc "%s:%u" names), answers the nearest stored id as the
// shader store does, and records every source it is asked to compile. Whether a compiler
// exists, whether programs compile at run time, and what a compilation yields are switches.
// Header only, so that fuzz targets and benchmarks can use it.

#include "base/render/ConstantBufferLayout.h"
#include "base/render/IShaderProgramSource.h"
#include "tests/support/RecordingRenderDevice.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace test
{
class FakeShaderManager : public IShaderProgramSource
{
public:
    struct StoredProgram
    {
        std::unique_ptr<FakeProgramObject> program;
        std::vector<ConstantBufferLayout> layouts;
    };
    // One createProgram call.
    struct CreatedSource
    {
        std::string id;
        std::string source;
        std::vector<std::string> sharedLayoutNames;
    };

    bool compiler = true;
    bool runTimeCompiling = true;
    // What compiled programs are made of; failCompiling refuses every source.
    bool failCompiling = false;
    std::vector<FakeProgramObject::Slot> compiledTextures;
    std::vector<ConstantBufferLayout> compiledLayouts;
    uint32_t compiledRequiredAttributes = 1;
    std::string prologue;

    std::vector<CreatedSource> created;
    std::vector<std::string> loadedNames;
    // The layouts handed to each loadProgram call, in order.
    std::vector<ConstantBufferLayoutMap> loadedLayouts;
    uint32_t lookups = 0;
    // Every id asked for by getProgramById, in order.
    std::vector<std::string> lookedUp;

    // Installs itself for its lifetime.
    FakeShaderManager() { IShaderProgramSource::install(this); }
    ~FakeShaderManager() override
    {
        if (IShaderProgramSource::getInstalled() == this)
            IShaderProgramSource::install(nullptr);
    }
    FakeShaderManager(const FakeShaderManager&) = delete;
    FakeShaderManager& operator=(const FakeShaderManager&) = delete;

    FakeProgramObject* addProgram(const std::string& id, std::vector<FakeProgramObject::Slot> textures,
                                  std::vector<ConstantBufferLayout> layouts)
    {
        StoredProgram& stored = m_programs[id];
        stored.program = std::make_unique<FakeProgramObject>(std::move(textures));
        stored.layouts = std::move(layouts);
        return stored.program.get();
    }
    static std::string idOf(const uint8_t* id, uint32_t length) { return std::string(reinterpret_cast<const char*>(id), length); }
    bool holds(const std::string& id) const { return m_programs.count(id) != 0; }

    bool hasCompiler() const override { return compiler; }
    bool compilesAtRunTime() const override { return runTimeCompiling; }
    const char* getPrologue() const override { return prologue.c_str(); }

    bool getProgramById(uint32_t idLength, const uint8_t* id, IProgramObject*& program, uint32_t& numLayouts,
                        const ConstantBufferLayout*& layouts) override
    {
        ++lookups;
        lookedUp.push_back(idOf(id, idLength));
        auto found = m_programs.find(idOf(id, idLength));
        if (found == m_programs.end())
            return false;
        program = found->second.program.get();
        numLayouts = static_cast<uint32_t>(found->second.layouts.size());
        layouts = found->second.layouts.empty() ? nullptr : found->second.layouts.data();
        return true;
    }

    // Of the ids of the same length, the first in id order with the most equal bits (at least one).
    bool findNearestHash(uint32_t idLength, const uint8_t* id, uint8_t* out) override
    {
        const std::string wanted = idOf(id, idLength);
        const std::string* best = nullptr;
        uint32_t bestBits = 0;
        for (const auto& stored : m_programs) {
            if (stored.first.size() != wanted.size())
                continue;
            uint32_t bits = 0;
            for (size_t i = 0; i < wanted.size(); ++i)
                bits += 8 - static_cast<uint32_t>(
                                __builtin_popcount(static_cast<uint8_t>(wanted[i] ^ stored.first[i])));
            if (bits > bestBits) {
                bestBits = bits;
                best = &stored.first;
            }
        }
        if (best == nullptr)
            return false;
        std::copy(best->begin(), best->end(), out);
        return true;
    }

    bool createProgram(uint32_t idLength, const uint8_t* id, uint32_t sourceLength, const char* source,
                       const ConstantBufferLayoutMap& sharedLayouts, IProgramObject*& program, uint32_t& numLayouts,
                       const ConstantBufferLayout*& layouts, uint32_t& requiredAttributes) override
    {
        CreatedSource record{idOf(id, idLength), std::string(source, sourceLength), {}};
        for (const auto& layout : sharedLayouts)
            record.sharedLayoutNames.push_back(layout.first);
        created.push_back(std::move(record));
        if (!compiler || failCompiling)
            return false;
        addProgram(idOf(id, idLength), compiledTextures, compiledLayouts);
        requiredAttributes = compiledRequiredAttributes;
        return getProgramById(idLength, id, program, numLayouts, layouts);
    }

    bool loadProgram(const char* fileName, const ConstantBufferLayoutMap& layouts, IProgramObject*& program) override
    {
        program = nullptr;
        if (fileName == nullptr)
            return false;
        loadedNames.push_back(fileName);
        loadedLayouts.push_back(layouts);
        auto found = m_programs.find(fileName);
        if (found == m_programs.end())
            return false;
        program = found->second.program.get();
        return true;
    }

private:
    std::map<std::string, StoredProgram> m_programs;
};
} // namespace test
