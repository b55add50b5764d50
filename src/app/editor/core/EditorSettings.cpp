#include "app/editor/core/EditorSettings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "base/audio/AudioGroups.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"

namespace editor_settings_detail
{
// The switches of the physics debug drawing, one member of EditorSettings::physicsDebug each.
const char* const PHYSICS_DEBUG_KEYS[EditorSettings::PHYSICS_DEBUG_COUNT] = {
    "editor.show.physicssettings.frames",
    "editor.show.physicssettings.aabbs",
    "editor.show.physicssettings.contactpoints",
    "editor.show.physicssettings.constraints",
    "editor.show.physicssettings.constraintlimits",
    "editor.show.physicssettings.centersofmass",
    "editor.show.physicssettings.inertias",
    "editor.show.physicssettings.wheels",
    "editor.show.physicssettings.collisiongeometriesstatic",
    "editor.show.physicssettings.collisiongeometriesdynamic",
    "editor.show.physicssettings.collisiongeometrieskinematic",
    "editor.show.physicssettings.collisiongeometriestrigger",
    "editor.show.physicssettings.collisiongeometriesterrain",
    "editor.show.physicssettings.collisiongeometriesterraindetail",
    "editor.show.physicssettings.collisiongeometriesterraindisplacement",
    "editor.show.physicssettings.nodepthmode",
};

// The script IDE's program inside its installation folder.
constexpr const char* STUDIO_PROGRAM = "studio";
// Where the script IDE's installation says it lives (the platform keeps no registry).
constexpr const char* STUDIO_INSTALL_LOCATION_KEY = "editor.save.common.vantorstudioinstalllocation";

bool tryBool(DomXMLFile& file, const char* path)
{
    bool ok = false;
    return file.tryGetBool(path, ok);
}

int32_t tryInt(DomXMLFile& file, const char* path)
{
    bool ok = false;
    return file.tryGetInt(path, ok);
}

float tryFloat(DomXMLFile& file, const char* path)
{
    bool ok = false;
    return file.tryGetFloat(path, ok);
}

std::string text(DomXMLFile& file, const char* path)
{
    const char* value = file.getValue(path, false);
    return value != nullptr ? value : "";
}

// A boolean setting with its key, the member it fills and, for the plain readers, its default.
struct BoolKey
{
    const char* path;
    bool EditorSettings::*member;
    // Try readers give false for a missing value; the others give the default.
    bool tryReader;
    bool defaultValue;
};

// Messages, logging and display filters, in the order they are read and written.
const BoolKey FILTER_KEYS[] = {
    {"editor.warning#show_save_warning", &EditorSettings::showSaveWarning, false, true},
    {"editor.info#update_notification", &EditorSettings::updateNotification, true, false},
    {"editor.info#dnd_as_reference", &EditorSettings::dragAndDropAsReference, true, false},
    {"editor.logging#file", &EditorSettings::fileLogging, true, false},
    {"editor.show.poly_count", &EditorSettings::showPolyCount, true, false},
    {"editor.taa#enable", &EditorSettings::taaEnabled, true, false},
    {"editor.show.lights", &EditorSettings::showLights, true, false},
    {"editor.show.cameras", &EditorSettings::showCameras, true, false},
    {"editor.show.audio_sources", &EditorSettings::showAudioSources, true, false},
    {"editor.show.physics", &EditorSettings::showPhysics, true, false},
};
const BoolKey DISPLAY_KEYS[] = {
    {"editor.show.shapeBoundingVolumes", &EditorSettings::showShapeBoundingVolumes, true, false},
    {"editor.show.bones", &EditorSettings::showBones, true, false},
    {"editor.show.nav_meshes", &EditorSettings::showNavMeshes, true, false},
    {"editor.show.dynamics", &EditorSettings::showDynamics, true, false},
    {"editor.show.occluders", &EditorSettings::showOccluders, false, false},
    {"editor.show.selected", &EditorSettings::showSelected, false, true},
    {"editor.show.foliage", &EditorSettings::showFoliage, false, true},
    {"editor.show.splineCVs", &EditorSettings::showSplineCVs, false, true},
    {"editor.show.splineEPs", &EditorSettings::showSplineEPs, false, true},
    {"editor.show.notes", &EditorSettings::showNotes, false, true},
    {"editor.show.terrainWireframe", &EditorSettings::showTerrainWireframe, false, false},
    {"editor.show.terrainDecals", &EditorSettings::showTerrainDecals, false, false},
    {"editor.show.outlineSelection", &EditorSettings::outlineSelection, false, true},
    {"editor.show.wireframeSelection", &EditorSettings::wireframeSelection, false, false},
};
// The selection filters in the order they are read; they are written in another order (below).
const BoolKey SELECT_READ_KEYS[] = {
    {"editor.select.lights", &EditorSettings::selectLights, false, true},
    {"editor.select.nonrenderable", &EditorSettings::selectNonRenderable, false, false},
    {"editor.select.cameras", &EditorSettings::selectCameras, false, true},
    {"editor.select.splines", &EditorSettings::selectSplines, false, true},
    {"editor.select.splineCVs", &EditorSettings::selectSplineCVs, false, true},
    {"editor.select.splineEPs", &EditorSettings::selectSplineEPs, false, true},
    {"editor.select.audio_sources", &EditorSettings::selectAudioSources, false, true},
    {"editor.select.terrains", &EditorSettings::selectTerrains, false, false},
    {"editor.select.meshes", &EditorSettings::selectMeshes, false, true},
    {"editor.select.notes", &EditorSettings::selectNotes, false, true},
    {"editor.select.singleWeightBones", &EditorSettings::selectSingleWeightBones, false, true},
    {"editor.select.terrainDecals", &EditorSettings::selectTerrainDecals, false, true},
};
const char* const SELECT_WRITE_ORDER[] = {
    "editor.select.lights",   "editor.select.nonrenderable",     "editor.select.audio_sources",
    "editor.select.cameras",  "editor.select.splines",           "editor.select.splineCVs",
    "editor.select.splineEPs", "editor.select.terrains",         "editor.select.meshes",
    "editor.select.notes",    "editor.select.singleWeightBones", "editor.select.terrainDecals",
};

void readBoolKeys(DomXMLFile& file, EditorSettings& settings, const BoolKey* keys, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        const BoolKey& key = keys[i];
        settings.*key.member = key.tryReader ? tryBool(file, key.path) : file.getBool(key.path, key.defaultValue);
    }
}

void writeBoolKeys(DomXMLFile& file, const EditorSettings& settings, const BoolKey* keys, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        file.setBool(keys[i].path, settings.*keys[i].member);
}

// A number as the C library's conversion reads it, independent of the process locale: leading
// blanks and a sign allowed, the longest number prefix taken, 0 when there is none.
float toFloat(const std::string& part)
{
    const char* begin = part.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == '+')
        ++begin;
    float value = 0.0f;
    const std::from_chars_result result = std::from_chars(begin, part.c_str() + part.size(), value);
    return result.ec == std::errc() ? value : 0.0f;
}

std::string format(const char* pattern, double value)
{
    char* text = formatToNewArray(pattern, value);
    std::string result = text != nullptr ? text : "";
    delete[] text;
    return result;
}

// The folder with "/" separators and a trailing "/".
std::string asFolder(std::string folder)
{
    std::replace(folder.begin(), folder.end(), '\\', '/');
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The script IDE's program of the newest installation listed in the local application data, or
// empty.
std::string detectStudioPath(DomXMLFile& file)
{
    std::string dataFolder;
    if (!getUserDocumentsDirectory(dataFolder, true, false))
        return std::string();
    std::vector<FileEntry> entries;
    listDirectory(dataFolder.c_str(), entries, false);
    static const char PREFIX[] = "Vantor Studio";
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if (it->name.size() <= sizeof(PREFIX) || it->name.compare(0, sizeof(PREFIX) - 1, PREFIX) != 0)
            continue;
        const std::string location = text(file, STUDIO_INSTALL_LOCATION_KEY);
        if (location.empty())
            continue;
        std::string path = location;
        std::replace(path.begin(), path.end(), '\\', '/');
        path += STUDIO_PROGRAM;
        if (getPathType(path.c_str()) == FileEntry::KIND_FILE)
            return path;
    }
    return std::string();
}

bool loadFlags(const std::string& folder, const char* fileName, const char* key, FlagNameTable& table,
               std::vector<FlagPreset>& presets)
{
    if (folder.empty())
        return false;
    return EditorUtil::loadFlagDefinitions((folder + fileName).c_str(), key, table.names, presets);
}

void setBuiltInNames(FlagNameTable& table, const char* names)
{
    std::vector<std::string> parts;
    splitString(names, ";", parts);
    for (size_t i = 0; i < parts.size() && i < table.names.size(); ++i)
        table.names[i] = parts[i];
}
}

const char* const EditorSettings::PRIMITIVE_NAMES[PRIMITIVE_COUNT] = {"cube",     "plane", "sphere",
                                                                      "cylinder", "cone",  "pyramid"};

void buildScriptDirectoryList(const char* includeDirectories, const std::string& baseFolder, const char* gameFolder,
                              std::vector<std::string>& output)
{
    output.clear();
    std::string defaultFolder;
    getApplicationDirectory(defaultFolder);
    convertToSlashesInPlace(defaultFolder);
    defaultFolder += "scripts/";

    std::string game;
    if (gameFolder != nullptr && gameFolder[0] != '\0')
    {
        if (isAbsolutePath(gameFolder))
            game = gameFolder;
        else
            resolveRelativePath(baseFolder.c_str(), gameFolder, game);
    }

    bool defaultPresent = false;
    bool gamePresent = false;
    if (includeDirectories != nullptr)
    {
        std::vector<std::string> parts;
        splitString(includeDirectories, ";", parts, false, false, true);
        for (const std::string& part : parts)
        {
            std::string folder = editor_settings_detail::asFolder(part);
            if (!isAbsolutePath(folder.c_str()))
            {
                std::string resolved;
                resolveRelativePath(baseFolder.c_str(), folder, resolved);
                folder = resolved;
            }
            if (folder == defaultFolder)
                defaultPresent = true;
            else if (folder == game)
                gamePresent = true;
            output.push_back(folder);
        }
    }
    if (!defaultPresent)
        output.push_back(defaultFolder);
    if (!game.empty() && !gamePresent)
        output.push_back(game);
}

std::string EditorUtil::getGameInstallationPath(const char* configured)
{
    // A value of blanks only counts as none, so the installed game is still found.
    const std::string trimmed = configured != nullptr ? trimString(configured) : std::string();
    if (!trimmed.empty())
        return editor_settings_detail::asFolder(trimmed);
    std::string folder;
    if (!getGameInstallDirectory(folder))
        return std::string();
    return editor_settings_detail::asFolder(folder);
}

bool EditorSettings::isPrimitiveShown(const char* name) const
{
    auto it = primitiveShown.find(name);
    return it == primitiveShown.end() || it->second;
}

void EditorSettings::setNavigationSpeed(float speed)
{
    navigationSpeed = std::clamp(speed, minNavigationSpeed, MAX_NAVIGATION_SPEED);
}

void EditorSettings::parseBackgroundColor(const char* text, uint32_t& index, float* customColor)
{
    if (text == nullptr || text[0] == '\0')
        return;
    if (text[1] == '\0')
    {
        const int value = std::atoi(text);
        index = value < 0 || value > static_cast<int>(BACKGROUND_PRESET_MAX) ? 0u : static_cast<uint32_t>(value);
        return;
    }
    std::vector<std::string> parts;
    splitString(text, ";", parts);
    for (size_t i = 0; i < parts.size() && i < 3; ++i)
        customColor[i] = editor_settings_detail::toFloat(parts[i]);
    index = 0;
}

std::string EditorSettings::formatBackgroundColor(uint32_t index, const float* customColor)
{
    if (index != 0)
        return std::to_string(index);
    char* text = formatToNewArray("%f;%f;%f", static_cast<double>(customColor[0]),
                                  static_cast<double>(customColor[1]), static_cast<double>(customColor[2]));
    std::string result = text != nullptr ? text : "";
    delete[] text;
    return result;
}

void EditorSettings::parseSnappingSteps(const char* text, std::vector<float>& steps)
{
    steps.clear();
    if (text != nullptr && text[0] != '\0')
    {
        std::vector<std::string> parts;
        splitStringQuoted(text, ";", '"', true, parts);
        for (const std::string& part : parts)
            steps.push_back(editor_settings_detail::toFloat(part));
    }
    if (steps.empty())
        steps = {0.1f, 1.0f, 15.0f};
}

std::string EditorSettings::formatSnappingSteps(const std::vector<float>& steps)
{
    std::string text;
    for (float step : steps)
        text += editor_settings_detail::format("%.3f;", static_cast<double>(step));
    return text;
}

void EditorSettings::readGridAndViewport(DomXMLFile& file)
{
    using namespace editor_settings_detail;
    gridEnabled = tryBool(file, "editor.grid#enable");
    gridSubdivisions = std::max(tryInt(file, "editor.grid#subdivisions"), 2);
    gridSpacing = tryFloat(file, "editor.grid#spacing");
    minNavigationSpeed = MIN_NAVIGATION_SPEED;
    setNavigationSpeed(tryFloat(file, "editor.viewport#nav_translation_scale"));
    rotationSpeed = std::max(tryFloat(file, "editor.viewport#nav_rotation_scale"), 0.0f);
    framedRotate = tryBool(file, "editor.viewport#framed_rotate");
    frameDistanceScale = file.getFloat("editor.viewport#frame_distance_scale", 1.0f);
    terrainEditPreview = tryBool(file, "editor.viewport#enable_terrain_edit_preview");
    brushStepSize = std::clamp(file.getFloat("editor.viewport#brush_step_size", 1.0f), 0.1f, 2.0f);
    interactivePlacementScale = std::clamp(tryFloat(file, "editor.viewport#interactive_placement_scale"), 0.0f, 1.0f);
    showDeltaManipulation = tryBool(file, "editor.viewport#show_delta_manipulation");
    showTranslationPlane = tryBool(file, "editor.viewport#show_translation_plane");
    translationPlaneSubdivision = tryInt(file, "editor.viewport#translation_plane_subdivision");
    translationPlaneScale = file.getFloat("editor.viewport#translation_plane_scale", 1.0f);
    maxSplineCurvature = file.getFloat("editor.viewport#max_spline_curvature", 1.0f);
}

void EditorSettings::readSnappingAndGizmo(DomXMLFile& file)
{
    using namespace editor_settings_detail;
    parseSnappingSteps(file.getValue("editor.snapping#snapping_steps", true), snappingSteps);
    translationSnapStep = file.getFloat("editor.snapping#translation_step_size", 1.0f);
    rotationSnapStep = file.getFloat("editor.snapping#rotation_step_size", 15.0f);
    scaleSnapStep = file.getFloat("editor.snapping#scaling_step_size", 1.0f);
    gizmoFrameSize = tryFloat(file, "editor.gizmo#frame_size");
    gizmoFrameRadiusScale = tryFloat(file, "editor.gizmo#frame_radius_scale");
    gizmoSize = tryFloat(file, "editor.gizmo#size");
    curvePickingRadius = tryFloat(file, "editor.gizmo#nurbs_curve_picking_cv_radius");
}

void EditorSettings::readFilters(DomXMLFile& file)
{
    using namespace editor_settings_detail;
    readBoolKeys(file, *this, FILTER_KEYS, std::size(FILTER_KEYS));
    for (uint32_t i = 0; i < PHYSICS_DEBUG_COUNT; ++i)
        physicsDebug[i] = tryBool(file, PHYSICS_DEBUG_KEYS[i]);
    readBoolKeys(file, *this, DISPLAY_KEYS, std::size(DISPLAY_KEYS));
    readBoolKeys(file, *this, SELECT_READ_KEYS, std::size(SELECT_READ_KEYS));
    showGettingStartedDialog = file.getBool("editor.show.gettingstarteddialog", true);
    if (const char* hash = file.getValue("editor.changelog.hash", false))
        changelogHash = hash;
    changelogLineCount = file.getUInt("editor.changelog.line_count", 0);
    debugRenderingMode = 0;
}

void EditorSettings::readPrimitivesAndTools(DomXMLFile& file, const std::string& profileFolder)
{
    using namespace editor_settings_detail;
    primitiveShown.clear();
    const uint32_t count = file.getNumElements("editor.primitives.defaultPrimitive");
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::string entry = "editor.primitives.defaultPrimitive(" + std::to_string(i) + ")";
        const char* name = file.getValue((entry + "#name").c_str(), false);
        if (name == nullptr || name[0] == '\0')
            continue;
        bool ok = false;
        const bool shown = file.tryGetBool((entry + "#show").c_str(), ok);
        primitiveShown[name] = ok ? shown : true;
    }
    customPrimitivesPath = convertToSlashes(text(file, "editor.primitives#custom_primitives_path").c_str());
    if (customPrimitivesPath.empty())
    {
        const std::string folder = profileFolder + "custom_primitives/";
        if (getPathType(folder.c_str()) != FileEntry::KIND_FOLDER)
            createDirectories(folder.c_str());
    }
    forceExternalBinaryFiles = tryBool(file, "editor.save.i3d#force_external_binary_files");
    objCullFrustum = tryBool(file, "editor.save.obj.cull_frustum");
    objOnlyTerrain = tryBool(file, "editor.save.obj.only_terrain");
    bool ok = false;
    const float scale = file.tryGetFloat("editor.save.obj.scale", ok);
    objScale = ok ? scale : 100.0f;
    if (const char* editor = file.getValue("editor.save.common.texteditor", false))
        textEditor = editor;
    studioPath = convertToSlashes(text(file, "editor.save.common.vantorstudio").c_str());
    if (studioPath.empty())
        studioPath = detectStudioPath(file);
}

void EditorSettings::readPaths(DomXMLFile& file, const std::string& programFolder)
{
    using namespace editor_settings_detail;
    std::string programOwnFolder;
    getApplicationDirectory(programOwnFolder);
    rgaPathSetting = convertToSlashes(text(file, "editor.save.rgapath").c_str());

    DomXMLFile forced;
    const std::string forcedPath = programFolder + "forcedPaths.xml";
    const bool haveForced = getPathType(forcedPath.c_str()) == FileEntry::KIND_FILE && forced.loadFile(forcedPath.c_str(), false);
    const char* forcedGame = haveForced ? forced.getValue("forcedPaths#gamePath", false) : nullptr;
    const char* forcedIncludes = haveForced ? forced.getValue("forcedPaths#scriptIncludePaths", false) : nullptr;
    if (forcedGame != nullptr)
    {
        if (isAbsolutePath(forcedGame))
            gameFolder = forcedGame;
        else
            resolveRelativePath(programFolder.c_str(), forcedGame, gameFolder);
        if (gameFolder.empty() || gameFolder.back() != '/')
            gameFolder += '/';
    }
    else
        gameFolder =
            EditorUtil::getGameInstallationPath(file.getValue("editor.save.common.gameinstallationpath", false));
    if (haveForced)
    {
        if (const char* rga = forced.getValue("forcedPaths#rgaPath", false))
            rgaPathSetting = convertToSlashes(rga);
        if (const char* studio = forced.getValue("forcedPaths#vantorStudioPath", false))
        {
            // A path relative to the program; an absolute one is taken as it stands rather than
            // glued behind the program folder.
            std::string joined = isAbsolutePath(studio) ? convertToSlashes(studio)
                                                        : programOwnFolder + convertToSlashes(studio);
            normalizePathInPlace(joined);
            studioPath = joined;
        }
    }
    FileManager::getInstance().setGameRootPath(gameFolder);

    if (forcedIncludes != nullptr)
    {
        std::string includes = forcedIncludes;
        if (includes.empty() || includes.back() != ';')
            includes += ';';
        buildScriptDirectoryList(includes.c_str(), programFolder, nullptr, scriptDirectories);
    }
    else
        buildScriptDirectoryList(file.getValue("editor.save.scripting#includedirectories", false), programFolder,
                                 gameFolder.c_str(), scriptDirectories);

    rgaPath = rgaPathSetting;
    if (!rgaPath.empty() && !isAbsolutePath(rgaPath.c_str()))
        resolveRelativePath(programFolder.c_str(), rgaPathSetting, rgaPath);
}

void EditorSettings::readScriptToolbars(DomXMLFile& file)
{
    scriptToolbars.clear();
    const uint32_t count = file.getNumChildElements("editor.save.toolbars");
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::string toolbarPath = "editor.save.toolbars.toolbar(" + std::to_string(i) + ")";
        ScriptToolbar toolbar;
        toolbar.name = editor_settings_detail::text(file, (toolbarPath + "#name").c_str());
        const uint32_t icons = file.getNumChildElements(toolbarPath.c_str());
        for (uint32_t j = 0; j < icons; ++j)
        {
            const std::string iconPath = toolbarPath + ".icon(" + std::to_string(j) + ")";
            ScriptToolbarIcon icon;
            const std::string type = editor_settings_detail::text(file, (iconPath + "#type").c_str());
            icon.kind = type == "script"      ? ScriptToolbarIcon::KIND_SCRIPT
                        : type == "separator" ? ScriptToolbarIcon::KIND_SEPARATOR
                                              : ScriptToolbarIcon::KIND_OTHER;
            icon.fileName = editor_settings_detail::text(file, (iconPath + "#filename").c_str());
            toolbar.icons.push_back(std::move(icon));
        }
        scriptToolbars.push_back(std::move(toolbar));
    }
}

void EditorSettings::loadAudioGroups(const std::string& programFolder) const
{
    DomXMLFile file;
    bool loaded = !gameFolder.empty() && file.loadFile((gameFolder + "shared/audioGroups.xml").c_str(), true);
    if (!loaded)
        loaded = file.loadFile((programFolder + "shared/audioGroups.xml").c_str(), true);
    if (!loaded)
        return;
    std::map<uint32_t, std::string> groups;
    groups[0] = "UNKNOWN";
    const uint32_t count = file.getNumElements("audioGroups.audioGroup");
    for (uint32_t i = 0; i < count; ++i)
    {
        const std::string entry = "audioGroups.audioGroup(" + std::to_string(i) + ")";
        bool ok = false;
        const uint32_t id = file.tryGetUInt((entry + "#id").c_str(), ok);
        const char* name = file.getValue((entry + "#name").c_str(), false);
        if (!ok || static_cast<int32_t>(id) <= 0 || name == nullptr)
            continue;
        groups[id] = name;
    }
    const uint32_t defaultGroup = file.getUInt("audioGroups.audioGroup(0)#default", 0);
    AudioGroups::setGroups(groups, defaultGroup);
}

void EditorSettings::loadFlagNames(const std::string& programFolder)
{
    using namespace editor_settings_detail;
    weatherFlags.reset();
    viewerSpatialityFlags.reset();
    objectMaskFlags.reset();
    collisionMaskFlags.reset();
    collisionMaskPresets.clear();
    std::vector<FlagPreset> discarded;
    static const char VISIBILITY[] = "shared/visibilityConditionFlags.xml";
    bool weather = loadFlags(gameFolder, VISIBILITY, "visibilityConditionFlags.weatherFlags", weatherFlags, discarded);
    bool viewer = loadFlags(gameFolder, VISIBILITY, "visibilityConditionFlags.viewerSpatialityFlags",
                            viewerSpatialityFlags, discarded);
    if (!weather)
        weather = loadFlags(programFolder, VISIBILITY, "visibilityConditionFlags.weatherFlags", weatherFlags, discarded);
    if (!viewer)
        viewer = loadFlags(programFolder, VISIBILITY, "visibilityConditionFlags.viewerSpatialityFlags",
                           viewerSpatialityFlags, discarded);
    if (!weather)
        setBuiltInNames(weatherFlags, "SUN;RAIN;HAIL;SNOW;CLOUDY;DAY;NIGHT;SPRING;SUMMER;AUTUMN;WINTER");
    if (!viewer)
        setBuiltInNames(viewerSpatialityFlags, "INTERIOR;EXTERIOR;IN_VEHICLE;OUT_VEHICLE");

    static const char OBJECT_MASK[] = "shared/objectMaskFlags.xml";
    if (!loadFlags(gameFolder, OBJECT_MASK, "objectMaskFlags", objectMaskFlags, discarded))
        loadFlags(programFolder, OBJECT_MASK, "objectMaskFlags", objectMaskFlags, discarded);
    static const char COLLISION_MASK[] = "shared/collisionMaskFlags.xml";
    if (!loadFlags(gameFolder, COLLISION_MASK, "collisionMaskFlags", collisionMaskFlags, collisionMaskPresets))
        loadFlags(programFolder, COLLISION_MASK, "collisionMaskFlags", collisionMaskFlags, collisionMaskPresets);
}

void EditorSettings::writeGridAndViewport(DomXMLFile& file) const
{
    file.setBool("editor.grid#enable", gridEnabled);
    file.setInt("editor.grid#subdivisions", gridSubdivisions);
    file.setFloat("editor.grid#spacing", gridSpacing);
    file.setFloat("editor.viewport#nav_translation_scale", navigationSpeed);
    file.setFloat("editor.viewport#nav_rotation_scale", rotationSpeed);
    file.setBool("editor.viewport#framed_rotate", framedRotate);
    file.setFloat("editor.viewport#frame_distance_scale", frameDistanceScale);
    file.setBool("editor.viewport#enable_terrain_edit_preview", terrainEditPreview);
    file.setFloat("editor.viewport#brush_step_size", brushStepSize);
    file.setFloat("editor.viewport#interactive_placement_scale", interactivePlacementScale);
    file.setBool("editor.viewport#show_delta_manipulation", showDeltaManipulation);
    file.setBool("editor.viewport#show_translation_plane", showTranslationPlane);
    file.setInt("editor.viewport#translation_plane_subdivision", translationPlaneSubdivision);
    file.setFloat("editor.viewport#translation_plane_scale", static_cast<float>(translationPlaneScale));
    file.setFloat("editor.viewport#max_spline_curvature", maxSplineCurvature);
}

void EditorSettings::writeSnappingAndGizmo(DomXMLFile& file) const
{
    file.setValue("editor.snapping#snapping_steps", formatSnappingSteps(snappingSteps).c_str());
    file.setFloat("editor.snapping#translation_step_size", translationSnapStep);
    file.setFloat("editor.snapping#rotation_step_size", rotationSnapStep);
    file.setFloat("editor.snapping#scaling_step_size", scaleSnapStep);
    file.setFloat("editor.gizmo#frame_size", gizmoFrameSize);
    file.setFloat("editor.gizmo#frame_radius_scale", gizmoFrameRadiusScale);
    file.setFloat("editor.gizmo#size", gizmoSize);
    file.setFloat("editor.gizmo#nurbs_curve_picking_cv_radius", curvePickingRadius);
}

void EditorSettings::writeFilters(DomXMLFile& file) const
{
    using namespace editor_settings_detail;
    writeBoolKeys(file, *this, FILTER_KEYS, std::size(FILTER_KEYS));
    for (uint32_t i = 0; i < PHYSICS_DEBUG_COUNT; ++i)
        file.setBool(PHYSICS_DEBUG_KEYS[i], physicsDebug[i]);
    writeBoolKeys(file, *this, DISPLAY_KEYS, std::size(DISPLAY_KEYS));
    for (const char* path : SELECT_WRITE_ORDER)
    {
        for (const BoolKey& key : SELECT_READ_KEYS)
        {
            if (std::strcmp(key.path, path) == 0)
                file.setBool(path, this->*key.member);
        }
    }
    file.setBool("editor.show.gettingstarteddialog", showGettingStartedDialog);
    file.setValue("editor.changelog.hash", changelogHash.c_str());
    file.setValue("editor.changelog.line_count", std::to_string(changelogLineCount).c_str());
}

void EditorSettings::writePrimitivesAndTools(DomXMLFile& file) const
{
    // The stored list is written anew, so a primitive shown again does not stay hidden through an
    // entry left over from before.
    while (file.removeProperty("editor.primitives.defaultPrimitive"))
    {
    }
    std::map<std::string, bool> flags;
    for (const char* name : PRIMITIVE_NAMES)
        flags[name] = isPrimitiveShown(name);
    uint32_t index = 0;
    for (const auto& [name, shown] : flags)
    {
        if (shown)
            continue;
        const std::string entry = "editor.primitives.defaultPrimitive(" + std::to_string(index++) + ")";
        file.setValue((entry + "#name").c_str(), name.c_str());
        file.setValue((entry + "#show").c_str(), "false");
    }
    file.setValue("editor.primitives#custom_primitives_path", customPrimitivesPath.c_str());
    file.setBool("editor.save.i3d#force_external_binary_files", forceExternalBinaryFiles);
    file.setBool("editor.save.obj.cull_frustum", objCullFrustum);
    file.setBool("editor.save.obj.only_terrain", objOnlyTerrain);
    file.setFloat("editor.save.obj.scale", objScale);
    file.setValue("editor.save.common.texteditor", textEditor.c_str());
    file.setValue("editor.save.common.vantorstudio", studioPath.c_str());
    file.setValue("editor.save.common.gameinstallationpath", gameFolder.c_str());
    file.setValue("editor.save.rgapath", rgaPath.c_str());
}

void EditorSettings::writeScriptFoldersAndToolbars(DomXMLFile& file)
{
    std::string folders;
    for (std::string& folder : scriptDirectories)
    {
        std::replace(folder.begin(), folder.end(), '\\', '/');
        folders += folder + ";";
    }
    file.setValue("editor.save.scripting#includedirectories", folders.c_str());
    // Written anew, so a toolbar or tool deleted in the editor does not come back.
    while (file.removeProperty("editor.save.toolbars.toolbar"))
    {
    }
    for (size_t j = 0; j < scriptToolbars.size(); ++j)
    {
        const ScriptToolbar& toolbar = scriptToolbars[j];
        const std::string toolbarPath = "editor.save.toolbars.toolbar(" + std::to_string(j) + ")";
        file.setValue((toolbarPath + "#name").c_str(), toolbar.name.c_str());
        for (size_t k = 0; k < toolbar.icons.size(); ++k)
        {
            const ScriptToolbarIcon& icon = toolbar.icons[k];
            const std::string iconPath = toolbarPath + ".icon(" + std::to_string(k) + ")";
            file.setValue((iconPath + "#type").c_str(),
                          icon.kind == ScriptToolbarIcon::KIND_SEPARATOR ? "separator" : "script");
            file.setValue((iconPath + "#filename").c_str(), icon.fileName.c_str());
        }
    }
}
