// Splines for scripts: shapes whose geometry is a SplineGeometry holding a cubic B-spline or a
// polyline. Scripts make them from edit points, evaluate them (positions and directions in world
// space), search them (closest points, points at a distance), edit control and edit points (in the
// shape's local space) and keep named float attributes per control point. Parameters ("time") run
// from 0 to 1 by arc length. Every function but the create function takes the shape's id and, for
// an id that names no spline shape, answers its fixed default results.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/SplineGeometry.h"
#include "base/misc/CubicSpline.h"
#include "base/misc/EngineServices.h"
#include "base/misc/LinearSpline.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/StreamingManager.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/ScriptBinding.h"
#include "engine/app/ReflectionAndScriptBinding/global/GlobalScriptFunctions.h"

namespace spline_functions_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t V = Value::VoidType;
constexpr int32_t FA = Value::FloatArrayType;

const MethodDeclaration CREATE_FROM_EDIT_POINTS({I, FA, V, V}, {I});
const MethodDeclaration TIME_TO_FLOAT3({I, F}, {F, F, F});
const MethodDeclaration ORIENTATION({I, F, F, F, F}, {F, F, F});
const MethodDeclaration TIME_TO_FLOAT({I, F}, {F});
const MethodDeclaration SHAPE_TO_FLOAT({I}, {F});
const MethodDeclaration SHAPE_TO_INT({I}, {I});
const MethodDeclaration SHAPE_TO_BOOL({I}, {B});
const MethodDeclaration INDEX_TO_FLOAT3({I, I}, {F, F, F});
const MethodDeclaration SET_POINT({I, I, F, F, F}, {});
const MethodDeclaration INDEX_TO_FLOAT({I, I}, {F});
const MethodDeclaration CLOSEST_POSITION({I, F, F, F, F}, {F, F, F, F});
const MethodDeclaration LOCAL_CLOSEST_POSITION({I, F, F, F, F, F, F}, {F, F, F, F});
const MethodDeclaration POSITION_WITH_DISTANCE({I, F, F, B, F}, {F, F, F, F});
const MethodDeclaration POINT_AT_DISTANCE({I, F, F, F, F, V, V, V}, {B, F, F, F, F});
const MethodDeclaration ADD_ATTRIBUTE({I, S}, {I});
const MethodDeclaration REMOVE_ATTRIBUTE({I, I}, {});
const MethodDeclaration ATTRIBUTE_NAME({I, I}, {S});
const MethodDeclaration ATTRIBUTE_INDEX({I, S}, {I});
const MethodDeclaration ATTRIBUTE_AT_TIME({I, I, F}, {F});
const MethodDeclaration ATTRIBUTE_AT_CV({I, I, I}, {F});
const MethodDeclaration SET_ATTRIBUTE_AT_CV({I, I, I, F}, {});

const char* const EDIT_POINT_ERROR = "At least two edit points must be passed to the createSplineFromEditPoints function.";

// Below this, epsilons of the searches would make them work for nothing.
constexpr float MIN_SEARCH_EPSILON = 0.001f;
// The scan of getSplinePointAtDistanceToWorldPoint steps through the curve in this many parts.
constexpr float SCAN_STEPS = 128.0f;
// Float bisection meets the end of its bracket long before this; the limit only guarantees an end.
constexpr int MAX_HALVINGS = 64;

struct SplineShape
{
    QsShape* shape = nullptr;
    SplineGeometry* geometry = nullptr;
    Spline* spline = nullptr;

    bool isCubic() const { return dynamic_cast<CubicSpline*>(spline) != nullptr; }
    const Matrix4x4& world() const { return ScenegraphNode::getWorldMatrix(shape); }
    Vector3 toWorld(const Vector3& local) const { return world().transformPoint(local); }
    Vector3 toLocal(const Vector3& point) const
    {
        Matrix4x4 inverse;
        inverse.setIdentity();
        MathUtil::invertAffineMatrix4x4(inverse, world());
        return inverse.transformPoint(point);
    }
    Vector3 positionAt(float t) const
    {
        Vector3 position;
        Vector3 tangent;
        spline->evaluate(t, position, tangent);
        return position;
    }
    float timeOfControlPoint(uint32_t index) const
    {
        float total = spline->getTotalLength();
        return total > 0.0f ? spline->getCumulativeLength(index) / total : 0.0f;
    }
};

// The spline behind shapeId: unknown ids and other kinds of entity are reported under the
// function's name; a shape without a spline geometry (or with an empty spline) is not.
bool resolveSpline(const MethodInvocation* pArgs, const char* functionName, SplineShape& out)
{
    Entity* entity = ScriptBinding::getEntityChecked(pArgs->arguments[0].data.u32, EntityType::QsShape, functionName,
                                                     "shapeId");
    if (entity == nullptr)
        return false;
    auto* shape = static_cast<QsShape*>(entity);
    Geometry* geometry = shape->getGeometry();
    if (geometry == nullptr || !geometry->isOfType(EntityType::SplineGeometry))
        return false;
    auto* splineGeometry = static_cast<SplineGeometry*>(geometry);
    Spline* spline = splineGeometry->getSpline();
    if (spline == nullptr || spline->getNumControlPoints() == 0)
        return false;
    out.shape = shape;
    out.geometry = splineGeometry;
    out.spline = spline;
    return true;
}

void writeTriple(MethodInvocation* pArgs, uint32_t first, const Vector3& v)
{
    pArgs->results[first].setFloat(v.x);
    pArgs->results[first + 1].setFloat(v.y);
    pArgs->results[first + 2].setFloat(v.z);
}

Vector3 tripleArgument(const MethodInvocation* pArgs, uint32_t first)
{
    return Vector3(pArgs->arguments[first].data.f32, pArgs->arguments[first + 1].data.f32,
                   pArgs->arguments[first + 2].data.f32);
}

bool isFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// An optional number argument: Int, UInt, Float or Double; anything else takes the default.
float numberOr(const Value& value, float defaultValue)
{
    switch (value.type)
    {
    case Value::IntType:
        return float(value.data.i32);
    case Value::UIntType:
        return float(value.data.u32);
    case Value::FloatType:
        return value.data.f32;
    case Value::DoubleType:
        return float(value.data.f64);
    default:
        return defaultValue;
    }
}

// The tangent at t in world space, unit length unless it is (nearly) zero; (0, 0, 1) when it is
// not a finite vector.
Vector3 worldDirection(const SplineShape& s, float t)
{
    Vector3 position;
    Vector3 tangent;
    s.spline->evaluate(t, position, tangent);
    Vector3 direction = s.world().transformDirection(tangent);
    direction.normalize();
    if (!isFinite(direction))
        return Vector3(0.0f, 0.0f, 1.0f);
    return direction;
}

// After the control points changed: the vertex buffer is rebuilt on the render device (when there is
// one) and the shape learns that its bounds moved.
void rebuildGeometry(const SplineShape& s)
{
    s.geometry->releaseBuffers();
    s.geometry->updateBoundingVolume();
    if (IRenderDevice* device = EngineServices::getInstance().renderDevice)
        s.geometry->buildVertexBuffer(device);
    s.shape->onBoundingVolumeDirty();
}

Spline* buildSpline(const float* editPoints, uint32_t count, bool linear, bool closed)
{
    if (linear)
    {
        auto* spline = new LinearSpline(closed ? 1 : 0);
        spline->setControlPoints(count, editPoints);
        return spline;
    }
    // The control points are solved so that the curve passes through the edit points.
    std::vector<float> controlPoints(3 * size_t(count));
    if (!MathUtil::fitCubicSplineControlPoints(count, editPoints, controlPoints.data(), closed ? 1 : 0))
        return nullptr;
    auto* spline = new CubicSpline(closed ? 1 : 0);
    spline->setControlPoints(count, controlPoints.data());
    return spline;
}

// Squared distance from the spline at s to the point, minus the wanted distance squared: its sign
// tells inside from outside the sphere around the point.
float distanceFunction(const SplineShape& shape, float s, const Vector3& point, float distanceSquared)
{
    Vector3 d = shape.positionAt(s) - point;
    return d.dot(d) - distanceSquared;
}

// The first parameter from startT on (forward or back) where the spline crosses the sphere of the
// given radius around the local point; false when there is none.
bool findPointAtDistance(const SplineShape& shape, const Vector3& point, float distance, float startT, bool forward,
                         float epsilon, float& answer)
{
    const float distanceSquared = distance * distance;
    auto f = [&](float s) { return distanceFunction(shape, s, point, distanceSquared); };
    const float step = 1.0f / SCAN_STEPS;
    const float u = std::trunc(startT * SCAN_STEPS);
    float a = startT;
    float b = 0.0f;
    if (forward)
    {
        if (startT >= 1.0f)
            return false;
        b = (u + 1.0f) / SCAN_STEPS;
    }
    else
    {
        if (startT <= 0.0f)
            return false;
        b = u / SCAN_STEPS;
    }
    float fa = f(a);
    float fb = f(b);
    while ((fa > 0.0f) == (fb > 0.0f))
    {
        if (forward ? b >= 1.0f : b <= 0.0f)
            return false;
        a = b;
        fa = fb;
        b = forward ? b + step : b - step;
        fb = f(b);
    }
    if (std::fabs(fa) < epsilon)
    {
        answer = a;
        return true;
    }
    if (std::fabs(fb) < epsilon)
    {
        answer = b;
        return true;
    }
    // The bracket keeps opposite signs at its ends. With an epsilon below what f can resolve near
    // the answer the tolerance is never met: the halving ends when the middle is one of the ends.
    float m = 0.5f * (a + b);
    float fm = f(m);
    for (int halving = 0; halving < MAX_HALVINGS && std::fabs(fm) >= epsilon; ++halving)
    {
        if ((fa > 0.0f) == (fm > 0.0f))
        {
            a = m;
            fa = fm;
        }
        else
        {
            b = m;
        }
        float middle = 0.5f * (a + b);
        if (middle == a || middle == b)
            break;
        m = middle;
        fm = f(m);
    }
    answer = m;
    return true;
}
}

using spline_functions_detail::SplineShape;
using spline_functions_detail::resolveSpline;

// The parent is any scene-graph node; the new shape "spline" becomes its last child. Edit points are
// x, y, z triples, at least two.
void Global_createSplineFromEditPoints(MethodInvocation* pArgs)
{
    using namespace spline_functions_detail;
    pArgs->results[0].setInt(0);
    Entity* parent = ScriptBinding::getEntityChecked(pArgs->arguments[0].data.u32, EntityType::ScenegraphNode,
                                                     "createSplineFromEditPoints", "parentId");
    if (parent == nullptr)
        return;
    const Value& editPoints = pArgs->arguments[1];
    uint32_t count = editPoints.count;
    if (count < 6 || count % 3 != 0)
    {
        if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
            system->printScriptError("createSplineFromEditPoints", "%s", EDIT_POINT_ERROR);
        return;
    }
    std::unique_ptr<Spline> spline(buildSpline(editPoints.data.floats, count / 3, pArgs->arguments[2].toBool(false),
                                               pArgs->arguments[3].toBool(false)));
    if (!spline)
    {
        if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
            system->printScriptError("createSplineFromEditPoints", "The edit points must be finite numbers.");
        return;
    }
    auto* geometry = new SplineGeometry("splineGeometry", std::move(spline));
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(geometry, Streamable::MODE_SYNCHRONOUS);
    auto* shape = new QsShape("spline", geometry);
    geometry->release();
    // As the scene loader gives curves: two slots of the default spline material.
    for (int slot = 0; slot < 2; ++slot)
    {
        QsMaterial* material = MaterialManager::getInstance().getDefaultSplineMaterial(Streamable::MODE_SYNCHRONOUS);
        shape->addMaterial(material);
        if (material != nullptr)
            material->release();
    }
    static_cast<ScenegraphNode*>(parent)->insertChild(shape, Node::APPEND);
    pArgs->results[0].setInt(int32_t(shape->getId()));
}

void Global_getSplinePosition(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplinePosition", s))
        return;
    spline_functions_detail::writeTriple(pArgs, 0, s.toWorld(s.positionAt(pArgs->arguments[1].data.f32)));
}

void Global_getSplineDirection(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplineDirection", s))
        return;
    spline_functions_detail::writeTriple(pArgs, 0,
                                         spline_functions_detail::worldDirection(s, pArgs->arguments[1].data.f32));
}

// Euler angles of the basis that looks along the spline with the given up vector; (0, 0, 0) when
// they are not finite (an up vector along the spline).
void Global_getSplineOrientation(MethodInvocation* pArgs)
{
    using namespace spline_functions_detail;
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplineOrientation", s))
        return;
    Vector3 direction = worldDirection(s, pArgs->arguments[1].data.f32);
    Vector3 angles;
    MathUtil::getEulerAnglesFromDirection(tripleArgument(pArgs, 2), direction, angles);
    writeTriple(pArgs, 0, isFinite(angles) ? angles : Vector3(0.0f, 0.0f, 0.0f));
}

// The largest component of the curvature vector by magnitude; a polyline has none.
void Global_getSplineCurvature(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplineCurvature", s))
        return;
    float curvature = 0.0f;
    if (auto* cubic = dynamic_cast<CubicSpline*>(s.spline))
    {
        Vector3 position;
        Vector3 tangent;
        Vector3 vector;
        cubic->getCurvature(pArgs->arguments[1].data.f32, position, tangent, vector);
        curvature = std::max({std::fabs(vector.x), std::fabs(vector.y), std::fabs(vector.z)});
    }
    pArgs->results[0].setFloat(curvature);
}

void Global_getSplineLength(MethodInvocation* pArgs)
{
    SplineShape s;
    bool found = resolveSpline(pArgs, "getSplineLength", s);
    pArgs->results[0].setFloat(found ? s.spline->getTotalLength() : 0.0f);
}

void Global_getSplineNumOfCV(MethodInvocation* pArgs)
{
    SplineShape s;
    bool found = resolveSpline(pArgs, "getSplineNumOfCV", s);
    pArgs->results[0].setInt(found ? int32_t(s.spline->getNumControlPoints()) : 0);
}

void Global_getSplineCV(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplineCV", s))
        return;
    uint32_t index = pArgs->arguments[1].data.u32;
    if (index >= s.spline->getNumControlPoints())
        return;
    Vector3 point;
    s.spline->getControlPoint(index, point);
    spline_functions_detail::writeTriple(pArgs, 0, s.toWorld(point));
}

// Local coordinates; an index at or past the count changes nothing.
void Global_setSplineCV(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "setSplineCV", s))
        return;
    uint32_t index = pArgs->arguments[1].data.u32;
    if (index >= s.spline->getNumControlPoints())
        return;
    s.spline->setControlPoint(index, false, spline_functions_detail::tripleArgument(pArgs, 2));
    spline_functions_detail::rebuildGeometry(s);
}

// The point the curve passes at the control point's time: for a polyline the control point itself.
void Global_getSplineEP(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplineEP", s))
        return;
    uint32_t index = pArgs->arguments[1].data.u32;
    if (index >= s.spline->getNumControlPoints())
        return;
    Vector3 point;
    if (s.isCubic())
        point = s.positionAt(s.timeOfControlPoint(index));
    else
        s.spline->getControlPoint(index, point);
    spline_functions_detail::writeTriple(pArgs, 0, s.toWorld(point));
}

// Local coordinates. A cubic spline is solved again so that it passes through the new point and
// still through the other edit points (the ends of an open one are control points themselves); a
// polyline takes the point as it is.
void Global_setSplineEP(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "setSplineEP", s))
        return;
    uint32_t index = pArgs->arguments[1].data.u32;
    if (index >= s.spline->getNumControlPoints())
        return;
    s.spline->setControlPoint(index, s.isCubic(), spline_functions_detail::tripleArgument(pArgs, 2));
    spline_functions_detail::rebuildGeometry(s);
}

void Global_getTimeAtSplineCV(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getTimeAtSplineCV", s))
        return;
    uint32_t index = pArgs->arguments[1].data.u32;
    pArgs->results[0].setFloat(index < s.spline->getNumControlPoints() ? s.timeOfControlPoint(index) : 0.0f);
}

void Global_getIsSplineClosed(MethodInvocation* pArgs)
{
    SplineShape s;
    bool found = resolveSpline(pArgs, "getIsSplineClosed", s);
    pArgs->results[0].setBool(found && s.spline->isClosed());
}

// Results x, y, z (world) and the time; without a spline 0, 0, 0 and the x argument.
void Global_getClosestSplinePosition(MethodInvocation* pArgs)
{
    using namespace spline_functions_detail;
    SplineShape s;
    if (!resolveSpline(pArgs, "getClosestSplinePosition", s))
    {
        writeTriple(pArgs, 0, Vector3(0.0f, 0.0f, 0.0f));
        pArgs->results[3].setFloat(pArgs->arguments[1].data.f32);
        return;
    }
    Vector3 closest;
    float t = s.spline->getClosestPoint(s.toLocal(tripleArgument(pArgs, 1)),
                                        std::max(pArgs->arguments[4].data.f32, MIN_SEARCH_EPSILON), closest);
    writeTriple(pArgs, 0, s.toWorld(closest));
    pArgs->results[3].setFloat(t);
}

// As getClosestSplinePosition, searched within searchRange around t; without a spline 0, 0, 0, t.
void Global_getLocalClosestSplinePosition(MethodInvocation* pArgs)
{
    using namespace spline_functions_detail;
    SplineShape s;
    float t = pArgs->arguments[1].data.f32;
    if (!resolveSpline(pArgs, "getLocalClosestSplinePosition", s))
    {
        writeTriple(pArgs, 0, Vector3(0.0f, 0.0f, 0.0f));
        pArgs->results[3].setFloat(t);
        return;
    }
    Vector3 closest;
    float found = s.spline->getClosestPointNear(t, pArgs->arguments[2].data.f32, s.toLocal(tripleArgument(pArgs, 3)),
                                                std::max(pArgs->arguments[6].data.f32, MIN_SEARCH_EPSILON), closest);
    writeTriple(pArgs, 0, s.toWorld(closest));
    pArgs->results[3].setFloat(found);
}

void Global_getSplinePositionWithDistance(MethodInvocation* pArgs)
{
    using namespace spline_functions_detail;
    SplineShape s;
    float t = pArgs->arguments[1].data.f32;
    if (!resolveSpline(pArgs, "getSplinePositionWithDistance", s))
    {
        writeTriple(pArgs, 0, Vector3(0.0f, 0.0f, 0.0f));
        pArgs->results[3].setFloat(t);
        return;
    }
    Vector3 reached;
    float moved = s.spline->moveAlongByDistance(t, pArgs->arguments[2].data.f32, pArgs->arguments[3].data.boolean != 0,
                                                std::max(pArgs->arguments[4].data.f32, MIN_SEARCH_EPSILON), reached);
    writeTriple(pArgs, 0, s.toWorld(reached));
    pArgs->results[3].setFloat(moved);
}

// The first spline point from startT on, forward or back, whose distance to the world point is the
// given distance: found, x, y, z (world), t; false and zeros when there is none.
void Global_getSplinePointAtDistanceToWorldPoint(MethodInvocation* pArgs)
{
    using namespace spline_functions_detail;
    pArgs->results[0].setBool(false);
    writeTriple(pArgs, 1, Vector3(0.0f, 0.0f, 0.0f));
    pArgs->results[4].setFloat(0.0f);
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplinePointAtDistanceToWorldPoint", s))
        return;
    float startT = numberOr(pArgs->arguments[5], 0.0f);
    bool forward = pArgs->arguments[6].toBool(true);
    float epsilon = numberOr(pArgs->arguments[7], 0.001f);
    float answer = 0.0f;
    if (!findPointAtDistance(s, s.toLocal(tripleArgument(pArgs, 1)), pArgs->arguments[4].data.f32, startT, forward,
                             epsilon, answer))
        return;
    pArgs->results[0].setBool(true);
    writeTriple(pArgs, 1, s.toWorld(s.positionAt(answer)));
    pArgs->results[4].setFloat(answer);
}

// The index of the attribute of that name, added with all values 0 when there is none.
void Global_addSplineAttribute(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "addSplineAttribute", s))
        return;
    const char* name = pArgs->arguments[1].data.text;
    pArgs->results[0].setInt(int32_t(s.spline->addAttribute(name != nullptr ? name : "")));
}

void Global_removeSplineAttribute(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "removeSplineAttribute", s))
        return;
    uint32_t attribute = pArgs->arguments[1].data.u32;
    if (attribute < s.spline->getNumAttributes())
        s.spline->removeAttributeAt(attribute);
}

void Global_getNumSplineAttributes(MethodInvocation* pArgs)
{
    SplineShape s;
    if (resolveSpline(pArgs, "getNumSplineAttributes", s))
        pArgs->results[0].setInt(int32_t(s.spline->getNumAttributes()));
}

// "" for an index past the last attribute.
void Global_getSplineAttributeName(MethodInvocation* pArgs)
{
    SplineShape s;
    if (resolveSpline(pArgs, "getSplineAttributeName", s))
        pArgs->results[0].setString(s.spline->getAttributeName(pArgs->arguments[1].data.u32));
}

// Names compare exactly (letter case counts); -1 when there is none.
void Global_getSplineAttributeIndex(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplineAttributeIndex", s))
        return;
    const char* name = pArgs->arguments[1].data.text;
    pArgs->results[0].setInt(s.spline->findAttribute(name != nullptr ? name : ""));
}

// Interpolated at time t as the positions are; 0 for an attribute index past the last.
void Global_getSplineAttribute(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplineAttribute", s))
        return;
    uint32_t attribute = pArgs->arguments[1].data.u32;
    float value = attribute < s.spline->getNumAttributes()
                      ? s.spline->getAttributeValue(attribute, pArgs->arguments[2].data.f32)
                      : 0.0f;
    pArgs->results[0].setFloat(value);
}

void Global_getSplineAttributeAtCV(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "getSplineAttributeAtCV", s))
        return;
    uint32_t attribute = pArgs->arguments[1].data.u32;
    uint32_t index = pArgs->arguments[2].data.u32;
    bool inRange = attribute < s.spline->getNumAttributes() && index < s.spline->getNumControlPoints();
    pArgs->results[0].setFloat(inRange ? s.spline->getAttributeValueAtPoint(attribute, index) : 0.0f);
}

void Global_setSplineAttributeAtCV(MethodInvocation* pArgs)
{
    SplineShape s;
    if (!resolveSpline(pArgs, "setSplineAttributeAtCV", s))
        return;
    uint32_t attribute = pArgs->arguments[1].data.u32;
    uint32_t index = pArgs->arguments[2].data.u32;
    if (attribute < s.spline->getNumAttributes() && index < s.spline->getNumControlPoints())
        s.spline->setAttributeValue(attribute, index, false, pArgs->arguments[3].data.f32);
}

namespace spline_functions_detail
{
const ScriptFunctionHandler HANDLERS[] = {
    SCRIPT_PLAIN_FUNCTION(createSplineFromEditPoints, CREATE_FROM_EDIT_POINTS),
    SCRIPT_PLAIN_FUNCTION(getSplinePosition, TIME_TO_FLOAT3),
    SCRIPT_PLAIN_FUNCTION(getSplineOrientation, ORIENTATION),
    SCRIPT_PLAIN_FUNCTION(getSplineDirection, TIME_TO_FLOAT3),
    SCRIPT_PLAIN_FUNCTION(getSplineCurvature, TIME_TO_FLOAT),
    SCRIPT_PLAIN_FUNCTION(getSplineLength, SHAPE_TO_FLOAT),
    SCRIPT_PLAIN_FUNCTION(getSplineNumOfCV, SHAPE_TO_INT),
    SCRIPT_PLAIN_FUNCTION(getSplineCV, INDEX_TO_FLOAT3),
    SCRIPT_PLAIN_FUNCTION(setSplineCV, SET_POINT),
    SCRIPT_PLAIN_FUNCTION(getSplineEP, INDEX_TO_FLOAT3),
    SCRIPT_PLAIN_FUNCTION(setSplineEP, SET_POINT),
    SCRIPT_PLAIN_FUNCTION(getTimeAtSplineCV, INDEX_TO_FLOAT),
    SCRIPT_PLAIN_FUNCTION(getIsSplineClosed, SHAPE_TO_BOOL),
    SCRIPT_PLAIN_FUNCTION(getClosestSplinePosition, CLOSEST_POSITION),
    SCRIPT_PLAIN_FUNCTION(getLocalClosestSplinePosition, LOCAL_CLOSEST_POSITION),
    SCRIPT_PLAIN_FUNCTION(getSplinePositionWithDistance, POSITION_WITH_DISTANCE),
    SCRIPT_PLAIN_FUNCTION(getSplinePointAtDistanceToWorldPoint, POINT_AT_DISTANCE),
    SCRIPT_PLAIN_FUNCTION(addSplineAttribute, ADD_ATTRIBUTE),
    SCRIPT_PLAIN_FUNCTION(removeSplineAttribute, REMOVE_ATTRIBUTE),
    SCRIPT_PLAIN_FUNCTION(getNumSplineAttributes, SHAPE_TO_INT),
    SCRIPT_PLAIN_FUNCTION(getSplineAttributeName, ATTRIBUTE_NAME),
    SCRIPT_PLAIN_FUNCTION(getSplineAttributeIndex, ATTRIBUTE_INDEX),
    SCRIPT_PLAIN_FUNCTION(getSplineAttribute, ATTRIBUTE_AT_TIME),
    SCRIPT_PLAIN_FUNCTION(getSplineAttributeAtCV, ATTRIBUTE_AT_CV),
    SCRIPT_PLAIN_FUNCTION(setSplineAttributeAtCV, SET_ATTRIBUTE_AT_CV),
};
}

ScriptFamilyHandlers GlobalScriptFunctions::getSplineFunctions()
{
    using namespace spline_functions_detail;
    return {HANDLERS, uint32_t(sizeof(HANDLERS) / sizeof(HANDLERS[0]))};
}
