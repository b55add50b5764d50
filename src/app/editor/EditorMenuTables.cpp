#include "app/editor/EditorMenuTables.h"

namespace editor_menu_tables_detail
{
constexpr MenuRow item(int32_t id, const char* label)
{
    return {MenuRowKind::Item, id, label, "", nullptr, false, false, false};
}
constexpr MenuRow itemWithHelp(int32_t id, const char* label, const char* help)
{
    return {MenuRowKind::Item, id, label, help, nullptr, false, false, false};
}
constexpr MenuRow disabled(int32_t id, const char* label)
{
    return {MenuRowKind::Item, id, label, "", nullptr, false, true, false};
}
// A check item without a switch of its own (its mark is set by the code that owns it).
constexpr MenuRow check(int32_t id, const char* label)
{
    return {MenuRowKind::Check, id, label, "", nullptr, false, false, false};
}
constexpr MenuRow switchItem(int32_t id, const char* label, const char* key, bool absent)
{
    return {MenuRowKind::Check, id, label, "", key, absent, false, false};
}
constexpr MenuRow radio(int32_t id, const char* label)
{
    return {MenuRowKind::Radio, id, label, "", nullptr, false, false, false};
}
constexpr MenuRow separator()
{
    return {MenuRowKind::Separator, -1, "", "", nullptr, false, false, false};
}
// Submenus carry their label as help text unless another is given.
constexpr MenuRow submenu(const char* label)
{
    return {MenuRowKind::Submenu, -1, label, label, nullptr, false, false, false};
}
constexpr MenuRow submenuWithHelp(const char* label, const char* help)
{
    return {MenuRowKind::Submenu, -1, label, help, nullptr, false, false, false};
}
// The file history's and the Primitives submenu carry no help text.
constexpr MenuRow plainSubmenu(const char* label)
{
    return {MenuRowKind::Submenu, -1, label, "", nullptr, false, false, false};
}
constexpr MenuRow end()
{
    return {MenuRowKind::EndSubmenu, -1, "", "", nullptr, false, false, false};
}
constexpr MenuRow panel(int32_t id, const char* label)
{
    return {MenuRowKind::Item, id, label, "", nullptr, false, false, true};
}
constexpr MenuRow panelSubmenu(const char* label)
{
    return {MenuRowKind::Submenu, -1, label, "", nullptr, false, false, true};
}

const MenuRow FILE_ROWS[] = {
    item(5999, "&New"),
    item(6000, "&Open..."),
    disabled(6074, "&Reload"),
    item(6001, "&Save"),
    item(6002, "&Save &As..."),
    separator(),
    item(6079, "Open &Mod..."),
    item(6080, "New Mod &from Game..."),
    disabled(6081, "&Publish Mod..."),
    separator(),
    item(5118, "&Import..."),
    item(6082, "I&mport as Reference..."),
    item(6075, "Export All with Files..."),
    item(6067, "&Export Selection..."),
    item(6076, "&Export Selection with Files..."),
    separator(),
    item(6068, "&Preferences..."),
    item(6069, "Import Preferences"),
    separator(),
    plainSubmenu("Recent &Files"),
    end(),
    separator(),
    item(6003, "&Exit"),
};

const MenuRow EDIT_ROWS[] = {
    disabled(6004, "&Undo"),
    disabled(6005, "&Redo"),
    disabled(6070, "&Clear History"),
    separator(),
    item(6060, "Replace..."),
    item(6006, "Cu&t"),
    item(6007, "&Copy"),
    item(6008, "&Paste"),
    item(6071, "&Paste (Preserve World Transformation)"),
    item(6072, "&Delete"),
    item(6009, "&Duplicate"),
    item(6073, "&Freeze Transformations..."),
    separator(),
    item(6010, "&Move to Camera"),
    item(6011, "&Interactive Placement"),
};

const MenuRow CREATE_ROWS[] = {
    item(6240, "&Transform Group"),
    item(6012, "&Light"),
    item(6241, "&Camera"),
    item(6242, "&Audio Source"),
    item(6243, "&Spline"),
    item(6244, "&Spline Surface"),
    item(6245, "&Navigation Mesh..."),
    item(6254, "N&ote"),
    item(6248, "&PP Height Manipulator"),
    plainSubmenu("Primitives"),
    end(),
};

const MenuRow VIEW_ROWS[] = {
    submenuWithHelp("Camera", "Select camera"),
    end(),
    switchItem(6102, "Framed Rotate", "editor.viewport#framed_rotate", false),
    item(6084, "First Person Mode"),
    item(6085, "Pixel Magnifier Mode"),
    separator(),
    radio(6207, "Wireframe"),
    radio(6208, "Shaded"),
    separator(),
    submenu("Show"),
    switchItem(6114, "Lights", "editor.show.lights", false),
    switchItem(6116, "Audio Sources", "editor.show.audio_sources", false),
    switchItem(6117, "Physics", "editor.show.physics", false),
    submenu("Physics Selection"),
    item(6130, "&Enable All"),
    item(6131, "&Disable All"),
    separator(),
    switchItem(6132, "Frames", "editor.show.physicssettings.frames", false),
    switchItem(6133, "Aabbs", "editor.show.physicssettings.aabbs", false),
    switchItem(6134, "ContactPoints", "editor.show.physicssettings.contactpoints", false),
    switchItem(6135, "Constraints", "editor.show.physicssettings.constraints", false),
    switchItem(6136, "ConstraintLimits", "editor.show.physicssettings.constraintlimits", false),
    switchItem(6137, "Centers of Mass", "editor.show.physicssettings.centersofmass", false),
    switchItem(6138, "Inertias", "editor.show.physicssettings.inertias", false),
    switchItem(6139, "Wheels", "editor.show.physicssettings.wheels", false),
    switchItem(6140, "Collision Geometries (Static)", "editor.show.physicssettings.collisiongeometriesstatic", false),
    switchItem(6141, "Collision Geometries (Dynamic)", "editor.show.physicssettings.collisiongeometriesdynamic",
               false),
    switchItem(6142, "Collision Geometries (Kinematic)", "editor.show.physicssettings.collisiongeometrieskinematic",
               false),
    switchItem(6143, "Collision Geometries (Trigger)", "editor.show.physicssettings.collisiongeometriestrigger",
               false),
    switchItem(6144, "Collision Geometries (Terrain, Base)", "editor.show.physicssettings.collisiongeometriesterrain",
               false),
    switchItem(6145, "Collision Geometries (Terrain, Detail)",
               "editor.show.physicssettings.collisiongeometriesterraindetail", false),
    switchItem(6146, "Collision Geometries (Terrain, Displacement)",
               "editor.show.physicssettings.collisiongeometriesterraindisplacement", false),
    separator(),
    switchItem(6147, "Disable Depth Test", "editor.show.physicssettings.nodepthmode", false),
    end(),
    switchItem(6118, "Shape BVs", "editor.show.shapeBoundingVolumes", false),
    switchItem(6115, "Cameras", "editor.show.cameras", false),
    switchItem(6119, "Bones", "editor.show.bones", false),
    switchItem(6120, "Navigation Meshes", "editor.show.nav_meshes", false),
    switchItem(6121, "Dynamics", "editor.show.dynamics", false),
    switchItem(6122, "Selected", "editor.show.selected", true),
    switchItem(6123, "Occluders", "editor.show.occluders", false),
    switchItem(6124, "Foliage", "editor.show.foliage", true),
    switchItem(6125, "Spline Control Points", "editor.show.splineCVs", true),
    switchItem(6126, "Spline Edit Points", "editor.show.splineEPs", true),
    switchItem(6127, "Notes", "editor.show.notes", true),
    switchItem(6128, "Terrain Wireframe", "editor.show.terrainWireframe", false),
    switchItem(6129, "Terrain Decals", "editor.show.terrainDecals", false),
    end(),
    submenu("Selectable"),
    switchItem(6148, "Lights", "editor.select.lights", true),
    switchItem(6150, "Audio Sources", "editor.select.audio_sources", true),
    switchItem(6151, "Cameras", "editor.select.cameras", true),
    switchItem(6152, "Splines", "editor.select.splines", true),
    switchItem(6153, "Spline Control Points", "editor.select.splineCVs", true),
    switchItem(6154, "Spline Edit Points", "editor.select.splineEPs", true),
    switchItem(6155, "Terrains", "editor.select.terrains", false),
    switchItem(6156, "Meshes", "editor.select.meshes", true),
    switchItem(6157, "Notes", "editor.select.notes", true),
    switchItem(6149, "Non Renderable", "editor.select.nonrenderable", false),
    switchItem(6158, "Single Weight Bones", "editor.select.singleWeightBones", true),
    switchItem(6159, "Terrain Decals", "editor.select.terrainDecals", true),
    end(),
    separator(),
    switchItem(6103, "Grid", "editor.grid#enable", false),
    switchItem(6205, "Poly Count", "editor.show.poly_count", false),
    switchItem(6206, "Enable TAA", "editor.taa#enable", false),
    separator(),
    submenu("Profile"),
    item(6104, "Auto"),
    radio(6105, "Very Low"),
    radio(6106, "Low"),
    radio(6107, "Medium"),
    radio(6108, "High"),
    radio(6109, "Very High"),
    radio(6110, "Ultra"),
    radio(6111, "Xbox Series S"),
    radio(6112, "Xbox Series X"),
    radio(6113, "Play Station 5"),
    end(),
    submenu("Debug"),
    check(6160, "Default"),
    submenu("Material"),
    check(6164, "Visualize Albedo"),
    check(6165, "Visualize Normals"),
    check(6166, "Visualize Tangent Space Normals"),
    check(6167, "Visualize Smoothness"),
    check(6168, "Visualize Metalness"),
    check(6169, "Visualize Ambient Occlusion"),
    check(6170, "Visualize Baked Ambient Occlusion"),
    check(6171, "Visualize Screen Space Ambient Occlusion"),
    check(6172, "Visualize Specular Occlusion"),
    check(6187, "Visualize Wetness"),
    check(6188, "Visualize Porosity"),
    check(6195, "Visualize Vertex Color"),
    check(6196, "Visualize Vertex Alpha"),
    check(6197, "Visualize Clear Coat Intensity"),
    check(6198, "Visualize Clear Coat Smoothness"),
    check(6163, "Visualize Parallax Height"),
    check(6162, "Highlight Parallax Mapping"),
    check(6161, "Highlight Alpha-Test/Blend"),
    check(6185, "Visualize Custom 1"),
    check(6186, "Visualize Custom 2"),
    end(),
    submenu("Lighting"),
    check(6173, "Visualize Diffuse Lighting"),
    check(6174, "Visualize Specular Lighting"),
    check(6175, "Visualize Indirect Lighting"),
    check(6176, "Visualize Light Grid"),
    check(6177, "Visualize Shadow Splits"),
    check(6194, "Visualize Shadow Casters"),
    end(),
    submenu("Performance"),
    check(6180, "Visualize Triangle Density"),
    check(6183, "Visualize Shading Rate"),
    check(6184, "Visualize Mesh LOD"),
    check(6179, "Visualize Mip Levels"),
    check(6189, "Visualize Quad Overdraw"),
    check(6190, "Visualize Alpha Overdraw"),
    check(6191, "Visualize ZPass Overdraw"),
    check(6192, "Visualize Draw Calls"),
    check(6193, "Visualize Instanced Drawcalls"),
    end(),
    submenu("Misc"),
    check(6178, "Visualize Depth"),
    check(6182, "Visualize Motion Vectors"),
    check(6181, "Visualize Terrain Slopes"),
    end(),
    end(),
    itemWithHelp(6204, "Toggle Soft Shadows", "Toggle soft shadow filtering for the first directional light"),
    submenu("Texture Streaming"),
    check(6199, "Enable"),
    submenu("Behavior"),
    check(6200, "Default"),
    check(6201, "Worst Quality (1 mip)"),
    check(6202, "Minimum Quality (Mipchain)"),
    check(6203, "Maximum Quality (All mips)"),
    end(),
    end(),
};

// The panel entries are listed in the order they are collected; they are appended sorted.
const MenuRow WINDOW_ROWS[] = {
    panel(6238, "&Viewport"),
    panel(6217, "&Scenegraph"),
    panel(6209, "&Attributes"),
    panelSubmenu("&Terrain Editing"),
    item(6210, "&Height"),
    item(6211, "&Texture"),
    item(6213, "&Foliage"),
    item(6214, "&Info"),
    item(6212, "&Mesh"),
    item(6215, "&Procedural Placement"),
    end(),
    panel(6221, "&Script Editor..."),
    panel(6222, "&Procedural Placement..."),
    panel(6223, "&Prefabs..."),
    panel(6224, "&Particle Editing"),
    panel(6233, "&Material Editing"),
    panel(6235, "PostFx Editing"),
    panel(6234, "M&od Metadata"),
    panel(6237, "Environment Settings"),
    panel(6220, "&Console"),
    panel(6216, "&Animation"),
    panel(6236, "Texture Streaming"),
    panel(6239, "Mesh Viewer"),
    separator(),
    submenu("Toolbars"),
    item(6225, "File"),
    item(6226, "Play"),
    item(6227, "Mode"),
    item(6228, "Terrain"),
    item(6229, "Miscellaneous"),
    item(6230, "SVN"),
    end(),
    item(6231, "Script Tool&bar Editor..."),
    separator(),
    item(6232, "&Reset Window Layout"),
};

const MenuRow HELP_ROWS[] = {
    item(6255, "&Online Documentation...\tF1"),
    item(6258, "&Keyboard Shortcuts..."),
    item(6259, "&Online Video Tutorials..."),
    item(6260, "&Community Forum..."),
    item(6256, "&Getting Started..."),
    item(6257, "Show Change&log..."),
    separator(),
    item(5014, "&About Vantor Editor..."),
};

template <size_t N>
constexpr MenuTable table(const char* title, const MenuRow (&rows)[N])
{
    return {title, rows, N};
}

const MenuTable TABLES[] = {
    table("&File", FILE_ROWS),
    table("&Edit", EDIT_ROWS),
    table("&Create", CREATE_ROWS),
    table("&View", VIEW_ROWS),
    // Filled from the script library once it is on the bar.
    {"Scripts", nullptr, 0},
    table("&Window", WINDOW_ROWS),
    table("&Help", HELP_ROWS),
};
}

const MenuTable* getEditorMenuTables()
{
    return editor_menu_tables_detail::TABLES;
}

size_t getEditorMenuTableCount()
{
    return sizeof(editor_menu_tables_detail::TABLES) / sizeof(editor_menu_tables_detail::TABLES[0]);
}
