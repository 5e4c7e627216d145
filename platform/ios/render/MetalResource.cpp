/*
 * Lets the CPU rewrite a resource while the GPU still reads earlier contents, by rotating through
 * a list of copies. The front copy is the current one, and older ones move towards the back until
 * their frame has completed and they can be written again. map chooses a copy and gives access to
 * it directly or through a staging area; unmap uploads what was staged and must follow before the
 * next staged map. Frame numbers stamped on the copies by unmap and getCurrentBuffer decide when
 * one may be reused or freed.
 */
#include "platform/ios/render/MetalResource.h"

#include "platform/ios/render/MetalRenderDevice.h"

namespace
{
constexpr uint32_t MaxMapMode = 4;
// A spare copy unused for more than this many frames is given back.
constexpr uint32_t SpareCopyFrames = 5;

bool isPrivate(const MetalAllocation& copy)
{
    // The texture decides when the copy has one; a copy with neither texture nor buffer counts as
    // not private.
    if (copy.texture != nullptr)
        return copy.texture->storageMode() == mtl::StorageMode::Private;
    return copy.getBuffer() != nullptr && copy.getBuffer()->storageMode() == mtl::StorageMode::Private;
}
} // namespace

MetalResource::MetalResource(MetalRenderDevice& device, IMetalResourceAllocator& allocator, uint32_t usage,
                             bool noDirectWrite)
    : m_device(device), m_allocator(allocator), m_storage(usage == 1 || usage == 2 || noDirectWrite ? 1 : 0),
      m_noDirectWrite(noDirectWrite)
{
    // A failed allocation leaves the list empty: reads then fail and getCurrentBuffer gives null,
    // while a write map other than WRITE_KEEP tries to allocate again.
    if (std::unique_ptr<MetalAllocation> copy = m_allocator.allocateCopy(m_storage, 0))
        m_copies.push_front(std::move(copy));
}

MetalResource::~MetalResource()
{
    if (m_staging != nullptr)
        m_allocator.freeStaging(std::move(m_staging));
    for (std::unique_ptr<MetalAllocation>& copy : m_copies)
        m_allocator.freeCopy(std::move(copy));
}

bool MetalResource::map(uint32_t mode, void* mapDesc)
{
    // A second map before unmap would lose the staged region.
    if (mode > MaxMapMode || m_stagingInUse)
        return false;
    return mode == MAP_MODE_READ ? mapForRead(mapDesc) : mapForWrite(mode, mapDesc);
}

void MetalResource::trimOldCopies()
{
    const uint32_t frame = m_device.getFrameCounter();
    // In frame 20 a back copy last used in frame 14 is freed (14 + 5 < 20), but one from frame 15
    // stays. The last copy in the list is never freed.
    while (m_copies.size() >= 2 && m_copies.back()->getFrame() + SpareCopyFrames < frame) {
        m_allocator.freeCopy(std::move(m_copies.back()));
        m_copies.pop_back();
    }
}

bool MetalResource::mapForWrite(uint32_t mode, void* mapDesc)
{
    std::unique_ptr<MetalAllocation> chosen;
    bool takenFromFront = false;
    if (!m_copies.empty()) {
        // The no-wait modes write into the current copy even if the GPU still uses it. The others
        // take the back copy once its frame has completed; with storage 1 they need not check,
        // because the write goes to staging first.
        if (mode == MAP_MODE_WRITE_NO_WAIT || mode == MAP_MODE_WRITE_NO_WAIT_2) {
            chosen = std::move(m_copies.front());
            m_copies.pop_front();
            takenFromFront = true;
        } else if (m_copies.back()->getFrame() <= m_device.getCompletedFrame() || m_storage == 1) {
            chosen = std::move(m_copies.back());
            m_copies.pop_back();
        }
    }
    const bool recycled = chosen != nullptr;
    if (recycled) {
        // The chosen copy is out of the list here, so trimming cannot free it, and the front copy
        // that WRITE_KEEP reads below survives.
        trimOldCopies();
    } else {
        if (mode == MAP_MODE_WRITE_KEEP)
            return false;
        chosen = m_allocator.allocateCopy(m_storage, 0);
        if (chosen == nullptr)
            return false;
    }

    // On failure a recycled copy goes back where it came from; a new one is freed.
    auto giveBack = [&]() {
        if (!recycled)
            m_allocator.freeCopy(std::move(chosen));
        else if (takenFromFront)
            m_copies.push_front(std::move(chosen));
        else
            m_copies.push_back(std::move(chosen));
        return false;
    };

    if (isDirectlyWritable()) {
        if (!m_allocator.mapCopy(*chosen, mapDesc))
            return giveBack();
        // The front is now the previous current copy, whose contents must move into the chosen
        // one. The copy is waited for, so the caller sees the old contents on return. An empty
        // list means the chosen copy was the only one and already holds them.
        if (mode == MAP_MODE_WRITE_KEEP && !m_copies.empty()) {
            const MetalAllocation& current = *m_copies.front();
            if (current.getBuffer() != chosen->getBuffer() || current.offset != chosen->offset) {
                if (!m_device.copyBuffer(chosen->getBuffer(), chosen->offset, current.getBuffer(), current.offset,
                                         chosen->size, true))
                    return giveBack();
            }
        }
    } else {
        std::unique_ptr<MetalAllocation> staging = m_allocator.allocateStaging(0, 0, mapDesc);
        if (staging == nullptr)
            return giveBack();
        if (mode == MAP_MODE_WRITE_KEEP) {
            // The contents are in the current copy, which is the chosen one when it was the only copy.
            MetalAllocation& source = m_copies.empty() ? *chosen : *m_copies.front();
            if (!m_allocator.downloadToStaging(*staging, source, mapDesc)) {
                // giveBack handles only the chosen copy, so the staging area has to be freed
                // separately.
                m_allocator.freeStaging(std::move(staging));
                return giveBack();
            }
        }
        m_staging = std::move(staging);
        m_uploadPending = true;
        m_stagingInUse = true;
    }
    // The written copy becomes the current one: with A in front and B at the back, writing B gives
    // the order B, A.
    m_copies.push_front(std::move(chosen));
    mappedState();
    return true;
}

bool MetalResource::mapForRead(void* mapDesc)
{
    if (m_copies.empty())
        return false;
    MetalAllocation& current = *m_copies.front();
    if (m_noDirectWrite || isPrivate(current)) {
        std::unique_ptr<MetalAllocation> staging = m_allocator.allocateStaging(0, 0, mapDesc);
        if (staging == nullptr)
            return false;
        if (!m_allocator.downloadToStaging(*staging, current, mapDesc)) {
            m_allocator.freeStaging(std::move(staging));
            return false;
        }
        // m_uploadPending stays clear, so unmap frees this staging area without writing it back.
        m_staging = std::move(staging);
        m_stagingInUse = true;
    } else if (!m_allocator.mapCopy(current, mapDesc)) {
        return false;
    }
    mappedState();
    return true;
}

void MetalResource::unmap(void* mapDesc)
{
    if (m_uploadPending && m_staging != nullptr && !m_copies.empty()) {
        MetalAllocation& current = *m_copies.front();
        m_allocator.uploadFromStaging(current, *m_staging, mapDesc, m_state == StateInitialMapped);
        // Both sides of the upload are stamped with this frame before staging is handed back, so
        // the current copy is not taken for rewriting from the back until the frame completes.
        const uint32_t frame = m_device.getFrameCounter();
        m_staging->touch(frame);
        current.touch(frame);
    }
    if (m_staging != nullptr)
        m_allocator.freeStaging(std::move(m_staging));
    m_uploadPending = false;
    m_stagingInUse = false;
    // Only the unmap that ends the initial mapping leads to StateInitialUpload; any other goes to
    // StateIdle.
    m_state = m_state == StateInitialMapped ? StateInitialUpload : StateIdle;
}

MetalAllocation* MetalResource::getCurrentBuffer()
{
    if (m_copies.empty())
        return nullptr;
    MetalAllocation* current = m_copies.front().get();
    // Asking for the copy counts as using it in this frame, which delays its reuse and trimming.
    // The list keeps ownership of the returned pointer.
    current->touch(m_device.getFrameCounter());
    return current;
}
