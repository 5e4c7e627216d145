#pragma once

#include "base/render/IShaderCompiler.h"

// Accepts every stage without producing code, for the built-in target of kind None.
class NullShaderCompiler : public IShaderCompiler
{
public:
    const ShaderTargetDesc* getTargetDesc() const override;
    bool isAvailable() const override { return true; }
    bool compileStage(const ShaderStageDesc& desc, ShaderBlob& blob) override;
    uint32_t getScratchMemoryRequirement() const override { return 0; }
    int32_t getCompilerKind() const override { return 0; }
};
