/*
 * Pins down the slot tables, constants, instruction lists, sections and memory pool that shader IR
 * is built from. An instruction is a run of 32-bit words: the opcode, a word with the destination
 * count in its upper half and the source count in its lower half, then destinations before
 * sources, so at(i)[2] is the first operand. An operand is a register number or an encoded index
 * into the program's constants. Tests declare the type registry before the programs that point to
 * it, so it is destroyed after them. The randomized tests run from fixed seeds, so a failure
 * repeats.
 */
#include "IRTestSupport.h"

#include "base/shader/ir/IRProgram.h"
#include "base/shader/ir/NamedSlotTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

using namespace IROp;

namespace
{
// The cast assigns just the IRValue part of the constant, and the type is then set on its own.
// addConstantValue takes a bare IRValue, so a constant with a chosen type is built here and given
// to addConstant.
IRConstant typed(IRValue value, const IRType* type)
{
    IRConstant c;
    static_cast<IRValue&>(c) = value;
    c.type = type;
    return c;
}

TEST(NamedSlotTable, AddsInOrderAndAnswersNoneOutside)
{
    // Indices count up from 0 in the order of the adds. A null name and an empty one read back
    // alike, as nullptr, but such a slot still takes an index and keeps its value.
    NamedSlotTable table;
    int a = 0, b = 0;
    EXPECT_EQ(table.add(&a, "a"), 0u);
    EXPECT_EQ(table.add(&b, nullptr), 1u);
    EXPECT_EQ(table.add(&b, ""), 2u);
    EXPECT_STREQ(table.getName(0), "a");
    EXPECT_EQ(table.getName(1), nullptr);
    EXPECT_EQ(table.getValue(1), &b);
    EXPECT_EQ(table.getName(2), nullptr);
    EXPECT_EQ(table.getValue(3), nullptr);
    EXPECT_FALSE(table.isUsed(3));
    // The largest index catches a bounds test that adds to it: 0xFFFFFFFF + 1 wraps to 0 in 32
    // bits.
    EXPECT_FALSE(table.isUsed(0xFFFFFFFFu));
}

// Copying registers within one program hands the table its own names while it grows.
TEST(NamedSlotTable, AddsItsOwnNamesWhileGrowing)
{
    NamedSlotTable table;
    table.add(nullptr, "a name long enough to live on the heap");
    table.add(nullptr, "short");
    // The add that receives a name from getName may move the storage behind it, so the name must
    // be copied before the old storage goes. i % 2 alternates between slots 1 and 2, which both
    // read "short", and 2 + 200 adds make 201 the last slot.
    for (uint32_t i = 0; i < 200; ++i)
        table.add(table.getValue(1), table.getName(1 + i % 2));
    EXPECT_STREQ(table.getName(201), "short");
    EXPECT_STREQ(table.getName(0), "a name long enough to live on the heap");
}

TEST(NamedSlotTable, CopyBeyondTheEndLeavesAGapThatAddFillsInOrder)
{
    NamedSlotTable table;
    int v[4] = {};
    for (int i = 0; i < 3; ++i)
        table.add(&v[i], "r");
    // Slot 10 lies past the three filled ones, so the table grows to 10 + 1 = 11 slots and 3 to 9
    // stay unused.
    table.copySlot(1, 10);
    EXPECT_EQ(table.getSlotCount(), 11u);
    for (uint32_t i = 3; i < 10; ++i)
        EXPECT_FALSE(table.isUsed(i)) << i;
    EXPECT_EQ(table.getValue(10), &v[1]);
    // add takes the lowest unused slot and not the end of the table: 3 here, although there are
    // already 11 slots.
    EXPECT_EQ(table.add(&v[3], "next"), 3u);
    EXPECT_STREQ(table.getName(3), "next");
    EXPECT_FALSE(table.isUsed(4));
    EXPECT_EQ(table.getValue(10), &v[1]);
    // An unused source copies nothing.
    table.copySlot(7, 12);
    // Slot 7 is still part of the gap, so the table must not grow to 13 for a copy that has
    // nothing to carry.
    EXPECT_EQ(table.getSlotCount(), 11u);
}

TEST(NamedSlotTable, ShareCopiesOnlyWhenExactlyOneSideIsUsed)
{
    NamedSlotTable table;
    int a = 0, b = 0;
    table.add(&a, "a");
    table.add(&b, "b");
    // Both slots are used, so each keeps its own entry.
    table.shareSlot(0, 1);
    EXPECT_STREQ(table.getName(0), "a");
    EXPECT_STREQ(table.getName(1), "b");
    // Slot 5 is past the end and counts as unused. The copy runs from the used side to the unused
    // one, whichever is named first.
    table.shareSlot(5, 0);
    EXPECT_STREQ(table.getName(5), "a");
    EXPECT_EQ(table.getValue(5), &a);
    table.shareSlot(7, 8);
    EXPECT_FALSE(table.isUsed(7));
    EXPECT_FALSE(table.isUsed(8));
}

TEST(IRProgram, NewProgramHoldsOnlyIntZero)
{
    // Other tests build on this: constantOperand(0) is an int 0 operand in any new program,
    // without adding a constant first.
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    ASSERT_EQ(program.getConstantCount(), 1u);
    EXPECT_EQ(program.getConstant(0).kind, uint32_t(IRCK_Int));
    EXPECT_EQ(program.getConstant(0).payload.i, 0);
    EXPECT_EQ(program.getConstantType(0), registry.basicType(BasicInt));
    EXPECT_EQ(program.getConstantType(1), nullptr);
    EXPECT_TRUE(program.getSections().empty());
    EXPECT_EQ(program.getRegisters().getSlotCount(), 0u);
    EXPECT_EQ(program.formState, uint32_t(IRFS_ArbitraryAssemblerCodeNoElision));
    // Int 0 is found again instead of added, so addConstantValue must give a bare int the same
    // type that entry 0 carries.
    EXPECT_EQ(program.addConstantValue(IRValue::makeInt(0)), 0u);
}

TEST(IRProgram, ConstantsShareEntriesByValueKindAndType)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    // The order matters. -0.0 and 0.0 compare equal, so whichever is added first is stored and
    // answers for both; here that is -0.0, and signbit stays true.
    const uint32_t negativeZero = program.addConstantValue(IRValue::makeFloat(-0.0f));
    EXPECT_EQ(program.addConstantValue(IRValue::makeFloat(0.0f)), negativeZero);
    EXPECT_TRUE(std::signbit(program.getConstant(negativeZero).payload.f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const uint32_t nan1 = program.addConstantValue(IRValue::makeFloat(nan));
    const uint32_t nan2 = program.addConstantValue(IRValue::makeFloat(nan));
    // A NaN is unequal even to itself, so no stored entry can match it and each add makes a new
    // one.
    EXPECT_NE(nan1, nan2);
    EXPECT_NE(program.addConstantValue(IRValue::makeDouble(std::nan(""))),
              program.addConstantValue(IRValue::makeDouble(std::nan(""))));

    // Names compare by text, not by pointer.
    char first[] = "member", second[] = "member";
    EXPECT_EQ(program.addConstantValue(IRValue::makeName(first)), program.addConstantValue(IRValue::makeName(second)));
    // Same value, other type: another entry.
    const uint32_t plain = program.addConstantValue(IRValue::makeFloat(1.0f));
    EXPECT_NE(program.addConstant(typed(IRValue::makeFloat(1.0f), registry.vectorType(BasicFloat, 4))), plain);
    // Kind decides before the bits: int 1 is not float 1.
    EXPECT_NE(program.addConstantValue(IRValue::makeInt(0x3F800000)), plain);
    EXPECT_EQ(program.addConstantValue(IRValue::makeBool(true)), program.addConstantValue(IRValue::makeBool(true)));
    // A name constant has no type, so a null answer from getConstantType does not by itself mean
    // that the index is out of range.
    EXPECT_EQ(program.getConstantType(program.addConstantValue(IRValue::makeName(first))), nullptr);
}

// The index behind addConstant must give exactly the answers of a scan for the first equal entry.
TEST(IRProgram, ConstantIndexAgreesWithALinearScan)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    // The model list starts with the program's own entry 0, so that positions in both lists agree
    // from the first step.
    std::vector<IRConstant> reference{program.getConstant(0)};
    static const char* names[] = {"a", "b", "c"};
    // The same texts as in names but at other addresses, so a lookup keyed on the pointer would
    // miss matches that the scan finds.
    static char copies[3][2] = {"a", "b", "c"};
    const IRType* types[] = {nullptr, registry.basicType(BasicFloat), registry.vectorType(BasicFloat, 2)};
    std::mt19937 random(7);
    for (int i = 0; i < 4000; ++i) {
        IRConstant c;
        const uint32_t pick = random() % 9;
        // small runs from -2 to 2. So few values over 4000 steps make repeats common, and a repeat
        // is what tests the lookup.
        const int small = static_cast<int>(random() % 5) - 2;
        switch (pick) {
        case 0: c.kind = IRCK_Undefined; break;
        // A small of 2 becomes NaN and the others become their own value, for example -1 * 0.0f +
        // -1 = -1. Negative zero floats come from the default case below.
        case 1: static_cast<IRValue&>(c) = IRValue::makeFloat(small == 2 ? std::nanf("") : small * 0.0f + small); break;
        case 2: static_cast<IRValue&>(c) = IRValue::makeDouble(small == -2 ? -0.0 : small); break;
        case 3: static_cast<IRValue&>(c) = IRValue::makeInt(small); break;
        case 4: static_cast<IRValue&>(c) = IRValue::makeBool(small > 0); break;
        case 5: static_cast<IRValue&>(c) = IRValue::makeName((random() & 1) ? names[small + 2 < 3 ? small + 2 : 0] : copies[(small + 2) % 3]); break;
        case 6: static_cast<IRValue&>(c) = IRValue::makeSwizzle(static_cast<uint8_t>(small + 2)); break;
        // The type pointers serve as a few distinct addresses, null among them; there is no
        // section behind them.
        case 7: static_cast<IRValue&>(c) = IRValue::makePointer(IRCK_Section, types[(small + 2) % 3]); break;
        default: static_cast<IRValue&>(c) = IRValue::makeFloat(small == 0 ? -0.0f : 0.0f); break;
        }
        // The type is drawn apart from the kind, so equal values turn up under different types and
        // must get different entries.
        c.type = types[random() % 3];
        // If the scan finds nothing, this stays at the size of the list, which is the index an
        // appended entry gets.
        uint32_t expected = static_cast<uint32_t>(reference.size());
        for (uint32_t k = 0; k < reference.size(); ++k) {
            if (reference[k].type == c.type && !IRProgram::constantsDiffer(reference[k], c)) {
                expected = k;
                break;
            }
        }
        if (expected == reference.size())
            reference.push_back(c);
        // After one wrong index the two lists no longer line up and every later comparison would
        // be noise, so the test stops here.
        ASSERT_EQ(program.addConstant(c), expected) << "step " << i << " kind " << c.kind;
    }
    EXPECT_EQ(program.getConstantCount(), reference.size());
}

TEST(IRInstructionList, SignatureChecks)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    // The check is asked of a section because an operand such as a section or symbol is just a
    // constant index; its kind has to be looked up in the owning program.
    IRSection* body = program.newSection(IRS_SEQUENCE);
    const uint32_t r = program.addRegister(registry.basicType(BasicInt), "r");
    // A default IRValue is the undefined constant, which may stand where a destination register
    // would.
    const uint32_t undefined = constantOperand(program.addConstantValue(IRValue()));
    const uint32_t three = constantOperand(program.addConstantValue(IRValue::makeInt(3)));
    const uint32_t section = constantOperand(program.addConstantValue(IRValue::makePointer(IRCK_Section, body)));
    const uint32_t symbol = constantOperand(program.addConstantValue(IRValue::makePointer(IRCK_Symbol, &registry)));
    const uint32_t name = constantOperand(program.addConstantValue(IRValue::makeName("g")));
    struct Case
    {
        const char* what;
        std::vector<uint32_t> words;
        // Added to the real word count to make the stated length disagree with the header: 4 words
        // and a delta of 1 are passed as length 5.
        int32_t lengthDelta;
        bool matches;
    };
    // The header fixes the length. 0x10001 is one destination and one source, so a MOV has 2 + 1 +
    // 1 = 4 words. In the longest FNCALL, 0x20003 gives 2 + 2 + 3 = 7 words: two results, then the
    // symbol and its two arguments, since the symbol counts as a source.
    const Case cases[] = {
        {"MOV into the undefined constant", {MOV, 0x10001, undefined, three}, 0, true},
        {"MOV of a section", {MOV, 0x10001, r, section}, 0, false},
        {"MOV of a register", {MOV, 0x10001, r, r}, 0, true},
        {"MOV with two sources", {MOV, 0x10002, r, r, r}, 0, false},
        {"MOV without destination", {MOV, 0x00001, r}, 0, false},
        {"FNCALL with only its symbol", {FNCALL, 0x00001, symbol}, 0, true},
        {"FNCALL with results and arguments", {FNCALL, 0x20003, r, r, symbol, r, three}, 0, true},
        {"FNCALL of an int", {FNCALL, 0x00001, three}, 0, false},
        {"GLOBALREF without source", {GLOBALREF, 0x10000, r}, 0, false},
        {"GLOBALREF of a name", {GLOBALREF, 0x10001, r, name}, 0, true},
        {"COND with carried values", {COND, 0x10004, r, r, section, section, r}, 0, true},
        {"COND with an int for a section", {COND, 0x00003, r, three, section}, 0, false},
        {"SRELOOP with a source", {SRELOOP, 0x00001, r}, 0, false},
        {"ZEROINIT", {ZEROINIT, 0x10000, r}, 0, true},
        {"counts disagree with the length", {MOV, 0x10001, r, three}, 1, false},
        {"opcode past the table", {95, 0x00000}, 0, false},
    };
    for (const Case& c : cases) {
        const uint32_t expected = static_cast<uint32_t>(static_cast<int32_t>(c.words.size()) + c.lengthDelta);
        EXPECT_EQ(body->matchesSignature(c.words.data(), expected), c.matches) << c.what;
    }
}

TEST(IRInstructionList, TruncateInsertAndCount)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    IRSection* body = program.newSection(IRS_SEQUENCE);
    const uint32_t r = program.addRegister(registry.basicType(BasicInt), nullptr);
    const uint32_t zero = constantOperand(0);
    body->emit(MOV, r, zero);
    // Without a terminator in the list nothing is cut.
    body->truncateAfterTerminator();
    EXPECT_EQ(body->size(), 1u);
    body->emitSources(RETURN, r);
    body->emit(MOV, r, r);
    body->truncateAfterTerminator();
    ASSERT_EQ(body->size(), 2u);
    EXPECT_EQ(body->at(1)[0], uint32_t(RETURN));
    // The MOV writes r and the RETURN reads it, so r has one source use and one destination use.
    // The second argument is the position where counting starts: zero is read at position 0, so
    // from 1 on there are no uses.
    EXPECT_EQ(body->countSourceUses(r, 0), 1u);
    EXPECT_EQ(body->countSourceUses(zero, 0), 1u);
    EXPECT_EQ(body->countSourceUses(zero, 1), 0u);
    EXPECT_EQ(body->countDestinationUses(r, 0), 1u);

    IRInstructionList scratch(&program);
    const uint32_t words[] = {NOP, 0};
    scratch.insertInstruction(words, 2, IRAppend);
    ASSERT_EQ(scratch.size(), 1u);
    scratch.emitAt(0, MOV, r, zero);
    // Position 7 is past the two instructions present, so the new one goes to the end, as it would
    // with IRAppend.
    scratch.emitAt(7, NEGi, r, r);
    ASSERT_EQ(scratch.size(), 3u);
    EXPECT_EQ(scratch.at(0)[0], uint32_t(MOV));
    EXPECT_EQ(scratch.at(1)[0], uint32_t(NOP));
    EXPECT_EQ(scratch.at(2)[0], uint32_t(NEGi));
    // Two copies from body in front of three instructions make 5. Appending the list to itself
    // then doubles that to 10, so appendCopies must stop at the old end and not chase the
    // instructions it adds.
    scratch.prependCopies(*body);
    scratch.appendCopies(scratch);
    ASSERT_EQ(scratch.size(), 10u);
    EXPECT_EQ(scratch.at(0)[0], uint32_t(MOV));
    EXPECT_EQ(scratch.at(1)[0], uint32_t(RETURN));
    EXPECT_EQ(scratch.at(5)[0], uint32_t(MOV));
    // Popping takes the instruction out of the list without freeing it, and pushFrontInstruction
    // hands the same words to body. Both lists belong to the same program, so its pool can still
    // take the block back.
    uint32_t* popped = scratch.popInstruction();
    EXPECT_EQ(popped[0], uint32_t(NEGi));
    body->pushFrontInstruction(popped);
    EXPECT_EQ(body->at(0)[0], uint32_t(NEGi));
}

TEST(IRInstructionList, ReplaceAndRemapRegisters)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    IRSection* body = program.newSection(IRS_SEQUENCE);
    const IRType* floatType = registry.basicType(BasicFloat);
    const uint32_t a = program.addRegister(floatType, "a");
    const uint32_t b = program.addRegister(registry.basicType(BasicInt), "b");
    body->emit(ADDf, a, a, constantOperand(0));
    body->emit(MOV, b, a);
    // The replacement starts at position 1, so the ADDf at 0 keeps a. Register 9 lies beyond the
    // two slots of the table, which has to grow to describe it.
    body->replaceRegister(a, 9, 1);
    EXPECT_EQ(body->at(0)[2], a);
    EXPECT_EQ(body->at(1)[3], 9u);
    // The new register took a's slot.
    EXPECT_EQ(program.getRegisterType(9), floatType);
    EXPECT_STREQ(program.getRegisters().getName(9), "a");

    NamedSlotTable target;
    target.add(nullptr, "existing");
    // IRAppend marks a register that has no number in the target yet. Only b is mapped beforehand,
    // to the existing slot 0.
    std::vector<uint32_t> map(10, IRAppend);
    map[b] = 0;
    // Unmapped registers get new target slots in the order they are met and keep them afterwards:
    // a becomes 1 at both of its uses, and 9 becomes 2. Constant operands pass through unchanged.
    body->remapRegisters(map, program.getRegisters(), target);
    EXPECT_EQ(body->at(0)[2], 1u);
    EXPECT_EQ(body->at(0)[3], 1u);
    EXPECT_EQ(body->at(1)[2], 0u);
    EXPECT_EQ(body->at(1)[3], 2u);
    EXPECT_EQ(body->at(0)[4], constantOperand(0));
    EXPECT_STREQ(target.getName(2), "a");
}

// Blocks of every size, freed and taken again in random order, never overlap a live one:
// each keeps the pattern written into it. Freed blocks are reused by size.
TEST(IRInstructionPool, LiveBlocksKeepTheirWordsThroughReuse)
{
    IRInstructionPool pool;
    std::mt19937 random(5);
    struct Live
    {
        uint32_t* words;
        uint32_t count;
        uint32_t seed;
    };
    std::vector<Live> live;
    // Blocks hold at most 6999 words, fewer than 7919, so seed * 7919 + k never repeats between
    // two steps. Any word written through another block therefore shows up as a mismatch.
    auto check = [](const Live& block) {
        for (uint32_t k = 0; k < block.count; ++k)
            if (block.words[k] != block.seed * 7919u + k)
                return false;
        return true;
    };
    for (uint32_t step = 0; step < 20000; ++step) {
        if (!live.empty() && random() % 3 == 0) {
            const size_t pick = random() % live.size();
            ASSERT_TRUE(check(live[pick])) << "step " << step;
            pool.release(live[pick].words);
            // The last block fills the hole, which keeps removal cheap; the order of live does not
            // matter because picks are random.
            live[pick] = live.back();
            live.pop_back();
            continue;
        }
        // About one block in fifty has 4000 to 6999 words and the rest 0 to 39. A count of 0 is
        // included, so allocate(0) must return something that release accepts.
        const uint32_t count = random() % 50 == 0 ? 4000 + random() % 3000 : random() % 40;
        Live block{pool.allocate(count), count, step};
        for (uint32_t k = 0; k < count; ++k)
            block.words[k] = step * 7919u + k;
        live.push_back(block);
    }
    for (const Live& block : live)
        EXPECT_TRUE(check(block));
    // The block released last for a size is the next one handed out for it. Once it is in use
    // again, another request must get a different block.
    uint32_t* first = pool.allocate(5);
    pool.release(first);
    EXPECT_EQ(pool.allocate(5), first);
    EXPECT_NE(pool.allocate(5), first);
}

TEST(IRInstructionPool, ProgramsAndTheHeapFreeTheirOwn)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    const uint32_t words[] = {NOP, 0};
    uint32_t* pooled = cloneIRInstruction(&program, words);
    uint32_t* heap = cloneIRInstruction(nullptr, words);
    EXPECT_EQ(pooled[0], uint32_t(NOP));
    EXPECT_EQ(heap[1], 0u);
    // A heap block is freed to the heap whatever program is named.
    freeIRInstruction(&program, heap);
    freeIRInstruction(&program, pooled);
    freeIRInstruction(&program, nullptr);
    // Getting the same address back shows that the block returned to the program's pool and that
    // the heap block freed before it did not end up there. The old pointer is only compared, not
    // read.
    EXPECT_EQ(allocateIRInstruction(&program, 2), pooled);
}

#if defined(__SANITIZE_ADDRESS__)
// Built only under AddressSanitizer. The pool keeps the memory of a freed instruction, so the
// report depends on that memory being poisoned, which is the error the expected text names. The
// volatile read keeps the compiler from dropping an access whose value is unused.
TEST(IRInstructionPoolDeathTest, ReadingAFreedInstructionIsReported)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    IRSection* body = program.newSection(IRS_SEQUENCE);
    body->emit(RETURN);
    uint32_t* freed = body->popInstruction();
    freeIRInstruction(&program, freed);
    EXPECT_DEATH((void)*static_cast<volatile uint32_t*>(freed), "use-after-poison");
}
#endif

TEST(IRProgram, DeleteSectionRenumbersTheLaterOnes)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    program.newSection(IRS_SEQUENCE);
    IRSection* middle = program.newSection(IRS_COND);
    program.newSection(IRS_LOOP);
    IRProgram other(&registry, "g", "g$", nullptr);
    // This section has number 0, like the first one in program, so a delete that went by number
    // would remove the wrong section. Deleting a section of another program must change nothing.
    IRSection* foreign = other.newSection(IRS_SEQUENCE);
    program.deleteSection(foreign);
    EXPECT_EQ(program.getSections().size(), 3u);
    program.deleteSection(middle);
    ASSERT_EQ(program.getSections().size(), 2u);
    // A section's number is its position in the list. The loop section moves from 2 to 1, and the
    // next new section gets 2 again.
    EXPECT_EQ(program.getSections()[0]->number, 0u);
    EXPECT_EQ(program.getSections()[1]->number, 1u);
    EXPECT_EQ(program.getSections()[1]->kind, uint32_t(IRS_LOOP));
    EXPECT_EQ(program.getNextSectionNumber(), 2u);
    EXPECT_EQ(program.newSection(IRS_COND)->number, 2u);
}

// Deletes held back and done at once leave the same list, numbers and next number as the
// same deletes one by one, also with sections added and a foreign one named meanwhile.
TEST(IRProgram, DeferredSectionDeletesMatchOneByOne)
{
    IRTypeRegistry registry;
    IRProgram other(&registry, "g", "g$", nullptr);
    IRSection* foreign = other.newSection(IRS_SEQUENCE);
    std::mt19937 random(7);
    // loopCount serves as a lasting marker, because section numbers shift with every delete and
    // the two programs shift at different times.
    auto find = [](IRProgram& program, uint32_t marker) {
        for (const std::unique_ptr<IRSection>& section : program.getSections())
            if (section->loopCount == marker)
                return section.get();
        return static_cast<IRSection*>(nullptr);
    };
    for (int round = 0; round < 50; ++round) {
        IRProgram eager(&registry, "f", "f$", nullptr), deferred(&registry, "f", "f$", nullptr);
        std::vector<uint32_t> alive;
        uint32_t nextMarker = 0;
        auto add = [&] {
            eager.newSection(nextMarker % 3)->loopCount = nextMarker;
            deferred.newSection(nextMarker % 3)->loopCount = nextMarker;
            alive.push_back(nextMarker++);
        };
        for (uint32_t i = 3 + random() % 12; i > 0; --i)
            add();
        deferred.beginDeferredSectionDeletes();
        for (int step = 0; step < 10; ++step) {
            // One step in four adds a section, one names the foreign section and the other two
            // delete, so the list shrinks and grows while deletes are held back.
            const uint32_t choice = random() % 4;
            if (choice == 0) {
                add();
            } else if (choice == 1) {
                eager.deleteSection(foreign);
                deferred.deleteSection(foreign);
            } else if (!alive.empty()) {
                const size_t pick = random() % alive.size();
                eager.deleteSection(find(eager, alive[pick]));
                deferred.deleteSection(find(deferred, alive[pick]));
                // Erasing in place keeps alive in creation order, the order the surviving sections
                // must have in both programs.
                alive.erase(alive.begin() + static_cast<std::ptrdiff_t>(pick));
            }
        }
        deferred.endDeferredSectionDeletes();
        ASSERT_EQ(deferred.getSections().size(), eager.getSections().size());
        ASSERT_EQ(deferred.getSections().size(), alive.size());
        for (size_t i = 0; i < alive.size(); ++i) {
            EXPECT_EQ(deferred.getSections()[i]->loopCount, eager.getSections()[i]->loopCount);
            EXPECT_EQ(deferred.getSections()[i]->number, i);
            EXPECT_EQ(eager.getSections()[i]->number, i);
        }
        EXPECT_EQ(deferred.getNextSectionNumber(), eager.getNextSectionNumber());
        EXPECT_EQ(deferred.newSection(IRS_COND)->number, eager.newSection(IRS_COND)->number);
    }
    // The foreign section was named in both modes and must still be with its owner.
    EXPECT_EQ(other.getSections().size(), 1u);
}

// Results read later keep their registers and unread ones lose them, also for register
// words past the table (damaged code), and a walk leaves no marks for the next one.
TEST(IRSection, DeadResultsFollowTheReadsOfEachWalk)
{
    IRTypeRegistry registry;
    IRProgram program(&registry, "f", "f$", nullptr);
    const IRType* f = registry.basicType(IRCK_Float);
    const uint32_t a = program.addRegister(f, "a"), b = program.addRegister(f, "b");
    // With two registers this is number 1002, far past the table, so the marks for reads cannot
    // simply be sized by the slot count.
    const uint32_t outside = program.getRegisters().getSlotCount() + 1000;
    const uint32_t one = constantOperand(program.addConstantValue(IRValue::makeFloat(1.0f)));
    IRSection* body = program.newSection(IRS_SEQUENCE);
    body->emit(MOV, a, one);
    body->emit(MOV, outside, one);
    body->emit(MOV, b, one);
    body->emitSources(RETURN, a, outside);
    // True means that something changed. a and outside are read by the RETURN, while nothing reads
    // b, so its destination becomes a constant operand.
    EXPECT_TRUE(body->markDeadResults());
    EXPECT_EQ(irDestinations(body->at(0))[0], a);
    EXPECT_EQ(irDestinations(body->at(1))[0], outside);
    EXPECT_TRUE(isConstantOperand(irDestinations(body->at(2))[0]));
    // A second section reads nothing: the first walk's reads do not carry over.
    IRSection* other = program.newSection(IRS_SEQUENCE);
    other->emit(MOV, a, one);
    other->emit(MOV, outside, one);
    other->emit(RETURN);
    EXPECT_TRUE(other->markDeadResults());
    EXPECT_TRUE(isConstantOperand(irDestinations(other->at(0))[0]));
    EXPECT_TRUE(isConstantOperand(irDestinations(other->at(1))[0]));
    // The walk over the other section saw a and outside unread, yet here they still count as read.
    // b has already lost its destination, so nothing is left to change.
    EXPECT_FALSE(body->markDeadResults());
}

// The factors of a condition found from the ANDbs' positions alone are those of the walk
// over every instruction, on random sections (with redefinitions and constant results).
TEST(IRSection, ConditionFactorsFromAndPositionsMatchTheWalk)
{
    IRTypeRegistry registry;
    std::mt19937 random(11);
    for (int round = 0; round < 100; ++round) {
        IRProgram program(&registry, "f", "f$", nullptr);
        const IRType* b = registry.basicType(IRCK_Bool);
        std::vector<uint32_t> regs;
        for (int i = 0; i < 8; ++i)
            regs.push_back(program.addRegister(b, nullptr));
        const uint32_t constant = program.boolConstant(true);
        IRSection* section = program.newSection(IRS_SEQUENCE);
        std::vector<uint32_t> positions;
        // One operand in six is a constant, which has no definition to follow further.
        auto any = [&] { return random() % 6 == 0 ? constant : regs[random() % regs.size()]; };
        for (uint32_t i = 0, count = 1 + random() % 30; i < count; ++i) {
            const uint32_t kind = random() % 3;
            // With eight registers for up to 30 instructions many are written more than once, so a
            // factor must come from the right definition. One destination in eight is the
            // undefined constant, which defines no register.
            const uint32_t destination = random() % 8 == 0 ? program.undefinedConstant() : regs[random() % regs.size()];
            if (kind == 0) {
                section->emit(ANDb, destination, any(), any());
                // Each turn emits exactly one instruction, so i is its position and the list comes
                // out in ascending order.
                positions.push_back(i);
            } else if (kind == 1) {
                section->emit(ORb, destination, any(), any());
            } else {
                section->emit(MOV, destination, any());
            }
        }
        // Starts run up to one past the end position. The list covers the whole section for every
        // start, so the call itself has to leave out the positions that do not apply.
        for (uint32_t start = 0; start < section->size() + 2; ++start) {
            const uint32_t seed = regs[random() % regs.size()];
            std::set<uint32_t> walked = {seed}, listed = {seed};
            section->collectConditionFactors(walked, start);
            section->collectConditionFactors(listed, start, &positions);
            EXPECT_EQ(walked, listed) << "round " << round << " start " << start;
        }
    }
}

TEST(IRSection, CloneCopiesInnerSectionsConstantsAndRegisters)
{
    IRTypeRegistry registry;
    IRProgram source(&registry, "f", "f$", nullptr);
    const IRType* intType = registry.basicType(BasicInt);
    source.addRegister(intType, "unused");
    const uint32_t i = source.addRegister(intType, "i");
    const uint32_t t = source.addRegister(intType, nullptr);
    IRSection* outer = source.newSection(IRS_SEQUENCE);
    IRSection* loop = source.newSection(IRS_LOOP);
    const uint32_t seven = constantOperand(source.addConstantValue(IRValue::makeInt(7)));
    loop->emit(ADDi, t, i, seven);
    // beginInstruction states the counts of destinations and sources, and exactly that many
    // operands must follow before endInstruction: here 0 + 2, so the RELOOP has 4 words.
    loop->beginInstruction(RELOOP, 0, 2);
    loop->addOperand(constantOperand(source.addConstantValue(IRValue::makeBool(true))));
    loop->addOperand(t);
    loop->endInstruction();
    const uint32_t loopConstant = constantOperand(source.addConstantValue(IRValue::makePointer(IRCK_Section, loop)));
    // A null section pointer is a valid constant; cloning must carry it over instead of following
    // it.
    const uint32_t nullSection = constantOperand(source.addConstantValue(IRValue::makePointer(IRCK_Section, nullptr)));
    outer->beginInstruction(LOOP, 1, 3);
    outer->addOperand(i);
    outer->addOperand(i);
    outer->addOperand(loopConstant);
    outer->addOperand(nullSection);
    outer->endInstruction();

    IRProgram target(&registry, "g", "g$", nullptr);
    target.addRegister(intType, "own");
    // The target already holds int 7 at index 1, after its int 0, so the clone must reuse that
    // entry and not copy the source's index.
    target.addConstantValue(IRValue::makeInt(7));
    std::vector<uint32_t> map;
    // Inner sections are reached through the section constants in the operands, so cloning outer
    // brings the loop along. The outer copy is created first and gets number 0. One map serves
    // both, which is why i is register 1 in the loop as well.
    IRSection* copy = outer->cloneInto(target, map);
    ASSERT_EQ(target.getSections().size(), 2u);
    IRSection* copiedLoop = target.getSections()[1].get();
    EXPECT_EQ(copy, target.getSections()[0].get());
    EXPECT_EQ(copiedLoop->kind, uint32_t(IRS_LOOP));
    ASSERT_EQ(copy->size(), 1u);
    const uint32_t* instruction = copy->at(0);
    // Both uses of i became one new register.
    EXPECT_EQ(instruction[2], instruction[3]);
    EXPECT_EQ(instruction[2], 1u);
    EXPECT_STREQ(target.getRegisters().getName(1), "i");
    EXPECT_EQ(copy->getConstantPointer(instruction[4]), copiedLoop);
    EXPECT_EQ(copy->getConstantPointer(instruction[5]), nullptr);
    ASSERT_EQ(copiedLoop->size(), 2u);
    EXPECT_EQ(copiedLoop->at(0)[3], 1u);
    EXPECT_EQ(target.getConstant(constantIndex(copiedLoop->at(0)[4])).payload.i, 7);
    EXPECT_EQ(constantIndex(copiedLoop->at(0)[4]), 1u);
    // The map covers the source registers up to t, so it has 3 entries. Register 0 is not used by
    // the copied code and stays at IRAppend.
    EXPECT_EQ(map.size(), t + 1);
    EXPECT_EQ(map[0], IRAppend);
    EXPECT_TRUE(copiedLoop->matchesSignature(copiedLoop->at(1), 4));
}

TEST(IRTypeRegistry, ProgramsAreOwnedAndTheFirstOfANameIsKept)
{
    IRTypeRegistry registry;
    IRProgram* first = registry.registerProgram("f$", std::make_unique<IRProgram>(&registry, "f", "f$", nullptr));
    // The second program is dropped in favour of the registered one, so callers must go on with
    // the returned pointer and not with one they kept from before the call.
    IRProgram* second = registry.registerProgram("f$", std::make_unique<IRProgram>(&registry, "f2", "f$", nullptr));
    EXPECT_EQ(first, second);
    EXPECT_EQ(registry.findProgram("f$")->getName(), "f");
    EXPECT_EQ(registry.findProgram("g$"), nullptr);
}
} // namespace
