// Upload speed of the Vulkan device on the software driver: a 4096x4096 RGBA texture with its whole
// mip chain, and a 64 MB vertex buffer, each written, submitted and waited for. Needs an X display
// (run under tests/support/with-display); without one the benchmarks are skipped.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <memory>
#include <vector>

#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/2d/PixelFormatUtil.h"
#include "base/3d/vulkan/VulkanCommandBuffer.h"
#include "base/3d/vulkan/WxVulkanRenderDevice.h"

namespace vulkan_upload_bench
{
// One device for all benchmarks of the run.
struct BenchDevice
{
    BenchDevice()
    {
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
        device = std::make_unique<WxVulkanRenderDevice>(display, window);
        if (!device->init(false, 0, 0))
            device.reset();
    }
    ~BenchDevice()
    {
        device.reset();
        if (display != nullptr)
        {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
    Display* display = nullptr;
    Window window = 0;
    std::unique_ptr<WxVulkanRenderDevice> device;
};

BenchDevice& getBenchDevice()
{
    static BenchDevice benchDevice;
    return benchDevice;
}

void BM_UploadTexture4096WithMips(benchmark::State& state)
{
    WxVulkanRenderDevice* device = getBenchDevice().device.get();
    if (device == nullptr)
    {
        state.SkipWithError("no X display or Vulkan device");
        return;
    }
    const uint32_t size = 4096;
    const uint32_t mips = VulkanTextureObject::computeFullMipCount(size, size, 1, false);
    size_t bytes = 0;
    for (uint32_t level = 0; level <= mips; ++level)
        bytes += PixelFormatUtil::getMemorySize(size >> level, size >> level, 1, PF_BYTE_RGBA32);
    std::vector<uint8_t> data(bytes, 0x7F);
    auto* commandBuffer = static_cast<VulkanCommandBuffer*>(device->getMainCommandBuffer());
    for (auto _ : state)
    {
        TextureObjectDesc desc;
        desc.width = desc.height = size;
        desc.format = PF_BYTE_RGBA32;
        desc.numMipmaps = -1;
        desc.dataHasMips = true;
        desc.initialData = data.data();
        ITextureObject* texture = device->createTexture(commandBuffer, desc);
        commandBuffer->flush();
        device->releaseTexture(commandBuffer, texture);
        device->beginFrame(false);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_UploadTexture4096WithMips)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UploadVertexBuffer64MB(benchmark::State& state)
{
    WxVulkanRenderDevice* device = getBenchDevice().device.get();
    if (device == nullptr)
    {
        state.SkipWithError("no X display or Vulkan device");
        return;
    }
    const uint32_t bytes = 64u << 20;
    std::vector<uint8_t> data(bytes, 0x3C);
    auto* commandBuffer = static_cast<VulkanCommandBuffer*>(device->getMainCommandBuffer());
    for (auto _ : state)
    {
        VertexBufferDesc desc;
        desc.size = bytes;
        desc.flags = 1;
        desc.initialData = data.data();
        IVertexBuffer* buffer = device->createVertexBuffer(commandBuffer, desc);
        commandBuffer->flush();
        delete buffer;
        device->beginFrame(false);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_UploadVertexBuffer64MB)->Unit(benchmark::kMillisecond)->UseRealTime();
}
