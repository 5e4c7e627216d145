// Shading-language source reaches the scanner and the parser from files and generated
// variants; syntax only, every byte sequence must end in a result, not a crash or a hang.
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/ShaderSyntax.h"

#include <cstdint>
#include <cstring>

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PoolAllocator pool;
    ParseContext context(pool);
    // A structure name in the table lets the scanner hand out type names too.
    context.symbolTable.push();
    TShaderType structType;
    structType.word = TypeWord::make(BasicStruct, QualTemporary);
    context.symbolTable.insert(new (pool) TVariable(newPoolString(pool, "S"), structType, true));

    context.setSource(reinterpret_cast<const char*>(data), size);
    const int result = parseShaderSource(context);
    check(result >= 0 && result <= 2);
    check(context.readPosition <= size);
    // A refused text always says why. A scanner error ends the text like its end would,
    // so an accepted parse may still have failed, but never silently.
    if (result != 0)
        check(!context.infoLog.empty() && context.failed != 0);
    if (context.failed == 0)
        check(context.errorCount == 0 && context.infoLog.empty());
    return 0;
}
