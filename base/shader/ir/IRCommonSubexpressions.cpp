#include "base/shader/ir/IRPasses.h"

#include "base/log/LogManager.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

using namespace IROp;

namespace
{
bool isRegister(uint32_t word)
{
    return !isConstantOperand(word);
}

bool isMergeable(uint32_t opcode)
{
    return opcode < IROpcodeCount && opcode != LOAD && opcode != STORE && opcode != ZEROINIT;
}

bool isUndoable(uint32_t opcode)
{
    return opcode >= NEGf && opcode <= NOTb;
}

bool hasRegisterDestination(const uint32_t* instruction)
{
    const uint32_t* d = irDestinations(instruction);
    for (uint32_t h = 0; h < irDestinationCount(instruction); ++h)
        if (isRegister(d[h]))
            return true;
    return false;
}

// How a pass hands a register's reads over to another operand.
struct Forwarder
{
    virtual ~Forwarder() = default;
    virtual void forward(uint32_t reg, uint32_t operand) = 0;
};

// One pair of the rule, r before s in one bucket: merge s into r when their sources are
// equal, or read r's operand again when s undoes r.
bool testPair(IRSection& section, uint32_t* r, uint32_t* s, Forwarder& forwarder)
{
    IRProgram& program = *section.getOwner();
    const uint32_t opcode = r[0];
    const uint32_t destinations = irDestinationCount(r);
    const uint32_t sources = irSourceCount(r);
    bool changed = false;
    if (destinations == irDestinationCount(s) && sources == irSourceCount(s)) {
        const uint32_t* rs = irSources(r);
        const uint32_t* ss = irSources(s);
        bool equal = true;
        for (uint32_t k = 0; k < sources && equal; ++k)
            equal = rs[k] == ss[k];
        if (equal && destinations > 0) {
            uint32_t* rd = irDestinations(r);
            uint32_t* sd = irDestinations(s);
            bool mayMerge = true;
            for (uint32_t h = 0; h < destinations; ++h) {
                if (!isRegister(rd[h]) || !isRegister(sd[h]) ||
                    program.getRegisterType(rd[h]) == program.getRegisterType(sd[h]))
                    continue;
                mayMerge = false;
                if (opcode == MOV)
                    continue;
                std::string first, second;
                section.printInstruction(r, first, nullptr);
                section.printInstruction(s, second, nullptr);
                LogManager::getInstance().printError("Error: Register type mismatch. %s, ", first.c_str());
                LogManager::getInstance().printError("%s\n", second.c_str());
            }
            if (mayMerge) {
                for (uint32_t h = 0; h < destinations; ++h) {
                    if (!isRegister(sd[h]))
                        continue;
                    if (!isRegister(rd[h]))
                        rd[h] = sd[h];
                    else
                        forwarder.forward(sd[h], rd[h]);
                    sd[h] = program.undefinedConstant();
                    changed = true;
                }
            }
        }
    }
    if (isUndoable(opcode) && destinations > 0 && irDestinationCount(s) > 0 && irSourceCount(s) > 0 && sources > 0) {
        const uint32_t rd = irDestinations(r)[0];
        uint32_t& sd = irDestinations(s)[0];
        if (isRegister(rd) && isRegister(sd) && irSources(s)[0] == rd) {
            forwarder.forward(sd, irSources(r)[0]);
            sd = program.undefinedConstant();
            changed = true;
        }
    }
    return changed;
}

struct ImmediateForwarder : Forwarder
{
    explicit ImmediateForwarder(IRSection& s) : section(s) {}
    void forward(uint32_t reg, uint32_t operand) override { section.forwardRegister(reg, operand); }
    IRSection& section;
};

// Renames recorded in a map and applied to each instruction when it is reached (and to all
// of them at the end), instead of a walk over the section at every merge.
struct MapForwarder : Forwarder
{
    explicit MapForwarder(IRSection& s) : section(s) {}

    void forward(uint32_t reg, uint32_t operand) override
    {
        NamedSlotTable& registers = section.getOwner()->getRegisters();
        if (isRegister(operand) && !registers.isUsed(operand))
            registers.copySlot(reg, operand);
        const uint32_t root = resolve(operand);
        if (root != reg)
            map[reg] = root;
    }

    // The end of the chain of renames from the word (a constant ends every chain).
    uint32_t resolve(uint32_t word)
    {
        uint32_t root = word;
        for (auto found = map.find(root); isRegister(root) && found != map.end(); found = map.find(root))
            root = found->second;
        // Shorten the chain for the next reader.
        while (word != root && isRegister(word)) {
            auto found = map.find(word);
            if (found == map.end())
                break;
            word = found->second;
            found->second = root;
        }
        return root;
    }

    void resolveSources(uint32_t* instruction)
    {
        if (map.empty())
            return;
        uint32_t* sources = irSources(instruction);
        for (uint32_t k = 0; k < irSourceCount(instruction); ++k) {
            const uint32_t resolved = resolve(sources[k]);
            if (instruction[0] == INSERT && k == 1 && isConstantOperand(resolved)) {
                // INSERT writes into a register: the last one of the chain keeps the
                // constant in a MOV of its own (see finish).
                uint32_t last = sources[k];
                for (auto found = map.find(last); found != map.end() && isRegister(found->second);
                     found = map.find(last))
                    last = found->second;
                sources[k] = last;
                constantBases.emplace(last, resolved);
                continue;
            }
            sources[k] = resolved;
        }
    }

    // Resolves every instruction and defines the registers kept for constant bases.
    void finish(std::vector<uint32_t*>& instructions)
    {
        if (map.empty())
            return;
        for (uint32_t* instruction : instructions)
            resolveSources(instruction);
        if (constantBases.empty())
            return;
        std::vector<uint32_t*> rebuilt;
        rebuilt.reserve(instructions.size() + constantBases.size());
        for (uint32_t* instruction : instructions) {
            if (instruction[0] == INSERT && irSourceCount(instruction) >= 2) {
                auto found = constantBases.find(irSources(instruction)[1]);
                if (found != constantBases.end()) {
                    const uint32_t move[4] = {MOV, (1u << 16) | 1u, found->first, found->second};
                    uint32_t* words = allocateIRInstruction(section.getOwner(), 4);
                    std::copy(move, move + 4, words);
                    rebuilt.push_back(words);
                    constantBases.erase(found);
                }
            }
            rebuilt.push_back(instruction);
        }
        instructions.swap(rebuilt);
    }

    IRSection& section;
    // Only the renamed registers: a section holds few of the program's registers.
    std::unordered_map<uint32_t, uint32_t> map;
    std::map<uint32_t, uint32_t> constantBases;
};

uint64_t keyHash(const uint32_t* instruction)
{
    uint64_t h = 0xCBF29CE484222325ull;
    const uint32_t* sources = irSources(instruction);
    for (uint32_t k = 0; k < irSourceCount(instruction); ++k)
        h = (h ^ sources[k]) * 0x100000001B3ull;
    h = (h ^ irSourceCount(instruction)) * 0x100000001B3ull;
    h = (h ^ irDestinationCount(instruction)) * 0x100000001B3ull;
    return h ^ (h >> 29);
}

// The key of the rule: the source words and the destination count.
bool sameKey(const uint32_t* a, const uint32_t* b)
{
    if (irSourceCount(a) != irSourceCount(b) || irDestinationCount(a) != irDestinationCount(b))
        return false;
    const uint32_t* x = irSources(a);
    const uint32_t* y = irSources(b);
    for (uint32_t k = 0; k < irSourceCount(a); ++k)
        if (x[k] != y[k])
            return false;
    return true;
}

// Open-addressed index from a key's hash to the first and last position (+ 1) that had
// it; the positions between chain forward through `next`. One table serves every bucket.
struct KeyIndex
{
    struct Entry
    {
        uint64_t hash = 0;
        uint32_t first = 0;
        uint32_t last = 0;
    };

    void reset(size_t entries)
    {
        size_t size = 16;
        while (size < entries * 2)
            size <<= 1;
        table.assign(size, Entry());
        mask = size - 1;
        next.assign(entries, 0);
    }

    Entry& slot(uint64_t hash)
    {
        for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
            Entry& entry = table[i];
            if (entry.first == 0)
                entry.hash = hash;
            if (entry.hash == hash)
                return entry;
        }
    }

    void append(Entry& entry, uint32_t position)
    {
        if (entry.first == 0)
            entry.first = position + 1;
        else
            next[entry.last - 1] = position + 1;
        entry.last = position + 1;
    }

    std::vector<Entry> table;
    std::vector<uint32_t> next;
    size_t mask = 0;
};

// Positions of the mergeable instructions grouped by opcode, in order within each group.
struct Buckets
{
    explicit Buckets(const IRSection& section)
    {
        uint32_t counts[IROpcodeCount + 1] = {};
        for (uint32_t i = 0; i < section.size(); ++i)
            if (isMergeable(section.at(i)[0]))
                ++counts[section.at(i)[0] + 1];
        for (uint32_t op = 0; op < IROpcodeCount; ++op)
            begin[op + 1] = begin[op] + counts[op + 1];
        positions.resize(begin[IROpcodeCount]);
        uint32_t fill[IROpcodeCount];
        std::copy(begin, begin + IROpcodeCount, fill);
        for (uint32_t i = 0; i < section.size(); ++i)
            if (isMergeable(section.at(i)[0]))
                positions[fill[section.at(i)[0]]++] = i;
    }
    uint32_t size(uint32_t opcode) const { return begin[opcode + 1] - begin[opcode]; }
    const uint32_t* of(uint32_t opcode) const { return positions.data() + begin[opcode]; }

    std::vector<uint32_t> positions;
    uint32_t begin[IROpcodeCount + 1] = {};
};
} // namespace

bool eliminateCommonSubexpressionsPairwise(IRSection& section)
{
    const Buckets byOpcode(section);
    ImmediateForwarder forwarder(section);
    bool changed = false;
    for (uint32_t op = 0; op < IROpcodeCount; ++op) {
        const uint32_t* bucket = byOpcode.of(op);
        for (size_t a = 0; a < byOpcode.size(op); ++a)
            for (size_t b = a + 1; b < byOpcode.size(op); ++b)
                changed = testPair(section, section.at(bucket[a]), section.at(bucket[b]), forwarder) || changed;
    }
    return changed;
}

bool IRSection::eliminateCommonSubexpressions()
{
    // Only pairs that can do something are tested: those with equal sources (found by a key
    // of the destination count and the source words) and, for the negations, the one whose
    // result s reads. They are tested in bucket order, as the plain rule would.
    const Buckets byOpcode(*this);
    MapForwarder forwarder(*this);
    bool changed = false;
    // An earlier instruction's sources were resolved when it was reached and stay as they
    // are (merges change destinations only), so equal keys are equal words now.
    KeyIndex bySources;
    std::unordered_map<uint32_t, std::vector<uint32_t>> byResult;
    std::vector<uint32_t> candidates;
    for (uint32_t op = 0; op < IROpcodeCount; ++op) {
        const uint32_t bucketSize = byOpcode.size(op);
        if (bucketSize < 2)
            continue;
        const uint32_t* bucket = byOpcode.of(op);
        bySources.reset(bucketSize);
        byResult.clear();
        const bool undoable = isUndoable(op);
        for (uint32_t position = 0; position < bucketSize; ++position) {
            uint32_t* s = m_instructions[bucket[position]];
            forwarder.resolveSources(s);
            const uint32_t* sources = irSources(s);
            KeyIndex::Entry& entry = bySources.slot(keyHash(s));
            // One candidate in bucket order; true once s has nothing left to merge.
            auto test = [&](uint32_t c) {
                if (!hasRegisterDestination(s))
                    return true;
                uint32_t* r = m_instructions[bucket[c]];
                const uint32_t before = irDestinationCount(r) > 0 ? irDestinations(r)[0] : IRAppend;
                changed = testPair(*this, r, s, forwarder) || changed;
                // r may have taken s's register.
                if (undoable && before != irDestinations(r)[0] && isRegister(irDestinations(r)[0]))
                    byResult[irDestinations(r)[0]].push_back(c);
                return false;
            };
            auto found = byResult.end();
            if (undoable && irSourceCount(s) > 0 && irDestinationCount(s) > 0 && isRegister(sources[0]))
                found = byResult.find(sources[0]);
            if (found == byResult.end()) {
                // Walked lazily: once s is merged the rest of a long run of equal keys
                // need not be listed.
                if (irDestinationCount(s) > 0)
                    for (uint32_t at = entry.first; at != 0; at = bySources.next[at - 1])
                        if (sameKey(m_instructions[bucket[at - 1]], s) && test(at - 1))
                            break;
            } else {
                candidates.clear();
                for (uint32_t at = entry.first; at != 0; at = bySources.next[at - 1])
                    if (sameKey(m_instructions[bucket[at - 1]], s))
                        candidates.push_back(at - 1);
                candidates.insert(candidates.end(), found->second.begin(), found->second.end());
                std::sort(candidates.begin(), candidates.end());
                uint32_t last = IRAppend;
                for (uint32_t c : candidates) {
                    if (c == last)
                        continue;
                    last = c;
                    if (test(c))
                        break;
                }
            }
            bySources.append(entry, position);
            if (undoable && irDestinationCount(s) > 0 && isRegister(irDestinations(s)[0]))
                byResult[irDestinations(s)[0]].push_back(position);
        }
    }
    forwarder.finish(m_instructions);
    return changed;
}
