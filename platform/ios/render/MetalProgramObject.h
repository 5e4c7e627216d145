#pragma once

#include "base/render/IProgramObject.h"
#include "platform/linux/metal/Metal.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MetalRenderDevice;

// A vertex and a fragment function with what their reflection tells: the textures each
// stage samples and the buffer indices each reads. Made once; read by recording workers.
class MetalProgramObject : public IProgramObject
{
public:
    // Reflects the functions through a temporary pipeline state; a failure is logged and
    // leaves the reflection empty.
    MetalProgramObject(MetalRenderDevice& device, std::shared_ptr<mtl::Function> vertexFunction,
                       std::shared_ptr<mtl::Function> fragmentFunction, uint32_t id);

    int32_t getTextureBinding(uint32_t texture, uint32_t stage) const override;
    const char* getTextureName(uint32_t texture) const override;
    uint32_t getNumTextures() const override { return static_cast<uint32_t>(m_textures.size()); }

    bool usesBuffer(uint32_t index, bool vertexStage) const
    {
        return (((vertexStage ? m_vertexBufferMask : m_fragmentBufferMask) >> (index % 32)) & 1u) != 0;
    }
    const std::shared_ptr<mtl::Function>& getVertexFunction() const { return m_vertexFunction; }
    const std::shared_ptr<mtl::Function>& getFragmentFunction() const { return m_fragmentFunction; }
    uint32_t getId() const { return m_id; }
    uint32_t getVertexBufferMask() const { return m_vertexBufferMask; }
    uint32_t getFragmentBufferMask() const { return m_fragmentBufferMask; }

private:
    struct TextureEntry
    {
        std::string name;
        uint32_t index;
        uint8_t vertexStage;
    };

    MetalRenderDevice& m_device;
    std::shared_ptr<mtl::Function> m_vertexFunction;
    std::shared_ptr<mtl::Function> m_fragmentFunction;
    uint32_t m_id;
    uint32_t m_vertexBufferMask = 0;
    uint32_t m_fragmentBufferMask = 0;
    std::vector<TextureEntry> m_textures;
};
