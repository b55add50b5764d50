#include "base/3d/post/RenderFrameStats.h"

#include <cstdarg>
#include <cstdio>

#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/3d/post/TextureFont.h"

RenderFrameStats& RenderFrameStats::add(const RenderFrameStats& other)
{
    for (uint32_t i = 0; i < NUM_COUNTERS; ++i)
    {
        if (i == MAX_COUNTER)
            counters[i] = counters[i] > other.counters[i] ? counters[i] : other.counters[i];
        else
            counters[i] += other.counters[i];
    }
    return *this;
}

void StatsTextCursor::printLine(const char* label, float valueOffsetX, const char* format, ...)
{
    const float height = size * 0.019f;
    if (label != nullptr && font != nullptr)
        font->renderText(x, y, height, TextureFont::ALIGN_LEFT, label);
    if (format != nullptr && font != nullptr)
    {
        char text[512];
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        if (written < 0)
            text[0] = '\0';
        font->renderText(x + valueOffsetX, y, height, TextureFont::ALIGN_RIGHT, text);
    }
    y -= size * 0.0209f;
}

RenderToTextureSettings::RenderToTextureSettings()
    : shortValue(0), wordValue(0), slots{}, factors{0.25f, 0.3f, 2.13f, 1.0f}, flag(1), pointers{}, scale(1.0f),
      trailingSlot(0)
{
}

GpuFrameTimeQueue::GpuFrameTimeQueue() : mode(false), pendingCount(0), pendingHead(0)
{
}

namespace render_frame_stats_detail
{
uint32_t withBindingKind(uint32_t usage)
{
    return (usage & RENDER_USAGE_BINDING_MASK) == 0 ? usage | 0x1 : usage;
}
}

bool makeResolveTargetDesc(uint32_t usageFlags, const char* resolveName, IRenderDevice* device,
                           RenderTextureDesc& desc, RenderTextureDesc& outDesc, bool& outNeedsResolve)
{
    bool needed = desc.samples > 1;
    if (!needed && (desc.flags & RENDER_USAGE_MAY_NEED_RESOLVE) != 0 && device != nullptr)
    {
        const RenderDeviceCaps* caps = device->getCaps();
        needed = caps != nullptr && caps->fastVideoMemoryTargets.value_or(false);
    }
    outNeedsResolve = needed;
    if (needed)
    {
        outDesc = desc;
        outDesc.samples = 1;
        outDesc.name = resolveName;
        outDesc.flags = render_frame_stats_detail::withBindingKind(usageFlags | RENDER_USAGE_RESOLVE_TARGET);
        return true;
    }
    desc.flags = render_frame_stats_detail::withBindingKind(desc.flags | usageFlags);
    outDesc = desc;
    return false;
}
