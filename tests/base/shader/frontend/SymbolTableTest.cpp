/*
 * Checks the shader front end's symbol table: keys built from parameter types, nested scope
 * levels, overload choice, listing by line, description texts and copying into a second pool. The
 * tests build variables and functions through the fixture's helpers, insert them into the table or
 * into a single level, and look them up by key. Symbols live in the fixture's pool and the table
 * hands back the same pointers, so the checks compare addresses to tell a symbol from its copy.
 * Tests that use the fixture's table push a level before they insert.
 */
#include "base/shader/frontend/SymbolTable.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace
{
// Takes the size before the qualifier, while TypeWord::make wants them the other way round.
// Columns are fixed at 1 and the matrix flag at false, so these types are scalars and vectors:
// makeType(BasicFloat, 3) is a float3.
TShaderType makeType(uint32_t basic, uint32_t size = 1, uint32_t qualifier = QualTemporary, bool array = false)
{
    TShaderType type;
    type.word = TypeWord::make(basic, qualifier, size, 1, false, array);
    return type;
}

class SymbolTableTest : public ::testing::Test
{
protected:
    PoolString* text(const char* value) { return newPoolString(pool, value); }

    // Each parameter gets its own pool copy of the type, because the vector passed in may be a
    // temporary that is gone before the function is looked up.
    TFunction* function(const char* name, const std::vector<TShaderType>& parameters,
                        TShaderType returnType = makeType(BasicVoid))
    {
        auto* f = new (pool) TFunction(text(name), returnType, 0, pool);
        for (const TShaderType& parameter : parameters)
            f->addParameter({nullptr, nullptr, new (pool) TShaderType(parameter)});
        return f;
    }

    TVariable* variable(const char* name, const TShaderType& type) { return new (pool) TVariable(text(name), type); }

    PoolAllocator pool;
    // Declared after the pool it draws from, so it is destroyed first.
    SymbolTable table{pool};
};

TEST_F(SymbolTableTest, FunctionKeysInsertionAndShadowing)
{
    table.push();
    TFunction* f = function("f", {makeType(BasicFloat, 3), makeType(BasicInt)});
    // The key is the name followed by one code per parameter, each part closed by a dollar sign:
    // float3 gives vf3 and int gives i.
    EXPECT_EQ(std::string(f->getKey()), "f$vf3$i$");
    EXPECT_TRUE(table.insert(f));
    EXPECT_EQ(f->getUniqueId(), 1);

    // Same signature, other return type: same key, refused, the first stays.
    TFunction* again = function("f", {makeType(BasicFloat, 3), makeType(BasicInt)}, makeType(BasicFloat));
    EXPECT_FALSE(table.insert(again));
    EXPECT_EQ(table.find("f$vf3$i$"), f);
    EXPECT_EQ(table.innermost().size(), 1u);

    TVariable* global = variable("x", makeType(BasicFloat));
    ASSERT_TRUE(table.insert(global));
    table.push();
    TVariable* local = variable("x", makeType(BasicInt));
    ASSERT_TRUE(table.insert(local));
    // Starts at a value no lookup here returns, so the checks prove that find wrote it. Level 0 is
    // the outermost scope.
    size_t level = 99;
    EXPECT_EQ(table.find("x", &level), local);
    EXPECT_EQ(level, 1u);
    // Four inserts were tried up to here, and the refused one used up a number too: f has 1 and
    // the inner x has 4.
    EXPECT_EQ(local->getUniqueId(), 4);
    table.pop();
    EXPECT_EQ(table.find("x", &level), global);
    EXPECT_EQ(level, 0u);
    EXPECT_EQ(table.find("y"), nullptr);

    // Removing takes the entry out of the level without destroying the symbol.
    EXPECT_EQ(table.innermost().remove("x"), global);
    EXPECT_EQ(table.find("x"), nullptr);
    EXPECT_EQ(table.innermost().remove("x"), nullptr);
}

// Each case puts its overloads into a fresh level and asks for the best match for a call. A clear
// winner is returned by pointer; no match and a tie both return null, and the ambiguous flag tells
// them apart.
TEST_F(SymbolTableTest, OverloadResolution)
{
    struct Case
    {
        const char* what;
        std::vector<std::vector<TShaderType>> overloads;
        std::vector<TShaderType> arguments;
        int expected; // index of the chosen overload, -1 none, -2 ambiguous
    };
    const TShaderType f1 = makeType(BasicFloat), f2 = makeType(BasicFloat, 2), f3 = makeType(BasicFloat, 3),
                      f4 = makeType(BasicFloat, 4), i1 = makeType(BasicInt), b1 = makeType(BasicBool),
                      s2 = makeType(BasicSampler2D), s3 = makeType(BasicSampler3D);
    // In the last case the arguments are float and float3. The float3 is judged first, and
    // narrowing it to float2 beats widening it to float4, so overload 1 wins although overload 0
    // takes the float exactly.
    const std::vector<Case> cases = {
        {"float3 narrows to float2 before widening to float4", {{f2}, {f4}}, {f3}, 0},
        {"int against float and bool", {{f1}, {b1}}, {i1}, -2},
        {"float against a lone float2 ranks 0 and still wins", {{f2}}, {f1}, 0},
        {"exact match beats conversion", {{i1}, {f1}}, {f1}, 1},
        {"narrowing to another type beats widening", {{f4}, {i1}}, {f2}, 1},
        {"the sampler decides first", {{s2, f1}, {s3, f4}}, {s3, f1}, 1},
        {"parameter count must match", {{f1, f1}}, {f1}, -1},
        {"two equal candidates stay ambiguous", {{f1, i1}, {i1, f1}}, {b1, b1}, -2},
        {"the widest argument is ranked first", {{f1, f4}, {i1, f2}}, {f1, f3}, 1},
    };
    for (const Case& c : cases) {
        SymbolTableLevel level(pool);
        std::vector<TFunction*> functions;
        for (const auto& parameters : c.overloads) {
            functions.push_back(function("g", parameters));
            ASSERT_TRUE(level.insert(functions.back())) << c.what;
        }
        // A function of another name whose parameters fit the arguments exactly. If the search
        // ignored names, this one would win, even in the case that expects no match.
        level.insert(function("other", c.arguments));
        // Set to true beforehand, so that cases with a winner or with no match show that
        // findOverload clears it.
        bool ambiguous = true;
        TFunction* found = level.findOverload(*function("g", c.arguments), ambiguous);
        if (c.expected >= 0) {
            EXPECT_EQ(found, functions[size_t(c.expected)]) << c.what;
            EXPECT_FALSE(ambiguous) << c.what;
        } else {
            EXPECT_EQ(found, nullptr) << c.what;
            EXPECT_EQ(ambiguous, c.expected == -2) << c.what;
        }
    }
}

// A function whose body is on another line than its prototype is listed twice, as f at 3 and 10.
// With both on one line it is listed once and not as a definition, as g at 5. A variable takes its
// line from the location in its type.
TEST_F(SymbolTableTest, ListByLineGivesPrototypeAndBodySeparately)
{
    table.push();
    TFunction* f = function("f", {makeType(BasicFloat)});
    f->declarationLoc = {nullptr, 3};
    f->definitionLoc = {nullptr, 10};
    TFunction* g = function("g", {});
    g->declarationLoc = {nullptr, 5};
    g->definitionLoc = {nullptr, 5};
    TShaderType type = makeType(BasicFloat);
    type.loc = {nullptr, 7};
    TVariable* v = variable("a", type);
    ASSERT_TRUE(table.insert(f) && table.insert(g) && table.insert(v));

    // Three stale entries go in and four come out, so listByLine replaces the contents and does
    // not append to them.
    std::vector<SymbolTableLevel::LineEntry> entries(3, {nullptr, false, 0});
    table.innermost().listByLine(entries);
    ASSERT_EQ(entries.size(), 4u);
    // Ascending by line, which puts g and the variable between the two entries of f.
    const std::vector<std::tuple<TSymbol*, bool, int>> expected = {{f, false, 3}, {g, false, 5}, {v, false, 7}, {f, true, 10}};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].symbol, std::get<0>(expected[i])) << i;
        EXPECT_EQ(entries[i].isDefinition, std::get<1>(expected[i])) << i;
        EXPECT_EQ(entries[i].line, std::get<2>(expected[i])) << i;
    }
}

TEST_F(SymbolTableTest, DescribeTexts)
{
    TVariable* c = variable("c", makeType(BasicFloat, 4, QualUniform, true));
    c->setSemantic(text("COLOR0"));
    TVariable* plain = variable("p", makeType(BasicInt, 1, 11));
    plain->setSemantic(text(""));
    TFunction* f = function("f", {makeType(BasicFloat, 3), makeType(BasicInt)}, makeType(BasicFloat));

    // describe appends to the string, so the three calls gather in it in order.
    std::string out;
    c->describe(out);
    plain->describe(out);
    f->describe(out);
    // The vector size 4 of c does not show in the text of an array, and its array size was not
    // set, hence float[0]. A function shows its return type and then its key.
    EXPECT_EQ(out, "c: uniform float[0] : COLOR0\n"
                   "p: unknown qualifier int\n"
                   "f: float f$vf3$i$\n");
}

TEST_F(SymbolTableTest, OperatorsAndCopiesIntoAnotherPool)
{
    table.push();
    TFunction* dot3 = function("dot", {makeType(BasicFloat, 3), makeType(BasicFloat, 3)});
    TFunction* dot2 = function("dot", {makeType(BasicFloat, 2), makeType(BasicFloat, 2)});
    TFunction* other = function("dots", {makeType(BasicFloat)});
    TShaderType structType = makeType(BasicStruct);
    structType.typeName = text("S");
    structType.loc = {nullptr, 2};
    TVariable* structName = new (pool) TVariable(text("S"), structType, true);
    structName->setSemantic(text("SEM"));
    structName->setSharedSizeHead(new (pool) TShaderType(makeType(BasicFloat, 2, QualTemporary, true)));
    ASSERT_TRUE(table.insert(dot3) && table.insert(dot2) && table.insert(other) && table.insert(structName));
    // The operator reaches both overloads of dot and leaves dots alone, so the match is on the
    // whole name and not on a prefix.
    table.innermost().relateToOperator("dot", 99);
    EXPECT_EQ(dot3->getOperator(), 99);
    EXPECT_EQ(dot2->getOperator(), 99);
    EXPECT_EQ(other->getOperator(), 0);

    {
        // Declared before the table that keeps its symbols in it, so it outlives that table. Both
        // end with this block while the source lives on.
        PoolAllocator copyPool;
        SymbolTable copy(copyPool);
        copy.copyFrom(table, copyPool);
        EXPECT_EQ(copy.getUniqueId(), table.getUniqueId());
        ASSERT_EQ(copy.getLevelCount(), 1u);
        auto* dotCopy = static_cast<TFunction*>(copy.find("dot$vf2$vf2$"));
        ASSERT_NE(dotCopy, nullptr);
        EXPECT_NE(dotCopy, dot2);
        EXPECT_EQ(dotCopy->getUniqueId(), dot2->getUniqueId());
        EXPECT_EQ(dotCopy->getOperator(), 99);
        ASSERT_EQ(dotCopy->getParameterCount(), 2u);
        // Parameter types are copied as well; a pointer shared with the source would dangle if the
        // source's pool went first.
        EXPECT_NE(dotCopy->getParameter(0).type, dot2->getParameter(0).type);
        EXPECT_FALSE(dotCopy->isDefined());

        auto* structCopy = static_cast<TVariable*>(copy.find("S"));
        ASSERT_NE(structCopy, nullptr);
        EXPECT_TRUE(structCopy->isUserType());
        // The semantic set on the source is not carried over, while the shared size head is, as a
        // new object.
        EXPECT_EQ(structCopy->getSemantic(), nullptr);
        ASSERT_NE(structCopy->getSharedSizeHead(), nullptr);
        EXPECT_NE(structCopy->getSharedSizeHead(), structName->getSharedSizeHead());
        EXPECT_EQ(std::string(*structCopy->getType().typeName), "S");
        copy.pop();
        EXPECT_EQ(copy.find("S"), nullptr);
    }
    // The source table is untouched by the copy's end.
    EXPECT_EQ(table.find("S"), structName);
}
} // namespace
