#pragma once
// The editor core: the document controller of the editor, one per process, created by the main
// frame while the frame builds itself and deleted with it. It holds what the editor's operations
// share: the settings file, the selection, the clipboard, the undo and redo history with its memory
// budget, the tool controller, the panels it refreshes and the display switches the views follow.
// It starts the engine in onStart and shuts it down when it goes.
//
// The core reaches the frame and the panels only through the small interfaces of IEditorFrame.h and
// IEditorPanels.h; any of them may be none, so the core runs without a window (the tests drive it
// so).
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/core/EditorSettings.h"
#include "app/editor/core/IEditorFrame.h"
#include "app/editor/core/IEditorPanels.h"
#include "app/editor/scripting/EditorScriptLibrary.h"
#include "app/editor/util/FirstPersonNavigator.h"
#include "base/misc/Vector3.h"

class ArchiveFileLoader;
class SplineGeometry;
class IProgress;
class StatsOverlay;
class DomXMLFile;
class EditorToolController;
class FileLogSink;
class IEditorCommand;
class Camera;
class ScenegraphNode;
class TransformGroup;
namespace I3DSave
{
struct FileEntry;
}

class QsEditor
{
public:
    // Command ids of the frame's menu items and toolbar tools that the core keeps in step.
    static constexpr int32_t ID_UNDO = 6004;
    static constexpr int32_t ID_REDO = 6005;
    static constexpr int32_t ID_PASTE = 6008;
    static constexpr int32_t ID_CLEAR_HISTORY = 6070;
    static constexpr int32_t ID_PASTE_PRESERVE_WORLD_TRANSFORM = 6071;
    static constexpr int32_t ID_LOCAL_WORLD_MODE = 6086;
    static constexpr int32_t ID_GRID_SNAPPING = 6087;
    // The terrain toolbar's tools of tool modes 2 to 7.
    static constexpr int32_t ID_TERRAIN_MODE_FIRST = 6089;
    static constexpr int32_t ID_GIZMO_TRANSLATE = 6095;
    static constexpr int32_t ID_GIZMO_ROTATE = 6096;
    static constexpr int32_t ID_GIZMO_SCALE = 6097;
    // Status-bar field of the temporary grid snapping note.
    static constexpr int32_t STATUS_FIELD_MODE = 1;
    // The renderer names the settings file records; the editor always draws through Vulkan.
    static constexpr const char* RENDERER_NAMES[] = {"D3D_12", "GNM", "PS5", "NVN", "Metal", "Vulkan", "NULL",
                                                     "NULL_TRACKING"};
    static constexpr uint32_t RENDERER_VULKAN = 5;
    // Background colour presets: index 0 is the custom colour of the settings, 1 to 6 the presets.
    static constexpr uint32_t BACKGROUND_COLOR_COUNT = 7;

    // The machine's physical memory in bytes, from which the undo budget is taken.
    using PhysicalMemoryProvider = uint64_t (*)();
    // Replaces the operating system's answer (for tests); null restores it. Read when the settings
    // are loaded and when the undo percentage changes.
    static void setPhysicalMemoryProvider(PhysicalMemoryProvider provider);
    static uint64_t getPhysicalMemory();
    // percent of physicalMemory bytes: the 64-bit product through a single-precision float times
    // 0.01, truncated.
    static uint64_t computeUndoMemoryLimit(uint32_t percent, uint64_t physicalMemory);

    // The texts are UTF-8; the folders end in "/". frame may be none. Opens the log file in the
    // profile and loads the settings; a settings file that cannot be used even after the template
    // was copied over it ends the process with exit code 1.
    QsEditor(IEditorFrame* frame, const std::string& applicationPath, const std::string& profilePath,
             const std::string& startupScenePath, const std::string& startupScriptCode,
             const std::string& baseShaderPath);
    // Deletes the history and the tool controller, takes the log file out of the log hub and shuts
    // the engine down when onStart started it.
    virtual ~QsEditor();
    QsEditor(const QsEditor&) = delete;
    QsEditor& operator=(const QsEditor&) = delete;

    // Called once by the frame when all its panels exist, before it restores the window layout and
    // builds the menus: makes sure the profile folder exists, registers the archive loader of the
    // program and profile folders, starts the engine and keeps the panels. Any panel may be none.
    void onStart(IScenegraphPanel* scenegraphPanel, IViewportPanel* viewportPanel,
                 IAttributesNotebook* attributesNotebook, IAnimationPanel* animationPanel,
                 INodePanel* particleSystemPanel, INodePanel* materialPanel, IPostFxPanel* postFxPanel,
                 ISelectionPanel* textureStreamingPanel, ISelectionPanel* meshViewerPanel);
    // The panels that onStart keeps; any may be none.
    void setPanels(IScenegraphPanel* scenegraphPanel, IViewportPanel* viewportPanel,
                   IAttributesNotebook* attributesNotebook, IAnimationPanel* animationPanel,
                   INodePanel* particleSystemPanel, INodePanel* materialPanel, IPostFxPanel* postFxPanel,
                   ISelectionPanel* textureStreamingPanel, ISelectionPanel* meshViewerPanel);
    // The dock manager of the terrain panels, once the frame has made it.
    void setTerrainPanels(IEditorTerrainPanels* panels) { terrainPanels = panels; }
    IEditorTerrainPanels* getTerrainPanels() const { return terrainPanels; }
    // The scene renderer, from the first rendered frame on; none before.
    void setSceneRenderer(IEditorSceneRenderer* renderer) { sceneRenderer = renderer; }

    // Opens editor.xml (the file named on the command line, else the profile's) once. A file that
    // cannot be loaded is offered to be replaced by the program's template; refusing, or a template
    // that cannot be loaded either, ends the process with exit code 1.
    void loadConfig();
    // Writes editor.xml; with saveWindowLayout the frame first puts its window layout into the
    // settings. Nothing happens when no settings were loaded.
    void saveConfig(bool saveWindowLayout);

    DomXMLFile* getSettings() const { return settings.get(); }
    const std::string& getSettingsPath() const { return settingsPath; }
    const std::string& getApplicationPath() const { return applicationPath; }
    const std::string& getProfilePath() const { return profilePath; }
    const std::string& getStartupScenePath() const { return startupScenePath; }
    const std::string& getStartupScriptCode() const { return startupScriptCode; }
    const std::string& getBaseShaderPath() const { return baseShaderPath; }
    const std::string& getLogFilePath() const { return logFilePath; }
    const std::string& getScriptLineEnding() const { return scriptLineEnding; }
    IEditorFrame* getFrame() const { return frame; }
    EditorToolController* getToolController() const { return toolController.get(); }
    // Whether the engine start succeeded.
    bool isEngineStarted() const { return engineStarted; }
    bool isScriptDebug() const { return scriptDebug; }
    bool isScriptProfile() const { return scriptProfile; }
    // The script system mode handed to the engine: 1 debug, 2 profile, 3 both.
    uint32_t getScriptSystemMode() const { return (scriptDebug ? 1u : 0u) | (scriptProfile ? 2u : 0u); }
    // "editor.directstorage#enable": on unless it reads "false" in any letter case.
    bool isDirectStorageEnabled() const;

    // The colours of "editor.save.attributes#recentNoteColors" (unsigned integers separated by
    // ";"), at most RECENT_NOTE_COLOR_COUNT; parsing stops at the first text that is no number.
    static constexpr uint32_t RECENT_NOTE_COLOR_COUNT = 6;
    static uint32_t parseRecentNoteColors(const std::string& text, uint32_t* colors);

    // The plain settings of editor.xml (grid, viewport, snapping, filters, tools, folders, script
    // toolbars, flag names), filled by loadConfig and written back by saveConfig.
    EditorSettings& getEditorSettings() { return editorSettings; }
    const EditorSettings& getEditorSettings() const { return editorSettings; }
    const std::vector<std::string>& getScriptDirectories() const { return editorSettings.scriptDirectories; }
    std::vector<ScriptToolbar>& getScriptToolbars() { return editorSettings.scriptToolbars; }
    const std::string& getGameFolder() const { return editorSettings.gameFolder; }
    EditorScriptLibrary& getScriptLibrary() { return scriptLibrary; }

    // --- Script folders and toolbars ---
    // The index of the first toolbar with a tool for exactly this path, or -1.
    int32_t findScriptToolbar(const std::string& path) const;
    // Takes the script's tool off its toolbar and appends it to the target toolbar (-1: only takes
    // it off). 1 when the script is on the target toolbar afterwards.
    int32_t moveScriptToToolbar(const std::string& path, int32_t target);
    void rebuildScriptToolbars();
    // Scans the script folders again, runs the always-loaded scripts and rebuilds the Scripts menu.
    void reloadScripts();

    // "%d.%d.%d" of the editor's version, built once.
    static const std::string& getVersionString();

    // --- Undo history ---
    // Records an executed command: the redo stack is emptied (unless keepRedoStack, as for a redo),
    // the command goes on the undo stack and the oldest commands are deleted while the stack holds
    // more bytes than the budget. The newest command always stays, even when it alone is larger
    // than the budget (the next push evicts it), so the returned pointer stays valid for the
    // caller's refresh.
    IEditorCommand* pushCommand(std::unique_ptr<IEditorCommand> command, bool keepRedoStack);
    // The standard way to run a command: execute; on success push it and refresh the views of its
    // execute mask (undo/redo mask for a redo, which empties the selection first when that mask
    // holds UPDATE_CLEAR_SELECTION); on failure refresh the undo/redo mask's views and delete it.
    // True when the command executed.
    bool executeCommand(std::unique_ptr<IEditorCommand> command, bool isRedo);
    // Edit > Undo and Edit > Redo; nothing with an empty stack.
    void undo();
    void redo();
    // Edit > Clear History: both stacks and the clipboard are emptied.
    void clearUndoHistory();
    void clearRedoStack();
    // The Undo and Redo items' help texts, tooltips and enabled states, and Clear History's.
    void updateUndoRedoMenu();
    size_t getUndoStackSize() const { return undoStack.size(); }
    size_t getRedoStackSize() const { return redoStack.size(); }
    IEditorCommand* getUndoCommand(size_t index) const { return undoStack[index].get(); }
    IEditorCommand* getRedoCommand(size_t index) const { return redoStack[index].get(); }
    uint64_t getUndoMemoryTotal() const { return undoMemoryTotal; }
    uint64_t getUndoMemoryLimit() const { return undoMemoryLimit; }
    uint32_t getUndoStackSizePercent() const { return undoStackSizePercent; }
    // A new percentage of physical memory (0 reads as 1); the budget applies from the next push.
    void setUndoStackSizePercent(uint32_t percent);
    bool isModified() const { return modified; }
    void setModified(bool value) { modified = value; }

    // --- Views ---
    // The scene root of the renderer; none before the first rendered frame.
    ScenegraphNode* getSceneRoot() const;
    // Refreshes exactly the views the EditorUpdateFlags mask names.
    void updateViews(uint32_t mask);
    // After any change of the tool mode: the terrain tools and the pixel magnifier follow.
    void onToolModeChanged();
    // The info-layer panel's paint button: info-layer painting on or off.
    void toggleInfoLayerPaintMode();
    // The brush radius or opacity of the current tool mode's brush changes by delta.
    void changeBrushRadius(float delta);
    void changeBrushOpacity(float delta);
    // The gizmo tools follow the tool controller's gizmo mode.
    void syncGizmoModeTools();
    void setGridSnappingToolTip(const char* text);
    // The scene renderer clears to the background colour in use (unless a light lights the
    // background).
    void applyViewportBackgroundColor();
    // The next preset background colour (after 6 comes 1; the custom colour 0 comes only from the
    // settings), applied at once.
    void cycleViewportBackgroundColor();
    void toggleWorldSpace();
    // Every key event of the viewport, the attributes notebook, the animation panel and the
    // scene-graph panel.
    void onKeyDown(const EditorKeyEvent& event);
    void onKeyUp(const EditorKeyEvent& event);

    bool isPlaying() const { return playing; }
    void setPlaying(bool value) { playing = value; }
    bool isWorldSpace() const { return worldSpace; }
    bool isGridSnapping() const { return gridSnapping; }
    void setGridSnapping(bool value) { gridSnapping = value; }
    bool isTemporaryGridSnapping() const { return temporaryGridSnapping; }
    bool isMagnifierActive() const { return magnifierActive; }
    void setMagnifierActive(bool value) { magnifierActive = value; }
    bool isEnvironmentLit() const { return environmentLit; }
    void setEnvironmentLit(bool value) { environmentLit = value; }
    uint32_t getBackgroundColorIndex() const { return backgroundColorIndex; }
    void setBackgroundColorIndex(uint32_t index) { backgroundColorIndex = index % BACKGROUND_COLOR_COUNT; }
    const float* getBackgroundColor(uint32_t index) const { return backgroundColors[index % BACKGROUND_COLOR_COUNT]; }
    const float* getSelectionOutlineColor() const { return selectionOutlineColor; }

    // --- Selection ---
    // Empties the selected nodes, their ids, the top-level selection and the spline points.
    void clearSelection();
    // Appends the node (and its id) when it is not selected; with toggle a selected node is removed.
    void addToSelection(ScenegraphNode* node, bool toggle);
    bool removeFromSelection(ScenegraphNode* node);
    // Selects a control point (or edit point) of the single selected spline or spline surface.
    void selectSplinePoint(ScenegraphNode* node, uint32_t pointIndex, bool isEditPoint, bool toggle);
    // Recomputes the top-level selection and the triangle statistics; refreshes the views of a
    // selection change when asked, and lets the scene tree take over the selection when asked.
    void onSelectionChanged(bool refreshViews, bool syncTree);
    // Drops the selected nodes whose entity no longer exists.
    void revalidateSelection();
    // The single selected transform group when spline points of it are selected, else none.
    ScenegraphNode* getSplinePointSelectionNode() const;
    // The attributes notebook shows the selection.
    void refreshAttributes();
    // The node a click or a paste selects for node: the outermost collapsed locked group or
    // reference above it (or itself), or the node itself.
    ScenegraphNode* findSelectableAncestor(ScenegraphNode* node) const;
    const std::vector<ScenegraphNode*>& getSelectedNodes() const { return selectedNodes; }
    const std::vector<uint32_t>& getSelectedNodeIds() const { return selectedNodeIds; }
    const std::vector<ScenegraphNode*>& getTopLevelSelection() const { return topLevelSelection; }
    const std::vector<uint32_t>& getSelectedSplinePoints() const { return selectedSplinePoints; }
    bool getSplinePointsAreEditPoints() const { return splinePointsAreEditPoints; }
    uint32_t getSelectionNodeTriangles() const { return selectionNodeTriangles; }
    uint32_t getSelectionNodeVertices() const { return selectionNodeVertices; }
    uint32_t getSelectionSubtreeTriangles() const { return selectionSubtreeTriangles; }
    uint32_t getSelectionSubtreeVertices() const { return selectionSubtreeVertices; }

    // --- Clipboard ---
    // The clipboard refers to its nodes by entity id, so a node that is gone by the time of a paste
    // is never touched. The copy and cut commands fill it.
    void setClipboardNodes(const std::vector<ScenegraphNode*>& nodes);
    const std::vector<uint32_t>& getClipboardNodeIds() const { return clipboardNodeIds; }
    // The pending cut: its nodes stay out of the scene until pasted. Not owned: it sits on the undo
    // history, and the history forgets it here when it deletes the command.
    IEditorCommand* getCutCommand() const { return cutCommand; }
    void setCutCommand(IEditorCommand* command);
    // Whether a paste would find something: a clipboard node that still exists, or a pending cut.
    bool canPaste() const;
    // The Paste items follow canPaste.
    void updatePasteMenu();
    // The clipboard's nodes that still exist and are still in the scene, in copy order.
    std::vector<ScenegraphNode*> getClipboardNodes() const;

    // --- Structural edits ---
    // Each builds one undoable command and runs it the standard way (executeCommand).
    // Edit > Copy: the top-level selection becomes the clipboard; a pending cut is forgotten.
    void copySelection();
    // Edit > Cut: the top-level selection leaves the scene until it is pasted (or the cut undone).
    void cutSelection();
    // Edit > Paste: copies of the clipboard (or the pending cut's nodes) under the first selected
    // node, or under the scene root when nothing is selected.
    void paste(bool preserveWorldTransform);
    void duplicateSelection();
    // Edit > Delete: one delete per top-level node, as one undo step.
    void deleteSelection();
    // Group Selection (lock false) and Lock Group Selection; with nothing selected an empty
    // transform group is made under the scene root.
    void groupSelection(bool lock);
    // Make Node Visible / Invisible of the top-level selection.
    void setSelectionVisibility(bool visible);
    // Reset translation (field 4, value 0), rotation (8, 0) or scale (12, 1) of every selected node;
    // nothing when a selected node is no transform group.
    void resetSelectionTransform(int32_t field, float value);
    // Whether the renderer's active camera is node or lies below it (the whole scene for none).
    bool containsActiveCamera(ScenegraphNode* node) const;
    // The warning that an edit was refused because it would take the active camera away; the
    // answer's id.
    int32_t showActiveCameraWarning();
    // Create menu: a node of the kind (CreateCommand) under the scene root; a note goes under the
    // single selected node when exactly one is selected.
    void createNode(int32_t kind);
    // The scene tree forgets its own selection state (before a paste selects the copies).
    void resetSceneTreeState();

    // --- Scene files ---
    // Menu and toolbar ids the file operations keep in step.
    static constexpr int32_t ID_FILE_RELOAD = 6074;
    static constexpr int32_t ID_EXPORT_ALL_WITH_FILES = 6075;
    static constexpr int32_t ID_OPEN_IN_TEXT_EDITOR = 6078;
    // openFile's formats.
    static constexpr int32_t FORMAT_BY_EXTENSION = 0;
    static constexpr int32_t FORMAT_I3D = 1;
    static constexpr int32_t FORMAT_FBX = 2;
    // saveFile's mode bits.
    static constexpr uint32_t SAVE_DIALOG = 0x1;
    static constexpr uint32_t SAVE_AS = 0x2;
    static constexpr uint32_t SAVE_WITH_FILES = 0x4;
    static constexpr const char* EXPORTER_NAME = "Vantor Editor 64bit";
    // Status-bar field of the navigation speed.
    static constexpr int32_t STATUS_FIELD_NAVIGATION = 2;

    // An empty scene "untitled" (with the default camera when asked); the history is emptied and
    // the scene counts as unchanged.
    void newScene(bool withCamera);
    // Opens (merge false) or merges (merge true) a scene file. The open scene is replaced only once
    // the file has loaded; a failed open keeps a scene with unsaved changes and otherwise leaves
    // an empty one.
    void openFile(const char* path, bool merge, int32_t format);
    // Loads a file whose scene has one top-level node and puts that node into the scene, in place
    // of nodeToReplace when given.
    void importReference(const char* path, bool markAsReference, ScenegraphNode* nodeToReplace);
    // Replaces every node of the scene that refers to the file by a fresh copy of its content.
    void reloadReferenceFile(const char* path);
    void openFileDialog();
    void importFilesDialog();
    void importReferencesDialog();
    // Asks whether to save the changes before the scene is left; true when the caller may go on.
    bool confirmSaveChanges();
    // The terrain tools are usable when node's subtree or the scene holds a terrain.
    void updateTerrainToolsState(ScenegraphNode* node);
    // The scene root's child "Procedural_Placement", made when missing; none without a scene.
    TransformGroup* getProceduralPlacementGroup();
    void setFileName(const std::string& path);
    // File > Save and its variants; mode holds SAVE_* bits.
    // progress (may be none) is shown while a mod is saved.
    bool save(uint32_t mode, IProgress* progress = nullptr);
    void exportSelection(bool withFiles);
    bool saveFile(const std::vector<ScenegraphNode*>& nodes, uint32_t mode);
    const std::string& getSceneFileName() const { return sceneFileName; }
    bool getHasFileName() const { return hasFileName; }
    bool getExternalShapes() const { return externalShapes; }
    Camera* getEditorCamera() const { return editorCamera; }
    ScenegraphNode* getSceneTerrain() const { return sceneTerrain; }
    int32_t getFirstTerrainId() const { return firstTerrainId; }
    int32_t getLastSaveFilterIndex() const { return lastSaveFilterIndex; }
    const int32_t* getLoadIds() const { return loadIds; }

    // --- Camera navigation ---
    Camera* getActiveCamera() const;
    // Every camera of startNode's subtree (startNode included; the scene root when none).
    void collectCameras(std::vector<Camera*>& cameras, ScenegraphNode* startNode) const;
    // The editor's own camera "persp"; it becomes editorCamera, the caller attaches it.
    Camera* createDefaultCamera();
    // Clamped to [0.005, 10]; the status bar shows it.
    void setNavigationSpeed(float speed);
    float getNavigationSpeed() const { return editorSettings.navigationSpeed; }
    void rotateCamera(float dx, float dy, bool freeLook);
    void panCamera(float dx, float dy);
    void moveCameraForward(float distance);
    const Vector3& getOrbitPivot() const { return orbitPivot; }
    // Moves the active camera back along its own z axis until the selection (its bounding sphere,
    // or the selected spline points) fills the view; aims the orbit pivot at it.
    void frameSelection();
    // Looks at the first selected node from one of six sides: VIEW_FROM_TOP to VIEW_FROM_BACK.
    static constexpr int32_t VIEW_FROM_TOP = 0;
    static constexpr int32_t VIEW_FROM_BOTTOM = 1;
    static constexpr int32_t VIEW_FROM_LEFT = 2;
    static constexpr int32_t VIEW_FROM_RIGHT = 3;
    static constexpr int32_t VIEW_FROM_FRONT = 4;
    static constexpr int32_t VIEW_FROM_BACK = 5;
    void viewSelectionFrom(int32_t direction);
    FirstPersonNavigator& getFirstPerson() { return firstPerson; }
    // The attributes show the active camera's new place when it is the first selected node.
    void refreshAttributesForActiveCamera();
    // Status field 1: the interactive placement options, or nothing when show is false.
    void showInteractivePlacementStatus(bool show, bool alignToNormal, bool randomScale, bool selfAvoidance,
                                        bool terrainHeight, bool splineSnapping);
    // Refreshes of the viewport canvas are held back while set.
    void setViewportRefreshSuppressed(bool value) { viewportRefreshSuppressed = value; }
    // The start-up work of the first rendered frame: the scene named on the command line opens once
    // the frame rendered, and the "-runScriptCode" code runs once it was presented; each only once.
    void openStartupScene();
    void runStartupScriptCode();
    // --- Tools of the file toolbar and the statistics pages (QsEditorTools.cpp) ---
    // Starts the text editor of "editor.save.common.texteditor" on the scene file; reports a
    // missing editor, a scene without a file and a failed start in an error box.
    void openInTextEditor();
    // Reloads every texture (all) or those the selected subtrees use, each logged as reloaded or
    // failed; the materials then re-check their texture slots and the viewport is repainted.
    void reloadTextures(bool all);
    // Reloads every cached custom shader and carries its materials over; the material panel and
    // the viewport are refreshed.
    void reloadAllShaders();
    // The statistics pages the editor itself offers, put into the process-wide page list once.
    void registerStatsPages();
    // The next or previous page of the page list (after the last comes no page); the viewport
    // shows it at once unless the update loop runs.
    void showNextStatsPage(bool forward);
    // Spline point steps, each one undoable selection change: the first point of a selected spline
    // or spline surface that has none selected; the last point of a spline; the point step places
    // after the last selected one, wrapping around (without selected points the first point).
    void selectFirstSplinePoint();
    void selectLastSplinePoint();
    void selectNextSplinePoint(int32_t step);
    // --- Spline control points (QsEditorSplines.cpp) ---
    // Delete (id 6048/6049): the selected points of the single selected spline, as long as two
    // points remain; the point after the deleted ones is selected.
    void deleteSelectedSplinePoints(bool alongRows);
    // Insert (6039/6040): a point at the last selected one (before it, or beyond an end point),
    // which becomes the selected point.
    void insertSplinePoint(bool alongRows);
    // Ctrl+R: the point order of the first selected spline (or its shape ancestor) turns around;
    // the selected points keep pointing at the same places.
    void reverseSpline();
    // O: the first selected spline (or its shape ancestor) is closed or opened.
    void toggleSplineClosed();
    // S: end points of the selected splines closer than 0.5 units are joined (each onto the later
    // selected spline's end), and a spline's own ends that close closes it.
    void mergeSplineEndpoints();
    // Home/End: the selected splines turn about the vertical axis through their common centre, the
    // rotation baked into their points.
    void rotateSelectedSplines(float angle);
    // Alt+P: the single selected spline's origin moves onto its one selected point; the curve stays
    // where it is in the world and no point stays selected.
    void setOriginToSplinePoint();

    // Edit > Move to Camera: the first selected transform group (or its nearest transform-group
    // ancestor) takes the active camera's place and orientation, as two undo steps.
    void moveSelectionToCamera();
    // Shaded or wireframe drawing of the scene; View > Wireframe or Shaded follows.
    void setWireframe(bool on);
    // Show > Terrain Wireframe: the first terrain of the scene is drawn as wireframe while on.
    void toggleTerrainWireframe();
    static constexpr int32_t ID_SHOW_TERRAIN_WIREFRAME = 6128;

    // Runs script text; values it returns go to every log sink. The history is emptied afterwards.
    void runScriptCode(const char* code, const char* chunkName, const char* environment);

private:
    // Makes root the scene root and destroys the previous one.
    void replaceSceneRoot(ScenegraphNode* root);
    void enableFileItems(bool enabled);
    void fireEditorEvent(const char* name);
    void updateEnvironmentLit();
    void findSceneTerrain();
    // The "with Files" part of a save: every file the written scene names is copied next to the
    // target and the names in the target (and in copied custom shaders) are rewritten.
    void copySceneFiles(const std::vector<I3DSave::FileEntry>& files, const std::string& target,
                        bool keepParentStructure, bool keepGameRelativePaths);
    // The bounding sphere a framing looks at for node.
    void computeFramingSphere(ScenegraphNode* node, Vector3& centre, float& radius) const;
    void refreshViewportCanvas();
    // The version-control thread learns the state of the path ("" for no file).
    void requestVersionControlStatus(const std::string& path);
    // After the engine start: the scene physics context steps inline and draws its bodies, and the
    // physics log keeps its warnings for scene loading.
    void setUpPhysics();

    void deleteCommand(std::unique_ptr<IEditorCommand>& command);
    // The spline geometry of the single selected node when points of it are selected, else none.
    SplineGeometry* getSingleSplineGeometry() const;
    // The selection change from the current points to points of the same nodes.
    std::unique_ptr<IEditorCommand> makePointSelectionCommand(const std::vector<uint32_t>& points);
    void setUndoRedoItems(int32_t id, const char* text, bool enabled);
    void updateAnimationPanel();

    IEditorFrame* frame;
    // The panels, owned by the frame.
    IScenegraphPanel* scenegraphPanel = nullptr;
    IAttributesNotebook* attributesNotebook = nullptr;
    IViewportPanel* viewportPanel = nullptr;
    IAnimationPanel* animationPanel = nullptr;
    INodePanel* particleSystemPanel = nullptr;
    INodePanel* materialPanel = nullptr;
    IPostFxPanel* postFxPanel = nullptr;
    ISelectionPanel* textureStreamingPanel = nullptr;
    ISelectionPanel* meshViewerPanel = nullptr;
    IEditorTerrainPanels* terrainPanels = nullptr;
    IEditorSceneRenderer* sceneRenderer = nullptr;
    std::unique_ptr<EditorToolController> toolController;

    // Selection.
    std::vector<uint32_t> selectedNodeIds;
    std::vector<ScenegraphNode*> selectedNodes;
    std::vector<ScenegraphNode*> topLevelSelection;
    std::vector<uint32_t> selectedSplinePoints;
    bool splinePointsAreEditPoints = false;
    uint32_t selectionSubtreeTriangles = 0;
    uint32_t selectionSubtreeVertices = 0;
    uint32_t selectionNodeTriangles = 0;
    uint32_t selectionNodeVertices = 0;

    // Red, green, blue of the selection outline.
    float selectionOutlineColor[3] = {1.0f, 0.64f, 0.0f};

    // Clipboard.
    std::vector<uint32_t> clipboardNodeIds;
    IEditorCommand* cutCommand = nullptr;

    bool playing = false;

    // Undo history, oldest first; the back is the next to undo or redo.
    std::deque<std::unique_ptr<IEditorCommand>> undoStack;
    std::vector<std::unique_ptr<IEditorCommand>> redoStack;
    // "editor.undo#stack_size": percent of physical memory, at least 1.
    uint32_t undoStackSizePercent = 1;
    uint64_t undoMemoryLimit = 0;
    // The sizes of the undo stack's commands as read when each was pushed.
    uint64_t undoMemoryTotal = 0;

    // Scene.
    std::string sceneFileName = "untitled.i3d";
    bool hasFileName = false;
    bool externalShapes = false;
    int32_t loadIds[2] = {0, -1};
    Camera* editorCamera = nullptr;
    ScenegraphNode* sceneTerrain = nullptr;
    int32_t firstTerrainId = -1;
    int32_t lastSaveFilterIndex = 0;
    Vector3 orbitPivot;
    FirstPersonNavigator firstPerson;
    bool viewportRefreshSuppressed = false;
    bool modified = false;
    bool environmentLit = false;
    float backgroundColors[BACKGROUND_COLOR_COUNT][3] = {
        {0.362f, 0.362f, 0.362f}, {0.362f, 0.362f, 0.362f}, {0.169f, 0.169f, 0.169f}, {0.071f, 0.071f, 0.071f},
        {0.0f, 0.0f, 0.0f},       {0.217f, 0.375f, 0.6f},   {1.0f, 0.0f, 1.0f}};
    uint32_t backgroundColorIndex = 0;

    std::string startupScenePath;
    std::string startupScriptCode;
    std::string baseShaderPath;
    std::unique_ptr<DomXMLFile> settings;
    std::string settingsPath;
    std::string applicationPath;
    std::string profilePath;
    std::string scriptLineEnding = "\r\n";
    EditorSettings editorSettings;
    uint32_t rendererIndex = RENDERER_VULKAN;
    EditorScriptLibrary scriptLibrary;

    // Snapping and gizmo state.
    bool gridSnapping = false;
    bool savedGridSnapping = false;
    bool savedWorldSpace = false;
    bool temporaryGridSnapping = false;
    bool worldSpace = false;
    bool magnifierActive = false;

    // "editor.save.attributes#recentNoteColors": up to 6 colours separated by ";".
    std::string recentNoteColors;
    // "editor.script#debug" and "editor.script#profile": the script system's mode.
    bool scriptDebug = false;
    bool scriptProfile = false;
    std::string logFilePath;
    std::unique_ptr<FileLogSink> fileLogSink;
    // In the file manager's list from onStart until the core goes.
    std::unique_ptr<ArchiveFileLoader> archiveLoader;
    bool engineStarted = false;
    bool engineStartCalled = false;
    // The statistics pages registered by registerStatsPages; they leave the page list with the core.
    std::vector<std::unique_ptr<StatsOverlay>> statsPages;
};
