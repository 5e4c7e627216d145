#pragma once

#include <cstdint>

class IAudioDevice;
class IRenderDevice;
class LuaScriptSystem;
class StreamQueue;

// An object loaded in steps. The state runs 0 (not started), 1 (waiting: the last step
// made no progress), 2 (in progress: more steps needed), 3 (finished); anything above 3
// is a failed stream, which the queue passes over like a finished one.
class Streamable
{
public:
    static constexpr int32_t StateNotStarted = 0;
    static constexpr int32_t StateWaiting = 1;
    static constexpr int32_t StateInProgress = 2;
    static constexpr int32_t StateFinished = 3;

    // With a queue the object is added to it; the destructor removes it again.
    explicit Streamable(StreamQueue* queue);
    virtual ~Streamable();
    Streamable(const Streamable&) = delete;
    Streamable& operator=(const Streamable&) = delete;

    // One step of the staged load; advances the state.
    virtual bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuaScriptSystem* scriptSystem) = 0;
    virtual void resetStreaming() { m_streamingState = StateNotStarted; }

    int32_t getStreamingState() const { return m_streamingState; }
    StreamQueue* getStreamQueue() const { return m_streamQueue; }
    // Leaves the current queue (if any) and enters the given one (if not null) at its end.
    void enterStreamQueue(StreamQueue* queue);
    // Called by a queue that lets go of its entries; the object no longer refers to it.
    void detachFromStreamQueue(const StreamQueue* queue)
    {
        if (m_streamQueue == queue)
            m_streamQueue = nullptr;
    }

protected:
    void setStreamingState(int32_t state) { m_streamingState = state; }

private:
    int32_t m_streamingState = StateNotStarted;
    StreamQueue* m_streamQueue;
};
