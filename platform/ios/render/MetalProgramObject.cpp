#include "platform/ios/render/MetalProgramObject.h"

#include "base/log/LogManager.h"
#include "platform/ios/render/MetalRenderDevice.h"

MetalProgramObject::MetalProgramObject(MetalRenderDevice& device, std::shared_ptr<mtl::Function> vertexFunction,
                                       std::shared_ptr<mtl::Function> fragmentFunction, uint32_t id)
    : m_device(device), m_vertexFunction(std::move(vertexFunction)), m_fragmentFunction(std::move(fragmentFunction)),
      m_id(id)
{
    mtl::RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = m_vertexFunction;
    descriptor.fragmentFunction = m_fragmentFunction;
    descriptor.colorAttachments[0].pixelFormat = mtl::PixelFormat::RGBA8Unorm;
    descriptor.depthAttachmentPixelFormat = mtl::PixelFormat::Depth32Float;
    // Every active input is declared as one float, which is all reflection needs.
    mtl::VertexDescriptor vertexDescriptor;
    if (m_vertexFunction != nullptr) {
        for (const mtl::VertexAttribute& a : m_vertexFunction->vertexAttributes()) {
            if (a.active && a.attributeIndex < mtl::MaxVertexAttributes)
                vertexDescriptor.attributes[a.attributeIndex] = {mtl::VertexFormat::Float, 0, 0};
        }
    }
    vertexDescriptor.layouts[0].stride = 16;
    descriptor.vertexDescriptor = &vertexDescriptor;

    mtl::RenderPipelineReflection reflection;
    std::string error;
    mtl::Device* metal = m_device.getMetalDevice();
    std::shared_ptr<mtl::RenderPipelineState> state =
        metal != nullptr ? metal->newRenderPipelineState(descriptor, &reflection, &error) : nullptr;
    if (state == nullptr) {
        LogManager::getInstance().printError("MetalProgramObject: Failed to create temp pipeline state: %s\n",
                                             error.c_str());
        return;
    }
    for (const mtl::Argument& a : reflection.vertexArguments) {
        if (a.type == mtl::ArgumentType::Texture)
            m_textures.push_back({a.name, a.index, 1});
        else if (a.type == mtl::ArgumentType::Buffer && a.active)
            m_vertexBufferMask |= 1u << (a.index % 32);
    }
    for (const mtl::Argument& a : reflection.fragmentArguments) {
        if (a.type == mtl::ArgumentType::Texture)
            m_textures.push_back({a.name, a.index, 0});
        else if (a.type == mtl::ArgumentType::Buffer && a.active)
            m_fragmentBufferMask |= 1u << (a.index % 32);
    }
}

int32_t MetalProgramObject::getTextureBinding(uint32_t texture, uint32_t stage) const
{
    if (texture >= m_textures.size() || stage > 1)
        return -1;
    const TextureEntry& entry = m_textures[texture];
    const bool wanted = stage == 0 ? entry.vertexStage != 0 : entry.vertexStage == 0;
    return wanted ? static_cast<int32_t>(entry.index) : -1;
}

const char* MetalProgramObject::getTextureName(uint32_t texture) const
{
    return texture < m_textures.size() ? m_textures[texture].name.c_str() : nullptr;
}
