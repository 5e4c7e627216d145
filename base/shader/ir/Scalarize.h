#pragma once

#include <cstdint>
#include <vector>

class IRInstructionList;

// Working memory shared by the scalarize runs over many sections: entries carry the stamp of
// the run that wrote them, so a run costs its own section, not the program's register count.
struct ScalarizeScratch
{
    std::vector<uint32_t> owner; // the run stamp of each register's entry
    std::vector<uint32_t> value;
    uint32_t run = 0;
};

// Rewrites operations on vector and matrix registers whose every component is one known
// scalar into one scalar operation and a splat move. Works on the list's own instructions
// (nested sections are lists of their own) and expects each register written once there.
// True when it rewrote or inserted anything.
bool scalarize(IRInstructionList& block);
bool scalarize(IRInstructionList& block, ScalarizeScratch& scratch);
