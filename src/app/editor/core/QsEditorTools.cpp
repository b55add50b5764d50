// The editor core's tools behind the file toolbar (the text editor on the scene file, texture and
// shader reloads) and its statistics pages.
#include <string>
#include <unordered_set>
#include <vector>

#include <cmath>

#include "app/editor/commands/ViewportCommand.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "app/editor/core/SelectionCommand.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/util/EditorFileUtil.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/misc/Spline.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/ProfilerStats.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/io/ExternalProcess.h"
#include "base/misc/Entity.h"
#include "base/misc/EntityManager.h"
#include "base/misc/Log.h"
#include "base/misc/Resource.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/StatsOverlay.h"
#include "base/misc/TextTranslator.h"

namespace qs_editor_tools_detail
{
const char* tr(const char* text)
{
    return TextTranslator::getInstance().translate(text);
}

// The spline of the node when it is a shape with spline geometry, else none.
Spline* splineOf(ScenegraphNode* node)
{
    if (node == nullptr || !node->isOfType(EntityType::QsShape))
        return nullptr;
    Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
    if (geometry == nullptr || !geometry->isOfType(EntityType::SplineGeometry))
        return nullptr;
    return static_cast<SplineGeometry*>(geometry)->getSpline();
}

bool hasPointGeometry(ScenegraphNode* node)
{
    if (node == nullptr || !node->isOfType(EntityType::QsShape))
        return false;
    Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
    return geometry != nullptr &&
           geometry->isOfType(EntityType::SplineGeometry | EntityType::SplineSurfaceGeometry);
}

void reloadOne(Resource* resource)
{
    if (resource->reload())
        Log::getInstance().print("Reloaded: %s\n", resource->getName().c_str());
    else
        Log::getInstance().printWarning("Failed to reload: %s\n", resource->getName().c_str());
}
} // namespace qs_editor_tools_detail

void QsEditor::openInTextEditor()
{
    namespace detail = qs_editor_tools_detail;
    auto error = [this](const char* text) {
        if (frame != nullptr)
            frame->showMessageDialog(detail::tr("Error"), detail::tr(text),
                                     IEditorFrame::STYLE_OK | IEditorFrame::STYLE_ICON_ERROR);
        else
            Log::getInstance().printError("%s\n", detail::tr(text));
    };
    const std::string& program = editorSettings.textEditor;
    if (program.empty())
    {
        error("No Text Editor defined. Check your program preferences.");
        return;
    }
    if (!hasFileName)
    {
        error("i3D filename invalid.");
        return;
    }
    // The scene path is one element of the argument vector, so no quoting is needed for blanks.
    ExternalProcess process;
    if (!process.start(program.c_str(), std::vector<std::string>{sceneFileName}, nullptr, 0))
        error("Can't launch Text Editor. Check your program preferences.");
}

void QsEditor::reloadTextures(bool all)
{
    namespace detail = qs_editor_tools_detail;
    if (all)
    {
        std::vector<Resource*> resources;
        gResourceManager.getAllResources(resources);
        for (Resource* resource : resources)
        {
            if (resource->getTypeId() == Resource::TYPE_TEXTURE)
                detail::reloadOne(resource);
        }
    }
    else
    {
        // A texture that several selected nodes share is reloaded once.
        std::unordered_set<Texture*> textures;
        for (ScenegraphNode* node : selectedNodes)
            EditorUtil::collectUsedTextures(node, true, textures);
        for (Texture* texture : textures)
            detail::reloadOne(texture);
    }
    std::vector<Entity*> materials;
    EntityManager::getInstance().getEntitiesByType(EntityType::QsMaterial, materials);
    for (Entity* entity : materials)
        static_cast<QsMaterial*>(entity)->validateTextures(1);
    if (!playing)
        refreshViewportCanvas();
}

void QsEditor::reloadAllShaders()
{
    MaterialManager& manager = MaterialManager::getInstance();
    std::vector<CustomShader*> shaders;
    manager.getCustomShaders(shaders);
    for (CustomShader* shader : shaders)
    {
        std::vector<QsMaterial*> materials;
        manager.refreshCustomShaderMaterials(shader, materials);
    }
    updateViews(EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_MATERIAL_PANEL);
}

void QsEditor::registerStatsPages()
{
    if (!statsPages.empty())
        return;
    statsPages.push_back(std::make_unique<ProfilerStats>());
    for (const std::unique_ptr<StatsOverlay>& page : statsPages)
        StatsOverlay::getRegisteredOverlays().add(page.get(), 0);
}

void QsEditor::showNextStatsPage(bool forward)
{
    StatsOverlayList& pages = StatsOverlay::getRegisteredOverlays();
    if (forward)
        pages.showNext();
    else
        pages.showPrevious();
    // A running update loop draws the new page with its next frame.
    if (!playing)
        refreshViewportCanvas();
}

void QsEditor::setWireframe(bool on)
{
    if (sceneRenderer != nullptr)
        sceneRenderer->setWireframe(on);
    if (frame != nullptr)
        frame->setShadedMode(on);
}

void QsEditor::toggleTerrainWireframe()
{
    const bool on = !editorSettings.showTerrainWireframe;
    editorSettings.showTerrainWireframe = on;
    if (on)
        findSceneTerrain();
    else
        sceneTerrain = nullptr;
    if (frame != nullptr)
        frame->setMenuCheck(ID_SHOW_TERRAIN_WIREFRAME, on);
    if (!playing)
        refreshViewportCanvas();
}

void QsEditor::moveSelectionToCamera()
{
    if (selectedNodes.empty())
        return;
    Node* target = selectedNodes.front();
    while (target != nullptr && !target->isOfType(EntityType::TransformGroup))
        target = target->getParent();
    Camera* camera = getActiveCamera();
    if (target == nullptr || camera == nullptr)
        return;
    TransformGroup* node = static_cast<TransformGroup*>(target);
    ScenegraphNode::updateWorldTransform(camera);
    // The camera's placement in the node's parent space.
    Matrix4x4 parentInverse;
    if (Node* parent = node->getParent(); parent != nullptr && parent->isOfType(EntityType::ScenegraphNode))
    {
        auto* parentNode = static_cast<ScenegraphNode*>(parent);
        ScenegraphNode::updateWorldTransform(parentNode);
        MathUtil::invertAffineMatrix4x4(parentInverse, ScenegraphNode::getWorldMatrix(parentNode));
    }
    Matrix4x4 m;
    Matrix4x4::multiplyAffine(m, parentInverse, ScenegraphNode::getWorldMatrix(camera));
    const Vector3 translation(m.m[3][0], m.m[3][1], m.m[3][2]);
    const float s = -m.m[0][2];
    float c = 0.0f;
    float x = 0.0f;
    float z = 0.0f;
    if (1.0f - s * s > 1e-5f)
    {
        c = std::sqrt(1.0f - s * s);
        x = std::atan2(m.m[1][2] / c, m.m[2][2] / c);
        z = std::atan2(m.m[0][1] / c, m.m[0][0] / c);
    }
    else
    {
        // Looking straight up or down: the roll goes into x.
        x = std::atan2(-m.m[2][1], m.m[1][1]);
    }
    const Vector3 rotation(x, std::atan2(s, c), z);
    constexpr uint32_t MASK = EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_ATTRIBUTES;
    // Two undo steps; either is dropped when it changes nothing.
    executeCommand(std::make_unique<ViewportCommand>(
                       ViewportCommand::KIND_TRANSLATION, node,
                       ViewportCommand::readComponent(node, ViewportCommand::KIND_TRANSLATION), translation, MASK),
                   false);
    executeCommand(std::make_unique<ViewportCommand>(ViewportCommand::KIND_ROTATION, node,
                                                     ViewportCommand::readComponent(node, ViewportCommand::KIND_ROTATION),
                                                     rotation, MASK),
                   false);
}

void QsEditor::selectFirstSplinePoint()
{
    namespace detail = qs_editor_tools_detail;
    if (selectedNodes.size() != 1 || !selectedSplinePoints.empty() || !detail::hasPointGeometry(selectedNodes[0]))
        return;
    const std::vector<ScenegraphNode*> nodes = selectedNodes;
    constexpr uint32_t MASK = EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_ATTRIBUTES;
    executeCommand(std::make_unique<SelectionCommand>(this, nodes, selectedSplinePoints, splinePointsAreEditPoints,
                                                      nodes, std::vector<uint32_t>{0}, splinePointsAreEditPoints, MASK,
                                                      MASK),
                   false);
}

void QsEditor::selectLastSplinePoint()
{
    namespace detail = qs_editor_tools_detail;
    ScenegraphNode* node = getSplinePointSelectionNode();
    Spline* spline = detail::splineOf(node);
    if (spline == nullptr || spline->getNumControlPoints() == 0)
        return;
    const std::vector<ScenegraphNode*> nodes = selectedNodes;
    constexpr uint32_t MASK = EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_ATTRIBUTES;
    executeCommand(std::make_unique<SelectionCommand>(this, nodes, selectedSplinePoints, splinePointsAreEditPoints,
                                                      nodes, std::vector<uint32_t>{spline->getNumControlPoints() - 1},
                                                      splinePointsAreEditPoints, MASK, MASK),
                   false);
}

void QsEditor::selectNextSplinePoint(int32_t step)
{
    namespace detail = qs_editor_tools_detail;
    Spline* spline = detail::splineOf(getSplinePointSelectionNode());
    if (spline == nullptr || spline->getNumControlPoints() == 0)
    {
        selectFirstSplinePoint();
        return;
    }
    const int64_t count = spline->getNumControlPoints();
    const int64_t next = ((static_cast<int64_t>(selectedSplinePoints.back()) + step) % count + count) % count;
    const std::vector<ScenegraphNode*> nodes = selectedNodes;
    constexpr uint32_t MASK = EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_ATTRIBUTES;
    executeCommand(std::make_unique<SelectionCommand>(this, nodes, selectedSplinePoints, splinePointsAreEditPoints,
                                                      nodes, std::vector<uint32_t>{static_cast<uint32_t>(next)},
                                                      splinePointsAreEditPoints, MASK, MASK),
                   false);
}
