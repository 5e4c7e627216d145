/*
 * Makes a new, empty stage or program object on each call and hands it to the caller, whatever the
 * blob or description holds.
 */
#pragma once

#include "base/render/IShaderCreator.h"
#include "base/render/NullProgramObject.h"
#include "base/render/NullShaderObject.h"

class NullShaderCreator : public IShaderCreator
{
public:
    std::unique_ptr<IShaderObject> createShader(const ShaderBlob&) override
    {
        return std::make_unique<NullShaderObject>();
    }
    std::unique_ptr<IProgramObject> createProgram(const ShaderProgramDesc&) override
    {
        return std::make_unique<NullProgramObject>();
    }
};
