#pragma once

// Resources, descriptors and loaders whose behaviour a test sets.

#include "engine/resource/Resource.h"
#include "engine/resource/ResourceDesc.h"
#include "engine/resource/ResourceLoader.h"
#include "tests/support/ServedFolder.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <string>

namespace test
{
struct ResourceCounters
{
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> loads{0};
};

// What a resource's load and stream steps do.
struct ResourceBehaviour
{
    bool loadSucceeds = true;
    int stepsToFinish = 1;   // stream steps from 0 to 3, each raising the state by one
    bool stallAfterFirstStep = false;
    bool failStream = false; // the first step ends in state 4
};

class IntDesc : public ResourceDesc
{
public:
    explicit IntDesc(int value) : value(value) {}
    ResourceDesc* clone() const override { return new IntDesc(value); }
    bool isLess(const ResourceDesc& other) const override { return value < static_cast<const IntDesc&>(other).value; }
    int value;
};

class TestResource : public Resource
{
public:
    TestResource(const char* name, int32_t typeId, StreamQueue* queue, ResourceCounters& counters,
                 const ResourceBehaviour& behaviour)
        : Resource(name, typeId, queue), m_counters(counters), m_behaviour(behaviour)
    {
        m_counters.created.fetch_add(1);
    }
    ~TestResource() override { m_counters.destroyed.fetch_add(1); }

    bool load() override
    {
        m_counters.loads.fetch_add(1);
        setLoaded(m_behaviour.loadSucceeds);
        return m_behaviour.loadSucceeds;
    }
    bool stream(IRenderDevice*, IAudioDevice*, LuaScriptSystem*) override
    {
        ++streamCalls;
        if (m_behaviour.failStream) {
            setStreamingState(StateFinished + 1);
            return false;
        }
        if (m_behaviour.stallAfterFirstStep && getStreamingState() > 0)
            return true; // claims success, changes nothing
        ++m_steps;
        setStreamingState(m_steps >= m_behaviour.stepsToFinish ? StateFinished : m_steps);
        return true;
    }
    void startStreaming() { setStreamingState(1); }

    int streamCalls = 0;

private:
    ResourceCounters& m_counters;
    ResourceBehaviour m_behaviour;
    int m_steps = 0;
};

// Resolves with a fixed rule; null when the name has no '.' and the rule asks for one.
class TestLoader : public ResourceLoader
{
public:
    TestLoader(int32_t typeId, ResourceCounters& counters, ResourceBehaviour& behaviour)
        : ResourceLoader(typeId), m_counters(counters), m_behaviour(behaviour)
    {
    }
    const char* resolveFileName(const char* name, const ResourceDesc*) override
    {
        if (needsDot && std::strchr(name, '.') == nullptr)
            return nullptr;
        if (!aliasFrom.empty() && aliasFrom == name)
            return duplicateText(aliasTo);
        if (copyName)
            return duplicateText(name); // a new text with the same bytes
        return name;
    }
    Resource* createResource(const char* name, const ResourceDesc*, StreamQueue* queue) override
    {
        // Runs under the manager's lock.
        if (onCreate)
            onCreate();
        return new TestResource(name, getTypeId(), queue, m_counters, m_behaviour);
    }

    bool needsDot = false;
    bool copyName = false;
    std::string aliasFrom, aliasTo;
    std::function<void()> onCreate;

private:
    static const char* duplicateText(const std::string& text)
    {
        char* copy = new char[text.size() + 1];
        std::memcpy(copy, text.c_str(), text.size() + 1);
        return copy;
    }
    ResourceCounters& m_counters;
    ResourceBehaviour& m_behaviour;
};
} // namespace test
