#pragma once
// The shader archive's dictionary coding ("CT_DICT"): literal runs and references into a table of
// dictionary entries.
#include <cstdint>
#include <vector>

class ShaderArchiveDictionary
{
public:
    std::vector<uint8_t> bytes;  // all entries one after another
    std::vector<uint32_t> entryOffsets;  // start of each entry within bytes

    // Decodes the tokens of source into destination, which holds destinationLength bytes. False
    // when the source ends inside a token, an entry or its copy lies outside the dictionary, or
    // the output would pass the destination's end; nothing outside the buffers is touched.
    // outWritten (optional) receives the bytes produced.
    bool decode(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t destinationLength,
                uint32_t* outWritten = nullptr) const;
};
