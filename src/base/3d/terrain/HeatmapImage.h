#pragma once
// A picture of a heat map over a background image: the background at half brightness plus the heat
// map's colours (0 to 1 per channel) at half strength, the heat rows laid over the background's
// rows in reverse order and resampled to the background's size.
#include <cstddef>
#include <cstdint>

// heat holds heatCount floats: width x height cells of red, green and blue, row after row. The
// background must be 8-bit RGB or BC1. The output format follows the output file's extension.
bool saveHeatmapImage(const char* outputPath, uint32_t width, uint32_t height, uint32_t numChannels,
                      const float* heat, size_t heatCount, const char* backgroundPath);
