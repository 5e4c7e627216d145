// Shading-language source reaches the scanner and the parser from files and generated
// variants; every byte sequence must end in a result, not a crash or a hang. Inputs whose
// first byte is odd are read as indices into the language's words, which reaches deep
// into the grammar much sooner than raw bytes do. Inputs of odd length go through the
// preprocessor first, with the shader manager's settings, as shader files do.
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/ShaderFrontEnd.h"
#include "base/shader/frontend/ShaderSyntax.h"
#include "base/shader/preprocessor/Preprocessor.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

const char* const Words[] = {
    "const", "static", "autoclear", "uniform", "in", "out", "inout", "struct", "if", "else", "for", "while",
    "do", "break", "continue", "return", "discard", "true", "false", "void", "float", "float2", "float3",
    "float4", "float2x2", "float3x3", "float4x3", "float4x4", "half", "half4", "fixed", "int", "int2", "int4",
    "bool", "bool3", "sampler2D", "sampler2DArray", "samplerCUBE", "register", "string", "S", "x", "y", "v",
    "main_fp", "f", "length", "mul", "min", "tex2D", "gl_x", "xyzw", "rgba", "_m00", "_11", "0", "1", "2",
    "-1", "2.5", "1e3", "\"s\"", "(", ")", "[", "]", "{", "}", ".", ",", ":", ";", "=", "+=", "-=", "*=", "/=",
    "%=", "&=", "|=", "^=", "<<=", ">>=", "++", "--", "+", "-", "*", "/", "%", "<<", ">>", "<", ">", "<=", ">=",
    "==", "!=", "&", "|", "^", "&&", "||", "^^", "!", "~", "?", "COLOR0", "TEXCOORD0", "c0", "\n",
};

std::string inputText(const uint8_t* data, size_t size)
{
    if (size == 0 || (data[0] & 1) == 0)
        return std::string(reinterpret_cast<const char*>(data), size);
    std::string text;
    for (size_t i = 1; i < size; ++i) {
        text += Words[data[i] % std::size(Words)];
        text += ' ';
    }
    return text;
}

// The preprocessed text, or the text itself when the run fails (its output then ends in the
// failure note, which the parser would only refuse).
std::string preprocessed(const std::string& text)
{
    std::string output;
    PreprocessorConfig config;
    config.fileName = "temp.cg";
    config.inputText = text.data();
    config.inputLength = static_cast<uint32_t>(text.size());
    config.outputString = &output;
    config.keepLineNumbering = false;
    Preprocessor preprocessor(config);
    return preprocessor.run() ? output : text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialised = (ShaderFrontEnd::initialize(), true);
    (void)initialised;
    const std::string text = (size & 1) != 0 ? preprocessed(inputText(data, size)) : inputText(data, size);

    {
        PoolAllocator pool;
        ParseContext context(pool);
        // A structure name in the table lets the scanner hand out type names too.
        context.symbolTable.push();
        TShaderType structType;
        structType.word = TypeWord::make(BasicStruct, QualTemporary);
        context.symbolTable.insert(new (pool) TVariable(newPoolString(pool, "S"), structType, true));

        context.setSource(text.data(), text.size());
        const int result = parseShaderSource(context);
        check(result >= 0 && result <= 2);
        check(context.readPosition <= text.size());
        // A refused text always says why. A scanner error ends the text like its end would,
        // so an accepted parse may still have failed, but never silently.
        if (result != 0)
            check(!context.infoLog.empty() && context.failed != 0);
        if (context.failed == 0)
            check(context.errorCount == 0 && context.infoLog.empty());
    }

    // The whole front end over the shared built-in level.
    FrontEndCompilation compilation;
    const bool accepted = compilation.parseSource(text.data(), text.size());
    check(accepted || !compilation.getInfoLog().empty());
    if (accepted)
        check(compilation.getContext().errorCount == 0 && compilation.getContext().failed == 0);
    check(compilation.getSymbolTable().getLevelCount() >= 3);
    return 0;
}
