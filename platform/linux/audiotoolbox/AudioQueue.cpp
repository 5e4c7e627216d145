/*
 * Plays enqueued PCM buffers in order and hands each back through the caller's callback. Started
 * queues run a thread that writes a buffer to the sound output and the optional sink, waits until
 * its computed end on the steady clock, then calls back; manual queues have no thread and advance
 * one buffer per playNext. Pausing keeps the thread and the buffer's remaining time, while
 * stopping joins the thread and drops what is queued. The test settings are process-wide and have
 * a mutex apart from each queue's own, which is never held while sound is written or the callback
 * runs.
 */
#include "platform/linux/audiotoolbox/AudioQueue.h"

#include "platform/linux/audiotoolbox/AudioQueueStandIn.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if AUDIOTOOLBOX_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace
{
using Clock = std::chrono::steady_clock;

// Guards the sink, the manual flag and the failure table; the two counters below are atomic and
// need no lock.
std::mutex g_settingsMutex;
AudioQueueStandIn::Sink* g_sink = nullptr;
bool g_manual = false;
// One status per kind of call, indexed by the enum; the zero it starts with equals noErr, so
// nothing fails until a test asks for it.
std::array<OSStatus, static_cast<size_t>(AudioQueueStandIn::Call::Count)> g_failures{};
std::atomic<uint32_t> g_liveQueues{0};
std::atomic<uint32_t> g_liveThreads{0};

OSStatus injected(AudioQueueStandIn::Call call)
{
    std::lock_guard lock(g_settingsMutex);
    return g_failures[static_cast<size_t>(call)];
}

// Where the sound goes: ALSA's default device when it opens, else nowhere (the queue still
// paces itself on the clock).
class Output
{
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { close(); }

    // Any failure here leaves m_pcm null, which turns write into a no-op and makes name answer
    // "null"; the caller gets no error.
    void open([[maybe_unused]] const AudioStreamBasicDescription& format)
    {
#if AUDIOTOOLBOX_HAVE_ALSA
        // Machines without a sound card are normal: ALSA's error printer stays quiet.
        snd_lib_error_set_handler(&silentErrors);
        snd_pcm_t* pcm = nullptr;
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
            return;
        // Allows ALSA to resample in software and asks for a latency of 200000 microseconds, that
        // is 0.2 s.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, format.mChannelsPerFrame,
                               static_cast<unsigned>(format.mSampleRate), 1, 200000) < 0) {
            snd_pcm_close(pcm);
            return;
        }
        m_pcm = pcm;
        m_bytesPerFrame = format.mBytesPerFrame;
#endif
    }

    void write([[maybe_unused]] const void* data, [[maybe_unused]] uint32_t bytes)
    {
#if AUDIOTOOLBOX_HAVE_ALSA
        if (m_pcm == nullptr || m_bytesPerFrame == 0)
            return;
        const auto* p = static_cast<const uint8_t*>(data);
        // ALSA counts in frames, not bytes: 4096 bytes of 16-bit stereo at 4 bytes a frame are
        // 1024 frames.
        snd_pcm_uframes_t left = bytes / m_bytesPerFrame;
        int attempts = 0;
        // A short write just continues with the rest. Errors are counted over the whole call, and
        // after the fourth the remainder is dropped, so a broken device cannot hold the queue's
        // thread in this loop.
        while (left > 0 && attempts < 4) {
            const snd_pcm_sframes_t n = snd_pcm_writei(m_pcm, p, left);
            if (n < 0) {
                ++attempts;
                // Recovery handles cases such as an underrun, after which the same data is tried
                // again; other errors give up on this buffer.
                if (snd_pcm_recover(m_pcm, static_cast<int>(n), 1) < 0)
                    return;
                continue;
            }
            left -= static_cast<snd_pcm_uframes_t>(n);
            p += static_cast<size_t>(n) * m_bytesPerFrame;
        }
#endif
    }

    void close()
    {
#if AUDIOTOOLBOX_HAVE_ALSA
        if (m_pcm != nullptr) {
            // Drop discards samples still pending in the device, where a drain would wait for them
            // to be played.
            snd_pcm_drop(m_pcm);
            snd_pcm_close(m_pcm);
            m_pcm = nullptr;
        }
#endif
    }

    const char* name() const
    {
#if AUDIOTOOLBOX_HAVE_ALSA
        if (m_pcm != nullptr)
            return "ALSA";
#endif
        return "null";
    }

private:
#if AUDIOTOOLBOX_HAVE_ALSA
    static void silentErrors(const char*, int, const char*, int, const char*, ...) {}
    snd_pcm_t* m_pcm = nullptr;
    uint32_t m_bytesPerFrame = 0;
#endif
};

// Owns the bytes behind one buffer handed to the caller. The member order matters: data is
// initialised first, because buffer takes its pointer from it, and the capacity and pointer are
// const afterwards.
struct BufferStorage {
    BufferStorage(UInt32 capacity, std::unique_ptr<uint8_t[]> bytes)
        : data(std::move(bytes)), buffer{capacity, data.get(), 0, nullptr}
    {
    }
    std::unique_ptr<uint8_t[]> data;
    AudioQueueBuffer buffer;
};
} // namespace

// State of one queue. The format, callback, sink and manual flag are set before the queue is
// handed out and do not change later; the mutex guards the buffer lists, the run flags and the
// playback times.
struct OpaqueAudioQueue {
    AudioStreamBasicDescription format{};
    AudioQueueOutputCallback callback = nullptr;
    void* userData = nullptr;
    AudioQueueStandIn::Sink* sink = nullptr;
    bool manual = false;
    Output output;

    std::mutex mutex;
    std::condition_variable wake;
    // Held through pointers so that the buffer addresses given to callers stay valid when the
    // vector grows. Stopping keeps them; they are freed with the queue.
    std::vector<std::unique_ptr<BufferStorage>> buffers;
    std::deque<AudioQueueBufferRef> queued;
    bool running = false;
    bool quit = false;
    // The buffer being played, with the time it finishes (or, while paused, what is left).
    AudioQueueBufferRef playing = nullptr;
    Clock::time_point deadline{};
    Clock::duration remaining{};
    Clock::time_point lastDeadline{};
    std::thread thread;

    // Bytes to frames to seconds: 17640 bytes at 4 bytes a frame are 4410 frames, which last 0.1 s
    // at 44100 Hz.
    Clock::duration durationOf(UInt32 bytes) const
    {
        const double seconds = static_cast<double>(bytes) / format.mBytesPerFrame / format.mSampleRate;
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    // Compares addresses only and never reads through the given pointer, so a foreign one can be
    // tested. The caller holds the mutex.
    bool owns(AudioQueueBufferRef buffer) const
    {
        for (const auto& b : buffers)
            if (&b->buffer == buffer)
                return true;
        return false;
    }

    // Called without the mutex, because a write to the device can block until there is room.
    void emit(AudioQueueBufferRef buffer)
    {
        output.write(buffer->mAudioData, buffer->mAudioDataByteSize);
        if (sink != nullptr)
            sink->write(buffer->mAudioData, buffer->mAudioDataByteSize);
    }

    // Body of the queue's thread. It holds the mutex except while waiting, emitting or calling
    // back, and looks at the flags again after each of these, since another thread may have paused
    // or stopped the queue meanwhile.
    void run()
    {
        std::unique_lock lock(mutex);
        while (!quit) {
            // A paused queue waits here even with a buffer in playing, which keeps its place until
            // the next start. The loop checks again after every wake, so spurious ones do no harm.
            if (!running || (playing == nullptr && queued.empty())) {
                wake.wait(lock);
                continue;
            }
            if (playing == nullptr) {
                AudioQueueBufferRef buffer = queued.front();
                queued.pop_front();
                playing = buffer;
                lock.unlock();
                emit(buffer);
                lock.lock();
                // Back to back while the queue keeps up; a late buffer starts from now.
                const Clock::time_point now = Clock::now();
                // With the last deadline at 100 ms and now at 40 ms, a 50 ms buffer ends at 150
                // ms, leaving no gap; if now is already 120 ms, it ends at 170 ms.
                const Clock::time_point start = lastDeadline > now ? lastDeadline : now;
                deadline = start + durationOf(buffer->mAudioDataByteSize);
                lastDeadline = deadline;
                // A pause during the emit could not know this buffer's deadline, so the time left
                // is worked out here for the next start to use.
                if (!running) {
                    remaining = deadline - now;
                    continue;
                }
            }
            // True means a pause or stop came in: the buffer stays in playing and the loop decides
            // again. False means the deadline passed and the buffer is finished.
            if (wake.wait_until(lock, deadline, [this] { return !running || quit; }))
                continue;
            AudioQueueBufferRef buffer = playing;
            // Cleared and unlocked before the callback, which typically refills this buffer and
            // enqueues it again; enqueueing takes the same mutex.
            playing = nullptr;
            lock.unlock();
            callback(userData, this, buffer);
            lock.lock();
        }
    }

    // Ends playback and forgets the queued buffers without calling back for them. The join waits
    // for a callback in progress, so the caller must not hold a lock which that callback needs.
    void stopThread()
    {
        {
            std::lock_guard lock(mutex);
            quit = true;
            running = false;
        }
        wake.notify_all();
        // A thread cannot join itself. When the callback stops its own queue, quit is false again
        // before run looks at it, so the thread stays alive and waits until the queue is started
        // again.
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
        std::lock_guard lock(mutex);
        // Reset so that a later start can run again; after the join the thread is no longer
        // joinable and a new one is made.
        quit = false;
        queued.clear();
        playing = nullptr;
    }
};

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* format, AudioQueueOutputCallback callback,
                             void* userData, CFRunLoopRef, CFStringRef, UInt32 flags, AudioQueueRef* outQueue)
{
    // Here as in the other calls, an injected failure wins over the argument checks and leaves
    // everything untouched.
    if (OSStatus status = injected(AudioQueueStandIn::Call::NewOutput); status != noErr)
        return status;
    if (format == nullptr || callback == nullptr || outQueue == nullptr || flags != 0)
        return kAudioQueueErr_InvalidParameter;
    const AudioStreamBasicDescription& f = *format;
    // Packed 16-bit samples fix the sizes: 2 bytes a frame for mono, 4 for stereo, and the same
    // for a packet. The rate test is written as a negated range so that a NaN is refused as well.
    if (f.mFormatID != kAudioFormatLinearPCM ||
        f.mFormatFlags != (kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked) || f.mBitsPerChannel != 16 ||
        f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > 2 || f.mFramesPerPacket != 1 ||
        f.mBytesPerFrame != 2 * f.mChannelsPerFrame || f.mBytesPerPacket != f.mBytesPerFrame || f.mReserved != 0 ||
        !(f.mSampleRate >= 8000.0 && f.mSampleRate <= 192000.0))
        return kAudioFormatUnsupportedDataFormatError;

    auto queue = std::make_unique<OpaqueAudioQueue>();
    queue->format = f;
    queue->callback = callback;
    queue->userData = userData;
    {
        std::lock_guard lock(g_settingsMutex);
        queue->sink = g_sink;
        queue->manual = g_manual;
    }
    queue->output.open(f);
    if (queue->sink != nullptr)
        queue->sink->open(f);
    g_liveQueues.fetch_add(1);
    *outQueue = queue.release();
    return noErr;
}

OSStatus AudioQueueAllocateBuffer(AudioQueueRef queue, UInt32 bufferByteSize, AudioQueueBufferRef* outBuffer)
{
    if (OSStatus status = injected(AudioQueueStandIn::Call::AllocateBuffer); status != noErr)
        return status;
    if (queue == nullptr || outBuffer == nullptr || bufferByteSize == 0)
        return kAudioQueueErr_InvalidParameter;
    // The bytes start as zeros and the used size as 0; the caller sets mAudioDataByteSize before
    // enqueueing.
    auto storage = std::make_unique<BufferStorage>(bufferByteSize, std::make_unique<uint8_t[]>(bufferByteSize));
    std::lock_guard lock(queue->mutex);
    *outBuffer = &storage->buffer;
    queue->buffers.push_back(std::move(storage));
    return noErr;
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef queue, AudioQueueBufferRef buffer, UInt32, const void*)
{
    if (OSStatus status = injected(AudioQueueStandIn::Call::EnqueueBuffer); status != noErr)
        return status;
    if (queue == nullptr)
        return kAudioQueueErr_InvalidParameter;
    {
        std::lock_guard lock(queue->mutex);
        // Ownership is tested first, as the later tests read the buffer. Only whole frames pass:
        // 4098 stereo bytes leave a remainder of 2 and are refused. An empty buffer is accepted
        // and lasts no time.
        if (buffer == nullptr || !queue->owns(buffer) || buffer->mAudioDataByteSize > buffer->mAudioDataBytesCapacity ||
            buffer->mAudioDataByteSize % queue->format.mBytesPerFrame != 0)
            return kAudioQueueErr_InvalidBuffer;
        queue->queued.push_back(buffer);
    }
    queue->wake.notify_all();
    return noErr;
}

OSStatus AudioQueueStart(AudioQueueRef queue, const void*)
{
    if (OSStatus status = injected(AudioQueueStandIn::Call::Start); status != noErr)
        return status;
    if (queue == nullptr)
        return kAudioQueueErr_InvalidParameter;
    {
        std::lock_guard lock(queue->mutex);
        // Resumes a paused buffer: with 30 ms left it now ends 30 ms from here. The last deadline
        // moves along, so the next buffer follows without a gap.
        if (!queue->running && queue->playing != nullptr) {
            queue->deadline = Clock::now() + queue->remaining;
            queue->lastDeadline = queue->deadline;
        }
        queue->running = true;
    }
    // The thread outlives a pause, so resuming only wakes it; it is created on the first start or
    // the first after a joined stop.
    if (!queue->manual && !queue->thread.joinable()) {
        try {
            queue->thread = std::thread([queue] {
                // Counted on the thread itself, so the count may still lag when the start returns;
                // a stop that joins sees it lowered.
                g_liveThreads.fetch_add(1);
                queue->run();
                g_liveThreads.fetch_sub(1);
            });
        } catch (const std::system_error&) {
            std::lock_guard lock(queue->mutex);
            queue->running = false;
            return kAudioQueueErr_CannotStart;
        }
    }
    queue->wake.notify_all();
    return noErr;
}

OSStatus AudioQueuePause(AudioQueueRef queue)
{
    if (OSStatus status = injected(AudioQueueStandIn::Call::Pause); status != noErr)
        return status;
    if (queue == nullptr)
        return kAudioQueueErr_InvalidParameter;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->running && queue->playing != nullptr) {
            const Clock::time_point now = Clock::now();
            // A deadline already reached leaves zero, not a negative time, and the buffer is
            // handed back soon after resuming.
            queue->remaining = queue->deadline > now ? queue->deadline - now : Clock::duration::zero();
        }
        queue->running = false;
    }
    queue->wake.notify_all();
    return noErr;
}

// The flag for an immediate stop is ignored: queued buffers are not played out.
OSStatus AudioQueueStop(AudioQueueRef queue, Boolean)
{
    if (OSStatus status = injected(AudioQueueStandIn::Call::Stop); status != noErr)
        return status;
    if (queue == nullptr)
        return kAudioQueueErr_InvalidParameter;
    queue->stopThread();
    return noErr;
}

OSStatus AudioQueueDispose(AudioQueueRef queue, Boolean)
{
    if (OSStatus status = injected(AudioQueueStandIn::Call::Dispose); status != noErr)
        return status;
    if (queue == nullptr)
        return kAudioQueueErr_InvalidParameter;
    // The thread must be gone before the output, the sink and the queue it uses are closed and
    // freed.
    queue->stopThread();
    queue->output.close();
    if (queue->sink != nullptr)
        queue->sink->close();
    delete queue;
    g_liveQueues.fetch_sub(1);
    return noErr;
}

namespace AudioQueueStandIn
{
void setSink(Sink* sink)
{
    std::lock_guard lock(g_settingsMutex);
    g_sink = sink;
}

void setManualMode(bool manual)
{
    std::lock_guard lock(g_settingsMutex);
    g_manual = manual;
}

void setFailure(Call call, OSStatus status)
{
    // Count is the size of the table, so it would index one past its end.
    if (call == Call::Count)
        return;
    std::lock_guard lock(g_settingsMutex);
    g_failures[static_cast<size_t>(call)] = status;
}

void clearFailures()
{
    std::lock_guard lock(g_settingsMutex);
    g_failures.fill(noErr);
}

bool playNext(AudioQueueRef queue)
{
    if (queue == nullptr || !queue->manual)
        return false;
    AudioQueueBufferRef buffer = nullptr;
    {
        // The lock covers only taking the buffer, so the callback below may enqueue again; such a
        // buffer waits for the next call. No duration is observed here.
        std::lock_guard lock(queue->mutex);
        if (!queue->running || queue->queued.empty())
            return false;
        buffer = queue->queued.front();
        queue->queued.pop_front();
    }
    queue->emit(buffer);
    queue->callback(queue->userData, queue, buffer);
    return true;
}

// Tells whether the queue is started, even if no buffer is left to play.
bool isRunning(AudioQueueRef queue)
{
    if (queue == nullptr)
        return false;
    std::lock_guard lock(queue->mutex);
    return queue->running;
}

const char* outputName(AudioQueueRef queue)
{
    return queue != nullptr ? queue->output.name() : "null";
}

uint32_t liveQueues()
{
    return g_liveQueues.load();
}

uint32_t liveThreads()
{
    return g_liveThreads.load();
}
} // namespace AudioQueueStandIn
