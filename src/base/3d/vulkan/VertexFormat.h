#pragma once
// The render device's vertex attribute format codes, as vertex declarations name them.
#include <cstdint>

// The codes the engine's own vertex encoding uses.
namespace VertexFormatCode
{
constexpr uint32_t SINT16X4 = 6;
constexpr uint32_t UINT8X4 = 7;
constexpr uint32_t SNORM16X2 = 8;
constexpr uint32_t SNORM16X4 = 9;
constexpr uint32_t UNORM8X4 = 10;
constexpr uint32_t SINT32X3 = 13;
constexpr uint32_t UINT32 = 15;
}

// Byte size of a render-device vertex format code (0 to 15); 0 for other codes.
uint32_t getVertexFormatSize(uint32_t formatCode);
