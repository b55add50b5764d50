#include "app/editor/commands/SplineCommand.h"

#include <cmath>
#include <utility>
#include <vector>

#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/misc/Spline.h"
#include "base/misc/TextTranslator.h"

namespace spline_command_detail
{
const char* tr(const char* text)
{
    return TextTranslator::getInstance().translate(text);
}

// The direction of v, or v itself when it is too short to have one.
Vector3 normalized(const Vector3& v)
{
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    const float factor = squared > 1e-6f ? 1.0f / std::sqrt(squared) : 1.0f;
    return Vector3(v.x * factor, v.y * factor, v.z * factor);
}
} // namespace spline_command_detail

SplineCommand::SplineCommand(const char* name, int32_t kind, QsShape* shape, SplineGeometry* geometry,
                             uint32_t pointIndex, const Vector3& position, uint32_t executeMask, uint32_t undoMask)
    : IEditorCommand(name, executeMask, undoMask), kind(kind), shape(shape), geometry(geometry),
      pointIndex(pointIndex), position(position)
{
}

std::unique_ptr<SplineCommand> SplineCommand::makeMove(QsShape* shape, SplineGeometry* geometry, uint32_t pointIndex,
                                       const Vector3& position, uint32_t executeMask, uint32_t undoMask)
{
    return std::unique_ptr<SplineCommand>(new SplineCommand(spline_command_detail::tr("Spline Move CV"), KIND_MOVE_CONTROL_POINT, shape, geometry,
                             pointIndex, position, executeMask, undoMask));
}

std::unique_ptr<SplineCommand> SplineCommand::makeDelete(QsShape* shape, SplineGeometry* geometry, uint32_t pointIndex)
{
    Vector3 position;
    if (geometry != nullptr && geometry->getSpline() != nullptr)
        geometry->getSpline()->getControlPoint(pointIndex, position);
    return std::unique_ptr<SplineCommand>(new SplineCommand(spline_command_detail::tr("Spline Delete CV"), KIND_DELETE_CONTROL_POINT, shape,
                             geometry, pointIndex, position, MASKS, MASKS));
}

std::unique_ptr<SplineCommand> SplineCommand::makeAdd(QsShape* shape, SplineGeometry* geometry, uint32_t c)
{
    namespace detail = spline_command_detail;
    Vector3 position;
    uint32_t index = c;
    const Spline* spline = geometry != nullptr ? geometry->getSpline() : nullptr;
    const uint32_t n = spline != nullptr ? spline->getNumControlPoints() : 0;
    if (n >= 2 && c < n)
    {
        Vector3 a;
        Vector3 b;
        if (c > 0 && c + 1 != n)
        {
            spline->getControlPoint(c - 1, a);
            spline->getControlPoint(c, b);
            position = Vector3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f);
        }
        else if (c == 0)
        {
            spline->getControlPoint(0, a);
            spline->getControlPoint(1, b);
            const Vector3 u = detail::normalized(Vector3(a.x - b.x, a.y - b.y, a.z - b.z));
            position = Vector3(a.x + u.x, a.y + u.y, a.z + u.z);
        }
        else
        {
            spline->getControlPoint(n - 1, a);
            spline->getControlPoint(n - 2, b);
            const Vector3 u = detail::normalized(Vector3(a.x - b.x, a.y - b.y, a.z - b.z));
            position = Vector3(a.x + u.x, a.y + u.y, a.z + u.z);
            index = c + 1;
        }
    }
    return std::unique_ptr<SplineCommand>(new SplineCommand(detail::tr("Spline Add CV"), KIND_ADD_CONTROL_POINT, shape, geometry, index, position,
                             MASKS, MASKS));
}

std::unique_ptr<SplineCommand> SplineCommand::makeToggle(QsShape* shape, SplineGeometry* geometry, int32_t kind)
{
    const char* name = spline_command_detail::tr(kind == KIND_OPEN_CLOSE ? "Spline Open/Close" : "Spline Reverse");
    return std::unique_ptr<SplineCommand>(new SplineCommand(name, kind, shape, geometry, 0, Vector3(), MASKS, MASKS));
}

bool SplineCommand::execute()
{
    return apply(true);
}

void SplineCommand::undo()
{
    apply(false);
}

bool SplineCommand::apply(bool forward)
{
    Spline* spline = geometry != nullptr ? geometry->getSpline() : nullptr;
    if (spline == nullptr)
        return false;
    const uint32_t count = spline->getNumControlPoints();
    switch (kind)
    {
    case KIND_MOVE_CONTROL_POINT:
    {
        if (pointIndex >= count)
            return false;
        Vector3 previous;
        spline->getControlPoint(pointIndex, previous);
        spline->setControlPoint(pointIndex, false, position);
        position = previous;
        break;
    }
    case KIND_DELETE_CONTROL_POINT:
    case KIND_ADD_CONTROL_POINT:
    {
        const bool remove = (kind == KIND_DELETE_CONTROL_POINT) == forward;
        if (remove)
        {
            if (pointIndex >= count)
                return false;
            spline->removeControlPoint(pointIndex);
        }
        else
        {
            if (pointIndex > count)
                return false;
            spline->insertControlPoint(pointIndex, position);
        }
        break;
    }
    case KIND_OPEN_CLOSE:
        spline->setClosed(!spline->isClosed());
        break;
    case KIND_REVERSE:
    {
        std::vector<Vector3> points(count);
        for (uint32_t i = 0; i < count; ++i)
            spline->getControlPoint(i, points[i]);
        for (uint32_t i = 0; i < count; ++i)
            spline->setControlPoint(i, false, points[count - 1 - i]);
        break;
    }
    default:
        return false;
    }
    geometry->rebuild();
    if (shape != nullptr)
        shape->onBoundingVolumeDirty();
    return true;
}
