#pragma once

#include "base/render/ConstantBufferLayout.h"
#include "base/render/IShaderProgramSource.h"
#include "base/render/ShaderTargetDesc.h"

#include <cstdint>
#include <string>
#include <vector>

class ChunkedTextBuffer;

// Turns one preprocessed shading-language program into the vertex and fragment texts of a
// target language, with its constant-buffer layouts and the vertex-attribute mask. Holds no
// state: each call builds and frees its own front-end unit and intermediate code. A program
// defines exactly one "main_vp" and one "main_fp".
class ShaderCompileDriver
{
public:
    // The texts replace the two strings only on success; layouts are appended in block
    // order (also those built before a failure). The dump receives both stages' code.
    static bool compile(const char* source, ShaderTargetKind kind, const ConstantBufferLayoutMap& predefined,
                        std::string& vertexText, std::string& fragmentText, std::vector<ConstantBufferLayout>& layouts,
                        uint32_t& attributeMask, ChunkedTextBuffer* dump, uint64_t& parseTimeUs);
    // compile, with the input program and both texts around the dump's code when a dump is given.
    static bool compileWithDump(const char* source, ShaderTargetKind kind, const ConstantBufferLayoutMap& predefined,
                                std::string& vertexText, std::string& fragmentText,
                                std::vector<ConstantBufferLayout>& layouts, uint32_t& attributeMask,
                                ChunkedTextBuffer* dump, uint64_t& parseTimeUs);
    // Every entry the program uses must exist in the predefined layout with the same shape;
    // the program's entries then take the predefined offsets.
    static bool matchPredefinedLayout(ConstantBufferLayout& layout, const ConstantBufferLayout& predefined);
};
