#pragma once

#include "base/render/ConstantBufferLayout.h"
#include "base/render/IShaderProgramSource.h"

#include <cstdint>
#include <string>

class IProgramObject;

// The named resources a stand-alone program is loaded with: texture names by texture slot,
// constant-buffer layout names by buffer slot, and the layouts handed to program creation.
struct ShaderBindingLayout
{
    static constexpr uint32_t MaxTextures = 32;
    static constexpr uint32_t MaxConstantBuffers = 32;

    // Not owned: callers point at a fixed table of names.
    const char* const* textureNames = nullptr;
    uint32_t textureCount = 0; // at most MaxTextures
    // An empty name is a free slot.
    std::string constantBufferSlots[MaxConstantBuffers];
    ConstantBufferLayoutMap constantBufferLayouts;

    // Stores a copy of the layout under its name (replacing one of that name) and names it
    // in the slot; a slot past the last is ignored.
    void setConstantBuffer(uint32_t slot, const ConstantBufferLayout& layout);
    void setConstantBuffer(uint32_t slot, const std::string& name, const ConstantBufferLayout& layout);
};

// A loaded program with, per binding slot of its ShaderBindingLayout, the program's own
// texture index or constant-buffer index (-1 where the program does not use the slot).
struct ShaderProgramBinding
{
    IProgramObject* program = nullptr; // owned by the shader store
    int32_t textureSlots[ShaderBindingLayout::MaxTextures];
    int32_t constantBufferSlots[ShaderBindingLayout::MaxConstantBuffers];

    ShaderProgramBinding();
};
