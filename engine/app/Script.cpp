/*
 * Runs a script file as a resource in two steps: load only sets the loaded flag, and stream later
 * reads the file and executes it in the environment the descriptor named. openFile prefers a
 * compiled file beside the named one. The streaming state guards against a second run, so a
 * finished script just reports true.
 */
#include "engine/app/Script.h"

#include "base/io/ScopedFile.h"
#include "base/scripting/lua/LuaScriptSystem.h"

#include <vector>

bool Script::ScriptDesc::isLess(const ResourceDesc& other) const
{
    return m_environment < static_cast<const ScriptDesc&>(other).m_environment;
}

Script::Script(const char* name, int32_t typeId, const ScriptDesc* desc, StreamQueue* queue)
    : Resource(name, typeId, queue), m_environment(desc != nullptr ? desc->getEnvironment() : std::string())
{
}

bool Script::load()
{
    setLoaded(true);
    return true;
}

std::unique_ptr<ScopedFile> Script::openFile() const
{
    const std::string& name = getName();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        // The name "a/b.lua" gives "a/b.l64"; a name without a dot goes straight to the source
        // file.
        auto compiled = std::make_unique<ScopedFile>((name.substr(0, dot) + ".l64").c_str());
        if (compiled->isOpen())
            return compiled;
    }
    auto source = std::make_unique<ScopedFile>(name.c_str());
    return source->isOpen() ? std::move(source) : nullptr;
}

bool Script::stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem* scriptSystem)
{
    if (getStreamingState() != StateNotStarted)
        return getStreamingState() == StateFinished;
    setStreamingState(StateStarted);
    if (scriptSystem == nullptr)
        return false;
    std::unique_ptr<ScopedFile> file = openFile();
    std::vector<uint8_t> buffer;
    if (file == nullptr || !file->readAll(buffer))
        return false;
    const uint32_t size = static_cast<uint32_t>(buffer.size());
    // The terminator comes after size is taken: a 10-byte file fills 11 bytes but still runs as
    // 10.
    buffer.push_back(0);
    scriptSystem->preprocessScript(reinterpret_cast<char*>(buffer.data()), size);
    // The flag that admits compiled chunks is set only for an encrypted file.
    const uint32_t loaderFlags = file->getFile()->isEncrypted() ? LuaScriptSystem::LoaderAllowCompiled : 0;
    scriptSystem->executeString(reinterpret_cast<const char*>(buffer.data()), size, getName().c_str(),
                                m_environment.empty() ? nullptr : m_environment.c_str(), loaderFlags);
    setStreamingState(StateFinished);
    setLoaded(false);
    return true;
}
