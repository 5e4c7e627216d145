#pragma once

#include "base/render/IShaderCompiler.h"
#include "base/render/ShaderTargetDesc.h"

#include <memory>

// Packs Metal shading-language text into the device's stage blobs: the stage byte, a
// precompiled flag of 0, the text and its terminating zero.
class MetalShaderCompiler : public IShaderCompiler
{
public:
    bool init();

    const ShaderTargetDesc* getTargetDesc() const override { return m_targetDesc.get(); }
    bool isAvailable() const override { return true; }
    // False for a text of another target kind or without text. The blob's bytes come from
    // new[]; the caller owns them.
    bool compileStage(const ShaderStageDesc& desc, ShaderBlob& blob) override;
    uint32_t getScratchMemoryRequirement() const override { return 0; }
    int32_t getCompilerKind() const override { return 2; }

private:
    std::unique_ptr<ShaderTargetDesc> m_targetDesc;
};
