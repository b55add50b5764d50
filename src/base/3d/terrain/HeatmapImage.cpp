#include "base/3d/terrain/HeatmapImage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/2d/BCDecoder.h"
#include "base/2d/ImageDesc.h"
#include "base/2d/ImageUtil.h"
#include "base/misc/Log.h"

bool saveHeatmapImage(const char* outputPath, uint32_t width, uint32_t height, uint32_t numChannels,
                      const float* heat, size_t heatCount, const char* backgroundPath)
{
    Log& log = Log::getInstance();
    if (numChannels != 3)
    {
        log.printError("Error: Expected input data on 3 channels (RGB).\n");
        return false;
    }
    // The array comes from a script: it must hold every cell it claims.
    const uint64_t needed = uint64_t(width) * height * 3;
    if (width == 0 || height == 0 || heat == nullptr || heatCount < needed)
    {
        log.printError("Error: Heat map data holds %zu values, %u x %u x 3 expected.\n", heat ? heatCount : size_t(0),
                       width, height);
        return false;
    }
    ImageDesc background;
    if (!ImageUtil::loadImage(backgroundPath, false, background, 0, false, false))
    {
        log.printError("Error: Failed to load image '%s'.\n", backgroundPath);
        delete[] background.data;
        delete[] background.compressedSizes;
        return false;
    }
    struct Release
    {
        ImageDesc& image;
        ~Release()
        {
            delete[] image.data;
            delete[] image.compressedSizes;
        }
    } release{background};
    if (background.numChannels != 3)
    {
        log.printError("Error: Expected background image data on 3 channels (RGB).\n");
        return false;
    }
    const uint32_t bw = background.width;
    const uint32_t bh = background.height;
    std::vector<uint8_t> pixels(size_t(bw) * bh * 3);
    if (background.format == IF_RGB && background.dataType == IDT_UNSIGNED_BYTE &&
        background.dataSize >= pixels.size())
    {
        std::copy(background.data, background.data + pixels.size(), pixels.begin());
    }
    else if (background.format == IF_BC1 && bw % 4 == 0 && bh % 4 == 0 &&
             uint64_t(background.dataSize) >= uint64_t(bw / 4) * (bh / 4) * 8)
    {
        decodeBC1Image(background.data, bw, bh, pixels.data());
    }
    else
    {
        log.printError("Error: The background image '%s' format not supported.\n", backgroundPath);
        return false;
    }
    std::vector<float> resampled(size_t(bw) * bh * 3);
    ImageUtil::resizeBicubicFloatRGB(heat, width, height, resampled.data(), bw, bh);
    std::vector<uint8_t> output(pixels.size());
    for (uint32_t y = 0; y < bh; ++y)
    {
        const float* heatRow = &resampled[size_t(bh - 1 - y) * bw * 3];
        const uint8_t* backRow = &pixels[size_t(y) * bw * 3];
        uint8_t* outRow = &output[size_t(y) * bw * 3];
        for (uint32_t i = 0; i < bw * 3; ++i)
        {
            // Heat outside 0..1 would leave the byte range: the sum is clamped.
            const float value = std::trunc(heatRow[i] * 127.5f + float(backRow[i]) * 0.5f);
            outRow[i] = uint8_t(std::clamp(value, 0.0f, 255.0f));
        }
    }
    ImageDesc image;
    image.width = bw;
    image.height = bh;
    image.numChannels = 3;
    image.dataType = IDT_UNSIGNED_BYTE;
    image.format = IF_RGB;
    image.dataSize = uint32_t(output.size());
    image.data = output.data();
    // The writers go through the file layer, which replaces the target only when all was written.
    if (!ImageUtil::saveImage(outputPath, image))
    {
        log.printError("Error: Failed to save image '%s'.\n", outputPath);
        return false;
    }
    return true;
}
