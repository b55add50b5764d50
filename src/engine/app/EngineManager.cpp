#include "engine/app/EngineManager.h"

#include "base/3d/ScenegraphNode.h"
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

ScenegraphNode* EngineManager::getRenderRoot() const
{
    return EngineServices::getInstance().renderRoot;
}

void EngineManager::setRenderRoot(ScenegraphNode* root)
{
    EngineServices& services = EngineServices::getInstance();
    ScenegraphNode* old = services.renderRoot;
    if (old == root)
        return;
    services.renderRoot = root;
    if (old != nullptr)
        old->updateInherited(ScenegraphNode::INHERIT_VISIBILITY, 0);
    if (root != nullptr)
        root->updateInherited(ScenegraphNode::INHERIT_VISIBILITY, 0);
}

const std::string& EngineManager::getProgramFolderPath() const
{
    return EngineServices::getInstance().programFolderPath;
}

void EngineManager::setProgramFolderPath(const std::string& path)
{
    std::string& folder = EngineServices::getInstance().programFolderPath;
    folder = path;
    for (char& c : folder)
    {
        if (c == '\\')
            c = '/';
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
}

const VisibilityEnvironment& EngineManager::getVisibilityEnvironment() const
{
    return EngineServices::getInstance().visibilityEnvironment;
}

void EngineManager::setCurrentMinuteOfDay(int16_t minute)
{
    VisibilityEnvironment& environment = EngineServices::getInstance().visibilityEnvironment;
    environment.minuteOfDay = minute;
    ++environment.changeCounter;
}

void EngineManager::setCurrentDayOfYear(int16_t day)
{
    VisibilityEnvironment& environment = EngineServices::getInstance().visibilityEnvironment;
    environment.dayOfYear = day;
    ++environment.changeCounter;
}

void EngineManager::setCurrentWeatherMask(uint32_t mask)
{
    VisibilityEnvironment& environment = EngineServices::getInstance().visibilityEnvironment;
    environment.weatherMask = mask;
    ++environment.changeCounter;
}

void EngineManager::setCurrentViewerSpacialityMask(uint32_t mask)
{
    VisibilityEnvironment& environment = EngineServices::getInstance().visibilityEnvironment;
    environment.viewerSpacialityMask = mask;
    ++environment.changeCounter;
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
