/*
 * Runs the software GPU's command buffers and holds switches that steer it. Blit encoders turn
 * each command into a closure kept by the command buffer; commit queues the buffer in SoftwareGpu,
 * and the closures run later, in order, on the GPU's thread or on that of a waiter. A closure
 * returns an empty string on success, or an error text that stops the buffer and becomes its error
 * description. Shared settings sit in StandInState, behind its mutex or as atomics, while
 * SoftwareGpu guards its queue and its paused and running flags with a mutex of its own.
 */
#include "platform/linux/metal/MetalStandIn.h"
#include "platform/linux/metal/SoftwareCompiler.h"
#include "platform/linux/metal/SoftwareMetal.h"
#include "platform/linux/metal/MetalLayer.h"

#include <chrono>
#include <cstring>

namespace mtl::software
{
namespace
{
// The first test keeps length - offset from wrapping, and offset + size is never formed, so it
// cannot overflow. With length 16 and offset 8, a size of 8 fits and 9 does not.
bool rangeInside(size_t offset, size_t size, size_t length) { return offset <= length && size <= length - offset; }

// Bytes a block of rows and images takes in a buffer.
bool blockInside(size_t offset, size_t rowBytes, size_t imageBytes, const Size& size, size_t lineBytes,
                 size_t length)
{
    // Zero sizes are refused before the subtractions of 1 below, which would wrap.
    if (size.width == 0 || size.height == 0 || size.depth == 0 || rowBytes < lineBytes)
        return false;
    // imageBytes matters only from the second image on, so a flat copy may pass 0.
    if (size.depth > 1 && imageBytes < rowBytes * size.height)
        return false;
    // The last row counts only its pixels, not the full pitch: 2 rows of 16 bytes at a pitch of
    // 256 span 256 + 16 = 272 bytes, not 512.
    const size_t span = (size.depth - 1) * imageBytes + (size.height - 1) * rowBytes + lineBytes;
    return rangeInside(offset, span, length);
}

// Samples count towards the row as well: 4 pixels of 4 bytes take 16 bytes, and with 4 samples
// each 64.
size_t lineBytesOf(const SoftwareTexture& texture, const Size& size)
{
    return static_cast<size_t>(size.width) * bytesPerPixel(texture.pixelFormat()) * texture.sampleCount();
}
} // namespace

double monotonicSeconds()
{
    using namespace std::chrono;
    // steady_clock does not jump when the wall clock is set, so a buffer's end time never lies
    // before its start time.
    return duration_cast<duration<double>>(steady_clock::now().time_since_epoch()).count();
}

StandInState* StandInState::create()
{
    // Never destroyed: command buffers may still complete while the process exits.
    auto* state = new StandInState();
    state->deviceName = standin::DefaultDeviceName;
    return state;
}

// Ending drops the link to the command buffer, so a second call does nothing and commands given
// afterwards are not recorded.
void SoftwareBlitEncoder::endEncoding()
{
    if (auto owner = m_owner.lock()) {
        STANDIN_LOG_CALL("endEncoding()");
        owner->encoderEnded();
    }
    m_owner.reset();
}

// The link is weak: an encoder does not keep its command buffer alive, and a command for a buffer
// that is gone is dropped.
void SoftwareBlitEncoder::record(std::function<std::string()> command)
{
    if (auto owner = m_owner.lock())
        owner->record(std::move(command));
}

void SoftwareBlitEncoder::copyFromBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset,
                                         const std::shared_ptr<Buffer>& destination, size_t destinationOffset,
                                         size_t size)
{
    auto src = std::static_pointer_cast<SoftwareBuffer>(source);
    auto dst = std::static_pointer_cast<SoftwareBuffer>(destination);
    if (!m_owner.expired())
        STANDIN_LOG_CALL("copyFromBuffer(%zu, %zu, %zu)", sourceOffset, destinationOffset, size);
    // The closure copies the shared pointers, so both buffers live until it has run. Its checks
    // run with it: a bad copy shows up as the command buffer's error, not at this call.
    record([=]() -> std::string {
        if (!src || !dst)
            return "Blit copy from or to a null buffer";
        if (!rangeInside(sourceOffset, size, src->length()) || !rangeInside(destinationOffset, size, dst->length()))
            return "Blit copy outside its buffers";
        // memmove, because source and destination may be overlapping ranges of one buffer.
        std::memmove(dst->gpuBytes() + destinationOffset, src->gpuBytes() + sourceOffset, size);
        return {};
    });
}

void SoftwareBlitEncoder::copyFromBufferToTexture(const std::shared_ptr<Buffer>& source, size_t sourceOffset,
                                                  size_t sourceBytesPerRow, size_t sourceBytesPerImage,
                                                  const Size& size, const std::shared_ptr<Texture>& destination,
                                                  uint32_t slice, uint32_t level, const Origin& origin)
{
    auto src = std::static_pointer_cast<SoftwareBuffer>(source);
    auto dst = std::static_pointer_cast<SoftwareTexture>(destination);
    record([=]() -> std::string {
        if (!src || !dst)
            return "Blit copy from a null buffer or to a null texture";
        const Region region{origin, size};
        // How many bytes a row needs in the buffer depends on the texture's format and sample
        // count, hence lineBytesOf on the destination.
        if (!dst->contains(region, level, slice) ||
            !blockInside(sourceOffset, sourceBytesPerRow, sourceBytesPerImage, size, lineBytesOf(*dst, size),
                         src->length()))
            return "Blit copy outside its buffer or texture";
        dst->writeRegion(region, level, slice, src->gpuBytes() + sourceOffset, sourceBytesPerRow,
                         sourceBytesPerImage);
        return {};
    });
}

void SoftwareBlitEncoder::copyFromTextureToBuffer(const std::shared_ptr<Texture>& source, uint32_t slice,
                                                  uint32_t level, const Origin& origin, const Size& size,
                                                  const std::shared_ptr<Buffer>& destination,
                                                  size_t destinationOffset, size_t destinationBytesPerRow,
                                                  size_t destinationBytesPerImage)
{
    auto src = std::static_pointer_cast<SoftwareTexture>(source);
    auto dst = std::static_pointer_cast<SoftwareBuffer>(destination);
    record([=]() -> std::string {
        if (!src || !dst)
            return "Blit copy from a null texture or to a null buffer";
        // MetalLayer marks its textures this way by default, so reading back a drawable needs
        // setFramebufferOnly(false) on the layer before nextDrawable.
        if (src->isFramebufferOnly())
            return "Blit copy from a framebuffer-only texture";
        const Region region{origin, size};
        if (!src->contains(region, level, slice) ||
            !blockInside(destinationOffset, destinationBytesPerRow, destinationBytesPerImage, size,
                         lineBytesOf(*src, size), dst->length()))
            return "Blit copy outside its texture or buffer";
        src->readRegion(region, level, slice, dst->gpuBytes() + destinationOffset, destinationBytesPerRow,
                        destinationBytesPerImage);
        return {};
    });
}

void SoftwareBlitEncoder::generateMipmaps(const std::shared_ptr<Texture>& texture)
{
    auto target = std::static_pointer_cast<SoftwareTexture>(texture);
    record([=]() -> std::string {
        if (!target)
            return "Mipmaps generated for a null texture";
        // The texture's own error text, empty on success, serves as the command's result.
        return target->generateMipmaps();
    });
}

void SoftwareBlitEncoder::copyFromTexture(const std::shared_ptr<Texture>& source, uint32_t sourceSlice,
                                          uint32_t sourceLevel, const Origin& sourceOrigin, const Size& size,
                                          const std::shared_ptr<Texture>& destination, uint32_t destinationSlice,
                                          uint32_t destinationLevel, const Origin& destinationOrigin)
{
    auto src = std::static_pointer_cast<SoftwareTexture>(source);
    auto dst = std::static_pointer_cast<SoftwareTexture>(destination);
    if (!m_owner.expired())
        STANDIN_LOG_CALL("copyFromTexture(%u, %u, %u x %u x %u, %u, %u)", sourceSlice, sourceLevel,
                                    size.width, size.height, size.depth, destinationSlice, destinationLevel);
    record([=]() -> std::string {
        if (!src || !dst)
            return "Blit copy between null textures";
        if (src->isFramebufferOnly())
            return "Blit copy from a framebuffer-only texture";
        if (src->pixelFormat() != dst->pixelFormat() || src->sampleCount() != dst->sampleCount())
            return "Blit copy between textures of different formats or sample counts";
        const Region from{sourceOrigin, size};
        const Region to{destinationOrigin, size};
        if (!src->contains(from, sourceLevel, sourceSlice) || !dst->contains(to, destinationLevel, destinationSlice))
            return "Blit copy outside its textures";
        const size_t line = lineBytesOf(*src, size);
        // Staged through tightly packed memory, so a copy within one texture reads all its pixels
        // before it writes any. A 4 x 2 region of single-sampled 4-byte pixels takes lines of 16
        // bytes and images of 32.
        std::vector<uint8_t> staged(line * size.height * size.depth);
        src->readRegion(from, sourceLevel, sourceSlice, staged.data(), line, line * size.height);
        dst->writeRegion(to, destinationLevel, destinationSlice, staged.data(), line, line * size.height);
        return {};
    });
}

std::shared_ptr<BlitCommandEncoder> SoftwareCommandBuffer::blitCommandEncoder()
{
    // Null while another encoder is open or once the buffer is committed, so callers must end one
    // encoder before asking for the next.
    if (m_encoderOpen || status() != CommandBufferStatus::NotEnqueued)
        return nullptr;
    m_encoderOpen = true;
    STANDIN_LOG_CALL("blitCommandEncoder()");
    return std::make_shared<SoftwareBlitEncoder>(weak_from_this());
}

void SoftwareCommandBuffer::addCompletedHandler(Handler handler)
{
    // After commit the list belongs to the thread that runs the buffer, so a late handler is
    // dropped and never called.
    if (status() == CommandBufferStatus::NotEnqueued && handler)
        m_handlers.push_back(std::move(handler));
}

void SoftwareCommandBuffer::commit()
{
    if (status() != CommandBufferStatus::NotEnqueued)
        return;
    StandInState& state = StandInState::get();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.failures.empty()) {
            // Taken at commit and one per buffer, so queued failures strike in commit order, even
            // while the GPU is paused.
            m_injectedFailure = state.failures.front();
            state.failures.pop_front();
        }
    }
    m_encoderOpen = false;
    // Set before submit: the GPU may finish the buffer at once, and a later store would overwrite
    // its final status.
    m_status.store(CommandBufferStatus::Committed, std::memory_order_release);
    // The queue shares ownership, so the buffer runs to its end even if the caller lets go of it
    // now.
    SoftwareGpu::instance().submit(shared_from_this());
}

void SoftwareCommandBuffer::waitUntilCompleted()
{
    if (status() == CommandBufferStatus::NotEnqueued)
        return; // never committed: nothing will complete it
    // Next in line on an idle GPU, it runs here: no hand-over to a thread that may not get a
    // processor at once under load.
    SoftwareGpu::instance().runIfNext(this);
    std::unique_lock<std::mutex> lock(m_mutex);
    // Waits for m_done and not for the status, which turns final before the handlers have run. If
    // the buffer has already run, here or on the GPU thread, this returns at once.
    m_completed.wait(lock, [this] { return m_done; });
}

std::string SoftwareCommandBuffer::errorDescription() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void SoftwareCommandBuffer::run()
{
    m_startTime.store(monotonicSeconds(), std::memory_order_release);
    // An injected failure skips all the commands, but times, status and handlers follow as for any
    // other buffer.
    std::string error = m_injectedFailure;
    if (error.empty()) {
        for (Command& command : m_commands) {
            error = command();
            if (!error.empty())
                break;
        }
    }
    // Drops the references the closures hold to buffers and textures before the buffer can be seen
    // as finished.
    m_commands.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stored before the status, so whoever reads the Error status finds the text in place.
        m_error = error;
    }
    m_endTime.store(monotonicSeconds(), std::memory_order_release);
    m_status.store(error.empty() ? CommandBufferStatus::Completed : CommandBufferStatus::Error,
                   std::memory_order_release);
    // Handlers see the final status and times. Waiters are released only after the last handler
    // has returned, so a handler must not wait for its own buffer.
    for (Handler& handler : m_handlers)
        handler(*this);
    m_handlers.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
    }
    m_completed.notify_all();
}

SoftwareGpu& SoftwareGpu::instance()
{
    // Never destroyed: command buffers may still complete while the process exits.
    static SoftwareGpu* gpu = new SoftwareGpu();
    return *gpu;
}

// The thread starts inside the initialiser list, so the members loop() uses must be declared
// before m_thread. It is detached because the object is never destroyed and nothing joins it.
SoftwareGpu::SoftwareGpu() : m_thread([this] { loop(); }) { m_thread.detach(); }

void SoftwareGpu::submit(std::shared_ptr<SoftwareCommandBuffer> buffer)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(buffer));
    }
    m_wake.notify_all();
}

bool SoftwareGpu::runIfNext(const SoftwareCommandBuffer* buffer)
{
    std::shared_ptr<SoftwareCommandBuffer> next;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the head of the queue may run here, which preserves commit order. If the GPU is
        // paused or busy, the buffer stays queued for the GPU thread and the caller has to wait.
        if (m_paused || m_running || m_queue.empty() || m_queue.front().get() != buffer)
            return false;
        next = std::move(m_queue.front());
        m_queue.pop_front();
        // Keeps the GPU thread and other waiters from starting a buffer while the lock is
        // released.
        m_running = true;
    }
    next->run();
    next.reset();
    bool more = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
        more = !m_queue.empty();
        m_idle.notify_all();
    }
    // Buffers committed meanwhile wait for the GPU thread, which slept while this one ran.
    if (more)
        m_wake.notify_all();
    return true;
}

void SoftwareGpu::pause()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paused = true;
}

void SoftwareGpu::resume()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paused = false;
    }
    m_wake.notify_all();
}

void SoftwareGpu::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // While paused, a filled queue counts as idle, since nothing would drain it.
    m_idle.wait(lock, [this] { return (m_queue.empty() || m_paused) && !m_running; });
}

void SoftwareGpu::loop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Not while a waiter runs a buffer of its own.
        m_wake.wait(lock, [this] { return !m_queue.empty() && !m_paused && !m_running; });
        std::shared_ptr<SoftwareCommandBuffer> buffer = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        // Unlocked while the buffer runs, so its handlers and other threads can commit, pause or
        // resume meanwhile.
        lock.unlock();
        buffer->run();
        // Let go before idleness is announced, so the GPU's reference no longer keeps the buffer
        // alive when waitUntilIdle returns.
        buffer.reset();
        lock.lock();
        m_running = false;
        m_idle.notify_all();
    }
}
} // namespace mtl::software

namespace mtl
{
std::shared_ptr<Device> createSystemDefaultDevice()
{
    software::StandInState& state = software::StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.defaultDeviceAvailable)
        return nullptr;
    // Each call makes a new device, so MetalLayer::setDevice treats two default devices as
    // different and drops its drawables.
    return std::make_shared<software::SoftwareDevice>(state.deviceName, state.featureSets);
}
} // namespace mtl

namespace mtl::standin
{
using software::SoftwareGpu;
using software::StandInState;

void reset()
{
    StandInState& state = StandInState::get();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.defaultDeviceAvailable = true;
        state.deviceName = DefaultDeviceName;
        // One bit per feature set, all of them on.
        state.featureSets = ~0u;
        state.lastTextureRefusal.clear();
        state.failures.clear();
        state.libraryFailures.clear();
        state.pipelineFailures.clear();
        state.lastLibrarySource.clear();
        state.lastCompileOptions = CompileOptions();
    }
    state.callLogEnabled.store(true);
    software::compilerSettings().enabled.store(false);
    state.refuseBuffers.store(false);
    state.refuseTextures.store(false);
    setRefuseDrawables(false);
    software::setVectorRaster(true);
    software::setVectorSampling(true);
    software::setQuadLockStep(true);
    // Resuming has to come first: a paused GPU counts as idle with work still queued.
    SoftwareGpu::instance().resume();
    SoftwareGpu::instance().waitUntilIdle();
    clearCallLog();
    // Capture ends and its record is emptied only after the GPU has drained, so draws of the
    // buffers just finished are dropped too.
    state.captureEnabled.store(false);
    clearCapturedDraws();
}

void setDefaultDeviceAvailable(bool available)
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.defaultDeviceAvailable = available;
}

void setDefaultDeviceName(const std::string& name)
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.deviceName = name;
}

void setFeatureSetSupported(FeatureSet set, bool supported)
{
    const auto bit = static_cast<uint32_t>(set);
    // Shifting a 32-bit value by 32 or more is undefined, so such sets are ignored. A set with
    // value 3 uses the mask 8.
    if (bit >= 32)
        return;
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (supported)
        state.featureSets |= 1u << bit;
    else
        state.featureSets &= ~(1u << bit);
}

void setRefuseBuffers(bool refuse) { StandInState::get().refuseBuffers.store(refuse); }

void setRefuseTextures(bool refuse) { StandInState::get().refuseTextures.store(refuse); }

std::string lastTextureRefusal()
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.lastTextureRefusal;
}

void failNextCommandBuffer(const std::string& description)
{
    StandInState& state = StandInState::get();
    std::lock_guard<std::mutex> lock(state.mutex);
    // run() takes an empty text for no failure, so an empty description gets a default. Calls add
    // up: two of them fail the next two buffers committed.
    state.failures.push_back(description.empty() ? std::string("Unknown error") : description);
}

void pauseGpu() { SoftwareGpu::instance().pause(); }

void resumeGpu() { SoftwareGpu::instance().resume(); }

void waitUntilGpuIdle() { SoftwareGpu::instance().waitUntilIdle(); }

size_t liveBufferCount() { return StandInState::get().liveBuffers.load(); }

size_t liveTextureCount() { return StandInState::get().liveTextures.load(); }
} // namespace mtl::standin
