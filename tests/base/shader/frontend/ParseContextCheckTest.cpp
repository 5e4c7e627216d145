/*
 * Exercises the semantic checks, declarations, call resolution and constructor building of
 * ParseContext directly, on hand-built types and tree nodes instead of parsed shader text. Most of
 * the checks return true when they have reported an error, whereas the two swizzle readers return
 * true when the field is valid. Messages gather in the context's log, and each test takes and
 * clears it between steps, so a leftover message would show up in the next comparison. The error
 * count and the failed flag are not cleared with the log and run on through a test.
 */
#include "SyntaxTreeSupport.h"

#include <string>
#include <vector>

namespace
{
class ParseContextCheckTest : public SyntaxTreeFixture
{
protected:
    // The log since the last call.
    std::string take()
    {
        // Copied before the clear, so the caller gets the text while the context starts the next
        // step with an empty log.
        std::string text = context.infoLog;
        context.infoLog.clear();
        return text;
    }
    static std::string line4(const char* token, const char* reason, const char* extra = "")
    {
        // The blank after the reason is there even when the extra text is empty, so such lines end
        // in a blank before the newline.
        return std::string("(4): ERROR: '") + token + "' : " + reason + " " + extra + "\n";
    }
    // Builds a function symbol in the fixture's pool, without entering it in a symbol table. Tests
    // use it both as a declaration to insert and as the description of a call, where the
    // parameters stand for the argument types.
    TFunction* function(const char* name, std::initializer_list<TShaderType> parameters,
                        const TShaderType& returnType = type(BasicVoid))
    {
        auto* f = new (pool) TFunction(newPoolString(pool, name), returnType, 0, pool);
        // Each parameter type is copied into the pool because the elements of the initializer list
        // are gone after the call, while the function keeps the pointer.
        for (const TShaderType& p : parameters)
            f->addParameter({nullptr, nullptr, new (pool) TShaderType(p)});
        return f;
    }
};

TEST_F(ParseContextCheckTest, VectorSwizzles)
{
    const struct
    {
        const char* field;
        // The number of components of the vector being selected from: "xyzw" on size 3 fails
        // because w is index 3.
        int32_t size;
        const char* reason; // null when valid
        // One component index for each letter, in the order written: "bgr" gives 2, 1, 0 and "tsq"
        // gives 1, 0, 3. Repeats as in "ww" are accepted here, since reading them is legal;
        // assignment refuses them in another check.
        std::vector<int32_t> offsets;
    } cases[] = {
        {"xyzw", 3, "vector field selection out of range", {}},
        {"xg", 4, "illegal - vector component fields not from the same set", {}},
        {"xyzwx", 4, "illegal vector field selection", {}},
        {"xq", 4, "illegal - vector component fields not from the same set", {}},
        {"xk", 4, "illegal vector field selection", {}},
        {"bgr", 3, nullptr, {2, 1, 0}},
        {"tsq", 4, nullptr, {1, 0, 3}},
        {"ww", 4, nullptr, {3, 3}},
        {"", 4, nullptr, {}},
    };
    // The refused fields differ in kind. "xq" mixes letters of two known sets, "xk" holds a letter
    // of no set, and "xyzwx" has valid letters but more than four of them. An empty field is valid
    // and yields no components.
    for (const auto& c : cases) {
        int32_t offsets[4] = {-1, -1, -1, -1}, count = -1;
        const bool valid = context.readVectorSwizzle(c.field, c.size, at4, offsets, count);
        EXPECT_EQ(valid, c.reason == nullptr) << c.field;
        if (c.reason != nullptr) {
            EXPECT_EQ(take(), line4(c.field, c.reason)) << c.field;
        } else {
            EXPECT_EQ(std::vector<int32_t>(offsets, offsets + count), c.offsets) << c.field;
            EXPECT_EQ(take(), "");
        }
    }
    // One error for each of the five refused fields: taking the log leaves the count alone.
    EXPECT_EQ(context.errorCount, 5);
}

// An offset is four times the first index plus the second, even for a 2x2 matrix. The "_m" form
// counts from zero and the plain form from one, so "_m11" and "_22" both give 1 * 4 + 1 = 5.
TEST_F(ParseContextCheckTest, MatrixSwizzles)
{
    const struct
    {
        // "_m22" and "_33" are well formed but name index 2 of a 2x2 matrix, so they fail on
        // range. The others fail on form: a missing digit, both numbering styles in one field, a
        // zero in the form that counts from one, or five selections where four is the limit.
        // Unlike the vector reader, this one refuses an empty field.
        const char* field;
        const char* reason;
        std::vector<int32_t> offsets;
    } cases[] = {
        {"_m00_m11", nullptr, {0, 5}},
        {"_11_22", nullptr, {0, 5}},
        {"_m10", nullptr, {4}},
        {"_m22", "matrix field selection out of range", {}},
        {"_33", "matrix field selection out of range", {}},
        {"_m0", "illegal matrix field selection", {}},
        {"_m00_11", "illegal matrix field selection", {}},
        {"_00", "illegal matrix field selection", {}},
        {"_m4", "illegal matrix field selection", {}},
        {"xy", "illegal matrix field selection", {}},
        {"", "illegal matrix field selection", {}},
        {"_m00_m00_m00_m00_m00", "illegal matrix field selection", {}},
    };
    for (const auto& c : cases) {
        int32_t offsets[4] = {-1, -1, -1, -1}, count = -1;
        const bool valid = context.readMatrixSwizzle(c.field, 2, 2, at4, offsets, count);
        EXPECT_EQ(valid, c.reason == nullptr) << c.field;
        if (c.reason != nullptr) {
            EXPECT_EQ(take(), line4(c.field, c.reason)) << c.field;
        } else {
            EXPECT_EQ(std::vector<int32_t>(offsets, offsets + count), c.offsets) << c.field;
        }
    }
}

// Here true means that the target can't be written and a message was logged. The check has to walk
// down through swizzles to the variable below, since either level can forbid the write.
TEST_F(ParseContextCheckTest, LValues)
{
    AST_TypedNode* v = symbol("v", type(BasicFloat, 4));
    AST_TypedNode* xx = TreeBuilder::addSwizzle(context, {{0, 0, 0, 0}, 2}, v, at4, at4);
    EXPECT_TRUE(context.checkAssignable(at4, "assign", xx));
    EXPECT_EQ(take(), line4("assign", " l-value of swizzle cannot have duplicate components"));
    // The duplicate sits below a clean swizzle and an index.
    AST_TypedNode* xxy = TreeBuilder::addSwizzle(context, {{0, 0, 1, 0}, 3}, v, at4, at4);
    // The outer swizzle picks a single component and is fine by itself; the repeated x in the one
    // below still makes the target invalid.
    AST_TypedNode* outer = TreeBuilder::addSwizzle(context, {{0, 0, 0, 0}, 1}, xxy, at4, at4);
    EXPECT_TRUE(context.checkAssignable(at4, "assign", outer));
    EXPECT_EQ(take(), line4("assign", " l-value of swizzle cannot have duplicate components"));

    AST_TypedNode* c = symbol("c", type(BasicFloat, 1, 1, false, QualConst));
    EXPECT_TRUE(context.checkAssignable(at4, "assign", c));
    EXPECT_EQ(take(), "(4): ERROR: 'assign' :  l-value required \"c\" (can't modify a const)\n");

    // A const below a swizzle is found before the swizzle's own check.
    AST_TypedNode* cv = symbol("cv", type(BasicFloat, 3, 1, false, QualConst));
    // This target has both faults, a const variable and a repeated component, and the one expected
    // message shows which is reported.
    EXPECT_TRUE(context.checkAssignable(at4, "++", TreeBuilder::addSwizzle(context, {{1, 1, 0, 0}, 2}, cv, at4, at4)));
    EXPECT_EQ(take(), "(4): ERROR: '++' :  l-value required \"cv\" (can't modify a const)\n");

    AST_TypedNode* u = symbol("u", type(BasicFloat, 4, 1, false, QualUniform));
    EXPECT_FALSE(context.checkAssignable(at4, "assign", u));
    // Writing to a uniform is allowed, but the node loses its uniform qualifier in the process,
    // without a message. Code that looks at the qualifier after the check sees the changed value.
    EXPECT_EQ(u->qualifier(), uint32_t(QualUnnamed));
    EXPECT_EQ(take(), "");

    // Targets that can't be written for other reasons. The message names the variable when the
    // node is a symbol, and adds a bracketed cause when the qualifier or basic type gives one; the
    // sum and the unqualified constant have neither.
    const struct
    {
        AST_TypedNode* node;
        const char* log;
    } refused[] = {
        {symbol("a", type(BasicFloat, 1, 1, false, QualAttribute)),
         "(4): ERROR: 'assign' :  l-value required \"a\" (can't modify an attribute)\n"},
        {symbol("s", type(BasicSampler2D)), "(4): ERROR: 'assign' :  l-value required \"s\" (can't modify a sampler)\n"},
        {symbol("n", type(BasicVoid)), "(4): ERROR: 'assign' :  l-value required \"n\" (can't modify void)\n"},
        {TreeBuilder::addBinaryMath(context, OpAdd, v, v, at4), "(4): ERROR: 'assign' :  l-value required \n"},
        {TreeBuilder::addConstant(context, type(BasicFloat), at4), "(4): ERROR: 'assign' :  l-value required \n"},
        {TreeBuilder::addConstant(context, type(BasicFloat, 1, 1, false, QualConst), at4),
         "(4): ERROR: 'assign' :  l-value required (can't modify a const)\n"},
    };
    for (const auto& r : refused) {
        EXPECT_TRUE(context.checkAssignable(at4, "assign", r.node));
        EXPECT_EQ(take(), r.log);
    }
    // Indexing and swizzles of a plain variable are fine.
    EXPECT_FALSE(context.checkAssignable(at4, "assign", TreeBuilder::addSwizzle(context, {{3, 1, 0, 0}, 2}, v, at4, at4)));
    EXPECT_EQ(take(), "");
}

TEST_F(ParseContextCheckTest, SimpleChecks)
{
    AST_TypedNode* f3 = symbol("f3", type(BasicFloat, 3));
    AST_TypedNode* m = symbol("m", matrix(2, 2));
    AST_TypedNode* s = symbol("s", type(BasicSampler2D));
    AST_TypedNode* b = symbol("b", type(BasicBool));
    TShaderType attributeStruct = type(BasicStruct, 1, 1, false, QualAttribute);
    TShaderType constType = type(BasicFloat, 1, 1, false, QualConst);
    TShaderType floatArray = type(BasicFloat);
    // The array flag and the size are separate fields, so both are set to describe float[2].
    floatArray.word.setArray(true);
    floatArray.arraySize = 2;

    // The checks run while this table is being initialised, and a braced list is evaluated from
    // left to right. Their messages therefore stand in the log in table order before the loops
    // below begin.
    const struct
    {
        bool error;
        std::string log;
    } cases[] = {
        {context.requireConstant(at4, f3), line4("", "constant expression required")},
        {context.requireConstant(at4, intConstant(2)), ""},
        {context.requireScalar(at4, f3, "[]"), line4("[]", "scalar expression required")},
        {context.requireScalar(at4, b, "[]"), ""},
        {context.requireGlobalScope(at4, false, "uniform"), line4("uniform", "only allowed at global scope")},
        {context.rejectVoid(at4, "x", type(BasicVoid)), line4("x", "illegal use of type 'void'")},
        {context.requireScalarCondition(at4, f3), line4("", "boolean expression expected")},
        {context.requireScalarCondition(at4, b), ""},
        {context.requireConditionOrVector(at4, m), line4("", "boolean or vector expression expected")},
        {context.requireConditionOrVector(at4, f3), ""},
        {context.requireScalarConditionType(at4, s->type), line4("", "boolean expression expected")},
        {context.rejectStructAttribute(at4, attributeStruct), line4("attribute", "cannot be used with a structure")},
        {context.rejectSamplerOutput(at4, QualInOut, s->type), line4("sampler2D", "samplers cannot be output parameters")},
        {context.rejectSamplerOutput(at4, QualIn, s->type), ""},
        {context.rejectAttributeArray(at4, type(BasicFloat, 4, 1, false, QualAttribute)),
         line4("attribute float4", "cannot declare arrays of this qualifier")},
        {context.rejectArrayOfArray(at4, floatArray), line4("float array", "multidimentional arrays ar not supported")},
        {context.rejectUninitializedConst(at4, "k", constType), line4("k", "variables with qualifier 'const' must be initialized")},
    };
    // A check has to return true exactly when it is expected to write a message.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].error, !cases[i].log.empty()) << i;
    std::string expected;
    for (const auto& c : cases)
        expected += c.log;
    // One take covers the whole table: the rows expected to be silent add nothing, so a stray
    // message from any of them would break the comparison.
    EXPECT_EQ(take(), expected);
    // The check also changes the type passed in: a const without an initialiser continues as a
    // temporary after the error.
    EXPECT_EQ(constType.word.qualifier(), uint32_t(QualTemporary));
}

TEST_F(ParseContextCheckTest, ArraySizes)
{
    // Starts at a value that none of the calls produce, so the zero expected next must have been
    // written by the call.
    int32_t size = 99;
    // Zero is accepted without a message, although the text for a negative size asks for a
    // positive integer.
    EXPECT_FALSE(context.readArraySize(at4, intConstant(0), size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(context.readArraySize(at4, intConstant(7), size));
    EXPECT_EQ(size, 7);
    EXPECT_TRUE(context.readArraySize(at4, intConstant(-1), size));
    // A refused size is set back to 0, so the 7 from the previous call doesn't survive.
    EXPECT_EQ(size, 0);
    EXPECT_EQ(take(), line4("", "array size must be a positive integer"));
    // A float constant and an int variable fail alike, one for its type and the other for not
    // being constant.
    EXPECT_TRUE(context.readArraySize(at4, floatConstant(2.0f), size));
    EXPECT_TRUE(context.readArraySize(at4, symbol("n", type(BasicInt)), size));
    EXPECT_EQ(take(), line4("", "array size must be a constant integer expression") +
                          line4("", "array size must be a constant integer expression"));
}

TEST_F(ParseContextCheckTest, ReservedNamesByLevel)
{
    // Reserved names are refused only when more than two symbol levels are open. With one or two
    // levels the same names pass, and nothing is logged.
    for (size_t levels = 1; levels <= 3; ++levels) {
        // A fresh context for each round keeps the pushed levels from adding up.
        PoolAllocator levelPool;
        ParseContext levelContext(levelPool);
        for (size_t i = 0; i < levels; ++i)
            levelContext.symbolTable.push();
        const bool refused = levels > 2;
        EXPECT_EQ(levelContext.rejectReservedName(at4, "gl_Position"), refused) << levels;
        EXPECT_EQ(levelContext.rejectReservedName(at4, "bxsl_tmp"), refused) << levels;
        // The underscore belongs to the reserved prefix: "glow_" merely begins with the same two
        // letters and is free to use.
        EXPECT_FALSE(levelContext.rejectReservedName(at4, "glow_"));
        EXPECT_EQ(levelContext.infoLog,
                  refused ? line4("gl_", "reserved built-in name") + line4("bxsl_", "reserved built-in name") : "");
    }
    // A declaration with a reserved name fails the compile but is still made.
    EXPECT_FALSE(context.declareVariable(at4, "gl_x", nullptr, type(BasicFloat)));
    EXPECT_EQ(context.failed, 1);
    EXPECT_NE(context.symbolTable.find("gl_x"), nullptr);
}

// An initialiser can change both the declaration and itself: the qualifier may be lowered, the
// value converted, the array size filled in, or a list turned into a constructor. The declared
// node comes back through a reference parameter, and true means an error was reported.
TEST_F(ParseContextCheckTest, InitializedDeclarations)
{
    // This initialiser is a plain variable, so the const declared from it can't hold a value known
    // at compile time.
    AST_TypedNode* init = symbol("f", type(BasicFloat));
    AST_SymbolNode* declared = nullptr;
    EXPECT_FALSE(context.declareInitializedVariable(at4, "k", nullptr, type(BasicFloat, 1, 1, false, QualConst), init,
                                                    declared, nullptr));
    ASSERT_NE(declared, nullptr);
    EXPECT_EQ(declared->qualifier(), uint32_t(QualTemporary)); // silently, without a message
    EXPECT_EQ(take(), "");

    AST_TypedNode* constantInit = intConstant(3);
    EXPECT_FALSE(context.declareInitializedVariable(at4, "three", nullptr, type(BasicFloat, 1, 1, false, QualConst),
                                                    constantInit, declared, nullptr));
    auto* three = static_cast<TVariable*>(context.symbolTable.find("three"));
    EXPECT_EQ(three->getType().word.qualifier(), uint32_t(QualConst));
    ASSERT_NE(three->getConstantNode(), nullptr);
    // The int 3 was converted to the variable's float type before being stored, so the value is
    // read from the float field as 3.0.
    EXPECT_EQ(three->getConstantNode()->toConstant()->values[0].f, 3.0f);

    AST_TypedNode* wide = symbol("w", type(BasicFloat, 3, 1, false, QualConst));
    // Both sides are const, but a float3 doesn't match a float2, and the initialiser is refused
    // instead of being cut.
    EXPECT_TRUE(context.declareInitializedVariable(at4, "x", nullptr, type(BasicFloat, 2, 1, false, QualConst), wide,
                                                   declared, nullptr));
    EXPECT_EQ(take(), line4("const", " non-matching types for const initializer"));

    AST_TypedNode* uniformInit = floatConstant(1.0f);
    // A uniform may carry an initial value, while the out variable below may not.
    EXPECT_FALSE(context.declareInitializedVariable(at4, "uv", nullptr, type(BasicFloat, 1, 1, false, QualUniform),
                                                    uniformInit, declared, nullptr));
    AST_TypedNode* outInit = floatConstant(1.0f);
    EXPECT_TRUE(context.declareInitializedVariable(at4, "o", nullptr, type(BasicFloat, 1, 1, false, QualOut), outInit,
                                                   declared, nullptr));
    EXPECT_EQ(take(), line4("out", " cannot initialize this type of qualifier "));

    // An unsized array takes its size from the list.
    TShaderType unsized = type(BasicFloat);
    unsized.word.setArray(true);
    AST_TypedNode* list = TreeBuilder::growAggregate(context, floatConstant(1), floatConstant(2), at4);
    EXPECT_FALSE(context.declareInitializedVariable(at4, "arr", nullptr, unsized, list, declared, nullptr));
    EXPECT_EQ(declared->type.arraySize, 2);
    // The plain list is itself rewritten as an array constructor, so the tree now builds the array
    // from its two elements.
    EXPECT_EQ(aggregateOp(list), OpConstructArray);

    // With a size written in the declaration the list has to match it: two values for three
    // elements are an error and are not filled up.
    TShaderType sized = unsized;
    sized.arraySize = 3;
    AST_TypedNode* shortList = TreeBuilder::growAggregate(context, floatConstant(1), floatConstant(2), at4);
    EXPECT_TRUE(context.declareInitializedVariable(at4, "arr3", nullptr, sized, shortList, declared, nullptr));
    EXPECT_EQ(take(), line4("constructor", "improper number of arguments to array constructor, expected 3 got 2"));
}

// Follows an unsized array through its uses to the declaration that fixes its size. Uses seen
// before that declaration stay linked to the variable, so later changes of the extent and the size
// reach their nodes too.
TEST_F(ParseContextCheckTest, ArrayDeclarations)
{
    TShaderType unsized = type(BasicFloat);
    unsized.word.setArray(true);
    TVariable* variable = nullptr;
    ASSERT_FALSE(context.declareArrayVariable(at4, "a", nullptr, unsized, variable));
    ASSERT_NE(variable, nullptr);

    // Uses: a[5] then a[2]; the recorded extent only rises.
    AST_SymbolNode* use1 = TreeBuilder::addSymbol(context, *variable, at4);
    AST_SymbolNode* use2 = TreeBuilder::addSymbol(context, *variable, at4);
    // The index 5 needs six elements, so the recorded extent becomes 6. The later index 2 would
    // need just three and leaves it alone.
    EXPECT_FALSE(context.resolveIdentifier(use1, use1->type, 5, true, at4));
    EXPECT_FALSE(context.resolveIdentifier(use2, use2->type, 2, true, at4));
    EXPECT_FALSE(context.resolveIdentifier(use2, use2->type, 2, true, at4)); // linking twice is harmless
    EXPECT_EQ(variable->getType().maxArraySize, 6);
    EXPECT_EQ(use1->type.maxArraySize, 6);
    // This node was indexed with 2 only, yet it carries the extent of the whole array.
    EXPECT_EQ(use2->type.maxArraySize, 6);

    TShaderType five = unsized;
    five.arraySize = 5;
    TShaderType six = unsized;
    six.arraySize = 6;
    // Copied from the six-element type so that the size would be acceptable and only the element
    // type differs.
    TShaderType intArray = six;
    intArray.word.setBasicType(BasicInt);
    // Index 5 has already been used, so a size of 5 comes too late; six is the smallest that still
    // covers it.
    EXPECT_TRUE(context.declareArrayVariable(at4, "a", nullptr, five, variable));
    EXPECT_EQ(take(), line4("a", "higher index value already used for the array"));
    EXPECT_TRUE(context.declareArrayVariable(at4, "a", nullptr, intArray, variable));
    EXPECT_EQ(take(), line4("a", "redeclaration of array with a different type"));
    EXPECT_FALSE(context.declareArrayVariable(at4, "a", nullptr, six, variable));
    // Fixing the size also updates the nodes made while the array was still unsized.
    EXPECT_EQ(use1->type.arraySize, 6);
    EXPECT_EQ(use2->type.arraySize, 6);
    // The same declaration that just succeeded is now refused: an array can be given its size
    // once.
    EXPECT_TRUE(context.declareArrayVariable(at4, "a", nullptr, six, variable));
    EXPECT_EQ(take(), line4("a", "redeclaration of array with size"));

    declare("plain", type(BasicFloat));
    EXPECT_TRUE(context.declareArrayVariable(at4, "plain", nullptr, six, variable));
    EXPECT_EQ(take(), line4("plain", "redeclaring non-array as array"));
    context.symbolTable.insert(function("fn", {}));
    // The function inserted as "fn" without parameters is found under the key "fn$", so this
    // declaration meets a symbol that is not a variable.
    EXPECT_TRUE(context.declareArrayVariable(at4, "fn$", nullptr, six, variable));
    EXPECT_EQ(take(), line4("fn$", "variable expected"));

    EXPECT_FALSE(context.declareVariable(at4, "dup", nullptr, type(BasicInt)));
    EXPECT_TRUE(context.declareVariable(at4, "dup", nullptr, type(BasicInt)));
    EXPECT_EQ(take(), line4("dup", "redefinition"));

    // The node is made straight from a name that was never put in the symbol table, so resolving
    // it has nothing to link to.
    AST_SymbolNode* ghost = TreeBuilder::addSymbol(context, 0, *newPoolString(pool, "ghost"), type(BasicInt), at4);
    EXPECT_TRUE(context.resolveIdentifier(ghost, ghost->type, 0, false, at4));
    EXPECT_EQ(take(), line4("ghost", " undeclared identifier"));
}

// Combines the qualifier of a parameter's type with its direction and writes the result into the
// type. The same type object is used again for each accepted pair, so every expectation shows a
// fresh overwrite.
TEST_F(ParseContextCheckTest, ParameterQualifiers)
{
    TShaderType parameter = type(BasicFloat);
    EXPECT_FALSE(context.applyParameterQualifier(at4, QualTemporary, QualOut, parameter));
    EXPECT_EQ(parameter.word.qualifier(), uint32_t(QualOut));
    // For an input parameter the const is kept and the direction dropped; uniform behaves the same
    // way below.
    EXPECT_FALSE(context.applyParameterQualifier(at4, QualConst, QualIn, parameter));
    EXPECT_EQ(parameter.word.qualifier(), uint32_t(QualConst));
    EXPECT_FALSE(context.applyParameterQualifier(at4, QualUniform, QualIn, parameter));
    EXPECT_EQ(parameter.word.qualifier(), uint32_t(QualUniform));
    // A const parameter can't also be written back, so this pair is refused. The two after it fail
    // on the first qualifier, whatever the direction.
    EXPECT_TRUE(context.applyParameterQualifier(at4, QualConst, QualInOut, parameter));
    EXPECT_TRUE(context.applyParameterQualifier(at4, QualAttribute, QualIn, parameter));
    EXPECT_TRUE(context.applyParameterQualifier(at4, QualGlobal, QualIn, parameter));
    EXPECT_EQ(take(), line4("const", "qualifier not allowed with ", "inout") +
                          line4("attribute", "qualifier not allowed on function parameter") +
                          line4("Global", "qualifier not allowed on function parameter"));
}

TEST_F(ParseContextCheckTest, Calls)
{
    // Level 0 is the built-in level.
    PoolAllocator callPool;
    // A context of its own lets the test fill the lowest level itself and so decide which
    // functions count as built-in.
    ParseContext calls(callPool);
    calls.symbolTable.push();
    calls.symbolTable.insert(function("f", {type(BasicFloat)}));
    calls.symbolTable.insert(function("f", {type(BasicBool)}));
    calls.symbolTable.insert(function("g", {type(BasicFloat)}));
    // From here on functions go one level up, where a match is no longer reported as built-in.
    calls.symbolTable.push();
    calls.symbolTable.insert(function("h", {type(BasicFloat, 2)}));

    bool builtin = false;
    EXPECT_NE(calls.resolveCall(at4, *function("g", {type(BasicFloat)}), builtin), nullptr);
    EXPECT_TRUE(builtin);
    // There is no g for int, but just one g exists and int converts to its float parameter, so the
    // call resolves.
    EXPECT_NE(calls.resolveCall(at4, *function("g", {type(BasicInt)}), builtin), nullptr); // by conversion
    EXPECT_NE(calls.resolveCall(at4, *function("h", {type(BasicFloat, 2)}), builtin), nullptr);
    // The flag is written anew by the call: it was true after g and is false for h.
    EXPECT_FALSE(builtin);
    EXPECT_EQ(calls.infoLog, "");

    // An int converts to float as well as to bool, so neither overload of f is better and the call
    // is ambiguous. An unknown name gets a different message.
    EXPECT_EQ(calls.resolveCall(at4, *function("f", {type(BasicInt)}), builtin), nullptr);
    EXPECT_EQ(calls.resolveCall(at4, *function("nothing", {type(BasicInt)}), builtin), nullptr);
    EXPECT_EQ(calls.infoLog,
              line4("f", "cannot resolve function call unambiguously", "(check parameter types)") +
                  line4("nothing", "no matching overloaded function found"));
}

// The checks look at two separate inputs: the constructor's parameter types for the counts, and
// the argument node for what can't be converted. Cases with more than one fault fix the order in
// which they are reported.
TEST_F(ParseContextCheckTest, ConstructorChecksInOrder)
{
    const TShaderType f = type(BasicFloat), f2 = type(BasicFloat, 2), f3 = type(BasicFloat, 3), f4 = type(BasicFloat, 4);
    TShaderType f2Array = f2;
    f2Array.word.setArray(true);
    f2Array.arraySize = 2;
    TShaderType floatArray3 = f;
    floatArray3.word.setArray(true);
    floatArray3.arraySize = 3;
    auto* members = new (pool) TTypeList(PoolStlAllocator<TTypeMember>(pool));
    members->push_back(TTypeMember{f, newPoolString(pool, "a"), nullptr});
    members->push_back(TTypeMember{f2, newPoolString(pool, "b"), nullptr});
    TShaderType structType = type(BasicStruct);
    structType.members = members;

    AST_TypedNode* plain = symbol("p", f);
    AST_TypedNode* sampler = symbol("s", type(BasicSampler2D));
    AST_TypedNode* nothing = symbol("n", type(BasicVoid));
    // The count works on components. In the first case two float2 arguments already supply 4 for a
    // float3, so the third argument has nothing left to fill. A float4 from one float2 lacks two
    // components, while a single scalar is accepted for a float4 as a special case.
    const struct
    {
        const char* what;
        TShaderType result;
        std::vector<TShaderType> arguments;
        int32_t op;
        // Chosen independently of the argument types, so that a null, void or sampler node can be
        // tried behind a list whose component count is right.
        AST_Node* node;
        const char* reason; // null when accepted
    } cases[] = {
        {"float3(float2, float2, float)", f3, {f2, f2, f}, 55, plain, "too many arguments"},
        {"float[3](float, float)", floatArray3, {f, f}, 73, plain, "array constructor needs one argument per array element"},
        {"float4(float2[2])", f4, {f2Array}, 56, plain, "constructing from a non-dereferenced array"},
        {"S(float, float2, float)", structType, {f, f2, f}, 72, plain,
         "Number of constructor parameters does not match the number of structure fields"},
        {"float4(float2)", f4, {f2}, 56, plain, "not enough data provided for construction"},
        {"float4(float)", f4, {f}, 56, plain, nullptr},
        {"float4(float2, float2)", f4, {f2, f2}, 56, plain, nullptr},
        {"float(untyped)", f, {f}, 53, nullptr, "constructor argument does not have a type"},
        {"float(void)", f, {f}, 53, nothing, "cannot convert a void"},
        {"float(sampler)", f, {f}, 53, sampler, "cannot convert a sampler"},
        // A too-long list and a sampler: the count is found first.
        {"float2(float2, sampler)", f2, {f2, f}, 54, sampler, "too many arguments"},
    };
    for (const auto& c : cases) {
        // The return type carries the type to construct, and the parameters are added one by one
        // as the arguments of the call.
        TFunction* constructor = function("ctor", {}, c.result);
        for (const TShaderType& a : c.arguments)
            constructor->addParameter({nullptr, nullptr, new (pool) TShaderType(a)});
        TShaderType constructed;
        EXPECT_EQ(context.checkConstructorArguments(at4, c.node, *constructor, c.op, constructed), c.reason != nullptr)
            << c.what;
        EXPECT_EQ(take(), c.reason != nullptr ? line4("constructor", c.reason) : "") << c.what;
    }

    // All-const arguments make a const result, except for matrices.
    TFunction* constants = function("ctor", {type(BasicFloat, 2, 1, false, QualConst)}, f2);
    TShaderType constructed;
    EXPECT_FALSE(context.checkConstructorArguments(at4, plain, *constants, 54, constructed));
    // The single argument is a const float2, so the constructed float2 is const as well.
    EXPECT_EQ(constructed.word.qualifier(), uint32_t(QualConst));
}

// Covers the step after the checks: arguments are converted to the needed types, lists are changed
// in place, and constant values are converted on the spot. Null marks a construction or call that
// can't be built, and it doesn't always come with a message.
TEST_F(ParseContextCheckTest, ConstructorsAndCallArguments)
{
    // float3(int3) converts the argument and wraps it in the constructor.
    AST_TypedNode* i3 = symbol("i3", type(BasicInt, 3));
    AST_TypedNode* built = context.buildConstructor(i3, type(BasicFloat, 3), 55, at4);
    ASSERT_NE(built, nullptr);
    // The node returned is the int to float conversion, which already has the three components
    // asked for.
    EXPECT_EQ(unaryOp(built), OpConvIntToFloat);

    AST_TypedNode* f = symbol("f", type(BasicFloat));
    AST_TypedNode* widened = context.buildConstructor(f, type(BasicFloat, 4), 56, at4);
    EXPECT_EQ(aggregateOp(widened), 56);
    EXPECT_EQ(typeOf(widened), "float4");

    AST_AggregateNode* list = TreeBuilder::growAggregate(context, symbol("a", type(BasicInt)), f, at4);
    AST_TypedNode* pair = context.buildConstructor(list, type(BasicFloat, 2), 54, at4);
    // The list itself is returned after its operator is set and its children are replaced, so the
    // caller's pointer stays valid. The int child gets a conversion node.
    ASSERT_EQ(pair, list);
    EXPECT_EQ(list->op, 54);
    EXPECT_EQ(unaryOp(list->children[0]), OpConvIntToFloat);
    EXPECT_EQ(typeOf(pair), "float2");

    // A structure can't be the target of a single-argument conversion, so the result is null and a
    // message is logged.
    EXPECT_EQ(context.convertConstructorArgument(f, type(BasicStruct), 72, at4, false), nullptr);
    EXPECT_EQ(take(), line4("", "unsupported construction"));

    // A call argument shorter than its parameter is padded with zeros.
    TFunction* callee = function("g", {type(BasicFloat, 4)});
    AST_Node* padded = context.convertCallArguments(symbol("v2", type(BasicFloat, 2)), *callee);
    ASSERT_NE(padded, nullptr);
    AST_AggregateNode* constructor = padded->toAggregate();
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(constructor->op, 56);
    // The float2 argument and two zero constants make up the four components of the parameter.
    ASSERT_EQ(constructor->children.size(), 3u);
    EXPECT_EQ(constructor->children[2]->toConstant()->values[0].f, 0.0f);

    TFunction* two = function("h", {type(BasicFloat), type(BasicInt)});
    AST_AggregateNode* arguments = TreeBuilder::growAggregate(context, intConstant(1), floatConstant(2.5f), at4);
    ASSERT_NE(context.convertCallArguments(arguments, *two), nullptr);
    EXPECT_EQ(arguments->children[0]->toConstant()->values[0].f, 1.0f);
    // Constant arguments are converted at once and cut towards zero: 2.5 becomes the int 2.
    EXPECT_EQ(arguments->children[1]->toConstant()->values[0].i, 2);
    // An aggregate whose children are null gives null, and the empty log below shows that no
    // message goes with it.
    EXPECT_EQ(context.convertCallArguments(TreeBuilder::growAggregate(context, nullptr, nullptr, at4), *two), nullptr);
    EXPECT_EQ(take(), "");

    // Structure members: each element to its member's type, or the message.
    auto* members = new (pool) TTypeList(PoolStlAllocator<TTypeMember>(pool));
    members->push_back(TTypeMember{type(BasicFloat), newPoolString(pool, "a"), nullptr});
    members->push_back(TTypeMember{type(BasicInt), newPoolString(pool, "b"), nullptr});
    TShaderType structType = type(BasicStruct);
    structType.members = members;
    AST_AggregateNode* fields = TreeBuilder::growAggregate(context, intConstant(2), symbol("sm", type(BasicSampler2D)), at4);
    context.buildConstructor(fields, structType, 72, at4);
    // The operator is set even though one member fails, and the first member is still converted
    // from 2 to 2.0. The message counts parameters from one, so the sampler is number 2.
    EXPECT_EQ(fields->op, 72);
    EXPECT_EQ(fields->children[0]->toConstant()->values[0].f, 2.0f);
    EXPECT_EQ(take(), "(4): ERROR: 'constructor' :  cannot convert parameter 2 from 'sampler2D' to 'int'\n");
}

TEST_F(ParseContextCheckTest, OperandMessagesCarryTypeTexts)
{
    AST_TypedNode* left = symbol("l", type(BasicFloat, 2));
    AST_TypedNode* right = symbol("r", matrix(3, 3));
    context.errorCount = 1; // not the first error: no matrix message
    // On failure the left operand is returned instead of null, which leaves the caller a node to
    // go on with; the error shows in the log and the failed flag.
    EXPECT_EQ(context.buildBinary(OpAdd, left, right, at4, "+", false), left);
    EXPECT_EQ(take(), "(4): INTERNAL ERROR: Can't convert to matrix\n"
                      "(4): ERROR: '+' :  wrong operand types  no operation '+' exists that takes a left-hand operand "
                      "of type 'float2' and a right operand of type 'float3x3' (or there is no acceptable conversion)\n");
    EXPECT_EQ(context.failed, 1);

    // With the last argument true, a failed operation gives a constant false of type bool in place
    // of the left operand, so code expecting a condition gets a node of that type.
    AST_TypedNode* placeholder = context.buildBinary(OpEqual, symbol("s", type(BasicSampler2D)), left, at4, "==", true);
    ASSERT_NE(placeholder->toConstant(), nullptr);
    EXPECT_EQ(typeOf(placeholder), "const bool");
    EXPECT_FALSE(placeholder->toConstant()->values[0].b);
    // Throws away the message of the failed comparison so that the next expectation starts from an
    // empty log.
    take();

    context.reportUnaryOperand(at4, "-", type(BasicBool, 2));
    // The target type is passed first and the source second, the reverse of their order in the
    // message.
    context.reportConversion(at4, "assign", type(BasicFloat, 2), matrix(4, 4));
    EXPECT_EQ(take(), "(4): ERROR: '-' :  wrong operand type no operation '-' exists that takes an operand of type "
                      "bool2 (or there is no acceptable conversion)\n"
                      "(4): ERROR: 'assign' :  cannot convert from 'float4x4' to 'float2'\n");

    // A structure name too long for the type buffer is cut, not overflowed.
    TShaderType named = type(BasicStruct);
    named.members = new (pool) TTypeList(PoolStlAllocator<TTypeMember>(pool));
    // 500 characters, far beyond what either the type text or the message's extra text can hold.
    named.typeName = newPoolString(pool, std::string(500, 'N').c_str());
    context.reportBinaryOperands(at4, ",", named, named);
    const std::string text = take();
    // Two full names alone would exceed 1000 characters. The limit of the extra text and the short
    // location and token in front keep the line below 460.
    EXPECT_LT(text.size(), 460u);
    // "structure " and 117 letters make 127 characters, and the words after them show that the cut
    // type text still ended properly before the message went on.
    EXPECT_NE(text.find("of type 'structure " + std::string(117, 'N') + "' and"), std::string::npos);

    // Assignment narrows the right side to the left's shape.
    AST_TypedNode* target = symbol("t", type(BasicFloat, 3));
    // An int4 assigned to a float3 needs both a change of basic type and the loss of its last
    // component; the result has the type of the target.
    AST_TypedNode* assigned = context.buildAssignment(OpAssign, target, symbol("i4", type(BasicInt, 4)), at4);
    ASSERT_NE(assigned, nullptr);
    EXPECT_EQ(typeOf(assigned), "float3");
}
} // namespace
