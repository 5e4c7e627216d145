#pragma once

#include "platform/ios/render/MetalAllocation.h"

#include <cstdint>
#include <memory>

// The memory operations a MetalResource asks of its owner (a vertex, index or constant buffer
// or a texture). The map description is the owner's own record (a byte range of a buffer, a
// region of a texture); the resource only passes it through.
class IMetalResourceAllocator
{
public:
    virtual ~IMetalResourceAllocator() = default;

    // The whole resource, or null.
    virtual std::unique_ptr<MetalAllocation> allocateCopy(uint32_t storage, uint32_t cached) = 0;
    // Memory for the mapped region, with the description's pointer (and pitches) filled in;
    // null on failure.
    virtual std::unique_ptr<MetalAllocation> allocateStaging(uint32_t storage, uint32_t cached, void* mapDesc) = 0;
    virtual void freeCopy(std::unique_ptr<MetalAllocation> copy) = 0;
    virtual void freeStaging(std::unique_ptr<MetalAllocation> staging) = 0;
    // Points the description at the region's CPU address; false when the copy has no CPU
    // address (private buffers, textures).
    virtual bool mapCopy(MetalAllocation& copy, void* mapDesc) = 0;
    // Copies the staged region into the copy on the GPU; immediate asks for a command buffer of
    // its own instead of the frame's blit work.
    virtual void uploadFromStaging(MetalAllocation& destination, MetalAllocation& staging, void* mapDesc,
                                   bool immediate) = 0;
    // Copies the region of the source into the staging memory on the GPU and waits for it;
    // false when the copy failed.
    virtual bool downloadToStaging(MetalAllocation& staging, MetalAllocation& source, void* mapDesc) = 0;
    virtual void finishWrite(MetalAllocation& copy, void* mapDesc) = 0;
};
