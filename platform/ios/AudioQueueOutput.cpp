/*
 * Plays the SoLoud mixer's sound through one output audio queue. install() hands start() to the
 * mixer core; start() prepares the core, opens the queue, primes its buffers with silence and
 * publishes the queue in g_queue. From then on outputCallback() mixes into the buffer the queue
 * returns and enqueues it again. g_queue is shared with the interruption observer, which reads it
 * through getQueue(), and it makes a second start() fail until cleanup() has emptied it.
 */
#include "platform/ios/AudioQueueOutput.h"

#include "platform/ios/AudioSessionInterruptionObserver.h"

#include <atomic>
#include <cstring>

namespace
{
constexpr uint32_t QueueBufferCount = 2;
// Two channels of 16-bit samples: 2 * 2 = 4 bytes. The stream format, the buffer size and the
// callback's frame count all rest on it.
constexpr uint32_t BytesPerFrame = 4;

// At most one software device, hence one queue.
std::atomic<AudioQueueRef> g_queue{nullptr};

SoLoud::result failStart(AudioQueueRef queue)
{
    // Disposing frees the buffers allocated so far and ends the queue's thread.
    if (queue != nullptr)
        AudioQueueDispose(queue, true);
    // start() may have published the queue before the step that failed; left in place, it would
    // make the next start() refuse.
    g_queue.store(nullptr);
    return SoLoud::UNKNOWN_ERROR;
}
} // namespace

void AudioQueueOutput::install()
{
    SoLoud::Soloud::setPlatformBackend(&AudioQueueOutput::start);
}

AudioStreamBasicDescription AudioQueueOutput::streamFormat(uint32_t samplerate)
{
    AudioStreamBasicDescription format{};
    format.mSampleRate = samplerate;
    format.mFormatID = kAudioFormatLinearPCM;
    format.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = BytesPerFrame;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = BytesPerFrame;
    format.mChannelsPerFrame = 2;
    format.mBitsPerChannel = 16;
    format.mReserved = 0;
    return format;
}

SoLoud::result AudioQueueOutput::start(SoLoud::Soloud* core, uint32_t flags, uint32_t samplerate,
                                       uint32_t bufferSize, uint32_t)
{
    if (core == nullptr || g_queue.load() != nullptr)
        return SoLoud::UNKNOWN_ERROR;
    // The queue always plays stereo, whatever was asked for.
    core->postinit(samplerate, bufferSize, flags, 2);
    core->setBackendCleanup(&AudioQueueOutput::cleanup);

    const AudioStreamBasicDescription format = streamFormat(samplerate);
    AudioQueueRef queue = nullptr;
    if (AudioQueueNewOutput(&format, &AudioQueueOutput::outputCallback, core, nullptr, nullptr, 0, &queue) != noErr)
        return failStart(nullptr);
    for (uint32_t i = 0; i < QueueBufferCount; ++i) {
        AudioQueueBufferRef buffer = nullptr;
        // bufferSize counts frames: 1024 frames ask for 4096 bytes, which the callback divides
        // back into 1024 frames.
        if (AudioQueueAllocateBuffer(queue, bufferSize * BytesPerFrame, &buffer) != noErr)
            return failStart(queue);
        // The callback takes its frame count from this size and does not change it, so it is set
        // to the full capacity once, here.
        buffer->mAudioDataByteSize = buffer->mAudioDataBytesCapacity;
        std::memset(buffer->mAudioData, 0, buffer->mAudioDataByteSize);
        if (AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr) != noErr)
            return failStart(queue);
    }
    g_queue.store(queue);
    if (AudioQueueStart(queue, nullptr) != noErr)
        return failStart(queue);
    AudioSessionInterruptionObserver::start();
    core->setBackendString("CoreAudio");
    return SoLoud::SO_NO_ERROR;
}

void AudioQueueOutput::cleanup(SoLoud::Soloud*)
{
    // The observer goes before the queue: its removal waits for a handler running on another
    // thread, which then cannot reach a disposed queue.
    AudioQueueRef queue = g_queue.exchange(nullptr);
    AudioSessionInterruptionObserver::stop();
    if (queue != nullptr) {
        AudioQueueStop(queue, true);
        AudioQueueDispose(queue, false);
    }
}

void AudioQueueOutput::outputCallback(void* userData, AudioQueueRef queue, AudioQueueBufferRef buffer)
{
    auto* core = static_cast<SoLoud::Soloud*>(userData);
    core->mix(static_cast<int16_t*>(buffer->mAudioData), buffer->mAudioDataByteSize / BytesPerFrame);
    AudioQueueEnqueueBuffer(queue, buffer, 0, nullptr);
}

AudioQueueRef AudioQueueOutput::getQueue()
{
    return g_queue.load();
}
