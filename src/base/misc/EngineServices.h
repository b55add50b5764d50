#pragma once
// The engine's current services that base code passes on to streaming work (each may be null; none
// is owned here). The engine manager keeps them current as it creates and destroys its devices.
class IRenderDevice;
class IAudioDevice;
class LuauScriptSystem;

struct EngineServices
{
    IRenderDevice* renderDevice = nullptr;
    IAudioDevice* audioDevice = nullptr;
    LuauScriptSystem* scriptSystem = nullptr;

    static EngineServices& getInstance();
};
