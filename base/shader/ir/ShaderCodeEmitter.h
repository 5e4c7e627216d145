#pragma once

#include <cstdint>

// One system value of the stage interfaces and its names in each target language. Null
// types mean the member's own declared type.
struct SystemValueInfo
{
    const char* name;
    const char* hlslSemantic;
    const char* hlslType;
    const char* consoleSemantic;
    const char* consoleType;
    const char* metalAttribute;
    const char* metalType;
    bool metalArgument;
    const char* glslInputName;
    const char* glslOutputName;
    const char* glslType;
    const char* vulkanInputName;
    const char* vulkanOutputName;
    const char* vulkanType;
    const char* suffix;
};

// The emitter's fixed tables that the interface declarations read.
class ShaderCodeEmitter
{
public:
    // The row of a "BX_" system semantic, or null.
    static const SystemValueInfo* findSystemValue(const char* semantic);
    // 0-9 for the "BX_ATTR_" semantics, 10 for any other text.
    static uint32_t attributeLocation(const char* semantic);
};
