#pragma once

#include "base/render/IShaderCreator.h"
#include "platform/linux/metal/Metal.h"

#include <memory>

class MetalRenderDevice;

// Turns stage blobs into Metal functions and links programs. A blob is the stage byte, the
// precompiled flag, then the text with its terminating zero or the library's bytes. Blobs
// come from the user-writable shader cache: a broken one gives an object without function.
class MetalShaderCreator : public IShaderCreator
{
public:
    class MetalShaderObject : public IShaderObject
    {
    public:
        explicit MetalShaderObject(std::shared_ptr<mtl::Function> function) : m_function(std::move(function)) {}
        const std::shared_ptr<mtl::Function>& getFunction() const { return m_function; }

    private:
        std::shared_ptr<mtl::Function> m_function;
    };

    static constexpr const char* SourcePrologue = "#include <metal_stdlib>\nusing namespace metal;\n";

    bool init(MetalRenderDevice* device)
    {
        m_device = device;
        return true;
    }

    // Never null.
    std::unique_ptr<IShaderObject> createShader(const ShaderBlob& blob) override;
    // Null without a device.
    std::unique_ptr<IProgramObject> createProgram(const ShaderProgramDesc& desc) override;

    MetalRenderDevice* getDevice() const { return m_device; }

private:
    MetalRenderDevice* m_device = nullptr;
};
