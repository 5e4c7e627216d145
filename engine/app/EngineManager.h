#pragma once

#include "base/thread/Mutex.h"
#include "engine/scene/TriggerCallbackListener.h"

#include <cstdint>
#include <unordered_map>

class RawTransformGroup;

// The engine-wide manager. For now it keeps the script trigger callbacks per node and
// tells the scene graph so that deleted trigger nodes drop theirs.
class EngineManager : public TriggerCallbackListener
{
public:
    // The script system's reference to the callback target; opaque here.
    using ScriptReference = uint64_t;

    static EngineManager& getInstance();

    // Replaces a callback the node had.
    void addTriggerCallback(RawTransformGroup* node, ScriptReference reference);
    // Drops the node's callback and its script reference; true when there was one.
    bool removeTriggerCallback(RawTransformGroup* node) override;
    bool hasTriggerCallback(const RawTransformGroup* node) const;

private:
    EngineManager();
    ~EngineManager() override;
    EngineManager(const EngineManager&) = delete;
    EngineManager& operator=(const EngineManager&) = delete;

    std::unordered_map<const RawTransformGroup*, ScriptReference> m_triggerCallbacks;
    // Trigger nodes of an abandoned streamed load die on the streaming thread.
    mutable Mutex m_mutex;
};
