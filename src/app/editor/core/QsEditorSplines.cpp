// The editor core's edits of spline control points: delete, insert, reverse, open or close, join
// end points, bake a rotation and move the origin onto a point. Each commits its commands as one
// undo step; the point selection changes with it as a selection command in the same step.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/editor/commands/SplineCommand.h"
#include "app/editor/commands/ViewportCommand.h"
#include "app/editor/core/CommandSet.h"
#include "app/editor/core/EditorUpdateFlags.h"
#include "app/editor/core/QsEditor.h"
#include "app/editor/core/SelectionCommand.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/Spline.h"
#include "base/misc/TextTranslator.h"

namespace qs_editor_splines_detail
{
const char* tr(const char* text)
{
    return TextTranslator::getInstance().translate(text);
}

constexpr uint32_t MASK = EditorUpdateFlags::UPDATE_VIEWPORT | EditorUpdateFlags::UPDATE_ATTRIBUTES;

// The node's spline geometry when it is a shape with one, else none.
SplineGeometry* splineGeometryOf(Node* node)
{
    if (node == nullptr || !node->isOfType(EntityType::QsShape))
        return nullptr;
    Geometry* geometry = static_cast<QsShape*>(node)->getGeometry();
    if (geometry == nullptr || !geometry->isOfType(EntityType::SplineGeometry) ||
        static_cast<SplineGeometry*>(geometry)->getSpline() == nullptr)
        return nullptr;
    return static_cast<SplineGeometry*>(geometry);
}

// The first shape at or above node, when it holds a spline: the shape and its geometry.
SplineGeometry* owningSplineShape(Node* node, QsShape*& shape)
{
    while (node != nullptr && !node->isOfType(EntityType::QsShape))
        node = node->getParent();
    shape = static_cast<QsShape*>(node);
    return splineGeometryOf(node);
}

Vector3 controlPoint(const Spline& spline, uint32_t index)
{
    Vector3 point;
    spline.getControlPoint(index, point);
    return point;
}

float squaredDistance(const Vector3& a, const Vector3& b)
{
    const float x = a.x - b.x;
    const float y = a.y - b.y;
    const float z = a.z - b.z;
    return x * x + y * y + z * z;
}

Matrix4x4 inverseWorld(ScenegraphNode* node)
{
    Matrix4x4 inverse;
    MathUtil::invertAffineMatrix4x4(inverse, ScenegraphNode::getWorldMatrix(node));
    return inverse;
}

// A point closer than 0.5 units (but not on it) to one end of the node's spline pulls that end onto
// itself.
void snapSplineEndpoints(const Vector3& point, ScenegraphNode* node, CommandSet& set)
{
    SplineGeometry* geometry = splineGeometryOf(node);
    if (geometry == nullptr)
        return;
    const Spline& spline = *geometry->getSpline();
    const uint32_t count = spline.getNumControlPoints();
    if (count == 0)
        return;
    ScenegraphNode::updateWorldTransform(node);
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
    const Matrix4x4 inverse = inverseWorld(node);
    for (uint32_t index : {0u, count - 1})
    {
        const float distance = squaredDistance(point, world.transformPoint(controlPoint(spline, index)));
        if (distance > 0.0f && distance < 0.25f)
            set.addCommand(SplineCommand::makeMove(static_cast<QsShape*>(node), geometry, index,
                                                   inverse.transformPoint(point), SplineCommand::MASKS,
                                                   SplineCommand::MASKS));
        if (count == 1)
            break;
    }
}
} // namespace qs_editor_splines_detail

SplineGeometry* QsEditor::getSingleSplineGeometry() const
{
    ScenegraphNode* node = getSplinePointSelectionNode();
    return node != nullptr ? qs_editor_splines_detail::splineGeometryOf(node) : nullptr;
}

std::unique_ptr<IEditorCommand> QsEditor::makePointSelectionCommand(const std::vector<uint32_t>& points)
{
    const std::vector<ScenegraphNode*> nodes = selectedNodes;
    return std::make_unique<SelectionCommand>(this, nodes, selectedSplinePoints, splinePointsAreEditPoints, nodes,
                                              points, splinePointsAreEditPoints, qs_editor_splines_detail::MASK,
                                              qs_editor_splines_detail::MASK);
}

void QsEditor::deleteSelectedSplinePoints(bool /*alongRows*/)
{
    namespace detail = qs_editor_splines_detail;
    SplineGeometry* geometry = getSingleSplineGeometry();
    if (geometry == nullptr)
        return;
    auto* shape = static_cast<QsShape*>(selectedNodes.front());
    const uint32_t count = geometry->getSpline()->getNumControlPoints();
    std::vector<uint32_t> points = selectedSplinePoints;
    // Edit points and control points share their indices; duplicates and points past the end go.
    std::sort(points.begin(), points.end(), [](uint32_t a, uint32_t b) { return a > b; });
    points.erase(std::unique(points.begin(), points.end()), points.end());
    points.erase(std::remove_if(points.begin(), points.end(), [count](uint32_t p) { return p >= count; }),
                 points.end());
    const uint32_t selected = static_cast<uint32_t>(points.size());
    if (selected == 0)
        return;
    if (count - selected < 2)
    {
        Log::getInstance().printWarning(
            "%s", detail::tr("Too many spline points selected for deletion. At least two points have to remain.\n"));
        return;
    }
    auto set = std::make_unique<CommandSet>(detail::tr("Delete Spline Control Points"));
    // Highest first, so the lower indices stay valid.
    for (uint32_t point : points)
        set->addCommand(SplineCommand::makeDelete(shape, geometry, point));
    const uint32_t remaining = count - selected;
    uint32_t next = points.front() - selected + 1;
    if (next >= remaining)
        next = remaining - 1;
    set->addCommand(makePointSelectionCommand({next}));
    executeCommand(std::move(set), false);
}

void QsEditor::insertSplinePoint(bool /*alongRows*/)
{
    selectFirstSplinePoint();
    SplineGeometry* geometry = getSingleSplineGeometry();
    if (geometry == nullptr)
        return;
    auto* shape = static_cast<QsShape*>(selectedNodes.front());
    const uint32_t count = geometry->getSpline()->getNumControlPoints();
    const uint32_t c = selectedSplinePoints.back();
    if (count < 2 || c >= count)
        return;
    std::unique_ptr<SplineCommand> add = SplineCommand::makeAdd(shape, geometry, c);
    auto set = std::make_unique<CommandSet>(add->name);
    set->addCommand(std::move(add));
    set->addCommand(makePointSelectionCommand({c + 1 == count ? c + 1 : c}));
    executeCommand(std::move(set), false);
}

void QsEditor::reverseSpline()
{
    if (selectedNodes.empty())
        return;
    QsShape* shape = nullptr;
    SplineGeometry* geometry = qs_editor_splines_detail::owningSplineShape(selectedNodes.front(), shape);
    if (geometry == nullptr)
        return;
    std::unique_ptr<SplineCommand> reverse = SplineCommand::makeToggle(shape, geometry, SplineCommand::KIND_REVERSE);
    auto set = std::make_unique<CommandSet>(reverse->name);
    set->addCommand(std::move(reverse));
    if (SplineGeometry* single = getSingleSplineGeometry(); single == geometry)
    {
        const uint32_t count = geometry->getSpline()->getNumControlPoints();
        std::vector<uint32_t> points;
        for (uint32_t point : selectedSplinePoints)
        {
            if (point < count)
                points.push_back(count - 1 - point);
        }
        set->addCommand(makePointSelectionCommand(points));
    }
    executeCommand(std::move(set), false);
}

void QsEditor::toggleSplineClosed()
{
    if (selectedNodes.empty())
        return;
    QsShape* shape = nullptr;
    SplineGeometry* geometry = qs_editor_splines_detail::owningSplineShape(selectedNodes.front(), shape);
    if (geometry == nullptr)
        return;
    std::unique_ptr<SplineCommand> toggle = SplineCommand::makeToggle(shape, geometry, SplineCommand::KIND_OPEN_CLOSE);
    auto set = std::make_unique<CommandSet>(toggle->name);
    set->addCommand(std::move(toggle));
    if (splinePointsAreEditPoints && !selectedSplinePoints.empty())
    {
        // Edit points past the control points disappear with the closing segment.
        const uint32_t count = geometry->getSpline()->getNumControlPoints();
        std::vector<uint32_t> points = selectedSplinePoints;
        for (size_t i = 0; i < points.size();)
        {
            if (points[i] >= count)
            {
                points[i] = points.back();
                points.pop_back();
            }
            else
            {
                ++i;
            }
        }
        set->addCommand(makePointSelectionCommand(points));
    }
    executeCommand(std::move(set), false);
}

void QsEditor::mergeSplineEndpoints()
{
    namespace detail = qs_editor_splines_detail;
    auto set = std::make_unique<CommandSet>(detail::tr("Spline Merge Start and Endpoints"));
    for (size_t i = 0; i < selectedNodes.size(); ++i)
    {
        ScenegraphNode* node = selectedNodes[i];
        SplineGeometry* geometry = detail::splineGeometryOf(node);
        if (geometry == nullptr || geometry->getSpline()->getNumControlPoints() == 0)
            continue;
        const Spline& spline = *geometry->getSpline();
        const uint32_t count = spline.getNumControlPoints();
        ScenegraphNode::updateWorldTransform(node);
        const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
        const Vector3 first = detail::controlPoint(spline, 0);
        const Vector3 last = detail::controlPoint(spline, count - 1);
        const Vector3 firstWorld = world.transformPoint(first);
        const Vector3 lastWorld = world.transformPoint(last);
        // Its own ends close enough: the spline closes its gap.
        const float gap = detail::squaredDistance(first, last);
        if (gap > 0.0f && gap < 0.25f)
            set->addCommand(SplineCommand::makeMove(static_cast<QsShape*>(node), geometry, count - 1, first,
                                                    SplineCommand::MASKS, SplineCommand::MASKS));
        for (size_t j = 0; j < i; ++j)
        {
            detail::snapSplineEndpoints(firstWorld, selectedNodes[j], *set);
            detail::snapSplineEndpoints(lastWorld, selectedNodes[j], *set);
        }
    }
    // A set without moves fails and leaves no undo step.
    executeCommand(std::move(set), false);
}

void QsEditor::rotateSelectedSplines(float angle)
{
    namespace detail = qs_editor_splines_detail;
    std::vector<ScenegraphNode*> splines;
    float centreX = 0.0f;
    float centreZ = 0.0f;
    for (ScenegraphNode* node : selectedNodes)
    {
        SplineGeometry* geometry = detail::splineGeometryOf(node);
        if (geometry == nullptr || geometry->getSpline()->getNumControlPoints() == 0)
            continue;
        const Spline& spline = *geometry->getSpline();
        ScenegraphNode::updateWorldTransform(node);
        Vector3 sum;
        for (uint32_t j = 0; j < spline.getNumControlPoints(); ++j)
        {
            const Vector3 p = detail::controlPoint(spline, j);
            sum = Vector3(sum.x + p.x, sum.y + p.y, sum.z + p.z);
        }
        const float n = static_cast<float>(spline.getNumControlPoints());
        const Vector3 centroid = ScenegraphNode::getWorldMatrix(node).transformPoint(Vector3(sum.x / n, sum.y / n, sum.z / n));
        centreX += centroid.x;
        centreZ += centroid.z;
        splines.push_back(node);
    }
    if (splines.empty())
        return;
    centreX /= static_cast<float>(splines.size());
    centreZ /= static_cast<float>(splines.size());
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    auto set = std::make_unique<CommandSet>(detail::tr("Spline Baked Rotate"));
    for (ScenegraphNode* node : splines)
    {
        SplineGeometry* geometry = detail::splineGeometryOf(node);
        const Spline& spline = *geometry->getSpline();
        const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
        const Matrix4x4 inverse = detail::inverseWorld(node);
        for (uint32_t j = 0; j < spline.getNumControlPoints(); ++j)
        {
            const Vector3 p = world.transformPoint(detail::controlPoint(spline, j));
            const float dx = p.x - centreX;
            const float dz = p.z - centreZ;
            const Vector3 rotated(centreX + c * dx - s * dz, p.y, centreZ + s * dx + c * dz);
            set->addCommand(SplineCommand::makeMove(static_cast<QsShape*>(node), geometry, j,
                                                    inverse.transformPoint(rotated), SplineCommand::MASKS,
                                                    SplineCommand::MASKS));
        }
    }
    executeCommand(std::move(set), false);
}

void QsEditor::setOriginToSplinePoint()
{
    namespace detail = qs_editor_splines_detail;
    if (selectedNodes.size() != 1 || selectedSplinePoints.size() != 1)
        return;
    ScenegraphNode* node = selectedNodes.front();
    SplineGeometry* geometry = detail::splineGeometryOf(node);
    if (geometry == nullptr || !node->isOfType(EntityType::TransformGroup))
        return;
    Spline& spline = *geometry->getSpline();
    const uint32_t count = spline.getNumControlPoints();
    const uint32_t a = selectedSplinePoints.front();
    Vector3 target;
    if (splinePointsAreEditPoints)
    {
        Vector3 tangent;
        const float total = spline.getTotalLength();
        spline.evaluate(a < count && total > 0.0f ? spline.getCumulativeLength(a) / total : 0.0f, target, tangent);
    }
    else
    {
        if (a >= count)
            return;
        target = detail::controlPoint(spline, a);
    }
    auto* group = static_cast<TransformGroup*>(node);
    ScenegraphNode::updateWorldTransform(node);
    const Matrix4x4 world = ScenegraphNode::getWorldMatrix(node);
    std::vector<Vector3> worldPoints(count);
    for (uint32_t i = 0; i < count; ++i)
        worldPoints[i] = world.transformPoint(detail::controlPoint(spline, i));
    const Vector3 targetWorld = world.transformPoint(target);
    Matrix4x4 parentInverse;
    if (Node* parent = node->getParent(); parent != nullptr && parent->isOfType(EntityType::ScenegraphNode))
    {
        auto* parentNode = static_cast<ScenegraphNode*>(parent);
        ScenegraphNode::updateWorldTransform(parentNode);
        MathUtil::invertAffineMatrix4x4(parentInverse, ScenegraphNode::getWorldMatrix(parentNode));
    }
    const Vector3 oldTranslation = ViewportCommand::readComponent(group, ViewportCommand::KIND_TRANSLATION);
    const Vector3 newTranslation = parentInverse.transformPoint(targetWorld);
    // The origin moves now, so the points can be given in the moved node's space; the command set
    // below then records the same change for undo and redo.
    group->setTranslation(newTranslation);
    ScenegraphNode::updateWorldTransform(node);
    const Matrix4x4 newInverse = detail::inverseWorld(node);
    group->setTranslation(oldTranslation);
    ScenegraphNode::updateWorldTransform(node);

    auto set = std::make_unique<CommandSet>(detail::tr("Translation"));
    set->addCommand(std::make_unique<ViewportCommand>(ViewportCommand::KIND_TRANSLATION, group, oldTranslation,
                                                      newTranslation, detail::MASK));
    for (uint32_t i = 0; i < count; ++i)
        set->addCommand(SplineCommand::makeMove(static_cast<QsShape*>(node), geometry, i,
                                                newInverse.transformPoint(worldPoints[i]),
                                                EditorUpdateFlags::UPDATE_VIEWPORT, EditorUpdateFlags::UPDATE_VIEWPORT));
    set->addCommand(makePointSelectionCommand({}));
    executeCommand(std::move(set), false);
}
