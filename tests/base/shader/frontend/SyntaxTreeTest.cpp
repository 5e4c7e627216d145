/*
 * Checks the syntax tree's nodes: operator names and classes, the order and depth of a walk,
 * cloning into another pool, and the types that nodes work out from their operands. The walk tests
 * build small trees with TreeBuilder and compare the hook calls, logged as strings, with the
 * expected sequence. The type tests construct nodes directly and call resolveType or
 * resolveVectorCondition, so they see the rules without the conversions TreeBuilder adds first.
 * Operators that the tree puts around operands are compared by number, using the codes from the
 * name table at the top.
 */
#include "SyntaxTreeSupport.h"

#include <string>
#include <vector>

namespace
{
TEST(ASTOperatorTest, NamesByCode)
{
    const struct
    {
        int32_t op;
        const char* name;
    } cases[] = {
        {0, "<null>"},   {2, "<scope>"},  {6, "-"},      {9, "++"},       {12, "--"},    {13, "bool"},
        {16, "float"},   {18, "int"},     {23, "%"},     {31, "=="},      {32, "!="},    {37, ","},
        {39, "^^"},      {41, "[]"},      {42, "[]"},    {45, "."},       {46, "kill"},  {50, "clip"},
        {51, "int"},     {56, "float4"},  {59, "bool4"}, {60, "int2"},    {63, "float2x2"}, {67, "float3x3"},
        {71, "float4x4"}, {72, "<struct>"}, {73, "<array>"}, {74, "="},   {84, ">>="},   {85, "tex2D"},
        {96, "tex2DShadowCmp"}, {111, "tex2DGetNumMipLevels"}, {112, "min"}, {117, "unpackUint4x8"},
        {118, "length"}, {119, "?:"},     {120, "isConst"}, {123, "setSampleMaskOutput"},
    };
    for (const auto& c : cases) {
        // Stops here on a null name, which the string comparison below would only report as a
        // mismatch for this and each later code.
        ASSERT_NE(operatorName(c.op), nullptr) << c.op;
        EXPECT_STREQ(operatorName(c.op), c.name) << c.op;
    }
    // One past the last named code, 123, and one below the first.
    EXPECT_EQ(operatorName(124), nullptr);
    EXPECT_EQ(operatorName(-1), nullptr);
}

TEST(ASTOperatorTest, ClassBitsByRange)
{
    // The ranges meet without gaps, so each code from 0 to 130 is checked, including the seven
    // past the last named one, which have no bits.
    const struct
    {
        int32_t first, last;
        uint32_t bits;
    } ranges[] = {
        {0, 8, 0},        {9, 12, 3},   {13, 49, 0},      {50, 50, 0x11},  {51, 73, 8},   {74, 84, 7},
        {85, 117, 0x11},  {118, 119, 0}, {120, 120, 0x11}, {121, 123, 0x21}, {124, 130, 0},
    };
    for (const auto& r : ranges)
        for (int32_t op = r.first; op <= r.last; ++op)
            EXPECT_EQ(operatorClass(op), r.bits) << op;
    EXPECT_TRUE(isAssignmentOperator(OpAssign));
    // An increment writes to its operand but does not count as an assignment operator.
    EXPECT_FALSE(isAssignmentOperator(OpPreIncrement));
}

// Records "kind:visit:depth" for every hook call.
struct RecordingTraverser
{
    // Its userData points back to this object, so a recorder must not be copied: the hooks of the
    // copy would write to the log of the original.
    AST_Traverser traverser;
    std::vector<std::string> log;
    // Counts from 0, so 1 stops the second aggregate entered. The default of -1 is already past 0
    // and stops none.
    int stopAtAggregate = -1; // pre-visit of the n-th aggregate answers false

    // The hooks are lambdas without captures, so userData is their way back to the recorder.
    static RecordingTraverser& of(AST_Traverser* t) { return *static_cast<RecordingTraverser*>(t->userData); }
    void add(const char* kind, const char* visit, int depth)
    {
        // The parts are joined without separators: the constant 7 at depth 2 gives c72, and a
        // binary node entered at depth 1 gives bin+1.
        log.push_back(std::string(kind) + visit + std::to_string(depth));
    }

    RecordingTraverser()
    {
        traverser.userData = this;
        traverser.callAfter = true;
        traverser.visitSymbol = [](AST_SymbolNode* n, AST_Traverser* t) {
            of(t).add(n->name->c_str(), "", t->depth);
        };
        // Logs the first cell read as an int, so trees walked with this recorder should hold int
        // constants with at least one value.
        traverser.visitConstant = [](AST_ConstantNode* n, AST_Traverser* t) {
            of(t).add(("c" + std::to_string(n->values[0].i)).c_str(), "", t->depth);
        };
        traverser.visitBinary = [](bool v, AST_BinaryNode*, AST_Traverser* t) {
            of(t).add("bin", v ? "+" : "-", t->depth);
            return true;
        };
        traverser.visitAggregate = [](bool v, AST_AggregateNode*, AST_Traverser* t) {
            RecordingTraverser& self = of(t);
            self.add("agg", v ? "+" : "-", t->depth);
            // The test on v comes first, so post-visits do not use up the countdown. Starting from
            // 1, the first pre-visit compares 1 and leaves 0, and the second compares 0 and
            // answers false.
            return !(v && self.stopAtAggregate-- == 0);
        };
        traverser.visitLoop = [](bool v, AST_Loop*, AST_Traverser* t) {
            of(t).add("loop", v ? "+" : "-", t->depth);
            return true;
        };
        traverser.visitDeclaration = [](bool v, AST_DeclarationNode*, AST_Traverser* t) {
            of(t).add("decl", v ? "+" : "-", t->depth);
            return true;
        };
        traverser.visitBranch = [](bool v, AST_Branch*, AST_Traverser* t) {
            of(t).add("br", v ? "+" : "-", t->depth);
            return true;
        };
    }
};

class SyntaxTreeWalkTest : public SyntaxTreeFixture
{
};

TEST_F(SyntaxTreeWalkTest, LoopVisitsConditionBodyThenIncrement)
{
    AST_SymbolNode* condition = symbol("cond", type(BasicBool));
    AST_SymbolNode* increment = symbol("inc", type(BasicInt));
    AST_SymbolNode* body = symbol("body", type(BasicInt));
    // addLoop takes the increment before the body, while the walk visits it after the body, in the
    // order a running loop would reach them.
    AST_Loop* loop = TreeBuilder::addLoop(context, AST_Loop::For, condition, increment, body, at4);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->condition, condition); // already bool: no conversion

    RecordingTraverser walk;
    EXPECT_TRUE(loop->traverse(walk.traverser));
    EXPECT_EQ(walk.log, (std::vector<std::string>{"loop+0", "cond1", "body1", "inc1", "loop-0"}));
    EXPECT_EQ(walk.traverser.depth, 0);
}

// A refusing hook cuts off its node's children and post-visit, but the walk goes on with the next
// sibling. traverse still answers true when an inner node refuses, and false when the root itself
// does.
TEST_F(SyntaxTreeWalkTest, FalsePreVisitSkipsChildrenAndPostVisit)
{
    AST_AggregateNode* outer = TreeBuilder::growAggregate(context, nullptr, intConstant(1), at4, OpSequence);
    AST_AggregateNode* inner = TreeBuilder::growAggregate(context, nullptr, intConstant(2), at4, OpScope);
    outer->children.push_back(inner);
    outer->children.push_back(nullptr); // null children are skipped
    outer->children.push_back(intConstant(3));

    RecordingTraverser walk;
    walk.stopAtAggregate = 1;
    EXPECT_TRUE(outer->traverse(walk.traverser));
    // The inner aggregate leaves agg+1 alone: neither its constant 2 nor a post-visit follows. The
    // next entry is 3, back at depth 1.
    EXPECT_EQ(walk.log, (std::vector<std::string>{"agg+0", "c11", "agg+1", "c31", "agg-0"}));

    RecordingTraverser stopRoot;
    stopRoot.stopAtAggregate = 0;
    EXPECT_FALSE(outer->traverse(stopRoot.traverser));
    EXPECT_EQ(stopRoot.log, (std::vector<std::string>{"agg+0"}));
    // The depth has to be 0 again on this early way out too, or a traverser used for a second walk
    // would count from the wrong level.
    EXPECT_EQ(stopRoot.traverser.depth, 0);
}

TEST_F(SyntaxTreeWalkTest, DeclarationKeepsDepthAndBranchRaisesIt)
{
    AST_DeclarationNode* declaration =
        TreeBuilder::addDeclaration(context, *declare("d", type(BasicInt)), intConstant(7), at4);
    ASSERT_NE(declaration, nullptr);
    AST_Branch* ret = TreeBuilder::addBranch(context, OpReturn, intConstant(8), at4);
    AST_Branch* brk = TreeBuilder::addBranch(context, OpBreak, at4);
    AST_AggregateNode* list = TreeBuilder::growAggregate(context, declaration, ret, at4, OpSequence);
    // The list grows in place, so the returned pointer can be dropped; the walk below finds the
    // break as the third child.
    TreeBuilder::growAggregate(context, list, brk, at4, OpSequence);

    RecordingTraverser walk;
    list->traverse(walk.traverser);
    // The declaration and its assignment are both logged at depth 1, so a declaration adds no
    // level, while d and 7 under the assignment are at 2. The return raises the depth for its 8,
    // and the break has no expression to visit.
    EXPECT_EQ(walk.log, (std::vector<std::string>{"agg+0", "decl+1", "bin+1", "d2", "c72", "bin-1", "decl-1",
                                                  "br+1", "c82", "br-1", "br+1", "br-1", "agg-0"}));

    // Without callAfter the post-visits are not made.
    RecordingTraverser before;
    before.traverser.callAfter = false;
    list->traverse(before.traverser);
    EXPECT_EQ(before.log, (std::vector<std::string>{"agg+0", "decl+1", "bin+1", "d2", "c72", "br+1", "c82", "br+1"}));
}

TEST_F(SyntaxTreeWalkTest, CloneDropsLocationsAndKeepsNamesValuesAndMembers)
{
    auto* members = new (pool) TTypeList(PoolStlAllocator<TTypeMember>(pool));
    members->push_back(TTypeMember{type(BasicFloat, 3), newPoolString(pool, "position"), nullptr});
    TShaderType structType = type(BasicStruct);
    structType.members = members;
    structType.typeName = newPoolString(pool, "Vertex");
    AST_SymbolNode* s = symbol("vertex", structType);
    s->annotation = newPoolString(pool, "cb0");

    // Makes the symbol child 0. The null and the constant pushed below become children 1 and 2,
    // and the clone has to keep these positions, the null included.
    AST_AggregateNode* call = TreeBuilder::setAggregateOperator(context, s, OpFunctionCall, at4);
    call->name = newPoolString(pool, "f$struct_Vertex{vf3}$");
    call->secondName = newPoolString(pool, "second");
    call->children.push_back(nullptr);
    call->children.push_back(floatVector({1.5f, -2.0f}));

    PoolAllocator other;
    AST_Node* copy = call->clone(other);
    ASSERT_NE(copy, nullptr);
    AST_AggregateNode* aggregate = copy->toAggregate();
    ASSERT_NE(aggregate, nullptr);
    EXPECT_NE(aggregate, call);
    EXPECT_EQ(aggregate->op, OpFunctionCall);
    EXPECT_EQ(aggregate->location.line, 0);
    EXPECT_EQ(aggregate->location.name, nullptr);
    EXPECT_EQ(std::string(*aggregate->name), "f$struct_Vertex{vf3}$");
    EXPECT_EQ(std::string(*aggregate->secondName), "second");
    EXPECT_EQ(aggregate->thirdName, nullptr);
    ASSERT_EQ(aggregate->children.size(), 3u);
    EXPECT_EQ(aggregate->children[1], nullptr);

    AST_SymbolNode* symbolCopy = aggregate->children[0]->toSymbol();
    ASSERT_NE(symbolCopy, nullptr);
    EXPECT_NE(symbolCopy, s);
    EXPECT_EQ(symbolCopy->location.line, 0);
    // The id stays the same, so the copied symbol still refers to the variable declared in the
    // context.
    EXPECT_EQ(symbolCopy->id, s->id);
    EXPECT_EQ(std::string(*symbolCopy->name), "vertex");
    EXPECT_EQ(std::string(*symbolCopy->annotation), "cb0");
    ASSERT_NE(symbolCopy->type.members, nullptr);
    EXPECT_NE(symbolCopy->type.members, members); // a deep copy
    EXPECT_EQ(std::string(*(*symbolCopy->type.members)[0].name), "position");
    EXPECT_EQ((*symbolCopy->type.members)[0].type.word.size(), 3u);

    AST_ConstantNode* constantCopy = aggregate->children[2]->toConstant();
    ASSERT_NE(constantCopy, nullptr);
    ASSERT_EQ(constantCopy->values.size(), 2u);
    EXPECT_EQ(constantCopy->values[0].f, 1.5f);
    EXPECT_EQ(constantCopy->values[1].f, -2.0f);
    EXPECT_EQ(constantCopy->location.line, 0);
}

// A sum as long as real programs never write, but a hostile one may: walking, copying and
// the l-value check must not recurse per level.
TEST_F(SyntaxTreeWalkTest, HundredThousandTermSumWalksAndClones)
{
    constexpr int Terms = 100000;
    TVariable* x = declare("x", type(BasicFloat));
    AST_TypedNode* sum = TreeBuilder::addSymbol(context, *x, at4);
    for (int i = 1; i < Terms; ++i) {
        // The old sum becomes the left operand, so the tree leans left: in x + x + x the first x
        // is at depth 2. Each term gets its own symbol node, all for the one variable.
        sum = TreeBuilder::addBinaryMath(context, OpAdd, sum, TreeBuilder::addSymbol(context, *x, at4), at4);
        ASSERT_NE(sum, nullptr);
    }

    struct Counts
    {
        int symbols = 0, binaries = 0, maxDepth = 0;
    } counts;
    AST_Traverser t;
    t.userData = &counts;
    t.callAfter = true;
    t.visitSymbol = [](AST_SymbolNode*, AST_Traverser* tr) {
        auto& c = *static_cast<Counts*>(tr->userData);
        ++c.symbols;
        c.maxDepth = std::max(c.maxDepth, tr->depth);
    };
    t.visitBinary = [](bool visit, AST_BinaryNode*, AST_Traverser* tr) {
        // Counts the pre-visit alone, because callAfter brings each binary node here twice.
        if (visit)
            ++static_cast<Counts*>(tr->userData)->binaries;
        return true;
    };
    EXPECT_TRUE(sum->traverse(t));
    EXPECT_EQ(counts.symbols, Terms);
    EXPECT_EQ(counts.binaries, Terms - 1);
    EXPECT_EQ(counts.maxDepth, Terms - 1); // the leftmost x
    EXPECT_EQ(t.depth, 0);

    AST_Node* copy = sum->clone(pool);
    Counts copied;
    // Fresh counters, or the nodes of the copy would be added to those of the first walk.
    t.userData = &copied;
    copy->traverse(t);
    EXPECT_EQ(copied.symbols, Terms);
    EXPECT_EQ(copied.binaries, Terms - 1);

    // v.xy.xy... as deep: the l-value check walks the chain.
    AST_TypedNode* v = symbol("v", type(BasicFloat, 4));
    // Holds the offsets and how many of them are in use, here the first two. Components 0 and 1
    // exist in the float4 and in each float2 that follows, so the selection stays valid along the
    // whole chain.
    const ComponentSelection xy{{0, 1, 0, 0}, 2};
    for (int i = 0; i < Terms; ++i)
        v = TreeBuilder::addSwizzle(context, xy, v, at4, at4);
    // False means that nothing speaks against the assignment, which the empty log confirms.
    EXPECT_FALSE(context.checkAssignable(at4, "assign", v));
    EXPECT_EQ(context.infoLog, "");
}

// --- type resolution ----------------------------------------------------------------------

class TypeResolutionTest : public SyntaxTreeFixture
{
protected:
    // A binary node of the two operand types, resolved directly.
    AST_BinaryNode* resolve(int32_t op, const TShaderType& l, const TShaderType& r, bool& ok)
    {
        // Made without addBinaryMath, so no implicit conversion runs first and resolveType sees
        // the operand types as given. The node is returned on failure too; ok tells the outcome.
        auto* node = new (pool) AST_BinaryNode(op, symbol("l", l), symbol("r", r), at4);
        ok = node->resolveType(context);
        return node;
    }
};

TEST_F(TypeResolutionTest, NarrowingAndResultTypes)
{
    const TShaderType f = type(BasicFloat), f3 = type(BasicFloat, 3), f4 = type(BasicFloat, 4);
    const TShaderType b2 = type(BasicBool, 2);
    // Codes 53, 55 and 56 construct float, float3 and float4. In float4 + float3 the left side is
    // wrapped in 55 and so cut to float3. An assignment adapts the right side alone: float3 =
    // float4 cuts it with 55, float = float4 with 53, and float4 = float widens the scalar with
    // 56, while float4 = float3 is refused.
    const struct
    {
        const char* what;
        int32_t op;
        TShaderType l, r;
        bool ok;
        const char* result;
        int32_t leftWrapper, rightWrapper; // aggregate ops put around the operands, -1 none
    } cases[] = {
        {"float4 + float3", OpAdd, f4, f3, true, "float3", 55, -1},
        {"float3 * float", OpMul, f3, f, true, "float3", -1, -1},
        {"bool2 == bool2", OpEqual, b2, b2, true, "bool2", -1, -1},
        {"float3 = float4", OpAssign, f3, f4, true, "float3", -1, 55},
        {"float = float4", OpAssign, f, f4, true, "float", -1, 53},
        {"float4 = float", OpAssign, f4, f, true, "float4", -1, 56},
        {"float4 = float3", OpAssign, f4, f3, false, nullptr, -1, -1},
        {"int << float", OpLeftShift, type(BasicInt), f, false, nullptr, -1, -1},
        {"bool && bool", OpLogicalAnd, type(BasicBool), type(BasicBool), true, "bool", -1, -1},
        {"float3 < float3", OpLess, f3, f3, true, "bool3", -1, -1},
        {"float3x3 * float", OpMul, matrix(3, 3), f, true, "float3x3", -1, -1},
    };
    for (const auto& c : cases) {
        bool ok = false;
        AST_BinaryNode* node = resolve(c.op, c.l, c.r, ok);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (c.result != nullptr) {
            EXPECT_EQ(typeOf(node), c.result) << c.what;
        }
        // After a refusal the operands are not compared, so the table makes no promise about their
        // state.
        if (c.ok) {
            EXPECT_EQ(aggregateOp(node->left), c.leftWrapper) << c.what;
            EXPECT_EQ(aggregateOp(node->right), c.rightWrapper) << c.what;
        }
    }
    // The refusals in this table leave no message, so a caller has to act on the result of
    // resolveType.
    EXPECT_EQ(context.infoLog, "");
}

// The 2x1 in the message is the float2's own size and column count, for which there is no matrix
// constructor.
TEST_F(TypeResolutionTest, VectorWithMatrixReportsBothMessages)
{
    bool ok = true;
    resolve(OpAdd, type(BasicFloat, 2), matrix(3, 3), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(context.infoLog, "(4): ERROR: '' :  unsupported matrix constructor requested (2x1)\n"
                               "(4): INTERNAL ERROR: Can't convert to matrix\n");

    // Not the first error: only the internal line.
    context.infoLog.clear();
    // Clearing the text does not make the context forget the earlier error, so the ordinary
    // message is held back this time and the internal one still appears.
    resolve(OpAdd, type(BasicFloat, 2), matrix(3, 3), ok);
    EXPECT_EQ(context.infoLog, "(4): INTERNAL ERROR: Can't convert to matrix\n");
}

TEST_F(TypeResolutionTest, Arrays)
{
    TShaderType a = type(BasicFloat);
    a.word.setArray(true);
    a.arraySize = 4;
    TShaderType b = a;
    b.arraySize = 5;
    bool ok = false;
    // Comparing two whole arrays gives a single bool, whereas comparing two bool2 vectors gives a
    // bool2.
    EXPECT_EQ(typeOf(resolve(OpEqual, a, a, ok)), "bool");
    EXPECT_TRUE(ok);
    resolve(OpAdd, a, a, ok);
    EXPECT_FALSE(ok);
    resolve(OpEqual, a, b, ok); // other size
    EXPECT_FALSE(ok);
    // An array against a single value is refused even though the element type is the same.
    resolve(OpEqual, a, type(BasicFloat), ok);
    EXPECT_FALSE(ok);
    AST_BinaryNode* assigned = resolve(OpAssign, a, a, ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(assigned->type.word.isArray());
    // The result of the assignment keeps the array flag and the size of 4, not just the element
    // type.
    EXPECT_EQ(assigned->type.arraySize, 4);
}

// The result takes over the operand's type whole, so a const float2 negated is a const float2. Not
// on an int is refused because resolveType converts nothing; addUnaryMath puts the conversion to
// bool in beforehand.
TEST_F(TypeResolutionTest, UnaryOperandKinds)
{
    const struct
    {
        int32_t op;
        uint32_t basic;
        bool ok;
    } cases[] = {
        {OpNegative, BasicFloat, true}, {OpNegative, BasicBool, false}, {OpPreIncrement, BasicInt, true},
        {OpPostDecrement, BasicBool, false}, {OpLogicalNot, BasicBool, true}, {OpLogicalNot, BasicInt, false},
        {OpBitwiseNot, BasicInt, true}, {OpBitwiseNot, BasicFloat, false}, {OpLength, BasicFloat, true},
        {OpLength, BasicInt, false},
    };
    for (const auto& c : cases) {
        TShaderType operandType = type(c.basic, 2, 1, false, QualConst);
        auto* node = new (pool) AST_UnaryNode(c.op, symbol("u", operandType), at4);
        EXPECT_EQ(node->resolveType(context), c.ok) << c.op << " " << c.basic;
        if (c.ok) {
            EXPECT_EQ(typeOf(node), formatTypeName(operandType)); // qualifier included
        }
    }
}

// A bool3 condition needs branches of three components, so each scalar branch is put into the
// float3 constructor, code 55.
TEST_F(TypeResolutionTest, VectorConditionWrapsBranchesAsFloat)
{
    AST_TypedNode* condition = symbol("c", type(BasicBool, 3));
    AST_TypedNode* yes = symbol("y", type(BasicFloat, 1, 1, false, QualConst));
    AST_TypedNode* no = symbol("n", type(BasicFloat));
    AST_SelectionNode* selection = TreeBuilder::addConditional(context, condition, yes, no, at4);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(typeOf(selection), "float3");
    EXPECT_EQ(aggregateOp(selection->trueBranch), 55);
    EXPECT_EQ(aggregateOp(selection->falseBranch), 55);
    // Each wrapper takes the qualifier of its own branch: the const one stays const, the other
    // does not become so.
    EXPECT_EQ(typeOf(selection->trueBranch), "const float3");
    EXPECT_EQ(typeOf(selection->falseBranch), "float3");

    // Branches of the condition's size stay as they are.
    AST_TypedNode* wide = symbol("w", type(BasicFloat, 3));
    AST_SelectionNode* same = TreeBuilder::addConditional(context, condition, wide, wide, at4);
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(same->trueBranch, wide);

    // With a vector condition and no false branch the node cannot be resolved, and the call has to
    // answer false without touching the null.
    auto* missing = new (pool) AST_SelectionNode(condition, wide, nullptr, at4);
    EXPECT_FALSE(missing->resolveVectorCondition(context));
}
} // namespace
