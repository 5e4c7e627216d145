#pragma once

#include "engine/material/BxMaterial.h"

#include <memory>

class IConstantBuffer;
class IRenderDevice;

// The buffers a pass's draws write their per-draw constants through. Materials write their
// user constants into the one of the smallest size class that holds them: 64 x 2^i bytes,
// i = 0 to 7, each exactly that large so that no size class can overrun its buffer.
class RenderQueue
{
public:
    RenderQueue() = default;
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Makes the eight buffers on the device once; false, with none kept, when one cannot be made.
    bool createUserConstantBuffers(IRenderDevice& device);
    // BxMaterial::NumUserConstantSizeClasses entries, null before creation.
    IConstantBuffer* const* getUserConstantBuffers() const { return m_userConstantBufferPointers; }

private:
    std::unique_ptr<IConstantBuffer> m_userConstantBuffers[BxMaterial::NumUserConstantSizeClasses];
    IConstantBuffer* m_userConstantBufferPointers[BxMaterial::NumUserConstantSizeClasses] = {};
};
