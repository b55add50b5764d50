#pragma once
// The lavapipe device of the renderer's GPU tests, with a clearing pass and the read-back of a
// target's pixels.
#include <cstdint>
#include <vector>

#include "base/3d/vulkan/WindowedDevice.h"

namespace testutil
{
class RendererDevice : public WindowedDevice
{
protected:
    // Clears the texture's top level to its clear colour in a pass of its own.
    void clearTarget(ITextureObject* target)
    {
        RenderPassDesc desc("renderer test clear");
        desc.colourCount = 1;
        desc.colourAttachments[0].texture = target;
        desc.colourAttachments[0].loadAction = 1;
        mMain->setRenderTargets(&desc, 0, 0, 0, 0, static_cast<int32_t>(target->getWidth()),
                                static_cast<int32_t>(target->getHeight()));
        mMain->endRenderPass();
    }

    // The pixels of one slice of an RGBA8 texture; empty when the read fails.
    std::vector<uint8_t> readRgba(ITextureObject* texture, uint32_t slice = 0)
    {
        std::vector<uint8_t> pixels(size_t(texture->getWidth()) * texture->getHeight() * 4, 0);
        if (!texture->readBack(mMain, pixels.data(), slice, 0, 0))
            pixels.clear();
        return pixels;
    }

    // How many pixels differ from the colour.
    static size_t countOther(const std::vector<uint8_t>& pixels, const uint8_t colour[4])
    {
        size_t other = 0;
        for (size_t i = 0; i + 3 < pixels.size(); i += 4)
            if (pixels[i] != colour[0] || pixels[i + 1] != colour[1] || pixels[i + 2] != colour[2] ||
                pixels[i + 3] != colour[3])
                ++other;
        return other;
    }
};
}
