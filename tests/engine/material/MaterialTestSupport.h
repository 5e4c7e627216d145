#pragma once

// Custom shader files written by the tests, and a variation registry that records.

#include "engine/material/CustomShader.h"
#include "engine/material/ICustomVariationRegistry.h"
#include "engine/material/MaterialManager.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <string>
#include <vector>

namespace materialtest
{
// Hands out ids 1, 2, ... and records what it was given, installed while it lives.
class RecordingRegistry : public ICustomVariationRegistry
{
public:
    struct Registration
    {
        CodeInjections injections;
        std::string code;
        IndexMap textures;
        IndexMap parameters;
    };

    RecordingRegistry() { MaterialManager::getInstance().setCustomVariationRegistry(this); }
    ~RecordingRegistry() override { MaterialManager::getInstance().setCustomVariationRegistry(nullptr); }

    uint32_t registerCustomVariation(const CodeInjections& injections, const std::string& code,
                                     const IndexMap& textures, const IndexMap& parameters, const char*) override
    {
        registrations.push_back({injections, code, textures, parameters});
        return static_cast<uint32_t>(registrations.size());
    }
    void unregisterCustomVariation(uint32_t id) override { unregistered.push_back(id); }

    std::vector<Registration> registrations;
    std::vector<uint32_t> unregistered;
};

// A custom shader file in a fresh folder, loaded once.
class ShaderFile
{
public:
    explicit ShaderFile(const std::string& body, const char* version = "5")
        : path(dir.file("shader.xml")), text("<CustomShader version=\"" + std::string(version) + "\">" + body +
                                             "</CustomShader>\n")
    {
        test::writeFile(path, text);
        shader = new CustomShader(path.c_str());
        shader->addReference();
        loaded = shader->load();
    }
    // Materials may hold the shader longer; the last reference deletes it.
    ~ShaderFile() { MaterialManager::getInstance().releaseCustomShader(shader); }
    ShaderFile(const ShaderFile&) = delete;
    ShaderFile& operator=(const ShaderFile&) = delete;

    // xmllint's reading of an attribute, as an outside check of what the loader saw.
    std::string xpath(const std::string& expression) const
    {
        std::string value = test::runCommand("xmllint --xpath 'string(" + expression + ")' '" + path + "' 2>/dev/null");
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    scenetest::ScopedNativeFiles files;
    test::TempDir dir;
    std::string path;
    std::string text;
    CustomShader* shader = nullptr;
    bool loaded = false;
};
} // namespace materialtest
