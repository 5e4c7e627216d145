#pragma once

#include <cstdint>

class ConstantBufferLayout;
class IShaderObject;

// One stage text handed to IShaderCompiler::compileStage.
struct ShaderStageDesc
{
    static constexpr uint32_t EntryNameSize = 256;

    const char* text = nullptr;
    uint32_t targetKind = 0; // ShaderTargetKind
    char entryName[EntryNameSize] = {}; // "main_vp" or "main_fp"
    uint32_t stage = 0;      // 0 vertex, 1 fragment
};

// A compiled stage: the compiler allocates the bytes and the caller owns them.
struct ShaderBlob
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The two stage objects and the constant-buffer layouts of a program to link.
struct ShaderProgramDesc
{
    IShaderObject* vertexShader = nullptr;
    IShaderObject* fragmentShader = nullptr;
    uint32_t numLayouts = 0;
    const ConstantBufferLayout* layouts = nullptr; // null when numLayouts is 0
};
