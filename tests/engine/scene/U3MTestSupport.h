#pragma once

// Scene files written by the tests, loads finished through their queue, xmllint as an
// outside check of the fixtures, and a texture source that records what materials ask for.

#include "engine/material/ITextureSource.h"
#include "engine/material/MaterialManager.h"
#include "engine/resource/Resource.h"
#include "engine/resource/StreamQueue.h"
#include "engine/scene/U3MLoad.h"
#include "tests/engine/scene/U3MStreamingTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace scenetest
{
class FakeTexture : public Resource
{
public:
    explicit FakeTexture(const std::string& name) : Resource(name.c_str(), 2, nullptr) {}
    bool load() override { return true; }
    // What the texture source answers for it.
    uint32_t textureType = 0;
    uint32_t pixelFormat = 0;
    bool alpha = false;
    bool stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*) override
    {
        setStreamingState(StateFinished);
        return true;
    }
};

// Installed while it lives; every texture it hands out is a new FakeTexture.
class RecordingTextureSource : public ITextureSource
{
public:
    struct Request
    {
        std::string path;
        bool wrap;
        bool sRGB;
    };

    RecordingTextureSource() { MaterialManager::getInstance().setTextureSource(this); }
    ~RecordingTextureSource() override { MaterialManager::getInstance().setTextureSource(nullptr); }

    Resource* loadTexture(const char* path, bool wrap, bool sRGB, StreamQueue*) override
    {
        requests.push_back({path, wrap, sRGB});
        return make(path);
    }
    Resource* getSingleColorTexture(const float colour[4], uint32_t type, StreamQueue*) override
    {
        colours.push_back({colour[0], colour[1], colour[2], colour[3]});
        FakeTexture* texture = make("single");
        texture->textureType = type;
        texture->alpha = colour[3] < 1.0f;
        return texture;
    }

    uint32_t getTextureType(const Resource& texture) const override
    {
        const auto* fake = dynamic_cast<const FakeTexture*>(&texture);
        return fake != nullptr ? fake->textureType : InvalidTextureType;
    }
    uint32_t getPixelFormat(const Resource& texture) const override
    {
        const auto* fake = dynamic_cast<const FakeTexture*>(&texture);
        return fake != nullptr ? fake->pixelFormat : 0;
    }
    bool hasAlpha(const Resource& texture) const override
    {
        const auto* fake = dynamic_cast<const FakeTexture*>(&texture);
        return fake != nullptr && fake->alpha;
    }
    ITextureObject* getTextureObject(const Resource&) const override { return nullptr; }

    std::vector<Request> requests;
    std::vector<std::array<float, 4>> colours;

private:
    static FakeTexture* make(const std::string& name)
    {
        auto* texture = new FakeTexture(name);
        texture->addReference();
        return texture;
    }
};

inline std::string u3m(const std::string& body) { return "<u3M version=\"1.6\">" + body + "</u3M>\n"; }

// xmllint, an outside parser, accepts the file as well-formed XML.
inline bool xmllintAccepts(const std::string& path)
{
    const std::string command = "xmllint --noout '" + path + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Streams the queue until it has nothing left for the loader.
inline void finish(StreamQueue& queue, LuaScriptSystem* scripts = nullptr)
{
    queue.markEnd();
    queue.setClosed(true);
    bool didWork = false;
    for (int step = 0; step < 1000 && queue.processNext(nullptr, nullptr, scripts, didWork); ++step) {
    }
}

// A file written into the test's folder and parsed by a loader (not finished).
class SceneFileTest : public ::testing::Test
{
protected:
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = dir.file(name);
        test::writeFile(path, text);
        return path;
    }

    test::TempDir dir;
    ScopedNativeFiles files;
};
} // namespace scenetest
