/*
 * Checks how TreeBuilder makes nodes: folding constants, adding implicit conversions, and building
 * swizzles, declarations, aggregates, selections and constructors. Operands come from the
 * fixture's helpers, and the result is judged by its node kind, its operator, its type and its
 * constant cells. A request that cannot be met gives null or operator 0. The tests then compare
 * the context's log and error count, since some refusals are silent, some are internal errors and
 * some are ordinary errors.
 */
#include "SyntaxTreeSupport.h"

#include <climits>
#include <cmath>
#include <string>

namespace
{
class TreeBuilderTest : public SyntaxTreeFixture
{
};

TEST_F(TreeBuilderTest, FoldsConstantOperands)
{
    // Folding has to give a defined value where the C++ operation has none. Division and remainder
    // by zero give 0, and INT_MIN / -1, which does not fit an int, gives INT_MIN. Sums and
    // products wrap at 32 bits. A shift by 33 acts as a shift by 1, so 1 becomes 2. A right shift
    // keeps the sign, and division truncates toward zero, so -7 / 2 is -3.
    const struct
    {
        const char* what;
        int32_t op;
        int32_t left, right;
        int32_t result;
    } ints[] = {
        {"7 / 0", OpDiv, 7, 0, 0},
        {"5 % -1", OpMod, 5, -1, 0},
        {"7 % 0", OpMod, 7, 0, 0},
        {"1 << 33", OpLeftShift, 1, 33, 2},
        {"-8 >> 1", OpRightShift, -8, 1, -4},
        {"INT_MIN / -1", OpDiv, INT_MIN, -1, INT_MIN},
        {"INT_MAX + 1 wraps", OpAdd, INT_MAX, 1, INT_MIN},
        {"INT_MIN * -1 wraps", OpMul, INT_MIN, -1, INT_MIN},
        {"-7 / 2", OpDiv, -7, 2, -3},
        {"6 ^ 3", OpXor, 6, 3, 5},
    };
    for (const auto& c : ints) {
        AST_TypedNode* node = TreeBuilder::addBinaryMath(context, c.op, intConstant(c.left), intConstant(c.right), at4);
        ASSERT_NE(node, nullptr) << c.what;
        AST_ConstantNode* constant = node->toConstant();
        ASSERT_NE(constant, nullptr) << c.what;
        ASSERT_EQ(constant->values.size(), 1u);
        EXPECT_EQ(constant->values[0].kind, uint32_t(BasicInt)) << c.what;
        EXPECT_EQ(constant->values[0].i, c.result) << c.what;
    }

    // The int is converted to float first and the sum is folded after that: 1.0 + 2.5 gives 3.5.
    AST_TypedNode* mixed = TreeBuilder::addBinaryMath(context, OpAdd, intConstant(1), floatConstant(2.5f), at4);
    ASSERT_NE(mixed, nullptr);
    ASSERT_NE(mixed->toConstant(), nullptr);
    EXPECT_EQ(mixed->basicType(), uint32_t(BasicFloat));
    EXPECT_EQ(mixed->toConstant()->values[0].f, 3.5f);

    // Float division by zero folds to 0 like the int one, not to infinity.
    AST_TypedNode* byZero = TreeBuilder::addBinaryMath(context, OpDiv, floatConstant(1.0f), floatConstant(0.0f), at4);
    ASSERT_NE(byZero->toConstant(), nullptr);
    EXPECT_EQ(byZero->toConstant()->values[0].f, 0.0f);

    // Comparisons and shifts of floats are not folded.
    AST_TypedNode* less = TreeBuilder::addBinaryMath(context, OpLess, intConstant(1), intConstant(2), at4);
    ASSERT_NE(less, nullptr);
    EXPECT_EQ(less->toConstant(), nullptr);
    // The unfolded comparison is a plain bool, without const, although both operands are
    // constants.
    EXPECT_EQ(typeOf(less), "bool");

    // Component-wise on vectors.
    AST_TypedNode* sum = TreeBuilder::addBinaryMath(context, OpSub, floatVector({1, 2}), floatVector({0.5f, 4}), at4);
    // The components are 1 - 0.5 = 0.5 and 2 - 4 = -2.
    ASSERT_NE(sum->toConstant(), nullptr);
    EXPECT_EQ(sum->toConstant()->values[0].f, 0.5f);
    EXPECT_EQ(sum->toConstant()->values[1].f, -2.0f);
    EXPECT_EQ(context.infoLog, "");
}

TEST_F(TreeBuilderTest, UnaryNegationFoldsButNotDoesNot)
{
    AST_ConstantNode* three = intConstant(3);
    AST_TypedNode* negated = TreeBuilder::addUnaryMath(context, OpNegative, three, at4);
    ASSERT_NE(negated, nullptr);
    ASSERT_NE(negated->toConstant(), nullptr);
    EXPECT_EQ(negated->toConstant()->values[0].i, -3);
    EXPECT_TRUE(three->values.empty()); // the operand constant is released

    // The positive counterpart of INT_MIN does not fit an int, so the negation wraps back to
    // INT_MIN.
    AST_TypedNode* minimum = TreeBuilder::addUnaryMath(context, OpNegative, intConstant(INT_MIN), at4);
    EXPECT_EQ(minimum->toConstant()->values[0].i, INT_MIN);
    AST_TypedNode* zero = TreeBuilder::addUnaryMath(context, OpNegative, floatConstant(0.0f), at4);
    // Minus zero compares equal to zero, so the sign bit is checked instead. Folding as 0 - x
    // would give plus zero and fail here.
    EXPECT_TRUE(std::signbit(zero->toConstant()->values[0].f));

    AST_TypedNode* notTrue = TreeBuilder::addUnaryMath(context, OpLogicalNot, boolConstant(true), at4);
    ASSERT_NE(notTrue, nullptr);
    // The node stays a unary operation, yet its type keeps the const of the operand, so a const
    // type does not imply a constant node.
    EXPECT_EQ(unaryOp(notTrue), OpLogicalNot);
    EXPECT_EQ(typeOf(notTrue), "const bool");

    // "!" on an int converts it to bool first.
    AST_TypedNode* notInt = TreeBuilder::addUnaryMath(context, OpLogicalNot, symbol("i", type(BasicInt)), at4);
    ASSERT_NE(notInt, nullptr);
    EXPECT_EQ(unaryOp(static_cast<AST_UnaryNode*>(notInt)->operand), OpConvIntToBool);

    EXPECT_EQ(TreeBuilder::addUnaryMath(context, OpNegative, nullptr, at4), nullptr);
    // The single line comes from the null operand; the calls before it reported nothing.
    EXPECT_EQ(context.infoLog, "(4): INTERNAL ERROR: Bad type in AddUnaryMath\n");
}

TEST_F(TreeBuilderTest, ImplicitConversions)
{
    AST_TypedNode* f2 = symbol("f2", type(BasicFloat, 2));
    AST_TypedNode* i2 = symbol("i2", type(BasicInt, 2));
    AST_TypedNode* sum = TreeBuilder::addBinaryMath(context, OpAdd, f2, i2, at4);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(typeOf(sum), "float2");
    auto* binary = sum->toBinary();
    // The float side stays the very same node, while the int side goes under a conversion that
    // keeps its two components.
    EXPECT_EQ(binary->left, f2);
    EXPECT_EQ(unaryOp(binary->right), OpConvIntToFloat);
    EXPECT_EQ(typeOf(binary->right), "float2");

    // && on floats converts both sides to bool.
    AST_TypedNode* both = TreeBuilder::addBinaryMath(context, OpLogicalAnd, symbol("a", type(BasicFloat)),
                                                     symbol("b", type(BasicInt)), at4);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(unaryOp(both->toBinary()->left), OpConvFloatToBool);
    EXPECT_EQ(unaryOp(both->toBinary()->right), OpConvIntToBool);

    // Bool arithmetic is refused without an internal message: the caller reports it.
    EXPECT_EQ(TreeBuilder::addBinaryMath(context, OpAdd, symbol("p", type(BasicBool)), symbol("q", type(BasicBool)), at4),
              nullptr);
    EXPECT_EQ(TreeBuilder::addBinaryMath(context, OpAdd, symbol("s", type(BasicSampler2D)), f2, at4), nullptr);
    EXPECT_EQ(TreeBuilder::addBinaryMath(context, OpLess, symbol("m", matrix(2, 2)), symbol("n", matrix(2, 2)), at4),
              nullptr);
    EXPECT_EQ(context.infoLog, "");

    // Constants are converted in place of a conversion node.
    AST_TypedNode* converted = TreeBuilder::addConversion(context, OpAssign, type(BasicBool), floatConstant(0.25f));
    ASSERT_NE(converted->toConstant(), nullptr);
    EXPECT_TRUE(converted->toConstant()->values[0].b);
    // The constructor operator decides the target here: the result is a float although the type
    // passed in is int.
    AST_TypedNode* fromBool = TreeBuilder::addConversion(context, OpConstructFloat, type(BasicInt), boolConstant(true));
    EXPECT_EQ(fromBool->toConstant()->values[0].f, 1.0f);
}

// Three ways to fail, each adding one line in the order of the calls: a double as the source, a
// double as the target, and a constant promoted to double.
TEST_F(TreeBuilderTest, BadPromotionsAreInternalErrors)
{
    TShaderType doubleType = type(BasicDouble);
    AST_TypedNode* d = symbol("d", doubleType);
    EXPECT_EQ(TreeBuilder::addConversion(context, OpAssign, type(BasicFloat), d), nullptr);
    EXPECT_EQ(TreeBuilder::addConversion(context, OpAssign, doubleType, symbol("f", type(BasicFloat))), nullptr);
    EXPECT_EQ(TreeBuilder::promoteConstant(context, BasicDouble, intConstant(1)), nullptr);
    EXPECT_EQ(context.infoLog, "(4): INTERNAL ERROR: Bad promotion node\n"
                               "(4): INTERNAL ERROR: Bad promotion type\n"
                               "(4): INTERNAL ERROR: Incorrect data type found\n");
    // Internal errors go to the log without raising the error count, so a caller has to check for
    // null as well.
    EXPECT_EQ(context.errorCount, 0);
}

TEST_F(TreeBuilderTest, Swizzles)
{
    AST_ConstantNode* c = floatVector({1, 2, 3, 4});
    AST_TypedNode* zx = TreeBuilder::addSwizzle(context, {{2, 0, 0, 0}, 2}, c, at4, SourceLoc{nullptr, 9});
    ASSERT_NE(zx, nullptr);
    ASSERT_NE(zx->toConstant(), nullptr);
    EXPECT_EQ(typeOf(zx), "const float2");
    EXPECT_EQ(zx->toConstant()->values[0].f, 3.0f);
    EXPECT_EQ(zx->toConstant()->values[1].f, 1.0f);
    EXPECT_EQ(zx->location.line, 9);

    AST_TypedNode* v = symbol("v", type(BasicFloat, 4));
    AST_TypedNode* y = TreeBuilder::addSwizzle(context, {{1, 0, 0, 0}, 1}, v, at4, at4);
    ASSERT_NE(y->toBinary(), nullptr);
    // A single component becomes an index with an int constant and not a swizzle of length one, so
    // code that looks for component access has to handle both forms.
    EXPECT_EQ(y->toBinary()->op, OpIndexDirect);
    EXPECT_EQ(typeOf(y), "float");
    EXPECT_EQ(y->toBinary()->right->toConstant()->values[0].i, 1);

    AST_TypedNode* xy = TreeBuilder::addSwizzle(context, {{0, 1, 0, 0}, 2}, v, at4, at4);
    ASSERT_NE(xy->toBinary(), nullptr);
    EXPECT_EQ(xy->toBinary()->op, OpVectorSwizzle);
    EXPECT_EQ(typeOf(xy), "float2");
    AST_AggregateNode* offsets = xy->toBinary()->right->toAggregate();
    ASSERT_NE(offsets, nullptr);
    // The right operand of a swizzle is a sequence of int constants, one for each selected
    // component in the order of selection.
    EXPECT_EQ(offsets->op, OpSequence);
    ASSERT_EQ(offsets->children.size(), 2u);
    EXPECT_EQ(offsets->children[1]->toConstant()->values[0].i, 1);

    // A selection past the constant's values gives none rather than reading past it.
    EXPECT_EQ(TreeBuilder::addSwizzle(context, {{7, 0, 0, 0}, 1}, c, at4, at4), nullptr);
}

TEST_F(TreeBuilderTest, Initialisers)
{
    // The constant is truncated from 2.7 to 2 while the tree is built, so the right side of the
    // assignment is an int constant with no conversion node around it.
    AST_DeclarationNode* truncated =
        TreeBuilder::addDeclaration(context, *declare("i", type(BasicInt)), floatConstant(2.7f), at4);
    ASSERT_NE(truncated, nullptr);
    AST_BinaryNode* assign = truncated->declaration->toBinary();
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->op, OpAssign);
    ASSERT_NE(assign->right->toConstant(), nullptr);
    EXPECT_EQ(assign->right->toConstant()->values[0].i, 2);

    AST_DeclarationNode* converted =
        TreeBuilder::addDeclaration(context, *declare("j", type(BasicInt)), symbol("f", type(BasicFloat)), at4);
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(unaryOp(converted->declaration->toBinary()->right), OpConvFloatToInt);

    AST_DeclarationNode* plain = TreeBuilder::addDeclaration(context, *declare("k", type(BasicInt)), nullptr, at4);
    ASSERT_NE(plain, nullptr);
    // Without an initialiser the declaration holds the bare symbol; with one it holds an
    // assignment.
    EXPECT_NE(plain->declaration->toSymbol(), nullptr);

    // Initialising a sampler is an ordinary error: it names the variable, raises the error count,
    // sets failed and gives null.
    EXPECT_EQ(TreeBuilder::addDeclaration(context, *declare("t", type(BasicSampler2D)),
                                          symbol("u", type(BasicSampler2D)), at4),
              nullptr);
    EXPECT_EQ(context.infoLog, "(4): ERROR: 't' : Can't perform initialization \n");
    EXPECT_EQ(context.errorCount, 1);
    EXPECT_EQ(context.failed, 1);

    // Declarations gather into a sequence.
    AST_Node* list = TreeBuilder::addVariableDeclaration(context, nullptr, *declare("a", type(BasicInt)), nullptr);
    list = TreeBuilder::addVariableDeclaration(context, list, *declare("b", type(BasicInt)), intConstant(1));
    list = TreeBuilder::addVariableDeclaration(context, list, *declare("c", type(BasicInt)), nullptr);
    ASSERT_NE(list->toAggregate(), nullptr);
    EXPECT_EQ(list->toAggregate()->op, OpSequence);
    ASSERT_EQ(list->toAggregate()->children.size(), 3u); // flat, not nested
    for (AST_Node* child : list->toAggregate()->children)
        EXPECT_NE(child->toDeclaration(), nullptr);
}

TEST_F(TreeBuilderTest, AggregatesSelectionsAndComma)
{
    AST_TypedNode* a = symbol("a", type(BasicFloat));
    AST_AggregateNode* wrapped = TreeBuilder::setAggregateOperator(context, a, OpFunctionCall, at4);
    EXPECT_EQ(wrapped->children.size(), 1u);
    // An aggregate that already has an operator is wrapped again.
    AST_AggregateNode* again = TreeBuilder::setAggregateOperator(context, wrapped, OpConstructFloat2, at4);
    EXPECT_NE(again, wrapped);
    EXPECT_EQ(again->children[0], wrapped);
    // A null node still gives an aggregate here, one without children, whereas growAggregate with
    // nothing on either side gives null.
    AST_AggregateNode* empty = TreeBuilder::setAggregateOperator(context, nullptr, OpSequence, at4);
    EXPECT_TRUE(empty->children.empty());
    EXPECT_EQ(TreeBuilder::growAggregate(context, nullptr, nullptr, at4), nullptr);

    // Both lists were grown without naming an operator, and their children end up side by side in
    // one aggregate: 2 + 2 gives 4, not two nested lists.
    AST_Node* merged = TreeBuilder::mergeAggregates(context, TreeBuilder::growAggregate(context, a, a, at4),
                                                    TreeBuilder::growAggregate(context, a, a, at4));
    EXPECT_EQ(merged->toAggregate()->children.size(), 4u);

    // if (int) converts the condition; ?: with int and float branches converts the int.
    AST_SelectionNode* branch = TreeBuilder::addIfSelection(context, symbol("n", type(BasicInt)), a, nullptr, at4);
    EXPECT_EQ(unaryOp(branch->condition), OpConvIntToBool);
    // An if has no value and is typed void, while the conditional expression below takes the type
    // its branches were brought to.
    EXPECT_EQ(typeOf(branch), "void");
    AST_SelectionNode* pick =
        TreeBuilder::addConditional(context, symbol("c", type(BasicBool)), symbol("i", type(BasicInt)), a, at4);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(unaryOp(pick->trueBranch), OpConvIntToFloat);
    EXPECT_EQ(typeOf(pick), "float");

    // Comma: two consts give the right; otherwise an aggregate typed as the right.
    AST_ConstantNode* one = intConstant(1);
    EXPECT_EQ(TreeBuilder::addComma(context, intConstant(0), one, at4), one);
    AST_TypedNode* comma = TreeBuilder::addComma(context, a, one, at4);
    EXPECT_EQ(aggregateOp(comma), OpComma);
    // The type follows the right operand but is not const, since the left operand is a variable.
    EXPECT_EQ(typeOf(comma), "int");
}

TEST_F(TreeBuilderTest, ConstructorOperators)
{
    // Vector codes rise with the size, float being 53 and float4 56. Matrix codes fit 63 + 3 *
    // (size - 2) + (columns - 2): 3x4 gives 63 + 3 + 2 = 68 and 4x3 gives 63 + 6 + 1 = 70. A
    // struct has a code only when structures are asked for, and 0 means there is no constructor,
    // as for a sampler or a vector of 5.
    const struct
    {
        TShaderType t;
        bool structures;
        int32_t op;
    } cases[] = {
        {type(BasicFloat), false, 53}, {type(BasicFloat, 4), false, 56}, {type(BasicInt), false, 51},
        {type(BasicInt, 3), false, 61}, {type(BasicBool, 2), false, 57}, {type(BasicBool, 4), false, 59},
        {matrix(2, 2), false, 63},      {matrix(3, 4), false, 68},       {matrix(4, 3), false, 70},
        {type(BasicStruct), true, 72},  {type(BasicStruct), false, 0},   {type(BasicSampler2D), false, 0},
        {type(BasicFloat, 5), false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TreeBuilder::constructorOperator(c.t, c.structures), c.op) << formatTypeName(c.t);

    EXPECT_EQ(TreeBuilder::matrixConstructorOperator(context, matrix(5, 2), at4), 0);
    EXPECT_EQ(context.infoLog, "(4): ERROR: '' :  unsupported matrix constructor requested (5x2)\n");
    // The second failure still returns 0, so the caller can tell, although it is not counted
    // again.
    EXPECT_EQ(TreeBuilder::matrixConstructorOperator(context, matrix(5, 2), SourceLoc{nullptr, 0}), 0);
    EXPECT_EQ(context.errorCount, 1); // only the first error is reported
}

TEST_F(TreeBuilderTest, ConstantSizesFollowTheType)
{
    // With no array size set, maxArraySize decides: 3 elements of 2 components make 6 cells. The
    // matrix below needs 3 * 4 = 12.
    TShaderType unsized = type(BasicFloat, 2);
    unsized.word.setArray(true);
    unsized.maxArraySize = 3;
    EXPECT_EQ(TreeBuilder::addConstant(context, unsized, at4)->values.size(), 6u);
    EXPECT_EQ(TreeBuilder::addConstant(context, matrix(3, 4), at4)->values.size(), 12u);

    TShaderType huge = type(BasicFloat, 4);
    huge.word.setArray(true);
    // 4 * INT32_MAX is 8589934588, more than 32 bits can hold. A wrapped product would no longer
    // match the type, so the request has to be refused before anything is allocated for it.
    huge.arraySize = INT32_MAX;
    EXPECT_EQ(TreeBuilder::addConstant(context, huge, at4), nullptr);
    // Looks for the prefix alone, so the wording after it may change without breaking this test.
    EXPECT_NE(context.infoLog.find("INTERNAL ERROR: "), std::string::npos);
}
} // namespace
