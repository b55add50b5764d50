#pragma once
// Placement of the values one shader stage hands to the next in four-component interpolator
// registers. Values declared with a "TEXCOORDn" semantic leave the choice of register to the
// compiler: scalars and vectors that share a base kind and an interpolation mode are packed side
// by side, while matrices, arrays and other multi-register values take whole registers first. Both
// stages pack the same list with the same deterministic order, so they agree on the placement.
#include <cstdint>
#include <vector>

struct QsTStructMember;

struct InterpolatorPlacement
{
    // The placement that opened the register this one shares, or null.
    InterpolatorPlacement* leader = nullptr;
    uint32_t entryIndex = 0; // position of the entry in the interface list
    uint32_t registerIndex = 0;
    uint32_t components[4] = {0, 0, 0, 0};
    // Components used by this entry; for the placement that opened a shared register, the
    // components used in that register; 0 for entries that take whole registers.
    uint32_t componentCount = 0;
    uint32_t baseKind = 0;
};

// Whole-register placements in declaration order, then the packed ones in packing order. Leaders
// point into the returned list; a copy of the list must be relinked before use.
std::vector<InterpolatorPlacement> packInterpolators(const QsTStructMember* entries, uint32_t count);
// Points every leader back into its own list (after the list was copied).
void relinkInterpolatorLeaders(std::vector<InterpolatorPlacement>& placements);

// "TEXCOORD" followed by decimal digits and nothing else.
bool isTexcoordSemantic(const char* semantic);
