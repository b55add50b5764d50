#include "engine/app/EngineManager.h"

#include <cstdio>

#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/i3d/I3DManager.h"
#include "base/3d/i3d/I3DStreamingManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementCacheManager.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/io/AsyncNativeFileManager.h"
#include "base/io/DirectStorageRuntime.h"
#include "base/io/SystemQueries.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/TaskMemoryThrottlingManager.h"
#include "base/misc/TaskScheduler.h"
#include "base/misc/TextTranslator.h"
#include "base/io/net/BlockedUserManager.h"
#include "base/io/net/GenericSaveGameUtil.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/platform/PlatformThread.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/EngineResourceLoaders.h"
#include "engine/app/MasterServerBridge.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptBindingRegistration.h"
#include "engine/app/ReflectionAndScriptBinding/global/SavegameScriptFunctions.h"
#include "engine/app/ReflectionAndScriptBinding/global/ScriptTimerTable.h"

namespace engine_manager_detail
{
constexpr const char* PHYSICS_VERSION_FORMAT = "%d.%d.%d";
constexpr int PHYSICS_VERSION[3] = {6, 3, 7};
} // namespace engine_manager_detail

EngineManager& EngineManager::getInstance()
{
    static EngineManager instance;
    return instance;
}

EngineManager::EngineManager()
{
    // Noon of the first day, in the first weather and viewer states.
    VisibilityEnvironment& environment = EngineServices::getInstance().visibilityEnvironment;
    environment.minuteOfDay = 720;
    environment.dayOfYear = 1;
    environment.weatherMask = 1;
    environment.viewerSpacialityMask = 10;
    environment.changeCounter = 0;
    // Destroyed nodes drop their trigger callbacks through the base library's record.
    EngineServices::getInstance().removeAllTriggers = [](uint32_t nodeId) {
        return EngineManager::getInstance().removeAllTriggers(nodeId);
    };
    // Resources built from scenes (facial expressions) load them through the scene loader.
    EngineServices::getInstance().loadSceneFile = [](const char* fileName, int32_t* outError) {
        return I3DLoad::loadFile(fileName, true, true, nullptr, true, nullptr, outError);
    };
}

EngineManager::~EngineManager()
{
    EngineServices::getInstance().removeAllTriggers = nullptr;
    EngineServices::getInstance().loadSceneFile = nullptr;
}

uint32_t EngineManager::getHardwareThreadCount() const
{
    return mHardwareThreadCount != 0 ? mHardwareThreadCount : platformHardwareThreadCount();
}

bool EngineManager::start(const EngineInitParams& params)
{
    Log& log = Log::getInstance();
    EngineServices& services = EngineServices::getInstance();

    registerBuiltInTranslations();
    // The 1 ms system timer period of the Windows build has no counterpart: Linux timers and
    // sleeps already have that resolution.

    mMainThreadAffinity = params.mainThreadAffinity;
    platformSetCurrentThreadAffinity(mMainThreadAffinity);

    mTaskMemoryThrottlingManager = std::make_unique<TaskMemoryThrottlingManager>();
    mTaskMemoryThrottlingManager->setMemoryLimit(TASK_MEMORY_LIMIT);
    mTaskMemoryThrottlingManager->start();
    services.taskMemoryThrottlingManager = mTaskMemoryThrottlingManager.get();

    startTaskScheduler();

    mPerformanceClass = params.performanceClass;
    mKeepGeometryData = params.keepGeometryData;
    services.keepMeshData = mKeepGeometryData;
    if (params.serviceApplicationName != nullptr)
        mServiceApplicationName = params.serviceApplicationName;
    if (params.userFolder != nullptr)
        mUserFolder = params.userFolder;
    if (params.installFolder != nullptr)
        mInstallFolder = params.installFolder;
    mDownloadFolder = mUserFolder + "pending_downloads/";
    mModFolder = mUserFolder + "mods/";
    services.modFolderPath = mModFolder;
    // Savegames and achievements belong to the user, not to wherever the program was started.
    GenericSaveGameUtil::getInstance().init(mUserFolder, "");
    mAchievementStore = std::make_unique<AchievementStore>();
    mAchievementStore->reset(mUserFolder + AchievementStore::FILE_NAME);
    services.render3DGraphicsEnabled = true;
    services.render3DAudioEnabled = true;

    if (!params.quiet)
        printBanner(params);

    mDefaultFontPath = params.defaultFontPath != nullptr ? params.defaultFontPath : "";

    if (!params.useDirectStorage)
        log.printError("Direct Storage disabled by config.\n");
    else if (!isDirectStorageRuntimeLoaded())
        loadDirectStorageRuntime();
    AsyncNativeFileManager::getInstance().init(mInstallFolder.c_str());

    DebuggerManager& debugger = DebuggerManager::getInstance();
    debugger.setRootScriptSystem(nullptr);
    LuauScriptSystem* scriptSystem =
        LuauScriptSystem::create(services.scriptSystem, params.scriptSystemMode,
                                 static_cast<int32_t>(params.scriptSystemOption), params.scriptMemoryLimitMB);
    if (scriptSystem == nullptr)
        return false;
    debugger.setRootScriptSystem(scriptSystem);

    if (params.debuggable)
        debugger.setDebuggingStarted(true);
    debugger.setEndpoint(params.debuggerEndpoint);
    // No TCP listener exists before a connection, so the folder only needs to be kept.
    debugger.setProfilePath(mUserFolder);
    debugger.setStopListener(this);
    installMasterServerBridge();

    registerEngineResourceLoaders(gResourceManager);

    ScriptBinding::registerEngineFunctions();

    if (params.startDebugger)
        debugger.start(false, 0);

    setUpPhysicsSettings();

    BlockedUserManager& blockedUsers = BlockedUserManager::getInstance();
    if (params.userFolder == nullptr)
    {
        log.printError("Error: Failed to initialize BlockedUserManager.\n");
        return false;
    }
    // Whatever the list holds, the start goes on: a damaged list only loses its bad entries.
    blockedUsers.load(params.userFolder);
    return true;
}

void EngineManager::printBanner(const EngineInitParams& params)
{
    Log& log = Log::getInstance();
    log.print("Vantor Engine Runtime 10.0.0 (%s) ", params.engineVersionText != nullptr ? params.engineVersionText : "");
    log.print("64bit ");
    log.print("(Build Date: %s)\n", __DATE__);
    log.print("Application: %s\n", params.applicationName != nullptr ? params.applicationName : "");
    uint64_t processId = getCurrentProcessId();
    if (processId != 0)
        log.print("PID: %llu\n", static_cast<unsigned long long>(processId));
    log.print("Main System\n");
    std::string cpuName;
    getCpuName(cpuName);
    log.print("  CPU: %s\n", cpuName.c_str());
    log.print("  Virtual Cores: %u\n", getProcessorCount());
    log.print("  Memory: %u MB\n", static_cast<uint32_t>(getTotalPhysicalMemory() >> 20));
    std::string osName;
    getOsVersionString(osName);
    log.print("  OS: %s\n", osName.c_str());
}

void EngineManager::registerPhysicsReports()
{
    Bt2ScenegraphPhysicsContext* physics = Bt2PhysicsContextManager::getContext();
    physics->addTriggerReport(this);
    physics->addWakeUpReport(this);
    physics->addContactReport(this);
    physics->setJointBreakReport(this);
}

void EngineManager::setUpPhysicsSettings()
{
    PhysicsSettings& settings = PhysicsSettings::getInstance();
    uint32_t processors = mHardwareThreadCount != 0 ? mHardwareThreadCount : getProcessorCount();
    settings.physicsThreadCount = processors >= 3 ? 2 : 1;
    delete settings.logMask;
    settings.logMask = new uint32_t(settings.makeLogMask());
    char version[32];
    std::snprintf(version, sizeof(version), engine_manager_detail::PHYSICS_VERSION_FORMAT,
                  engine_manager_detail::PHYSICS_VERSION[0], engine_manager_detail::PHYSICS_VERSION[1],
                  engine_manager_detail::PHYSICS_VERSION[2]);
    Log& log = Log::getInstance();
    log.print("Physics System\n");
    log.print("  Version: %s\n", version);
    log.print("  Thread(s): %u\n", settings.physicsThreadCount);
}

void EngineManager::shutdown()
{
    EngineServices& services = EngineServices::getInstance();
    mRenderWindow = nullptr;

    // A step still out ends before anything it may touch goes; the context itself goes later.
    if (Bt2ScenegraphPhysicsContext* physics = Bt2PhysicsContextManager::getExistingContext())
        physics->fetchResults();

    // Scene requests still waiting get no callback; their templates and loads go.
    if (I3DManager::exists())
        I3DManager::destroyInstance();
    if (I3DStreamingManager::exists())
    {
        if (I3DStreamingManager::getInstance().isBusy())
            Log::getInstance().print("I3DStreamingManager:destroy\n");
        I3DStreamingManager::destroyInstance();
    }

    // The placement set-up and its cached masks point into the scene, its density maps and the
    // physics world; left to static destruction at exit they would be freed after those.
    ProceduralPlacementManager::getInstance().clear();
    ProceduralPlacementCacheManager::getInstance().clear();

    services.taskMemoryThrottlingManager = nullptr;
    if (mTaskMemoryThrottlingManager)
    {
        mTaskMemoryThrottlingManager->shutdown();
        mTaskMemoryThrottlingManager.reset();
    }

    if (isDirectStorageRuntimeLoaded())
        unloadDirectStorageRuntime();

    Bt2PhysicsContextManager::shutdown();

    PhysicsSettings& physics = PhysicsSettings::getInstance();
    delete physics.logMask;
    physics.logMask = nullptr;

    mAchievementStore.reset();

    // Script timers hold references into the script system: they go while it still exists.
    ScriptTimerTable::getInstance().removeAll();
    SavegameScriptFunctions::releaseScriptCallbacks();
    DebuggerManager::getInstance().setRootScriptSystem(nullptr);
    delete services.scriptSystem;
    services.scriptSystem = nullptr;

    shutdownTaskScheduler();
}

HardwareScalability& EngineManager::getHardwareScalability() const
{
    return HardwareScalability::getInstance();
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
    uint32_t hardwareThreads = getHardwareThreadCount();
    scheduler.initialize(hardwareThreads / 2, hardwareThreads);
    scheduler.startWorkerThreads();
    scheduler.wakeAllThreads();
}

void EngineManager::shutdownTaskScheduler()
{
    TaskScheduler::getInstance().shutdown();
}
