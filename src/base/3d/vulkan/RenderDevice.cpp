#include "base/3d/vulkan/IRenderDevice.h"

#include <atomic>

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderWindow.h"
#include "base/3d/vulkan/RenderDeviceTypeName.h"
#include "base/io/InAppProfilerManager.h"
#include "base/misc/EngineServices.h"

namespace render_device_detail
{
// Set once by the viewport on the main thread, read from render workers afterwards.
std::atomic<IRenderDevice*> gDevice{nullptr};
std::atomic<int32_t> gBackendKind{RENDER_BACKEND_NULL};
std::atomic<int32_t> gDeviceType{0};

// The profiler's GPU zones on the process-wide device.
class DeviceGpuZoneQueries : public IGpuZoneQueries
{
public:
    bool hasDevice() override { return getRenderDevice() != nullptr; }
    void beginMarker(ICommandBuffer* commandBuffer, const char* name) override { commandBuffer->beginMarker(name); }
    void endMarker(ICommandBuffer* commandBuffer) override { commandBuffer->endMarker(); }
    void beginQuery(ICommandBuffer* commandBuffer, IRenderQuery* query) override { commandBuffer->beginQuery(query); }
    void endQuery(ICommandBuffer* commandBuffer, IRenderQuery* query) override { commandBuffer->endQuery(query); }
    IRenderQuery* createQuery(uint32_t type) override
    {
        IRenderDevice* device = getRenderDevice();
        if (device == nullptr)
            return nullptr;
        RenderQueryDesc desc;
        desc.type = type;
        return device->createRenderQuery(desc);
    }
    bool getQueryResult(IRenderQuery* query, bool wait, uint64_t* result) override
    {
        IRenderDevice* device = getRenderDevice();
        return device != nullptr && device->getRenderQueryResult(query, wait, result);
    }
    void deleteQuery(IRenderQuery* query) override { delete query; }
};

DeviceGpuZoneQueries gGpuZoneQueries;

// The native handle of the device's window, for input devices that attach to it (the 3D mouse).
uintptr_t getDeviceWindowHandle()
{
    IRenderDevice* device = getRenderDevice();
    IRenderWindow* window = device != nullptr ? device->getRenderWindow() : nullptr;
    return window != nullptr ? reinterpret_cast<uintptr_t>(window->getNativeHandle()) : 0;
}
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
    InAppProfilerManager::setGpuZoneQueries(&render_device_detail::gGpuZoneQueries);
    EngineServices::getInstance().getRenderWindowHandle = &render_device_detail::getDeviceWindowHandle;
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
