#pragma once
// The entity-method adapters through which scripts read and change where a transform group stands
// and convert points, directions and Euler rotations between its space, world space and another
// node's space. Argument 0 of the invocation is the first argument after the node id; the readers
// write their results as Floats.
//
// Every Float argument is checked first (NaN, infinity, and the lengths of a direction and its up
// vector): a failed check is logged and reported as a script error, and a setter then leaves the
// transform as it was, so that no NaN reaches world matrices, bounds, physics or saved scenes.
// A matrix that would have to be inverted and is singular counts as the identity for the
// conversions; the world-space setters leave the node unchanged then.
#include "base/misc/Matrix4x4.h"
#include "base/misc/Vector3.h"

class TransformGroup;
struct MethodInvocation;

void TransformGroup_setTranslation(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_setWorldTranslation(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_localToWorld(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_localDirectionToWorld(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_localRotationToWorld(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_worldToLocal(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_worldDirectionToLocal(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_worldRotationToLocal(TransformGroup* node, MethodInvocation* pArgs);
// Argument 0 is the target node id (Int).
void TransformGroup_localToLocal(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_localDirectionToLocal(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_localRotationToLocal(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_rotateAboutLocalAxis(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_setRotation(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_setWorldRotation(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_setQuaternion(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_setWorldQuaternion(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_setDirection(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_setWorldDirection(TransformGroup* node, MethodInvocation* pArgs);
void TransformGroup_setScale(TransformGroup* node, MethodInvocation* pArgs);

namespace TransformFunctions
{
// Euler angles (x, then y, then z about the fixed axes) read from the rows of m as they stand: a
// scale that m carries is not divided out.
Vector3 eulerAnglesOf(const Matrix4x4& m);
// The rotation matrix of Euler angles.
Matrix4x4 rotationMatrix(const Vector3& euler);

// The validity check of one Float argument (type, NaN, infinity, in this order): a failure logs
// "Validity check failed in <adapterName>: " with the tested condition and reports the script error
// ("Argument is a NaN", ...). False when a test failed.
bool checkFloatArgument(const MethodInvocation* pArgs, uint32_t index, const char* adapterName);
// Checks arguments first to first + count - 1; every test runs. False when any failed.
bool checkFloatArguments(const MethodInvocation* pArgs, uint32_t first, uint32_t count, const char* adapterName);
// A failed check of the adapter's own: message (may be empty) after the header, the condition as
// text, and the script error.
void reportCheckFailure(const char* adapterName, const char* message, const char* condition, const char* scriptError,
                        int line);
}
