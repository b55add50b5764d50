#include "app/editor/core/QsEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <unistd.h>
#include <unordered_set>

#include "app/editor/EditorApplication.h"
#include "app/editor/EditorMessageBox.h"
#include "app/editor/EditorStartup.h"
#include "app/editor/commands/CopyPasteCommand.h"
#include "app/editor/commands/CreateCommand.h"
#include "app/editor/commands/CutCommand.h"
#include "app/editor/commands/DeleteCommand.h"
#include "app/editor/commands/GroupSelectionCommand.h"
#include "app/editor/commands/TransformGroupCommand.h"
#include "app/editor/control/ShortcutTable.h"
#include "app/editor/scripting/EditorScriptFunctions.h"
#include "app/editor/core/CommandSet.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "app/editor/core/IEditorCommand.h"
#include "app/editor/viewport/EditorToolController.h"
#include "app/editor/util/SvnThread.h"
#include "base/3d/geometry/MeshSplitAttachmentGeometry.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/CullingWorld.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/io/ArchiveFileLoader.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/EntityManager.h"
#include "base/misc/FileLogSink.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/Log.h"
#include "base/misc/StatsOverlay.h"
#include "base/misc/TextTranslator.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/EngineManager.h"

// Written by the build: the editor's version numbers.
#include "EditorBuildInfo.h"

namespace qs_editor_detail
{
// "true" in any letter case; anything else, or nothing, is false.
bool readTrue(DomXMLFile& settings, const char* path)
{
    const char* value = settings.getValue(path, false);
    return value != nullptr && strcasecmp(value, "true") == 0;
}

uint64_t systemPhysicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

QsEditor::PhysicalMemoryProvider gPhysicalMemoryProvider = nullptr;

// Triangles (index count / 3) and vertices of a shape's geometry, the pieces of a cut split shape
// included.
void addShapeStatistics(ScenegraphNode* node, uint32_t& triangles, uint32_t& vertices)
{
    if (!node->isOfType(EntityType::QsShape))
        return;
    const Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
    if (geometry == nullptr)
        return;
    if (const IndexedTriangleSet* set = geometry->getTriangleSet())
    {
        triangles += set->mNumIndices / 3;
        vertices += set->mNumVertices;
    }
    if ((geometry->getGeometryFlags() & Geometry::FLAG_SPLIT_ATTACHMENT) != 0)
    {
        const MeshSplitAttachmentSharedData* shared =
            static_cast<const MeshSplitAttachmentGeometry*>(geometry)->getSharedData();
        const IndexedTriangleSet* set = shared != nullptr ? shared->getTriangleSet() : nullptr;
        if (set != nullptr)
        {
            triangles += set->mNumIndices / 3;
            vertices += set->mNumVertices;
        }
    }
}

void collectDescendants(Node* node, std::unordered_set<Node*>& out)
{
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        Node* child = node->getChildAt(i);
        if (out.insert(child).second)
            collectDescendants(child, out);
    }
}

// The character set of a transform group, or of the first bone of a skinned shape that has one.
CharacterSet* findNodeCharacterSet(ScenegraphNode* node)
{
    if (node->isOfType(EntityType::RawTransformGroup))
    {
        if (CharacterSet* set = static_cast<RawTransformGroup*>(node)->getCharacterSet())
            return set;
    }
    if (node->isOfType(EntityType::QsShape))
    {
        const QsShape::SkinData* skin = static_cast<QsShape*>(node)->getSkinData();
        if (skin != nullptr)
        {
            for (ScenegraphNode* bone : skin->bones)
            {
                if (bone == nullptr || !bone->isOfType(EntityType::RawTransformGroup))
                    continue;
                if (CharacterSet* set = static_cast<RawTransformGroup*>(bone)->getCharacterSet())
                    return set;
            }
        }
    }
    return nullptr;
}
}

void QsEditor::setPhysicalMemoryProvider(PhysicalMemoryProvider provider)
{
    qs_editor_detail::gPhysicalMemoryProvider = provider;
}

uint64_t QsEditor::getPhysicalMemory()
{
    if (qs_editor_detail::gPhysicalMemoryProvider != nullptr)
        return qs_editor_detail::gPhysicalMemoryProvider();
    return qs_editor_detail::systemPhysicalMemory();
}

uint64_t QsEditor::computeUndoMemoryLimit(uint32_t percent, uint64_t physicalMemory)
{
    const uint64_t product = static_cast<uint64_t>(percent) * physicalMemory;
    const float scaled = static_cast<float>(product) * 0.01f;
    return static_cast<uint64_t>(scaled);
}

QsEditor::QsEditor(IEditorFrame* frame, const std::string& applicationPath, const std::string& profilePath,
                   const std::string& startupScenePath, const std::string& startupScriptCode,
                   const std::string& baseShaderPath)
    : frame(frame), startupScenePath(startupScenePath), startupScriptCode(startupScriptCode),
      baseShaderPath(baseShaderPath), applicationPath(applicationPath), profilePath(profilePath)
{
    // The editor's default world: 4 km across, 800 m high.
    CullingWorld::getAudioWorld().setPropertiesWithClipDistances(-2025.0f, -400.0f, -2025.0f, 2025.0f, 400.0f, 2025.0f,
                                                                 16, 150.0f, 400.0f);
    CullingWorld::getLightWorld().setPropertiesWithClipDistances(-2025.0f, -400.0f, -2025.0f, 2025.0f, 400.0f, 2025.0f,
                                                                 16, 150.0f, 400.0f);
    CullingWorld::getShapeWorld().setPropertiesWithClipDistances(-2025.0f, -400.0f, -2025.0f, 2025.0f, 400.0f, 2025.0f,
                                                                 64, 150.0f, 400.0f);
    toolController = std::make_unique<EditorToolController>(this);
    logFilePath = profilePath + "editor_log.txt";
    fileLogSink = std::make_unique<FileLogSink>(logFilePath);
    Log::getInstance().addSink(fileLogSink.get());
    loadConfig();
    scriptLibrary.setFolders(applicationPath + "scripts/", profilePath + "scripts/");
    scriptLibrary.build();
    // The viewport's shape picking asks which shapes a bone drives.
    QsShape::setSkinBoneTracking(true);
}

QsEditor::~QsEditor()
{
    // Commands may hold nodes taken out of the scene; they go while the engine still runs.
    while (!undoStack.empty())
    {
        deleteCommand(undoStack.front());
        undoStack.pop_front();
    }
    for (std::unique_ptr<IEditorCommand>& command : redoStack)
        deleteCommand(command);
    redoStack.clear();
    toolController.reset();
    for (const std::unique_ptr<StatsOverlay>& page : statsPages)
        StatsOverlay::getRegisteredOverlays().remove(page.get());
    statsPages.clear();
    // The log file gets nothing of the engine's shut-down, as the log window does not.
    Log::getInstance().removeSink(fileLogSink.get());
    fileLogSink.reset();
    if (engineStartCalled)
        EngineManager::getInstance().shutdown();
    if (archiveLoader)
    {
        FileManager::getInstance().removeFileLoader(archiveLoader.get());
        archiveLoader.reset();
    }
}

void QsEditor::loadConfig()
{
    if (settings)
        return;
    const std::string& configPath = frame != nullptr ? frame->getConfigXmlOverride() : std::string();
    settingsPath = !configPath.empty() ? configPath : profilePath + "editor.xml";
    settings = std::make_unique<DomXMLFile>();
    if (!settings->loadFile(settingsPath.c_str(), true))
    {
        const TextTranslator& translator = TextTranslator::getInstance();
        const bool replace = askYesNoQuestion(
            translator.translate("The editor.xml in the profile path can't be loaded due to malformed format. Do you "
                                 "want to replace the profile editor.xml with the editor.xml in the bin directory?"),
            translator.translate("Error"));
        if (!replace)
            std::exit(1);
        const std::string templatePath = applicationPath + "editor.xml";
        copyFile(templatePath.c_str(), settingsPath.c_str(), true);
        if (!settings->loadFile(settingsPath.c_str(), true))
        {
            const std::string text = std::string("Can't load template xml config file: ") + settingsPath + "\n";
            showErrorDialog(translator.translate("Error"), text.c_str());
            std::exit(1);
        }
    }
    // The renderer is not a setting: the editor draws through Vulkan only.
    rendererIndex = RENDERER_VULKAN;

    const char* stackSize = settings->getValue("editor.undo#stack_size", false);
    const uint32_t percent =
        stackSize != nullptr ? static_cast<uint32_t>(static_cast<int32_t>(std::strtol(stackSize, nullptr, 10))) : 0;
    setUndoStackSizePercent(percent);
    undoMemoryTotal = 0;

    editorSettings.readGridAndViewport(*settings);
    EditorSettings::parseBackgroundColor(settings->getValue("editor.viewport#background_color", false),
                                         backgroundColorIndex, backgroundColors[0]);
    editorSettings.readSnappingAndGizmo(*settings);
    editorSettings.readFilters(*settings);
    toolController->setSelectable(0x2, editorSettings.selectLights);
    toolController->setSelectable(0x80, editorSettings.selectNonRenderable);
    toolController->setSelectable(0x4, editorSettings.selectAudioSources);
    toolController->setSelectable(0x8, editorSettings.selectCameras);
    toolController->setSelectable(0x10, editorSettings.selectSplines);
    toolController->setSelectable(0x20, editorSettings.selectTerrains);
    toolController->setSelectable(0x1, editorSettings.selectMeshes);
    toolController->setSelectable(0x40, editorSettings.selectNotes);
    toolController->setSelectable(0x100, editorSettings.selectSingleWeightBones);
    toolController->setSelectable(0x200, editorSettings.selectTerrainDecals);
    editorSettings.readPrimitivesAndTools(*settings, profilePath);
    editorSettings.readPaths(*settings, applicationPath);
    editorSettings.readScriptToolbars(*settings);

    const char* noteColors = settings->getValue("editor.save.attributes#recentNoteColors", false);
    recentNoteColors = noteColors != nullptr ? noteColors : "";
    // The user's bindings override the defaults the frame registered before it made the core.
    ShortcutTable::getInstance().load(*settings, "editor");
    scriptDebug = qs_editor_detail::readTrue(*settings, "editor.script#debug");
    scriptProfile = qs_editor_detail::readTrue(*settings, "editor.script#profile");
    // The version-control worker is made on first use, after this.
    const char* svnProgram = settings->getValue(SvnThread::SETTING_PROGRAM, false);
    SvnThread::setConfiguredProgram(svnProgram != nullptr ? svnProgram : "");

    editorSettings.loadAudioGroups(applicationPath);
    editorSettings.loadFlagNames(applicationPath);
}

void QsEditor::saveConfig(bool saveWindowLayout)
{
    if (!settings || !settings->isLoaded())
        return;
    if (saveWindowLayout && frame != nullptr)
        frame->saveWindowLayout(settings.get());
    settings->setValue("editor#version", getVersionString().c_str());
    settings->setValue("editor.graphic.renderer", RENDERER_NAMES[rendererIndex]);
    settings->setValue("editor.undo#stack_size", std::to_string(std::max(undoStackSizePercent, 1u)).c_str());

    editorSettings.writeGridAndViewport(*settings);
    settings->setValue("editor.viewport#background_color",
                       EditorSettings::formatBackgroundColor(backgroundColorIndex, backgroundColors[0]).c_str());
    settings->setInt("editor.language#language", TextTranslator::getInstance().getLanguage());
    editorSettings.writeSnappingAndGizmo(*settings);
    if (frame != nullptr)
        frame->rebuildSnappingMenu();
    editorSettings.writeFilters(*settings);
    editorSettings.writePrimitivesAndTools(*settings);
    settings->setBool("editor.script#debug", scriptDebug);
    settings->setBool("editor.script#profile", scriptProfile);
    editorSettings.writeScriptFoldersAndToolbars(*settings);
    settings->setValue("editor.save.attributes#recentNoteColors", recentNoteColors.c_str());
    if (engineStarted)
        HardwareScalability::getInstance().saveSettings(false);
    settings->save();
}

int32_t QsEditor::findScriptToolbar(const std::string& path) const
{
    const std::vector<ScriptToolbar>& toolbars = editorSettings.scriptToolbars;
    for (size_t i = 0; i < toolbars.size(); ++i)
    {
        for (const ScriptToolbarIcon& icon : toolbars[i].icons)
        {
            if (icon.fileName == path)
                return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int32_t QsEditor::moveScriptToToolbar(const std::string& path, int32_t target)
{
    std::vector<ScriptToolbar>& toolbars = editorSettings.scriptToolbars;
    const int32_t current = findScriptToolbar(path);
    if (current == target)
        return 1;
    if (current != -1)
    {
        std::vector<ScriptToolbarIcon>& icons = toolbars[static_cast<size_t>(current)].icons;
        auto it = std::find_if(icons.begin(), icons.end(), [&path](const ScriptToolbarIcon& icon) {
            return icon.fileName == path && icon.kind == ScriptToolbarIcon::KIND_SCRIPT;
        });
        if (it != icons.end())
            icons.erase(it);
    }
    if (target >= 0 && static_cast<size_t>(target) < toolbars.size())
    {
        toolbars[static_cast<size_t>(target)].icons.push_back({path, ScriptToolbarIcon::KIND_SCRIPT});
        rebuildScriptToolbars();
        return 1;
    }
    if (current != -1)
        rebuildScriptToolbars();
    return 0;
}

void QsEditor::rebuildScriptToolbars()
{
    if (frame != nullptr)
        frame->rebuildScriptToolbars();
}

void QsEditor::reloadScripts()
{
    scriptLibrary.build();
    for (std::unique_ptr<ScriptLibraryEntry>& linked : scriptLibrary.getLinkedFolders())
    {
        linked->children.clear();
        scriptLibrary.scanDirectory(*linked);
    }
    scriptLibrary.runAlwaysLoadedScripts();
    if (frame != nullptr)
        frame->rebuildScriptsMenu();
}

bool QsEditor::isDirectStorageEnabled() const
{
    const char* value = settings ? settings->getValue("editor.directstorage#enable", false) : nullptr;
    return value == nullptr || strcasecmp(value, "false") != 0;
}

void QsEditor::onStart(IScenegraphPanel* scenegraphPanel, IViewportPanel* viewportPanel,
                       IAttributesNotebook* attributesNotebook, IAnimationPanel* animationPanel,
                       INodePanel* particleSystemPanel, INodePanel* materialPanel, IPostFxPanel* postFxPanel,
                       ISelectionPanel* textureStreamingPanel, ISelectionPanel* meshViewerPanel)
{
    const std::string applicationName = getProfileFolderName();
    if (profilePath.empty() || !createDirectories(profilePath.c_str()))
    {
        const char* text = TextTranslator::getInstance().translate("Can't read profile");
        if (frame != nullptr)
            frame->showMessageDialog(applicationName.c_str(), text,
                                     IEditorFrame::STYLE_OK | IEditorFrame::STYLE_ICON_ERROR);
        else
            Log::getInstance().printError("%s\n", text);
    }

    // Files inside zip archives of the program and profile folders, asked after the plain folders.
    if (!archiveLoader)
    {
        archiveLoader = std::make_unique<ArchiveFileLoader>(20, applicationPath.c_str(), profilePath.c_str());
        FileManager::getInstance().addFileLoader(archiveLoader.get());
    }

    EngineInitParams params;
    params.applicationName = applicationName.c_str();
    params.installFolder = applicationPath.c_str();
    params.userFolder = profilePath.c_str();
    params.serviceApplicationName = applicationName.c_str();
    params.engineVersionText = EditorApplication::getBuildRevision();
    params.performanceClass = 12;
    params.defaultFontPath = "shared/font/defaultFont";
    params.quiet = false;
    params.useDirectStorage = isDirectStorageEnabled();
    params.startDebugger = false;
    params.debuggerEndpoint = nullptr;
    params.debuggable = false;
    // Any processor. A thread that Linux starts takes the processors of the thread that starts it,
    // so pinning the main thread here would keep every engine worker started after it on that one
    // processor too.
    params.mainThreadAffinity = 0xFFFFFFFFu;
    params.scriptSystemMode = getScriptSystemMode();
    params.scriptSystemOption = 1;
    params.keepGeometryData = true;
    engineStartCalled = true;
    engineStarted = EngineManager::getInstance().start(params);
    if (engineStarted)
    {
        setUpPhysics();
        registerEditorScriptFunctions();
    }
    registerStatsPages();

    // Scenes under construction often name functions that do not exist yet.
    I3DLoad::warnInvalidOnCreate = false;

    setPanels(scenegraphPanel, viewportPanel, attributesNotebook, animationPanel, particleSystemPanel, materialPanel,
              postFxPanel, textureStreamingPanel, meshViewerPanel);

    playing = false;
    magnifierActive = false;

    if (!recentNoteColors.empty() && attributesNotebook != nullptr)
    {
        uint32_t colors[RECENT_NOTE_COLOR_COUNT] = {};
        const uint32_t count = parseRecentNoteColors(recentNoteColors, colors);
        attributesNotebook->setRecentNoteColors(colors, count);
    }

    if (engineStarted)
    {
        scriptLibrary.runAlwaysLoadedScripts();
        MethodInvocation invocation;
        invocation.reset();
        scriptLibrary.fireScriptEvent("onStart", invocation);
    }
}

uint32_t QsEditor::parseRecentNoteColors(const std::string& text, uint32_t* colors)
{
    uint32_t count = 0;
    const char* cursor = text.c_str();
    while (count < RECENT_NOTE_COLOR_COUNT && *cursor != '\0')
    {
        char* end = nullptr;
        const unsigned long value = std::strtoul(cursor, &end, 10);
        if (end == cursor)
            break;
        colors[count++] = static_cast<uint32_t>(value);
        cursor = end;
        if (*cursor == ';')
            ++cursor;
    }
    return count;
}

void QsEditor::setPanels(IScenegraphPanel* scenegraphPanel, IViewportPanel* viewportPanel,
                         IAttributesNotebook* attributesNotebook, IAnimationPanel* animationPanel,
                         INodePanel* particleSystemPanel, INodePanel* materialPanel, IPostFxPanel* postFxPanel,
                         ISelectionPanel* textureStreamingPanel, ISelectionPanel* meshViewerPanel)
{
    this->scenegraphPanel = scenegraphPanel;
    this->viewportPanel = viewportPanel;
    this->attributesNotebook = attributesNotebook;
    this->animationPanel = animationPanel;
    this->particleSystemPanel = particleSystemPanel;
    this->materialPanel = materialPanel;
    this->postFxPanel = postFxPanel;
    this->textureStreamingPanel = textureStreamingPanel;
    this->meshViewerPanel = meshViewerPanel;
}

void QsEditor::setUpPhysics()
{
    // The editor steps the world on its main thread, so that a step never runs beside the editor's
    // own changes of the scene, and shows the bodies.
    Bt2ScenegraphPhysicsContext* physics = Bt2PhysicsContextManager::getContext();
    physics->setThreaded(false);
    physics->setDebugDrawEnabled(true);
    // Warnings come back only while a scene is opened or imported; run-time cooking warnings never.
    PhysicsSettings& settings = PhysicsSettings::getInstance();
    if (settings.logMask != nullptr)
        *settings.logMask &= ~((1u << PhysicsSettings::LOG_WARNING) | (1u << PhysicsSettings::LOG_COOKING));
}

const std::string& QsEditor::getVersionString()
{
    static const std::string version = [] {
        char text[12];
        std::snprintf(text, sizeof(text), "%d.%d.%d", EDITOR_VERSION_MAJOR, EDITOR_VERSION_MINOR,
                      EDITOR_VERSION_PATCH);
        return std::string(text);
    }();
    return version;
}

// --- Undo history ---

void QsEditor::deleteCommand(std::unique_ptr<IEditorCommand>& command)
{
    // The pending cut is only referred to; it must not outlive its command.
    if (command.get() == cutCommand)
    {
        cutCommand = nullptr;
        updatePasteMenu();
    }
    command.reset();
}

IEditorCommand* QsEditor::pushCommand(std::unique_ptr<IEditorCommand> command, bool keepRedoStack)
{
    if (!command)
        return nullptr;
    if (!keepRedoStack)
        clearRedoStack();
    IEditorCommand* pushed = command.get();
    undoMemoryTotal += pushed->getMemorySize();
    undoStack.push_back(std::move(command));
    // The newest command stays even when it alone passes the budget: its caller still reads its
    // masks, and the user can still undo it. The next push evicts it.
    while (undoMemoryTotal > undoMemoryLimit && undoStack.size() > 1)
    {
        undoMemoryTotal -= undoStack.front()->getMemorySize();
        deleteCommand(undoStack.front());
        undoStack.pop_front();
    }
    updateUndoRedoMenu();
    modified = true;
    return pushed;
}

bool QsEditor::executeCommand(std::unique_ptr<IEditorCommand> command, bool isRedo)
{
    if (!command)
        return false;
    if (command->execute())
    {
        IEditorCommand* pushed = pushCommand(std::move(command), isRedo);
        if (isRedo && (pushed->undoRedoMask & EditorUpdateFlags::UPDATE_CLEAR_SELECTION) != 0)
            clearSelection();
        updateViews(isRedo ? pushed->undoRedoMask : pushed->executeMask);
        return true;
    }
    updateViews(command->undoRedoMask);
    deleteCommand(command);
    return false;
}

void QsEditor::undo()
{
    if (undoStack.empty())
        return;
    std::unique_ptr<IEditorCommand> command = std::move(undoStack.back());
    undoStack.pop_back();
    undoMemoryTotal -= command->getMemorySize();
    command->undo();
    updateViews(command->undoRedoMask);
    redoStack.push_back(std::move(command));
    updateUndoRedoMenu();
    modified = true;
}

void QsEditor::redo()
{
    if (redoStack.empty())
        return;
    std::unique_ptr<IEditorCommand> command = std::move(redoStack.back());
    redoStack.pop_back();
    if (!executeCommand(std::move(command), true))
        updateUndoRedoMenu();
}

void QsEditor::setUndoRedoItems(int32_t id, const char* text, bool enabled)
{
    if (frame == nullptr)
        return;
    frame->setMenuItemHelp(id, text);
    frame->setToolShortHelp(id, text);
    frame->enableMenuItem(id, enabled);
    frame->enableTool(id, enabled);
}

void QsEditor::clearUndoHistory()
{
    while (!undoStack.empty())
    {
        deleteCommand(undoStack.front());
        undoStack.pop_front();
    }
    setUndoRedoItems(ID_UNDO, "", false);
    if (frame != nullptr)
        frame->enableMenuItem(ID_CLEAR_HISTORY, !redoStack.empty());
    undoMemoryTotal = 0;
    clipboardNodeIds.clear();
    clearRedoStack();
    updatePasteMenu();
}

void QsEditor::clearRedoStack()
{
    for (std::unique_ptr<IEditorCommand>& command : redoStack)
        deleteCommand(command);
    redoStack.clear();
    setUndoRedoItems(ID_REDO, "", false);
    if (frame != nullptr)
        frame->enableMenuItem(ID_CLEAR_HISTORY, !undoStack.empty());
}

void QsEditor::updateUndoRedoMenu()
{
    const TextTranslator& translator = TextTranslator::getInstance();
    struct Side
    {
        int32_t id;
        const char* key;
        const IEditorCommand* newest;
        bool otherEmpty;
    };
    const Side sides[2] = {
        {ID_UNDO, "Undo", undoStack.empty() ? nullptr : undoStack.back().get(), redoStack.empty()},
        {ID_REDO, "Redo", redoStack.empty() ? nullptr : redoStack.back().get(), undoStack.empty()},
    };
    for (const Side& side : sides)
    {
        if (side.newest == nullptr)
        {
            setUndoRedoItems(side.id, "", false);
            if (frame != nullptr)
                frame->enableMenuItem(ID_CLEAR_HISTORY, !side.otherEmpty);
            continue;
        }
        std::string text = translator.translate(side.key);
        text += ": ";
        if (side.newest->name != nullptr)
            text += side.newest->name;
        setUndoRedoItems(side.id, text.c_str(), true);
        if (frame != nullptr)
            frame->enableMenuItem(ID_CLEAR_HISTORY, true);
    }
}

void QsEditor::setUndoStackSizePercent(uint32_t percent)
{
    undoStackSizePercent = percent <= 1 ? 1 : percent;
    undoMemoryLimit = computeUndoMemoryLimit(undoStackSizePercent, getPhysicalMemory());
}

// --- Clipboard ---

void QsEditor::setClipboardNodes(const std::vector<ScenegraphNode*>& nodes)
{
    clipboardNodeIds.clear();
    for (ScenegraphNode* node : nodes)
    {
        if (node != nullptr)
            clipboardNodeIds.push_back(node->getId());
    }
    updatePasteMenu();
}

void QsEditor::setCutCommand(IEditorCommand* command)
{
    cutCommand = command;
    updatePasteMenu();
}

bool QsEditor::canPaste() const
{
    if (cutCommand != nullptr)
        return true;
    EntityManager& entities = EntityManager::getInstance();
    return std::any_of(clipboardNodeIds.begin(), clipboardNodeIds.end(),
                       [&entities](uint32_t id) { return entities.getEntity(id) != nullptr; });
}

std::vector<ScenegraphNode*> QsEditor::getClipboardNodes() const
{
    std::vector<ScenegraphNode*> nodes;
    ScenegraphNode* root = getSceneRoot();
    EntityManager& entities = EntityManager::getInstance();
    for (uint32_t id : clipboardNodeIds)
    {
        Entity* entity = entities.getEntity(id);
        if (entity == nullptr || !entity->isOfType(EntityType::ScenegraphNode))
            continue;
        ScenegraphNode* node = static_cast<ScenegraphNode*>(entity);
        // A node below a deleted one still has its id, but is out of the scene: nothing to copy.
        Node* top = node;
        while (top->getParent() != nullptr)
            top = top->getParent();
        if (root != nullptr && top != root)
            continue;
        nodes.push_back(node);
    }
    return nodes;
}

void QsEditor::updatePasteMenu()
{
    if (frame == nullptr)
        return;
    const bool enabled = canPaste();
    frame->enableMenuItem(ID_PASTE, enabled);
    frame->enableMenuItem(ID_PASTE_PRESERVE_WORLD_TRANSFORM, enabled);
    frame->enableTool(ID_PASTE, enabled);
}

// --- Views ---

ScenegraphNode* QsEditor::getSceneRoot() const
{
    return sceneRenderer != nullptr ? sceneRenderer->getRootNode() : nullptr;
}

void QsEditor::updateViews(uint32_t mask)
{
    namespace flags = EditorUpdateFlags;
    if ((mask & flags::UPDATE_SPLINE_POINT_KIND) != 0 && selectedNodes.size() == 1 && !selectedSplinePoints.empty() &&
        splinePointsAreEditPoints)
    {
        ScenegraphNode* node = selectedNodes.front();
        if (node->isOfType(EntityType::QsShape))
        {
            Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
            // A polyline has no edit points besides its control points.
            if (geometry != nullptr && geometry->isOfType(EntityType::SplineGeometry) &&
                dynamic_cast<LinearSpline*>(static_cast<SplineGeometry*>(geometry)->getSpline()) != nullptr)
                splinePointsAreEditPoints = false;
        }
    }
    const bool clearing = (mask & flags::UPDATE_CLEAR_SELECTION) != 0;
    if (clearing)
        clearSelection();
    if ((mask & flags::UPDATE_SCENE_TREE) != 0 && scenegraphPanel != nullptr)
    {
        ScenegraphNode* root = getSceneRoot();
        if (root != nullptr)
            scenegraphPanel->showScene(root, selectedNodes.size() == 1 ? selectedNodes.front() : nullptr,
                                       selectedNodes);
    }
    if ((mask & flags::UPDATE_VIEW_CHANGED) != 0 && sceneRenderer != nullptr)
        sceneRenderer->setViewChanged();
    if ((mask & flags::UPDATE_VIEWPORT) != 0 && !playing && viewportPanel != nullptr)
        viewportPanel->refreshCanvas();
    if ((mask & flags::UPDATE_ATTRIBUTES) != 0 || clearing)
    {
        if (attributesNotebook != nullptr)
            attributesNotebook->refreshSelection(selectedNodes);
    }
    if ((mask & flags::UPDATE_CAMERA_MENU) != 0 && frame != nullptr)
        frame->rebuildCameraMenu();
    if ((mask & flags::UPDATE_TERRAIN_PANELS) != 0 && terrainPanels != nullptr)
        terrainPanels->updateTerrainLists();
    ScenegraphNode* first = selectedNodes.empty() ? nullptr : selectedNodes.front();
    if (((mask & flags::UPDATE_PARTICLE_PANEL) != 0 || clearing) && particleSystemPanel != nullptr &&
        particleSystemPanel->getNode() != first)
        particleSystemPanel->setNode(first);
    if ((mask & flags::UPDATE_ANIMATION_PANEL) != 0 || clearing)
        updateAnimationPanel();
    if (((mask & flags::UPDATE_MATERIAL_PANEL) != 0 || clearing) && materialPanel != nullptr &&
        materialPanel->getNode() != first)
        materialPanel->setNode(first);
    if ((mask & flags::UPDATE_POSTFX_PANEL) != 0 && postFxPanel != nullptr)
        postFxPanel->refreshAllControls();
    if (((mask & flags::UPDATE_TEXTURE_STREAMING_PANEL) != 0 || clearing) && textureStreamingPanel != nullptr)
        textureStreamingPanel->updateSelection(selectedNodes);
    if ((mask & flags::UPDATE_MESH_VIEWER) != 0 && meshViewerPanel != nullptr)
        meshViewerPanel->updateSelection(selectedNodes);
}

void QsEditor::updateAnimationPanel()
{
    if (animationPanel == nullptr)
        return;
    CharacterSet* found = nullptr;
    for (ScenegraphNode* node : selectedNodes)
    {
        found = qs_editor_detail::findNodeCharacterSet(node);
        if (found != nullptr)
            break;
    }
    if (animationPanel->getCharacterSet() != found)
        animationPanel->setCharacterSet(found);
}

void QsEditor::onToolModeChanged()
{
    const int32_t mode = toolController->getToolMode();
    if (frame != nullptr)
    {
        for (int32_t toolMode = EditorToolController::MODE_TERRAIN_SCULPT;
             toolMode <= EditorToolController::MODE_FOLIAGE; ++toolMode)
            frame->toggleTool(ID_TERRAIN_MODE_FIRST + toolMode - EditorToolController::MODE_TERRAIN_SCULPT,
                              mode == toolMode);
    }
    // The magnifier reads pixels under the mouse, which the other tools use for themselves.
    if (mode != EditorToolController::MODE_SELECTION)
        magnifierActive = false;
}

void QsEditor::toggleInfoLayerPaintMode()
{
    toolController->finishInteraction();
    toolController->setToolMode(toolController->getToolMode() == EditorToolController::MODE_INFO_LAYER
                                    ? EditorToolController::MODE_SELECTION
                                    : EditorToolController::MODE_INFO_LAYER);
    onToolModeChanged();
}

void QsEditor::changeBrushRadius(float delta)
{
    uint32_t channel = EditorToolController::CHANNEL_TEXTURE_RADIUS;
    switch (toolController->getToolMode())
    {
    case EditorToolController::MODE_TERRAIN_SCULPT:
        channel = EditorToolController::CHANNEL_SCULPTING_RADIUS;
        break;
    case EditorToolController::MODE_MESH_PAINT:
        channel = EditorToolController::CHANNEL_MESH_RADIUS;
        break;
    case EditorToolController::MODE_INFO_LAYER:
        channel = EditorToolController::CHANNEL_INFO_RADIUS;
        break;
    case EditorToolController::MODE_PROCEDURAL_PLACEMENT:
        channel = EditorToolController::CHANNEL_PROCEDURAL_PLACEMENT_RADIUS;
        break;
    case EditorToolController::MODE_FOLIAGE:
        channel = EditorToolController::CHANNEL_FOLIAGE_RADIUS;
        break;
    default:
        break;
    }
    float value = toolController->getBrushFloatValue(channel) + delta;
    if (delta < 0.0f && value <= 0.2f)
        value = 0.2f;
    toolController->setBrushFloatValue(channel, value);
    if (terrainPanels != nullptr)
        terrainPanels->refreshPanels();
    if (!playing && viewportPanel != nullptr)
        viewportPanel->refreshCanvas();
}

void QsEditor::changeBrushOpacity(float delta)
{
    uint32_t channel = EditorToolController::CHANNEL_TEXTURE_OPACITY;
    switch (toolController->getToolMode())
    {
    case EditorToolController::MODE_TERRAIN_SCULPT:
        if (toolController->lastPressedButton == EditorToolController::BUTTON_MIDDLE)
            channel = EditorToolController::CHANNEL_SCULPTING_OPACITY_MIDDLE;
        else if (toolController->lastPressedButton == EditorToolController::BUTTON_RIGHT)
            channel = EditorToolController::CHANNEL_SCULPTING_OPACITY_RIGHT;
        else
            channel = EditorToolController::CHANNEL_SCULPTING_OPACITY_LEFT;
        break;
    case EditorToolController::MODE_MESH_PAINT:
        channel = EditorToolController::CHANNEL_MESH_OPACITY;
        break;
    case EditorToolController::MODE_INFO_LAYER:
        channel = EditorToolController::CHANNEL_INFO_OPACITY;
        break;
    case EditorToolController::MODE_PROCEDURAL_PLACEMENT:
        channel = EditorToolController::CHANNEL_PROCEDURAL_PLACEMENT_OPACITY;
        break;
    case EditorToolController::MODE_FOLIAGE:
        channel = EditorToolController::CHANNEL_FOLIAGE_OPACITY;
        break;
    default:
        break;
    }
    float value = toolController->getBrushFloatValue(channel) + delta;
    if (delta >= 0.0f)
        value = std::min(value, 1.0f);
    else
        value = std::max(value, 0.0f);
    toolController->setBrushFloatValue(channel, value);
    if (terrainPanels != nullptr)
        terrainPanels->refreshPanels();
    if (!playing && viewportPanel != nullptr)
        viewportPanel->refreshCanvas();
}

void QsEditor::syncGizmoModeTools()
{
    if (frame == nullptr)
        return;
    frame->toggleTool(ID_GIZMO_TRANSLATE, false);
    frame->toggleTool(ID_GIZMO_ROTATE, false);
    frame->toggleTool(ID_GIZMO_SCALE, false);
    switch (toolController->getGizmoMode())
    {
    case EditorToolController::GIZMO_TRANSLATE:
        frame->toggleTool(ID_GIZMO_TRANSLATE, true);
        break;
    case EditorToolController::GIZMO_SCALE:
        frame->toggleTool(ID_GIZMO_SCALE, true);
        break;
    case EditorToolController::GIZMO_ROTATE:
        frame->toggleTool(ID_GIZMO_ROTATE, true);
        break;
    default:
        break;
    }
}

void QsEditor::setGridSnappingToolTip(const char* text)
{
    if (frame != nullptr)
        frame->setToolShortHelp(ID_GRID_SNAPPING, text != nullptr ? text : "");
}

void QsEditor::applyViewportBackgroundColor()
{
    if (environmentLit || sceneRenderer == nullptr)
        return;
    const float* color = backgroundColors[backgroundColorIndex % BACKGROUND_COLOR_COUNT];
    sceneRenderer->setClearColor(color[0], color[1], color[2], 1.0f);
}

void QsEditor::cycleViewportBackgroundColor()
{
    backgroundColorIndex = backgroundColorIndex + 1;
    if (backgroundColorIndex >= BACKGROUND_COLOR_COUNT)
        backgroundColorIndex = 1;
    applyViewportBackgroundColor();
}

void QsEditor::toggleWorldSpace()
{
    worldSpace = !worldSpace;
    if (!playing && viewportPanel != nullptr)
        viewportPanel->refreshCanvas();
    if (frame != nullptr)
        frame->toggleTool(ID_LOCAL_WORLD_MODE, !worldSpace);
}

void QsEditor::onKeyDown(const EditorKeyEvent& event)
{
    if (frame != nullptr)
        frame->dispatchShortcuts(event);
    if (!temporaryGridSnapping && !event.ctrl && event.keyCode == EditorKeyEvent::KEY_X)
    {
        savedWorldSpace = worldSpace;
        worldSpace = true;
        savedGridSnapping = gridSnapping;
        if (frame != nullptr)
        {
            frame->toggleTool(ID_LOCAL_WORLD_MODE, false);
            frame->setGridSnapping(true);
        }
        gridSnapping = true;
        temporaryGridSnapping = true;
        if (frame != nullptr)
            frame->setStatusText(TextTranslator::getInstance().translate("Enable temporarily absolute grid snapping"),
                                 STATUS_FIELD_MODE);
    }
    EditorToolController& tools = *toolController;
    if (event.shift)
        tools.moveSpeedFactor = 8.0f;
    switch (event.keyCode)
    {
    case EditorKeyEvent::KEY_W:
        tools.moveForward = true;
        break;
    case EditorKeyEvent::KEY_A:
        tools.moveLeft = true;
        break;
    case EditorKeyEvent::KEY_S:
        tools.moveBack = true;
        break;
    case EditorKeyEvent::KEY_D:
        tools.moveRight = true;
        break;
    default:
        break;
    }
    if (event.ctrl)
    {
        tools.ctrlHeld = true;
        tools.verticalMove = -1.0f;
    }
    else if (event.keyCode == EditorKeyEvent::KEY_SPACE)
        tools.verticalMove = 1.0f;
    if (event.shift)
        tools.lineMode = true;
    if (!playing && viewportPanel != nullptr)
        viewportPanel->refreshCanvas();
}

void QsEditor::onKeyUp(const EditorKeyEvent& event)
{
    EditorToolController& tools = *toolController;
    if (!event.ctrl && event.keyCode == EditorKeyEvent::KEY_X)
    {
        worldSpace = savedWorldSpace;
        gridSnapping = savedGridSnapping;
        if (frame != nullptr)
        {
            frame->toggleTool(ID_LOCAL_WORLD_MODE, !worldSpace);
            frame->setGridSnapping(gridSnapping);
        }
        temporaryGridSnapping = false;
        if (frame != nullptr)
            frame->setStatusText("", STATUS_FIELD_MODE);
    }
    const int32_t mode = tools.getToolMode();
    if ((event.keyCode == EditorKeyEvent::KEY_SHIFT || event.keyCode == EditorKeyEvent::KEY_CONTROL) &&
        mode == EditorToolController::MODE_INTERACTIVE_PLACEMENT)
        tools.placementCopyArmed = false;
    if (event.keyCode == EditorKeyEvent::KEY_SHIFT)
    {
        tools.moveSpeedFactor = 1.0f;
        if (tools.lineMode)
        {
            tools.lineMode = false;
            // A straight segment drawn with Shift held ends with the key.
            if (tools.lastStrokePointValid)
            {
                if (mode >= EditorToolController::MODE_INFO_LAYER && mode <= EditorToolController::MODE_FOLIAGE)
                    tools.completeStrokeStep();
                else if (mode == EditorToolController::MODE_TERRAIN_TEXTURE)
                    tools.completeTextureStroke();
            }
        }
    }
    switch (event.keyCode)
    {
    case EditorKeyEvent::KEY_W:
        tools.moveForward = false;
        break;
    case EditorKeyEvent::KEY_A:
        tools.moveLeft = false;
        break;
    case EditorKeyEvent::KEY_S:
        tools.moveBack = false;
        break;
    case EditorKeyEvent::KEY_D:
        tools.moveRight = false;
        break;
    case EditorKeyEvent::KEY_CONTROL:
        tools.ctrlHeld = false;
        tools.verticalMove = 0.0f;
        break;
    case EditorKeyEvent::KEY_SPACE:
        tools.verticalMove = 0.0f;
        break;
    default:
        break;
    }
    if (scenegraphPanel != nullptr)
        scenegraphPanel->onEditorKeyUp(event);
}

// --- Selection ---

void QsEditor::clearSelection()
{
    selectedNodes.clear();
    selectedNodeIds.clear();
    topLevelSelection.clear();
    selectedSplinePoints.clear();
}

void QsEditor::addToSelection(ScenegraphNode* node, bool toggle)
{
    if (node == nullptr)
        return;
    auto it = std::find(selectedNodes.begin(), selectedNodes.end(), node);
    if (it == selectedNodes.end())
    {
        selectedNodes.push_back(node);
        selectedNodeIds.push_back(node->getId());
    }
    else if (toggle)
    {
        const size_t index = static_cast<size_t>(it - selectedNodes.begin());
        selectedNodes.erase(it);
        selectedNodeIds.erase(selectedNodeIds.begin() + static_cast<std::ptrdiff_t>(index));
    }
    topLevelSelection.clear();
}

bool QsEditor::removeFromSelection(ScenegraphNode* node)
{
    auto it = std::find(selectedNodes.begin(), selectedNodes.end(), node);
    if (it == selectedNodes.end())
        return false;
    const size_t index = static_cast<size_t>(it - selectedNodes.begin());
    selectedNodes.erase(it);
    selectedNodeIds.erase(selectedNodeIds.begin() + static_cast<std::ptrdiff_t>(index));
    topLevelSelection.clear();
    return true;
}

void QsEditor::selectSplinePoint(ScenegraphNode* node, uint32_t pointIndex, bool isEditPoint, bool toggle)
{
    if (node == nullptr)
        return;
    if (selectedNodes.empty())
    {
        selectedNodes.push_back(node);
        selectedNodeIds.push_back(node->getId());
    }
    if (selectedNodes.size() != 1 || selectedNodeIds.front() != node->getId())
        return;
    if (selectedSplinePoints.empty())
    {
        splinePointsAreEditPoints = isEditPoint;
        selectedSplinePoints.push_back(pointIndex);
        return;
    }
    // Control points and edit points are never mixed.
    if (isEditPoint != splinePointsAreEditPoints)
        return;
    auto it = std::find(selectedSplinePoints.begin(), selectedSplinePoints.end(), pointIndex);
    if (it == selectedSplinePoints.end())
        selectedSplinePoints.push_back(pointIndex);
    else if (toggle)
        selectedSplinePoints.erase(it);
}

void QsEditor::onSelectionChanged(bool refreshViews, bool syncTree)
{
    selectionNodeTriangles = 0;
    selectionNodeVertices = 0;
    selectionSubtreeTriangles = 0;
    selectionSubtreeVertices = 0;
    topLevelSelection.clear();
    if (!selectedNodes.empty())
    {
        ScenegraphNode* first = selectedNodes.front();
        std::vector<Node*> shapes;
        if (first->isOfType(EntityType::QsShape))
            shapes.push_back(first);
        for (uint32_t i = 0; i < first->getNumChildren(); ++i)
            ScenegraphNode::collectNodesOfType(first->getChildAt(i), EntityType::QsShape, shapes);
        qs_editor_detail::addShapeStatistics(first, selectionNodeTriangles, selectionNodeVertices);
        for (Node* shape : shapes)
            qs_editor_detail::addShapeStatistics(static_cast<ScenegraphNode*>(shape), selectionSubtreeTriangles,
                                                 selectionSubtreeVertices);

        std::unordered_set<Node*> descendants;
        for (ScenegraphNode* node : selectedNodes)
            qs_editor_detail::collectDescendants(node, descendants);
        for (ScenegraphNode* node : selectedNodes)
        {
            if (descendants.count(node) == 0)
                topLevelSelection.push_back(node);
        }
    }
    if (refreshViews)
        updateViews(EditorUpdateFlags::SELECTION_CHANGED);
    if (syncTree && scenegraphPanel != nullptr)
        scenegraphPanel->setSelection(selectedNodes);
}

void QsEditor::revalidateSelection()
{
    std::vector<ScenegraphNode*> kept;
    EntityManager& entities = EntityManager::getInstance();
    for (size_t i = 0; i < selectedNodeIds.size(); ++i)
    {
        if (entities.getEntity(selectedNodeIds[i]) != nullptr)
            kept.push_back(selectedNodes[i]);
    }
    if (kept.size() == selectedNodes.size())
        return;
    clearSelection();
    for (ScenegraphNode* node : kept)
        addToSelection(node, true);
    onSelectionChanged(false, false);
}

ScenegraphNode* QsEditor::getSplinePointSelectionNode() const
{
    if (selectedNodes.size() != 1 || selectedSplinePoints.empty())
        return nullptr;
    ScenegraphNode* node = selectedNodes.front();
    return node->isOfType(EntityType::TransformGroup) ? node : nullptr;
}

void QsEditor::refreshAttributes()
{
    if (attributesNotebook == nullptr)
        return;
    ScenegraphNode* current = selectedNodes.empty() ? nullptr : selectedNodes.front();
    const std::vector<ScenegraphNode*> none;
    attributesNotebook->rebuildPages(current, selectedNodes.size() >= 2 ? selectedNodes : none);
}

ScenegraphNode* QsEditor::findSelectableAncestor(ScenegraphNode* node) const
{
    if (node == nullptr || node->isOfType(EntityType::NoteNode))
        return node;
    ScenegraphNode* found = node;
    for (Node* current = node; current != nullptr; current = current->getParent())
    {
        if (!current->isOfType(EntityType::ScenegraphNode))
            break;
        ScenegraphNode* candidate = static_cast<ScenegraphNode*>(current);
        if ((candidate->getFlags() & ScenegraphNode::FLAG_TREE_EXPANDED) != 0)
            continue;
        bool selectable = (candidate->getFlags() & ScenegraphNode::FLAG_LOCKED_GROUP) != 0;
        if (!selectable && candidate->isOfType(EntityType::RawTransformGroup))
        {
            const RawTransformGroup::ReferenceFile* reference =
                static_cast<RawTransformGroup*>(candidate)->getReferenceFile();
            selectable = reference != nullptr && !reference->fileName.empty();
        }
        if (selectable)
            found = candidate;
    }
    return found;
}

// --- Structural edits ---

void QsEditor::copySelection()
{
    cutCommand = nullptr;
    setClipboardNodes(topLevelSelection);
}

void QsEditor::cutSelection()
{
    cutCommand = nullptr;
    clipboardNodeIds.clear();
    updatePasteMenu();
    if (topLevelSelection.empty())
        return;
    for (ScenegraphNode* node : topLevelSelection)
    {
        if (containsActiveCamera(node))
        {
            showActiveCameraWarning();
            return;
        }
    }
    auto command = std::make_unique<CutCommand>(this);
    for (ScenegraphNode* node : topLevelSelection)
    {
        // Only a node in the tree can be given back by undo.
        if (node->getParent() != nullptr)
            command->getRecord().addNode(node);
    }
    if (command->getRecord().nodes.empty())
        return;
    CutCommand* pending = command.get();
    setCutCommand(pending);
    if (!executeCommand(std::move(command), false) && cutCommand == pending)
        setCutCommand(nullptr);
}

void QsEditor::paste(bool preserveWorldTransform)
{
    ScenegraphNode* target = selectedNodes.empty() ? getSceneRoot() : selectedNodes.front();
    const std::vector<ScenegraphNode*> clipboard = getClipboardNodes();
    if (!clipboard.empty())
    {
        for (ScenegraphNode* node : clipboard)
        {
            if (target == node)
            {
                Node* parent = target->getParent();
                target = parent != nullptr && parent->isOfType(EntityType::ScenegraphNode)
                             ? static_cast<ScenegraphNode*>(parent)
                             : nullptr;
            }
        }
        auto command = std::make_unique<CopyPasteCommand>(target, this, CopyPasteCommand::MASKS,
                                                          CopyPasteCommand::MASKS, preserveWorldTransform, true);
        for (ScenegraphNode* node : clipboard)
            command->addNode(node, nullptr, -1);
        executeCommand(std::move(command), false);
        return;
    }
    CutCommand* cut = dynamic_cast<CutCommand*>(cutCommand);
    if (cut == nullptr)
        return;
    auto command = std::make_unique<CutPasteCommand>(target, this, cut, preserveWorldTransform);
    executeCommand(std::move(command), false);
    setCutCommand(nullptr);
}

void QsEditor::duplicateSelection()
{
    if (topLevelSelection.empty())
        return;
    auto command = std::make_unique<DuplicateCommand>(this);
    for (ScenegraphNode* node : topLevelSelection)
        command->addNode(node);
    executeCommand(std::move(command), false);
}

void QsEditor::deleteSelection()
{
    if (selectedNodes.empty())
        return;
    const std::vector<ScenegraphNode*> nodes = topLevelSelection;
    for (ScenegraphNode* node : nodes)
    {
        if (containsActiveCamera(node))
        {
            showActiveCameraWarning();
            return;
        }
    }
    auto set = std::make_unique<CommandSet>(TextTranslator::getInstance().translate("Delete"));
    for (ScenegraphNode* node : nodes)
        set->addCommand(std::make_unique<DeleteCommand>(this, node, DeleteCommand::DELETE_MASK));
    executeCommand(std::move(set), false);
    clearSelection();
}

void QsEditor::groupSelection(bool lock)
{
    if (!selectedNodes.empty())
    {
        executeCommand(std::make_unique<GroupSelectionCommand>(this, selectedNodes, lock), false);
        return;
    }
    executeCommand(std::make_unique<CreateCommand>(this, CreateCommand::KIND_TRANSFORM_GROUP, getSceneRoot(),
                                                   AttributeValue(), 0x16),
                   false);
}

void QsEditor::setSelectionVisibility(bool visible)
{
    if (topLevelSelection.empty())
        return;
    for (ScenegraphNode* node : topLevelSelection)
    {
        if (!node->isOfType(EntityType::TransformGroup))
            return;
    }
    const TransformGroupCommand prototype(TransformGroupCommand::FIELD_VISIBILITY, nullptr,
                                          AttributeValue::ofType(AttributeValue::TYPE_POINTER), 0xE, 0xE);
    auto values = std::make_unique<AttributeArray>(std::vector<uint8_t>(topLevelSelection.size(), visible ? 1 : 0));
    std::unique_ptr<ValueCommand> command =
        prototype.createForNodes(AttributeValue::makePointer(values.get()), topLevelSelection);
    if (!command)
        return;
    values.release();
    executeCommand(std::move(command), false);
}

void QsEditor::resetSelectionTransform(int32_t field, float value)
{
    if (selectedNodes.empty())
        return;
    for (ScenegraphNode* node : selectedNodes)
    {
        if (!node->isOfType(EntityType::TransformGroup))
            return;
    }
    const TransformGroupCommand prototype(field, nullptr, AttributeValue::ofType(AttributeValue::TYPE_POINTER), 0xC,
                                          0xC);
    auto values = std::make_unique<AttributeArray>(std::vector<float>(3 * selectedNodes.size(), value));
    const AttributeValue payload = AttributeValue::makePointer(values.get());
    std::unique_ptr<ValueCommand> command = selectedNodes.size() == 1
                                                ? prototype.createForNode(payload, selectedNodes.front())
                                                : prototype.createForNodes(payload, selectedNodes);
    if (!command)
        return;
    values.release();
    executeCommand(std::move(command), false);
}

bool QsEditor::containsActiveCamera(ScenegraphNode* node) const
{
    ScenegraphNode* active = sceneRenderer != nullptr ? sceneRenderer->getActiveCamera() : nullptr;
    if (active == nullptr)
        return false;
    ScenegraphNode* top = node != nullptr ? node : getSceneRoot();
    if (top == nullptr)
        return false;
    std::vector<Node*> cameras;
    ScenegraphNode::collectNodesOfType(top, EntityType::Camera, cameras);
    return std::find(cameras.begin(), cameras.end(), active) != cameras.end();
}

int32_t QsEditor::showActiveCameraWarning()
{
    const TextTranslator& translator = TextTranslator::getInstance();
    const char* caption = translator.translate("Command ignored");
    const char* message =
        translator.translate("Current active camera is involved in this command.\nChange to other camera first.");
    if (frame == nullptr)
    {
        Log::getInstance().printWarning("%s\n", message);
        return IEditorFrame::ANSWER_OK;
    }
    return frame->showMessageDialog(caption, message, IEditorFrame::STYLE_OK | IEditorFrame::STYLE_ICON_WARNING);
}

void QsEditor::createNode(int32_t kind)
{
    ScenegraphNode* parent = getSceneRoot();
    if (kind == CreateCommand::KIND_NOTE && selectedNodes.size() == 1)
        parent = selectedNodes.front();
    executeCommand(std::make_unique<CreateCommand>(this, kind, parent, AttributeValue(), CreateCommand::CREATE_MASK),
                   false);
}

void QsEditor::resetSceneTreeState()
{
    if (scenegraphPanel != nullptr)
        scenegraphPanel->resetTreeState();
}
