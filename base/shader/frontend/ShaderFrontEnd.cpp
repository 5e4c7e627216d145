/*
 * Generates the declarations of the built-in shader functions as source text, parses them once
 * into a shared symbol table, and runs single compilations on top of that table. initialize parses
 * the text in a scratch context and copies the resulting table into a pool that lives until
 * finalize. A FrontEndCompilation looks for the shared table only in its constructor, so
 * initialize has to come first if the source is to see the built-ins. parseSource then hands the
 * text to the context and leaves the tree, or the messages in the info log, there.
 */
#include "base/shader/frontend/ShaderFrontEnd.h"

#include "base/log/LogManager.h"
#include "base/shader/frontend/ASTNode.h"
#include "base/shader/frontend/ASTOperator.h"
#include "base/shader/frontend/InfoLog.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{
// The table's objects live in the pool, so the pool is declared first: members are destroyed in
// reverse order, which takes the table down before its memory.
struct BuiltIns
{
    std::unique_ptr<PoolAllocator> pool;
    std::unique_ptr<SymbolTable> table;
};

// The state is created on the first call, so it does not depend on the order in which static
// objects of other files are initialized.
BuiltIns& builtIns()
{
    static BuiltIns state;
    return state;
}

// Replaces the generated text when not null. Only the pointer is kept, so the text must stay valid
// for as long as initialize may parse it.
const char* g_textOverride = nullptr;

const char* const AnyShape[] = {"float", "float2", "float3", "float4", "float2x2", "float3x3", "float4x4"};
const char* const FloatVectors[] = {"float", "float2", "float3", "float4"};
const char* const IntVectors[] = {"int", "int2", "int3", "int4"};
const char* const BoolVectors[] = {"bool2", "bool3", "bool4"};

// Appends declarations to a string it does not own, each closed by a semicolon, so the formats
// passed in leave the semicolon out.
class TextWriter
{
public:
    explicit TextWriter(std::string& text) : m_text(text) {}

    void add(const char* format, ...) ENGINE_PRINTF_FORMAT(2, 3)
    {
        char line[256];
        va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        // vsnprintf returns the length the full text would have had, so the minimum stops the
        // append at the 255 characters the buffer can hold. A longer declaration would be cut, not
        // overrun the buffer.
        if (length > 0)
            m_text.append(line, std::min<size_t>(size_t(length), sizeof(line) - 1));
        m_text += ';';
    }
    // "T f(T a)" and the like for each type of the family; the format takes the type as
    // many times as it has %1$s.
    template <size_t N>
    void each(const char* const (&types)[N], const char* format)
    {
        // The type is passed four times, but a format with %1$s reads only the first argument,
        // however often it repeats it. For "float2", the sincos format gives "void sincos(float2
        // x, out float2 s, out float2 c);".
        for (const char* type : types)
            add(format, type, type, type, type);
    }

private:
    std::string& m_text;
};

// Size 1 is the plain scalar, which lets loops over sizes 1 to 4 treat a scalar as a vector of one
// component.
std::string vectorName(int n) { return n == 1 ? std::string("float") : "float" + std::to_string(n); }
std::string matrixName(int rows, int columns) { return "float" + std::to_string(rows) + "x" + std::to_string(columns); }

// Writes the products of an i-by-j left operand with a j-by-n right one, where a size of 1 turns a
// matrix into a vector or scalar. With i = 2, j = 3 and n = 4 the result is "float2x4 mul(float2x3
// x, float3x4 y)".
void writeMulSet(TextWriter& out)
{
    for (int j = 1; j <= 4; ++j) {
        for (int i = 1; i <= 4; ++i) {
            // A left operand with one row is a row vector: j = 3 and n = 2 give "float2 mul(float3
            // x, float3x2 y)". Scalar times scalar is skipped, as is scalar times vector, since j
            // starts at 2 here.
            if (i == 1) {
                if (j < 2)
                    continue;
                for (int n = 2; n <= 4; ++n)
                    out.add("%s mul(%s x, %s y)", vectorName(n).c_str(), vectorName(j).c_str(), matrixName(j, n).c_str());
                continue;
            }
            // With j = 1 the left operand is a vector. It is multiplied by a scalar first, as in
            // "float3 mul(float3 x, float y)", and in the inner loop by a vector, where i = 3 and
            // n = 2 give "float3x2 mul(float3 x, float2 y)".
            const std::string m = j == 1 ? vectorName(i) : matrixName(i, j);
            const std::string y = j == 1 ? std::string("float") : vectorName(j);
            out.add("%s mul(%s x, %s y)", vectorName(i).c_str(), m.c_str(), y.c_str());
            for (int n = 2; n <= 4; ++n) {
                const std::string z = j == 1 ? vectorName(n) : matrixName(j, n);
                out.add("%s mul(%s x, %s y)", matrixName(i, n).c_str(), m.c_str(), z.c_str());
            }
        }
    }
}
} // namespace

void buildBuiltInText(std::string& text)
{
    text.clear();
    // The reserve only saves regrowth; a longer text still fits.
    text.reserve(12500);
    TextWriter out(text);
    out.each(AnyShape, "%1$s radians(%1$s degrees)");
    out.each(AnyShape, "%1$s degrees(%1$s radians)");
    for (const char* f : {"sin", "cos", "tan"})
        for (const char* t : AnyShape)
            out.add("%s %s(%s angle)", t, f, t);
    for (const char* f : {"asin", "acos"})
        for (const char* t : AnyShape)
            out.add("%s %s(%s x)", t, f, t);
    out.each(AnyShape, "%1$s atan2(%1$s y, %1$s x)");
    out.each(AnyShape, "%1$s atan(%1$s y_over_x)");
    out.each(AnyShape, "%1$s pow(%1$s x, %1$s y)");
    for (const char* f : {"exp", "log", "exp2", "log2", "log10", "sqrt", "rsqrt", "abs", "sign", "floor", "ceil", "frac"})
        for (const char* t : AnyShape)
            out.add("%s %s(%s x)", t, f, t);
    out.each(FloatVectors, "%1$s fmod(%1$s x, %1$s y)");
    for (const char* f : {"min", "max"})
        for (const char* t : AnyShape)
            out.add("%s %s(%s x, %s y)", t, f, t, t);
    out.each(AnyShape, "%1$s clamp(%1$s x, %1$s minVal, %1$s maxVal)");
    out.each(AnyShape, "%1$s saturate(%1$s x)");
    // The shared index pairs types of equal width: n = 1 gives modf on float2 with an int2 output,
    // then with a float2 output.
    for (size_t n = 0; n < 4; ++n) {
        out.add("%s modf(%s x, out %s ip)", FloatVectors[n], FloatVectors[n], IntVectors[n]);
        out.add("%s modf(%s x, out %s ip)", FloatVectors[n], FloatVectors[n], FloatVectors[n]);
    }
    for (const char* f : {"round", "trunc"})
        for (const char* t : FloatVectors)
            out.add("%s %s(%s x)", t, f, t);
    out.each(AnyShape, "%1$s ldexp(%1$s x, %1$s expon)");
    out.each(AnyShape, "void sincos(%1$s x, out %1$s s, out %1$s c)");
    out.each(AnyShape, "%1$s lerp(%1$s x, %1$s y, %1$s a)");
    out.each(AnyShape, "%1$s step(%1$s edge, %1$s x)");
    out.each(AnyShape, "%1$s smoothstep(%1$s edge0, %1$s edge1, %1$s x)");
    out.each(FloatVectors, "float length(%1$s x)");
    out.each(FloatVectors, "float distance(%1$s p0, %1$s p1)");
    out.each(FloatVectors, "float dot(%1$s x, %1$s y)");
    out.add("float3 cross(float3 x, float3 y)");
    out.each(FloatVectors, "%1$s normalize(%1$s x)");
    out.each(FloatVectors, "%1$s reflect(%1$s I, %1$s N)");
    writeMulSet(out);
    const char* const SquareMatrices[] = {"float2x2", "float3x3", "float4x4"};
    out.each(SquareMatrices, "%1$s transpose(%1$s m)");
    out.each(SquareMatrices, "float determinant(%1$s m)");
    out.add("float2x2 mul(float2x2 x, float2x2 y)");
    for (const char* f : {"any", "all"})
        for (const char* t : BoolVectors)
            out.add("bool %s(%s x)", f, t);

    for (const char* s : {"sampler2D", "sampler2DHighP", "sampler2DDepth"})
        out.add("float4 tex2D(%s s, float2 coord)", s);
    out.add("float4 tex2D(sampler2DArray s, float3 coord)");
    out.add("float4 tex2Dproj(sampler2D s, float4 coord)");
    out.add("float tex2DShadowCmp(sampler2DShadow name, float2 coord, float depth)");
    for (const char* s : {"sampler2DMS", "sampler2DMSHighP", "sampler2DMSDepth"})
        out.add("float4 tex2DMSFetch(%s name, int2 coord, int sample)", s);
    for (const char* s : {"sampler2D", "sampler2DHighP", "sampler2DDepth"})
        out.add("float4 tex2DFetch(%s name, int2 coord, int lod)", s);
    out.add("int4 itex2DFetch(isampler2D name, int2 coord, int lod)");
    out.add("int4 utex2DFetch(usampler2D name, int2 coord, int lod)");
    out.add("float4 tex2Dlod(sampler2D s, float2 coord, float lod)");
    out.add("float4 tex2Dlod(sampler2DArray s, float3 coord, float lod)");
    out.add("int4 itex2Dlod(isampler2D s, float2 coord, float lod)");
    out.add("int4 utex2Dlod(usampler2D s, float2 coord, float lod)");
    out.add("float4 tex2Dgrad(sampler2D s, float2 coord, float2 ddx, float2 ddy)");
    out.add("float4 tex2Dgrad(sampler2DArray s, float3 coord, float2 ddx, float2 ddy)");
    out.add("float4 tex3D(sampler3D s, float3 coord)");
    out.add("float4 tex3Dlod(sampler3D s, float3 coord, float lod)");
    out.add("int4 itex3Dlod(isampler3D s, float3 coord, float lod)");
    out.add("float4 texCUBE(samplerCUBE s, float3 coord)");
    out.add("float4 texCUBElod(samplerCUBE s, float3 coord, float lod)");
    for (const char* s : {"sampler2D", "sampler2DDepth", "sampler2DHighP", "isampler2D", "usampler2D"})
        out.add("int2 tex2DSize(%s t, int mipLevel)", s);
    for (const char* s : {"sampler2DMS", "sampler2DMSHighP", "sampler2DMSDepth"})
        out.add("int2 tex2DMSSize(%s t)", s);
    const char* const Gathers[] = {"tex2DGatherRed", "tex2DGatherGreen", "tex2DGatherBlue"};
    for (const char* f : Gathers)
        out.add("float4 %s(sampler2D t, float2 uv)", f);
    out.add("float4 tex2DGatherDepth(sampler2DDepth t, float2 uv)");
    for (const char* f : Gathers)
        out.add("float4 %s(sampler2DHighP t, float2 uv)", f);
    for (const char* f : {"tex2DCalcLod", "tex2DCalcLodUnclamped"}) {
        out.add("float %s(sampler2D t, float2 uv)", f);
        out.add("float %s(sampler2DHighP t, float2 uv)", f);
        out.add("float %s(sampler2DArray s, float2 coord)", f);
    }
    for (const char* s : {"sampler2D", "sampler2DHighP", "sampler2DArray"})
        out.add("int tex2DGetNumMipLevels(%s t)", s);
    out.add("float4 bufferFetch(samplerBuffer name, int coord)");
    out.add("int4 ibufferFetch(isamplerBuffer name, int coord)");
    for (const char* f : {"ddx", "ddy", "fwidth"})
        for (const char* t : AnyShape)
            out.add("%s %s(%s p)", t, f, t);
    out.each(FloatVectors, "void clip(%1$s x)");
    for (const char* f : {"intBitsToFloat", "uintBitsToFloat"})
        for (size_t n = 0; n < 4; ++n)
            out.add("%s %s(%s x)", FloatVectors[n], f, IntVectors[n]);
    // The unsigned variants use the int types too, so floatBitsToUint on a float2 returns an int2.
    for (const char* f : {"floatBitsToInt", "floatBitsToUint"})
        for (size_t n = 0; n < 4; ++n)
            out.add("%s %s(%s x)", IntVectors[n], f, FloatVectors[n]);
    for (const char* f : {"findLSB", "findMSB", "bitCount"})
        for (const char* t : IntVectors)
            out.add("%s %s(%s x)", t, f, t);
    out.add("int4 unpackUint4x8(int x)");
    out.add("bool isConst(bool c)");
    out.add("void setColorOutput(int renderTargetIndex, float4 value)");
    out.add("void setDepthOutput(float value)");
    out.add("void setSampleMaskOutput(int value)");
    // The declarations are separated by semicolons alone, so the whole text is one line, ended
    // here.
    text += '\n';
}

// Ties operator names to operator codes in the bottom level, the one initialize pushes before the
// built-ins are parsed. parseBuiltIns calls it only after a successful parse. A table without
// levels is left alone, as it has no level 0 to fetch.
void registerBuiltInOperators(SymbolTable& table)
{
    if (table.getLevelCount() == 0)
        return;
    SymbolTableLevel& level = table.getLevel(0);
    for (int32_t op = 0; op < OpCount; ++op)
        if ((operatorClass(op) & (OpClassBuiltin | 0x20)) != 0)
            level.relateToOperator(operatorName(op), op);
}

// --- the shared table --------------------------------------------------------------------

int ShaderFrontEnd::parseBuiltIns(ParseContext& context)
{
    // Declared outside the branch because the context does not copy its source: the string has to
    // live until parse returns.
    std::string generated;
    const char* text = g_textOverride;
    if (text == nullptr) {
        buildBuiltInText(generated);
        text = generated.c_str();
    }
    if (context.parse(text, std::strlen(text))) {
        registerBuiltInOperators(context.symbolTable);
        return 0;
    }
    // Added after whatever messages the parse left, so the log printed by initialize ends with the
    // general failure. The return value is 0 for success and 1 for failure, the reverse of the
    // bool that initialize returns.
    appendInfoLine(context.infoLog, InfoInternalError, "Unable to parse built-ins");
    return 1;
}

bool ShaderFrontEnd::initialize()
{
    // Drops the table of an earlier call, so initializing again rebuilds it, for instance after
    // the override text has changed. Pointers from getBuiltIns are invalid from here on.
    finalize();
    PoolAllocator scratchPool;
    bool parsed;
    BuiltIns& state = builtIns();
    {
        // The inner block destroys the scratch context before scratchPool, because its symbol
        // table runs destructors on objects in that pool.
        ParseContext scratch(scratchPool);
        scratch.symbolTable.push();
        parsed = parseBuiltIns(scratch) == 0;
        state.pool = std::make_unique<PoolAllocator>();
        state.table = std::make_unique<SymbolTable>(*state.pool);
        // The copy goes to the shared pool because the scratch pool dies with this call. It is
        // made even after a failed parse, so getBuiltIns then returns a table that may be
        // incomplete, and only the result and the printed log tell of the failure.
        state.table->copyFrom(scratch.symbolTable, *state.pool);
        if (!parsed) // the compiles that follow would fail for no reason they can tell
            LogManager::getInstance().printError("%s", scratch.infoLog.c_str());
    }
    return parsed;
}

bool ShaderFrontEnd::finalize()
{
    BuiltIns& state = builtIns();
    // The table goes first, as its destructors still touch objects in the pool. Resetting null
    // pointers does nothing, so a call before initialize or a second call is harmless.
    state.table.reset();
    state.pool.reset();
    return true;
}

// Null before initialize and after finalize. The table belongs to the shared state, and the caller
// must not delete it.
const SymbolTable* ShaderFrontEnd::getBuiltIns() { return builtIns().table.get(); }

// Takes effect at the next initialize; a table already built stays as it is. Null brings back the
// generated text.
void ShaderFrontEnd::setBuiltInTextOverride(const char* text) { g_textOverride = text; }

// --- one compilation ---------------------------------------------------------------------

FrontEndCompilation::FrontEndCompilation() : m_context(std::make_unique<ParseContext>(m_pool))
{
    const SymbolTable* shared = ShaderFrontEnd::getBuiltIns();
    if (shared != nullptr && shared->getLevelCount() > 0)
        m_context->symbolTable.shareLevelsOf(*shared);
    else
        m_context->symbolTable.push(); // no built-ins: an empty level stands in
    // Names reserved for built-ins may be declared in the first two levels, so the source gets a
    // third one. A shared table with one level is topped up with two empty ones here.
    while (m_context->symbolTable.getLevelCount() < 3)
        m_context->symbolTable.push();
}

FrontEndCompilation::~FrontEndCompilation() = default;

bool FrontEndCompilation::parseSource(const char* source)
{
    // Null must not reach strlen. It is passed on with length 0, and the context's parse reports
    // it as an error.
    return parseSource(source, source != nullptr ? std::strlen(source) : 0);
}

bool FrontEndCompilation::parseSource(const char* source, size_t length)
{
    ParseContext& context = *m_context;
    if (context.parse(source, length)) {
        // An accepted program may have no tree, or a root that is not an aggregate, and both still
        // count as success.
        AST_AggregateNode* root = context.treeRoot != nullptr ? context.treeRoot->toAggregate() : nullptr;
        // A root still without an operator is a bare list of nodes, so it is marked as a sequence
        // for whoever walks the tree.
        if (root != nullptr && root->op == OpNull)
            root->op = OpSequence;
        return true;
    }
    // The summary is written only when nothing else explains the failure. markFailed fails a parse
    // without counting an error, so the number printed can be 0.
    if (context.infoLog.empty()) {
        char summary[96];
        std::snprintf(summary, sizeof(summary), "%d compilation errors.  No code generated.\n", context.errorCount);
        appendInfoLine(context.infoLog, InfoError, summary);
    }
    return false;
}
