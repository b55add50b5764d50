#pragma once
// The engine manager: starts and stops the engine's services and holds the current render device,
// audio device and script system, which every stream call receives.
class IRenderDevice;
class IAudioDevice;
class LuauScriptSystem;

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
