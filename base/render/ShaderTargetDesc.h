#pragma once

#include <cstdint>

// The target languages of the shading-language back ends.
enum ShaderTargetKind : int32_t
{
    SHADER_TARGET_NONE = 0,
    SHADER_TARGET_HLSL = 1,
    SHADER_TARGET_GLSL = 2,
    SHADER_TARGET_GLSL_ES = 3,
    SHADER_TARGET_CONSOLE_HLSL = 4,
    SHADER_TARGET_METAL = 5,
    SHADER_TARGET_VULKAN_GLSL = 6
};

// What a device's shader compiler accepts: its language, limits and the defines put in front
// of every shader compiled for it.
struct ShaderTargetDesc
{
    ShaderTargetKind kind = SHADER_TARGET_NONE;
    uint32_t maxVertexShaderVersion = 0;
    uint32_t maxNumVertexShaderParameters = 0;
    uint32_t maxFragmentShaderVersion = 0;
    uint32_t maxNumFragmentShaderParameters = 0;
    const char* prologue = "";
    // Appended to the shader manager's capability text.
    const char* extraCapabilities = "";
};
