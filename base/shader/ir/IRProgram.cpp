/*
 * Holds the storage and editing of IR programs: the opcode table with its signature checks, the
 * instruction pool, the instruction lists, the sections and the constant table. An instruction is
 * a block of 32-bit words: opcode, packed operand counts, destinations, then sources. Operand
 * words name a register or an entry in the owning program's constant table, so they carry meaning
 * within one program, and cloneInto translates them for another. Lists own their blocks and give
 * them back to the program's pool; the program owns the sections and keeps a section's number
 * equal to its place in m_sections.
 */
#include "base/shader/ir/IRProgram.h"

#include "base/shader/frontend/SymbolTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>

#if defined(__SANITIZE_ADDRESS__)
#define IR_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IR_POOL_ASAN 1
#endif
#endif
#if defined(IR_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

using namespace IROp;

namespace
{
struct OpcodeInfo
{
    const char* name;
    // Destinations and sources stand on either side of the colon, one comma-separated group per
    // operand. R takes a register, C a constant of the kinds up to IRCK_Bool, B a section, N a
    // symbol or name, and * takes whatever is left.
    const char* signature;
};

// Indexed by opcode value, so the rows must stay in the order of the IROp enumeration.
constexpr OpcodeInfo Opcodes[IROpcodeCount] = {
    {"NOP", "*:*"}, {"COND", "*:RC,B,B,*"}, {"SCOND", ":B"}, {"LOOP", "*:RC,B,*"}, {"SLOOP", ":B"},
    {"RETURN", ":*"}, {"RELOOP", ":RC,*"}, {"SRELOOP", ":"}, {"EXITCOND", ":*"}, {"GLOBALREF", "R:N"},
    {"LOAD", "R:R,*"}, {"STORE", ":RC,R,*"}, {"EXTRACT", "R:R,*"}, {"INSERT", "R:RC,R,*"},
    {"RESTRICT", "R:RC"}, {"CONSTRUCT", "R:RC,*"}, {"ZEROINIT", "R:"}, {"FNCALL", "*:N,*"},
    {"CLIP", ":RC"}, {"SETCOLOROUTPUT", ":RC,RC"}, {"SETDEPTHOUTPUT", ":RC"},
    {"SETSAMPLEMASKOUTPUT", ":RC"}, {"INPUT", "*:"}, {"MOV", "R:RC"}, {"NEGf", "R:RC"},
    {"NEGd", "R:RC"}, {"NEGi", "R:RC"}, {"NOTi", "R:RC"}, {"NOTb", "R:RC"}, {"CVTF2D", "R:RC"},
    {"CVTF2I", "R:RC"}, {"CVTF2B", "R:RC"}, {"CVTD2F", "R:RC"}, {"CVTD2I", "R:RC"},
    {"CVTD2B", "R:RC"}, {"CVTI2F", "R:RC"}, {"CVTI2D", "R:RC"}, {"CVTI2B", "R:RC"},
    {"CVTB2F", "R:RC"}, {"CVTB2I", "R:RC"}, {"CVTB2D", "R:RC"}, {"ISCONST", "R:RC"},
    {"ADDf", "R:RC,RC"}, {"SUBf", "R:RC,RC"}, {"MULf", "R:RC,RC"}, {"DIVf", "R:RC,RC"},
    {"MODf", "R:RC,RC"}, {"ADDd", "R:RC,RC"}, {"SUBd", "R:RC,RC"}, {"MULd", "R:RC,RC"},
    {"DIVd", "R:RC,RC"}, {"MODd", "R:RC,RC"}, {"ADDi", "R:RC,RC"}, {"SUBi", "R:RC,RC"},
    {"MULi", "R:RC,RC"}, {"DIVi", "R:RC,RC"}, {"MODi", "R:RC,RC"}, {"ANDi", "R:RC,RC"},
    {"ORi", "R:RC,RC"}, {"XORi", "R:RC,RC"}, {"SHLi", "R:RC,RC"}, {"SHRi", "R:RC,RC"},
    {"ANDb", "R:RC,RC"}, {"ORb", "R:RC,RC"}, {"XORb", "R:RC,RC"}, {"CMPEQf", "R:RC,RC"},
    {"CMPNEf", "R:RC,RC"}, {"CMPLTf", "R:RC,RC"}, {"CMPLEf", "R:RC,RC"}, {"CMPGTf", "R:RC,RC"},
    {"CMPGEf", "R:RC,RC"}, {"CMPEQd", "R:RC,RC"}, {"CMPNEd", "R:RC,RC"}, {"CMPLTd", "R:RC,RC"},
    {"CMPLEd", "R:RC,RC"}, {"CMPGTd", "R:RC,RC"}, {"CMPGEd", "R:RC,RC"}, {"CMPEQi", "R:RC,RC"},
    {"CMPNEi", "R:RC,RC"}, {"CMPLTi", "R:RC,RC"}, {"CMPLEi", "R:RC,RC"}, {"CMPGTi", "R:RC,RC"},
    {"CMPGEi", "R:RC,RC"}, {"CMPEQb", "R:RC,RC"}, {"CMPNEb", "R:RC,RC"}, {"CMPLTb", "R:RC,RC"},
    {"CMPLEb", "R:RC,RC"}, {"CMPGTb", "R:RC,RC"}, {"CMPGEb", "R:RC,RC"}, {"MIN", "R:RC,RC"},
    {"MAX", "R:RC,RC"}, {"SELECT", "R:RC,RC,RC"},
};

bool isTerminator(uint32_t opcode)
{
    return opcode == RETURN || opcode == RELOOP || opcode == SRELOOP || opcode == EXITCOND;
}

// Whether one operand group of a signature ("RC", "B", ...) accepts the operand.
bool groupAccepts(const char* group, size_t length, uint32_t operand, const IRProgram& program)
{
    uint32_t kind = 0;
    const bool constant = isConstantOperand(operand);
    if (constant) {
        const uint32_t index = constantIndex(operand);
        if (index >= program.getConstantCount())
            return false;
        kind = program.getConstant(index).kind;
        // The undefined constant may stand in for any operand, even where a register or a section
        // is asked for.
        if (kind == IRCK_Undefined)
            return true;
    }
    for (size_t i = 0; i < length; ++i) {
        switch (group[i]) {
        case 'R':
            if (!constant)
                return true;
            break;
        case 'C':
            if (constant && kind <= IRCK_Bool)
                return true;
            break;
        case 'B':
            if (constant && kind == IRCK_Section)
                return true;
            break;
        case 'N':
            if (constant && (kind == IRCK_Symbol || kind == IRCK_Name))
                return true;
            break;
        default:
            break;
        }
    }
    return false;
}

// Walks one side of a signature over its operands.
bool sideMatches(const char*& cursor, const uint32_t* operands, uint32_t count, const IRProgram& program)
{
    uint32_t used = 0;
    for (;;) {
        const char c = *cursor;
        if (c == '*')
            return true;
        // Running out of groups is a match if the operands ran out too, whereas a * accepts any
        // remainder, none included. MOV's "R:RC" with two sources uses one and fails here, as 1 is
        // not 2.
        if (c == ':' || c == '\0')
            return used == count;
        const char* group = cursor;
        while (*cursor != ',' && *cursor != ':' && *cursor != '\0' && *cursor != '*')
            ++cursor;
        const size_t length = static_cast<size_t>(cursor - group);
        if (*cursor == '*' && length == 0)
            return true;
        if (used >= count)
            return false;
        if (!groupAccepts(group, length, operands[used], program))
            return false;
        ++used;
        if (*cursor == '*')
            return true;
        if (*cursor == ',')
            ++cursor;
    }
}
} // namespace

const char* opcodeName(uint32_t opcode)
{
    return opcode < IROpcodeCount ? Opcodes[opcode].name : nullptr;
}

const char* opcodeSignature(uint32_t opcode)
{
    return opcode < IROpcodeCount ? Opcodes[opcode].signature : nullptr;
}

// --- instruction memory ---

namespace
{
// The capacity word of a block taken from the heap instead of a pool.
constexpr uint32_t HeapBlock = 0;

// Under the address sanitizer, touching a released block or the unused part of a chunk is
// reported; in other builds both helpers do nothing.
void poison(const void* start, size_t bytes)
{
#if defined(IR_POOL_ASAN)
    ASAN_POISON_MEMORY_REGION(start, bytes);
#else
    (void)start;
    (void)bytes;
#endif
}

void unpoison(const void* start, size_t bytes)
{
#if defined(IR_POOL_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(start, bytes);
#else
    (void)start;
    (void)bytes;
#endif
}
} // namespace

IRInstructionPool::~IRInstructionPool()
{
    for (const auto& [chunk, words] : m_chunks) {
        unpoison(chunk, words * sizeof(uint32_t));
        delete[] chunk;
    }
}

// Maps a word count to a free list and the block size used there. Below ExactClasses both equal
// the count, with a minimum of 2; from there on sizes double from 32, so a 40-word request in that
// range gets 64 words and list ExactClasses + 1. Feeding the resulting capacity back in gives the
// same list, which release depends on.
uint32_t IRInstructionPool::classOf(uint32_t wordCount, uint32_t& capacity)
{
    // A free block holds the next one's address in its first two words.
    capacity = std::max<uint32_t>(wordCount, 2);
    if (capacity < ExactClasses)
        return capacity;
    uint32_t index = ExactClasses;
    uint32_t size = 32;
    // Without the upper limit the shift would overflow to 0 and the loop would not end.
    while (size < capacity && size < 0x80000000u) {
        size <<= 1;
        ++index;
    }
    capacity = std::max(size, capacity);
    return index;
}

uint32_t* IRInstructionPool::allocate(uint32_t wordCount)
{
    uint32_t capacity = 0;
    const uint32_t index = classOf(wordCount, capacity);
    if (uint32_t* block = m_free[index]) {
        unpoison(block, capacity * sizeof(uint32_t));
        // memcpy, because a block starts one word into its allocation and may not be aligned for a
        // pointer.
        std::memcpy(&m_free[index], block, sizeof(uint32_t*));
        return block;
    }
    const uint64_t needed = uint64_t(capacity) + 1;
    uint32_t* start;
    if (needed > ChunkWords / 4) {
        // A large block gets a chunk of its own (it is reused like any other).
        start = new uint32_t[needed];
        m_chunks.emplace_back(start, needed);
    } else {
        // What is left of the old chunk is given up, though its memory is still freed with the
        // pool. Blocks above a quarter chunk were handled apart, which bounds this loss.
        if (m_left < needed) {
            m_cursor = new uint32_t[ChunkWords];
            m_chunks.emplace_back(m_cursor, ChunkWords);
            m_left = ChunkWords;
            poison(m_cursor, ChunkWords * sizeof(uint32_t));
        }
        start = m_cursor;
        m_cursor += needed;
        m_left -= static_cast<uint32_t>(needed);
        unpoison(start, needed * sizeof(uint32_t));
    }
    // The header stores the rounded capacity, not the requested count, and sits at index -1 of the
    // pointer handed out.
    start[0] = capacity;
    return start + 1;
}

// The block joins the front of its free list, with the link stored in its own first words; the
// header stays readable, as poisoning starts after it. Poisoning comes last, since the link has to
// be written first. Releasing a block twice would make the list point back into itself.
void IRInstructionPool::release(uint32_t* instruction)
{
    uint32_t capacity = 0;
    const uint32_t index = classOf(instruction[-1], capacity);
    std::memcpy(instruction, &m_free[index], sizeof(uint32_t*));
    m_free[index] = instruction;
    poison(instruction, capacity * sizeof(uint32_t));
}

// With no program the block comes from the heap and is marked by its header. Pool capacities are
// at least 2, so the mark 0 cannot be mistaken for one.
uint32_t* allocateIRInstruction(IRProgram* program, uint32_t wordCount)
{
    if (program != nullptr)
        return program->getInstructionPool().allocate(wordCount);
    uint32_t* block = new uint32_t[static_cast<size_t>(wordCount) + 1];
    block[0] = HeapBlock;
    return block + 1;
}

// Copies the words unchanged, so the result is valid as it stands within the program whose
// registers and constants the words name.
uint32_t* cloneIRInstruction(IRProgram* program, const uint32_t* instruction)
{
    const uint32_t length = irInstructionLength(instruction);
    uint32_t* copy = allocateIRInstruction(program, length);
    std::memcpy(copy, instruction, length * sizeof(uint32_t));
    return copy;
}

// The header decides where the block goes, so program must be the one it was allocated from. A
// pool block passed with a null program is left alone, and its memory goes with its chunk.
void freeIRInstruction(IRProgram* program, uint32_t* instruction)
{
    if (instruction == nullptr)
        return;
    if (instruction[-1] == HeapBlock)
        delete[] (instruction - 1);
    else if (program != nullptr)
        program->getInstructionPool().release(instruction);
}

// --- instruction lists ---

IRInstructionList::~IRInstructionList()
{
    clearInstructions();
}

void IRInstructionList::clearInstructions()
{
    for (uint32_t* instruction : m_instructions)
        freeIRInstruction(m_owner, instruction);
    m_instructions.clear();
}

// Opens an instruction in m_scratch, to be followed by its destinations, its sources and
// endInstruction, in that order. The counts share one word: one destination and two sources give
// 0x00010002. Each must fit in 16 bits, as higher bits are masked off.
void IRInstructionList::beginInstruction(uint32_t opcode, uint32_t destinationCount, uint32_t sourceCount)
{
    m_scratch.clear();
    m_scratch.push_back(opcode);
    m_scratch.push_back(((destinationCount & 0xFFFF) << 16) | (sourceCount & 0xFFFF));
}

void IRInstructionList::endInstruction()
{
    uint32_t* instruction = allocateIRInstruction(m_owner, static_cast<uint32_t>(m_scratch.size()));
    std::memcpy(instruction, m_scratch.data(), m_scratch.size() * sizeof(uint32_t));
    m_instructions.push_back(instruction);
    m_scratch.clear();
}

void IRInstructionList::insertInstruction(const uint32_t* words, uint32_t wordCount, uint32_t position)
{
    uint32_t* instruction = allocateIRInstruction(m_owner, wordCount);
    std::memcpy(instruction, words, wordCount * sizeof(uint32_t));
    if (position >= m_instructions.size())
        m_instructions.push_back(instruction);
    else
        m_instructions.insert(m_instructions.begin() + position, instruction);
}

// Destinations come first in operands, and destinationCount must not exceed the number of
// operands, or the unsigned subtraction wraps.
void IRInstructionList::emitOperands(uint32_t opcode, uint32_t destinationCount,
                                     std::initializer_list<uint32_t> operands)
{
    beginInstruction(opcode, destinationCount, static_cast<uint32_t>(operands.size()) - destinationCount);
    for (uint32_t word : operands)
        addOperand(word);
    endInstruction();
}

void IRInstructionList::emit(uint32_t opcode)
{
    emitOperands(opcode, 0, {});
}

void IRInstructionList::emit(uint32_t opcode, uint32_t destination)
{
    emitOperands(opcode, 1, {destination});
}

void IRInstructionList::emit(uint32_t opcode, uint32_t destination, uint32_t source)
{
    emitOperands(opcode, 1, {destination, source});
}

void IRInstructionList::emitAt(uint32_t position, uint32_t opcode, uint32_t destination, uint32_t source)
{
    const uint32_t words[4] = {opcode, (1u << 16) | 1u, destination, source};
    insertInstruction(words, 4, position);
}

void IRInstructionList::emit(uint32_t opcode, uint32_t destination, uint32_t source0, uint32_t source1)
{
    emitOperands(opcode, 1, {destination, source0, source1});
}

void IRInstructionList::emit(uint32_t opcode, uint32_t destination, uint32_t source0, uint32_t source1,
                             uint32_t source2)
{
    emitOperands(opcode, 1, {destination, source0, source1, source2});
}

void IRInstructionList::emitSources(uint32_t opcode, uint32_t source)
{
    emitOperands(opcode, 0, {source});
}

void IRInstructionList::emitSources(uint32_t opcode, uint32_t source0, uint32_t source1)
{
    emitOperands(opcode, 0, {source0, source1});
}

void IRInstructionList::emitSources(uint32_t opcode, uint32_t source0, uint32_t source1, uint32_t source2)
{
    emitOperands(opcode, 0, {source0, source1, source2});
}

void IRInstructionList::appendCopy(const uint32_t* instruction)
{
    m_instructions.push_back(cloneIRInstruction(m_owner, instruction));
}

void IRInstructionList::appendCopies(const IRInstructionList& other)
{
    // A list may copy itself: only the instructions it held before.
    const size_t count = other.m_instructions.size();
    for (size_t i = 0; i < count; ++i)
        m_instructions.push_back(cloneIRInstruction(m_owner, other.m_instructions[i]));
}

void IRInstructionList::prependCopies(const IRInstructionList& other)
{
    // Cloned into a separate vector first, so a list can be prepended to itself without inserting
    // from a range that is moving.
    std::vector<uint32_t*> copies;
    copies.reserve(other.m_instructions.size());
    for (const uint32_t* instruction : other.m_instructions)
        copies.push_back(cloneIRInstruction(m_owner, instruction));
    m_instructions.insert(m_instructions.begin(), copies.begin(), copies.end());
}

// The list must not be empty. Ownership passes to the caller, who has to free the block or hand it
// back through insertOwned.
uint32_t* IRInstructionList::popInstruction()
{
    uint32_t* last = m_instructions.back();
    m_instructions.pop_back();
    return last;
}

uint32_t* IRInstructionList::releaseInstruction(uint32_t index)
{
    uint32_t* instruction = m_instructions[index];
    m_instructions.erase(m_instructions.begin() + index);
    return instruction;
}

// The list takes the block over and later frees it through its own program, so it has to come from
// that program or from the heap.
void IRInstructionList::insertOwned(uint32_t* instruction, uint32_t position)
{
    if (position >= m_instructions.size())
        m_instructions.push_back(instruction);
    else
        m_instructions.insert(m_instructions.begin() + position, instruction);
}

// Null covers a register, an index past the table, another kind of constant and a null section
// constant, so callers need one test.
IRSection* IRInstructionList::sectionOperand(uint32_t operand) const
{
    if (!isConstantOperand(operand) || constantIndex(operand) >= m_owner->getConstantCount())
        return nullptr;
    const IRConstant& constant = m_owner->getConstant(constantIndex(operand));
    if (constant.kind != IRCK_Section)
        return nullptr;
    return static_cast<IRSection*>(const_cast<void*>(constant.payload.pointer));
}

// Unchecked, unlike sectionOperand: the operand must be a constant whose payload is a pointer.
const void* IRInstructionList::getConstantPointer(uint32_t operand) const
{
    return m_owner->getConstant(constantIndex(operand)).payload.pointer;
}

// Keeps the list up to its first terminator: MOV, RETURN, ADDf shrinks to two instructions. The
// dropped blocks are freed before resize, which would just forget their pointers.
void IRInstructionList::truncateAfterTerminator()
{
    for (size_t i = 0; i < m_instructions.size(); ++i) {
        if (!isTerminator(m_instructions[i][0]))
            continue;
        for (size_t j = i + 1; j < m_instructions.size(); ++j)
            freeIRInstruction(m_owner, m_instructions[j]);
        m_instructions.resize(i + 1);
        return;
    }
}

// Counts operands, not instructions: ADDf R1,R2,R2 adds two for R2. Whole words are compared, so a
// constant's operand word can be counted as well.
uint32_t IRInstructionList::countSourceUses(uint32_t word, uint32_t fromIndex) const
{
    uint32_t uses = 0;
    for (size_t i = fromIndex; i < m_instructions.size(); ++i) {
        const uint32_t* instruction = m_instructions[i];
        const uint32_t* sources = irSources(instruction);
        for (uint32_t s = 0; s < irSourceCount(instruction); ++s)
            uses += sources[s] == word ? 1 : 0;
    }
    return uses;
}

uint32_t IRInstructionList::countDestinationUses(uint32_t word, uint32_t fromIndex) const
{
    uint32_t uses = 0;
    for (size_t i = fromIndex; i < m_instructions.size(); ++i) {
        const uint32_t* instruction = m_instructions[i];
        const uint32_t* destinations = irDestinations(instruction);
        for (uint32_t d = 0; d < irDestinationCount(instruction); ++d)
            uses += destinations[d] == word ? 1 : 0;
    }
    return uses;
}

// Rewrites destinations and sources alike, from fromIndex to the end of this list; earlier
// instructions and other sections still name oldRegister.
void IRInstructionList::replaceRegister(uint32_t oldRegister, uint32_t newRegister, uint32_t fromIndex)
{
    m_owner->getRegisters().shareSlot(oldRegister, newRegister);
    for (size_t i = fromIndex; i < m_instructions.size(); ++i) {
        uint32_t* instruction = m_instructions[i];
        const uint32_t operands = irDestinationCount(instruction) + irSourceCount(instruction);
        for (uint32_t k = 0; k < operands; ++k)
            if (instruction[2 + k] == oldRegister)
                instruction[2 + k] = newRegister;
    }
}

// An IRAppend entry in map means no new number yet; the first use of a register adds it to
// toTable, and later uses read the number from map. Pass one map for all lists that share
// registers, and run each list through it once, since rewritten words would be taken for old
// numbers.
void IRInstructionList::remapRegisters(std::vector<uint32_t>& map, const NamedSlotTable& fromTable,
                                       NamedSlotTable& toTable)
{
    for (uint32_t* instruction : m_instructions) {
        const uint32_t operands = irDestinationCount(instruction) + irSourceCount(instruction);
        for (uint32_t k = 0; k < operands; ++k) {
            uint32_t& word = instruction[2 + k];
            if (isConstantOperand(word) || word >= map.size())
                continue;
            if (map[word] == IRAppend)
                map[word] = toTable.add(fromTable.getValue(word), fromTable.getName(word));
            word = map[word];
        }
    }
}

bool IRInstructionList::matchesSignature(const uint32_t* instruction, uint32_t expectedWordCount) const
{
    const uint32_t opcode = instruction[0];
    // The length test keeps the operand walks below inside the words the caller expects, and the
    // opcode test guards the table lookup.
    if (irInstructionLength(instruction) != expectedWordCount || opcode >= IROpcodeCount)
        return false;
    const char* cursor = Opcodes[opcode].signature;
    if (!sideMatches(cursor, irDestinations(instruction), irDestinationCount(instruction), *m_owner))
        return false;
    // Searched from the start again, because sideMatches may have stopped at a * before the colon.
    cursor = std::strchr(Opcodes[opcode].signature, ':');
    if (cursor == nullptr)
        return true;
    ++cursor;
    return sideMatches(cursor, irSources(instruction), irSourceCount(instruction), *m_owner);
}

// --- sections ---

IRSection::IRSection(IRProgram* program, uint32_t sectionNumber, uint32_t sectionKind)
    : IRInstructionList(program), kind(sectionKind), number(sectionNumber)
{
}

// Copies the section and, through its section operands, those nested in it. registerMap is shared
// by the whole recursion, so a register used inside and outside a loop gets one new register. A
// section named twice is copied twice, and a cycle would not end. Kind and instructions are
// carried over; other fields keep what newSection gives them.
IRSection* IRSection::cloneInto(IRProgram& target, std::vector<uint32_t>& registerMap) const
{
    IRSection* copy = target.newSection(kind);
    for (const uint32_t* instruction : m_instructions) {
        uint32_t* rewritten = cloneIRInstruction(&target, instruction);
        const uint32_t destinations = irDestinationCount(rewritten);
        const uint32_t operands = destinations + irSourceCount(rewritten);
        for (uint32_t k = 0; k < operands; ++k) {
            uint32_t& word = rewritten[2 + k];
            if (isConstantOperand(word)) {
                const IRConstant& constant = m_owner->getConstant(constantIndex(word));
                if (k >= destinations && constant.kind == IRCK_Section && constant.payload.pointer != nullptr) {
                    const IRSection* inner = static_cast<const IRSection*>(constant.payload.pointer);
                    IRSection* innerCopy = inner->cloneInto(target, registerMap);
                    word = constantOperand(target.addConstantValue(IRValue::makePointer(IRCK_Section, innerCopy)));
                } else {
                    // Constant indices differ between programs, so the value is looked up or added
                    // in target; a null section constant takes this path too.
                    word = constantOperand(target.addConstant(constant));
                }
                continue;
            }
            if (registerMap.size() <= word)
                registerMap.resize(static_cast<size_t>(word) + 1, IRAppend);
            if (registerMap[word] == IRAppend)
                registerMap[word] = target.getRegisters().add(m_owner->getRegisters().getValue(word),
                                                              m_owner->getRegisters().getName(word));
            word = registerMap[word];
        }
        copy->pushInstruction(rewritten);
    }
    return copy;
}

// --- programs ---

uint32_t IRProgram::hashConstant(const IRConstant& c)
{
    uint64_t bits = 0;
    // Constants that constantsDiffer calls equal must hash alike, which is why names hash their
    // characters and not their address.
    switch (c.kind) {
    case IRCK_Undefined:
        break;
    case IRCK_Float:
        // 0.0 and -0.0 are one entry; NaNs never reach the index.
        bits = c.payload.f == 0.0f ? 0u : c.payload.swizzle;
        break;
    case IRCK_Double:
        if (c.payload.d != 0.0)
            std::memcpy(&bits, &c.payload.d, sizeof(bits));
        break;
    case IRCK_Int:
    case IRCK_Swizzle:
        bits = c.payload.swizzle;
        break;
    case IRCK_Bool:
        bits = c.payload.b;
        break;
    case IRCK_Name:
        bits = c.payload.text != nullptr ? std::hash<std::string_view>()(c.payload.text) : 0;
        break;
    default:
        bits = reinterpret_cast<uintptr_t>(c.payload.pointer);
        break;
    }
    uint64_t mixed = bits ^ (static_cast<uint64_t>(c.kind) << 59) ^ (reinterpret_cast<uintptr_t>(c.type) * 31);
    mixed *= 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(mixed >> 32);
}

// The size goes 0, 64, 128 and on by doubling, since masking in place of a remainder needs a power
// of two. Entries are known to be distinct, so they are placed by their stored hash with no
// comparison.
void IRProgram::growIndex()
{
    std::vector<IndexSlot> old = std::move(m_index);
    m_index.assign(old.empty() ? 64 : old.size() * 2, IndexSlot{});
    const size_t mask = m_index.size() - 1;
    for (const IndexSlot& slot : old) {
        if (slot.entry == 0)
            continue;
        size_t at = slot.hash & mask;
        while (m_index[at].entry != 0)
            at = (at + 1) & mask;
        m_index[at] = slot;
    }
}

IRProgram::IRProgram(IRTypeRegistry* registry, const std::string& name, const std::string& fullName,
                     const void* symbolData)
    : m_registry(registry), m_name(name), m_fullName(fullName), m_symbolData(symbolData)
{
    // Added to an empty table, so constant 0 is the integer zero in every program.
    IRConstant zero;
    zero.kind = IRCK_Int;
    zero.payload.i = 0;
    zero.type = registry != nullptr ? registry->basicType(IRCK_Int) : nullptr;
    addConstant(zero);
}

// Sections return their instructions to the pool as they go, so the pool has to be destroyed after
// m_sections, which depends on the member order in the class.
IRProgram::~IRProgram() = default;

void IRProgram::addParameter(const std::string& name, const IRType* type, uint32_t qualifier)
{
    m_parameters.push_back({name, type, qualifier});
}

IRSection* IRProgram::newSection(uint32_t kind)
{
    m_sections.push_back(std::make_unique<IRSection>(this, m_nextSectionNumber++, kind));
    return m_sections.back().get();
}

void IRProgram::deleteSection(IRSection* section)
{
    // A section's number is its place in the list; a foreign one is not found there.
    size_t i = m_sections.size();
    if (section != nullptr && section->number < m_sections.size() && m_sections[section->number].get() == section) {
        i = section->number;
    } else {
        // From the back: the passes mostly delete the copies they made last.
        while (i-- > 0 && m_sections[i].get() != section) {
        }
        // When nothing matches, i has wrapped past zero to the largest value, which this test
        // catches.
        if (i >= m_sections.size())
            return;
    }
    // While deletes are deferred the section stays in place with its number, so loops over
    // m_sections are not shifted.
    if (m_deferDeletes > 0) {
        m_pendingDeletes.push_back(section);
        return;
    }
    // Closes the gap in the numbers: deleting section 2 of five turns 3 and 4 into 2 and 3, and
    // the next new section gets 4.
    for (size_t j = i + 1; j < m_sections.size(); ++j)
        --m_sections[j]->number;
    m_sections.erase(m_sections.begin() + static_cast<std::ptrdiff_t>(i));
    --m_nextSectionNumber;
}

void IRProgram::endDeferredSectionDeletes()
{
    if (m_deferDeletes == 0 || --m_deferDeletes > 0 || m_pendingDeletes.empty())
        return;
    // A set, because one section may have been queued twice and the set's size is subtracted from
    // the section count below.
    std::unordered_set<const IRSection*> doomed(m_pendingDeletes.begin(), m_pendingDeletes.end());
    m_pendingDeletes.clear();
    size_t kept = 0;
    // One pass moves the survivors forward: with 1 and 3 of five doomed, 2 moves to 1 and 4 to 2,
    // and resize drops the rest.
    for (size_t i = 0; i < m_sections.size(); ++i) {
        if (doomed.count(m_sections[i].get()) != 0)
            continue;
        if (kept != i)
            m_sections[kept] = std::move(m_sections[i]);
        m_sections[kept]->number = static_cast<uint32_t>(kept);
        ++kept;
    }
    m_sections.resize(kept);
    m_nextSectionNumber -= static_cast<uint32_t>(doomed.size());
}

// Type is not compared here. For floats 0.0 equals -0.0, and a NaN differs from everything, itself
// included.
bool IRProgram::constantsDiffer(const IRValue& a, const IRValue& b)
{
    if (a.kind != b.kind)
        return true;
    switch (a.kind) {
    case IRCK_Undefined:
        return false;
    case IRCK_Float:
        return !(a.payload.f == b.payload.f);
    case IRCK_Double:
        return !(a.payload.d == b.payload.d);
    case IRCK_Int:
    case IRCK_Swizzle:
        return a.payload.swizzle != b.payload.swizzle;
    case IRCK_Bool:
        return a.payload.b != b.payload.b;
    case IRCK_Name:
        if (a.payload.text == nullptr || b.payload.text == nullptr)
            return a.payload.text != b.payload.text;
        return std::strcmp(a.payload.text, b.payload.text) != 0;
    default:
        return a.payload.pointer != b.payload.pointer;
    }
}

uint32_t IRProgram::addConstant(const IRConstant& constant)
{
    // The first equal entry, as a scan of the table would find it. A NaN equals nothing, so
    // it always gets an entry of its own and stays out of the index.
    const bool nan = (constant.kind == IRCK_Float && std::isnan(constant.payload.f)) ||
                     (constant.kind == IRCK_Double && std::isnan(constant.payload.d));
    const uint32_t index = static_cast<uint32_t>(m_constants.size());
    if (nan) {
        m_constants.push_back(constant);
        return index;
    }
    // Keeps the index at most half full, so each probe below meets an empty slot: with 64 slots
    // the 33rd entry makes it grow.
    if ((m_indexed + 1) * 2 > m_index.size())
        growIndex();
    const uint32_t hash = hashConstant(constant);
    const size_t mask = m_index.size() - 1;
    size_t at = hash & mask;
    for (; m_index[at].entry != 0; at = (at + 1) & mask) {
        if (m_index[at].hash != hash)
            continue;
        const IRConstant& existing = m_constants[m_index[at].entry - 1];
        if (existing.type == constant.type && !constantsDiffer(existing, constant))
            return m_index[at].entry - 1;
    }
    m_index[at] = IndexSlot{hash, index + 1};
    ++m_indexed;
    m_constants.push_back(constant);
    return index;
}

// Basic kinds get the registry's type; the others, and every value in a program with no registry,
// get a null type.
uint32_t IRProgram::addConstantValue(const IRValue& value)
{
    IRConstant constant;
    static_cast<IRValue&>(constant) = value;
    const uint32_t basic = IRValue::basicKind(value);
    constant.type = basic != 0 && m_registry != nullptr ? m_registry->basicType(basic) : nullptr;
    return addConstant(constant);
}

const IRType* IRProgram::getConstantType(uint32_t index) const
{
    return index < m_constants.size() ? m_constants[index].type : nullptr;
}

uint32_t IRProgram::sectionConstant(const IRSection* section)
{
    return constantOperand(addConstantValue(IRValue::makePointer(IRCK_Section, section)));
}

uint32_t IRProgram::undefinedConstant()
{
    return constantOperand(addConstantValue(IRValue()));
}

uint32_t IRProgram::boolConstant(bool value)
{
    return constantOperand(addConstantValue(IRValue::makeBool(value)));
}

// Goes by the flags markReachable set, renumbers the survivors from 0 in their old order and
// destroys the rest when m_sections is replaced.
void IRProgram::sweepUnreachableSections()
{
    std::vector<std::unique_ptr<IRSection>> kept;
    kept.reserve(m_sections.size());
    for (std::unique_ptr<IRSection>& section : m_sections) {
        if (!section->reachable)
            continue;
        section->number = static_cast<uint32_t>(kept.size());
        kept.push_back(std::move(section));
    }
    m_sections = std::move(kept);
    m_nextSectionNumber = static_cast<uint32_t>(m_sections.size());
}

IRSection* IRProgram::importEntrySection(const IRProgram& other)
{
    if (other.m_sections.empty())
        return nullptr;
    return importSection(*other.m_sections.front());
}

IRSection* IRProgram::importSection(const IRSection& section)
{
    // A fresh map per import, so importing a section twice gives two separate sets of registers.
    std::vector<uint32_t> map;
    return section.cloneInto(*this, map);
}

void IRProgram::truncateSections()
{
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->truncateAfterTerminator();
}
