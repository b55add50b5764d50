// The editor core's scene files (new, open, merge, references, save and export) and its camera
// navigation. The scene root and the cameras live in the scene renderer; the core swaps roots and
// destroys the roots it replaced.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "app/editor/core/EditorUpdateFlags.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/util/EditorFileUtil.h"
#include "app/editor/util/SvnThread.h"
#include "base/3d/proceduralplacement/ProceduralPlacementManager.h"
#include "base/3d/geometry/MeshSplitManager.h"
#include "base/3d/i3d/FbxImport.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/ObjExport.h"
#include "base/3d/physics/PhysicsSettings.h"
#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/EngineServices.h"
#include "base/misc/EntityManager.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/Spline.h"
#include "base/misc/TextTranslator.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptDebugValue.h"

namespace qs_editor_scene_detail
{
// The id scope of every load into a new scene; one more per new scene in the process.
std::atomic<int32_t> gLoadIdCounter{0};

const char* tr(const char* text)
{
    return TextTranslator::getInstance().translate(text);
}

bool endsWithNoCase(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && strcasecmp(text + length - suffixLength, suffix) == 0;
}

std::string withSlashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool subtreeHasTerrain(Node* node)
{
    if (node == nullptr)
        return false;
    std::vector<Node*> terrains;
    ScenegraphNode::collectNodesOfType(node, EntityType::TerrainTransformGroup, terrains);
    return !terrains.empty();
}

// The physics layer's warnings reach the log while a scene file loads, and only then.
class PhysicsWarningScope
{
public:
    PhysicsWarningScope()
    {
        uint32_t* mask = PhysicsSettings::getInstance().logMask;
        if (mask != nullptr)
        {
            previous = *mask;
            *mask |= 1u << PhysicsSettings::LOG_WARNING;
        }
    }
    ~PhysicsWarningScope()
    {
        uint32_t* mask = PhysicsSettings::getInstance().logMask;
        if (mask != nullptr)
            *mask = (*mask & ~(1u << PhysicsSettings::LOG_WARNING)) | (previous & (1u << PhysicsSettings::LOG_WARNING));
    }
    PhysicsWarningScope(const PhysicsWarningScope&) = delete;
    PhysicsWarningScope& operator=(const PhysicsWarningScope&) = delete;

private:
    uint32_t previous = 0;
};
} // namespace qs_editor_scene_detail

using namespace qs_editor_scene_detail;

// --- Scene root ---

void QsEditor::replaceSceneRoot(ScenegraphNode* root)
{
    if (sceneRenderer == nullptr)
    {
        delete root;
        return;
    }
    ScenegraphNode* previous = sceneRenderer->getRootNode();
    if (previous == root)
        return;
    sceneRenderer->setRootNode(root);
    if (previous != nullptr)
        previous->updateInherited(ScenegraphNode::INHERIT_VISIBILITY, 0);
    if (root != nullptr)
        root->updateInherited(ScenegraphNode::INHERIT_VISIBILITY, 0);
    // Nodes of the old scene that something still points at.
    if (previous != nullptr)
    {
        std::vector<Node*> cameras;
        ScenegraphNode::collectNodesOfType(previous, EntityType::Camera, cameras);
        for (Node* camera : cameras)
        {
            if (camera == sceneRenderer->getActiveCamera())
                sceneRenderer->setActiveCamera(sceneRenderer->getDefaultCamera());
            if (camera == editorCamera)
                editorCamera = nullptr;
        }
        if (sceneTerrain != nullptr)
        {
            std::vector<Node*> terrains;
            ScenegraphNode::collectNodesOfType(previous, EntityType::TerrainTransformGroup, terrains);
            if (std::find(terrains.begin(), terrains.end(), sceneTerrain) != terrains.end())
                sceneTerrain = nullptr;
        }
    }
    delete previous;
}

void QsEditor::enableFileItems(bool enabled)
{
    if (frame == nullptr)
        return;
    frame->enableMenuItem(ID_FILE_RELOAD, enabled);
    frame->enableTool(ID_FILE_RELOAD, enabled);
    frame->enableTool(ID_OPEN_IN_TEXT_EDITOR, enabled);
    frame->enableMenuItem(ID_EXPORT_ALL_WITH_FILES, enabled);
    frame->setHasFile(enabled);
}

void QsEditor::fireEditorEvent(const char* name)
{
    MethodInvocation invocation;
    invocation.reset();
    scriptLibrary.fireScriptEvent(name, invocation);
}

void QsEditor::updateEnvironmentLit()
{
    std::vector<Entity*> lights;
    EntityManager::getInstance().getEntitiesByType(EntityType::LightSource, lights);
    environmentLit = false;
    for (Entity* entity : lights)
    {
        auto* light = static_cast<LightSource*>(entity);
        if (light->getLightType() == LightSource::TYPE_DIRECTIONAL &&
            (light->getLightFlags() & LightSource::LIGHT_SCATTERING) != 0)
            environmentLit = true;
    }
}

void QsEditor::findSceneTerrain()
{
    sceneTerrain = nullptr;
    ScenegraphNode* root = getSceneRoot();
    if (root == nullptr)
        return;
    Node* current = root;
    while (current != nullptr && current->getNumChildren() > 0)
    {
        for (uint32_t i = 0; i < current->getNumChildren(); ++i)
        {
            Node* child = current->getChildAt(i);
            if (child->isOfType(EntityType::TerrainTransformGroup))
            {
                sceneTerrain = static_cast<ScenegraphNode*>(child);
                return;
            }
        }
        current = current->getChildAt(0);
    }
}

// --- New, open, merge ---

void QsEditor::newScene(bool withCamera)
{
    namespace flags = EditorUpdateFlags;
    playing = false;
    clearSelection();
    onSelectionChanged(true, false);
    clearUndoHistory();
    updateTerrainToolsState(nullptr);
    if (sceneRenderer != nullptr)
        sceneRenderer->setActiveCamera(sceneRenderer->getDefaultCamera());
    // Placement rules and masks and the cut-away trees belong to the scene that goes.
    ProceduralPlacementManager::getInstance().clear();
    MeshSplitManager::getInstance().clear();
    loadIds[0] = ++gLoadIdCounter;
    loadIds[1] = -1;
    editorCamera = nullptr;
    replaceSceneRoot(new TransformGroup("untitled"));
    if (withCamera && sceneRenderer != nullptr)
    {
        Camera* camera = createDefaultCamera();
        getSceneRoot()->insertChild(camera, Node::APPEND);
        sceneRenderer->setActiveCamera(camera);
    }
    sceneTerrain = nullptr;
    firstTerrainId = -1;
    updateViews(flags::ALL_PANELS);
    setFileName("untitled.i3d");
    enableFileItems(false);
    hasFileName = false;
    externalShapes = false;
    modified = false;
    environmentLit = false;
    applyViewportBackgroundColor();
    requestVersionControlStatus(std::string());
}

void QsEditor::requestVersionControlStatus(const std::string& path)
{
    SvnThread& svn = SvnThread::getInstance();
    if (svn.isAvailable())
        svn.queueCommand(SvnCommandType::ValidatePaths, {path});
}

void QsEditor::openStartupScene()
{
    if (startupScenePath.empty())
        return;
    const std::string path = startupScenePath;
    startupScenePath.clear();
    openFile(path.c_str(), false, FORMAT_I3D);
}

void QsEditor::runStartupScriptCode()
{
    if (startupScriptCode.empty())
        return;
    const std::string code = startupScriptCode;
    startupScriptCode.clear();
    runScriptCode(code.c_str(), "-runScriptCode", nullptr);
}

void QsEditor::openFile(const char* path, bool merge, int32_t format)
{
    namespace flags = EditorUpdateFlags;
    playing = false;
    if (!environmentLit)
        applyViewportBackgroundColor();
    if (path == nullptr)
        return;
    clearUndoHistory();
    if (frame != nullptr)
        frame->setStatusText(tr("Loading..."), 0);

    // The file loads before anything of the open scene is touched, so a file that cannot be read
    // costs no work.
    const bool fbx = format == FORMAT_FBX || (format == FORMAT_BY_EXTENSION && endsWithNoCase(path, ".fbx"));
    TransformGroup* loaded = nullptr;
    bool usesExternalFiles = false;
    int32_t errorCode = I3DLoad::ERROR_FAILED;
    if (fbx)
    {
        PhysicsWarningScope physicsWarnings;
        FbxImport import;
        if (import.import(path))
        {
            loaded = import.takeRootNode();
            errorCode = I3DLoad::ERROR_NONE;
        }
    }
    else
    {
        PhysicsWarningScope physicsWarnings;
        I3DLoad::clearGameInstallationPathUsed();
        loaded = I3DLoad::loadFile(path, true, true, nullptr, false, &usesExternalFiles, &errorCode);
        if (I3DLoad::wasGameInstallationPathUsed() && editorSettings.gameFolder.empty() && frame != nullptr)
            frame->showMessageDialog(
                tr("Error while loading i3D file"),
                tr("To load the i3D correctly you have to set the game installation path in the preferences."),
                IEditorFrame::STYLE_OK | IEditorFrame::STYLE_ICON_ERROR);
    }
    updateTerrainToolsState(loaded);
    clearSelection();
    if (scenegraphPanel != nullptr)
        scenegraphPanel->resetTreeState();

    if (loaded != nullptr)
    {
        ScenegraphNode* root = getSceneRoot();
        if (merge && root != nullptr)
        {
            while (loaded->getNumChildren() > 0)
                root->insertChild(loaded->getChildAt(0), Node::APPEND);
            delete loaded;
            if (root->getNumChildren() > 0)
            {
                addToSelection(static_cast<ScenegraphNode*>(root->getChildAt(root->getNumChildren() - 1)), true);
                onSelectionChanged(false, false);
            }
            modified = true;
        }
        else
        {
            newScene(false);
            replaceSceneRoot(loaded);
            setFileName(path);
            if (frame != nullptr)
                frame->addRecentFile(sceneFileName);
            hasFileName = true;
            enableFileItems(true);
            requestVersionControlStatus(sceneFileName);
        }
        externalShapes = externalShapes || usesExternalFiles;
        fireEditorEvent("onFileOpen");
        std::vector<Node*> terrains;
        if (getSceneRoot() != nullptr)
            ScenegraphNode::collectNodesOfType(getSceneRoot(), EntityType::TerrainTransformGroup, terrains);
        firstTerrainId = terrains.empty() ? -1 : static_cast<int32_t>(terrains.front()->getId());
    }
    else
    {
        if (frame != nullptr)
            frame->showMessageDialog(tr("Error"),
                                     tr(errorCode == I3DLoad::ERROR_NOT_FOUND ? "i3D file not found"
                                                                              : "Error while loading i3D file"),
                                     IEditorFrame::STYLE_OK);
        // A scene with unsaved changes stays; anything else gives way to an empty scene.
        if (!merge && !modified)
            newScene(false);
    }

    if (!merge && sceneRenderer != nullptr && getSceneRoot() != nullptr)
    {
        std::vector<Camera*> cameras;
        collectCameras(cameras, nullptr);
        if (cameras.empty())
        {
            Camera* camera = createDefaultCamera();
            getSceneRoot()->insertChild(camera, Node::APPEND);
            sceneRenderer->setActiveCamera(camera);
        }
        else if (std::find(cameras.begin(), cameras.end(), editorCamera) == cameras.end())
        {
            sceneRenderer->setActiveCamera(cameras.front());
            editorCamera = nullptr;
        }
    }

    updateEnvironmentLit();
    if (!environmentLit)
        applyViewportBackgroundColor();
    updateViews(flags::ALL_PANELS);
    if (terrainPanels != nullptr)
        terrainPanels->refreshPanels();
    refreshAttributes();
    findSceneTerrain();
    if (frame != nullptr)
        frame->setStatusText(tr("Ready"), 0);
}

void QsEditor::importReference(const char* path, bool markAsReference, ScenegraphNode* nodeToReplace)
{
    namespace flags = EditorUpdateFlags;
    playing = false;
    if (path == nullptr)
        return;
    clearUndoHistory();
    if (frame != nullptr)
        frame->setStatusText(tr("Importing reference..."), 0);
    bool usesExternalFiles = false;
    int32_t errorCode = I3DLoad::ERROR_FAILED;
    TransformGroup* loaded = nullptr;
    {
        PhysicsWarningScope physicsWarnings;
        loaded = I3DLoad::loadFile(path, true, true, nullptr, false, &usesExternalFiles, &errorCode);
    }
    updateTerrainToolsState(loaded);
    ScenegraphNode* root = getSceneRoot();
    // A file without a top-level node has nothing to import: reported like a failed load.
    if (loaded == nullptr || loaded->getNumChildren() == 0 || root == nullptr)
    {
        if (frame != nullptr)
            frame->showMessageDialog(tr("Error"),
                                     tr(errorCode == I3DLoad::ERROR_NOT_FOUND ? "i3D file not found"
                                                                              : "Error while loading i3D file"),
                                     IEditorFrame::STYLE_OK);
        delete loaded;
    }
    else if (loaded->getNumChildren() > 1)
    {
        if (frame != nullptr)
            frame->showMessageDialog(tr("Error while loading i3D file"),
                                     tr("This file cannot be imported as a reference. There are more than one "
                                        "root node in the scenegraph of the reference i3D."),
                                     IEditorFrame::STYLE_OK | IEditorFrame::STYLE_ICON_WARNING);
        delete loaded;
        updateTerrainToolsState(nullptr);
        return;
    }
    else
    {
        auto* reference = static_cast<ScenegraphNode*>(loaded->getChildAt(0));
        if (markAsReference)
            ScenegraphNode::setReferenceFile(reference, withSlashes(path).c_str(), 1);
        Node* parent = nodeToReplace != nullptr ? nodeToReplace->getParent() : nullptr;
        if (parent != nullptr)
        {
            const int32_t index = parent->getChildIndex(nodeToReplace);
            Vector3 translation;
            if (nodeToReplace->isOfType(EntityType::TransformGroup))
                translation = static_cast<TransformGroup*>(nodeToReplace)->getTranslation();
            removeFromSelection(nodeToReplace);
            delete nodeToReplace;
            parent->insertChild(reference, static_cast<uint32_t>(index));
            if (reference->isOfType(EntityType::TransformGroup))
                static_cast<TransformGroup*>(reference)->setTranslation(translation);
        }
        else
        {
            root->insertChild(reference, Node::APPEND);
        }
        delete loaded;
        clearSelection();
        modified = true;
        externalShapes = externalShapes || usesExternalFiles;
        fireEditorEvent("onFileImported");
    }
    updateViews(flags::ALL_PANELS);
    if (frame != nullptr)
        frame->setStatusText(tr("Ready"), 0);
}

void QsEditor::reloadReferenceFile(const char* path)
{
    namespace flags = EditorUpdateFlags;
    playing = false;
    if (path == nullptr)
        return;
    if (frame != nullptr)
        frame->setStatusText(tr("Importing reference..."), 0);
    bool usesExternalFiles = false;
    int32_t errorCode = I3DLoad::ERROR_FAILED;
    TransformGroup* loaded = nullptr;
    {
        PhysicsWarningScope physicsWarnings;
        loaded = I3DLoad::loadFile(path, true, true, nullptr, false, &usesExternalFiles, &errorCode);
    }
    updateTerrainToolsState(loaded);
    ScenegraphNode* root = getSceneRoot();
    if (loaded == nullptr || loaded->getNumChildren() == 0 ||
        !loaded->getChildAt(0)->isOfType(EntityType::TransformGroup) || root == nullptr)
    {
        if (frame != nullptr)
            frame->showMessageDialog(tr("Error"),
                                     tr(errorCode == I3DLoad::ERROR_NOT_FOUND ? "i3D file not found"
                                                                              : "Error while loading i3D file"),
                                     IEditorFrame::STYLE_OK);
        delete loaded;
    }
    else
    {
        if (loaded->getNumChildren() > 1 && frame != nullptr)
            frame->showMessageDialog(tr("Warning while loading i3D file"),
                                     tr("There are more than one root node in the scenegraph of the reference i3D."),
                                     IEditorFrame::STYLE_OK | IEditorFrame::STYLE_ICON_WARNING);
        auto* templateNode = static_cast<TransformGroup*>(loaded->getChildAt(0));
        ScenegraphNode::setReferenceFile(templateNode, path, 1);
        clearUndoHistory();
        clearSelection();
        if (scenegraphPanel != nullptr)
            scenegraphPanel->resetTreeState();
        std::vector<Node*> work{root};
        while (!work.empty())
        {
            Node* node = work.back();
            work.pop_back();
            const RawTransformGroup::ReferenceFile* reference =
                node->isOfType(EntityType::RawTransformGroup) ? static_cast<RawTransformGroup*>(node)->getReferenceFile()
                                                              : nullptr;
            Node* parent = node->getParent();
            if (reference != nullptr && reference->fileName == path && parent != nullptr &&
                node->isOfType(EntityType::TransformGroup))
            {
                const int32_t index = parent->getChildIndex(node);
                TransformGroup* copy = ScenegraphNode::clone(templateNode, true, true, 1, nullptr, nullptr, nullptr);
                if (copy == nullptr)
                    continue;
                parent->insertChild(copy, static_cast<uint32_t>(index));
                copy->copyStateFrom(static_cast<TransformGroup*>(node));
                delete node;
                continue;
            }
            for (uint32_t i = 0; i < node->getNumChildren(); ++i)
            {
                Node* child = node->getChildAt(i);
                if (child->isOfType(EntityType::TransformGroup))
                    work.push_back(child);
            }
        }
        updateViews(flags::ALL_PANELS);
        delete loaded;
    }
    if (frame != nullptr)
        frame->setStatusText(tr("Ready"), 0);
}

void QsEditor::openFileDialog()
{
    if (frame == nullptr)
        return;
    const std::vector<std::string> paths =
        frame->showOpenFileDialog(tr("Open File"), tr("i3D files (*.i3d)|*.i3d"), false);
    if (!paths.empty())
        openFile(paths.front().c_str(), false, FORMAT_I3D);
}

void QsEditor::importFilesDialog()
{
    if (frame == nullptr)
        return;
    for (const std::string& path :
         frame->showOpenFileDialog(tr("Import File(s)"), tr("3D files (*.i3d;*.fbx)|*.i3d;*.fbx"), true))
        openFile(path.c_str(), true, FORMAT_BY_EXTENSION);
}

void QsEditor::importReferencesDialog()
{
    if (frame == nullptr)
        return;
    for (const std::string& path : frame->showOpenFileDialog(tr("Import File(s)"), tr("3D files (*.i3d)|*.i3d"), true))
        importReference(path.c_str(), true, nullptr);
}

bool QsEditor::confirmSaveChanges()
{
    if (!modified || !editorSettings.showSaveWarning || frame == nullptr)
        return true;
    char text[1024];
    std::snprintf(text, sizeof(text), tr("Save changes to %s?"), sceneFileName.c_str());
    const int32_t answer = frame->showMessageDialog(tr("Save Changes"), text,
                                                    IEditorFrame::STYLE_YES_NO | IEditorFrame::STYLE_CANCEL);
    if (answer == IEditorFrame::ANSWER_YES)
        return save(hasFileName ? 0 : SAVE_DIALOG | SAVE_AS);
    return answer == IEditorFrame::ANSWER_NO;
}

void QsEditor::updateTerrainToolsState(ScenegraphNode* node)
{
    const bool enabled = subtreeHasTerrain(node) || subtreeHasTerrain(getSceneRoot());
    if (frame == nullptr)
        return;
    for (int32_t id = ID_TERRAIN_MODE_FIRST; id < ID_TERRAIN_MODE_FIRST + 6; ++id)
    {
        frame->enableMenuItem(id, enabled);
        frame->enableTool(id, enabled);
    }
}

TransformGroup* QsEditor::getProceduralPlacementGroup()
{
    ScenegraphNode* root = getSceneRoot();
    if (root == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < root->getNumChildren(); ++i)
    {
        Node* child = root->getChildAt(i);
        if (child->isOfType(EntityType::TransformGroup) && child->getName() != nullptr &&
            std::strcmp(child->getName(), "Procedural_Placement") == 0)
            return static_cast<TransformGroup*>(child);
    }
    auto* group = new TransformGroup("Procedural_Placement");
    root->insertChild(group, Node::APPEND);
    return group;
}

void QsEditor::setFileName(const std::string& path)
{
    sceneFileName = withSlashes(path);
    if (frame != nullptr)
        frame->setTitle(std::string(EXPORTER_NAME) + " " + getVersionString() + " - " + sceneFileName);
}

// --- Save and export ---

bool QsEditor::save(uint32_t mode, IProgress* progress)
{
    // A scene file is written in one step; progress is for the steps of a mod save.
    (void)progress;
    // A scene never saved asks for its name.
    if (mode == 0 && !hasFileName)
        mode = SAVE_DIALOG | SAVE_AS;
    ScenegraphNode* root = getSceneRoot();
    std::vector<ScenegraphNode*> nodes;
    if (root != nullptr)
    {
        // The editor's camera is written only once the user gave it attributes of its own.
        for (uint32_t i = 0; i < root->getNumChildren(); ++i)
        {
            Node* child = root->getChildAt(i);
            if (child != editorCamera || !editorCamera->getUserAttributes().empty())
                nodes.push_back(static_cast<ScenegraphNode*>(child));
        }
    }
    return saveFile(nodes, mode);
}

void QsEditor::exportSelection(bool withFiles)
{
    if (selectedNodes.empty())
        return;
    const std::vector<ScenegraphNode*> nodes = selectedNodes;
    saveFile(nodes, withFiles ? SAVE_DIALOG | SAVE_WITH_FILES : SAVE_DIALOG);
}

bool QsEditor::saveFile(const std::vector<ScenegraphNode*>& nodes, uint32_t mode)
{
    ScenegraphNode* root = getSceneRoot();
    if (root == nullptr)
        return false;
    if (!hasFileName)
        mode = (mode & ~SAVE_WITH_FILES) | SAVE_DIALOG;
    std::string target = sceneFileName;
    int32_t filterIndex = 0;
    if ((mode & SAVE_DIALOG) != 0)
    {
        if (frame == nullptr)
            return false;
        const bool saveAs = (mode & SAVE_AS) != 0;
        const bool withFiles = (mode & SAVE_WITH_FILES) != 0;
        const char* title = saveAs ? (withFiles ? "Save As with Files" : "Save As")
                                   : (withFiles ? "Export with Files" : "Export");
        const std::string filter = std::string(tr("i3D files (*.i3d)|*.i3d")) + tr("|Binary i3D files (*.i3d)|*.i3d") +
                                   tr("|Wavefront OBJ (*.obj)|*.obj");
        filterIndex = lastSaveFilterIndex;
        target = frame->showSaveFileDialog(tr(title), filter.c_str(), filterIndex);
        if (!target.empty())
        {
            if ((filterIndex == 0 || filterIndex == 1) && target.find(".i3d") == std::string::npos)
                target += ".i3d";
            else if (filterIndex == 2 && target.find(".obj") == std::string::npos &&
                     target.find(".OBJ") == std::string::npos)
                target += ".obj";
        }
    }
    if (target.empty())
        return false;
    target = withSlashes(target);
    const std::string name = fileNameOf(target);
    const bool withFiles = (mode & SAVE_WITH_FILES) != 0;
    bool keepParentStructure = true;
    bool keepGameRelativePaths = false;
    if (withFiles && frame != nullptr)
    {
        keepParentStructure = frame->showMessageDialog(tr("Export with Files"),
                                                       tr("Do you want to get the parent directory structure?"),
                                                       IEditorFrame::STYLE_YES_NO) != IEditorFrame::ANSWER_NO;
        keepGameRelativePaths = frame->showMessageDialog(tr("Export with Files"),
                                                         tr("Do you want to keep game relative paths?"),
                                                         IEditorFrame::STYLE_YES_NO) == IEditorFrame::ANSWER_YES;
    }
    if (frame != nullptr)
        frame->setStatusText(tr((mode & SAVE_AS) != 0 ? "Saving..." : "Exporting..."), 0);

    // The editor's own camera stays out of the file unless the user made it part of the scene by
    // giving it attributes.
    Node* cameraParent = nullptr;
    int32_t cameraIndex = -1;
    if (editorCamera != nullptr && editorCamera->getUserAttributes().empty() && editorCamera->getParent() != nullptr)
    {
        cameraParent = editorCamera->getParent();
        cameraIndex = cameraParent->getChildIndex(editorCamera);
        cameraParent->removeChildAt(static_cast<uint32_t>(cameraIndex), false);
    }
    std::vector<ScenegraphNode*> written;
    for (ScenegraphNode* node : nodes)
        if (node != editorCamera || cameraParent == nullptr)
            written.push_back(node);

    bool success = false;
    if (filterIndex == 2)
    {
        success = ObjExport::saveObj(written, name.c_str(), false, nullptr, editorSettings.objScale,
                                     getVersionString().c_str(), target.c_str(), editorSettings.objOnlyTerrain);
        if (!success && frame != nullptr)
            frame->showMessageDialog(tr("Error"), tr("Error while saving obj file"), IEditorFrame::STYLE_OK);
    }
    else if (filterIndex < 2)
    {
        const bool binary = editorSettings.forceExternalBinaryFiles || filterIndex == 1 || externalShapes;
        const std::string sourceFolder = folderOf(sceneFileName);
        if (withFiles && folderOf(target) != sourceFolder)
        {
            std::vector<I3DSave::FileEntry> files;
            success = I3DSave::saveI3D(written, name.c_str(), EXPORTER_NAME, getVersionString().c_str(),
                                       target.c_str(), &files, sourceFolder.c_str(), binary, true, nullptr);
            if (success)
                copySceneFiles(files, target, keepParentStructure, keepGameRelativePaths);
        }
        else
        {
            success = I3DSave::saveI3D(written, name.c_str(), EXPORTER_NAME, getVersionString().c_str(),
                                       target.c_str(), nullptr, "", binary, true, nullptr);
        }
        if (!success && frame != nullptr)
            frame->showMessageDialog(tr("Error"), tr("Error while saving i3d file"), IEditorFrame::STYLE_OK);
    }

    if (cameraParent != nullptr)
        cameraParent->insertChild(editorCamera, static_cast<uint32_t>(cameraIndex));

    if (success)
    {
        lastSaveFilterIndex = filterIndex;
        if ((mode & SAVE_AS) != 0 && filterIndex == 0)
        {
            setFileName(target);
            if (frame != nullptr)
                frame->addRecentFile(sceneFileName);
            hasFileName = true;
            enableFileItems(true);
            modified = false;
        }
        else if ((mode & SAVE_DIALOG) == 0)
        {
            modified = false;
        }
        fireEditorEvent("onSave");
    }
    if (frame != nullptr)
        frame->setStatusText(tr("Ready"), 0);
    return success;
}

void QsEditor::copySceneFiles(const std::vector<I3DSave::FileEntry>& files, const std::string& target,
                              bool keepParentStructure, bool keepGameRelativePaths)
{
    const std::string& gamePath = editorSettings.gameFolder;
    const std::string targetFolder = folderOf(target);
    auto skipGamePath = [&](const std::string& path) {
        return keepGameRelativePaths && !path.empty() && path[0] == '$';
    };
    auto destinationOf = [&](const std::string& path) {
        return EditorUtil::computeCopyDestination(sceneFileName, target, path, keepParentStructure, gamePath);
    };
    auto relativeTo = [](const std::string& folder, const std::string& path) {
        std::string relative;
        return makeRelativePath(folder.c_str(), path.c_str(), relative) ? relative : path;
    };
    for (const I3DSave::FileEntry& entry : files)
    {
        if (entry.savedWithScene)
            continue;
        if (keepGameRelativePaths && !gamePath.empty() && entry.fileName.compare(0, gamePath.size(), gamePath) == 0)
            continue;
        const std::string source = EditorUtil::resolveFilePath(sceneFileName, entry.fileName, gamePath);
        const std::string destination = destinationOf(entry.fileName);
        if (source == destination)
            continue;
        const std::string destinationFolder = folderOf(destination);
        if (!destinationFolder.empty())
            createDirectories(destinationFolder.c_str());
        if (!EditorUtil::copyFile(source, destination, true, nullptr))
        {
            Log::getInstance().printError("Error: Failed to copy '%s' to '%s'\n", source.c_str(), destination.c_str());
            continue;
        }
        if (entry.kind != 3)
            continue;
        // A custom shader names its default textures relative to itself: they travel too, and the
        // copied shader is told where they went.
        std::vector<std::string> textures;
        if (!EditorUtil::readXmlStringList(source.c_str(), "CustomShader.Textures.Texture",
                                           "CustomShader.Textures.Texture(%u)#defaultFilename", textures))
            continue;
        const std::string shaderFolder = folderOf(destination);
        for (std::string& texture : textures)
        {
            if (skipGamePath(texture))
                continue;
            const std::string resolved = EditorUtil::resolveFilePath(source, texture, gamePath);
            texture = relativeTo(shaderFolder, destinationOf(resolved));
        }
        if (!EditorUtil::writeXmlStringList(destination.c_str(), "CustomShader.Textures.Texture(%u)#defaultFilename",
                                            textures))
            Log::getInstance().printError("Error: Could not update path of custom shader textures. Shader '%s'\n",
                                          destination.c_str());
    }
    std::vector<std::string> names;
    bool updated = EditorUtil::readXmlStringList(target.c_str(), "i3D.Files.File", "i3D.Files.File(%u)#filename", names);
    if (updated)
    {
        for (std::string& fileName : names)
        {
            if (skipGamePath(fileName))
                continue;
            fileName = relativeTo(targetFolder, destinationOf(fileName));
        }
        updated = EditorUtil::writeXmlStringList(target.c_str(), "i3D.Files.File(%u)#filename", names);
    }
    if (!updated)
        Log::getInstance().printError("Error: Could not update path of i3D. File '%s'\n", target.c_str());
}

// --- Cameras and navigation ---

Camera* QsEditor::getActiveCamera() const
{
    return sceneRenderer != nullptr ? sceneRenderer->getActiveCamera() : nullptr;
}

void QsEditor::collectCameras(std::vector<Camera*>& cameras, ScenegraphNode* startNode) const
{
    Node* start = startNode != nullptr ? startNode : getSceneRoot();
    if (start == nullptr)
        return;
    std::vector<Node*> found;
    ScenegraphNode::collectNodesOfType(start, EntityType::Camera, found);
    for (Node* node : found)
        cameras.push_back(static_cast<Camera*>(node));
}

Camera* QsEditor::createDefaultCamera()
{
    auto* camera = new Camera("persp", 1.0471976f, 0.1f, 6000.0f, false, 1.0f);
    editorCamera = camera;
    camera->setTranslation(Vector3(20.0f, 20.0f, 20.0f));
    camera->setRotation(Vector3(-0.7853982f, 0.7853982f, 0.0f));
    camera->updateLocalMatrix();
    if (camera->getVisibility())
        camera->setVisibility(false);
    return camera;
}

void QsEditor::refreshViewportCanvas()
{
    if (!viewportRefreshSuppressed && viewportPanel != nullptr)
        viewportPanel->refreshCanvas();
}

void QsEditor::computeFramingSphere(ScenegraphNode* node, Vector3& centre, float& radius) const
{
    if (node->isOfType(EntityType::LightSource))
    {
        auto* light = static_cast<LightSource*>(node);
        light->updateWorldBoundingVolume();
        centre = light->getWorldBoundingSphere().mCentre;
        radius = light->getWorldBoundingSphere().mRadius;
        return;
    }
    if (node->isOfType(EntityType::AudioSource))
    {
        auto* audio = static_cast<AudioSource*>(node);
        audio->updateWorldBoundingVolume();
        centre = audio->getWorldBoundingSphere().mCentre;
        radius = audio->getWorldBoundingSphere().mRadius;
        return;
    }
    if (node->isOfType(EntityType::NoteNode))
    {
        const BoundingSphere& sphere = static_cast<NoteNode*>(node)->updateBoundingVolume();
        centre = sphere.mCentre;
        radius = sphere.mRadius;
        return;
    }
    // The shapes of the subtree, through its transform groups.
    BoundingSphere sphere;
    std::vector<Node*> work{node};
    while (!work.empty())
    {
        Node* current = work.back();
        work.pop_back();
        if (current->isOfType(EntityType::QsShape))
        {
            auto* shape = static_cast<QsShape*>(current);
            shape->updateWorldBoundingVolume();
            sphere.merge(shape->getWorldBoundingSphere(), nullptr);
        }
        for (uint32_t i = current->getNumChildren(); i > 0; --i)
        {
            Node* child = current->getChildAt(i - 1);
            if (child->isOfType(EntityType::TransformGroup))
                work.push_back(child);
        }
    }
    centre = sphere.mCentre;
    radius = sphere.mRadius;
}

namespace qs_editor_scene_detail
{
// The first selected node, or its nearest ancestor that is a transform group.
ScenegraphNode* framingNode(const std::vector<ScenegraphNode*>& selection)
{
    Node* node = selection.front();
    while (node != nullptr && !node->isOfType(EntityType::TransformGroup))
        node = node->getParent();
    return static_cast<ScenegraphNode*>(node);
}
} // namespace qs_editor_scene_detail

void QsEditor::frameSelection()
{
    // Framing the point under the mouse needs the viewport's ray picking, which the editor does
    // not have yet: with nothing selected the camera stays.
    if (selectedNodes.empty())
        return;
    ScenegraphNode* node = framingNode(selectedNodes);
    if (node == nullptr)
        return;
    float size = 0.0f;
    std::vector<Vector3> points;
    ScenegraphNode* splineNode = getSplinePointSelectionNode();
    if (selectedNodes.size() == 1 && splineNode != nullptr && splineNode->isOfType(EntityType::QsShape))
    {
        Geometry* geometry = static_cast<QsShape*>(splineNode)->getGeometry();
        Spline* spline = geometry != nullptr && geometry->isOfType(EntityType::SplineGeometry)
                             ? static_cast<SplineGeometry*>(geometry)->getSpline()
                             : nullptr;
        if (spline != nullptr)
        {
            const uint32_t count = spline->getNumControlPoints();
            for (uint32_t index : selectedSplinePoints)
            {
                Vector3 point;
                if (!splinePointsAreEditPoints)
                {
                    if (index >= count)
                        continue;
                    spline->getControlPoint(index, point);
                }
                else
                {
                    Vector3 tangent;
                    const float total = spline->getTotalLength();
                    const float t =
                        index < count && total > 0.0f ? spline->getCumulativeLength(index) / total : 0.0f;
                    spline->evaluate(t, point, tangent);
                }
                points.push_back(point);
            }
        }
    }
    if (points.empty() && meshViewerPanel != nullptr)
    {
        // Vertices picked in the mesh viewer, in the first selected node's triangle set.
        std::vector<uint32_t> indices;
        ScenegraphNode* first = selectedNodes.front();
        Geometry* geometry =
            first->isOfType(EntityType::QsShape) ? static_cast<QsShape*>(first)->getGeometry() : nullptr;
        const IndexedTriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
        if (set != nullptr && set->mPositions != nullptr && meshViewerPanel->getSelectedVertexIndices(indices))
        {
            for (uint32_t index : indices)
                if (index < set->mNumVertices)
                    points.emplace_back(set->mPositions[3 * index], set->mPositions[3 * index + 1],
                                        set->mPositions[3 * index + 2]);
        }
    }
    if (!points.empty())
    {
        ScenegraphNode::updateWorldTransform(node);
        const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
        BoundingSphere sphere;
        for (const Vector3& point : points)
            sphere.mergeSphere(world.transformPoint(point), 5.0f);
        orbitPivot = sphere.mCentre;
        size = sphere.mRadius;
    }
    else
    {
        Vector3 centre;
        float radius = 0.0f;
        computeFramingSphere(node, centre, radius);
        if (radius > 0.0f)
        {
            orbitPivot = centre;
        }
        else
        {
            ScenegraphNode::updateWorldTransform(node);
            orbitPivot = ScenegraphNode::getWorldMatrix(node).getTranslation();
        }
        size = 2.0f * radius;
    }
    if (Camera* camera = getActiveCamera())
        camera->placeAtDistance(orbitPivot, size * editorSettings.frameDistanceScale);
    refreshViewportCanvas();
}

void QsEditor::viewSelectionFrom(int32_t direction)
{
    if (selectedNodes.empty())
        return;
    ScenegraphNode* node = framingNode(selectedNodes);
    if (node == nullptr)
        return;
    Vector3 centre;
    float radius = 0.0f;
    computeFramingSphere(node, centre, radius);
    ScenegraphNode::updateWorldTransform(node);
    const Matrix4x4& nodeWorld = ScenegraphNode::getWorldMatrix(node);
    orbitPivot = radius > 0.0f ? centre : nodeWorld.getTranslation();
    const float distance = radius * editorSettings.frameDistanceScale * 2.0f;
    Vector3 x(1.0f, 0.0f, 0.0f);
    Vector3 y(0.0f, 1.0f, 0.0f);
    Vector3 z(0.0f, 0.0f, 1.0f);
    if (!worldSpace)
    {
        x = nodeWorld.getRow(0);
        y = nodeWorld.getRow(1);
        z = nodeWorld.getRow(2);
        x.normalize();
        y.normalize();
        z.normalize();
    }
    Vector3 rows[3];
    switch (direction)
    {
    case VIEW_FROM_TOP: rows[0] = x; rows[1] = -z; rows[2] = y; break;
    case VIEW_FROM_BOTTOM: rows[0] = x; rows[1] = z; rows[2] = -y; break;
    case VIEW_FROM_LEFT: rows[0] = z; rows[1] = y; rows[2] = -x; break;
    case VIEW_FROM_RIGHT: rows[0] = -z; rows[1] = y; rows[2] = x; break;
    case VIEW_FROM_FRONT: rows[0] = x; rows[1] = y; rows[2] = z; break;
    case VIEW_FROM_BACK: rows[0] = -x; rows[1] = y; rows[2] = -z; break;
    default: return;
    }
    if (Camera* camera = getActiveCamera())
    {
        Matrix4x4 world;
        world.setRow(0, rows[0], 0.0f);
        world.setRow(1, rows[1], 0.0f);
        world.setRow(2, rows[2], 0.0f);
        world.setRow(3, orbitPivot + rows[2] * distance, 1.0f);
        camera->setWorldMatrix(world);
    }
    refreshViewportCanvas();
}

void QsEditor::refreshAttributesForActiveCamera()
{
    if (sceneRenderer == nullptr || selectedNodes.empty())
        return;
    if (selectedNodes.front() == sceneRenderer->getActiveCamera())
        refreshAttributes();
}

void QsEditor::showInteractivePlacementStatus(bool show, bool alignToNormal, bool randomScale, bool selfAvoidance,
                                              bool terrainHeight, bool splineSnapping)
{
    if (frame == nullptr)
        return;
    if (!show)
    {
        frame->setStatusText("", STATUS_FIELD_MODE);
        return;
    }
    auto state = [](bool on) { return tr(on ? "On" : "Off"); };
    // The key letters are the frame's option shortcuts.
    const std::string on[5] = {state(alignToNormal), state(randomScale), state(selfAvoidance), state(terrainHeight),
                               state(splineSnapping)};
    char text[256];
    std::snprintf(text, sizeof(text),
                  tr("Interactice Placement: align to normal 'B' (%s) random scale 'S' (%s) self avoidance 'C' (%s) "
                     "terrain height 'T' (%s) spline snapping 'V' (%s)"),
                  on[0].c_str(), on[1].c_str(), on[2].c_str(), on[3].c_str(), on[4].c_str());
    frame->setStatusText(text, STATUS_FIELD_MODE);
}

void QsEditor::setNavigationSpeed(float speed)
{
    editorSettings.setNavigationSpeed(speed);
    if (frame == nullptr)
        return;
    char text[256];
    std::snprintf(text, sizeof(text), tr("NavSpeed %.f +/-"), static_cast<double>(editorSettings.navigationSpeed) * 200.0);
    frame->setStatusText(text, STATUS_FIELD_NAVIGATION);
}

void QsEditor::rotateCamera(float dx, float dy, bool freeLook)
{
    // While walking, turn input steers the walker, not the camera.
    if (firstPerson.active)
    {
        firstPerson.yawIncrement = dx * FirstPersonNavigator::TURN_SCALE;
        firstPerson.pitchIncrement = dy * FirstPersonNavigator::TURN_SCALE;
        return;
    }
    Camera* camera = getActiveCamera();
    if (camera == nullptr)
        return;
    const float yaw = editorSettings.rotationSpeed * dx;
    const float pitch = editorSettings.rotationSpeed * dy;
    if (!editorSettings.framedRotate || freeLook)
        camera->rotateYawPitch(yaw, pitch);
    else
        camera->orbitAroundPoint(yaw, pitch, orbitPivot);
    modified = true;
}

void QsEditor::panCamera(float dx, float dy)
{
    Camera* camera = getActiveCamera();
    if (camera == nullptr)
        return;
    const float speed = editorSettings.navigationSpeed;
    if (editorSettings.framedRotate)
    {
        const Matrix4x4& world = ScenegraphNode::getWorldMatrix(camera);
        orbitPivot = orbitPivot + (world.getRow(0) * dx + world.getRow(1) * dy) * speed;
    }
    if (camera->hasFlags(ScenegraphNode::FLAG_COMPONENTS_STALE))
        ScenegraphNode::updateTransformComponents(camera);
    const Matrix4x4& local = camera->getLocalMatrix();
    camera->setTranslation(camera->getTranslation() + (local.getRow(0) * dx + local.getRow(1) * dy) * speed);
    camera->updateLocalMatrix();
    modified = true;
}

void QsEditor::moveCameraForward(float distance)
{
    Camera* camera = getActiveCamera();
    if (camera == nullptr)
        return;
    if (camera->hasFlags(ScenegraphNode::FLAG_COMPONENTS_STALE))
        ScenegraphNode::updateTransformComponents(camera);
    const Matrix4x4& local = camera->getLocalMatrix();
    camera->setTranslation(camera->getTranslation() + local.getRow(2) * (distance * editorSettings.navigationSpeed));
    camera->updateLocalMatrix();
    modified = true;
}

void QsEditor::runScriptCode(const char* code, const char* chunkName, const char* environment)
{
    namespace flags = EditorUpdateFlags;
    LuauScriptSystem* scripts = EngineServices::getInstance().scriptSystem;
    if (code != nullptr && scripts != nullptr)
    {
        const std::string buffer(code);
        std::vector<ScriptDebugVariable> results;
        scripts->executeString(buffer.c_str(), buffer.size(), chunkName != nullptr ? chunkName : "",
                               environment, results);
        if (!results.empty())
        {
            const std::string formatted = ScriptDebugValue::formatList(results);
            if (!formatted.empty())
                Log::getInstance().dispatchPrint(formatted.c_str(), static_cast<uint32_t>(formatted.size()));
            for (ScriptDebugVariable& result : results)
                ScriptDebugVariable::free(result, true);
        }
    }
    clearUndoHistory();
    revalidateSelection();
    updateViews(flags::ALL_PANELS);
}
