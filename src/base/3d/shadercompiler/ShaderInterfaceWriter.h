#pragma once
// The declarations written before a program's code: the structs that carry stage inputs and
// outputs (vertex attributes, interpolants, system values) with their semantics per target, and
// the constant buffers and plain structs of the program's layouts. Also the address and typed
// read of a member of raw structure-buffer data.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/shader/CodeWriter.h"
#include "base/3d/shader/ConstantBufferLayout.h"

struct QislTargetContext;

// Writes every struct of the context's type store that is neither a constant buffer, nor read
// through a reference, nor the element of a buffer or texture; mask collects the vertex
// attributes met (it starts at 0).
void writeInterfaceStructs(const QislTargetContext& context, CodeWriter& out, uint32_t& attributeMask);
// The constant buffers (bound in list order) and structs of the layouts.
void writeConstantBuffers(uint32_t target, CodeWriter& out, const std::vector<ConstantBufferLayout>& layouts);
// The member lines of one layout, with padding members on the packed targets.
void writeLayoutMembers(const ConstantBufferLayout& layout, CodeWriter& out, uint32_t target);

// One summand of a structure-buffer address: an expression times scale, or a constant
// (empty text) times scale; the scale counts 32-bit components.
struct AddressTerm
{
    std::string text;
    uint32_t value = 0;
    uint32_t scale = 4;
    std::string comment;
};

// The address expression of the terms in the buffer; constant terms may be rewritten in place.
std::string writeBufferAddress(uint32_t target, const std::string& buffer, std::vector<AddressTerm>& terms,
                               bool singleComponent);
// The typed read of one member at the terms' address; the terms are extended while it is built.
std::string writeBufferRead(uint32_t target, const std::string& buffer, std::vector<AddressTerm>& terms,
                            const ConstantBufferMember& member);
