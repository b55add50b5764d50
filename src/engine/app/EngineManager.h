#pragma once
// The engine manager: starts the engine's services when the application starts and stops them when
// it closes, and holds the current render device, audio device and script system, which every
// stream call receives, the render root and the world state that visibility conditions test.
// One process-wide object (getInstance), used from the main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "base/scripting/lua/DebuggerManager.h"

class IRenderDevice;
class IRenderWindow;
class IAudioDevice;
class LuauScriptSystem;
class ScenegraphNode;
class TaskMemoryThrottlingManager;
struct VisibilityEnvironment;

// What the application hands to EngineManager::start; the engine copies what it keeps. Texts that
// may be null are marked.
struct EngineInitParams
{
    const char* applicationName = "";
    // May be null. The folder the asynchronous file reader is configured for.
    const char* installFolder = nullptr;
    // May be null, but the start then fails. The user's profile folder, ending in "/".
    const char* userFolder = nullptr;
    // May be null. Kept for the mod download service.
    const char* serviceApplicationName = nullptr;
    const char* engineVersionText = "";
    // 0 to 11 force a hardware performance class at rendering start; 12 or more select it.
    uint32_t performanceClass = 12;
    // The default texture font without extension.
    const char* defaultFontPath = "";
    // No banner.
    bool quiet = false;
    bool useDirectStorage = true;
    bool startDebugger = false;
    // May be null. "host:port" of the remote script debugger.
    const char* debuggerEndpoint = nullptr;
    bool debuggable = false;
    // Applied to the calling (main) thread; all bits mean any processor.
    uint32_t mainThreadAffinity = 0xFFFFFFFFu;
    uint32_t scriptSystemMode = 0;
    uint32_t scriptSystemOption = 1;
    // Triangle-set geometries keep their vertex and index arrays after the GPU upload.
    bool keepGeometryData = true;
};

class EngineManager : public DebuggerManager::StopDebuggingListener
{
public:
    static constexpr uint32_t TASK_MEMORY_LIMIT = 0x2000000u;
    static constexpr uint32_t DEFAULT_PERFORMANCE_CLASS = 12;
    static constexpr uint32_t DEFAULT_DATA_OVERRIDE_FLAGS = 0x1FF;

    static EngineManager& getInstance();

    // Brings the engine up. False when the script system cannot be created or no user folder is
    // given; the services started before the failing step stay up (shutdown stops them). Called
    // once, on the main thread, before any other engine use.
    bool start(const EngineInitParams& params);
    // Stops every service start began and every thread it started. Called once before exit.
    void shutdown();

    // The hardware thread count that sizes the task scheduler and the physics settings; 0 (the
    // default) asks the system. For tests of other machine sizes.
    void setHardwareThreadCount(uint32_t count) { mHardwareThreadCount = count; }
    uint32_t getHardwareThreadCount() const;

    IRenderDevice* getRenderDevice() const;
    IAudioDevice* getAudioDevice() const;
    LuauScriptSystem* getScriptSystem() const;
    void setRenderDevice(IRenderDevice* renderDevice);
    void setAudioDevice(IAudioDevice* audioDevice);
    void setScriptSystem(LuauScriptSystem* scriptSystem);
    IRenderWindow* getRenderWindow() const { return mRenderWindow; }
    void setRenderWindow(IRenderWindow* window) { mRenderWindow = window; }

    // The root node that the scene renderer draws. Changing it recomputes the effective visibility of
    // the old and the new root's subtrees.
    ScenegraphNode* getRenderRoot() const;
    void setRenderRoot(ScenegraphNode* root);

    // The program folder ("/" separators, trailing "/"); resource names that begin with it are cached
    // without it. A path without the trailing "/" gets one.
    const std::string& getProgramFolderPath() const;
    void setProgramFolderPath(const std::string& path);

    // The world state that visibility conditions test; every setter advances the change counter.
    const VisibilityEnvironment& getVisibilityEnvironment() const;
    void setCurrentMinuteOfDay(int16_t minute);
    void setCurrentDayOfYear(int16_t day);
    void setCurrentWeatherMask(uint32_t mask);
    void setCurrentViewerSpacialityMask(uint32_t mask);

    // The task-scheduler step of the engine start: the calling (main) thread becomes scheduler
    // thread 0, and min(h - 1, h / 2) workers start for h hardware threads.
    void startTaskScheduler();
    // The last step of the engine shut-down.
    void shutdownTaskScheduler();

    // Null outside a started engine.
    TaskMemoryThrottlingManager* getTaskMemoryThrottlingManager() const { return mTaskMemoryThrottlingManager.get(); }

    // Kept from the start-up record.
    const std::string& getUserFolder() const { return mUserFolder; }
    const std::string& getInstallFolder() const { return mInstallFolder; }
    const std::string& getServiceApplicationName() const { return mServiceApplicationName; }
    const std::string& getDefaultFontPath() const { return mDefaultFontPath; }
    uint32_t getPerformanceClass() const { return mPerformanceClass; }
    bool getKeepGeometryData() const { return mKeepGeometryData; }
    uint32_t getMainThreadAffinity() const { return mMainThreadAffinity; }
    // Where the online services put pending downloads and mods: below the user folder.
    const std::string& getDownloadFolder() const { return mDownloadFolder; }
    const std::string& getModFolder() const { return mModFolder; }

    // Set by the editor at its start; the terrain reads it.
    bool isEditor() const { return mIsEditor; }
    void setIsEditor(bool editor) { mIsEditor = editor; }
    // Data files of the kinds whose bit is set are taken from the override folder instead of the
    // path a scene names (0x10 density maps; the terrain tests 0x1, 0x4, 0x8, 0x20, 0x40, 0x80 and
    // 0x100).
    std::string dataOverridePath;
    uint32_t dataOverrideFlags = DEFAULT_DATA_OVERRIDE_FLAGS;

    // A quit request, recorded when the window asks to close or the debugger asks the game to stop;
    // the application reads it.
    void onStopDebugging() override;
    bool isQuitRequested() const { return mQuitRequested; }

private:
    EngineManager();
    ~EngineManager() override;
    EngineManager(const EngineManager&) = delete;
    EngineManager& operator=(const EngineManager&) = delete;

    void printBanner(const EngineInitParams& params);
    void setUpPhysicsSettings();

    uint32_t mHardwareThreadCount = 0;
    IRenderWindow* mRenderWindow = nullptr;
    std::unique_ptr<TaskMemoryThrottlingManager> mTaskMemoryThrottlingManager;
    std::string mDefaultFontPath;
    std::string mUserFolder;
    std::string mInstallFolder;
    std::string mServiceApplicationName;
    std::string mDownloadFolder;
    std::string mModFolder;
    uint32_t mPerformanceClass = DEFAULT_PERFORMANCE_CLASS;
    bool mKeepGeometryData = true;
    uint32_t mMainThreadAffinity = 0xFFFFFFFFu;
    bool mIsEditor = false;
    bool mQuitRequested = false;
};
