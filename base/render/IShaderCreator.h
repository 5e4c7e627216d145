#pragma once

#include "base/render/IProgramObject.h"
#include "base/render/IShaderObject.h"
#include "base/render/ShaderStageDesc.h"

#include <memory>

// Turns blobs into the device's stage objects and links programs from them.
class IShaderCreator
{
public:
    virtual ~IShaderCreator() = default;

    virtual std::unique_ptr<IShaderObject> createShader(const ShaderBlob& blob) = 0;
    virtual std::unique_ptr<IProgramObject> createProgram(const ShaderProgramDesc& desc) = 0;
};
