#include "app/editor/commands/CreateCommand.h"

#include <memory>
#include <string>

#include "app/editor/commands/PrimitiveShapes.h"
#include "app/editor/commands/SceneEditUtil.h"
#include "app/editor/core/QsEditor.h"
#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/SplineSurfaceGeometry.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/SplineSurface.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/TextTranslator.h"

namespace create_command_detail
{
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

CreateCommand::HeightManipulatorFactory gHeightManipulatorFactory = nullptr;

const char* const KIND_KEYS[] = {"Create Transform Group", "Create Light Source", "Create Camera",
                                 "Create Audio Source",    "Create Spline",       "Create Spline Surface",
                                 "Cube",                   "Plane",               "Cylinder",
                                 "Sphere",                 "Pyramid",             "Cone",
                                 "Note",                   "PP Height Manipulator"};
constexpr int32_t KIND_COUNT = static_cast<int32_t>(sizeof(KIND_KEYS) / sizeof(KIND_KEYS[0]));

ScenegraphNode* buildLight()
{
    auto* light = new LightSource("light", LightSource::TYPE_DIRECTIONAL, Vector3(1.0f, 1.0f, 1.0f), 1, 1, 1, 0.0012f,
                                  2.0f, 0.0005f, 1024, 500.0f, 60.0f, 5.0f, 1000.0f, 200.0f, 5, 0.9f, 0, 1.0f, 60.0f);
    light->setRotation(Vector3(-40.0f * DEGREES_TO_RADIANS, 0.0f, -30.0f * DEGREES_TO_RADIANS));
    return light;
}

ScenegraphNode* buildAudioSource(const std::string& fileName)
{
    std::string name;
    getPathFileName(convertToSlashes(fileName.c_str()), name, false);
    return new AudioSource(name.c_str(), fileName.c_str(), 100.0f, 30.0f, 1.0f, 0, 0);
}

ScenegraphNode* buildSpline()
{
    const float points[9] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f};
    auto spline = std::make_unique<CubicSpline>(0);
    spline->setControlPoints(3, points);
    auto* geometry = new SplineGeometry("splineGeometry", std::move(spline));
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(geometry, Streamable::MODE_SYNCHRONOUS);
    auto* shape = new QsShape("spline", geometry);
    // As the scene loader gives curves: the default spline material in each of the curve's slots.
    const uint32_t slots = geometry->getNumMaterialSlots(2);
    geometry->release();
    for (uint32_t slot = 0; slot < slots; ++slot)
    {
        QsMaterial* material = MaterialManager::getInstance().getDefaultSplineMaterial(Streamable::MODE_SYNCHRONOUS);
        shape->addMaterial(material);
        if (material != nullptr)
            material->release();
    }
    return shape;
}

ScenegraphNode* buildSplineSurface()
{
    float points[27];
    for (uint32_t row = 0; row < 3; ++row)
    {
        for (uint32_t column = 0; column < 3; ++column)
        {
            float* point = points + 3 * (row * 3 + column);
            point[0] = static_cast<float>(column);
            point[1] = 0.0f;
            point[2] = static_cast<float>(row);
        }
    }
    auto surface = std::make_unique<SplineSurface>();
    surface->setControlPoints(3, 3, points);
    std::unique_ptr<IndexedTriangleSet> set = surface->tessellate();
    auto* geometry = new SplineSurfaceGeometry("splineSurfaceGeometry", std::move(surface), std::move(set));
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(geometry, Streamable::MODE_SYNCHRONOUS);
    auto* shape = new QsShape("splineSurface", geometry);
    geometry->release();
    QsMaterial* material = MaterialManager::getInstance().getDefaultMaterial();
    shape->addMaterial(material);
    if (material != nullptr)
        material->release();
    return shape;
}

ScenegraphNode* buildPrimitive(int32_t primitive)
{
    const PrimitiveMesh mesh = PrimitiveShapes::buildMesh(primitive);
    return createPrimitiveShape(mesh.positions.data(), mesh.getVertexCount(), mesh.normals.data(), mesh.uvs.data(),
                                mesh.indices.data(), mesh.getTriangleCount(), PrimitiveShapes::getName(primitive));
}

ScenegraphNode* buildHeightManipulator(const std::string& fileName)
{
    if (gHeightManipulatorFactory == nullptr)
    {
        Log::getInstance().printError("Error: Can't create height manipulator from '%s'.\n", fileName.c_str());
        return nullptr;
    }
    return gHeightManipulatorFactory(fileName.c_str());
}
} // namespace create_command_detail

void CreateCommand::setHeightManipulatorFactory(HeightManipulatorFactory factory)
{
    create_command_detail::gHeightManipulatorFactory = factory;
}

const char* CreateCommand::getKindKey(int32_t kind)
{
    using namespace create_command_detail;
    return kind >= 0 && kind < KIND_COUNT ? KIND_KEYS[kind] : "Create Unknown";
}

CreateCommand::CreateCommand(QsEditor* editor, int32_t kind, ScenegraphNode* parent, const AttributeValue& value,
                             uint32_t executeMask)
    : IEditorCommand(TextTranslator::getInstance().translate(getKindKey(kind)), executeMask, UNDO_REDO_MASK),
      editor(editor), kind(kind), parent(parent)
{
    // Only the text is used; a payload stays with whoever made the value.
    parameter.type = value.type;
    parameter.stringValue = value.stringValue;
}

CreateCommand::~CreateCommand()
{
    if (node != nullptr && (held || !attached))
        SceneEditUtil::destroyDetached(node);
}

ScenegraphNode* CreateCommand::buildNode() const
{
    using namespace create_command_detail;
    switch (kind)
    {
    case KIND_TRANSFORM_GROUP:
        return new TransformGroup("transform");
    case KIND_LIGHT:
        return buildLight();
    case KIND_CAMERA:
        return new Camera("camera", 60.0f * DEGREES_TO_RADIANS, 0.1f, 1000.0f, false, 1.0f);
    case KIND_AUDIO_SOURCE:
        return buildAudioSource(parameter.stringValue);
    case KIND_SPLINE:
        return buildSpline();
    case KIND_SPLINE_SURFACE:
        return buildSplineSurface();
    case KIND_CUBE:
    case KIND_PLANE:
    case KIND_CYLINDER:
    case KIND_SPHERE:
    case KIND_PYRAMID:
    case KIND_CONE:
        return buildPrimitive(kind - KIND_CUBE);
    case KIND_NOTE:
        return new NoteNode("note", Streamable::MODE_SYNCHRONOUS);
    case KIND_HEIGHT_MANIPULATOR:
        return buildHeightManipulator(parameter.stringValue);
    default:
        return nullptr;
    }
}

bool CreateCommand::execute()
{
    if (node == nullptr)
        node = buildNode();
    if (node == nullptr || parent == nullptr)
        return true;
    parent->insertChild(node, Node::APPEND);
    if (held)
        SceneEditUtil::setNotesListed(node, true);
    held = false;
    attached = true;
    if (editor != nullptr)
    {
        editor->clearSelection();
        editor->addToSelection(node, true);
        editor->onSelectionChanged(true, false);
    }
    return true;
}

void CreateCommand::undo()
{
    if (node == nullptr)
        return;
    Node* current = node->getParent();
    if (current == nullptr)
        return;
    const int32_t index = current->getChildIndex(node);
    if (index >= 0)
        current->removeChildAt(static_cast<uint32_t>(index), false);
    SceneEditUtil::setNotesListed(node, false);
    held = true;
}

uint64_t CreateCommand::getMemorySize() const
{
    return 128 + parameter.stringValue.size();
}
