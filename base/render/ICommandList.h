#pragma once

// A finished secondary command buffer, handed to IRenderDevice::submitCommandBuffer and
// deleted by the caller afterwards.
class ICommandList
{
public:
    virtual ~ICommandList() = default;
};
