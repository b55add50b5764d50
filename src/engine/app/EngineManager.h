#pragma once
// The engine manager: starts and stops the engine's services and holds the current render device,
// audio device and script system, which every stream call receives, the render root and the world
// state that visibility conditions test.
#include <cstdint>
#include <string>

class IRenderDevice;
class IAudioDevice;
class LuauScriptSystem;
class ScenegraphNode;
struct VisibilityEnvironment;

class EngineManager
{
public:
    static EngineManager& getInstance();

    IRenderDevice* getRenderDevice() const;
    IAudioDevice* getAudioDevice() const;
    LuauScriptSystem* getScriptSystem() const;
    void setRenderDevice(IRenderDevice* renderDevice);
    void setAudioDevice(IAudioDevice* audioDevice);
    void setScriptSystem(LuauScriptSystem* scriptSystem);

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

private:
    EngineManager() = default;
    EngineManager(const EngineManager&) = delete;
    EngineManager& operator=(const EngineManager&) = delete;
};
