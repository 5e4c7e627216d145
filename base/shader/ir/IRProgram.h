#pragma once

#include "base/shader/ir/IRType.h"
#include "base/shader/ir/IRValue.h"
#include "base/shader/ir/NamedSlotTable.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ChunkedTextBuffer;
class IRProgram;
class IRSection;
struct CoalesceScratch;
struct IRValueInfo;

// Opcodes, named as the printer shows them.
namespace IROp
{
enum IROpcode : uint32_t
{
    NOP, COND, SCOND, LOOP, SLOOP, RETURN, RELOOP, SRELOOP, EXITCOND, GLOBALREF,
    LOAD, STORE, EXTRACT, INSERT, RESTRICT, CONSTRUCT, ZEROINIT, FNCALL, CLIP, SETCOLOROUTPUT,
    SETDEPTHOUTPUT, SETSAMPLEMASKOUTPUT, INPUT, MOV, NEGf, NEGd, NEGi, NOTi, NOTb, CVTF2D,
    CVTF2I, CVTF2B, CVTD2F, CVTD2I, CVTD2B, CVTI2F, CVTI2D, CVTI2B, CVTB2F, CVTB2I,
    CVTB2D, ISCONST, ADDf, SUBf, MULf, DIVf, MODf, ADDd, SUBd, MULd,
    DIVd, MODd, ADDi, SUBi, MULi, DIVi, MODi, ANDi, ORi, XORi,
    SHLi, SHRi, ANDb, ORb, XORb, CMPEQf, CMPNEf, CMPLTf, CMPLEf, CMPGTf,
    CMPGEf, CMPEQd, CMPNEd, CMPLTd, CMPLEd, CMPGTd, CMPGEd, CMPEQi, CMPNEi, CMPLTi,
    CMPLEi, CMPGTi, CMPGEi, CMPEQb, CMPNEb, CMPLTb, CMPLEb, CMPGTb, CMPGEb, MIN,
    MAX, SELECT,
    IROpcodeCount
};
} // namespace IROp
using IROpcode = IROp::IROpcode;

// The printer's name of an opcode, null past the last one.
const char* opcodeName(uint32_t opcode);
// "destinations:sources" in operand classes (R, C, B, N, *), null past the last opcode.
const char* opcodeSignature(uint32_t opcode);

enum IRSectionKind : uint32_t
{
    IRS_SEQUENCE = 0,
    IRS_LOOP = 1,
    IRS_COND = 2,
};

enum IRFormState : uint32_t
{
    IRFS_ArbitraryAssemblerCodeNoElision = 0,
    IRFS_AssemblerCodeNoEarlyReturn = 1,
    IRFS_AssemblerCodeNormalized = 2,
    IRFS_AssemblerCodeHssa = 3,
    IRFS_AssemblerCodeColoured = 4,
};

// Operand words: bit 31 set marks a constant, the rest its index in the constant table.
constexpr uint32_t IRConstantBit = 0x80000000u;
constexpr uint32_t IRAppend = 0xFFFFFFFFu;
constexpr uint32_t IRUnknownLoopCount = 0xFFFFFFFFu;
inline bool isConstantOperand(uint32_t word) { return (word & IRConstantBit) != 0; }
inline uint32_t constantOperand(uint32_t index) { return index | IRConstantBit; }
inline uint32_t constantIndex(uint32_t word) { return word & ~IRConstantBit; }

// One instruction: opcode, (destinations << 16) | sources, then the operand words.
inline uint32_t irDestinationCount(const uint32_t* instruction) { return instruction[1] >> 16; }
inline uint32_t irSourceCount(const uint32_t* instruction) { return instruction[1] & 0xFFFF; }
inline uint32_t irInstructionLength(const uint32_t* instruction)
{
    return irDestinationCount(instruction) + irSourceCount(instruction) + 2;
}
inline uint32_t* irDestinations(uint32_t* instruction) { return instruction + 2; }
inline const uint32_t* irDestinations(const uint32_t* instruction) { return instruction + 2; }
inline uint32_t* irSources(uint32_t* instruction) { return instruction + 2 + irDestinationCount(instruction); }
inline const uint32_t* irSources(const uint32_t* instruction) { return instruction + 2 + irDestinationCount(instruction); }
// Instructions live in their program's pool (a null program takes them from the heap); the
// program must outlive them, and they are freed to the program they came from.
uint32_t* allocateIRInstruction(IRProgram* program, uint32_t wordCount);
uint32_t* cloneIRInstruction(IRProgram* program, const uint32_t* instruction);
void freeIRInstruction(IRProgram* program, uint32_t* instruction);

// Memory for one program's instructions: blocks carved from large chunks and reused by
// size, so the passes' many small instructions cost no heap call each and lie together.
// Each block keeps its capacity in the word before the instruction.
class IRInstructionPool
{
public:
    IRInstructionPool() = default;
    ~IRInstructionPool();
    IRInstructionPool(const IRInstructionPool&) = delete;
    IRInstructionPool& operator=(const IRInstructionPool&) = delete;

    uint32_t* allocate(uint32_t wordCount);
    void release(uint32_t* instruction);

private:
    static constexpr uint32_t ChunkWords = 16384;
    static constexpr uint32_t ExactClasses = 17; // capacities 2 to 16 words exactly
    static constexpr uint32_t ClassCount = ExactClasses + 32;
    static uint32_t classOf(uint32_t wordCount, uint32_t& capacity);

    std::vector<std::pair<uint32_t*, size_t>> m_chunks; // start and words
    uint32_t* m_cursor = nullptr;
    uint32_t m_left = 0;
    uint32_t* m_free[ClassCount] = {};
};

struct IRConstant : IRValue
{
    const IRType* type = nullptr;
};

struct IRParameter
{
    std::string name;
    const IRType* type = nullptr;
    uint32_t qualifier = 0;
};

struct IRPredicate
{
    uint32_t operand = 0;
    bool negated = false;
};

struct IRPredicateSlot
{
    uint32_t reg = 0;
    bool set = false;
};

// A list of owned instructions in execution order, working on its owner's tables.
class IRInstructionList
{
public:
    explicit IRInstructionList(IRProgram* owner) : m_owner(owner) {}
    virtual ~IRInstructionList();
    IRInstructionList(const IRInstructionList&) = delete;
    IRInstructionList& operator=(const IRInstructionList&) = delete;

    IRProgram* getOwner() const { return m_owner; }
    uint32_t size() const { return static_cast<uint32_t>(m_instructions.size()); }
    uint32_t* at(uint32_t index) const { return m_instructions[index]; }
    const std::vector<uint32_t*>& getInstructions() const { return m_instructions; }

    void beginInstruction(uint32_t opcode, uint32_t destinationCount, uint32_t sourceCount);
    void addOperand(uint32_t word) { m_scratch.push_back(word); }
    void endInstruction();
    // Copies the words in before the position; a position at or past the end appends.
    void insertInstruction(const uint32_t* words, uint32_t wordCount, uint32_t position);

    void emit(uint32_t opcode);
    void emit(uint32_t opcode, uint32_t destination);
    void emit(uint32_t opcode, uint32_t destination, uint32_t source);
    void emitAt(uint32_t position, uint32_t opcode, uint32_t destination, uint32_t source);
    void emit(uint32_t opcode, uint32_t destination, uint32_t source0, uint32_t source1);
    void emit(uint32_t opcode, uint32_t destination, uint32_t source0, uint32_t source1, uint32_t source2);
    void emitSources(uint32_t opcode, uint32_t source);
    void emitSources(uint32_t opcode, uint32_t source0, uint32_t source1);
    void emitSources(uint32_t opcode, uint32_t source0, uint32_t source1, uint32_t source2);

    void appendCopy(const uint32_t* instruction);
    void appendCopies(const IRInstructionList& other);
    void prependCopies(const IRInstructionList& other);
    void pushInstruction(uint32_t* instruction) { m_instructions.push_back(instruction); }
    void pushFrontInstruction(uint32_t* instruction) { m_instructions.insert(m_instructions.begin(), instruction); }
    // The list must not be empty; the caller owns the result.
    uint32_t* popInstruction();

    const void* getConstantPointer(uint32_t operand) const;
    // Drops everything after the first RETURN, RELOOP, SRELOOP or EXITCOND.
    void truncateAfterTerminator();
    uint32_t countSourceUses(uint32_t word, uint32_t fromIndex) const;
    uint32_t countDestinationUses(uint32_t word, uint32_t fromIndex) const;
    void replaceRegister(uint32_t oldRegister, uint32_t newRegister, uint32_t fromIndex);
    // map[r] == 0xFFFFFFFF first adds a register with r's type and name to the target table.
    void remapRegisters(std::vector<uint32_t>& map, const NamedSlotTable& fromTable, NamedSlotTable& toTable);
    bool matchesSignature(const uint32_t* instruction, uint32_t expectedWordCount) const;

    // Appends the text of one operand (with its value in brackets when values are given).
    void formatOperand(uint32_t operand, std::string& out, const IRValue* registerValues) const;
    // Appends one instruction, without a line end.
    void printInstruction(const uint32_t* instruction, std::string& out, const IRValue* registerValues) const;
    void printInstructions(ChunkedTextBuffer& sink, const char* prefix) const;

    // Exchanges the instruction lists of the two (the passes build a new list, then swap).
    void swapInstructions(IRInstructionList& other) { m_instructions.swap(other.m_instructions); }
    // Takes the instruction out without freeing it; the caller owns it.
    uint32_t* releaseInstruction(uint32_t index);
    // Takes every instruction out, in order; the caller owns them.
    std::vector<uint32_t*> releaseInstructions()
    {
        std::vector<uint32_t*> all;
        all.swap(m_instructions);
        return all;
    }
    void insertOwned(uint32_t* instruction, uint32_t position);
    // The section a section-constant operand names, null for anything else.
    IRSection* sectionOperand(uint32_t operand) const;

protected:
    void clearInstructions();
    void emitOperands(uint32_t opcode, uint32_t destinationCount, std::initializer_list<uint32_t> operands);

    IRProgram* m_owner;
    std::vector<uint32_t> m_scratch;
    std::vector<uint32_t*> m_instructions;
};

class IRSection : public IRInstructionList
{
public:
    IRSection(IRProgram* program, uint32_t number, uint32_t kind);

    uint32_t kind;
    uint32_t number;
    std::vector<IRPredicate> predicates;
    IRPredicateSlot loopPredicate;
    IRPredicateSlot returnPredicate;
    std::vector<bool> reads;  // sized to the register count by whoever fills it
    std::vector<bool> writes;
    bool reachable = false;
    uint32_t loopCount = IRUnknownLoopCount;

    // Sorted register lists behind the read and write sets while HSSA is built.
    std::vector<uint32_t> readList;
    std::vector<uint32_t> writeList;

    void addPredicate(uint32_t operand, bool negated) { predicates.push_back({operand, negated}); }

    // Early exits and predicates.
    void flattenConditionals(IRInstructionList* outer);
    void pruneEmptyConditionals();
    void replaceEarlyExits(uint32_t functionFlag, uint32_t loopFlag, std::vector<uint32_t>& loopStack);
    void nestSubsumedConditionals();
    void guardAfterExits(bool& returnSeen, bool& continueSeen);
    void collectSections(std::vector<IRSection*>& list);
    void normalize();
    uint32_t buildPredicateCondition(IRInstructionList& target);

    // HSSA.
    void computeReadsWrites();
    void buildHssaOperands();
    void compactRegisters(const NamedSlotTable& source, NamedSlotTable& target);

    // Pipeline.
    void markReachable();
    void markAccessPath(const uint32_t* instruction, uint32_t baseSource, uint32_t mask);
    bool reachesRemovedMember(const uint32_t* instruction) const;
    // Consistency check at the end of a pass; aborts naming the pass in checked builds.
    void checkPass(const char* passName) const;

    // Constant folding and dead-code removal (the routine itself is executeConstantFolding).
    IRValueInfo evaluateInstruction(uint32_t* instruction, std::vector<IRValueInfo>& registerValues, bool rewrite,
                                    bool finalFolding);
    // andPositions, when given, lists (ascending) every index before this one holding an ANDb.
    void foldCond(uint32_t index, std::vector<IRValueInfo>& registerValues, bool rewrite, bool finalFolding,
                  const std::vector<uint32_t>* andPositions = nullptr);
    void foldLoop(uint32_t index, std::vector<IRValueInfo>& registerValues, bool rewrite, bool inSequence,
                  bool finalFolding, const std::vector<uint32_t>* andPositions = nullptr);
    // Adds the operands of every ANDb at or before the index whose result is in the set; with
    // the positions of the ANDbs given, only those are looked at.
    void collectConditionFactors(std::set<uint32_t>& known, uint32_t startIndex,
                                 const std::vector<uint32_t>* andPositions = nullptr) const;
    bool markDeadResults();
    bool removeDeadInstructions();
    bool hasSideEffects() const;
    // Every read of the register in this section reads the operand; its definitions are dropped.
    void forwardRegister(uint32_t reg, uint32_t operand);
    // The same for many registers in one walk; chains of replacements resolve to their end.
    void forwardRegisters(const std::vector<std::pair<uint32_t, uint32_t>>& replacements);

    // COND and LOOP simplification.
    bool foldBranches(bool finalFolding);
    // The same with a value list shared by the nested calls (one entry per register).
    bool foldBranches(bool finalFolding, std::vector<IRValueInfo>& scratch);
    bool simplifyControlFlow();
    bool simplifyCond(uint32_t index);
    // Forwards in this section go to the list when one is given (applied by the caller).
    bool simplifyLoop(uint32_t index, std::vector<std::pair<uint32_t, uint32_t>>* forwards = nullptr);

    bool eliminateCommonSubexpressions();

    // Out of HSSA.
    void coalesceRegisters();
    void coalesceRegisters(CoalesceScratch& scratch);
    void resolveSectionValues();
    // Copies the section (and the sections it runs) into the target program.
    IRSection* cloneInto(IRProgram& target, std::vector<uint32_t>& registerMap) const;
    void print(ChunkedTextBuffer& sink) const;
};

class IRProgram
{
public:
    IRProgram(IRTypeRegistry* registry, const std::string& name, const std::string& fullName,
              const void* symbolData);
    ~IRProgram();
    IRProgram(const IRProgram&) = delete;
    IRProgram& operator=(const IRProgram&) = delete;

    const std::string& getName() const { return m_name; }
    const std::string& getFullName() const { return m_fullName; }
    const void* getSymbolData() const { return m_symbolData; }
    IRTypeRegistry* getRegistry() const { return m_registry; }
    uint32_t formState = IRFS_ArbitraryAssemblerCodeNoElision;
    // Instructions that loop unrolling and inlining have added so far; unrolling stops at a
    // bound (see IRInlining.cpp), so sources from outside cannot make the program explode.
    uint32_t expandedInstructions = 0;

    void addParameter(const std::string& name, const IRType* type, uint32_t qualifier);
    const std::vector<IRParameter>& getParameters() const { return m_parameters; }

    IRSection* newSection(uint32_t kind);
    void deleteSection(IRSection* section);
    // Between these, deleteSection only notes the section (which must not be used again);
    // the end deletes them all in one walk, with the same numbering as one by one.
    void beginDeferredSectionDeletes() { ++m_deferDeletes; }
    void endDeferredSectionDeletes();
    const std::vector<std::unique_ptr<IRSection>>& getSections() const { return m_sections; }
    uint32_t getNextSectionNumber() const { return m_nextSectionNumber; }

    // The first equal entry (kind, value and type pointer), or a new one.
    uint32_t addConstant(const IRConstant& constant);
    // The same, typed with the basic type of kinds 1-4 and untyped otherwise.
    uint32_t addConstantValue(const IRValue& value);
    static bool constantsDiffer(const IRValue& a, const IRValue& b);
    uint32_t getConstantCount() const { return static_cast<uint32_t>(m_constants.size()); }
    const IRConstant& getConstant(uint32_t index) const { return m_constants[index]; }
    // Null for an index outside the table.
    const IRType* getConstantType(uint32_t index) const;

    NamedSlotTable& getRegisters() { return m_registers; }
    const NamedSlotTable& getRegisters() const { return m_registers; }
    uint32_t addRegister(const IRType* type, const char* name) { return m_registers.add(type, name); }
    const IRType* getRegisterType(uint32_t reg) const { return static_cast<const IRType*>(m_registers.getValue(reg)); }

    void truncateSections();

    // The optimiser (form states 0 to 4).
    void optimize(bool finalFolding);
    // optimize for a function that is inlined: simplified with its own calls left in, which
    // its callers inline in turn, so that a chain of n functions copies each body once
    // instead of each function carrying the whole rest.
    void prepareForInlining();
    void simplify(bool finalFolding);
    void finalPass();
    void eliminateEarlyReturns();
    void renumberRegs();
    void markInterfaceUsage(uint32_t loadMask, uint32_t storeMask);
    void removeDeadInterfaceWrites();
    IRSection* importEntrySection(const IRProgram& other);
    IRSection* importSection(const IRSection& section);
    // A simplify of more rounds than this aborts in the checked builds.
    static constexpr uint32_t MaxCheckedSimplifyRounds = 10000;
    // Rounds of the last simplify call.
    uint32_t getSimplifyRounds() const { return m_simplifyRounds; }
    // Replaces the register table (count and entries).
    void replaceRegisters(NamedSlotTable&& table) { m_registers = std::move(table); }
    // The section constant naming the section (null for none).
    uint32_t sectionConstant(const IRSection* section);
    uint32_t undefinedConstant();
    uint32_t boolConstant(bool value);

    void dump(ChunkedTextBuffer& sink) const;
    IRInstructionPool& getInstructionPool() { return m_pool; }

private:
    // Open-addressed index over the constant table: each slot holds an entry's hash and its
    // index + 1 (0 = empty), so most probes touch one contiguous array only.
    struct IndexSlot
    {
        uint32_t hash = 0;
        uint32_t entry = 0;
    };
    static uint32_t hashConstant(const IRConstant& constant);
    void growIndex();
    // Deletes every section without the reachable flag and numbers the rest from 0.
    void sweepUnreachableSections();

    // First, so that it outlives the sections whose instructions it holds.
    IRInstructionPool m_pool;
    IRTypeRegistry* m_registry;
    std::string m_name;
    std::string m_fullName;
    const void* m_symbolData;
    std::vector<IRParameter> m_parameters;
    std::vector<IRConstant> m_constants;
    std::vector<IndexSlot> m_index;
    uint32_t m_indexed = 0;
    NamedSlotTable m_registers;
    std::vector<std::unique_ptr<IRSection>> m_sections;
    uint32_t m_nextSectionNumber = 0;
    uint32_t m_simplifyRounds = 0;
    // Off while a function is simplified for its callers.
    bool m_inlineCalls = true;
    // Simplified for its callers with its calls kept: optimising it as a stage of its own
    // still inlines them.
    bool m_callsLeft = false;
    uint32_t m_deferDeletes = 0;
    std::vector<IRSection*> m_pendingDeletes;
};

// Whether IRSection::checkPass checks anything in this build.
bool irPassChecksEnabled();
