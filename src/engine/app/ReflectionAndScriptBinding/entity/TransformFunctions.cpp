#include "engine/app/ReflectionAndScriptBinding/entity/TransformFunctions.h"

#include <cmath>
#include <cstdio>

#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/Entity.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/Quaternion.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptBinding.h"

namespace transform_functions_detail
{
const char* const SOURCE_FILE = "TransformFunctions.cpp";

Vector3 floatTriple(const MethodInvocation* pArgs, uint32_t first)
{
    return Vector3(pArgs->arguments[first].data.f32, pArgs->arguments[first + 1].data.f32,
                   pArgs->arguments[first + 2].data.f32);
}

void writeTriple(MethodInvocation* pArgs, const Vector3& v)
{
    pArgs->results[0].setFloat(v.x);
    pArgs->results[1].setFloat(v.y);
    pArgs->results[2].setFloat(v.z);
}

// The world matrix of the node's parent when the parent is a transform group; null otherwise (the
// world setters then take their values as parent-space values).
const Matrix4x4* transformParentWorld(TransformGroup* node)
{
    Node* parent = node->getParent();
    if (parent == nullptr || !parent->isOfType(EntityType::TransformGroup))
        return nullptr;
    return &ScenegraphNode::getWorldMatrix(static_cast<ScenegraphNode*>(parent));
}

// A singular matrix counts as the identity.
Matrix4x4 inverseOrIdentity(const Matrix4x4& m)
{
    Matrix4x4 inverse;
    if (!MathUtil::invertAffineMatrix4x4(inverse, m))
        inverse.setIdentity();
    return inverse;
}

// The matrix-writing setters: the local matrix is stored as given and the components become stale
// until the next component setter or reader.
void writeLocalMatrix(TransformGroup* node, const Matrix4x4& local)
{
    node->setLocalMatrix(local);
    node->updateInherited(ScenegraphNode::INHERIT_WORLD_DIRTY, 0);
}

bool isFinite(float value)
{
    return std::isfinite(value);
}

// The three conversions of the localToLocal family share the target lookup: the matrix that takes
// a row vector from the node's space to the target's space.
Matrix4x4 localToTargetMatrix(TransformGroup* node, MethodInvocation* pArgs, const char* scriptName)
{
    Entity* target = ScriptBinding::getEntityChecked(pArgs->arguments[0].data.u32, EntityType::TransformGroup,
                                                     scriptName, "targetTransformId");
    // The parent's space is the local matrix alone; so is no target for a node without parent.
    if (target == static_cast<Entity*>(node->getParent()))
        return node->getLocalMatrix();
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
    if (target == nullptr)
        return world;
    Matrix4x4 toTarget = inverseOrIdentity(ScenegraphNode::getWorldMatrix(static_cast<ScenegraphNode*>(target)));
    Matrix4x4 out;
    Matrix4x4::multiplyAffine(out, toTarget, world);
    return out;
}

// The direction checks of setDirection and setWorldDirection, after the Float checks.
bool checkDirectionAndUp(const MethodInvocation* pArgs, const char* adapterName)
{
    bool ok = true;
    if (!(floatTriple(pArgs, 0).length() > 0.0001f))
    {
        TransformFunctions::reportCheckFailure(adapterName, "Direction is zero", "direction.calcMagnitude() > 0.0001f",
                                               "Direction is zero", __LINE__);
        ok = false;
    }
    if (!(floatTriple(pArgs, 3).length() > 0.0001f))
    {
        TransformFunctions::reportCheckFailure(adapterName, "Up is zero", "up.calcMagnitude() > 0.0001f", "Up is zero",
                                               __LINE__);
        ok = false;
    }
    return ok;
}
}

void TransformFunctions::reportCheckFailure(const char* adapterName, const char* message, const char* condition,
                                            const char* scriptError, int line)
{
    char header[256];
    std::snprintf(header, sizeof(header), "Validity check failed in %s: ", adapterName);
    char location[256];
    std::snprintf(location, sizeof(location), "%s (%d)%s", transform_functions_detail::SOURCE_FILE, line, ": ");
    Log::getInstance().print("%s%s\n  %s%s", header, message, location, condition);
    if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
        system->printScriptError(nullptr, "%s", scriptError);
}

bool TransformFunctions::checkFloatArgument(const MethodInvocation* pArgs, uint32_t index, const char* adapterName)
{
    const Value& value = pArgs->arguments[index];
    char condition[96];
    if (value.type != Value::FloatType)
    {
        std::snprintf(condition, sizeof(condition), "pArgs->arg[%u].m_type == Value::FloatType", unsigned(index));
        reportCheckFailure(adapterName, "", condition, "Argument is not a float", __LINE__);
        return false;
    }
    bool ok = true;
    if (std::isnan(value.data.f32))
    {
        std::snprintf(condition, sizeof(condition), "!MathUtil::isNaN(pArgs->arg[%u].f)", unsigned(index));
        reportCheckFailure(adapterName, "", condition, "Argument is a NaN", __LINE__);
        ok = false;
    }
    // A NaN has been reported as one already; only a true infinity fails this test.
    if (std::isinf(value.data.f32))
    {
        std::snprintf(condition, sizeof(condition), "MathUtil::isFinite(pArgs->arg[%u].f)", unsigned(index));
        reportCheckFailure(adapterName, "", condition, "Argument is an infinity", __LINE__);
        ok = false;
    }
    return ok;
}

bool TransformFunctions::checkFloatArguments(const MethodInvocation* pArgs, uint32_t first, uint32_t count,
                                             const char* adapterName)
{
    bool ok = true;
    for (uint32_t i = first; i < first + count; ++i)
        ok = checkFloatArgument(pArgs, i, adapterName) && ok;
    return ok;
}

Vector3 TransformFunctions::eulerAnglesOf(const Matrix4x4& m)
{
    float d = -m.m[0][2];
    float rest = 1.0f - d * d;
    if (rest > 0.00001f)
    {
        float e = std::sqrt(rest);
        return Vector3(std::atan2(m.m[1][2] / e, m.m[2][2] / e), std::atan2(d, e),
                       std::atan2(m.m[0][1] / e, m.m[0][0] / e));
    }
    return Vector3(std::atan2(-m.m[2][1], m.m[1][1]), std::atan2(d, 0.0f), 0.0f);
}

Matrix4x4 TransformFunctions::rotationMatrix(const Vector3& euler)
{
    Matrix4x4 rotation;
    Matrix4x4::compose(rotation, euler, Vector3(1.0f, 1.0f, 1.0f), Vector3(0.0f, 0.0f, 0.0f));
    return rotation;
}

// --- Component setters ---

void TransformGroup_setTranslation(TransformGroup* node, MethodInvocation* pArgs)
{
    if (!TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_setTranslation"))
        return;
    node->setTranslation(transform_functions_detail::floatTriple(pArgs, 0));
}

void TransformGroup_setWorldTranslation(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    if (!TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_setWorldTranslation"))
        return;
    Vector3 translation = floatTriple(pArgs, 0);
    if (const Matrix4x4* parentWorld = transformParentWorld(node))
    {
        Matrix4x4 toParent;
        if (!MathUtil::invertAffineMatrix4x4(toParent, *parentWorld))
            return;
        translation = toParent.transformPoint(translation);
    }
    node->setTranslation(translation);
}

void TransformGroup_setRotation(TransformGroup* node, MethodInvocation* pArgs)
{
    if (!TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_setRotation"))
        return;
    node->setRotation(transform_functions_detail::floatTriple(pArgs, 0));
}

void TransformGroup_setWorldRotation(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    if (!TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_setWorldRotation"))
        return;
    Matrix4x4 rotation = TransformFunctions::rotationMatrix(floatTriple(pArgs, 0));
    if (const Matrix4x4* parentWorld = transformParentWorld(node))
    {
        Matrix4x4 toParent;
        if (!MathUtil::invertAffineMatrix4x4(toParent, *parentWorld))
            return;
        Matrix4x4::multiplyAffine(rotation, toParent, rotation);
    }
    node->setRotation(TransformFunctions::eulerAnglesOf(rotation));
}

void TransformGroup_setQuaternion(TransformGroup* node, MethodInvocation* pArgs)
{
    // w is not part of the reported checks; a non-finite w is refused all the same.
    if (!TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_setQuaternion") ||
        !transform_functions_detail::isFinite(pArgs->arguments[3].data.f32))
        return;
    const Value* a = pArgs->arguments;
    Vector3 rotation;
    MathUtil::quaternionToEuler(Quaternion(a[3].data.f32, a[0].data.f32, a[1].data.f32, a[2].data.f32), rotation);
    node->setRotation(rotation);
}

void TransformGroup_setWorldQuaternion(TransformGroup* node, MethodInvocation* pArgs)
{
    if (!TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_setWorldQuaternion") ||
        !transform_functions_detail::isFinite(pArgs->arguments[3].data.f32))
        return;
    const Value* a = pArgs->arguments;
    Quaternion q(a[3].data.f32, a[0].data.f32, a[1].data.f32, a[2].data.f32);
    if (const Matrix4x4* parentWorld = transform_functions_detail::transformParentWorld(node))
    {
        Matrix4x4 parentRotation = *parentWorld;
        Matrix4x4::orthonormalize(parentRotation);
        Quaternion parent;
        MathUtil::matrixToQuaternion(parent, parentRotation);
        Quaternion::multiply(q, parent.conjugate(), q);
    }
    Vector3 rotation;
    MathUtil::quaternionToEuler(q, rotation);
    node->setRotation(rotation);
}

void TransformGroup_setScale(TransformGroup* node, MethodInvocation* pArgs)
{
    if (!TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_setScale"))
        return;
    Vector3 scale = transform_functions_detail::floatTriple(pArgs, 0);
    const uint32_t dynamicBody = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC;
    const PhysicsObject* physics = node->getPhysicsObject();
    if (physics != nullptr && (physics->getFlags() & dynamicBody) == dynamicBody &&
        (scale.x != 1.0f || scale.y != 1.0f || scale.z != 1.0f))
    {
        if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
            system->printScriptError("setScale", "Scale is not allowed for dynamic objects.");
    }
    node->setScale(scale);
}

// --- Matrix setters ---

void TransformGroup_rotateAboutLocalAxis(TransformGroup* node, MethodInvocation* pArgs)
{
    if (!TransformFunctions::checkFloatArguments(pArgs, 0, 4, "TransformGroup_rotateAboutLocalAxis"))
        return;
    float angle = pArgs->arguments[0].data.f32;
    Vector3 axis = transform_functions_detail::floatTriple(pArgs, 1);
    Matrix4x4 rotation;
    float lengthSquared = axis.lengthSquared();
    if (lengthSquared != 0.0f && !std::isnan(lengthSquared))
    {
        float half = angle * 0.5f;
        float s = std::sin(half) / std::sqrt(lengthSquared);
        Matrix4x4::setRotationFromQuaternion(rotation, Quaternion(std::cos(half), axis.x * s, axis.y * s, axis.z * s));
    }
    Matrix4x4 local;
    Matrix4x4::multiplyAffine(local, node->getLocalMatrix(), rotation);
    transform_functions_detail::writeLocalMatrix(node, local);
}

void TransformGroup_setDirection(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    bool ok = TransformFunctions::checkFloatArguments(pArgs, 0, 6, "TransformGroup_setDirection");
    ok = checkDirectionAndUp(pArgs, "TransformGroup_setDirection") && ok;
    if (!ok)
        return;
    Matrix4x4 local;
    node->getLocalMatrix().setDirection(floatTriple(pArgs, 0), floatTriple(pArgs, 3), local);
    writeLocalMatrix(node, local);
}

void TransformGroup_setWorldDirection(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    bool ok = TransformFunctions::checkFloatArguments(pArgs, 0, 6, "TransformGroup_setWorldDirection");
    ok = checkDirectionAndUp(pArgs, "TransformGroup_setWorldDirection") && ok;
    if (!ok)
        return;
    Vector3 direction = floatTriple(pArgs, 0);
    Vector3 up = floatTriple(pArgs, 3);
    if (const Matrix4x4* parentWorld = transformParentWorld(node))
    {
        Matrix4x4 toParent;
        if (!MathUtil::invertAffineMatrix4x4(toParent, *parentWorld))
            return;
        direction = toParent.transformDirection(direction);
        up = toParent.transformDirection(up);
    }
    Matrix4x4 local;
    node->getLocalMatrix().setDirection(direction, up, local);
    writeLocalMatrix(node, local);
}

// --- Conversions ---

void TransformGroup_localToWorld(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_localToWorld");
    writeTriple(pArgs, ScenegraphNode::getWorldMatrix(node).transformPoint(floatTriple(pArgs, 0)));
}

void TransformGroup_localDirectionToWorld(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_localDirectionToWorld");
    writeTriple(pArgs, ScenegraphNode::getWorldMatrix(node).transformDirection(floatTriple(pArgs, 0)));
}

void TransformGroup_localRotationToWorld(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_localRotationToWorld");
    Matrix4x4 m;
    Matrix4x4::multiplyAffine(m, ScenegraphNode::getWorldMatrix(node),
                              TransformFunctions::rotationMatrix(floatTriple(pArgs, 0)));
    writeTriple(pArgs, TransformFunctions::eulerAnglesOf(m));
}

void TransformGroup_worldToLocal(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_worldToLocal");
    writeTriple(pArgs, inverseOrIdentity(ScenegraphNode::getWorldMatrix(node)).transformPoint(floatTriple(pArgs, 0)));
}

void TransformGroup_worldDirectionToLocal(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_worldDirectionToLocal");
    writeTriple(pArgs,
                inverseOrIdentity(ScenegraphNode::getWorldMatrix(node)).transformDirection(floatTriple(pArgs, 0)));
}

void TransformGroup_worldRotationToLocal(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 0, 3, "TransformGroup_worldRotationToLocal");
    Matrix4x4 m;
    Matrix4x4::multiplyAffine(m, inverseOrIdentity(ScenegraphNode::getWorldMatrix(node)),
                              TransformFunctions::rotationMatrix(floatTriple(pArgs, 0)));
    writeTriple(pArgs, TransformFunctions::eulerAnglesOf(m));
}

void TransformGroup_localToLocal(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 1, 3, "TransformGroup_localToLocal");
    writeTriple(pArgs, localToTargetMatrix(node, pArgs, "localToLocal").transformPoint(floatTriple(pArgs, 1)));
}

void TransformGroup_localDirectionToLocal(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 1, 3, "TransformGroup_localDirectionToLocal");
    writeTriple(pArgs,
                localToTargetMatrix(node, pArgs, "localDirectionToLocal").transformDirection(floatTriple(pArgs, 1)));
}

void TransformGroup_localRotationToLocal(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace transform_functions_detail;
    TransformFunctions::checkFloatArguments(pArgs, 1, 3, "TransformGroup_localRotationToLocal");
    Matrix4x4 m;
    Matrix4x4::multiplyAffine(m, localToTargetMatrix(node, pArgs, "localRotationToLocal"),
                              TransformFunctions::rotationMatrix(floatTriple(pArgs, 1)));
    writeTriple(pArgs, TransformFunctions::eulerAnglesOf(m));
}
