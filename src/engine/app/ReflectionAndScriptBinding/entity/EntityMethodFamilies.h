#pragma once
// The handler lists of the entity-method families implemented in this folder, as the registration
// looks them up by script name, and the small pieces their bindings share.
#include <cstdint>

#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/ReflectionAndScriptBinding/ScriptBindingRegistration.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodBinding.h"

namespace EntityMethods
{
// Base entity methods ("delete").
ScriptFamilyHandlers getBaseEntityMethods();
// Hierarchy, transforms, visibility and clone.
ScriptFamilyHandlers getHierarchyMethods();
ScriptFamilyHandlers getUserAttributeMethods();
// Rigid bodies, wheels and collision filters ("createWheelShape", "getRigidBodyAABB").
ScriptFamilyHandlers getRigidBodyMethods();
// Character sets, object masks, clip distances, visibility conditions, LOD and references.
ScriptFamilyHandlers getNodeStateMethods();
ScriptFamilyHandlers getLightMethods();
ScriptFamilyHandlers getCameraMethods();

// An entity-method adapter for a node class: the dispatcher has already checked the class mask,
// so the entity is of that class.
template <typename NodeType, void (*Adapter)(NodeType*, MethodInvocation*)>
void adapt(Entity* entity, MethodInvocation& invocation)
{
    Adapter(static_cast<NodeType*>(entity), &invocation);
}

// Frees what arguments declared Void hold (a script table or function arrives as a reference),
// for the adapters that have such arguments; the others need nothing released.
void releaseArguments(MethodInvocation* pArgs, uint32_t first, uint32_t count);

// A number argument (Int, UInt, Float or Double) truncated towards zero into value; false for any
// other kind.
bool readInteger(const Value& value, int64_t& out);
// A number argument (Int as signed, UInt as unsigned, Float, Double) as a float; false for any
// other kind.
bool readFloat(const Value& value, float& out);
}
