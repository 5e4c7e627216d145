#pragma once

#include "engine/resource/Resource.h"
#include "engine/resource/ResourceDesc.h"

#include <memory>
#include <string>

class ScopedFile;

// A script file as a resource of type 0: its stream step reads the file (its precompiled
// ".l64" twin first) and runs it once in the environment its descriptor names.
class Script : public Resource
{
public:
    // Stream state between the first step and a run: a script that found no file stays here.
    static constexpr int32_t StateStarted = 4;

    // The environment table the file runs in; empty for the global one.
    class ScriptDesc : public ResourceDesc
    {
    public:
        explicit ScriptDesc(std::string environment = {}) : m_environment(std::move(environment)) {}
        ResourceDesc* clone() const override { return new ScriptDesc(*this); }
        // Byte-wise, a prefix first.
        bool isLess(const ResourceDesc& other) const override;
        const std::string& getEnvironment() const { return m_environment; }

    private:
        std::string m_environment;
    };

    Script(const char* name, int32_t typeId, const ScriptDesc* desc, StreamQueue* queue);

    // Marks the script; the file is read and run by the stream step.
    bool load() override;
    // Runs the file once per load; true when it ran (whatever the chunk itself did).
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) override;

    const std::string& getEnvironment() const { return m_environment; }

private:
    std::unique_ptr<ScopedFile> openFile() const;

    std::string m_environment;
};
