#pragma once

#include "base/render/ShaderStageDesc.h"
#include "base/render/ShaderTargetDesc.h"

#include <cstdint>

// Turns one stage text of the device's target into a blob for the shader creator.
class IShaderCompiler
{
public:
    virtual ~IShaderCompiler() = default;

    virtual const ShaderTargetDesc* getTargetDesc() const = 0;
    virtual bool isAvailable() const = 0;
    virtual bool compileStage(const ShaderStageDesc& desc, ShaderBlob& blob) = 0;
    virtual uint32_t getScratchMemoryRequirement() const = 0;
    virtual int32_t getCompilerKind() const = 0;
};
