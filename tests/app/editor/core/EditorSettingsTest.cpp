// The editor's settings file: the values an empty file gives, the ranges applied on load, the
// forms written back, the game and script folders, the script toolbars and the flag names of the
// game's data.
#include <gtest/gtest.h>

#include "EditorCoreFixture.h"
#include "app/editor/core/EditorSettings.h"
#include "app/editor/viewport/EditorToolController.h"
#include "base/audio/AudioGroups.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/misc/PathUtil.h"

namespace editor_core_test
{
namespace
{
std::string programScripts()
{
    std::string folder;
    getApplicationDirectory(folder);
    return folder + "scripts/";
}

// The value of a key of the saved settings file.
std::string savedValue(const testutil::TempDir& profile, const char* path)
{
    DomXMLFile file;
    if (!file.loadFile((profile.path() / "editor.xml").string().c_str(), true))
        return "<unreadable>";
    const char* value = file.getValue(path, false);
    return value != nullptr ? value : "<missing>";
}
}

TEST_F(EditorCoreTest, AnEmptySettingsFileGivesTheDefaults)
{
    const EditorSettings& settings = editor->getEditorSettings();
    EXPECT_EQ(settings.gridSubdivisions, 2);
    EXPECT_FLOAT_EQ(settings.navigationSpeed, 0.005f);
    EXPECT_EQ(settings.snappingSteps, (std::vector<float>{0.1f, 1.0f, 15.0f}));
    EXPECT_EQ(editor->getToolController()->getSelectabilityMask(), 0x35Fu);
    EXPECT_FLOAT_EQ(settings.brushStepSize, 1.0f);
    EXPECT_FLOAT_EQ(settings.rotationSnapStep, 15.0f);
    EXPECT_FLOAT_EQ(settings.objScale, 100.0f);
    EXPECT_TRUE(settings.showGettingStartedDialog);
    EXPECT_TRUE(settings.outlineSelection);
    EXPECT_FALSE(settings.selectTerrains);
    for (const char* primitive : EditorSettings::PRIMITIVE_NAMES)
        EXPECT_TRUE(settings.isPrimitiveShown(primitive)) << primitive;
    // Without a configured primitives folder the profile gets one.
    EXPECT_TRUE(std::filesystem::is_directory(profile.path() / "custom_primitives"));
    // No flag files anywhere: the built-in visibility names.
    EXPECT_EQ(settings.weatherFlags.names[0], "SUN");
    EXPECT_EQ(settings.weatherFlags.names[10], "WINTER");
    EXPECT_EQ(settings.weatherFlags.names[11], "");
    EXPECT_EQ(settings.viewerSpatialityFlags.names[3], "OUT_VEHICLE");
    EXPECT_EQ(settings.objectMaskFlags.names[0], "");
}

TEST_F(EditorCoreTest, ValuesOutOfRangeAreClampedOnLoad)
{
    const struct
    {
        const char* elements;
        int32_t subdivisions;
        float navigation;
        float brushStep;
        float placementScale;
        float rotation;
    } cases[] = {
        {"<grid subdivisions=\"1\"/>", 2, 0.005f, 1.0f, 0.0f, 0.0f},
        {"<grid subdivisions=\"-4\"/><viewport nav_translation_scale=\"50\" brush_step_size=\"5\" "
         "interactive_placement_scale=\"-3\" nav_rotation_scale=\"-1\"/>",
         2, 10.0f, 2.0f, 0.0f, 0.0f},
        {"<grid subdivisions=\"8\"/><viewport nav_translation_scale=\"0.5\" brush_step_size=\"0.01\" "
         "interactive_placement_scale=\"3\" nav_rotation_scale=\"0.25\"/>",
         8, 0.5f, 0.1f, 1.0f, 0.25f},
        // A default reader gives its default for text that is no complete number.
        {"<viewport brush_step_size=\"1.5x\"/>", 2, 0.005f, 1.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases)
    {
        makeEditor(std::string("<editor>") + c.elements + "</editor>", 10000);
        const EditorSettings& settings = editor->getEditorSettings();
        EXPECT_EQ(settings.gridSubdivisions, c.subdivisions) << c.elements;
        EXPECT_FLOAT_EQ(settings.navigationSpeed, c.navigation) << c.elements;
        EXPECT_FLOAT_EQ(settings.brushStepSize, c.brushStep) << c.elements;
        EXPECT_FLOAT_EQ(settings.interactivePlacementScale, c.placementScale) << c.elements;
        EXPECT_FLOAT_EQ(settings.rotationSpeed, c.rotation) << c.elements;
    }
}

TEST(EditorSettingsFormats, BackgroundColourIsAPresetOrACustomColour)
{
    const struct
    {
        const char* text;
        uint32_t index;
        float red;
        float green;
        float blue;
    } cases[] = {
        {"4", 4, 9.0f, 9.0f, 9.0f},
        {"9", 0, 9.0f, 9.0f, 9.0f},
        {"0.1;0.2;0.3", 0, 0.1f, 0.2f, 0.3f},
        // Fewer than three numbers leave the rest of the colour as it was.
        {"0.5;0.25", 0, 0.5f, 0.25f, 9.0f},
        {"", 3, 9.0f, 9.0f, 9.0f},
    };
    for (const auto& c : cases)
    {
        uint32_t index = 3;
        float colour[3] = {9.0f, 9.0f, 9.0f};
        EditorSettings::parseBackgroundColor(c.text, index, colour);
        EXPECT_EQ(index, c.index) << c.text;
        EXPECT_FLOAT_EQ(colour[0], c.red) << c.text;
        EXPECT_FLOAT_EQ(colour[1], c.green) << c.text;
        EXPECT_FLOAT_EQ(colour[2], c.blue) << c.text;
    }
    const float custom[3] = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(EditorSettings::formatBackgroundColor(0, custom), "0.100000;0.200000;0.300000");
    EXPECT_EQ(EditorSettings::formatBackgroundColor(4, custom), "4");
}

TEST(EditorSettingsFormats, SnappingStepsReadAndWriteTheirList)
{
    const struct
    {
        const char* text;
        std::vector<float> steps;
    } cases[] = {
        {nullptr, {0.1f, 1.0f, 15.0f}},
        {"", {0.1f, 1.0f, 15.0f}},
        {"0.5;;2", {0.5f, 0.0f, 2.0f}},
        {"0.500;0.000;2.000;", {0.5f, 0.0f, 2.0f}},
        {" 3 ; abc ;7.5x", {3.0f, 0.0f, 7.5f}},
    };
    for (const auto& c : cases)
    {
        std::vector<float> steps = {42.0f};
        EditorSettings::parseSnappingSteps(c.text, steps);
        EXPECT_EQ(steps, c.steps) << (c.text != nullptr ? c.text : "(none)");
    }
    EXPECT_EQ(EditorSettings::formatSnappingSteps({0.5f, 0.0f, 2.0f}), "0.500;0.000;2.000;");
}

TEST_F(EditorCoreTest, SavingWritesTheValuesInTheirFormsAndTheyReadBack)
{
    makeEditor("<editor><viewport background_color=\"0.1;0.2;0.3\" nav_translation_scale=\"0.00001\"/>"
               "<snapping snapping_steps=\"0.5;;2\"/><grid subdivisions=\"1\"/>"
               "<show><gettingstarteddialog>false</gettingstarteddialog></show>"
               "<primitives><defaultPrimitive name=\"cone\"/><defaultPrimitive show=\"false\"/>"
               "<defaultPrimitive name=\"sphere\" show=\"false\"/><defaultPrimitive name=\"cube\" show=\"false\"/>"
               "</primitives></editor>",
               10000);
    EXPECT_EQ(editor->getBackgroundColorIndex(), 0u);
    EXPECT_FALSE(editor->getEditorSettings().showGettingStartedDialog);
    EXPECT_TRUE(editor->getEditorSettings().isPrimitiveShown("cone"));
    EXPECT_FALSE(editor->getEditorSettings().isPrimitiveShown("sphere"));
    // Shown again in the editor: it must not stay hidden through the old entry.
    editor->getEditorSettings().setPrimitiveShown("cube", true);
    editor->saveConfig(false);

    EXPECT_EQ(savedValue(profile, "editor.viewport#background_color"), "0.100000;0.200000;0.300000");
    EXPECT_EQ(savedValue(profile, "editor.snapping#snapping_steps"), "0.500;0.000;2.000;");
    EXPECT_EQ(savedValue(profile, "editor.viewport#nav_translation_scale"), "0.005000");
    EXPECT_EQ(savedValue(profile, "editor.grid#subdivisions"), "2");
    EXPECT_EQ(savedValue(profile, "editor.graphic.renderer"), "Vulkan");
    EXPECT_EQ(savedValue(profile, "editor#version"), QsEditor::getVersionString());
    EXPECT_EQ(savedValue(profile, "editor.undo#stack_size"), "1");
    EXPECT_EQ(savedValue(profile, "editor.select.terrains"), "false");
    EXPECT_EQ(savedValue(profile, "editor.show.gettingstarteddialog"), "false");
    EXPECT_EQ(savedValue(profile, "editor.primitives.defaultPrimitive(0)#name"), "sphere");
    EXPECT_EQ(savedValue(profile, "editor.primitives.defaultPrimitive(0)#show"), "false");
    EXPECT_EQ(savedValue(profile, "editor.primitives.defaultPrimitive(1)#name"), "<missing>");

    reopenEditor();
    const EditorSettings& settings = editor->getEditorSettings();
    EXPECT_EQ(settings.snappingSteps, (std::vector<float>{0.5f, 0.0f, 2.0f}));
    const float* custom = editor->getBackgroundColor(0);
    EXPECT_FLOAT_EQ(custom[0], 0.1f);
    EXPECT_FLOAT_EQ(custom[2], 0.3f);
    EXPECT_TRUE(settings.isPrimitiveShown("cube"));
    EXPECT_FALSE(settings.isPrimitiveShown("sphere"));
    EXPECT_FALSE(settings.showGettingStartedDialog);
}

TEST_F(EditorCoreTest, SelectionFiltersMakeTheSelectabilityMask)
{
    makeEditor("<editor><select><lights>false</lights><nonrenderable>true</nonrenderable><terrains>TRUE</terrains>"
               "<meshes>false</meshes></select></editor>",
               10000);
    EXPECT_EQ(editor->getToolController()->getSelectabilityMask(), (0x35Fu & ~0x3u) | 0xA0u);
}

TEST(ScriptDirectoryList, ResolvesEachFolderAndAddsTheProgramAndGameFolders)
{
    const std::string scripts = programScripts();
    const std::string namingTheProgramFolder = scripts + ";/y";
    const struct
    {
        const char* includes;
        const char* game;
        std::vector<std::string> folders;
    } cases[] = {
        {nullptr, nullptr, {scripts}},
        {nullptr, "/game/", {scripts, "/game/"}},
        {"/abs\\dir;;rel", "/game/", {"/abs/dir/", "/b/rel/", scripts, "/game/"}},
        {"/abs\\dir;;rel", "game/", {"/abs/dir/", "/b/rel/", scripts, "/b/game/"}},
        // Named already: kept at its place and not added again.
        {"/game/;x;", "/game/", {"/game/", "/b/x/", scripts}},
        {namingTheProgramFolder.c_str(), nullptr, {scripts, "/y/"}},
        {";;;", "", {scripts}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> folders = {"stale"};
        buildScriptDirectoryList(c.includes, "/b/", c.game, folders);
        EXPECT_EQ(folders, c.folders) << (c.includes != nullptr ? c.includes : "(none)");
    }
}

TEST_F(EditorCoreTest, ScriptFoldersComeFromTheSettingsWithTheGameFolder)
{
    makeEditor("<editor><save><scripting includedirectories=\"C:\\tools\\lua;rel\"/>"
               "<common><gameinstallationpath>/opt\\game</gameinstallationpath></common></save></editor>",
               10000);
    const std::string base = profile.path().string() + "/";
    // A drive path written on Windows is absolute and takes "/" separators.
    EXPECT_EQ(editor->getScriptDirectories(),
              (std::vector<std::string>{"C:/tools/lua/", base + "rel/", programScripts(), "/opt/game/"}));
    EXPECT_EQ(editor->getGameFolder(), "/opt/game/");
    EXPECT_EQ(FileManager::getInstance().getGameRootPath(), "/opt/game/");
    editor->saveConfig(false);
    EXPECT_EQ(savedValue(profile, "editor.save.scripting#includedirectories"),
              "C:/tools/lua/;" + base + "rel/;" + programScripts() + ";/opt/game/;");
    EXPECT_EQ(savedValue(profile, "editor.save.common.gameinstallationpath"), "/opt/game/");
}

TEST_F(EditorCoreTest, ForcedPathsOverrideTheGameAndScriptFolders)
{
    const std::string base = profile.path().string() + "/";
    ASSERT_TRUE(testutil::writeFileBytes(profile.path() / "forcedPaths.xml",
                                         "<forcedPaths gamePath=\"game\" scriptIncludePaths=\"lib\" "
                                         "rgaPath=\"tools\\rga\"/>"));
    makeEditor("<editor><save rgapath=\"/elsewhere\"><scripting includedirectories=\"/ignored\"/>"
               "<common><gameinstallationpath>/opt/game</gameinstallationpath></common></save></editor>",
               10000);
    EXPECT_EQ(editor->getGameFolder(), base + "game/");
    EXPECT_EQ(editor->getScriptDirectories(), (std::vector<std::string>{base + "lib/", programScripts()}));
    EXPECT_EQ(editor->getEditorSettings().rgaPath, base + "tools/rga");
    std::filesystem::remove(profile.path() / "forcedPaths.xml");
}

TEST_F(EditorCoreTest, ScriptToolbarsReadWriteAndMoveTheirTools)
{
    makeEditor("<editor><save><toolbars>"
               "<toolbar name=\"One\"><icon type=\"script\" filename=\"/s/a.lua\"/><icon type=\"separator\"/>"
               "<icon type=\"other\" filename=\"/s/b.lua\"/></toolbar>"
               "<toolbar name=\"Two\"/><toolbar name=\"Three\"><icon type=\"script\" filename=\"/s/c.lua\"/></toolbar>"
               "</toolbars></save></editor>",
               10000);
    std::vector<ScriptToolbar>& toolbars = editor->getScriptToolbars();
    ASSERT_EQ(toolbars.size(), 3u);
    EXPECT_EQ(toolbars[0].name, "One");
    ASSERT_EQ(toolbars[0].icons.size(), 3u);
    EXPECT_EQ(toolbars[0].icons[1].kind, ScriptToolbarIcon::KIND_SEPARATOR);
    EXPECT_EQ(toolbars[0].icons[2].kind, ScriptToolbarIcon::KIND_OTHER);

    EXPECT_EQ(editor->findScriptToolbar("/s/c.lua"), 2);
    EXPECT_EQ(editor->findScriptToolbar("/s/C.lua"), -1);
    // Already on the target: nothing changes.
    EXPECT_EQ(editor->moveScriptToToolbar("/s/a.lua", 0), 1);
    EXPECT_EQ(toolbars[0].icons.size(), 3u);
    EXPECT_EQ(editor->moveScriptToToolbar("/s/a.lua", 1), 1);
    EXPECT_EQ(editor->findScriptToolbar("/s/a.lua"), 1);
    EXPECT_EQ(toolbars[0].icons.size(), 2u);
    // Target -1 only takes it off.
    EXPECT_EQ(editor->moveScriptToToolbar("/s/c.lua", -1), 0);
    EXPECT_TRUE(toolbars[2].icons.empty());
    EXPECT_EQ(editor->moveScriptToToolbar("/s/new.lua", 7), 0);

    editor->saveConfig(false);
    EXPECT_EQ(savedValue(profile, "editor.save.toolbars.toolbar(0).icon(1)#type"), "script");
    EXPECT_EQ(savedValue(profile, "editor.save.toolbars.toolbar(0).icon(1)#filename"), "/s/b.lua");
    // The tool moved off toolbar Three does not come back after a restart.
    reopenEditor();
    ASSERT_EQ(editor->getScriptToolbars().size(), 3u);
    EXPECT_TRUE(editor->getScriptToolbars()[2].icons.empty());
    ASSERT_EQ(editor->getScriptToolbars()[1].icons.size(), 1u);
    EXPECT_EQ(editor->getScriptToolbars()[1].icons[0].fileName, "/s/a.lua");
    EXPECT_EQ(editor->getScriptToolbars()[0].icons[1].kind, ScriptToolbarIcon::KIND_SCRIPT);
}

TEST_F(EditorCoreTest, AudioGroupsAndFlagNamesComeFromTheSharedFiles)
{
    std::filesystem::create_directories(profile.path() / "shared");
    ASSERT_TRUE(testutil::writeFileBytes(profile.path() / "shared" / "audioGroups.xml",
                                         "<audioGroups><audioGroup id=\"3\" name=\"ENGINE\" default=\"3\"/>"
                                         "<audioGroup id=\"0\" name=\"ZERO\"/><audioGroup name=\"NOID\"/>"
                                         "<audioGroup id=\"9\" name=\"RADIO\"/></audioGroups>"));
    ASSERT_TRUE(testutil::writeFileBytes(profile.path() / "shared" / "collisionMaskFlags.xml",
                                         "<collisionMaskFlags><flag bit=\"0\" name=\"STATIC\"/>"
                                         "<flag bit=\"4\" name=\"VEHICLE\"/>"
                                         "<preset name=\"Cars\"><group><flag name=\"VEHICLE\"/></group>"
                                         "<mask value=\"0x11\"/></preset></collisionMaskFlags>"));
    ASSERT_TRUE(testutil::writeFileBytes(profile.path() / "shared" / "visibilityConditionFlags.xml",
                                         "<visibilityConditionFlags><weatherFlags><flag bit=\"2\" name=\"FOG\"/>"
                                         "</weatherFlags></visibilityConditionFlags>"));
    makeEditor("<editor/>", 10000);
    const std::map<uint32_t, std::string> expected = {{0, "UNKNOWN"}, {3, "ENGINE"}, {9, "RADIO"}};
    EXPECT_EQ(AudioGroups::getGroups(), expected);
    EXPECT_EQ(AudioGroups::getDefaultGroupId(), 3u);
    const EditorSettings& settings = editor->getEditorSettings();
    EXPECT_EQ(settings.collisionMaskFlags.names[4], "VEHICLE");
    ASSERT_EQ(settings.collisionMaskPresets.size(), 1u);
    EXPECT_EQ(settings.collisionMaskPresets[0].group, 0x10u);
    EXPECT_EQ(settings.collisionMaskPresets[0].mask, 0x11u);
    // The file loaded, so no built-in weather names; the viewer flags it lacks are empty too.
    EXPECT_EQ(settings.weatherFlags.names[0], "");
    EXPECT_EQ(settings.weatherFlags.names[2], "FOG");
    EXPECT_EQ(settings.viewerSpatialityFlags.names[0], "");
    AudioGroups::resetToDefaults();
    std::filesystem::remove_all(profile.path() / "shared");
}
} // namespace editor_core_test

namespace editor_core_test
{
// The script IDE is found through its folder in the local application data and the install
// location the settings give for it; without that location it counts as not installed.
TEST_F(EditorCoreTest, TheScriptIdeIsFoundWhereItsInstallLocationSays)
{
    testutil::TempDir data;
    const char* previous = std::getenv("XDG_DATA_HOME");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("XDG_DATA_HOME", data.path().string().c_str(), 1);
    std::filesystem::create_directories(data.path() / "Vantor Studio 2.1");
    std::filesystem::create_directories(data.path() / "install");
    ASSERT_TRUE(testutil::writeFileBytes(data.path() / "install" / "studio", "#!/bin/sh\n"));
    const std::string install = data.path().string() + "/install/";

    makeEditor("<editor/>", 10000);
    EXPECT_EQ(editor->getEditorSettings().studioPath, "");
    makeEditor("<editor><save><common><vantorstudioinstalllocation>" + install +
                   "</vantorstudioinstalllocation></common></save></editor>",
               10000);
    EXPECT_EQ(editor->getEditorSettings().studioPath, install + "studio");
    // A configured program wins over the search.
    makeEditor("<editor><save><common><vantorstudio>D:\\tools\\studio</vantorstudio>"
               "<vantorstudioinstalllocation>" + install + "</vantorstudioinstalllocation></common></save></editor>",
               10000);
    EXPECT_EQ(editor->getEditorSettings().studioPath, "D:/tools/studio");

    if (previous != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}
} // namespace editor_core_test
