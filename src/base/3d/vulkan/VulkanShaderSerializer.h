#pragma once
// The compiled shader blob of the Vulkan device: the reflected descriptor bindings, the vertex
// input locations and the SPIR-V code, little-endian in three sections.
//   bindings: u32 size B = (sum of (name length + 5)) & ~3) + 8, u8 count, per binding
//             {u8 name length, name, NUL, u8 binding, u8 set, u8 kind}, padding to B
//   inputs:   u32 size C = ((count + 4) & ~3) + 4, u8 count, u8 locations, padding to C
//   code:     u32 byte size S, S bytes of SPIR-V
#include <cstdint>
#include <string>
#include <vector>

enum ShaderBindingKind : uint32_t
{
    SHADER_BINDING_SAMPLER = 0,
    SHADER_BINDING_TEXTURE = 1,
    SHADER_BINDING_TYPED_BUFFER = 2,
    SHADER_BINDING_RW_TYPED_BUFFER = 3,
    SHADER_BINDING_CONSTANT_BUFFER = 4,
    SHADER_BINDING_STRUCTURED_BUFFER = 5,
    SHADER_BINDING_RW_TEXTURE = 6,
    SHADER_BINDING_RW_STRUCTURED_BUFFER = 7,
};

struct ShaderBinding
{
    uint32_t kind = SHADER_BINDING_CONSTANT_BUFFER;
    std::string name;
    uint32_t binding = 0;
    uint32_t set = 0;
};

class VulkanShaderSerializer
{
public:
    virtual ~VulkanShaderSerializer() = default;

    // Names longer than 255 bytes are cut there; binding numbers and sets keep their low byte.
    void addBinding(const ShaderBinding& binding);
    void addInputLocation(uint32_t location) { mInputs.push_back(location); }

    const std::vector<ShaderBinding>& getBindings() const { return mBindings; }
    const std::vector<uint32_t>& getInputs() const { return mInputs; }

    // A new blob (array new) of B + C + 4 + S bytes; false (nothing allocated) when there are more
    // than 255 bindings or inputs.
    bool write(const uint32_t* code, uint32_t codeBytes, uint8_t*& outData, uint32_t& outSize) const;
    // Fills the bindings and inputs; code points into the blob. False when the blob is too short
    // for what its sections claim.
    bool read(const uint8_t* data, uint32_t size, const uint8_t*& outCode, uint32_t& outCodeBytes);

private:
    std::vector<ShaderBinding> mBindings;
    std::vector<uint32_t> mInputs;
    uint32_t mEntriesSize = 0;
};
