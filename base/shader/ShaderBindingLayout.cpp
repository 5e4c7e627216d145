/*
 * Records constant buffers by name and by slot, and starts program bindings with every slot
 * unused.
 */
#include "base/shader/ShaderBindingLayout.h"

void ShaderBindingLayout::setConstantBuffer(uint32_t slot, const ConstantBufferLayout& layout)
{
    setConstantBuffer(slot, layout.getName(), layout);
}

void ShaderBindingLayout::setConstantBuffer(uint32_t slot, const std::string& name, const ConstantBufferLayout& layout)
{
    if (slot >= MaxConstantBuffers)
        return;
    // The given name is the key, even where layout.getName() differs; the slot finds the layout
    // through it.
    constantBufferLayouts[name] = layout;
    constantBufferSlots[slot] = name;
}

ShaderProgramBinding::ShaderProgramBinding()
{
    for (int32_t& slot : textureSlots)
        slot = -1;
    for (int32_t& slot : constantBufferSlots)
        slot = -1;
}
