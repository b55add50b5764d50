#pragma once
// Decoder of BC6H blocks (BPTC float, unsigned BC6H_UF16 and signed BC6H_SF16): 16 bytes of RGB
// half-float data per 4x4 texels.
#include <cstdint>

// 16 texels of 4 floats, alpha 1.0. Reserved modes give (0, 0, 0, 1) everywhere.
void decodeBC6HBlock(const uint8_t* block, bool isSigned, float* texels);

// Whole blocks only (width / 4 by height / 4) into 4 halves per texel (row pitch width x 4 halves).
void decodeBC6HImage(const uint8_t* blocks, uint32_t width, uint32_t height, uint16_t* outHalves, bool isSigned);
