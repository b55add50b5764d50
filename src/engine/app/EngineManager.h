#pragma once
// The engine manager: starts the engine's services when the application starts and stops them when
// it closes, and holds the current render device, audio device and script system, which every
// stream call receives, the render root and the world state that visibility conditions test.
// One process-wide object (getInstance), used from the main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/3d/vulkan/IRenderWindow.h"
#include "base/io/net/AchievementStore.h"
#include "base/misc/SysUtilBase.h"
#include "base/platform/SdlMouseCapture.h"
#include "base/3d/physics/PhysicsReports.h"
#include "base/scripting/lua/DebuggerManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"

class IRenderDevice;
class IRenderWindow;
class IAudioDevice;
class ScenegraphNode;
class RawTransformGroup;
class TaskMemoryThrottlingManager;
class MouseCaptureHook;
class HardwareScalability;
class IInputFocusTarget;
struct ScriptReference;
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
    // Ceiling of the script heap in MiB (0: none); script code that would pass it fails with the
    // script error "not enough memory".
    uint32_t scriptMemoryLimitMB = LuauScriptSystem::DEFAULT_MEMORY_LIMIT_MB;
    // Triangle-set geometries keep their vertex and index arrays after the GPU upload.
    bool keepGeometryData = true;
};

class EngineManager : public ITriggerReport,
                      public IWakeUpReport,
                      public IContactReport,
                      public IJointBreakReport,
                      public IRenderWindowEventListener,
                      public DebuggerManager::StopDebuggingListener,
                      public SysUtilBase::IUserChangedListener,
                      public SysUtilBase::IAppRunStateListener
{
public:
    // What the application tells the engine about the product and the signed-in user.
    struct ProductInfo
    {
        std::string productId;
        std::string gameFolder;
        std::string extraText;
        uint64_t platformUserId = 0;
        // Bit i enables language i (of 27, bits counted modulo 32); 0 means no mask: every language
        // is enabled.
        uint32_t enabledLanguagesMask = 0;
    };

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

    // The graphics quality settings the renderer starts with (one record per process).
    HardwareScalability& getHardwareScalability() const;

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
    const std::string& getQuitArgument() const { return mQuitArgument; }

    // --- Physics reports to scripts ---
    // Both references (either may be null) pass to the engine manager, which releases them on every
    // path. Returns the new callback id (1, 2, ... never reused), 0 when the node is no physics
    // trigger or when a second callback by name only is added to a node.
    uint32_t addTrigger(RawTransformGroup* node, ScriptReference* functionRef, const char* functionName,
                        ScriptReference* targetRef, bool reportStay);
    bool removeTrigger(RawTransformGroup* node, uint32_t callbackId);
    // False when the node had no callback. The stay-report bit is left as it is.
    bool removeAllTriggers(uint32_t nodeId);
    size_t getNumTriggers(uint32_t nodeId) const;
    void addWakeUpReport(RawTransformGroup* node, const char* functionName, ScriptReference* targetRef);
    bool removeWakeUpReport(RawTransformGroup* node);
    void addContactReport(uint32_t nodeId, const char* functionName, ScriptReference* targetRef);
    void removeContactReport(uint32_t nodeId);
    void addJointBreakReport(uint32_t jointIndex, const char* functionName, ScriptReference* targetRef);
    void removeJointBreakReport(uint32_t jointIndex);

    // Registers the engine with the scene physics context as its trigger, wake-up, contact and
    // joint-break listener (creating the context). Called when the scene renderer is created.
    void registerPhysicsReports();

    bool onTrigger(ScenegraphNode* triggerNode, ScenegraphNode* otherNode, ScenegraphNode* otherShape,
                   uint32_t eventBits, int32_t subShapeIndex) override;
    void onWakeUp(ScenegraphNode* node) override;
    void onContact(ScenegraphNode* node, ScenegraphNode* otherNode, uint32_t eventBits, uint32_t reserved,
                   const Vector3& first, const Vector3& second) override;
    bool onJointBreak(uint32_t jointIndex, float breakValue) override;

    // --- Window and platform events ---
    void onWindowFocusChanged(uint32_t state, uint32_t valueA, uint32_t valueB) override;
    void onWindowSizeChanged() override;
    void onWindowCloseRequested() override;
    void onUserChanged() override;
    void onAppSuspended() override;
    void onAppResumed() override;
    // Not owned; either may be null. The engine's own SDL capture is the hook until another is set.
    void setMouseCaptureHook(MouseCaptureHook* hook) { mMouseCaptureHook = hook; }
    // The capture of a window that SDL owns; its option flags say whether the mouse is held while the
    // window has the focus.
    SdlMouseCapture& getSdlMouseCapture() { return mSdlMouseCapture; }
    void setInputFocusTarget(IInputFocusTarget* target) { mInputFocusTarget = target; }

    // Width over height of the render window (of the display mode in exclusive full screen); 1 without
    // a window or for a window of no size.
    float getScreenAspectRatio() const;
    // The display-mode size of exclusive full screen; 0 x 0 leaves the window's ratio.
    void setDisplayModeSize(uint32_t width, uint32_t height)
    {
        mDisplayModeWidth = width;
        mDisplayModeHeight = height;
    }

    // The unlocked achievements, in the user folder's file; made at every start and deleted at
    // shut-down, so null outside a running engine.
    AchievementStore* getAchievementStore() { return mAchievementStore.get(); }

    // --- The anonymised user id ---
    ProductInfo& getProductInfo() { return mProductInfo; }
    // Derives the id from the product's platform user id once (until the user changes): the Base64
    // text of PBKDF2-HMAC-SHA-256 over "qs" and the user id.
    void deriveAnonymisedUserId();
    const std::string& getAnonymisedUserId() const { return mAnonymisedUserId; }

private:
    EngineManager();
    ~EngineManager() override;
    EngineManager(const EngineManager&) = delete;
    EngineManager& operator=(const EngineManager&) = delete;

    void printBanner(const EngineInitParams& params);
    void setUpPhysicsSettings();
    void releaseScriptReference(ScriptReference* reference);
    void callScriptFunction(const char* name);

    struct TriggerCallback
    {
        uint32_t id = 0;
        bool reportStay = false;
        std::string functionName;
        ScriptReference* functionRef = nullptr;
        ScriptReference* targetRef = nullptr;
    };
    struct NamedCallback
    {
        std::string functionName;
        ScriptReference* targetRef = nullptr;
    };
    uint32_t mNextTriggerCallbackId = 1;
    // Per node in insertion order; a node without records has no entry.
    std::unordered_map<uint32_t, std::vector<TriggerCallback>> mTriggerCallbacks;
    std::map<uint32_t, NamedCallback> mWakeUpCallbacks;
    std::map<uint32_t, NamedCallback> mContactCallbacks;
    std::map<uint32_t, NamedCallback> mJointBreakCallbacks;
    SdlMouseCapture mSdlMouseCapture;
    MouseCaptureHook* mMouseCaptureHook = &mSdlMouseCapture;
    IInputFocusTarget* mInputFocusTarget = nullptr;
    uint32_t mDisplayModeWidth = 0;
    uint32_t mDisplayModeHeight = 0;
    bool mQuitFlagA = false;
    bool mQuitFlagB = false;
    std::string mQuitArgument;
    ProductInfo mProductInfo;
    std::string mAnonymisedUserId;
    std::unique_ptr<AchievementStore> mAchievementStore;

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
