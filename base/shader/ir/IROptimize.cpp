/*
 * Drives a program from its early form to the simplified one. optimize steps formState forward,
 * through early-return removal, normalization and register renumbering, and then hands over to
 * simplify, which repeats the passes until a round reports no change. After that simplify drops
 * the sections markReachable did not reach and compacts the registers. prepareForInlining runs the
 * same path with calls left in place and sets m_callsLeft, so that a later optimize comes back for
 * one more simplify.
 */
#include "base/shader/ir/IRPasses.h"

#include "base/log/LogManager.h"

#include <cstdio>
#include <cstdlib>

using namespace IROp;

void IRProgram::optimize(bool finalFolding)
{
    // Clearing the flag makes this second visit happen once; a further optimize on an Hssa program
    // returns at the state test below.
    if (m_callsLeft && formState == IRFS_AssemblerCodeHssa) {
        m_callsLeft = false;
        simplify(finalFolding);
        return;
    }
    if (formState <= IRFS_ArbitraryAssemblerCodeNoElision)
        eliminateEarlyReturns();
    if (formState == IRFS_AssemblerCodeNoEarlyReturn) {
        if (!m_sections.empty()) {
            m_sections.front()->normalize();
            for (const std::unique_ptr<IRSection>& section : m_sections)
                section->checkPass("normalize");
        }
        formState = IRFS_AssemblerCodeNormalized;
    } else if (formState != IRFS_AssemblerCodeNormalized) {
        return;
    }
    renumberRegs();
    if (formState == IRFS_AssemblerCodeNormalized)
        formState = IRFS_AssemblerCodeHssa; // a program without sections
    simplify(finalFolding);
}

void IRProgram::prepareForInlining()
{
    if (formState >= IRFS_AssemblerCodeHssa)
        return;
    m_inlineCalls = false;
    optimize(false);
    m_inlineCalls = true;
    m_callsLeft = formState == IRFS_AssemblerCodeHssa;
}

void IRProgram::simplify(bool finalFolding)
{
    m_simplifyRounds = 0;
    if (formState != IRFS_AssemblerCodeHssa || m_sections.empty())
        return;
    ScalarizeScratch scalarizeScratch;
    bool changed = true;
    while (changed) {
        // Every pass only removes or simplifies; a loop this long is a pass that undoes
        // another, which the checked builds report.
        if (++m_simplifyRounds > MaxCheckedSimplifyRounds && irPassChecksEnabled()) {
            LogManager::getInstance().printError("IR check failed: simplify of %s ran more than %u rounds\n",
                                                 m_name.c_str(), MaxCheckedSimplifyRounds);
            std::fprintf(stderr, "IR check failed: simplify of %s ran more than %u rounds\n", m_name.c_str(),
                         MaxCheckedSimplifyRounds);
            std::abort();
        }
        // Indexed on purpose: newSection appends to m_sections, which can invalidate iterators,
        // and the size is read again each time so that sections added during the loop are visited
        // too.
        for (size_t i = 0; i < m_sections.size(); ++i)
            if (m_registry != nullptr)
                doInlining(*m_sections[i], *m_registry, m_inlineCalls);

        // Sized afresh each round, since a pass may have added registers.
        std::vector<IRValueInfo> values(m_registers.getSlotCount());
        std::vector<IRValueInfo> outputs;
        executeConstantFolding(*m_sections.front(), values, {}, outputs, true, finalFolding);

        changed = m_sections.front()->foldBranches(finalFolding);
        // The call stands left of || so that it runs even when changed is already true; the
        // results below are stored first for the same reason.
        changed = m_sections.front()->simplifyControlFlow() || changed;
        for (size_t i = 0; i < m_sections.size(); ++i) {
            IRSection& section = *m_sections[i];
            const bool common = section.eliminateCommonSubexpressions();
            const bool inlined = m_registry != nullptr && doInlining(section, *m_registry, m_inlineCalls);
            const bool scalarized = scalarize(section, scalarizeScratch);
            if (scalarized)
                section.checkPass("scalarize");
            changed = changed || common || inlined || scalarized;
        }
    }

    // markReachable stops at a section already flagged, so stale flags from an earlier run have to
    // be cleared first.
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->reachable = false;
    m_sections.front()->markReachable();
    sweepUnreachableSections();

    NamedSlotTable compacted;
    m_sections.front()->compactRegisters(m_registers, compacted);
    m_registers = std::move(compacted);
    for (const std::unique_ptr<IRSection>& section : m_sections)
        section->checkPass("simplify");
}

void IRSection::markReachable()
{
    // An explicit stack: nesting depth is the program's to choose.
    std::vector<IRSection*> pending = {this};
    while (!pending.empty()) {
        IRSection* section = pending.back();
        pending.pop_back();
        if (section->reachable)
            continue;
        section->reachable = true;
        for (const uint32_t* instruction : section->getInstructions()) {
            const uint32_t opcode = instruction[0];
            const uint32_t* sources = irSources(instruction);
            const uint32_t count = irSourceCount(instruction);
            // Sources 1 and 2 of a COND are its branches; a missing second branch is a null
            // section constant, for which sectionOperand returns null. A LOOP names its body in
            // source 1, SCOND and SLOOP in source 0.
            if (opcode == COND && count >= 3) {
                for (uint32_t s = 1; s <= 2; ++s)
                    if (IRSection* inner = section->sectionOperand(sources[s]))
                        pending.push_back(inner);
            } else if ((opcode == LOOP && count >= 2) || ((opcode == SCOND || opcode == SLOOP) && count >= 1)) {
                if (IRSection* inner = section->sectionOperand(sources[opcode == LOOP ? 1 : 0]))
                    pending.push_back(inner);
            }
        }
    }
}
