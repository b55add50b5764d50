#include "base/3d/vulkan/IRenderDevice.h"

#include <atomic>

#include "base/3d/vulkan/RenderDeviceTypeName.h"

namespace render_device_detail
{
// Set once by the viewport on the main thread, read from render workers afterwards.
std::atomic<IRenderDevice*> gDevice{nullptr};
std::atomic<int32_t> gBackendKind{RENDER_BACKEND_NULL};
std::atomic<int32_t> gDeviceType{0};
}

RenderDeviceCaps::RenderDeviceCaps()
    : extraInfoText(nullptr), driverVersionText(nullptr), vendorNameText(nullptr), shadingRateImage(false),
      coarseShadingRates(false)
{
}

IRenderDevice* getRenderDevice()
{
    return render_device_detail::gDevice.load(std::memory_order_acquire);
}

int32_t getRenderBackendKind()
{
    return render_device_detail::gBackendKind.load(std::memory_order_acquire);
}

void setRenderDevice(IRenderDevice* device, int32_t backendKind)
{
    render_device_detail::gBackendKind.store(backendKind, std::memory_order_release);
    render_device_detail::gDevice.store(device, std::memory_order_release);
}

const char* getRenderBackendName(int32_t backendKind)
{
    return getRenderDeviceTypeName(backendKind);
}

int32_t getRenderDeviceType()
{
    return render_device_detail::gDeviceType.load(std::memory_order_acquire);
}

void setRenderDeviceType(int32_t type)
{
    render_device_detail::gDeviceType.store(type, std::memory_order_release);
}
