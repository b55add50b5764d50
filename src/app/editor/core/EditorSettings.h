#pragma once
// The plain settings of editor.xml that the editor core keeps: grid, viewport, snapping and gizmo
// values, messages, display and selection filters, primitives, export options, external tools,
// the game folder, the script folders and the script toolbars, and the flag names of the game's
// data. EditorSettings reads and writes its keys; QsEditor::loadConfig and saveConfig put them in
// order with the keys that belong to the core itself.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/editor/core/EditorFlagDefinitions.h"

class DomXMLFile;

// One tool of a script toolbar.
struct ScriptToolbarIcon
{
    static constexpr int32_t KIND_OTHER = 0;
    static constexpr int32_t KIND_SCRIPT = 1;
    static constexpr int32_t KIND_SEPARATOR = 2;

    // The script's path.
    std::string fileName;
    int32_t kind = KIND_OTHER;
};

struct ScriptToolbar
{
    std::string name;
    std::vector<ScriptToolbarIcon> icons;
};

// The names of the 32 bits of one of the game's masks.
struct FlagNameTable
{
    static constexpr uint32_t FLAG_COUNT = 32;
    int32_t value = 1;
    std::vector<std::string> names = std::vector<std::string>(FLAG_COUNT);

    void reset()
    {
        value = 1;
        names.assign(FLAG_COUNT, std::string());
    }
};

// The script folders: each folder of the ";"-separated text ("\" written as "/", a missing "/"
// added, relative ones resolved against baseFolder), then the program's "scripts/" folder and the
// game folder unless the text named them already. includeDirectories and gameFolder may be null.
void buildScriptDirectoryList(const char* includeDirectories, const std::string& baseFolder, const char* gameFolder,
                              std::vector<std::string>& output);

namespace EditorUtil
{
// The configured game folder with "/" separators and a trailing "/"; when none is configured, the
// game's installation folder as the system knows it, or empty.
std::string getGameInstallationPath(const char* configured);
}

struct EditorSettings
{
    static constexpr float MIN_NAVIGATION_SPEED = 0.005f;
    static constexpr float MAX_NAVIGATION_SPEED = 10.0f;
    static constexpr uint32_t BACKGROUND_PRESET_MAX = 6;
    static constexpr uint32_t PHYSICS_DEBUG_COUNT = 16;
    static constexpr uint32_t PRIMITIVE_COUNT = 6;
    // The built-in primitives, in the order the Create menu lists them.
    static const char* const PRIMITIVE_NAMES[PRIMITIVE_COUNT];

    // --- Grid, viewport, snapping and gizmo ---
    bool gridEnabled = false;
    int32_t gridSubdivisions = 2;
    float gridSpacing = 0.0f;
    float minNavigationSpeed = MIN_NAVIGATION_SPEED;
    float navigationSpeed = MIN_NAVIGATION_SPEED;
    float rotationSpeed = 0.0f;
    bool framedRotate = false;
    float frameDistanceScale = 1.0f;
    bool terrainEditPreview = false;
    float brushStepSize = 1.0f;
    float interactivePlacementScale = 0.0f;
    bool showDeltaManipulation = false;
    bool showTranslationPlane = false;
    int32_t translationPlaneSubdivision = 0;
    double translationPlaneScale = 1.0;
    float maxSplineCurvature = 1.0f;
    std::vector<float> snappingSteps = {0.1f, 1.0f, 15.0f};
    float translationSnapStep = 1.0f;
    float rotationSnapStep = 15.0f;
    float scaleSnapStep = 1.0f;
    float gizmoFrameSize = 0.0f;
    float gizmoFrameRadiusScale = 0.0f;
    float gizmoSize = 0.0f;
    float curvePickingRadius = 0.0f;

    // --- Messages, logging, display and selection filters ---
    bool showSaveWarning = false;
    bool updateNotification = false;
    bool dragAndDropAsReference = false;
    bool fileLogging = false;
    bool showPolyCount = false;
    bool taaEnabled = false;
    bool showLights = false;
    bool showCameras = false;
    bool showAudioSources = false;
    bool showPhysics = false;
    // In the order of PHYSICS_DEBUG_KEYS.
    bool physicsDebug[PHYSICS_DEBUG_COUNT] = {};
    bool showShapeBoundingVolumes = false;
    bool showBones = false;
    bool showNavMeshes = false;
    bool showDynamics = false;
    bool showOccluders = false;
    bool showSelected = true;
    bool showFoliage = true;
    bool showSplineCVs = true;
    bool showSplineEPs = true;
    bool showNotes = true;
    bool showTerrainWireframe = false;
    bool showTerrainDecals = false;
    bool outlineSelection = true;
    bool wireframeSelection = false;
    bool selectLights = true;
    bool selectNonRenderable = false;
    bool selectCameras = true;
    bool selectSplines = true;
    bool selectSplineCVs = true;
    bool selectSplineEPs = true;
    bool selectAudioSources = true;
    bool selectTerrains = false;
    bool selectMeshes = true;
    bool selectNotes = true;
    bool selectSingleWeightBones = true;
    bool selectTerrainDecals = true;
    bool showGettingStartedDialog = true;
    std::string changelogHash;
    uint32_t changelogLineCount = 0;
    // The View menu's debug rendering mode; 0 is none.
    int32_t debugRenderingMode = 0;

    // --- Primitives, export options and external tools ---
    // Built-in primitive name -> shown (as read; names of no built-in primitive included).
    std::map<std::string, bool> primitiveShown;
    std::string customPrimitivesPath;
    bool forceExternalBinaryFiles = false;
    bool objCullFrustum = false;
    bool objOnlyTerrain = false;
    float objScale = 100.0f;
    std::string textEditor;
    // The script IDE's program; empty when it is not installed.
    std::string studioPath;
    // Ends in "/" when not empty.
    std::string gameFolder;
    // The shader analyser's folder as configured (forced or "editor.save.rgapath") and as used.
    std::string rgaPathSetting;
    std::string rgaPath;

    // --- Script folders and toolbars ---
    std::vector<std::string> scriptDirectories;
    std::vector<ScriptToolbar> scriptToolbars;

    // --- Names of the game's masks ---
    FlagNameTable weatherFlags;
    FlagNameTable viewerSpatialityFlags;
    FlagNameTable objectMaskFlags;
    FlagNameTable collisionMaskFlags;
    std::vector<FlagPreset> collisionMaskPresets;

    bool isPrimitiveShown(const char* name) const;
    void setPrimitiveShown(const char* name, bool shown) { primitiveShown[name] = shown; }
    // Clamped to [minNavigationSpeed, MAX_NAVIGATION_SPEED].
    void setNavigationSpeed(float speed);

    // "editor.viewport#background_color": one character is a preset index (above 6 gives 0), any
    // longer text up to three floats ";"-separated into the custom colour with index 0. An empty
    // text changes nothing.
    static void parseBackgroundColor(const char* text, uint32_t& index, float* customColor);
    static std::string formatBackgroundColor(uint32_t index, const float* customColor);
    // "editor.snapping#snapping_steps": ";"-separated numbers (a part that is no number is 0); an
    // empty or missing text gives 0.1, 1 and 15.
    static void parseSnappingSteps(const char* text, std::vector<float>& steps);
    // Each step as "%.3f;".
    static std::string formatSnappingSteps(const std::vector<float>& steps);

    // The key groups in the order QsEditor::loadConfig reads them.
    void readGridAndViewport(DomXMLFile& file);
    void readSnappingAndGizmo(DomXMLFile& file);
    void readFilters(DomXMLFile& file);
    // profileFolder receives "custom_primitives/" when no primitives folder is configured.
    void readPrimitivesAndTools(DomXMLFile& file, const std::string& profileFolder);
    // forcedPaths.xml of the program folder, the game folder (handed to the file manager), the
    // script folders and the shader analyser's folder.
    void readPaths(DomXMLFile& file, const std::string& programFolder);
    void readScriptToolbars(DomXMLFile& file);
    // audioGroups.xml of the game, else of the program folder, replaces the engine's table.
    void loadAudioGroups(const std::string& programFolder) const;
    void loadFlagNames(const std::string& programFolder);

    void writeGridAndViewport(DomXMLFile& file) const;
    void writeSnappingAndGizmo(DomXMLFile& file) const;
    void writeFilters(DomXMLFile& file) const;
    void writePrimitivesAndTools(DomXMLFile& file) const;
    // The script folders ("\" turned into "/" on the way) and the toolbars.
    void writeScriptFoldersAndToolbars(DomXMLFile& file);
};
