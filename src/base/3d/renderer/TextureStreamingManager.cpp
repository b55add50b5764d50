#include "base/3d/renderer/TextureStreamingManager.h"

#include <chrono>

TextureStreamingManager& TextureStreamingManager::getInstance()
{
    static TextureStreamingManager manager;
    return manager;
}

void TextureStreamingManager::setSceneLoadBusy(bool busy)
{
    {
        std::lock_guard<std::mutex> guard(mGateMutex);
        mGateOpen = !busy;
        mSceneLoadBusy.store(busy, std::memory_order_release);
    }
    if (!busy)
        mGateOpened.notify_all();
}

bool TextureStreamingManager::waitForSceneLoadGate(uint32_t timeoutMilliseconds)
{
    std::unique_lock<std::mutex> guard(mGateMutex);
    return mGateOpened.wait_for(guard, std::chrono::milliseconds(timeoutMilliseconds), [this] { return mGateOpen; });
}
