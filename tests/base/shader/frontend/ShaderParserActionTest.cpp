/*
 * Compiles short shader texts through FrontEndCompilation::parseSource and checks the accept or
 * refuse result, the exact log, and the syntax tree and symbols that remain afterwards. Declared
 * things are reached by key from the symbol table, and a function's statements by going from its
 * symbol to its definition node and on to that node's second child. A refused source can still be
 * inspected, since some tests read the tree or a symbol after an error. The compilations are local
 * to the tests, while the table of built-in functions is shared by all of them and must exist
 * before the first parse.
 */
#include "base/shader/frontend/ASTNode.h"
#include "base/shader/frontend/ShaderFrontEnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Fixture with lookup helpers that return plain pointers into a compilation, so the compilation
// has to stay in scope while a result is in use.
class ShaderParserActionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // SetUp runs before each test, but the built-ins are shared, so the null check limits
        // initialization to the first time. A failed assertion here keeps the test body from
        // running.
        if (ShaderFrontEnd::getBuiltIns() == nullptr) {
            ASSERT_TRUE(ShaderFrontEnd::initialize());
        }
    }

    // The global-level symbol of that name in a compilation.
    static TSymbol* global(FrontEndCompilation& compilation, const char* key)
    {
        // Level 2 holds what the source declares at global scope; the built-ins sit in level 0. A
        // variable's key is its plain name, while a function's key adds "$" and its parameter
        // types: f() is "f$" and g(float) is "g$f$".
        return compilation.getSymbolTable().getLevel(2).find(key);
    }
    // Gives null for a missing name and also for a symbol of another kind. Several tests
    // dereference the result at once, which relies on the source having declared the name.
    static TVariable* variable(FrontEndCompilation& compilation, const char* name)
    {
        TSymbol* symbol = global(compilation, name);
        // The isVariable test is what makes the downcast valid, and the null test has to come
        // before it.
        return symbol != nullptr && symbol->isVariable() ? static_cast<TVariable*>(symbol) : nullptr;
    }
    // The function definition's body statements.
    static AST_AggregateNode* body(FrontEndCompilation& compilation, const char* key)
    {
        // This cast is unchecked, so the key must be that of a function. A missing symbol stays
        // null through the cast and is caught by the next test, as is a prototype without a body.
        auto* function = static_cast<TFunction*>(global(compilation, key));
        if (function == nullptr || function->getDefinition() == nullptr)
            return nullptr;
        AST_AggregateNode* definition = function->getDefinition()->toAggregate();
        // A definition node has exactly two children, the parameters at 0 and the body at 1. Any
        // other shape gives null instead of an index past the end.
        return definition != nullptr && definition->children.size() == 2 && definition->children[1] != nullptr
                   ? definition->children[1]->toAggregate()
                   : nullptr;
    }
};

TEST_F(ShaderParserActionTest, WholeSourcesGiveTheirLogs)
{
    // The table mixes syntax errors, semantic errors and one accepted source. The refusal of a ==
    // b on arrays shows that a parse can fail with a summary counting 0 errors and no line of its
    // own.
    const struct
    {
        const char* source;
        bool ok;
        // Compared character for character, including the space before the newline. The number in
        // parentheses is the source line: in the first case x stands on the third line, hence
        // "(3)".
        const char* log;
    } cases[] = {
        {"float f()\n{\n    return x;\n}\n", false, "(3): ERROR: 'x' : undeclared identifier \n"},
        {"float f();\nfloat f() { return 1.0; }\nfloat f() { return 2.0; }\n", false,
         "(3): ERROR: 'f' : function already has a body \n"},
        {"float f() { return; }", false,
         "(1): ERROR: 'return' : non-void function must return a value \n"
         "(1): ERROR: '' : function does not return a value: f\n"},
        {"void f() { break; }", false, "(1): ERROR: '' : break statement only allowed in loops \n"},
        {"void f() { continue; }", false, "(1): ERROR: '' : continue statement only allowed in loops \n"},
        {"void f() { uniform float4x4 m; }", false, "(1): ERROR: 'uniform' : only allowed at global scope \n"},
        {"float a[2]; float b[2];\nvoid f() { bool e = a == b; }", false,
         "ERROR: 0 compilation errors.  No code generated.\n\n"},
        {"float s = \"text\";", false, "(1): ERROR: '\"text\"' : syntax error syntax error\n"},
        {"void f() { return 1; }", false, "(1): ERROR: 'return' : void function cannot return a value \n"},
        {"float4 f(float2 uv) { for (int i = 0; i < 4; ++i) { if (i == 2) break; } return float4(uv, 0.0, 1.0); }",
         true, ""},
        {"struct S { float a; int a; };", false, "(1): ERROR: 'struct' : duplicate field name in structure: a\n"},
        {"void f() { float2 v; v.xx = float2(1.0, 2.0); }", false,
         "(1): ERROR: 'assign' :  l-value of swizzle cannot have duplicate components \n"},
    };
    for (const auto& c : cases) {
        // A new compilation for each case keeps logs and symbols apart; most of the sources define
        // the same f.
        FrontEndCompilation compilation;
        EXPECT_EQ(compilation.parseSource(c.source), c.ok) << c.source;
        EXPECT_EQ(compilation.getInfoLog(), c.log) << c.source;
    }
}

// A misplaced break is reported without stopping the parse: the source is refused, yet the branch
// node is in the tree. Code that walks the tree therefore can't take its presence as a sign of
// success.
TEST_F(ShaderParserActionTest, BreakStillBuildsTheBranch)
{
    FrontEndCompilation compilation;
    EXPECT_FALSE(compilation.parseSource("void f() { break; }"));
    AST_AggregateNode* statements = body(compilation, "f$");
    // The asserts stop the test before a null or empty result is dereferenced further down.
    ASSERT_NE(statements, nullptr);
    ASSERT_EQ(statements->children.size(), 1u);
    ASSERT_NE(statements->children[0]->toBranch(), nullptr);
    EXPECT_EQ(statements->children[0]->toBranch()->flowOp, OpBreak);
}

// The root is a sequence with one child per global declaration, in source order: the uniform k
// first, then the definition of g.
TEST_F(ShaderParserActionTest, RootAndDefinitions)
{
    FrontEndCompilation compilation;
    ASSERT_TRUE(compilation.parseSource("uniform float k : cb0;\nfloat g(float x) { return x * k; }\n"));
    AST_AggregateNode* root = compilation.getContext().treeRoot->toAggregate();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->op, OpSequence);
    ASSERT_EQ(root->children.size(), 2u);
    EXPECT_NE(root->children[0]->toDeclaration(), nullptr);
    AST_AggregateNode* definition = root->children[1]->toAggregate();
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(definition->op, OpFunction);
    // The definition node carries the mangled name: "g", "$", then "f$" for its one float
    // parameter.
    EXPECT_EQ(std::string(*definition->name), "g$f$");
    EXPECT_EQ(definition->children[0]->toAggregate()->op, OpParameters);
    // Pointer equality: the symbol refers to the very node that hangs in the tree, not to a copy.
    EXPECT_EQ(static_cast<TFunction*>(global(compilation, "g$f$"))->getDefinition(), definition);
    ASSERT_NE(variable(compilation, "k"), nullptr);
    // The semantic is stored without the colon that introduces it.
    EXPECT_EQ(std::string(*variable(compilation, "k")->getSemantic()), "cb0");

    std::vector<SymbolTableLevel::LineEntry> entries;
    compilation.getSymbolTable().getLevel(2).listByLine(entries);
    // Two entries, k and g, show that the parameter x does not end up in the global level.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].line, 1);
    EXPECT_EQ(entries[1].line, 2);
}

// Sources close to the border between accepted and refused, such as an int condition, which
// passes, beside a float2 condition, which does not. Some give two messages, and then their order
// is checked too.
TEST_F(ShaderParserActionTest, EdgeCases)
{
    const struct
    {
        const char* source;
        const char* log; // null: accepted with an empty log
    } cases[] = {
        {"float3 f() { float x = 1.0; return x.xxx; }", nullptr},
        {"float3 f(float2x3 m) { return m[1]; }", nullptr},
        {"int f() { float a[3]; return a.length(); }", nullptr},
        {"void f() { float a[]; int n = a.length(); }",
         "(1): ERROR: 'length' :  array must be declared with a size before using this method\n"},
        // The method is refused, and then looked up as a plain call.
        {"void f() { float2 v; v.foo(); }",
         "(1): ERROR: '' : methods are not supported \n(1): ERROR: 'foo' : no matching overloaded function found \n"},
        {"void f() { int i = 0; if (i) i = 1; }", nullptr},
        {"void f() { float2 v; if (v) v = v; }", "(1): ERROR: '' : boolean expression expected \n"},
        {"void f(void);", nullptr},
        {"void f(void x);", "(1): ERROR: 'x' : illegal use of type 'void' \n"},
        {"float4 c : COLOR0 : register(c0);", nullptr},
        {"static float k;", nullptr},
        {"static const float k = 1.0;", nullptr},
        {"const float k;", "(1): ERROR: 'k' : variables with qualifier 'const' must be initialized \n"},
        {"float a[] = {1.0, {2.0, 3.0}};", nullptr},
        {"void f(in float a, out float b);\nvoid f(float a, inout float b);",
         "(2): ERROR: 'inout' : overloaded functions must have the same parameter qualifiers \n"},
        {"float f(float x = 1.0);", nullptr},
        // The constructor fails first; the local sampler is refused as well.
        {"void f() { sampler2D s = sampler2D(1); }", "(1): ERROR: 'sampler2D' : cannot construct this type \n"
                                                     "(1): ERROR: 's' : samplers must be declared globally or as parameters \n"},
    };
    for (const auto& c : cases) {
        FrontEndCompilation compilation;
        const bool ok = compilation.parseSource(c.source);
        // Acceptance is derived from the log column: a null log means that the parse must succeed.
        EXPECT_EQ(ok, c.log == nullptr) << c.source;
        if (c.log != nullptr) {
            // A null pointer can't be compared as text, so the accepted cases take the other
            // branch. There the log must be empty, which would also expose a message given for an
            // accepted source.
            EXPECT_EQ(compilation.getInfoLog(), c.log) << c.source;
        } else {
            EXPECT_EQ(compilation.getInfoLog(), "") << c.source;
        }
    }
}

TEST_F(ShaderParserActionTest, DeclaredThings)
{
    FrontEndCompilation compilation;
    // The lookups below dereference their results unchecked, so this must be fatal when the source
    // is refused.
    ASSERT_TRUE(compilation.parseSource("float4 c : COLOR0 : register(c0);\nstatic float g;\nstatic const float k = 1.0;\n"
                                        "float a[] = {1.0, {2.0, 3.0}};\nvoid v(void);\nfloat d(float x = 1.0);\n"
                                        "float r() { return 1; }\n"));
    // With two colon suffixes, the semantic is COLOR0; register(c0) does not replace it.
    EXPECT_EQ(std::string(*variable(compilation, "c")->getSemantic()), "COLOR0");
    // A plain static global becomes QualGlobal, whereas static const ends up as QualConst on the
    // next line.
    EXPECT_EQ(variable(compilation, "g")->getType().word.qualifier(), uint32_t(QualGlobal));
    EXPECT_EQ(variable(compilation, "k")->getType().word.qualifier(), uint32_t(QualConst));
    // The size comes from the initializer with its nested braces flattened: 1 element plus 2 in
    // the inner list gives 3.
    EXPECT_EQ(variable(compilation, "a")->getType().arraySize, 3);
    // (void) declares no parameters, so the key is "v$", just as for empty parentheses.
    EXPECT_EQ(static_cast<TFunction*>(global(compilation, "v$"))->getParameterCount(), 0u);
    // A default value changes neither the key nor the count: x is still one float parameter.
    EXPECT_EQ(static_cast<TFunction*>(global(compilation, "d$f$"))->getParameterCount(), 1u);

    // return 1; in a float function returns the float 1.0.
    AST_AggregateNode* statements = body(compilation, "r$");
    ASSERT_NE(statements, nullptr);
    AST_Branch* ret = statements->children[0]->toBranch();
    ASSERT_NE(ret, nullptr);
    // The conversion has already been folded: the returned expression is itself a constant, with
    // no conversion node around it.
    ASSERT_NE(ret->expression->toConstant(), nullptr);
    EXPECT_EQ(ret->expression->toConstant()->values[0].kind, uint32_t(BasicFloat));
    EXPECT_EQ(ret->expression->toConstant()->values[0].f, 1.0f);

    // This source is refused, so it needs a compilation apart from the accepted one above. The
    // symbol k is declared all the same, but with its qualifier lowered from const to temporary.
    FrontEndCompilation constant;
    EXPECT_FALSE(constant.parseSource("const float k;"));
    EXPECT_EQ(variable(constant, "k")->getType().word.qualifier(), uint32_t(QualTemporary));
}

// Calls to built-ins take two forms in the tree: some become an operator node of their own, others
// stay calls by mangled name. The second half checks the shared table that decides this.
TEST_F(ShaderParserActionTest, BuiltInCalls)
{
    FrontEndCompilation compilation;
    ASSERT_TRUE(compilation.parseSource("float2 f(float2 a, float2 b) { return min(a, b); }\n"
                                        "float4 g(float4x3 m, float3 v) { return mul(m, v); }\n"));
    // min has an operator code, so the call turns into an OpMin node. The chain up to toAggregate
    // is unguarded and relies on the body starting with a return that has a value.
    AST_AggregateNode* minimum = body(compilation, "f$vf2$vf2$")->children[0]->toBranch()->expression->toAggregate();
    ASSERT_NE(minimum, nullptr);
    EXPECT_EQ(minimum->op, OpMin);
    // The key names columns before rows, so float4x3 is written "mf3x4".
    AST_AggregateNode* product = body(compilation, "g$mf3x4$vf3$")->children[0]->toBranch()->expression->toAggregate();
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->op, OpFunctionCall);
    EXPECT_EQ(std::string(*product->name), "mul$mf3x4$vf3$");
    // A matrix of 4 rows and 3 columns times a float3 gives 4 components.
    EXPECT_EQ(product->type.word.size(), 4u);

    // The shared level: the mul set is one entry per signature, the related names carry codes.
    const SymbolTableLevel& builtIns = ShaderFrontEnd::getBuiltIns()->getLevel(0);
    size_t muls = 0;
    // getName is the name without parameter types, so the overloads, which are separate entries,
    // all match "mul".
    builtIns.forEach([&](const TSymbol* symbol) { muls += symbol->getName() == "mul" ? 1 : 0; });
    EXPECT_EQ(muls, 57u);
    // Every overload of the 38 related names carries its code; other names carry none.
    size_t namesDeclared = 0;
    for (int32_t op = 0; op < OpCount; ++op) {
        // A nonzero result means that the operator's class has at least one of the masked bits; it
        // need not have them all.
        const bool relates = (operatorClass(op) & (OpClassBuiltin | 0x20)) != 0;
        size_t overloads = 0;
        builtIns.forEach([&](const TSymbol* symbol) {
            // The isFunction test must come first, as it makes the cast to TFunction below valid.
            if (!symbol->isFunction() || symbol->getName() != operatorName(op))
                return;
            ++overloads;
            if (relates) {
                EXPECT_EQ(static_cast<const TFunction*>(symbol)->getOperator(), op) << operatorName(op);
            }
        });
        // Adds at most one per operator, however many overloads it has, and nothing when the table
        // has no function of that name. So 38 counts names, not overloads.
        namesDeclared += relates && overloads > 0 ? 1 : 0;
    }
    EXPECT_EQ(namesDeclared, 38u);
    auto* sine = static_cast<TFunction*>(builtIns.find("sin$f$"));
    ASSERT_NE(sine, nullptr);
    // 0 is the value for a function without an operator code.
    EXPECT_EQ(sine->getOperator(), 0);
    // The key joins the sampler's code "s2" and the coordinate's "vf2", each closed by "$".
    auto* tex2D = static_cast<TFunction*>(builtIns.find("tex2D$s2$vf2$"));
    ASSERT_NE(tex2D, nullptr);
    EXPECT_EQ(tex2D->getOperator(), OpTex2D);
}
} // namespace
