/*
 * Turns the syntax tree of one shader function into register instructions in an IRProgram. The
 * CodeTraverser hooks unpack a node and call a handler; the handlers walk the children themselves
 * and emit into the list m_current points at. Results travel on the m_values stack: a handler
 * pushes an OperandValue, its parent pops it, and materialize turns it into a register when the
 * content is needed. m_contextDepth tells whether a value is wanted, m_lvalue whether a location
 * is being walked. generateFunction sets this state up, runs the walk and clears it; an error sets
 * m_failed and lets the walk go on.
 */
#include "base/shader/codegen/CreateIR.h"

#include "base/log/LogManager.h"
#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/IRType.h"

#include <memory>
#include <string>

namespace
{
// Handlers recurse through the walk; past this nesting the machine stack is at risk.
constexpr uint32_t MaxNesting = 1500;

// Opcodes by operation class and column (float, double, int, bool); NOP marks none.
constexpr uint32_t None = IROp::NOP;
// Rows stand in the order of OpClass, so a new class needs its row at the same place: ClassAdd is
// 1, and row 1 holds the ADD opcodes.
constexpr uint32_t ClassOpcodes[19][4] = {
    {None, None, None, None},
    {IROp::ADDf, IROp::ADDd, IROp::ADDi, None},
    {IROp::SUBf, IROp::SUBd, IROp::SUBi, None},
    {IROp::MULf, IROp::MULd, IROp::MULi, None},
    {IROp::DIVf, IROp::DIVd, IROp::DIVi, None},
    {IROp::MODf, IROp::MODd, IROp::MODi, None},
    {IROp::NEGf, IROp::NEGd, IROp::NEGi, None},
    {None, None, IROp::ANDi, IROp::ANDb},
    {None, None, IROp::ORi, IROp::ORb},
    {None, None, IROp::XORi, IROp::XORb},
    {None, None, IROp::NOTi, IROp::NOTb},
    {None, None, IROp::SHLi, None},
    {None, None, IROp::SHRi, None},
    {IROp::CMPEQf, IROp::CMPEQd, IROp::CMPEQi, IROp::CMPEQb},
    {IROp::CMPNEf, IROp::CMPNEd, IROp::CMPNEi, IROp::CMPNEb},
    {IROp::CMPLTf, IROp::CMPLTd, IROp::CMPLTi, IROp::CMPLTb},
    {IROp::CMPLEf, IROp::CMPLEd, IROp::CMPLEi, IROp::CMPLEb},
    {IROp::CMPGTf, IROp::CMPGTd, IROp::CMPGTi, IROp::CMPGTb},
    {IROp::CMPGEf, IROp::CMPGEd, IROp::CMPGEi, IROp::CMPGEb},
};

// Used as the row index into ClassOpcodes; the 19 enumerators, counted from ClassNone = 0, match
// its 19 rows.
enum OpClass : uint32_t
{
    ClassNone, ClassAdd, ClassSub, ClassMul, ClassDiv, ClassMod, ClassNeg, ClassAnd, ClassOr, ClassXor,
    ClassNot, ClassShl, ClassShr, ClassEq, ClassNe, ClassLt, ClassLe, ClassGt, ClassGe,
};

// None means the operation does not exist for that type, and callers turn it into an error.
// ClassShl with BasicInt gives SHLi, with BasicFloat None. opClass is not range checked, so it has
// to be an OpClass value.
uint32_t classOpcode(uint32_t opClass, uint32_t basic)
{
    // The double column is never chosen: no keyword gives double.
    switch (basic) {
    case BasicFloat: return ClassOpcodes[opClass][0];
    case BasicInt: return ClassOpcodes[opClass][2];
    case BasicBool: return ClassOpcodes[opClass][3];
    default: return None;
    }
}

// A compound assignment shares the class of its plain operator: a += b and a + b both give
// ClassAdd, and it is storeTo that adds the write back.
uint32_t binaryClass(int32_t op)
{
    switch (op) {
    case OpAdd: case OpAddAssign: return ClassAdd;
    case OpSub: case OpSubAssign: return ClassSub;
    case OpMul: case OpMulAssign: return ClassMul;
    case OpDiv: case OpDivAssign: return ClassDiv;
    case OpMod: case OpModAssign: return ClassMod;
    case OpRightShift: case OpRightShiftAssign: return ClassShr;
    case OpLeftShift: case OpLeftShiftAssign: return ClassShl;
    case OpAnd: case OpAndAssign: return ClassAnd;
    case OpOr: case OpOrAssign: return ClassOr;
    case OpXor: case OpXorAssign: return ClassXor;
    case OpEqual: case OpVectorEqual: return ClassEq;
    case OpNotEqual: case OpVectorNotEqual: return ClassNe;
    case OpLess: return ClassLt;
    case OpGreater: return ClassGt;
    case OpLessEqual: return ClassLe;
    case OpGreaterEqual: return ClassGe;
    default: return ClassNone;
    }
}

// MOV doubles as a marker: storeTo takes it as a plain overwrite, and onBinary takes it as the
// comma operator, whose result is the right operand.
uint32_t binaryOpcode(int32_t op, uint32_t basic)
{
    switch (op) {
    case OpComma: case OpAssign: return IROp::MOV;
    // The logical operators have one opcode each and do not look at basic; the other operators
    // pick theirs by the operand type.
    case OpLogicalOr: return IROp::ORb;
    case OpLogicalXor: return IROp::XORb;
    case OpLogicalAnd: return IROp::ANDb;
    default: break;
    }
    const uint32_t opClass = binaryClass(op);
    return opClass == ClassNone ? None : classOpcode(opClass, basic);
}

// An untyped node counts as void, for which classOpcode has no opcode. Unlike typeOf, this needs a
// node that is not null.
uint32_t basicOf(const AST_Node* node)
{
    AST_TypedNode* typed = const_cast<AST_Node*>(node)->toTyped();
    return typed != nullptr ? typed->basicType() : BasicVoid;
}

// Copies by length, so the text need not end in a zero; null gives an empty string.
std::string poolText(const PoolString* text)
{
    return text != nullptr ? std::string(text->data(), text->size()) : std::string();
}
} // namespace

// ---- CodeTraverser ----

struct CodeTraverser::NodeScope
{
    // A hook creates one of these on its stack before anything else. Handlers such as onConversion
    // read currentNode after walking a child, so each nested visit has to put the former node
    // back.
    NodeScope(CodeTraverser& t, AST_Node* node) : traverser(t), previous(t.currentNode)
    {
        traverser.currentNode = node;
        ++traverser.m_nesting;
    }
    // Runs on each way out of a hook, also when admit refused the node, so the nesting count stays
    // in balance.
    ~NodeScope()
    {
        traverser.currentNode = previous;
        --traverser.m_nesting;
    }
    // False when the handler must not run.
    bool admit(AST_Node* node)
    {
        // The constructor has already counted this node: nesting 1500 is still admitted and 1501
        // is refused, together with the whole subtree below it.
        if (traverser.m_nesting > MaxNesting) {
            traverser.onTooDeep();
            return false;
        }
        // Without a filter each node passes; with one, acceptNode decides, and a refused node
        // leaves no value on the stack.
        return !traverser.filter || traverser.acceptNode(node);
    }

    CodeTraverser& traverser;
    AST_Node* previous;
};

// Installs the static hooks in the slots of the base traverser. The hooks ignore their leading
// bool and return false once the handler has walked the children. Calling them a second time after
// the children would emit the same code twice, hence callAfter is false.
CodeTraverser::CodeTraverser()
{
    visitDeclaration = &hookDeclaration;
    visitSymbol = &hookSymbol;
    visitConstant = &hookConstant;
    visitBinary = &hookBinary;
    visitUnary = &hookUnary;
    visitSelection = &hookSelection;
    visitAggregate = &hookAggregate;
    visitLoop = &hookLoop;
    visitBranch = &hookBranch;
    depth = 0;
    callBefore = true;
    callAfter = false;
    ownerFlag = true;
}

// A null node is skipped and pushes nothing, so a handler that pops a value afterwards gets the
// placeholder from popValue and the function fails.
void CodeTraverser::traverse(AST_Node* node)
{
    if (node != nullptr)
        node->traverse(*this);
}

// Two shapes count as a declaration: a binary node with the symbol on the left and the initializer
// on the right, or a bare symbol. With no symbol found, onDeclaration is not called.
bool CodeTraverser::hookDeclaration(bool, AST_DeclarationNode* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (!scope.admit(node))
        return false;
    AST_Node* declaration = node->declaration;
    AST_SymbolNode* symbol = nullptr;
    AST_TypedNode* initializer = nullptr;
    if (declaration != nullptr && declaration->toBinary() != nullptr) {
        symbol = declaration->toBinary()->left != nullptr ? declaration->toBinary()->left->toSymbol() : nullptr;
        initializer = declaration->toBinary()->right != nullptr ? declaration->toBinary()->right->toTyped() : nullptr;
    } else if (declaration != nullptr) {
        symbol = declaration->toSymbol();
    }
    if (symbol != nullptr)
        self.onDeclaration(node->type, symbol, initializer);
    return false;
}

void CodeTraverser::hookSymbol(AST_SymbolNode* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (scope.admit(node))
        self.onSymbol(node);
}

void CodeTraverser::hookConstant(AST_ConstantNode* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (scope.admit(node))
        self.onConstant(node->values);
}

namespace
{
// Reads the first cell of a constant node as an integer: a float is cut towards zero (2.7 gives
// 2), a bool gives 0 or 1. A null node, another kind of node or an empty constant gives 0.
int32_t constantValue(AST_Node* node)
{
    AST_ConstantNode* constantNode = node != nullptr ? node->toConstant() : nullptr;
    if (constantNode == nullptr || constantNode->values.empty())
        return 0;
    const ConstantCell& cell = constantNode->values[0];
    return cell.kind == BasicFloat ? static_cast<int32_t>(cell.f) : cell.kind == BasicBool ? (cell.b ? 1 : 0) : cell.i;
}
} // namespace

// Splits the dereference operators from the arithmetic ones. Swizzle, member and constant index
// have their right side read here as constants, so no instructions are emitted for it; the right
// side of an indirect index goes on as a node, to be evaluated.
bool CodeTraverser::hookBinary(bool, AST_BinaryNode* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (!scope.admit(node))
        return false;
    switch (node->op) {
    case OpVectorSwizzle: {
        // Constants 0 and 2 give components {0, 2, 0, 0} with a count of 2. A fifth child and
        // those after it are ignored, which keeps the writes inside the array.
        uint32_t components[4] = {};
        uint32_t count = 0;
        AST_AggregateNode* list = node->right != nullptr ? node->right->toAggregate() : nullptr;
        if (list != nullptr)
            for (AST_Node* child : list->children)
                if (count < 4)
                    components[count++] = static_cast<uint32_t>(constantValue(child));
        self.onSwizzle(node->left, components, count);
        break;
    }
    case OpStructMember:
        // A negative constant becomes a huge unsigned number here and then fails the range test in
        // onMemberSelect.
        self.onMemberSelect(node->left, static_cast<uint32_t>(constantValue(node->right)));
        break;
    case OpIndexDirect:
        self.onConstantIndex(node->left, constantValue(node->right));
        break;
    case OpIndexIndirect:
        self.onIndex(node->left, node->right);
        break;
    default:
        self.onBinary(node->op, node->type, node->left, node->right);
        break;
    }
    return false;
}

bool CodeTraverser::hookUnary(bool, AST_UnaryNode* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (!scope.admit(node))
        return false;
    // Postfix operators go their own way because their result is the old value; the prefix forms
    // stay in onUnary with the other operators.
    if (node->op == OpPostIncrement || node->op == OpPostDecrement)
        self.onPostfix(node->op, node->operand);
    else
        self.onUnary(node->op, node->type, node->operand);
    return false;
}

bool CodeTraverser::hookSelection(bool, AST_SelectionNode* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (!scope.admit(node))
        return false;
    // An if statement and the ?: operator share this node. Void with a scalar type word marks the
    // statement; the basic type alone does not settle it, so a void basic type on a non-scalar
    // word still counts as a value.
    if (node->basicType() == BasicVoid && isScalarType(node->type.word))
        self.onIf(node->condition, node->trueBranch, node->falseBranch);
    else
        self.onConditional(node->condition, node->trueBranch, node->falseBranch);
    return false;
}

bool CodeTraverser::hookAggregate(bool, AST_AggregateNode* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (!scope.admit(node))
        return false;
    // Both operators hold a list of statements; only OpScope asks for a symbol scope of its own in
    // any case.
    if (node->op == OpSequence || node->op == OpScope)
        self.onSequence(node->children, node->op == OpScope);
    else if (node->op >= OpConstructInt && node->op <= OpConstructMatrix4x4 && node->children.size() == 1)
        self.onConversion(node->op, node->children[0]);
    else if (node->op == OpFunctionCall)
        self.onCall(node->secondName, node->name, node->children);
    else
        self.onAggregate(node->op, node->children);
    return false;
}

bool CodeTraverser::hookLoop(bool, AST_Loop* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (!scope.admit(node))
        return false;
    if (node->kind == AST_Loop::For)
        self.onForLoop(node->condition, node->increment, node->body);
    else if (node->kind == AST_Loop::While)
        self.onWhileLoop(node->condition, node->body);
    else
        self.onDoWhileLoop(node->body, node->condition);
    return false;
}

bool CodeTraverser::hookBranch(bool, AST_Branch* node, AST_Traverser* traverser)
{
    auto& self = static_cast<CodeTraverser&>(*traverser);
    NodeScope scope(self, node);
    if (scope.admit(node))
        self.onBranch(node->flowOp, node->expression);
    return false;
}

// ---- CreateIR: state and values ----

CreateIR::CreateIR(SymbolTable& symbols, uint8_t* usedBuiltins, IRTypeRegistry& context)
    : m_symbols(symbols), m_usedBuiltins(usedBuiltins), m_context(context)
{
}

CreateIR::~CreateIR() = default;

// Logs and marks the function as failed, but does not stop the walk, so one run can report several
// errors. generateFunction gives null at its end if the mark is set.
void CreateIR::error(const char* text)
{
    // Written whole: a message carries a name of any length.
    const std::string line = std::string("Code generation error: ") + text + "\n";
    LogManager::getInstance().writeError(line.c_str(), static_cast<uint32_t>(line.size()));
    m_failed = true;
}

// The refused subtree emits no code, yet its parent may still pop a value for it, so one
// placeholder is pushed in its place.
void CreateIR::onTooDeep()
{
    error("expression nests too deeply");
    pushValue(plain(placeholder()));
}

// Describes a whole register with no indices. The type comes from the register itself, so
// m_program has to be set and reg must be a register, not a constant operand.
OperandValue CreateIR::plain(uint32_t reg) const
{
    OperandValue value;
    value.reg = reg;
    value.type = m_program->getRegisterType(reg);
    return value;
}

// Never fails outwards: on an empty stack the caller gets a usable void register and goes on. No
// message is logged in that case; only the mark makes the function come out as null.
OperandValue CreateIR::popValue()
{
    if (m_values.empty()) {
        // A handler found no value (only after an earlier error or a malformed tree).
        m_failed = true;
        return plain(placeholder());
    }
    OperandValue value = m_values.back();
    m_values.pop_back();
    return value;
}

uint32_t CreateIR::newRegister(const IRType* type, const char* name)
{
    return m_program->addRegister(type, name);
}

// Null and untyped nodes give the void type, so callers can pass a child without testing it first.
const IRType* CreateIR::typeOf(const AST_Node* node)
{
    AST_TypedNode* typed = node != nullptr ? const_cast<AST_Node*>(node)->toTyped() : nullptr;
    return typed != nullptr ? m_context.typeOf(typed->type) : m_context.basicType(BasicVoid);
}

// Stores the value in the program and returns the operand that stands for it. Such operands go
// where a register number can go as a source, as in the increment of a loop counter by one.
uint32_t CreateIR::constant(const IRValue& value)
{
    return constantOperand(m_program->addConstantValue(value));
}

// A void register for use after an error. It keeps the value stack and the operand numbers valid
// until generateFunction drops the program.
uint32_t CreateIR::placeholder()
{
    return newRegister(m_context.basicType(BasicVoid));
}

// A handler pushes its result before it leaves, so the result reaches a parent only while an outer
// context is still open. Leaving the outermost one clears the stack: the value that a statement
// such as a = b; pushes has no taker and would otherwise pile up.
void CreateIR::leaveContext()
{
    if (m_contextDepth > 0)
        --m_contextDepth;
    if (m_contextDepth == 0)
        m_values.clear();
}

// Operands go out as the result, the extras, the base register and then its indices. IRAppend as
// result means there is none. Storing register 7 through register 3 with two indices emits 7, 3,
// i0, i1: no result and 1 + 1 + 2 = 4 sources.
void CreateIR::emitIndexed(uint32_t opcode, uint32_t result, const OperandValue& value, const uint32_t* extra,
                           uint32_t extraCount)
{
    const uint32_t results = result != IRAppend ? 1 : 0;
    m_current->beginInstruction(opcode, results, extraCount + 1 + value.count);
    if (results != 0)
        m_current->addOperand(result);
    for (uint32_t i = 0; i < extraCount; ++i)
        m_current->addOperand(extra[i]);
    m_current->addOperand(value.reg);
    for (uint32_t i = 0; i < value.count; ++i)
        m_current->addOperand(value.indices[i]);
    m_current->endInstruction();
}

// Brings a value into a register that can be used as an operand. A reference is loaded, an indexed
// value is extracted, and a plain one comes back as it is, with type ignored. In that last case no
// copy is made: the register may be a variable's own, which onIf has to guard against and
// buildArguments makes use of.
OperandValue CreateIR::materialize(const OperandValue& value, const IRType* type)
{
    // The reference test has to come first: a reference may carry indices too, and those belong in
    // the LOAD.
    if (value.type != nullptr && value.type->category == IRTC_Reference) {
        const uint32_t reg = newRegister(type);
        emitIndexed(IROp::LOAD, reg, value, nullptr, 0);
        return plain(reg);
    }
    if (value.count > 0) {
        const uint32_t reg = newRegister(type);
        readInto(reg, value);
        return plain(reg);
    }
    return value;
}

// The type is taken from the base register, because value.type already describes the part after
// indexing. A scalar register has no parts, so an index on it, such as .x on a float, is dropped
// and the whole register is moved.
void CreateIR::readInto(uint32_t dst, const OperandValue& value)
{
    const IRType* type = m_program->getRegisterType(value.reg);
    if (type == nullptr || type->category == IRTC_Basic)
        m_current->emit(IROp::MOV, dst, value.reg);
    else
        emitIndexed(IROp::EXTRACT, dst, value, nullptr, 0);
}

// INSERT names the base register as both result and source: the old content is read, one part
// replaced and the whole written back. Setting v.y from s emits result v, then s, v and the
// selector.
void CreateIR::writeFrom(const OperandValue& value, uint32_t src)
{
    const IRType* type = m_program->getRegisterType(value.reg);
    if (type == nullptr || type->category == IRTC_Basic)
        m_current->emit(IROp::MOV, value.reg, src);
    else
        emitIndexed(IROp::INSERT, value.reg, value, &src, 1);
}

// Writes source to a location, where MOV means overwrite and any other opcode means read, combine
// and write back. Only source.reg is used, so the source has to be materialized first. A reference
// goes through memory, an indexed register through extract and insert, and a plain register is
// changed in place.
void CreateIR::storeTo(const OperandValue& target, const OperandValue& source, uint32_t opcode)
{
    if (target.type != nullptr && target.type->category == IRTC_Reference) {
        if (opcode == IROp::MOV) {
            emitIndexed(IROp::STORE, IRAppend, target, &source.reg, 1);
            return;
        }
        // The temporary first holds the loaded value and then the combined one. For g += 2 with g
        // at 3, t becomes 3, then 5, and the 5 is stored.
        const uint32_t t = newRegister(source.type);
        emitIndexed(IROp::LOAD, t, target, nullptr, 0);
        m_current->emit(opcode, t, t, source.reg);
        emitIndexed(IROp::STORE, IRAppend, target, &t, 1);
        return;
    }
    if (target.count == 0) {
        if (opcode == IROp::MOV)
            m_current->emit(IROp::MOV, target.reg, source.reg);
        else
            m_current->emit(opcode, target.reg, target.reg, source.reg);
        return;
    }
    if (opcode == IROp::MOV) {
        writeFrom(target, source.reg);
        return;
    }
    // The temporary has the type of the indexed part, not that of the whole register.
    const uint32_t t = newRegister(target.type);
    readInto(t, target);
    m_current->emit(opcode, t, t, source.reg);
    writeFrom(target, t);
}

void CreateIR::incrementValue(const OperandValue& target, uint32_t result, bool postfix, uint32_t one,
                              uint32_t opcode)
{
    if (target.type != nullptr && target.type->category == IRTC_Reference) {
        emitIndexed(IROp::LOAD, result, target, nullptr, 0);
        if (postfix) {
            const uint32_t t = newRegister(m_program->getRegisterType(result));
            m_current->emit(opcode, t, result, one);
            emitIndexed(IROp::STORE, IRAppend, target, &t, 1);
        } else {
            m_current->emit(opcode, result, result, one);
            emitIndexed(IROp::STORE, IRAppend, target, &result, 1);
        }
        return;
    }
    // Here the order of the two instructions is the whole difference: postfix copies the register
    // before it changes, prefix afterwards.
    if (target.count == 0) {
        if (postfix) {
            m_current->emit(IROp::MOV, result, target.reg);
            m_current->emit(opcode, target.reg, target.reg, one);
        } else {
            m_current->emit(opcode, target.reg, target.reg, one);
            m_current->emit(IROp::MOV, result, target.reg);
        }
        return;
    }
    readInto(result, target);
    if (postfix) {
        const uint32_t t = newRegister(m_program->getRegisterType(result));
        m_current->emit(opcode, t, result, one);
        writeFrom(target, t);
    } else {
        m_current->emit(opcode, result, result, one);
        writeFrom(target, result);
    }
}

// ---- functions ----

IRProgram* CreateIR::generateFunction(TFunction& function)
{
    // The definition is an aggregate whose child 0 lists the parameters and whose child 1 is the
    // body. Without one the call ends before any state is touched.
    AST_AggregateNode* definition =
        function.getDefinition() != nullptr ? function.getDefinition()->toAggregate() : nullptr;
    if (definition == nullptr) {
        error(("Function '" + poolText(&function.getName()) + "' not found").c_str());
        return nullptr;
    }
    // This scope holds the parameters and is popped after the walk. A return added between the two
    // would leave it on the symbol table.
    m_symbols.push();
    const std::string mangled = poolText(&function.getMangledName());
    const IRType* returnType = m_context.typeOf(function.getReturnType());
    const bool returnsValue =
        function.getReturnType().word.basicType() != BasicVoid || !isScalarType(function.getReturnType().word);
    const int32_t colourOutput = returnsValue ? returnedColourOutput(function, returnType) : -1;
    // A colour returned as the function value is written to its output like setColorOutput,
    // so the stage has no return value and no return semantic left.
    auto program = std::make_unique<IRProgram>(&m_context, poolText(&function.getName()), mangled,
                                               colourOutput >= 0 ? nullptr : function.getSemantic());
    // The unique_ptr keeps ownership; m_program is a borrowed pointer for the handlers and is
    // cleared before this function ends.
    m_program = program.get();

    // These lists are built beside the body and copied into it at the end, and returns also at
    // each return statement. They live on this stack frame, so the members that point to them are
    // cleared below.
    IRInstructionList inputs(m_program);
    IRInstructionList globalInits(m_program);
    IRInstructionList returns(m_program);
    std::vector<uint32_t> inputRegisters;
    std::vector<uint32_t> outputRegisters;

    m_returnType = returnType;
    // A null type in m_returnValue tells onBranch that there is no register to put a returned
    // value in.
    m_returnValue = OperandValue{};
    if (returnsValue) {
        // The return value takes the first place among the outputs. For float f(float a, inout
        // float b, out float c) the inputs are a, b and the outputs $rv, b, c.
        m_returnValue = plain(newRegister(m_returnType, "$rv"));
        if (colourOutput < 0) {
            outputRegisters.push_back(m_returnValue.reg);
            m_program->addParameter("$rv", m_returnType, QualOut);
        }
    }

    AST_AggregateNode* parameterList = !definition->children.empty() && definition->children[0] != nullptr
                                           ? definition->children[0]->toAggregate()
                                           : nullptr;
    for (size_t i = 0; i < function.getParameterCount(); ++i) {
        const TParameter& parameter = function.getParameter(i);
        AST_SymbolNode* symbol = parameterList != nullptr && i < parameterList->children.size() &&
                                         parameterList->children[i] != nullptr
                                     ? parameterList->children[i]->toSymbol()
                                     : nullptr;
        // The name in the definition goes before the one in the function's own parameter record,
        // since the body refers to the former. With neither, the name is empty.
        const PoolString* name = symbol != nullptr ? symbol->name : parameter.name;
        if (name == nullptr)
            name = newPoolString(m_pool, "");
        const IRType* type = m_context.typeOf(*parameter.type);
        auto* variable = new (m_pool) TVariable(name, *parameter.type);
        const std::string text = poolText(name);
        variable->setValue(plain(newRegister(type, text.c_str())));
        // Read before the insertion, as the variable is deleted if the table refuses it. Such a
        // parameter still gets its register and its place in the signature.
        const uint32_t reg = variable->getValue().reg;
        if (!m_symbols.insert(variable))
            delete variable;
        // A qualifier other than out or inout is treated as in, so the tests below see just three
        // cases.
        uint32_t qualifier = parameter.type->word.qualifier();
        if (qualifier != QualOut && qualifier != QualInOut)
            qualifier = QualIn;
        if (qualifier == QualIn || qualifier == QualInOut)
            inputRegisters.push_back(reg);
        if (qualifier == QualOut || qualifier == QualInOut)
            outputRegisters.push_back(reg);
        m_program->addParameter(text, type, qualifier);
    }

    // From here on the walk has a list to emit into. The rest of this block resets what an earlier
    // function may have left behind, the failure mark included.
    IRSection* top = m_program->newSection(IRS_SEQUENCE);
    m_current = top;
    m_continueList = nullptr;
    m_loopPredicate = 0;
    m_lvalue = false;
    m_values.clear();
    m_contextDepth = 0;
    m_failed = false;

    // INPUT has results but no sources: it is the instruction that gives the in and inout
    // registers their first value.
    inputs.beginInstruction(IROp::INPUT, static_cast<uint32_t>(inputRegisters.size()), 0);
    for (uint32_t reg : inputRegisters)
        inputs.addOperand(reg);
    inputs.endInstruction();
    // Put ahead of RETURN in the same list, so each copy of the return code writes the colour
    // first. The register $rv then is not among the RETURN operands.
    if (colourOutput >= 0)
        returns.emitSources(IROp::SETCOLOROUTPUT, constant(IRValue::makeInt(colourOutput)), m_returnValue.reg);
    returns.beginInstruction(IROp::RETURN, 0, static_cast<uint32_t>(outputRegisters.size()));
    for (uint32_t reg : outputRegisters)
        returns.addOperand(reg);
    returns.endInstruction();
    m_inputList = &inputs;
    m_returnList = &returns;
    m_globalInits = &globalInits;
    m_globalLocals.clear();

    // With any other number of children there is no body to walk, and the program consists of its
    // inputs and its return.
    if (definition->children.size() == 2)
        traverse(definition->children[1]);

    // A body that runs off its end needs the return code as well. The two prepends work backwards:
    // inputs go last to stand first, which gives INPUT, global initialisers, body, RETURN.
    // Swapped, the initialisers would stand ahead of INPUT.
    top->appendCopies(returns);
    top->prependCopies(globalInits);
    top->prependCopies(inputs);
    m_symbols.pop();
    m_inputList = nullptr;
    m_returnList = nullptr;
    m_globalInits = nullptr;
    m_globalLocals.clear();
    m_current = nullptr;
    m_program = nullptr;
    m_values.clear();
    // The unfinished program is destroyed with the unique_ptr here.
    if (m_failed)
        return nullptr;
    program->truncateSections();
    // The context takes over the program under its mangled name, and the caller gets the pointer
    // that the registration returns.
    return m_context.registerProgram(mangled, std::move(program));
}

// ---- symbols, constants, declarations ----

void CreateIR::onSymbol(AST_SymbolNode* node)
{
    // Looks in the symbol table first and then among the members of constant buffers, so a
    // variable hides a buffer member of the same name.
    const std::string name = poolText(node->name);
    TSymbol* symbol = m_symbols.find(name);
    if (symbol != nullptr) {
        if (!symbol->isVariable()) {
            const std::string text = "Symbol '" + name + "' is not a variable";
            error(text.c_str());
            pushValue(plain(placeholder()));
            return;
        }
        // Standing alone as a statement, a name has no effect and pushes nothing. The lookup comes
        // first, so an unknown name is still reported.
        if (m_contextDepth == 0)
            return;
        auto* variable = static_cast<TVariable*>(symbol);
        // Parameters and locals carry their register with them and need no instruction to be
        // reached.
        if (variable->hasValue()) {
            pushValue(variable->getValue());
            return;
        }
        if (variable->getGlobalInitializer() != nullptr && m_globalInits != nullptr) {
            pushValue(globalLocal(*variable));
            return;
        }
        // Any other global is reached through a reference. GLOBALREF yields only the location;
        // materialize loads from it and storeTo stores to it, so reads and writes share this path.
        const IRType* reference = m_context.referenceType(m_context.typeOf(variable->getType()));
        const uint32_t reg = newRegister(reference);
        m_current->emit(IROp::GLOBALREF, reg, constant(IRValue::makePointer(IRCK_Symbol, variable)));
        pushValue(plain(reg));
        return;
    }
    IRStructType* buffer = m_context.findConstantBufferWithMember(name);
    if (buffer != nullptr) {
        if (m_contextDepth == 0)
            return;
        const IRStructMember* member = nullptr;
        for (const IRStructMember& m : buffer->members)
            if (m.name == name)
                member = &m;
        // A bare member name turns into a reference to the buffer with the member's name as first
        // index. For a member float4 tint the value has the type reference to float4, and a .x
        // after it becomes the second index.
        const uint32_t reg = newRegister(m_context.referenceType(buffer->owner));
        m_current->emit(IROp::GLOBALREF, reg, constant(IRValue::makeName(m_context.internName(buffer->name))));
        OperandValue value = plain(reg);
        value.indices[0] = constant(IRValue::makeName(m_context.internName(member->name)));
        value.count = 1;
        value.type = m_context.referenceType(member->type);
        pushValue(value);
        return;
    }
    const std::string text = "Variable '" + name + "' not found";
    error(text.c_str());
    pushValue(plain(placeholder()));
}

// A global with an initializer lives in a register of each function that reads it,
// initialised at the function's start: no target keeps the initial value of a global.
OperandValue CreateIR::globalLocal(TVariable& variable)
{
    // Later uses in the same function share the register of the first one, so a write to the
    // global is seen by the reads after it.
    for (const auto& [known, value] : m_globalLocals)
        if (known == &variable)
            return value;
    const std::string name = poolText(&variable.getName());
    const OperandValue value = plain(newRegister(m_context.typeOf(variable.getType()), name.c_str()));
    // Has to be recorded before the initializer is walked. The assignment below visits the
    // global's own symbol, which comes back to this function; without the entry it would call
    // itself without end.
    m_globalLocals.emplace_back(&variable, value);

    // The use may sit deep inside an expression or a branch, while the initialiser belongs at the
    // function's start. So the state of the walk is set aside, and the code goes to m_globalInits
    // instead.
    IRInstructionList* current = m_current;
    std::vector<OperandValue> values;
    // The pending operands are moved out, because the assignment runs at context depth 0 and
    // leaving that context clears m_values.
    values.swap(m_values);
    const uint32_t depth = m_contextDepth;
    const bool lvalue = m_lvalue;
    IRInstructionList* continueList = m_continueList;
    m_current = m_globalInits;
    m_contextDepth = 0;
    // The global may be used in an lvalue place, where onBinary would reject the assignment.
    m_lvalue = false;
    m_continueList = nullptr;
    // The right side is walked before the store is emitted, so if the initializer reads another
    // such global, that one is initialised first.
    onBinary(OpAssign, variable.getType(), variable.getGlobalSymbol(), variable.getGlobalInitializer());
    m_current = current;
    m_values.swap(values);
    m_contextDepth = depth;
    m_lvalue = lvalue;
    m_continueList = continueList;
    return value;
}

// The colour output index a fragment entry's return semantic names, or -1.
int32_t CreateIR::returnedColourOutput(const TFunction& function, const IRType* returnType) const
{
    // Applies just to a function named main_fp that returns a vector of four floats; other
    // functions keep an ordinary return value.
    static constexpr char Prefix[] = "BX_OUT_COLOR";
    const PoolString* semantic = function.getSemantic();
    if (semantic == nullptr || poolText(&function.getName()) != "main_fp" || returnType == nullptr ||
        returnType->category != IRTC_Vector || returnType->basicKind != BasicFloat || returnType->size != 4)
        return -1;
    const std::string text = poolText(semantic);
    // sizeof counts the ending zero, so it equals the twelve letters of the prefix plus one digit.
    // BX_OUT_COLOR2 gives 2, while BX_OUT_COLOR and BX_OUT_COLOR12 have the wrong length and give
    // -1.
    if (text.size() != sizeof(Prefix) || text.compare(0, sizeof(Prefix) - 1, Prefix) != 0)
        return -1;
    const char digit = text.back();
    return digit >= '0' && digit <= '3' ? digit - '0' : -1;
}

// Only the first cell is used. At context depth 0 the constant is a statement without effect and
// pushes nothing.
void CreateIR::onConstant(const PoolVector<ConstantCell>& cells)
{
    if (m_contextDepth == 0 || cells.empty())
        return;
    const ConstantCell& cell = cells[0];
    IRValue value;
    if (cell.kind == BasicFloat)
        value = IRValue::makeFloat(cell.f);
    else if (cell.kind == BasicInt)
        value = IRValue::makeInt(cell.i);
    else
        value = IRValue::makeBool(reinterpret_cast<const uint8_t*>(&cell.i)[0] != 0);
    const uint32_t basic = cell.kind == BasicFloat ? BasicFloat : cell.kind == BasicInt ? BasicInt : BasicBool;
    // The constant is moved to a register of its own, since the value stack describes registers
    // and takes their type from the program.
    const uint32_t reg = newRegister(m_context.basicType(basic));
    m_current->emit(IROp::MOV, reg, constant(value));
    pushValue(plain(reg));
}

// The variable is entered before its initializer is handled, because the assignment finds its
// target by name through onSymbol.
void CreateIR::onDeclaration(const TShaderType& type, AST_SymbolNode* symbol, AST_TypedNode* initializer)
{
    auto* variable = new (m_pool) TVariable(symbol->name, type);
    const std::string name = poolText(symbol->name);
    variable->setValue(plain(newRegister(m_context.typeOf(type), name.c_str())));
    // Copied now, as the variable may be deleted two lines on while the ZEROINIT at the end still
    // needs the register.
    const uint32_t reg = variable->getValue().reg;
    if (!m_symbols.insert(variable)) {
        // A second declaration in one scope: the earlier variable stays the one found.
        delete variable;
    }
    if (initializer != nullptr) {
        onBinary(OpAssign, type, symbol, initializer);
        return;
    }
    // A variable without an initializer starts from a defined value instead of whatever the
    // register holds.
    m_current->emit(IROp::ZEROINIT, reg);
}

// ---- dereference chains ----

OperandValue CreateIR::walkChainBase(AST_Node* base, const IRType*& working)
{
    // m_lvalue is left as it is, so the base is walked as a location or as a value just like the
    // chain around it. The type in working has the reference taken off, for the callers to look at
    // its category, while the value keeps it for appendIndex.
    traverse(base);
    OperandValue value = popValue();
    working = value.type;
    if (working != nullptr && working->category == IRTC_Reference)
        working = working->element;
    return value;
}

// Adds one step to a chain without emitting anything. The chain a[2].xy collects two indices and
// later becomes a single LOAD, EXTRACT, STORE or INSERT.
void CreateIR::appendIndex(OperandValue value, uint32_t index, const IRType* newType)
{
    // The value is pushed back without the new index, so the caller's parent still finds one value
    // to pop.
    if (value.count >= OperandValue::MaxIndices) {
        error("dereference chain is too deep - break into shorter segments");
        pushValue(value);
        return;
    }
    const bool reference = value.type != nullptr && value.type->category == IRTC_Reference;
    value.indices[value.count++] = index;
    if (newType == nullptr)
        newType = m_context.basicType(BasicVoid);
    // The reference is put back around the new type; without it materialize would extract from the
    // register instead of loading through it.
    value.type = reference ? m_context.referenceType(newType) : newType;
    pushValue(value);
}

void CreateIR::onSwizzle(AST_Node* base, const uint32_t* components, uint32_t count)
{
    enterContext();
    const IRType* working = nullptr;
    OperandValue value = walkChainBase(base, working);
    // 255 marks an unused place: components 0 and 2 give (0, 2, 255, 255).
    uint8_t selectors[4] = {255, 255, 255, 255};
    for (uint32_t i = 0; i < count && i < 4; ++i)
        selectors[i] = static_cast<uint8_t>(components[i]);
    const uint32_t basic = working != nullptr ? working->basicKind : BasicVoid;
    // One component gives the scalar type, not a vector of one, so v.x can go straight into scalar
    // arithmetic.
    const IRType* type = count <= 1 ? m_context.basicType(basic) : m_context.vectorType(basic, count);
    appendIndex(value, constant(IRValue::makeSwizzle(selectors[0], selectors[1], selectors[2], selectors[3])), type);
    leaveContext();
}

void CreateIR::onMemberSelect(AST_Node* base, uint32_t member)
{
    enterContext();
    const IRType* working = nullptr;
    OperandValue value = walkChainBase(base, working);
    const IRType* type = working;
    const char* name = "";
    // If the base is no struct or the member number is too large, the name stays empty and the
    // type stays that of the base.
    if (working != nullptr && working->category == IRTC_Struct && working->structure != nullptr &&
        member < working->structure->members.size()) {
        type = working->structure->members[member].type;
        name = m_context.internName(working->structure->members[member].name);
    }
    appendIndex(value, constant(IRValue::makeName(name)), type);
    leaveContext();
}

void CreateIR::onConstantIndex(AST_Node* base, int32_t index)
{
    enterContext();
    const IRType* working = nullptr;
    OperandValue value = walkChainBase(base, working);
    const IRType* type = working;
    // Each index takes off one level: on a matrix, m[1] has the row type and m[1][2] the element
    // type. A base of another category keeps its type.
    if (working != nullptr && (working->category == IRTC_Vector || working->category == IRTC_Array))
        type = m_context.elementType(working);
    else if (working != nullptr && working->category == IRTC_Matrix)
        type = m_context.rowType(working);
    appendIndex(value, constant(IRValue::makeInt(index)), type);
    leaveContext();
}

void CreateIR::onIndex(AST_Node* base, AST_Node* index)
{
    enterContext();
    const bool lvalue = m_lvalue;
    // The index is read even when the element is written. Otherwise a[i = 2] = x would be reported
    // as an assignment in an lvalue place. The flag is put back before the base is walked, since
    // the base is the part that is a location.
    m_lvalue = false;
    traverse(index);
    // Indices are plain operands, so the index has to be in a register before it joins the chain.
    // Its code therefore stands ahead of that of the base.
    const OperandValue indexValue = materialize(popValue(), m_context.basicType(BasicInt));
    m_lvalue = lvalue;
    const IRType* working = nullptr;
    OperandValue value = walkChainBase(base, working);
    const IRType* type = working;
    if (working != nullptr && (working->category == IRTC_Vector || working->category == IRTC_Array))
        type = m_context.elementType(working);
    else if (working != nullptr && working->category == IRTC_Matrix)
        type = m_context.rowType(working);
    appendIndex(value, indexValue.reg, type);
    leaveContext();
}

// ---- operators ----

void CreateIR::onBinary(int32_t op, const TShaderType& type, AST_Node* left, AST_Node* right)
{
    enterContext();
    const bool lvalue = m_lvalue;
    // The target is walked first but not loaded: popValue gives its location, and storeTo reads it
    // only for a compound operator.
    if (isAssignmentOperator(op)) {
        m_lvalue = true;
        traverse(left);
        const OperandValue target = popValue();
        m_lvalue = false;
        traverse(right);
        const OperandValue source = materialize(popValue(), typeOf(right));
        m_lvalue = lvalue;
        // The flag as it was on entry counts here: it is set if this assignment is itself the
        // target of another write, as in (a = b) = c.
        if (lvalue) {
            error("assignment statement in lvalue place");
        } else {
            // OpAssign gives MOV for each type, so structs and arrays can be assigned; a compound
            // operator needs an opcode for the type on the left.
            const uint32_t opcode = binaryOpcode(op, basicOf(left));
            if (opcode == None)
                error("unsupported assignment operation for type");
            else
                storeTo(target, source, opcode);
        }
        pushValue(source);
        leaveContext();
        return;
    }
    m_lvalue = false;
    traverse(left);
    OperandValue leftValue = popValue();
    // The right side is a list of selectors, not an expression, so it is read as constants. The
    // left value is not materialized and goes on as a chain.
    if (op == OpMatrixSwizzle) {
        uint8_t selectors[4] = {255, 255, 255, 255};
        AST_AggregateNode* list = right != nullptr ? right->toAggregate() : nullptr;
        uint32_t count = 0;
        if (list != nullptr)
            for (AST_Node* child : list->children)
                if (count < 4)
                    selectors[count++] = static_cast<uint8_t>(constantValue(child) + 128);
        // Matrix selectors are stored 128 higher, which keeps them apart from the vector ones:
        // component 5 becomes 133.
        m_lvalue = lvalue;
        appendIndex(leftValue, constant(IRValue::makeSwizzle(selectors[0], selectors[1], selectors[2], selectors[3])),
                    m_context.typeOf(type));
        leaveContext();
        return;
    }
    // Done before the right side is walked, so a global or an indexed value on the left is read
    // ahead of any code the right side emits.
    const OperandValue l = materialize(leftValue, typeOf(left));
    // Walked in any case, also for the logical operators: they combine two finished values and do
    // not skip the right side.
    traverse(right);
    const OperandValue r = materialize(popValue(), typeOf(right));
    m_lvalue = lvalue;
    const uint32_t result = newRegister(m_context.typeOf(type));
    // The type on the left picks the opcode, not the result type. A comparison of two floats has a
    // bool result but needs CMPLTf.
    const uint32_t opcode = binaryOpcode(op, basicOf(left));
    // Only the comma operator gets here with MOV. The left side has been evaluated for its
    // effects, and the result is the right one.
    if (opcode == IROp::MOV)
        m_current->emit(IROp::MOV, result, r.reg);
    else if (opcode == None)
        error("unsupported binary operation for type");
    else
        m_current->emit(opcode, result, l.reg, r.reg);
    pushValue(plain(result));
    leaveContext();
}

void CreateIR::onUnary(int32_t op, const TShaderType& type, AST_Node* operand)
{
    // A context of its own: as a statement, the operand is still a value.
    enterContext();
    const bool lvalue = m_lvalue;
    // The prefix operators need the place of the operand, not its content, so it is walked as an
    // lvalue and not materialized.
    if (op == OpPreIncrement || op == OpPreDecrement) {
        m_lvalue = true;
        traverse(operand);
        const OperandValue target = popValue();
        m_lvalue = lvalue;
        const uint32_t basic = basicOf(operand);
        const uint32_t opcode = classOpcode(op == OpPreIncrement ? ClassAdd : ClassSub, basic);
        // The constant must have the type of the operand. For a bool, classOpcode has no ADD or
        // SUB, so that case ends in the error below.
        const uint32_t one = basic == BasicFloat  ? constant(IRValue::makeFloat(1.0f))
                             : basic == BasicBool ? constant(IRValue::makeBool(true))
                                                  : constant(IRValue::makeInt(1));
        // For a reference the result holds what it points to, not the reference.
        const uint32_t result = newRegister(target.type != nullptr && target.type->category == IRTC_Reference
                                                ? target.type->element
                                                : target.type);
        if (opcode == None)
            error("unsupported prefix operation for type");
        else
            incrementValue(target, result, false, one, opcode);
        // Pushed after an error as well, so the parent finds its value and the walk can go on.
        pushValue(plain(result));
        leaveContext();
        return;
    }
    m_lvalue = false;
    traverse(operand);
    const OperandValue value = materialize(popValue(), typeOf(operand));
    m_lvalue = lvalue;
    const uint32_t basic = basicOf(operand);
    uint32_t opcode = None;
    // The conversions name both types in the operator and need no lookup; negation and bitwise not
    // depend on the operand. Negating a bool finds None and ends in the error.
    switch (op) {
    case OpNegative: opcode = classOpcode(ClassNeg, basic); break;
    case OpLogicalNot: opcode = IROp::NOTb; break;
    case OpBitwiseNot: opcode = classOpcode(ClassNot, basic); break;
    case OpConvIntToBool: opcode = IROp::CVTI2B; break;
    case OpConvFloatToBool: opcode = IROp::CVTF2B; break;
    case OpConvBoolToFloat: opcode = IROp::CVTB2F; break;
    case OpConvIntToFloat: opcode = IROp::CVTI2F; break;
    case OpConvFloatToInt: opcode = IROp::CVTF2I; break;
    case OpConvBoolToInt: opcode = IROp::CVTB2I; break;
    default: break;
    }
    const uint32_t result = newRegister(m_context.typeOf(type));
    if (opcode == None)
        error("unsupported unary operation for type");
    else
        m_current->emit(opcode, result, value.reg);
    pushValue(plain(result));
    leaveContext();
}

// Works as the prefix branch of onUnary, except that incrementValue is told to keep the old value
// in result.
void CreateIR::onPostfix(int32_t op, AST_Node* operand)
{
    enterContext();
    const bool lvalue = m_lvalue;
    m_lvalue = true;
    traverse(operand);
    const OperandValue target = popValue();
    m_lvalue = lvalue;
    const uint32_t basic = basicOf(operand);
    const uint32_t opcode = classOpcode(op == OpPostIncrement ? ClassAdd : ClassSub, basic);
    const uint32_t one = basic == BasicFloat  ? constant(IRValue::makeFloat(1.0f))
                         : basic == BasicBool ? constant(IRValue::makeBool(true))
                                              : constant(IRValue::makeInt(1));
    const uint32_t result = newRegister(
        target.type != nullptr && target.type->category == IRTC_Reference ? target.type->element : target.type);
    if (opcode == None)
        error("unsupported postfix operation for type");
    else
        incrementValue(target, result, true, one, opcode);
    pushValue(plain(result));
    leaveContext();
}

// ---- selection ----

uint32_t CreateIR::generateCondition(AST_Node* condition)
{
    // if and loops call this at depth 0, where a symbol or constant would push nothing. The value
    // is materialized before the context is left, because leaving the outermost one clears the
    // stack.
    enterContext();
    const bool lvalue = m_lvalue;
    m_lvalue = false;
    traverse(condition);
    const OperandValue value = materialize(popValue(), m_context.basicType(BasicBool));
    m_lvalue = lvalue;
    leaveContext();
    return value.reg;
}

void CreateIR::onIf(AST_Node* condition, AST_Node* trueBranch, AST_Node* falseBranch)
{
    // A branch always opens a scope.
    for (AST_Node* branch : {trueBranch, falseBranch})
        if (branch != nullptr && branch->toAggregate() != nullptr && branch->toAggregate()->op == OpSequence)
            branch->toAggregate()->op = OpScope;
    // Emitted ahead of the blocks, into the list that surrounds the if.
    const uint32_t c = generateCondition(condition);
    IRInstructionList* remembered = m_current;
    IRSection* blocks[2] = {nullptr, nullptr};
    AST_Node* branches[2] = {trueBranch, falseBranch};
    for (int i = 0; i < 2; ++i) {
        if (branches[i] == nullptr)
            continue;
        blocks[i] = m_program->newSection(IRS_COND);
        // While a branch is walked, its code goes to its own section. A missing branch gets no
        // section and, below, no SCOND.
        m_current = blocks[i];
        traverse(branches[i]);
        m_current->emit(IROp::EXITCOND);
    }
    m_current = remembered;
    // c may be the register of a variable that a branch changes, and the second block is tested
    // after the first has run. In if (b) b = false; else x = 1; the copy stays true, so the else
    // block is still skipped.
    const uint32_t predicate = newRegister(m_program->getRegisterType(c), "$condp");
    m_current->emit(IROp::MOV, predicate, c);
    for (int i = 0; i < 2; ++i) {
        if (blocks[i] == nullptr)
            continue;
        m_current->emitSources(IROp::SCOND, constant(IRValue::makePointer(IRCK_Section, blocks[i])));
        // Both blocks share one predicate; the flag is set for the else block alone, which runs on
        // the opposite outcome.
        blocks[i]->addPredicate(predicate, i == 1);
    }
}

void CreateIR::onConditional(AST_Node* condition, AST_Node* trueBranch, AST_Node* falseBranch)
{
    // Condition and both branches are evaluated in full, and SELECT then picks one of the two
    // values. Side effects in the branch not chosen therefore happen too.
    enterContext();
    const bool lvalue = m_lvalue;
    m_lvalue = false;
    traverse(condition);
    const OperandValue c = materialize(popValue(), typeOf(condition));
    traverse(trueBranch);
    const OperandValue t = materialize(popValue(), typeOf(trueBranch));
    traverse(falseBranch);
    const OperandValue f = materialize(popValue(), typeOf(falseBranch));
    m_lvalue = lvalue;
    const uint32_t result = newRegister(typeOf(trueBranch));
    if (lvalue)
        error("?: used in lvalue position");
    else
        m_current->emit(IROp::SELECT, result, c.reg, t.reg, f.reg);
    pushValue(plain(result));
    leaveContext();
}

// ---- statement lists, constructors, built-ins and calls ----

void CreateIR::onSequence(PoolVector<AST_Node*>& children, bool newScope)
{
    const bool lvalue = m_lvalue;
    m_lvalue = false;
    // Inside an expression the children are values: each leaves its own on the stack, the last one
    // on top, and no symbol scope is opened.
    if (m_contextDepth > 0) {
        enterContext();
        for (AST_Node* child : children)
            traverse(child);
        leaveContext();
        m_lvalue = lvalue;
        return;
    }
    // A list of declarations alone, as for float a, b;, gets no scope unless newScope asks for
    // one. With one, a and b would vanish before the next statement could use them.
    bool push = newScope;
    for (AST_Node* child : children)
        if (child != nullptr && child->toDeclaration() == nullptr)
            push = true;
    if (push)
        m_symbols.push();
    for (AST_Node* child : children)
        traverse(child);
    if (push)
        m_symbols.pop();
    m_lvalue = lvalue;
}

void CreateIR::onConversion(int32_t, AST_Node* child)
{
    enterContext();
    const bool lvalue = m_lvalue;
    m_lvalue = false;
    traverse(child);
    const OperandValue argument = materialize(popValue(), typeOf(child));
    m_lvalue = lvalue;
    // currentNode is the constructor itself again here, as the scope of the child's visit has put
    // it back.
    const uint32_t result = newRegister(typeOf(currentNode));
    const IRType* argumentType = m_program->getRegisterType(argument.reg);
    // A scalar argument is moved, as in float3(s); a wider one goes through RESTRICT, as in
    // float3(v) with a four-component v.
    const bool scalar = argumentType == nullptr || argumentType->category == IRTC_Basic;
    m_current->emit(scalar ? IROp::MOV : IROp::RESTRICT, result, argument.reg);
    pushValue(plain(result));
    leaveContext();
}

// Searches level 0 of the symbol table alone, so a function declared in a deeper scope is not
// taken. If several share the name, the first one visited counts.
TFunction* CreateIR::findBuiltinFunction(const char* name) const
{
    if (name == nullptr || m_symbols.getLevelCount() == 0)
        return nullptr;
    TFunction* found = nullptr;
    m_symbols.getLevel(0).forEach([&](TSymbol* symbol) {
        if (found == nullptr && symbol->isFunction() && poolText(&symbol->getName()) == name)
            found = static_cast<TFunction*>(symbol);
    });
    return found;
}

// Fills three lists for emitCall, with results and writeBacks running in parallel. A call f(a, b,
// c) with in, inout and out parameters and a return value r gives inputs a, b, results r, b, t and
// writeBacks r, b, c, where t is a new register.
void CreateIR::buildArguments(const TFunction* callee, const IRType* resultType, PoolVector<AST_Node*>& children,
                              Arguments& arguments)
{
    const bool lvalue = m_lvalue;
    // The return value has to be the first result, since emitCall pushes results[0]. It is its own
    // write-back location, so nothing is moved for it.
    if (resultType != nullptr && !(resultType->category == IRTC_Basic && resultType->basicKind == BasicVoid)) {
        const uint32_t reg = newRegister(resultType);
        arguments.results.push_back(reg);
        arguments.writeBacks.push_back(plain(reg));
        arguments.hasReturn = true;
    }
    for (size_t i = 0; i < children.size(); ++i) {
        AST_Node* child = children[i];
        uint32_t qualifier = QualIn;
        // Without a callee, or past its last parameter, an argument is simply an input.
        if (callee != nullptr && i < callee->getParameterCount()) {
            qualifier = callee->getParameter(i).type->word.qualifier();
            if (qualifier != QualOut && qualifier != QualInOut)
                qualifier = QualIn;
        }
        if (qualifier == QualIn) {
            m_lvalue = false;
            traverse(child);
            arguments.inputs.push_back(materialize(popValue(), typeOf(child)).reg);
            continue;
        }
        m_lvalue = true;
        traverse(child);
        const OperandValue location = popValue();
        if (qualifier == QualInOut) {
            // One register serves as input and result. For a plain variable it is the variable's
            // own, so no copy is needed after the call.
            const uint32_t reg = materialize(location, typeOf(child)).reg;
            arguments.inputs.push_back(reg);
            arguments.results.push_back(reg);
        } else {
            // An out argument is not read: the call writes to a new register, which is then copied
            // to the location.
            arguments.results.push_back(newRegister(typeOf(child)));
        }
        arguments.writeBacks.push_back(location);
    }
    m_lvalue = lvalue;
}

// Emits the results, then the callee as the first source, then the inputs. Opcodes of their own,
// such as MIN, come without a callee.
void CreateIR::emitCall(uint32_t opcode, const TFunction* callee, const Arguments& arguments)
{
    const uint32_t calleeCount = callee != nullptr ? 1 : 0;
    m_current->beginInstruction(opcode, static_cast<uint32_t>(arguments.results.size()),
                                static_cast<uint32_t>(arguments.inputs.size()) + calleeCount);
    for (uint32_t reg : arguments.results)
        m_current->addOperand(reg);
    if (callee != nullptr)
        m_current->addOperand(constant(IRValue::makePointer(IRCK_Symbol, callee)));
    for (uint32_t reg : arguments.inputs)
        m_current->addOperand(reg);
    m_current->endInstruction();
    // Only after the call do the results go to their places: STORE for a reference, INSERT for an
    // indexed register, MOV for another register and nothing if it is already there. If two
    // arguments name one variable, the later one wins.
    for (size_t i = 0; i < arguments.results.size(); ++i) {
        const uint32_t reg = arguments.results[i];
        const OperandValue& location = arguments.writeBacks[i];
        if (location.type != nullptr && location.type->category == IRTC_Reference)
            emitIndexed(IROp::STORE, IRAppend, location, &reg, 1);
        else if (location.count > 0)
            writeFrom(location, reg);
        else if (location.reg != reg)
            m_current->emit(IROp::MOV, location.reg, reg);
    }
    // A void callee pushes nothing, so a parent that wants its value gets the placeholder and the
    // function fails.
    if (arguments.hasReturn)
        pushValue(plain(arguments.results[0]));
}

void CreateIR::onAggregate(int32_t op, PoolVector<AST_Node*>& children)
{
    enterContext();
    const bool lvalue = m_lvalue;
    // Constructors gather their arguments in order into one CONSTRUCT, and the type of the node,
    // not the arguments, sets the type of the result.
    if (op >= OpConstructInt && op <= OpConstructArray) {
        const uint32_t result = newRegister(typeOf(currentNode));
        std::vector<uint32_t> sources;
        m_lvalue = false;
        for (AST_Node* child : children) {
            traverse(child);
            sources.push_back(materialize(popValue(), typeOf(child)).reg);
        }
        m_lvalue = lvalue;
        m_current->beginInstruction(IROp::CONSTRUCT, 1, static_cast<uint32_t>(sources.size()));
        m_current->addOperand(result);
        for (uint32_t reg : sources)
            m_current->addOperand(reg);
        m_current->endInstruction();
        pushValue(plain(result));
        leaveContext();
        return;
    }
    // Notes that a built-in is in use. The range test guards the caller's array, which needs
    // UsedBuiltinCount bytes; a null array turns the bookkeeping off.
    if (op >= 0 && op < static_cast<int32_t>(UsedBuiltinCount) && (operatorClass(op) & OpClassBuiltin) != 0 &&
        m_usedBuiltins != nullptr)
        m_usedBuiltins[op] = 1;
    // The operators listed here have an opcode of their own; the rest become a call of the
    // built-in function with the operator's name.
    uint32_t opcode = IROp::FNCALL;
    switch (op) {
    case OpClip: opcode = IROp::CLIP; break;
    case OpMin: opcode = IROp::MIN; break;
    case OpMax: opcode = IROp::MAX; break;
    case OpIsConst: opcode = IROp::ISCONST; break;
    case OpSetColorOutput: opcode = IROp::SETCOLOROUTPUT; break;
    case OpSetDepthOutput: opcode = IROp::SETDEPTHOUTPUT; break;
    case OpSetSampleMaskOutput: opcode = IROp::SETSAMPLEMASKOUTPUT; break;
    default: break;
    }
    const TFunction* callee = opcode == IROp::FNCALL ? findBuiltinFunction(operatorName(op)) : nullptr;
    Arguments arguments;
    buildArguments(callee, typeOf(currentNode), children, arguments);
    emitCall(opcode, callee, arguments);
    leaveContext();
}

void CreateIR::onCall(const PoolString*, const PoolString* name, PoolVector<AST_Node*>& children)
{
    enterContext();
    const std::string key = poolText(name);
    // The search covers the inner scopes, so a local variable with the function's name hides it
    // and leads to the error. The arguments are not walked in that case.
    TSymbol* symbol = m_symbols.find(key);
    if (symbol == nullptr || !symbol->isFunction()) {
        error(("Function '" + key + "' not found").c_str());
        pushValue(plain(placeholder()));
        leaveContext();
        return;
    }
    auto* callee = static_cast<TFunction*>(symbol);
    Arguments arguments;
    // The result type comes from the callee's declaration rather than from the call node.
    buildArguments(callee, m_context.typeOf(callee->getReturnType()), children, arguments);
    emitCall(IROp::FNCALL, callee, arguments);
    leaveContext();
}

// ---- loops and branches ----

void CreateIR::appendCopyTo(IRInstructionList& target, const IRInstructionList& source)
{
    target.appendCopies(source);
}

void CreateIR::onForLoop(AST_Node* condition, AST_Node* increment, AST_Node* body)
{
    // A loop becomes a section that runs again while its predicate holds. Ahead of it stand the
    // first test and SLOOP; at its end stands the continue list: increment, second test, SRELOOP.
    // For for (; i < 2; ++i) with i at 0 the body runs for 0 and 1, and the test with i at 2
    // clears the predicate.
    IRSection* block = m_program->newSection(IRS_LOOP);
    IRInstructionList continueList(m_program);
    IRInstructionList* savedCurrent = m_current;
    IRInstructionList* savedContinue = m_continueList;
    const uint32_t savedPredicate = m_loopPredicate;

    const IRType* boolType = m_context.basicType(BasicBool);
    m_loopPredicate = newRegister(boolType, "$loopp");
    block->addPredicate(m_loopPredicate, false);
    // Null while the condition and the increment are generated, so a break or continue counts as
    // misplaced until the body is walked.
    m_continueList = nullptr;

    // The while and do-while handlers pass the same arguments, so the kind is read from the loop
    // node. For do-while the first test is left out and the predicate starts as true, which makes
    // the body run once in any case.
    const bool doWhile = currentNode != nullptr && currentNode->getKind() == NodeKind::Loop &&
                         static_cast<AST_Loop*>(currentNode)->kind == AST_Loop::DoWhile;
    if (condition != nullptr && !doWhile)
        m_current->emit(IROp::MOV, m_loopPredicate, generateCondition(condition));
    else
        m_current->emit(IROp::MOV, m_loopPredicate, constant(IRValue::makeBool(true)));
    m_current->emitSources(IROp::SLOOP, constant(IRValue::makePointer(IRCK_Section, block)));

    m_current = &continueList;
    // Generated here into a list of its own because a continue statement needs it as well: each
    // one copies the list in place.
    if (increment != nullptr) {
        enterContext();
        traverse(increment);
        leaveContext();
    }
    if (condition != nullptr) {
        // The condition is generated a second time, as its code has to run again in each round
        // with the current values.
        const uint32_t again = generateCondition(condition);
        // A predicate that is already false stays false, whatever the condition gives. Without a
        // condition it stays true until a break.
        continueList.emit(IROp::ANDb, m_loopPredicate, m_loopPredicate, again);
    }
    continueList.emit(IROp::SRELOOP);

    m_current = block;
    m_continueList = &continueList;
    traverse(body);
    // The normal end of the body goes on to the next round just as a continue does.
    appendCopyTo(*m_current, continueList);

    // An outer loop needs its own list and predicate back, so that a break after the inner loop
    // ends the outer one. The continue list is also a local of this call and must not stay
    // reachable.
    m_current = savedCurrent;
    m_continueList = savedContinue;
    m_loopPredicate = savedPredicate;
}

void CreateIR::onWhileLoop(AST_Node* condition, AST_Node* body)
{
    onForLoop(condition, nullptr, body);
}

// The arguments arrive in the other order than for while; onForLoop tells the two apart by
// currentNode.
void CreateIR::onDoWhileLoop(AST_Node* body, AST_Node* condition)
{
    onForLoop(condition, nullptr, body);
}

void CreateIR::onBranch(int32_t flowOp, AST_Node* expression)
{
    switch (flowOp) {
    case OpContinue:
        // The list is set only while a loop body is walked, so it also tells whether the statement
        // stands inside a loop.
        if (m_continueList == nullptr)
            error("continue statement in invalid place");
        else
            appendCopyTo(*m_current, *m_continueList);
        break;
    case OpBreak:
        if (m_continueList == nullptr) {
            error("break statement in invalid place");
        } else {
            // Clearing the predicate ahead of SRELOOP ends the loop, with neither the increment
            // nor the condition run again.
            m_current->emit(IROp::MOV, m_loopPredicate, constant(IRValue::makeBool(false)));
            m_current->emit(IROp::SRELOOP);
        }
        break;
    case OpReturn:
        if (expression != nullptr) {
            // Walked in a context: a plain symbol or constant is still a value here.
            enterContext();
            const bool lvalue = m_lvalue;
            m_lvalue = false;
            traverse(expression);
            const OperandValue value = materialize(popValue(), m_returnType);
            m_lvalue = lvalue;
            // In a function without a return value the expression has been evaluated for its
            // effects, and its value is dropped.
            if (m_returnValue.type != nullptr)
                m_current->emit(IROp::MOV, m_returnValue.reg, value.reg);
            leaveContext();
        }
        // Has to follow the MOV to $rv, because the copied code reads that register, either in
        // RETURN or in SETCOLOROUTPUT. It also hands back the out and inout parameters as they
        // stand at this point.
        appendCopyTo(*m_current, *m_returnList);
        break;
    case OpKill:
        // A clip that always fails: every target discards through its clip.
        if (m_usedBuiltins != nullptr)
            m_usedBuiltins[OpClip] = 1;
        m_current->emitSources(IROp::CLIP, constant(IRValue::makeFloat(-1.0f)));
        break;
    default:
        break;
    }
}
