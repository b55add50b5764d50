#include "engine/app/EngineManager.h"

#include "base/misc/EngineServices.h"
#include "base/misc/TaskScheduler.h"
#include "base/platform/PlatformThread.h"

EngineManager& EngineManager::getInstance()
{
    static EngineManager instance;
    return instance;
}

// The service pointers live in the base library's record, where streaming reads them.
IRenderDevice* EngineManager::getRenderDevice() const
{
    return EngineServices::getInstance().renderDevice;
}

IAudioDevice* EngineManager::getAudioDevice() const
{
    return EngineServices::getInstance().audioDevice;
}

LuauScriptSystem* EngineManager::getScriptSystem() const
{
    return EngineServices::getInstance().scriptSystem;
}

void EngineManager::setRenderDevice(IRenderDevice* renderDevice)
{
    EngineServices::getInstance().renderDevice = renderDevice;
}

void EngineManager::setAudioDevice(IAudioDevice* audioDevice)
{
    EngineServices::getInstance().audioDevice = audioDevice;
}

void EngineManager::setScriptSystem(LuauScriptSystem* scriptSystem)
{
    EngineServices::getInstance().scriptSystem = scriptSystem;
}

void EngineManager::startTaskScheduler()
{
    TaskScheduler::currentThreadIndex = 0;
    TaskScheduler& scheduler = TaskScheduler::getInstance();
    scheduler.initialize(platformHardwareThreadCount() / 2);
    scheduler.startWorkerThreads();
    scheduler.wakeAllThreads();
}

void EngineManager::shutdownTaskScheduler()
{
    TaskScheduler::getInstance().shutdown();
}
