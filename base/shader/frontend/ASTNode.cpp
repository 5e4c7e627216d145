/*
 * Walks, copies and types the nodes of a shader syntax tree. The walk and the copy keep their
 * pending nodes in a vector instead of recursing, so a deep tree costs heap and not call stack.
 * Type resolution works out a node's type from the types of its children, so the children must be
 * resolved first. Where operand shapes differ it may replace a child with a constructor aggregate
 * from the context's pool, so child pointers read before the call can be out of date after it.
 * Failures come back as false, and only a failed matrix narrowing also writes to the log.
 */
#include "base/shader/frontend/ASTNode.h"

#include "base/shader/frontend/InfoLog.h"
#include "base/shader/frontend/ParseContext.h"
#include "base/shader/frontend/TreeBuilder.h"

#include <vector>

namespace
{
// The i-th child of a node in walk order, skipping null children; null past the last.
AST_Node* childInWalkOrder(AST_Node* node, size_t& cursor)
{
    // The cursor moves past each slot it inspects, so the caller repeats the call with the same
    // cursor to get the next child. For a selection with no true branch, the first call returns
    // the condition and leaves 1, the second skips slot 1, returns the false branch and leaves 3,
    // and the third returns null.
    AST_Node* slots[3] = {nullptr, nullptr, nullptr};
    size_t slotCount = 0;
    switch (node->getKind()) {
    case NodeKind::Binary: {
        auto* binary = static_cast<AST_BinaryNode*>(node);
        slots[0] = binary->left;
        slots[1] = binary->right;
        slotCount = 2;
        break;
    }
    case NodeKind::Unary:
        slots[0] = static_cast<AST_UnaryNode*>(node)->operand;
        slotCount = 1;
        break;
    case NodeKind::Aggregate: {
        auto& children = static_cast<AST_AggregateNode*>(node)->children;
        // An aggregate can have more children than the three slots hold, so the cursor indexes its
        // vector directly.
        while (cursor < children.size()) {
            AST_Node* child = children[cursor++];
            if (child != nullptr)
                return child;
        }
        return nullptr;
    }
    case NodeKind::Selection: {
        auto* selection = static_cast<AST_SelectionNode*>(node);
        slots[0] = selection->condition;
        slots[1] = selection->trueBranch;
        slots[2] = selection->falseBranch;
        slotCount = 3;
        break;
    }
    case NodeKind::Loop: {
        auto* loop = static_cast<AST_Loop*>(node);
        // The body comes before the increment, which is the order in which a loop runs them.
        slots[0] = loop->condition;
        slots[1] = loop->body;
        slots[2] = loop->increment;
        slotCount = 3;
        break;
    }
    case NodeKind::Branch:
        slots[0] = static_cast<AST_Branch*>(node)->expression;
        slotCount = 1;
        break;
    case NodeKind::Declaration:
        slots[0] = static_cast<AST_DeclarationNode*>(node)->declaration;
        slotCount = 1;
        break;
    case NodeKind::Symbol:
    case NodeKind::Constant:
        break;
    }
    while (cursor < slotCount) {
        AST_Node* child = slots[cursor++];
        if (child != nullptr)
            return child;
    }
    return nullptr;
}

// A missing hook counts as a true answer, so the walk goes on as if the node had been accepted.
// The visit flag is true for the call before the children and false for the call after them.
bool callHook(AST_Node* node, bool visit, AST_Traverser& t)
{
    switch (node->getKind()) {
    case NodeKind::Binary:
        return t.visitBinary == nullptr || t.visitBinary(visit, static_cast<AST_BinaryNode*>(node), &t);
    case NodeKind::Unary:
        return t.visitUnary == nullptr || t.visitUnary(visit, static_cast<AST_UnaryNode*>(node), &t);
    case NodeKind::Aggregate:
        return t.visitAggregate == nullptr || t.visitAggregate(visit, static_cast<AST_AggregateNode*>(node), &t);
    case NodeKind::Selection:
        return t.visitSelection == nullptr || t.visitSelection(visit, static_cast<AST_SelectionNode*>(node), &t);
    case NodeKind::Loop:
        return t.visitLoop == nullptr || t.visitLoop(visit, static_cast<AST_Loop*>(node), &t);
    case NodeKind::Branch:
        return t.visitBranch == nullptr || t.visitBranch(visit, static_cast<AST_Branch*>(node), &t);
    case NodeKind::Declaration:
        return t.visitDeclaration == nullptr ||
               t.visitDeclaration(visit, static_cast<AST_DeclarationNode*>(node), &t);
    case NodeKind::Symbol:
    case NodeKind::Constant:
        break;
    }
    return true;
}

// Symbols and constants answer false because the walk calls their hooks directly and never sends
// them through callHook.
bool hasHook(const AST_Node* node, const AST_Traverser& t)
{
    switch (node->getKind()) {
    case NodeKind::Binary: return t.visitBinary != nullptr;
    case NodeKind::Unary: return t.visitUnary != nullptr;
    case NodeKind::Aggregate: return t.visitAggregate != nullptr;
    case NodeKind::Selection: return t.visitSelection != nullptr;
    case NodeKind::Loop: return t.visitLoop != nullptr;
    case NodeKind::Branch: return t.visitBranch != nullptr;
    case NodeKind::Declaration: return t.visitDeclaration != nullptr;
    case NodeKind::Symbol:
    case NodeKind::Constant:
        break;
    }
    return false;
}

void copyType(const TShaderType& from, TShaderType& to, PoolAllocator& pool)
{
    // Only the type's contents are carried over. The location is cleared because a cloned node
    // does not keep the source position of its original.
    from.copyInto(to, pool);
    to.loc = SourceLoc{nullptr, 0};
}

// A copy of the node without its children (they are filled in by the caller).
AST_Node* shallowCopy(const AST_Node* node, PoolAllocator& pool)
{
    const SourceLoc none{nullptr, 0};
    switch (node->getKind()) {
    case NodeKind::Symbol: {
        // The id is kept, so the clone still stands for the same symbol as its source, while the
        // strings are copied into the target pool.
        auto* from = static_cast<const AST_SymbolNode*>(node);
        auto* copy = new (pool) AST_SymbolNode(from->id, copyPoolString(pool, from->name), none, {});
        copyType(from->type, copy->type, pool);
        copy->annotation = copyPoolString(pool, from->annotation);
        return copy;
    }
    case NodeKind::Constant: {
        auto* from = static_cast<const AST_ConstantNode*>(node);
        auto* copy = new (pool) AST_ConstantNode(pool, none, {});
        copyType(from->type, copy->type, pool);
        copy->values.assign(from->values.begin(), from->values.end());
        return copy;
    }
    case NodeKind::Binary: {
        auto* from = static_cast<const AST_BinaryNode*>(node);
        auto* copy = new (pool) AST_BinaryNode(from->op, nullptr, nullptr, none);
        copyType(from->type, copy->type, pool);
        return copy;
    }
    case NodeKind::Unary: {
        auto* from = static_cast<const AST_UnaryNode*>(node);
        auto* copy = new (pool) AST_UnaryNode(from->op, nullptr, none);
        copyType(from->type, copy->type, pool);
        return copy;
    }
    case NodeKind::Aggregate: {
        auto* from = static_cast<const AST_AggregateNode*>(node);
        auto* copy = new (pool) AST_AggregateNode(pool, from->op, none);
        copyType(from->type, copy->type, pool);
        copy->name = copyPoolString(pool, from->name);
        copy->secondName = copyPoolString(pool, from->secondName);
        copy->thirdName = copyPoolString(pool, from->thirdName);
        // The vector gets its final size at once. clone stores addresses of these elements as
        // slots, and growing the vector later would leave those addresses dangling. The null
        // entries also keep every child at its original index.
        copy->children.assign(from->children.size(), nullptr);
        return copy;
    }
    case NodeKind::Selection: {
        auto* from = static_cast<const AST_SelectionNode*>(node);
        auto* copy = new (pool) AST_SelectionNode(nullptr, nullptr, nullptr, none);
        copyType(from->type, copy->type, pool);
        return copy;
    }
    case NodeKind::Declaration: {
        auto* from = static_cast<const AST_DeclarationNode*>(node);
        auto* copy = new (pool) AST_DeclarationNode(nullptr, none, {});
        copyType(from->type, copy->type, pool);
        return copy;
    }
    case NodeKind::Loop:
        return new (pool) AST_Loop(static_cast<const AST_Loop*>(node)->kind, nullptr, nullptr, nullptr, none);
    case NodeKind::Branch:
        return new (pool) AST_Branch(static_cast<const AST_Branch*>(node)->flowOp, nullptr, none);
    }
    return nullptr;
}

// One pending copy: the node to duplicate and the place in the new tree where the pointer to the
// duplicate goes.
struct CloneTask
{
    const AST_Node* source;
    AST_Node** slot;
};

void pushChild(std::vector<CloneTask>& tasks, const AST_Node* source, AST_Node** slot)
{
    // A null child needs no task, because shallowCopy has already put null in the matching slot of
    // the copy.
    if (source != nullptr)
        tasks.push_back({source, slot});
}

uint32_t vectorConstructor(uint32_t basic, uint32_t size)
{
    // Each basic type has its own run of operator codes, offset by the vector size. Size 3 gives
    // 55 for float, 58 for bool and 61 for int, and for sizes 2 to 4 the three runs do not
    // overlap. Zero means there is no constructor, and callers treat it as failure.
    switch (basic) {
    case BasicFloat: return size + 52;
    case BasicInt: return size + 58;
    case BasicBool: return size + 55;
    default: return 0;
    }
}

uint32_t scalarConstructor(uint32_t basic)
{
    // Zero again means there is no constructor for this type.
    switch (basic) {
    case BasicFloat: return OpConstructFloat;
    case BasicInt: return OpConstructInt;
    case BasicBool: return OpConstructBool;
    default: return 0;
    }
}

TShaderType boolScalar()
{
    TShaderType type;
    type.word = TypeWord::make(BasicBool, QualTemporary);
    return type;
}

// A constructor aggregate around one operand.
AST_AggregateNode* wrapInConstructor(ParseContext& context, int32_t code, AST_Node* operand, const SourceLoc& loc,
                                     const TShaderType& type)
{
    auto* wrapper = new (*context.pool) AST_AggregateNode(*context.pool, code, loc, type);
    wrapper->children.push_back(operand);
    return wrapper;
}

void reportCantConvertToMatrix(ParseContext& context, const SourceLoc& loc)
{
    appendInfoMessage(context.infoLog, InfoInternalError, "Can't convert to matrix", loc.name, loc.line);
}

bool sameMembers(const TTypeList* a, const TTypeList* b)
{
    // One shared list is the common quick case, and it also covers two types that have no members,
    // where both pointers are null.
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr || a->size() != b->size())
        return false;
    for (size_t i = 0; i < a->size(); ++i) {
        const TTypeMember& ma = (*a)[i];
        const TTypeMember& mb = (*b)[i];
        // XOR leaves a bit set wherever the two words differ, and the mask drops the qualifier
        // bits, so a const and a temporary member of the same shape still match.
        if (((ma.type.word.bits ^ mb.type.word.bits) & ~(TypeWord::QualifierMask << TypeWord::QualifierShift)) != 0)
            return false;
        // Nested structures are compared by list address and not member by member, so two separate
        // but identical nested lists count as different.
        if (ma.type.members != mb.type.members)
            return false;
        // Names are dereferenced only when both exist; otherwise the members match only if both
        // are unnamed.
        const bool namesEqual = (ma.name == nullptr || mb.name == nullptr) ? ma.name == mb.name : *ma.name == *mb.name;
        if (!namesEqual)
            return false;
    }
    return true;
}
} // namespace

// The type name is not compared, so two structures with matching member lists are the same type
// here even if they are named differently.
bool sameTypeIgnoringQualifier(const TShaderType& a, const TShaderType& b)
{
    constexpr uint32_t qualifierBits = TypeWord::QualifierMask << TypeWord::QualifierShift;
    if (((a.word.bits ^ b.word.bits) & ~qualifierBits) != 0)
        return false;
    if (a.word.isArray() && a.arraySize != b.arraySize)
        return false;
    return sameMembers(a.members, b.members);
}

int64_t componentsPerElement(TShaderType& type)
{
    // A structure's count comes from its members. Otherwise it is rows times columns, so a matrix
    // of size 4 with 3 columns gives 12, and a vector of size 3 gives 3. The array length plays no
    // part in that product.
    if (type.word.basicType() == BasicStruct)
        return type.componentCount();
    return int64_t(type.word.size()) * (type.word.isMatrix() ? type.word.columns() : 1);
}

// --- walk and copy -----------------------------------------------------------------------

bool AST_Node::traverse(AST_Traverser& traverser)
{
    // A node whose children are still being walked. The cursor says where childInWalkOrder
    // resumes, and raised records whether this node added to the traverser's depth, so that
    // leaving it undoes exactly what entering it did.
    struct Frame
    {
        AST_Node* node;
        size_t cursor;
        bool raised;
    };
    std::vector<Frame> stack;
    bool result = true;

    // Symbols and constants are finished here and never reach the stack, so their hooks run once
    // whatever callBefore and callAfter say.
    auto enter = [&](AST_Node* node) {
        const NodeKind kind = node->getKind();
        if (kind == NodeKind::Symbol) {
            if (traverser.visitSymbol != nullptr)
                traverser.visitSymbol(static_cast<AST_SymbolNode*>(node), &traverser);
            return true;
        }
        if (kind == NodeKind::Constant) {
            if (traverser.visitConstant != nullptr)
                traverser.visitConstant(static_cast<AST_ConstantNode*>(node), &traverser);
            return true;
        }
        // A false answer means the node is not pushed, so its children and its second hook call
        // are both skipped. For a child the walk then goes on with the next sibling; for the root
        // the whole traversal returns false.
        if (traverser.callBefore && hasHook(node, traverser) && !callHook(node, true, traverser))
            return false;
        // A declaration does not count as a level, so the symbol or initialiser below it is seen
        // at the declaration's own depth.
        const bool raise = kind != NodeKind::Declaration;
        if (raise)
            ++traverser.depth;
        stack.push_back({node, 0, raise});
        return true;
    };

    if (!enter(this))
        return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        // The cursor has to advance inside the frame before enter runs, because enter may push and
        // reallocate the stack, after which top is no longer valid. The continue makes sure top is
        // fetched again.
        if (AST_Node* child = childInWalkOrder(top.node, top.cursor)) {
            enter(child);
            continue;
        }
        // The frame is copied because popping destroys the element that top refers to.
        Frame done = top;
        stack.pop_back();
        // Depth is lowered before the second hook call, so both calls for a node see the same
        // depth.
        if (done.raised)
            --traverser.depth;
        bool answer = true;
        if (traverser.callAfter && hasHook(done.node, traverser))
            answer = callHook(done.node, false, traverser);
        // The stack is empty only once the root has been popped, so the answers of inner nodes are
        // dropped and only the root's decides the result.
        if (stack.empty())
            result = answer;
    }
    return result;
}

AST_Node* AST_Node::clone(PoolAllocator& pool) const
{
    // The root is treated like any other child by giving it a local variable as its slot. Tasks
    // come off in last-in, first-out order, which does not matter because each one carries its own
    // destination.
    AST_Node* root = nullptr;
    std::vector<CloneTask> tasks;
    tasks.push_back({this, &root});
    while (!tasks.empty()) {
        const CloneTask task = tasks.back();
        tasks.pop_back();
        AST_Node* copy = shallowCopy(task.source, pool);
        *task.slot = copy;
        switch (task.source->getKind()) {
        case NodeKind::Binary: {
            auto* from = static_cast<const AST_BinaryNode*>(task.source);
            auto* to = static_cast<AST_BinaryNode*>(copy);
            pushChild(tasks, from->left, &to->left);
            pushChild(tasks, from->right, &to->right);
            break;
        }
        case NodeKind::Unary:
            pushChild(tasks, static_cast<const AST_UnaryNode*>(task.source)->operand,
                      &static_cast<AST_UnaryNode*>(copy)->operand);
            break;
        case NodeKind::Aggregate: {
            auto* from = static_cast<const AST_AggregateNode*>(task.source);
            auto* to = static_cast<AST_AggregateNode*>(copy);
            for (size_t i = 0; i < from->children.size(); ++i)
                pushChild(tasks, from->children[i], &to->children[i]);
            break;
        }
        case NodeKind::Selection: {
            auto* from = static_cast<const AST_SelectionNode*>(task.source);
            auto* to = static_cast<AST_SelectionNode*>(copy);
            pushChild(tasks, from->condition, &to->condition);
            pushChild(tasks, from->trueBranch, &to->trueBranch);
            pushChild(tasks, from->falseBranch, &to->falseBranch);
            break;
        }
        case NodeKind::Declaration:
            pushChild(tasks, static_cast<const AST_DeclarationNode*>(task.source)->declaration,
                      &static_cast<AST_DeclarationNode*>(copy)->declaration);
            break;
        case NodeKind::Loop: {
            auto* from = static_cast<const AST_Loop*>(task.source);
            auto* to = static_cast<AST_Loop*>(copy);
            pushChild(tasks, from->condition, &to->condition);
            pushChild(tasks, from->increment, &to->increment);
            pushChild(tasks, from->body, &to->body);
            break;
        }
        case NodeKind::Branch:
            pushChild(tasks, static_cast<const AST_Branch*>(task.source)->expression,
                      &static_cast<AST_Branch*>(copy)->expression);
            break;
        case NodeKind::Symbol:
        case NodeKind::Constant:
            break;
        }
    }
    return root;
}

// --- type resolution ---------------------------------------------------------------------

bool AST_UnaryNode::resolveType(ParseContext&)
{
    // A child that is not a typed node has no type to work from, so resolution fails and leaves
    // this node's type as it was.
    AST_TypedNode* typed = operand != nullptr ? operand->toTyped() : nullptr;
    if (typed == nullptr)
        return false;
    const uint32_t basic = typed->basicType();
    bool allowed;
    switch (op) {
    case OpNegative:
    case OpPostIncrement:
    case OpPostDecrement:
    case OpPreIncrement:
    case OpPreDecrement:
        allowed = basic != BasicBool;
        break;
    case OpLogicalNot:
        allowed = basic == BasicBool;
        break;
    case OpBitwiseNot:
        allowed = basic == BasicInt;
        break;
    // The operators not listed above accept only float operands.
    default:
        allowed = basic == BasicFloat;
        break;
    }
    if (!allowed)
        return false;
    // The whole type is taken over, qualifier included, so negating a const operand gives a const
    // result.
    type = typed->type;
    return true;
}

// Works out the result type and, where shapes differ, wraps the left or right operand in a
// constructor. A false return does not undo a wrap that was already made: narrowing can succeed
// and a mismatch of basic types can still fail the node afterwards.
bool AST_BinaryNode::resolveType(ParseContext& context)
{
    AST_TypedNode* leftTyped = left != nullptr ? left->toTyped() : nullptr;
    AST_TypedNode* rightTyped = right != nullptr ? right->toTyped() : nullptr;
    if (leftTyped == nullptr || rightTyped == nullptr)
        return false;
    // These are copies because the operands may be replaced below. L and R keep describing the
    // original operands, while leftTyped and rightTyped follow the replacements.
    const TShaderType L = leftTyped->type;
    const TShaderType R = rightTyped->type;
    const bool assignment = isAssignmentOperator(op);

    if ((L.word.isArray() || R.word.isArray()) && !sameTypeIgnoringQualifier(L, R))
        return false;

    // The result starts from the left operand's word as a non-array temporary, and the branches
    // below adjust or replace it.
    type = TShaderType();
    type.word = L.word;
    type.word.setQualifier(QualTemporary);
    type.word.setArray(false);

    if (L.word.isArray()) {
        // Whole arrays can only be compared, which gives a single bool, or assigned, which gives
        // the left array type. Any other operator fails.
        if (op == OpEqual || op == OpNotEqual) {
            type = boolScalar();
            return true;
        }
        if (op == OpAssign) {
            type.word.setArray(true);
            type.arraySize = L.arraySize;
            type.maxArraySize = L.maxArraySize;
            type.members = L.members;
            type.typeName = L.typeName;
            return true;
        }
        return false;
    }

    if (isScalarType(L.word) && isScalarType(R.word)) {
        const uint32_t lb = L.word.basicType(), rb = R.word.basicType();
        // This and the tests like it compare operators as ranges, so they depend on the order of
        // the operator enumerators. An enumerator inserted inside a range joins that group.
        if ((op >= OpRightShift && op <= OpXor) && (lb != BasicInt || rb != BasicInt))
            return false;
        if (op >= OpLogicalOr && op <= OpLogicalAnd) {
            if (lb != BasicBool || rb != BasicBool)
                return false;
            type = boolScalar();
            return true;
        }
        if (op == OpEqual || op == OpNotEqual || (op >= OpLess && op <= OpGreaterEqual)) {
            type = boolScalar();
            return true;
        }
        if ((op >= OpAndAssign && op <= OpRightShiftAssign) && (lb != BasicInt || rb != BasicInt))
            return false;
        if (lb != rb || L.word.isMatrix() != R.word.isMatrix())
            return false;
        // The word alone does not tell one structure from another, so the member list and type
        // name are carried over too, and an assignment needs matching members.
        if (lb == BasicStruct) {
            type.members = L.members;
            type.typeName = L.typeName;
            if (assignment && !sameMembers(L.members, R.members))
                return false;
        }
        return true;
    }

    // The target shape.
    uint32_t size, columns;
    // A scalar adopts the other operand's shape. Otherwise the operand that is no larger in both
    // dimensions sets the target. Size 4 with 2 columns against size 3 with 3 columns fails,
    // because neither fits inside the other.
    if (isScalarType(L.word)) {
        size = R.word.size();
        columns = R.word.columns();
    } else if (isScalarType(R.word)) {
        size = L.word.size();
        columns = L.word.columns();
    } else if (L.word.size() <= R.word.size() && L.word.columns() <= R.word.columns()) {
        size = L.word.size();
        columns = L.word.columns();
    } else if (R.word.size() <= L.word.size() && R.word.columns() <= L.word.columns()) {
        size = R.word.size();
        columns = R.word.columns();
    } else {
        return false;
    }

    // At most one side is narrowed, since the target is always one operand's own shape. For a
    // float vector of size 4 plus one of size 3, the target is 3 and the left operand is wrapped
    // with code 55. An assignment cannot do this, because its left side is the destination and a
    // constructor result cannot be stored to.
    if (L.word.size() > size || L.word.columns() > columns) {
        // Narrow the left operand to the right's shape.
        if (assignment)
            return false;
        int32_t code;
        if (L.word.isMatrix()) {
            code = TreeBuilder::matrixConstructorOperator(context, R, location);
            if (code == 0) {
                reportCantConvertToMatrix(context, location);
                return false;
            }
        } else {
            code = L.word.size() < 2 ? 0 : int32_t(vectorConstructor(R.word.basicType(), size));
            if (code == 0)
                return false;
        }
        TShaderType narrowed;
        narrowed.word = TypeWord::make(L.word.basicType(), QualTemporary, R.word.size(), R.word.columns(),
                                       L.word.isMatrix());
        left = wrapInConstructor(context, code, left, leftTyped->location, narrowed);
        leftTyped = left->toTyped();
        type.word.setSize(R.word.size());
        type.word.setColumns(R.word.columns());
        type.word.setBasicType(narrowed.word.basicType());
        type.word.setMatrix(narrowed.word.isMatrix());
    } else if (R.word.size() > size || R.word.columns() > columns) {
        // Narrowing the right operand is allowed for assignments too: storing a float vector of
        // size 4 into one of size 3 wraps the source with code 55 and drops the extra component.
        int32_t code;
        if (R.word.isMatrix()) {
            code = TreeBuilder::matrixConstructorOperator(context, L, location);
            if (code == 0) {
                reportCantConvertToMatrix(context, location);
                return false;
            }
        } else {
            code = R.word.size() < 2 ? 0 : int32_t(vectorConstructor(L.word.basicType(), size));
            if (code == 0)
                return false;
        }
        TShaderType narrowed;
        narrowed.word = TypeWord::make(R.word.basicType(), QualTemporary, L.word.size(), L.word.columns(),
                                       R.word.isMatrix());
        right = wrapInConstructor(context, code, right, rightTyped->location, narrowed);
        rightTyped = right->toTyped();
    }

    // Checks the operands as they stand after any wrapping. It captures size and columns by
    // reference, so later changes to them show up in the type it builds. Passing 0 keeps the
    // operands' basic type.
    const auto arithmeticResult = [&](uint32_t resultBasic) {
        const TShaderType& l = leftTyped->type;
        const TShaderType& r = rightTyped->type;
        // A matrix combines only with a scalar or another matrix here; pairing it with a vector
        // fails.
        if (!l.word.isMatrix()) {
            if (r.word.isMatrix() && !isScalarType(l.word))
                return false;
        } else if (!isScalarType(r.word) && !r.word.isMatrix()) {
            return false;
        }
        if (l.word.basicType() != r.word.basicType())
            return false;
        const bool matrix = l.word.isMatrix() || r.word.isMatrix();
        type = TShaderType();
        type.word = TypeWord::make(resultBasic == 0 ? l.word.basicType() : resultBasic, QualTemporary, size, columns,
                                   matrix);
        return true;
    };

    bool ok;
    if ((op >= OpAdd && op <= OpXor) || (op >= OpAddAssign && op <= OpRightShiftAssign)) {
        ok = arithmeticResult(0);
    } else if (op == OpEqual || op == OpNotEqual || (op >= OpLess && op <= OpGreaterEqual)) {
        // Comparison works per component, so comparing two float vectors of size 3 gives a bool
        // vector of size 3.
        ok = arithmeticResult(BasicBool);
    } else if (op == OpAssign) {
        // Shapes can still differ here when one side is a scalar, since scalars are not narrowed
        // above. A scalar stored into a float vector of size 4 is wrapped with code 56, and a
        // vector stored into a scalar goes through the scalar constructor.
        const TShaderType& r = rightTyped->type;
        if (L.word.size() != r.word.size() || L.word.columns() != r.word.columns() ||
            L.word.isMatrix() != r.word.isMatrix()) {
            int32_t code;
            if (L.word.isMatrix())
                code = TreeBuilder::matrixConstructorOperator(context, L, location);
            else if (L.word.size() < 2)
                code = int32_t(scalarConstructor(L.word.basicType()));
            else
                code = int32_t(vectorConstructor(L.word.basicType(), L.word.size()));
            if (code == 0)
                return false;
            TShaderType converted = L;
            // A const source stays const after the conversion, so the wrapper does not lose that
            // property.
            converted.word.setQualifier(r.word.qualifier() == QualConst ? QualConst : QualTemporary);
            right = wrapInConstructor(context, code, right, rightTyped->location, converted);
            rightTyped = right->toTyped();
            // With a scalar destination the target was taken from the vector on the right. Without
            // this reset the result would keep that larger shape and fail the assignment check
            // below.
            size = L.word.size();
            columns = L.word.columns();
        }
        ok = arithmeticResult(0);
    } else {
        ok = false;
    }
    if (!ok)
        return false;

    if (assignment) {
        // The result must have exactly the destination's type. This rejects a compound assignment
        // that would widen it: adding a vector of size 3 to a scalar gives size 3, which does not
        // match size 1.
        TShaderType expected = L;
        expected.arraySize = 0;
        if (!sameTypeIgnoringQualifier(type, expected) || L.word.isArray())
            return false;
        type.members = L.members;
        type.typeName = L.typeName;
    }
    return true;
}

// Makes both branches match the width of a vector condition. It returns true when there is nothing
// to do, including for a missing or non-vector condition, and false only when a branch has no
// type.
bool AST_SelectionNode::resolveVectorCondition(ParseContext& context)
{
    AST_TypedNode* typedCondition = condition != nullptr ? condition->toTyped() : nullptr;
    if (typedCondition == nullptr || !typedCondition->type.word.isVector())
        return true;
    AST_TypedNode* typedTrue = trueBranch != nullptr ? trueBranch->toTyped() : nullptr;
    AST_TypedNode* typedFalse = falseBranch != nullptr ? falseBranch->toTyped() : nullptr;
    if (typedTrue == nullptr || typedFalse == nullptr)
        return false;
    const uint32_t size = typedCondition->type.word.size();
    if (typedTrue->type.word.size() == size && typedFalse->type.word.size() == size)
        return true;

    // Both branches are wrapped, even one that already has the right size, and the node becomes a
    // float vector as wide as the condition.
    type = TShaderType();
    type.word = TypeWord::make(BasicFloat, QualTemporary, size, 1);
    const auto wrap = [&](AST_TypedNode* branch) {
        TShaderType wrapperType;
        // Constness is decided for each branch separately, so one const branch does not make the
        // other const.
        wrapperType.word = TypeWord::make(BasicFloat, branch->qualifier() == QualConst ? QualConst : QualTemporary,
                                          size, 1);
        // With a condition of size 3 this gives 55, the same code vectorConstructor returns for a
        // float vector of that size.
        return wrapInConstructor(context, int32_t(size + 52), branch, branch->location, wrapperType);
    };
    trueBranch = wrap(typedTrue);
    falseBranch = wrap(typedFalse);
    return true;
}
