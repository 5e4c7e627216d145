#pragma once

#include "base/shader/ShaderBindingLayout.h"

#include <cstdint>

class IRenderDevice;

// Loads the stand-alone programs of renderers that are not driven by materials: a file under
// "shared/shader/" (with an optional include file and definitions in front) compiled once per
// variant and shared through the installed program source under the id "<file>:<variant>".
// Main thread only.
class AdhocShaderManager
{
public:
    static AdhocShaderManager& getInstance();

    // Fills the binding with the program and the slots of the layout's textures and buffers.
    // False, with the binding's slots kept, when the program is missing or does not compile.
    bool loadShader(IRenderDevice* device, const char* fileName, const char* includeFileName, const char* defines,
                    uint32_t variant, const ShaderBindingLayout& layout, ShaderProgramBinding& binding);
};
