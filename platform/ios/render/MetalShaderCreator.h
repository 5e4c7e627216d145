#pragma once

#include "base/render/IShaderCreator.h"

class MetalRenderDevice;

// Turns stage blobs into Metal functions and links programs. Building libraries from text is
// not there yet: both factories answer null.
class MetalShaderCreator : public IShaderCreator
{
public:
    bool init(MetalRenderDevice* device)
    {
        m_device = device;
        return true;
    }

    std::unique_ptr<IShaderObject> createShader(const ShaderBlob&) override { return nullptr; }
    std::unique_ptr<IProgramObject> createProgram(const ShaderProgramDesc&) override { return nullptr; }

    MetalRenderDevice* getDevice() const { return m_device; }

private:
    MetalRenderDevice* m_device = nullptr;
};
