/*
 * Builds small IR programs by hand, runs the optimiser's passes over them and compares the form
 * state, section list, member usage or listing text with what is expected. Registers are numbered
 * in the order they are added, so the R numbers in the expected listings depend on the order of
 * the calls that build a program. The interface tests take a member out of a structure type held
 * by the registry and then run the passes that must bring the code back in line with that type.
 */
#include "IROptimiserSupport.h"
#include "IRTestSupport.h"

#include "base/shader/frontend/PoolAllocator.h"
#include "base/shader/ir/IRTargetText.h"

#include <gtest/gtest.h>

#include <functional>

using namespace IROp;
using irtest::ProgramBuilder;

namespace
{
// if (c) return 2; return x;  in the generator's form; with an output write before the
// early return, the conditional survives the simplifier.
void earlyReturn(ProgramBuilder& p, bool writesOutput = false)
{
    const uint32_t rv = p.reg("$rv");
    const uint32_t c = p.boolReg("c");
    const uint32_t x = p.reg("x");
    const uint32_t condp = p.boolReg("$condp");
    IRSection* body = p.section(IRS_SEQUENCE);
    ProgramBuilder::op(*body, INPUT, {c, x}, {});
    body->emit(MOV, condp, c);
    IRSection* then = p.scond(body, condp);
    if (writesOutput)
        then->emitSources(SETCOLOROUTPUT, p.i(0), x);
    // Both paths put their result in the one register $rv before their RETURN, so x and 2.0 reach
    // the caller through the same place.
    then->emit(MOV, rv, p.f(2.0f));
    then->emitSources(RETURN, rv);
    body->emit(MOV, rv, x);
    body->emitSources(RETURN, rv);
}

// Goes through the slots by number. A slot may have no name, and a std::string must not be built
// from null, so the null test comes first.
bool hasRegisterNamed(const IRProgram& program, const char* name)
{
    const NamedSlotTable& table = program.getRegisters();
    for (uint32_t r = 0; r < table.getSlotCount(); ++r)
        if (table.getName(r) != nullptr && std::string(table.getName(r)) == name)
            return true;
    return false;
}

TEST(IROptimize, FormStatesMoveForwardOnly)
{
    struct Case
    {
        uint32_t start;
        uint32_t end;
        // Checked by looking for the register $epred, which is expected only where the start state
        // still allows a return inside a conditional.
        bool flagsAdded; // early returns eliminated here
        bool unchanged;
    };
    const Case cases[] = {
        {IRFS_ArbitraryAssemblerCodeNoElision, IRFS_AssemblerCodeHssa, true, false},
        {IRFS_AssemblerCodeNoEarlyReturn, IRFS_AssemblerCodeHssa, false, false},
        {IRFS_AssemblerCodeHssa, IRFS_AssemblerCodeHssa, false, true},
        {IRFS_AssemblerCodeColoured, IRFS_AssemblerCodeColoured, false, true},
    };
    for (const Case& c : cases) {
        ProgramBuilder p;
        if (c.start == IRFS_ArbitraryAssemblerCodeNoElision) {
            earlyReturn(p);
        } else {
            // Already free of early exits: one conditional and the final return.
            const uint32_t x = p.reg("x");
            const uint32_t c0 = p.boolReg("c");
            IRSection* body = p.section(IRS_SEQUENCE);
            ProgramBuilder::op(*body, INPUT, {c0, x}, {});
            IRSection* then = p.scond(body, c0);
            then->emit(MOV, x, p.f(1.0f));
            then->emit(EXITCOND);
            body->emitSources(RETURN, x);
        }
        // The state is set by hand after the body is built. Nothing converts the code at this
        // point, so the body above must already have the shape its state promises.
        p.program.formState = c.start;
        // Taken before optimize, because the two cases that start in the HSSA or coloured state
        // must come out with the very same text.
        const std::string before = p.listing();
        p.program.optimize(true);
        EXPECT_EQ(p.program.formState, c.end) << c.start;
        EXPECT_EQ(hasRegisterNamed(p.program, "$epred"), c.flagsAdded) << c.start;
        if (c.unchanged)
            EXPECT_EQ(p.listing(), before) << c.start;
        else // the conditional reached the HSSA form, where it became a selection
            EXPECT_NE(p.listing().find("SELECT      "), std::string::npos) << p.listing();
    }
}

TEST(IROptimize, SimplifyNumbersSectionsAndDropsUnreachableOnes)
{
    ProgramBuilder p;
    // The output write keeps the branch from being folded into a selection, so a second reachable
    // section is left to be numbered.
    earlyReturn(p, true);
    p.section(IRS_COND)->emit(EXITCOND); // named by nothing
    p.program.optimize(true);
    // Added after optimize, so it is the simplify call below that has to drop this loop section,
    // which no instruction refers to.
    p.program.newSection(IRS_LOOP)->emitSources(RELOOP, p.b(false));
    p.program.simplify(true);
    const auto& sections = p.program.getSections();
    ASSERT_EQ(sections.size(), 2u) << p.listing(); // the body and the branch with the write
    // Numbers must equal positions in the list, without gaps where sections were dropped.
    for (uint32_t i = 0; i < sections.size(); ++i) {
        EXPECT_EQ(sections[i]->number, i);
        EXPECT_NE(sections[i]->kind, static_cast<uint32_t>(IRS_LOOP));
    }
    // Numbering starts afresh with the surviving sections: they take 0 and 1, so the next new
    // section would get 2.
    EXPECT_EQ(p.program.getNextSectionNumber(), 2u);
    EXPECT_EQ(p.program.getSimplifyRounds(), 1u);
}

// An output structure with a plain member, an array member and a member the link removes.
struct InterfaceFixture
{
    // The order of the three registers matters: o is R0, v is R1 and k is R2, so registers added
    // by a test start at R3. The expected listing of WritesIntoRemovedMembersGo relies on this.
    InterfaceFixture()
    {
        irtest::StructBuilder out(pool, "VS_OUTPUT");
        out.add("pos", irtest::vector(BasicFloat, 4), "BX_OUT_POSITION")
            .add("arr", irtest::arrayOf(irtest::vector(BasicFloat, 4), 8), "COLOR0")
            .add("gone", irtest::vector(BasicFloat, 4), "COLOR1");
        type = p.registry.typeOf(out.type());
        // Kept as a mutable pointer into the registered type, so a test can read the usage marks
        // or erase a member and the program sees the same structure.
        structure = type->structure;
        o = p.program.addRegister(type, "o");
        v = p.reg("v", IRCK_Float, 4);
        k = p.intReg("k");
        body = p.section(IRS_SEQUENCE);
    }

    uint32_t member(const char* name) { return p.name(name); }

    // Declared ahead of p, so it is constructed first and destroyed last; the source type handed
    // to p's registry is built from it.
    PoolAllocator pool;
    ProgramBuilder p;
    const IRType* type = nullptr;
    IRStructType* structure = nullptr;
    uint32_t o = 0, v = 0, k = 0;
    IRSection* body = nullptr;
};

TEST(IROptimize, InterfaceUsageMarksWrittenMembersAndElements)
{
    struct Case
    {
        const char* name;
        uint32_t index; // 0: the register k
        int32_t constant;
        // Bit n stands for element n of the array member.
        uint32_t elementMask;
    };
    // A constant index inside the array marks one element: 3 gives 1 << 3, which is 8. An index
    // held in a register could be any element, so all bits are set. 40 is past the 8 elements and
    // past the 32 bits of the mask, and is treated like an unknown index.
    const Case cases[] = {
        {"constant 3", 1, 3, 1u << 3},
        {"a register", 0, 0, 0xFFFFFFFFu},
        {"constant 40", 1, 40, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        InterfaceFixture f;
        const uint32_t index = c.index == 0 ? f.k : f.p.i(c.constant);
        // INSERT does not change its base in place: it yields a whole new structure, so the result
        // needs a register of the same type.
        const uint32_t o2 = f.p.program.addRegister(f.type, "o");
        const uint32_t read = f.p.reg("r", IRCK_Float, 4);
        // The sources are the new value, the base structure, the member name and, for an array
        // member, the index.
        ProgramBuilder::op(*f.body, INSERT, {o2}, {f.v, f.o, f.member("arr"), index});
        ProgramBuilder::op(*f.body, EXTRACT, {read}, {o2, f.member("pos")});
        // The first argument is the mark for reads and is 0 here, so the EXTRACT of pos leaves no
        // trace and only the INSERT into arr is recorded.
        f.p.program.markInterfaceUsage(0, UsageVertexWrite);
        EXPECT_EQ(f.structure->members[1].usage, UsageVertexWrite) << c.name;
        EXPECT_EQ(f.structure->members[1].elementMask, c.elementMask) << c.name;
        EXPECT_EQ(f.structure->members[0].usage, 0u) << c.name; // only read
        EXPECT_EQ(f.structure->members[2].usage, 0u) << c.name;
    }
}

TEST(IROptimize, WritesIntoRemovedMembersGo)
{
    InterfaceFixture f;
    const uint32_t ref = f.p.program.addRegister(f.p.registry.referenceType(f.type), "out");
    const uint32_t o2 = f.p.program.addRegister(f.type, "o");
    const uint32_t o3 = f.p.program.addRegister(f.type, "o");
    // Five writes follow: a store and an insert into the member that goes, a store and an insert
    // into one that stays, and a store of the whole structure without a member name.
    ProgramBuilder::op(*f.body, STORE, {}, {f.v, ref, f.member("gone"), f.p.i(1)});
    ProgramBuilder::op(*f.body, STORE, {}, {f.v, ref, f.member("pos")});
    ProgramBuilder::op(*f.body, INSERT, {o2}, {f.v, f.o, f.member("gone")});
    ProgramBuilder::op(*f.body, INSERT, {o3}, {f.v, o2, f.member("pos")});
    ProgramBuilder::op(*f.body, STORE, {}, {f.v, ref});
    // The link takes the member out of the structure.
    f.structure->members.erase(f.structure->members.begin() + 2);
    // The code still names gone, which the structure no longer has. A STORE into it can vanish,
    // but an INSERT also defines its result, which the next INSERT reads as its base. It therefore
    // becomes a MOV of the old base: R4 is copied from R0.
    f.p.program.removeDeadInterfaceWrites();
    EXPECT_EQ(f.p.sectionText(0), R"(SECTION0 [IRS_SEQUENCE]
    STORE       (),R1{float4 v},R3{VS_OUTPUT& out},pos
    MOV         R4{VS_OUTPUT o},R0{VS_OUTPUT o}
    INSERT      R5{VS_OUTPUT o},R1{float4 v},R4{VS_OUTPUT o},pos
    STORE       (),R1{float4 v},R3{VS_OUTPUT& out}

)");
}
} // namespace

namespace
{
TEST(IROptimizeDeathTest, CheckHookAbortsNamingThePass)
{
    // Without the hook checkPass would return normally and every EXPECT_DEATH would fail.
    if (!irPassChecksEnabled())
        GTEST_SKIP() << "the check hook is empty in this build";
    // In this style the child process runs the test again from the start instead of carrying on
    // from a fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        uint32_t state;
        // Appends the faulty code to an otherwise empty body; the state set afterwards decides
        // which rules the check applies.
        std::function<void(ProgramBuilder&, IRSection*)> spoil;
        const char* message;
    };
    const Case cases[] = {
        {"register without a slot", IRFS_AssemblerCodeNoEarlyReturn,
         [](ProgramBuilder& p, IRSection* s) { s->emit(MOV, 77, p.f(1.0f)); }, "register without a slot: R77"},
        {"wrong operands", IRFS_AssemblerCodeNoEarlyReturn,
         [](ProgramBuilder& p, IRSection* s) { s->emit(MOV, p.f(1.0f), p.sec(nullptr)); }, "signature"},
        {"read before definition", IRFS_AssemblerCodeHssa,
         [](ProgramBuilder& p, IRSection* s) { s->emit(ADDf, p.reg("y"), p.reg("x"), p.f(1.0f)); },
         "R0 read before its definition"},
        {"two definitions", IRFS_AssemblerCodeHssa,
         [](ProgramBuilder& p, IRSection* s) {
             // The first register of a fresh program is R0, the number the expected message names.
             // Each MOV is valid alone; only the second definition breaks the HSSA rule.
             const uint32_t y = p.reg("y");
             s->emit(MOV, y, p.f(1.0f));
             s->emit(MOV, y, p.f(2.0f));
         },
         "R0 is defined twice"},
    };
    // The program is built inside the death statement, so each case starts with a fresh one in the
    // child process. The .* in the pattern leaves room for text between the section name and the
    // message.
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                ProgramBuilder p;
                IRSection* body = p.section(IRS_SEQUENCE);
                c.spoil(p, body);
                p.program.formState = c.state;
                body->checkPass("somePass");
            },
            std::string("IR check failed after somePass in SECTION0: .*") + c.message)
            << c.name;
    }
    // A closed, singly defined program passes.
    ProgramBuilder p;
    // INPUT defines x once, ahead of its only read. This call runs in the test process itself, so
    // a false alarm would abort the whole test.
    IRSection* body = p.section(IRS_SEQUENCE);
    const uint32_t x = p.reg("x");
    ProgramBuilder::op(*body, INPUT, {x}, {});
    body->emitSources(RETURN, x);
    p.program.formState = IRFS_AssemblerCodeHssa;
    body->checkPass("somePass");
}
} // namespace

namespace
{
// The compile driver's loop over a vertex and a fragment program: mark, link, drop dead
// writes, simplify, until the link removes nothing.
TEST(IROptimize, StageLinkLoopDropsAnUnreadOutput)
{
    PoolAllocator pool;
    // Both programs use this one registry, so type is the same object in each and a member removed
    // by the link is gone for both.
    IRTypeRegistry registry;
    irtest::StructBuilder out(pool, "VS_OUTPUT");
    out.add("pos", irtest::vector(BasicFloat, 4), "BX_OUT_POSITION")
        .add("used", irtest::vector(BasicFloat, 4), "COLOR0")
        .add("unused", irtest::vector(BasicFloat, 4), "COLOR1");
    const IRType* type = registry.typeOf(out.type());
    const IRType* float4 = registry.vectorType(IRCK_Float, 4);
    // Constant operands refer to the table of the program they were added to, so each program must
    // be given its own name constants.
    auto name = [](IRProgram& p, const char* text) {
        return constantOperand(p.addConstantValue(IRValue::makeName(text)));
    };

    IRProgram vertex(&registry, "main_vp", "main_vp$", nullptr);
    {
        const uint32_t rv = vertex.addRegister(type, "$rv");
        const uint32_t a = vertex.addRegister(float4, "a");
        const uint32_t o = vertex.addRegister(type, "o");
        IRSection* body = vertex.newSection(IRS_SEQUENCE);
        ProgramBuilder::op(*body, INPUT, {a}, {});
        // Gives o a value before the first INSERT, which reads it as its base.
        body->emit(ZEROINIT, o);
        for (const char* member : {"pos", "used", "unused"})
            ProgramBuilder::op(*body, INSERT, {o}, {a, o, name(vertex, member)});
        body->emit(MOV, rv, o);
        body->emitSources(RETURN, rv);
    }
    IRProgram fragment(&registry, "main_fp", "main_fp$", nullptr);
    {
        const uint32_t rv = fragment.addRegister(float4, "$rv");
        const uint32_t in = fragment.addRegister(type, "i");
        const uint32_t c = fragment.addRegister(float4, "c");
        IRSection* body = fragment.newSection(IRS_SEQUENCE);
        ProgramBuilder::op(*body, INPUT, {in}, {});
        ProgramBuilder::op(*body, EXTRACT, {c}, {in, name(fragment, "used")});
        body->emit(MOV, rv, c);
        body->emitSources(RETURN, rv);
    }

    vertex.optimize(true);
    fragment.optimize(true);
    const uint8_t keep[8] = {0, 1, 0, 1, 1, 1, 1, 1};
    int rounds = 0;
    for (;; ++rounds) {
        // A link that kept reporting removals would loop forever; this bound turns that into a
        // failure.
        ASSERT_LT(rounds, 4);
        // Marks from the previous round must go first, or a member would still count as used by
        // code that has since been dropped.
        resetInterfaceUsage(registry);
        vertex.markInterfaceUsage(UsageVertexRead, UsageVertexWrite);
        fragment.markInterfaceUsage(UsageFragmentRead, 0);
        // The fragment program never reads pos. Marking its semantic as read stands in for such a
        // read, so the link keeps the member.
        markSemanticUsage(registry, "BX_OUT_POSITION", UsageFragmentRead);
        if (!linkStageInterfaces(registry, keep, nullptr))
            break;
        vertex.removeDeadInterfaceWrites();
        fragment.removeDeadInterfaceWrites();
        vertex.simplify(true);
        fragment.simplify(true);
    }
    // Round 0 removes unused and cleans up both programs; round 1 finds nothing more and leaves
    // the loop before the counter rises again.
    EXPECT_EQ(rounds, 1);
    ASSERT_EQ(type->structure->members.size(), 2u);
    EXPECT_EQ(type->structure->members[1].name, "used");
    // By now $rv is gone and the registers are renumbered: a, added as R1, prints as R0, and all
    // values of o share R1.
    vertex.finalPass();
    ChunkedTextBuffer sink;
    vertex.getSections().front()->print(sink);
    // The write into the removed member became a copy of the base, which folding forwarded.
    EXPECT_EQ(irtest::text(sink), R"(SECTION0 [IRS_SEQUENCE]
    INPUT       R0{float4 a}
    ZEROINIT    R1{VS_OUTPUT o}
    INSERT      R1{VS_OUTPUT o},R0{float4 a},R1{VS_OUTPUT o},pos
    INSERT      R1{VS_OUTPUT o},R0{float4 a},R1{VS_OUTPUT o},used
    RETURN      (),R1{VS_OUTPUT o}

)");
}
} // namespace
