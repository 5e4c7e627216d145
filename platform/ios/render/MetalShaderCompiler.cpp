/*
 * Describes the Metal target in one descriptor and packs shader text into blobs. init has to run
 * first, as getTargetDesc gives null until then.
 */
#include "platform/ios/render/MetalShaderCompiler.h"

#include <cstring>

bool MetalShaderCompiler::init()
{
    m_targetDesc = std::make_unique<ShaderTargetDesc>();
    m_targetDesc->kind = SHADER_TARGET_METAL;
    m_targetDesc->maxVertexShaderVersion = 3;
    m_targetDesc->maxNumVertexShaderParameters = 16384;
    m_targetDesc->maxFragmentShaderVersion = 3;
    m_targetDesc->maxNumFragmentShaderParameters = 16384;
    m_targetDesc->prologue =
        "#define FLIP_TEXCOORD_Y 1\n#define TRANSFORM_VS_DEPTH_OUTPUT 1\n#define RENDER_DEVICE_METAL 1\n";
    m_targetDesc->extraCapabilities = "";
    return true;
}

bool MetalShaderCompiler::compileStage(const ShaderStageDesc& desc, ShaderBlob& blob)
{
    if (desc.targetKind != SHADER_TARGET_METAL || desc.text == nullptr)
        return false;
    const size_t length = std::strlen(desc.text);
    // Two header bytes, the text and its zero: a text of 10 characters gives 13 bytes.
    // MetalShaderCreator finds the end of the text by that zero, so it counts in the size.
    auto* bytes = new uint8_t[length + 3];
    bytes[0] = static_cast<uint8_t>(desc.stage & 0xFF);
    bytes[1] = 0;
    std::memcpy(bytes + 2, desc.text, length + 1);
    blob.data = bytes;
    blob.size = static_cast<uint32_t>(length + 3);
    return true;
}
