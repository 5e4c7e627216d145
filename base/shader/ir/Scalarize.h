#pragma once

class IRInstructionList;

// Rewrites operations on vector and matrix registers whose every component is one known
// scalar into one scalar operation and a splat move. Works on the list's own instructions
// (nested sections are lists of their own) and expects each register written once there.
// True when it rewrote or inserted anything.
bool scalarize(IRInstructionList& block);
