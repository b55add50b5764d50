#include "base/3d/vulkan/VulkanShaderSerializer.h"

#include <cstring>

#include "base/misc/Log.h"

namespace vulkan_shader_serializer_detail
{
void putU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getU32(const uint8_t* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}
}

void VulkanShaderSerializer::addBinding(const ShaderBinding& binding)
{
    ShaderBinding stored = binding;
    if (stored.name.size() > 255)
        stored.name.resize(255);
    mEntriesSize += static_cast<uint32_t>(stored.name.size()) + 5;
    mBindings.push_back(std::move(stored));
}

bool VulkanShaderSerializer::write(const uint32_t* code, uint32_t codeBytes, uint8_t*& outData, uint32_t& outSize) const
{
    using namespace vulkan_shader_serializer_detail;
    if (mBindings.size() > 255 || mInputs.size() > 255)
    {
        Log::getInstance().printError("Error: shader has more than 255 bindings or vertex inputs.\n");
        return false;
    }
    uint32_t bindingsSize = (mEntriesSize & ~3u) + 8;
    uint32_t inputsSize = ((static_cast<uint32_t>(mInputs.size()) + 4) & ~3u) + 4;
    uint32_t total = bindingsSize + inputsSize + 4 + codeBytes;
    uint8_t* data = new uint8_t[total];
    std::memset(data, 0, total);

    putU32(data, bindingsSize);
    data[4] = static_cast<uint8_t>(mBindings.size());
    uint8_t* at = data + 5;
    for (const ShaderBinding& binding : mBindings)
    {
        *at++ = static_cast<uint8_t>(binding.name.size());
        std::memcpy(at, binding.name.data(), binding.name.size());
        at += binding.name.size() + 1;
        *at++ = static_cast<uint8_t>(binding.binding);
        *at++ = static_cast<uint8_t>(binding.set);
        *at++ = static_cast<uint8_t>(binding.kind);
    }
    uint8_t* inputs = data + bindingsSize;
    putU32(inputs, inputsSize);
    inputs[4] = static_cast<uint8_t>(mInputs.size());
    for (size_t i = 0; i < mInputs.size(); ++i)
        inputs[5 + i] = static_cast<uint8_t>(mInputs[i]);
    uint8_t* codeSection = inputs + inputsSize;
    putU32(codeSection, codeBytes);
    if (codeBytes > 0)
        std::memcpy(codeSection + 4, code, codeBytes);
    outData = data;
    outSize = total;
    return true;
}

bool VulkanShaderSerializer::read(const uint8_t* data, uint32_t size, const uint8_t*& outCode, uint32_t& outCodeBytes)
{
    using namespace vulkan_shader_serializer_detail;
    mBindings.clear();
    mInputs.clear();
    mEntriesSize = 0;
    if (data == nullptr || size < 5)
        return false;
    uint32_t bindingsSize = getU32(data);
    if (bindingsSize < 5 || bindingsSize > size)
        return false;
    uint32_t count = data[4];
    uint32_t at = 5;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (at + 1 > bindingsSize)
            return false;
        uint32_t length = data[at++];
        if (at + length + 4 > bindingsSize)
            return false;
        ShaderBinding binding;
        binding.name.assign(reinterpret_cast<const char*>(data + at), length);
        at += length + 1;
        binding.binding = data[at++];
        binding.set = data[at++];
        binding.kind = data[at++];
        addBinding(binding);
    }
    const uint8_t* inputs = data + bindingsSize;
    uint32_t remaining = size - bindingsSize;
    if (remaining < 5)
        return false;
    uint32_t inputsSize = getU32(inputs);
    uint32_t inputCount = inputs[4];
    if (inputsSize < 5 + inputCount || inputsSize + 4 > remaining)
        return false;
    for (uint32_t i = 0; i < inputCount; ++i)
        mInputs.push_back(inputs[5 + i]);
    const uint8_t* codeSection = inputs + inputsSize;
    uint32_t codeBytes = getU32(codeSection);
    if (codeBytes > remaining - inputsSize - 4)
        return false;
    outCode = codeSection + 4;
    outCodeBytes = codeBytes;
    return true;
}
