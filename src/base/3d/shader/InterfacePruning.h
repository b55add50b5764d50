#pragma once
// The stage interfaces after code generation: the keep tables that decide which interface and
// constant-buffer members survive, and the check that a constant buffer the engine predefines is
// used with the predefined layout.
#include <cstdint>

class ConstantBufferLayout;

// Indexed by a member's usage bits (1 read by the vertex program, 2 written by it, 4 read by the
// fragment program, 8 written by it): a member survives when either program reads it.
extern const uint8_t kVertexFragmentKeepTable[16];
// Compute programs use bits 1 and 2: a member survives when the program reads or writes it.
extern const uint8_t kComputeKeepTable[4];

// Every member the program uses must exist in the predefined layout with the same shape and type;
// members of the predefined layout the program leaves out are allowed. Logs the mismatch and
// answers false.
bool matchPredefinedLayout(const ConstantBufferLayout& layout, const ConstantBufferLayout& predefined);
