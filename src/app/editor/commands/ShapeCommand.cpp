#include "app/editor/commands/ShapeCommand.h"

#include <algorithm>

#include "app/editor/commands/CommandFields.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/Entity.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"
#include "base/misc/TextTranslator.h"
#include "base/misc/TriangleSetBuilder.h"

namespace shape_command_detail
{
using command_fields::FieldInfo;

constexpr uint32_t VIEW = command_fields::VIEW;
constexpr uint32_t VIEW_ATTRIBUTES = command_fields::VIEW_ATTRIBUTES;
constexpr uint32_t ATTRIBUTES = EditorUpdateFlags::UPDATE_ATTRIBUTES;
constexpr int32_t P = AttributeValue::TYPE_POINTER;
constexpr int32_t F = AttributeValue::TYPE_FLOAT;

constexpr FieldInfo FIELDS[ShapeCommand::FIELD_COUNT] = {
    {"Shape Cast Shadowmap ", P, VIEW, VIEW_ATTRIBUTES},
    {"Shape Receive Shadowmap ", P, VIEW, VIEW_ATTRIBUTES},
    {"Shape Non Renderable ", P, VIEW, VIEW_ATTRIBUTES},
    {"Shape Build Nav Mesh Mask", AttributeValue::TYPE_UNSIGNED_INTEGER, 0, ATTRIBUTES},
    {"Shape Decal Layer", AttributeValue::TYPE_INTEGER, 0, ATTRIBUTES},
    {"Distance Blending", P, VIEW, VIEW_ATTRIBUTES},
    {"Rendered in Viewports", P, VIEW, VIEW_ATTRIBUTES},
    {"Occluder", P, VIEW, VIEW_ATTRIBUTES},
    {"Terrain Decal", P, VIEW, VIEW_ATTRIBUTES},
    {"CPU Mesh", P, VIEW, VIEW_ATTRIBUTES},
    {"Tangents", P, VIEW, VIEW_ATTRIBUTES},
    {"Double Sided", P, VIEW, VIEW_ATTRIBUTES},
    {"Bounding Volume Radius", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Bounding Volume Center X", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Bounding Volume Center Y", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Bounding Volume Center Z", F, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Recompute Bounding Volume", P, VIEW_ATTRIBUTES, VIEW_ATTRIBUTES},
    {"Change Spline Type", AttributeValue::TYPE_STRING, VIEW, VIEW_ATTRIBUTES},
    {"Material Holder", P, VIEW, VIEW_ATTRIBUTES},
    {"Vertex Compression Range", AttributeValue::TYPE_STRING, VIEW, VIEW_ATTRIBUTES},
};

bool isKnownField(int32_t fieldId)
{
    return fieldId >= 0 && fieldId < ShapeCommand::FIELD_COUNT;
}

// The shape flag of a switch field, 0 for the other fields.
uint32_t switchBit(int32_t fieldId)
{
    switch (fieldId)
    {
    case ShapeCommand::FIELD_CAST_SHADOW_MAP:
        return QsShape::SHAPE_CASTS_SHADOWS;
    case ShapeCommand::FIELD_RECEIVE_SHADOW_MAP:
        return QsShape::SHAPE_RECEIVES_SHADOWS;
    case ShapeCommand::FIELD_NON_RENDERABLE:
        return QsShape::SHAPE_NON_RENDERABLE;
    case ShapeCommand::FIELD_DISTANCE_BLENDING:
        return QsShape::SHAPE_DISTANCE_BLENDING;
    case ShapeCommand::FIELD_RENDERED_IN_VIEWPORTS:
        return QsShape::SHAPE_RENDERED_IN_VIEWPORTS;
    case ShapeCommand::FIELD_OCCLUDER:
        return QsShape::SHAPE_OCCLUDER;
    case ShapeCommand::FIELD_TERRAIN_DECAL:
        return QsShape::SHAPE_TERRAIN_DECAL;
    case ShapeCommand::FIELD_DOUBLE_SIDED:
        return QsShape::SHAPE_DOUBLE_SIDED;
    case ShapeCommand::FIELD_MATERIAL_HOLDER:
        return QsShape::SHAPE_MATERIAL_HOLDER;
    default:
        return 0;
    }
}

constexpr uint32_t NAV_MESH_SHIFT = 14;
constexpr uint32_t DECAL_LAYER_SHIFT = 22;

// The mesh geometry of a shape when it is a triangle-set geometry with a triangle set.
IndexedTriangleSetGeometry* meshOf(QsShape* shape)
{
    Geometry* geometry = shape->getGeometry();
    if (geometry == nullptr || (geometry->getGeometryFlags() & Geometry::FLAG_INDEXED_TRIANGLES) == 0 ||
        geometry->getTriangleSet() == nullptr)
        return nullptr;
    return dynamic_cast<IndexedTriangleSetGeometry*>(geometry);
}

SplineGeometry* splineGeometryOf(QsShape* shape)
{
    Geometry* geometry = shape->getGeometry();
    if (geometry == nullptr || !geometry->isOfType(EntityType::SplineGeometry))
        return nullptr;
    auto* splineGeometry = static_cast<SplineGeometry*>(geometry);
    return splineGeometry->getSpline() != nullptr ? splineGeometry : nullptr;
}

// Spline kinds as captured: 0 none, 1 linear, 2 cubic.
constexpr float SPLINE_NONE = 0.0f;
constexpr float SPLINE_LINEAR = 1.0f;
constexpr float SPLINE_CUBIC = 2.0f;

float splineKind(QsShape* shape)
{
    SplineGeometry* geometry = splineGeometryOf(shape);
    if (geometry == nullptr)
        return SPLINE_NONE;
    if (dynamic_cast<CubicSpline*>(geometry->getSpline()) != nullptr)
        return SPLINE_CUBIC;
    if (dynamic_cast<LinearSpline*>(geometry->getSpline()) != nullptr)
        return SPLINE_LINEAR;
    return SPLINE_NONE;
}

// Rebuilds the shape's spline as the other kind from its own points (without the pads a spline
// keeps around them) and its named per-point attributes. False when the shape has no spline or
// already is of that kind.
bool convertSpline(QsShape* shape, float kind)
{
    SplineGeometry* geometry = splineGeometryOf(shape);
    const float current = splineKind(shape);
    if (geometry == nullptr || current == SPLINE_NONE || kind == SPLINE_NONE || current == kind)
        return false;
    const Spline& old = *geometry->getSpline();
    const int32_t closed = old.isClosed() ? 1 : 0;
    std::unique_ptr<Spline> fresh;
    if (kind == SPLINE_LINEAR)
        fresh = std::make_unique<LinearSpline>(closed);
    else
        fresh = std::make_unique<CubicSpline>(closed);
    const uint32_t count = old.getNumControlPoints();
    std::vector<float> points(3 * static_cast<size_t>(count));
    for (uint32_t i = 0; i < count; ++i)
    {
        Vector3 p;
        old.getControlPoint(i, p);
        points[3 * i] = p.x;
        points[3 * i + 1] = p.y;
        points[3 * i + 2] = p.z;
    }
    fresh->setControlPoints(count, points.data());
    std::vector<float> values(count);
    for (uint32_t a = 0; a < old.getNumAttributes(); ++a)
    {
        const uint32_t index = fresh->addAttribute(old.getAttributeName(a));
        for (uint32_t i = 0; i < count; ++i)
            values[i] = old.getAttributeValueAtPoint(a, i);
        fresh->setAttributeValues(index, values.data(), count);
    }
    fresh->update();
    fresh->updateAttributes();
    geometry->replaceSpline(std::move(fresh));
    shape->onBoundingVolumeDirty();
    return true;
}

void setCompressionRange(QsShape* shape, float range)
{
    IndexedTriangleSetGeometry* mesh = meshOf(shape);
    if (mesh == nullptr || mesh->getTriangleSet()->mVertexCompressionRange == range)
        return;
    // A mesh whose CPU arrays were dropped after upload could not be uploaded again: it would
    // vanish from the viewport, so its range stays.
    if (!mesh->getTriangleSet()->mPositions)
        return;
    mesh->getTriangleSet()->mVertexCompressionRange = range;
    mesh->uploadAgain();
}

// Rebuilds the mesh with or without tangents, welding equal vertices.
void rebuildTangents(IndexedTriangleSetGeometry* mesh, bool on)
{
    const IndexedTriangleSet& old = *mesh->getTriangleSet();
    // A mesh whose CPU arrays were dropped after upload cannot be rebuilt.
    if (!old.mPositions || (old.mNumIndices != 0 && old.getIndexData() == nullptr))
        return;
    const uint32_t flags =
        on ? (old.mAttributeFlags | TriangleSet::ATTR_TANGENT) : (old.mAttributeFlags & ~TriangleSet::ATTR_TANGENT);
    TriangleSetBuilder builder(flags);
    builder.addTriangleSet(old);
    if (on)
    {
        builder.splitVertices();
        builder.computeTangents();
    }
    builder.mergeVertices();
    std::unique_ptr<IndexedTriangleSet> rebuilt = builder.createIndexedTriangleSet();
    if (!rebuilt)
        return;
    rebuilt->mMeshUsage |= old.mMeshUsage;
    rebuilt->mVertexCompressionRange = old.mVertexCompressionRange;
    mesh->replaceTriangleSet(std::move(rebuilt));
    mesh->uploadAgain();
}
} // namespace shape_command_detail

BoundingVolumePayload::BoundingVolumePayload(std::unique_ptr<BoundingVolume> volume) : volume(std::move(volume)) {}

BoundingVolumePayload::~BoundingVolumePayload() = default;

ShapeCommand::ShapeCommand(int32_t fieldId, QsShape* shape, const AttributeValue& value, uint32_t executeMask,
                           uint32_t undoRedoMask)
    : ValueCommand(TextTranslator::getInstance().translate(getFieldKey(fieldId)), executeMask, undoRedoMask),
      fieldId(fieldId), shape(shape)
{
    newValue = value;
}

ShapeCommand::~ShapeCommand() = default;

const char* ShapeCommand::getFieldKey(int32_t fieldId)
{
    return shape_command_detail::isKnownField(fieldId) ? shape_command_detail::FIELDS[fieldId].key : "Shape Unknown";
}

bool ShapeCommand::isByteField(int32_t fieldId)
{
    return shape_command_detail::switchBit(fieldId) != 0 || fieldId == FIELD_CPU_MESH || fieldId == FIELD_TANGENTS;
}

std::unique_ptr<ShapeCommand> ShapeCommand::createPrototype(int32_t fieldId)
{
    if (!shape_command_detail::isKnownField(fieldId))
        return nullptr;
    const shape_command_detail::FieldInfo& field = shape_command_detail::FIELDS[fieldId];
    return std::make_unique<ShapeCommand>(fieldId, nullptr, AttributeValue::ofType(field.valueType), field.executeMask,
                                          field.undoRedoMask);
}

std::unique_ptr<ValueCommand> ShapeCommand::createForNodes(const AttributeValue& value,
                                                           const std::vector<ScenegraphNode*>& nodes) const
{
    if (nodes.empty())
        return nullptr;
    std::vector<QsShape*> targets;
    if (!command_fields::castNodes(nodes, EntityType::QsShape, targets))
        return nullptr;
    auto command = std::make_unique<ShapeCommand>(fieldId, nullptr, value, executeMask, undoRedoMask);
    command->shapes = std::move(targets);
    return command;
}

std::unique_ptr<ValueCommand> ShapeCommand::createForNode(const AttributeValue& value, ScenegraphNode* node) const
{
    if (node == nullptr || !node->isOfType(EntityType::QsShape))
        return nullptr;
    return std::make_unique<ShapeCommand>(fieldId, static_cast<QsShape*>(node), value, executeMask, undoRedoMask);
}

std::vector<QsShape*> ShapeCommand::getTargets() const
{
    if (shape != nullptr)
        return {shape};
    return shapes;
}

void ShapeCommand::applyValue(AttributeValue& previous, const AttributeValue& value, bool isUndo)
{
    const std::vector<QsShape*> targets = getTargets();
    if (targets.empty() || !shape_command_detail::isKnownField(fieldId))
        return;
    if (isByteField(fieldId))
    {
        applyBytes(targets, previous, value);
        return;
    }
    if (isUndo)
    {
        restore(targets);
        return;
    }
    if (!captured)
        capture(targets);
    if (fieldId == FIELD_SPLINE_TYPE)
        previous.stringValue = value.stringValue;
    if (fieldId == FIELD_RECOMPUTE_BOUNDING_VOLUME)
    {
        // The previous value is the volume the first shape had.
        const BoundingVolume* first = capturedVolumes.empty() ? nullptr : capturedVolumes.front().get();
        previous.pointerValue = new BoundingVolumePayload(first != nullptr ? first->clone() : nullptr);
    }
    for (size_t i = 0; i < targets.size(); ++i)
        applyToShape(targets[i], previous, value, i == 0);
    if (fieldId == FIELD_SPLINE_TYPE)
        executeMask |= EditorUpdateFlags::UPDATE_ATTRIBUTES | EditorUpdateFlags::UPDATE_SPLINE_POINT_KIND;
}

void ShapeCommand::applyBytes(const std::vector<QsShape*>& targets, AttributeValue& previous,
                              const AttributeValue& value)
{
    const AttributeArray* values = value.getArray();
    if (values == nullptr || values->bytes.size() < targets.size())
    {
        Log::getInstance().printError("Error: Attribute '%s' needs %zu values for %zu nodes but got %zu.\n",
                                      getFieldKey(fieldId), targets.size(), targets.size(),
                                      values == nullptr ? size_t(0) : values->bytes.size());
        return;
    }
    if (oldValue.pointerValue == nullptr)
    {
        auto capture = std::make_unique<AttributeArray>();
        const uint32_t bit = shape_command_detail::switchBit(fieldId);
        for (QsShape* target : targets)
        {
            bool on = false;
            if (bit != 0)
                on = (target->getShapeFlags() & bit) != 0;
            else if (fieldId == FIELD_CPU_MESH)
                on = target->getGeometry() != nullptr && target->getGeometry()->getTriangleSet() != nullptr &&
                     (target->getGeometry()->getTriangleSet()->mMeshUsage & MESH_USAGE_CPU_COPY) != 0;
            else if (IndexedTriangleSetGeometry* mesh = shape_command_detail::meshOf(target))
                on = (mesh->getTriangleSet()->mAttributeFlags & TriangleSet::ATTR_TANGENT) != 0;
            capture->bytes.push_back(on ? 1 : 0);
        }
        previous.pointerValue = capture.release();
    }
    else
    {
        previous.pointerValue = oldValue.pointerValue;
    }
    const uint32_t bit = shape_command_detail::switchBit(fieldId);
    for (size_t i = 0; i < targets.size(); ++i)
    {
        QsShape* target = targets[i];
        const bool on = values->bytes[i] != 0;
        if (bit != 0)
        {
            const uint32_t flags = target->getShapeFlags();
            target->setShapeFlags(on ? (flags | bit) : (flags & ~bit));
        }
        else if (fieldId == FIELD_CPU_MESH)
        {
            Geometry* geometry = target->getGeometry();
            IndexedTriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
            if (set != nullptr)
                set->mMeshUsage = on ? (set->mMeshUsage | MESH_USAGE_CPU_COPY) : (set->mMeshUsage & ~MESH_USAGE_CPU_COPY);
        }
        else if (IndexedTriangleSetGeometry* mesh = shape_command_detail::meshOf(target))
        {
            shape_command_detail::rebuildTangents(mesh, on);
        }
    }
}

void ShapeCommand::capture(const std::vector<QsShape*>& targets)
{
    captured = true;
    for (QsShape* target : targets)
    {
        const uint32_t flags = target->getShapeFlags();
        Geometry* geometry = target->getGeometry();
        const BoundingVolume* volume = geometry != nullptr ? geometry->getBoundingVolume() : nullptr;
        const BoundingSphere* sphere =
            volume != nullptr && volume->getKind() == BoundingVolume::KIND_SPHERE ? static_cast<const BoundingSphere*>(volume) : nullptr;
        float number = 0.0f;
        switch (fieldId)
        {
        case FIELD_NAV_MESH_MASK:
            number = static_cast<float>((flags & QsShape::SHAPE_NAV_MESH_MASK) >> shape_command_detail::NAV_MESH_SHIFT);
            break;
        case FIELD_DECAL_LAYER:
            number = static_cast<float>((flags & QsShape::SHAPE_DECAL_LAYER) >> shape_command_detail::DECAL_LAYER_SHIFT);
            break;
        case FIELD_BOUNDING_RADIUS:
            number = sphere != nullptr ? sphere->mRadius : 0.0f;
            break;
        case FIELD_BOUNDING_CENTER_X:
        case FIELD_BOUNDING_CENTER_Y:
        case FIELD_BOUNDING_CENTER_Z:
            number = sphere != nullptr ? sphere->mCentre[fieldId - FIELD_BOUNDING_CENTER_X] : 0.0f;
            break;
        case FIELD_RECOMPUTE_BOUNDING_VOLUME:
            capturedVolumes.push_back(volume != nullptr ? volume->clone() : nullptr);
            break;
        case FIELD_SPLINE_TYPE:
            number = shape_command_detail::splineKind(target);
            break;
        case FIELD_VERTEX_COMPRESSION_RANGE:
        {
            IndexedTriangleSetGeometry* mesh = shape_command_detail::meshOf(target);
            number = mesh != nullptr ? mesh->getTriangleSet()->mVertexCompressionRange : 0.0f;
            break;
        }
        default:
            break;
        }
        capturedNumbers.push_back(number);
    }
}

void ShapeCommand::restore(const std::vector<QsShape*>& targets)
{
    if (!captured)
        return;
    for (size_t i = 0; i < targets.size() && i < capturedNumbers.size(); ++i)
    {
        QsShape* target = targets[i];
        const float number = capturedNumbers[i];
        switch (fieldId)
        {
        case FIELD_RECOMPUTE_BOUNDING_VOLUME:
            if (i < capturedVolumes.size() && capturedVolumes[i] && target->getGeometry() != nullptr)
            {
                target->getGeometry()->setBoundingVolume(capturedVolumes[i]->clone());
                target->onBoundingVolumeDirty();
            }
            break;
        case FIELD_SPLINE_TYPE:
            shape_command_detail::convertSpline(target, number);
            break;
        case FIELD_VERTEX_COMPRESSION_RANGE:
            shape_command_detail::setCompressionRange(target, number);
            break;
        default:
        {
            AttributeValue scratch = AttributeValue::makeFloat(number);
            scratch.intValue = static_cast<uint32_t>(number);
            applyToShape(target, scratch, scratch, false);
            break;
        }
        }
    }
}

void ShapeCommand::applyToShape(QsShape* target, AttributeValue& previous, const AttributeValue& value, bool first)
{
    const uint32_t flags = target->getShapeFlags();
    Geometry* geometry = target->getGeometry();
    switch (fieldId)
    {
    case FIELD_NAV_MESH_MASK:
        if (first)
            previous.intValue = (flags & QsShape::SHAPE_NAV_MESH_MASK) >> shape_command_detail::NAV_MESH_SHIFT;
        target->setShapeFlags((flags & ~QsShape::SHAPE_NAV_MESH_MASK) |
                              ((value.intValue & 0xFFu) << shape_command_detail::NAV_MESH_SHIFT));
        break;
    case FIELD_DECAL_LAYER:
        if (first)
            previous.intValue = (flags & QsShape::SHAPE_DECAL_LAYER) >> shape_command_detail::DECAL_LAYER_SHIFT;
        target->setShapeFlags((flags & ~QsShape::SHAPE_DECAL_LAYER) |
                              ((value.intValue & 0x3u) << shape_command_detail::DECAL_LAYER_SHIFT));
        break;
    case FIELD_BOUNDING_RADIUS:
    case FIELD_BOUNDING_CENTER_X:
    case FIELD_BOUNDING_CENTER_Y:
    case FIELD_BOUNDING_CENTER_Z:
    {
        BoundingVolume* volume = geometry != nullptr ? geometry->getBoundingVolume() : nullptr;
        if (volume == nullptr || volume->getKind() != BoundingVolume::KIND_SPHERE)
            break;
        auto* sphere = static_cast<BoundingSphere*>(volume);
        float& slot = fieldId == FIELD_BOUNDING_RADIUS ? sphere->mRadius : sphere->mCentre[fieldId - FIELD_BOUNDING_CENTER_X];
        if (first)
            previous.floatValue = slot;
        slot = value.floatValue;
        target->onBoundingVolumeDirty();
        break;
    }
    case FIELD_RECOMPUTE_BOUNDING_VOLUME:
    {
        const IndexedTriangleSet* set = geometry != nullptr ? geometry->getTriangleSet() : nullptr;
        if (set == nullptr || !set->mPositions)
            break;
        geometry->setBoundingVolume(BoundingSphere::createFromPoints(set->mPositions.get(), set->mNumVertices));
        target->onBoundingVolumeDirty();
        break;
    }
    case FIELD_SPLINE_TYPE:
    {
        const float kind = value.stringValue == "Linear"  ? shape_command_detail::SPLINE_LINEAR
                           : value.stringValue == "Cubic" ? shape_command_detail::SPLINE_CUBIC
                                                          : shape_command_detail::SPLINE_NONE;
        const float before = shape_command_detail::splineKind(target);
        if (shape_command_detail::convertSpline(target, kind))
            previous.stringValue = before == shape_command_detail::SPLINE_CUBIC ? "Cubic" : "Linear";
        break;
    }
    case FIELD_VERTEX_COMPRESSION_RANGE:
    {
        float range = 0.0f;
        parseFloat(value.stringValue.c_str(), range);
        IndexedTriangleSetGeometry* mesh = shape_command_detail::meshOf(target);
        if (mesh == nullptr || mesh->getTriangleSet()->mVertexCompressionRange == range ||
            !mesh->getTriangleSet()->mPositions)
            break;
        Vector3 minimum, maximum;
        mesh->getTriangleSet()->getBounds(minimum, maximum);
        const float extent = std::max({maximum.x - minimum.x, maximum.y - minimum.y, maximum.z - minimum.z});
        if (range > 0.0f && range < extent * 0.9999f)
            Log::getInstance().printWarning(
                "%s", TextTranslator::getInstance().translate(
                          "Warning: Vertex Compression Range is smaller than geometry extent.\n"));
        shape_command_detail::setCompressionRange(target, range);
        // Undo goes back to each shape's own range; the previous text says what the notebook shows
        // for a range that was never set.
        previous.stringValue = "Auto";
        break;
    }
    default:
        break;
    }
}
