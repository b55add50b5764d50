#pragma once
// The engine's current services and world state that base code reads (each service may be null; none
// is owned here). The engine manager keeps them current as it creates and destroys its devices and
// scenes; base code reads them here because it cannot reach the engine manager.
#include <cstdint>
#include <string>
#include <vector>

class IRenderDevice;
class IArrayOfTextures;
class IAudioDevice;
class LuauScriptSystem;
class ScenegraphNode;
class TransformGroup;
class TaskMemoryThrottlingManager;
class TextureFont;
class OverlayRenderer;

// The state of the world that visibility conditions test. 0 (or less) means unknown, and a test
// whose value is unknown passes. Every setter advances the change counter, so the renderer knows
// when to evaluate the conditions again.
struct VisibilityEnvironment
{
    int16_t minuteOfDay = 0;
    int16_t dayOfYear = 0;
    uint32_t weatherMask = 0;
    uint32_t viewerSpacialityMask = 0;
    uint32_t changeCounter = 0;
};

// Told before a script destroys a subtree of the scene, so that whoever holds its nodes by pointer
// (the renderer's active camera and shadow focus box, the editor's selection) lets go of them first.
class INodeDeletionListener
{
public:
    virtual ~INodeDeletionListener() = default;
    // Why the subtree of root (root included) must not be destroyed, for the script error (the
    // renderer's own default camera); null when it may.
    virtual const char* getDeletionRefusal(ScenegraphNode* root) = 0;
    // The subtree of root is about to be destroyed; its nodes are still intact.
    virtual void onNodesDeleting(ScenegraphNode* root) = 0;
};

struct EngineServices
{
    IRenderDevice* renderDevice = nullptr;
    // The renderer's texture table (the device's array of textures) that shaders index textures in;
    // null while rendering has not created it.
    IArrayOfTextures* textureTable = nullptr;
    IAudioDevice* audioDevice = nullptr;
    LuauScriptSystem* scriptSystem = nullptr;
    // Bounds the memory of asynchronous reads (texture files); owned by the engine manager, null
    // outside a started engine.
    TaskMemoryThrottlingManager* taskMemoryThrottlingManager = nullptr;

    // The root node that the scene renderer draws; effective visibility starts there.
    ScenegraphNode* renderRoot = nullptr;
    // The program folder with "/" separators and a trailing "/" (empty until the engine sets it);
    // resource names that begin with it are cached without it.
    std::string programFolderPath;
    VisibilityEnvironment visibilityEnvironment;
    // The user's mod folder ("<user folder>mods/", set at engine start) and the folder the mod
    // download service installs into (empty until the service is initialised). Scene materials whose
    // custom shader lies below them may have it replaced.
    std::string modFolderPath;
    std::string modInstallFolderPath;
    // When set, uploaded geometry keeps all its CPU arrays (the editor needs them for editing).
    bool keepMeshData = false;
    // Drops every trigger callback registered for a node id; true when any existed. Installed by the
    // layer that registers triggers; null while there is none.
    bool (*removeAllTriggers)(uint32_t nodeId) = nullptr;
    // The native handle of the render device's window (0 without one), for input devices that attach
    // to it. Installed by the render device layer; null while there is none.
    uintptr_t (*getRenderWindowHandle)() = nullptr;
    // Loads a scene file synchronously for a resource built from a scene (facial expressions): the
    // root of the loaded scene, owned by the caller, or null with outError set. Installed by the
    // engine manager; null while there is none.
    TransformGroup* (*loadSceneFile)(const char* fileName, int32_t* outError) = nullptr;

    // Whether the scene renderer draws the 3D scene and the audio update plays 3D sounds; scripts
    // switch them off for full-screen menus.
    bool render3DGraphicsEnabled = true;
    bool render3DAudioEnabled = true;

    // Editor notes: whether they are drawn, and the font and overlay queue they draw with (both may
    // be null; not owned).
    bool noteDrawingEnabled = false;
    TextureFont* defaultFont = nullptr;
    OverlayRenderer* overlayRenderer = nullptr;

    // The colour (red, green, blue, alpha) the scene renderer clears its viewport with. The editor
    // sets it from its viewport colour; a scene whose sun scatters light in the atmosphere sets
    // black, because the sky is drawn over it.
    float rendererBackgroundColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    // Not owned; each removes itself before it goes.
    std::vector<INodeDeletionListener*> nodeDeletionListeners;

    static EngineServices& getInstance();
};
