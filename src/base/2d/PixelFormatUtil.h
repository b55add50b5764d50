#pragma once
// Stateless helpers over PixelFormat: memory sizes, the choice of texture format for a loaded
// image, and conversion of pixel data between layouts (uncompressed destinations only).
#include <cstdint>

#include "base/2d/ImageFormat.h"
#include "base/2d/PixelFormat.h"

namespace PixelFormatUtil
{
// Bytes of width x height x depth pixels. Compressed formats ignore depth and count whole blocks;
// a compressed value without block rule reports a source error and gives 0.
uint32_t getMemorySize(uint32_t width, uint32_t height, uint32_t depth, PixelFormat format);

// The texture format for an image of that layout, or PF_UNKNOWN (with an error message) when the
// combination is unusable. warnRawFormat asks for the performance warning on uncompressed results.
PixelFormat getTextureFormat(uint32_t numChannels, ImageFormat format, ImageDataType type, bool warnRawFormat,
                             const char* textureName);

// Converts depth slices. A zero pitch takes its default (tight rows, tight slices). Compressed
// destinations are refused with a source error; unsupported pairs are logged and stop the
// conversion at that slice. Pitches are the caller's guarantee and are not checked.
void convertPixelFormat(const void* source, uint32_t sourceRowPitch, uint32_t sourceSlicePitch, PixelFormat sourceFormat,
                        void* destination, uint32_t destinationRowPitch, uint32_t destinationSlicePitch,
                        PixelFormat destinationFormat, uint32_t width, uint32_t height, uint32_t depth);
}

// Block footprint and block size of a compressed format; false for formats without block rule.
bool getPixelFormatBlockGeometry(PixelFormat format, uint32_t& blockWidth, uint32_t& blockHeight, uint32_t& blockBytes);

// Converts one slice; false (nothing written) when the pair has no converter.
bool convertPixelRows(const void* source, uint32_t sourceRowPitch, PixelFormat sourceFormat, void* destination,
                      uint32_t destinationRowPitch, PixelFormat destinationFormat, uint32_t width, uint32_t height);

// IEEE half floats stored as u16. halfFromFloat truncates the mantissa; it is what the whole
// subsystem writes halves with, so results stay reproducible between tools.
uint16_t halfFromFloat(float value);
float floatFromHalf(uint16_t value);

// Mitchell-Netravali cubic (B = C = 1/3) through four consecutive samples at t in [0, 1], clamped to [0, 1].
float mitchellNetravaliCubic(float t, float p0, float p1, float p2, float p3);
