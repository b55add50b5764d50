#pragma once
// The shader archive's context Huffman coding ("CT_MARKOV_HUFFMAN"): one Huffman tree per context
// of preceding bytes, entries packed as 9-bit values.
#include <cstdint>
#include <vector>

class ShaderArchiveTreeSet
{
public:
    std::vector<uint32_t> contextOffsets;  // byte offset of each context's tree within nodeData
    std::vector<uint8_t> nodeData;

    // contextOffsets.size(); a power of two when the set is valid.
    uint32_t getContextCount() const { return static_cast<uint32_t>(contextOffsets.size()); }

    // Produces exactly decodedLength bytes from source (sourceLength bytes). False when the source
    // runs out, a node lies outside its tree data, or the context count is not a power of two.
    bool decode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t decodedLength) const;
};
