/*
 * Answers with the built-in target of kind SHADER_TARGET_NONE and empties the blob, so no earlier
 * content survives.
 */
#include "base/render/NullShaderCompiler.h"

#include "base/render/RenderUtil.h"

const ShaderTargetDesc* NullShaderCompiler::getTargetDesc() const
{
    return RenderUtil::getBuiltInShaderTargetDesc(SHADER_TARGET_NONE);
}

bool NullShaderCompiler::compileStage(const ShaderStageDesc&, ShaderBlob& blob)
{
    blob = ShaderBlob();
    return true;
}
