// Any source that passes the front end reaches the code generator, and its output reaches
// the scalarize pass, the printer, the code emitter of three targets, the optimiser and
// the final pass: none of them may crash or hang, whatever the tree. The pass checks are on
// in this build; a simplify that runs away aborts there. Inputs whose first byte is odd are
// read as indices into the language's words; inputs starting with '@' are choices for the
// random program generator, and after "@@" the next byte adds recursive functions (which
// inlining refuses) and loops without end.
#include "base/render/ConstantBufferLayout.h"
#include "base/shader/codegen/CreateIR.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRType.h"
#include "base/shader/ir/Scalarize.h"
#include "base/shader/ir/ShaderCodeEmitter.h"
#include "base/string/ChunkedTextBuffer.h"

#include "tests/support/RandomShaderSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const char* const Words[] = {
    "int", "float", "float2", "float4", "bool", "bool4", "float4x4", "void", "out", "inout", "uniform", "struct",
    "S", "{", "}", "(", ")", "[", "]", ";", ",", ".", "=", "+=", "*=", "+", "-", "*", "/", "%", "<", ">", "==",
    "&&", "||", "!", "?", ":", "++", "--", "if", "else", "for", "while", "do", "break", "continue", "return",
    "discard", "true", "false", "0", "1", "2", "0.5", "a", "b", "v", "f", "g", "x", "xy", "zx", "w", "min",
    "max", "tex2D", "sampler2D", "s", "float4(", "float2(", "int(", "a[1]", "v.xyzw", "\n",
};

// Calls that the inliner must refuse and loops that folding cannot count.
const char* const Extras[] = {
    "float down(float x) { if (x > 1.0) return down(x - 1.0); return x; }\n",
    ("float odd(float x);\nfloat even(float x) { if (x > 0.0) return odd(x - 1.0); return 1.0; }\n"
     "float odd(float x) { if (x > 0.0) return even(x - 1.0); return 0.0; }\n"),
    "float spin(float x, int n) { float s = x; while (n > 0) { s += 1.0; } return s; }\n",
    "float ever(float x) { float s = x; for (;;) { s = s * 0.5; } return s; }\n",
};
const char* const ExtraCalls[] = {"down(a)", "even(b) + odd(a)", "spin(a, n)", "ever(b)"};

std::string generatedText(const uint8_t* data, size_t size)
{
    const uint8_t chosen = size > 0 ? data[0] : 0;
    const size_t skip = std::min<size_t>(size, 1);
    std::string text = test::randomShaderSourceFromBytes(data + skip, size - skip);
    std::string calls = "entry(a, b, n, m)";
    for (size_t k = 0; k < std::size(Extras); ++k)
        if ((chosen >> k) & 1) {
            text += Extras[k];
            calls += std::string(" + ") + ExtraCalls[k];
        }
    return text + "float4 main_fp(float a, float b, int n, int m) : COLOR0 { return float4(" + calls + "); }\n";
}

std::string inputText(const uint8_t* data, size_t size)
{
    if (size > 1 && data[0] == '@' && data[1] == '@')
        return generatedText(data + 2, size - 2);
    if (size > 0 && data[0] == '@')
        return test::randomShaderSourceFromBytes(data + 1, size - 1);
    if (size == 0 || (data[0] & 1) == 0)
        return std::string(reinterpret_cast<const char*>(data), size);
    std::string text;
    for (size_t i = 1; i < size; ++i) {
        text += Words[data[i] % std::size(Words)];
        text += ' ';
    }
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = (ShaderFrontEnd::initialize(), true);
    (void)initialised;
    const std::string text = inputText(data, size);

    FrontEndCompilation compilation;
    if (!compilation.parseSource(text.data(), text.size()))
        return 0;
    SymbolTable& table = compilation.getSymbolTable();
    check(table.getLevelCount() >= 3);
    std::vector<TFunction*> functions;
    table.getLevel(2).forEach([&](TSymbol* symbol) {
        if (symbol->isFunction() && static_cast<TFunction*>(symbol)->getDefinition() != nullptr)
            functions.push_back(static_cast<TFunction*>(symbol));
    });

    IRTypeRegistry registry;
    uint8_t used[CreateIR::UsedBuiltinCount] = {};
    const size_t levels = table.getLevelCount();
    {
        CreateIR generator(table, used, registry);
        for (TFunction* function : functions) {
            IRProgram* program = generator.generateFunction(*function);
            check(table.getLevelCount() == levels); // every scope it opened is closed again
            if (program == nullptr)
                continue;
            for (const std::unique_ptr<IRSection>& section : program->getSections()) {
                // A second run finds nothing new to rewrite.
                scalarize(*section);
                check(!scalarize(*section));
            }
            ChunkedTextBuffer buffer;
            program->dump(buffer);
            std::string printed;
            buffer.toString(printed);
            check(!printed.empty());
            // Unoptimised code is no stage function, but the emitter prints it or refuses.
            for (ShaderTargetKind kind : {SHADER_TARGET_HLSL, SHADER_TARGET_GLSL, SHADER_TARGET_METAL}) {
                std::vector<ShaderResourceBinding> resources;
                ShaderOutputUsage usage;
                ShaderCodeEmitter::scanOutputUsage(*program, usage);
                ShaderCodeEmitter::collectStageResources(*program, kind, resources);
                ChunkedTextBuffer text, reserved;
                const std::vector<ConstantBufferLayout> buffers;
                ShaderCodeEmitter::emitProgram(*program, text, reserved, buffers, kind, resources, usage,
                                               kind != SHADER_TARGET_METAL);
            }
        }
    }
    // Every program through the optimiser and out of HSSA; callees are found by name.
    for (TFunction* function : functions) {
        const PoolString& mangled = function->getMangledName();
        IRProgram* program = registry.findProgram(std::string(mangled.data(), mangled.size()));
        if (program == nullptr)
            continue;
        program->optimize(true);
        check(program->getSimplifyRounds() <= IRProgram::MaxCheckedSimplifyRounds);
        program->finalPass();
        check(program->formState == IRFS_AssemblerCodeColoured);
        ChunkedTextBuffer buffer;
        program->dump(buffer);
        std::string printed;
        buffer.toString(printed);
        check(!printed.empty());
    }
    for (uint32_t code = 0; code < CreateIR::UsedBuiltinCount; ++code)
        check(used[code] <= 1);
    return 0;
}
