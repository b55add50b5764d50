#pragma once
// The members of one shader constant buffer (or of a structure read through a reference, or of a
// structured-buffer element) as render code sees them: name, shape, type and offset in 4-byte
// components. Layouts are plain values.
#include <cstdint>
#include <string>
#include <vector>

struct ConstantBufferMember
{
    std::string name;
    uint16_t offset = 0;  // in 4-byte components
    uint8_t rows = 0;  // 0 for scalars and vectors
    uint8_t columns = 0;  // 0 and 1 both mean a scalar
    uint16_t arraySize = 1;
    uint8_t isArray = 0;
    uint8_t type = 2;  // 0 int, 1 uint, 2 float
};

class ConstantBufferLayout
{
public:
    static constexpr uint8_t KIND_CONSTANT_BUFFER = 0;
    static constexpr uint8_t KIND_REFERENCED_STRUCT = 1;
    static constexpr uint8_t KIND_STRUCTURED_ELEMENT = 2;

    ConstantBufferLayout() = default;
    // Packed (style 1) for structured-buffer elements and on the target that packs every buffer.
    ConstantBufferLayout(const char* name, uint8_t kind);

    // Appends a member at the next offset the packing style allows, on constant-buffer packing
    // starting arrays and members that would straddle a register on the next register. A packed
    // struct read through a reference gets a "__reserved%u" padding member before such a member
    // instead. The array size counts only with the array flag.
    void addMember(const char* memberName, uint8_t type, uint8_t rows, uint8_t columns, bool isArray,
                   uint16_t arraySize);
    // addMember with the element type every member of the renderer's own layouts carries (2).
    static void addDefaultTypeMember(ConstantBufferLayout& layout, const char* memberName, uint8_t rows,
                                     uint8_t columns, bool isArray, uint16_t arraySize)
    {
        layout.addMember(memberName, 2, rows, columns, isArray, arraySize);
    }
    // Reorders the members of a constant buffer with constant-buffer packing so that vectors and
    // scalars fill the registers that wider members leave; other layouts stay as they are.
    void finalize();

    // The first member with exactly that name; false with index 0 when there is none.
    bool findMember(const char* name, uint32_t& outIndex) const;

    // Appends the serialised form: name and zero, u32 member count, style, kind, then per member
    // name and zero, u16 offset, rows, columns, u16 array size, array flag, type (little-endian).
    void serialize(std::vector<uint8_t>& output) const;
    // Replaces name, style, kind and members from size bytes at input; the bytes read, or 0 when the
    // data ends early or is malformed (the layout is then unspecified but valid).
    uint32_t deserialize(const uint8_t* input, uint32_t size);

    std::string name;
    uint8_t packingStyle = 0;  // 0 constant-buffer packing, 1 packed
    uint8_t kind = KIND_CONSTANT_BUFFER;
    std::vector<ConstantBufferMember> members;
    uint32_t paddingCounter = 0;
};

struct ShaderStructLayout
{
    // The bytes a layout takes: the end of its last member rounded up to a 16-byte register.
    static uint32_t computeSize(const ConstantBufferLayout& layout);
    // Components a member takes under a packing style, array elements included.
    static uint32_t memberSize(const ConstantBufferMember& member, uint8_t packingStyle);
};
