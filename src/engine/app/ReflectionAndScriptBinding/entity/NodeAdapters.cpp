#include "engine/app/ReflectionAndScriptBinding/entity/NodeAdapters.h"

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "base/3d/lighting/MergedShadow.h"
#include "base/3d/physics/Bt2ScenegraphPhysicsContext.h"
#include "base/3d/physics/Bt2WheelShapes.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/EngineServices.h"
#include "base/misc/EntityManager.h"
#include "base/misc/Log.h"
#include "base/misc/RefCounted.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "engine/app/EngineManager.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"
#include "engine/app/ReflectionAndScriptBinding/entity/TransformFunctions.h"

namespace node_adapters_detail
{
const char* nameOf(const Entity* entity)
{
    return entity->getName() != nullptr ? entity->getName() : "";
}

bool isAtOrBelow(const Node* node, const Node* root)
{
    for (const Node* n = node; n != nullptr; n = n->getParent())
        if (n == root)
            return true;
    return false;
}

// Shapes of the subtree in the ignore list of any merged shadow would point at freed nodes; every
// merged shadow is reached through one of its member lights.
void leaveMergedShadowIgnoreLists(ScenegraphNode* root)
{
    std::vector<Entity*> lights;
    EntityManager::getInstance().getEntitiesByType(EntityType::LightSource, lights);
    std::set<MergedShadow*> visited;
    for (Entity* entity : lights)
    {
        LightSource* light = static_cast<LightSource*>(entity);
        MergedShadow* shadow = light->getMergedShadow();
        if (shadow == nullptr || shadow->getIgnoreShapes().empty() || !visited.insert(shadow).second)
            continue;
        light->removeMergedShadowIgnoreShapes(root);
    }
}

// Everything that holds a node of the subtree by pointer lets go; false (with the script error)
// when a listener refuses the deletion.
bool prepareSubtreeDeletion(ScenegraphNode* root)
{
    EngineServices& services = EngineServices::getInstance();
    for (INodeDeletionListener* listener : services.nodeDeletionListeners)
    {
        if (const char* refusal = listener->getDeletionRefusal(root))
        {
            if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
                system->printScriptError("delete", "%s", refusal);
            return false;
        }
    }
    leaveMergedShadowIgnoreLists(root);
    Bt2PhysicsContextManager::getContext()->removeFromPhysics(root);
    if (services.renderRoot != nullptr && isAtOrBelow(services.renderRoot, root))
        EngineManager::getInstance().setRenderRoot(nullptr);
    // A listener may remove itself while it is told.
    std::vector<INodeDeletionListener*> listeners = services.nodeDeletionListeners;
    for (INodeDeletionListener* listener : listeners)
        listener->onNodesDeleting(root);
    return true;
}

// The user attribute type of a type argument: a type name, or a number (6 for any other kind, so
// that it is refused like a number out of range). False with the script error for an unknown type.
bool readUserAttributeType(const Value& type, const char* nodeName, uint32_t& out)
{
    static const struct
    {
        const char* name;
        uint32_t type;
    } TYPE_NAMES[] = {
        {"Integer", UserAttributeValue::TYPE_INTEGER},  {"Float", UserAttributeValue::TYPE_FLOAT},
        {"String", UserAttributeValue::TYPE_STRING},    {"Boolean", UserAttributeValue::TYPE_BOOLEAN},
        {"NodeId", UserAttributeValue::TYPE_NODE_ID},   {"Callback", UserAttributeValue::TYPE_SCRIPT_CALLBACK},
    };
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (type.type == Value::StringType)
    {
        const char* text = type.data.text != nullptr ? type.data.text : "";
        for (const auto& entry : TYPE_NAMES)
        {
            if (std::strcmp(text, entry.name) == 0)
            {
                out = entry.type;
                return true;
            }
        }
        if (system != nullptr)
            system->printScriptError("setUserAttribute",
                                     "Invalid user attribute type \"%s\" for \"%s\". Available types: Integer, Float, "
                                     "String, Boolean, NodeId, Callback",
                                     text, nodeName);
        return false;
    }
    int64_t number = 6;
    if (!EntityMethods::readInteger(type, number))
        number = 6;
    uint32_t code = uint32_t(number);
    if (code > UserAttributeValue::TYPE_NODE_ID)
    {
        if (system != nullptr)
            system->printScriptError("setUserAttribute",
                                     "Invalid user attribute type \"%u\" for \"%s\". Available types: Integer, Float, "
                                     "String, Boolean, NodeId, Callback",
                                     unsigned(code), nodeName);
        return false;
    }
    out = code;
    return true;
}

// The validity check of the 13 Floats; a non-finite value never reaches the physics layer.
bool checkWheelArguments(const MethodInvocation* pArgs)
{
    bool ok = TransformFunctions::checkFloatArguments(pArgs, 0, 13, "TransformGroup_createWheelShape");
    float mass = pArgs->arguments[12].data.f32;
    if (mass == 0.0f || std::isnan(mass))
        TransformFunctions::reportCheckFailure("TransformGroup_createWheelShape", "Wheel shape mass is zero",
                                               "pArgs->arg[12].f != 0.0f", "Wheel shape mass is zero", __LINE__);
    return ok;
}
}

void Entity_delete(Entity* entity, MethodInvocation*)
{
    using namespace node_adapters_detail;
    if (entity->isOfType(EntityType::ScenegraphNode))
    {
        if (!prepareSubtreeDeletion(static_cast<ScenegraphNode*>(entity)))
            return;
        delete entity;
        return;
    }
    if (RefCounted* counted = dynamic_cast<RefCounted*>(entity))
    {
        // Held by others (shapes using a geometry, a material in use): it goes with its last holder.
        if (counted->getRefCount() <= 0)
            counted->deleteThis();
        return;
    }
    delete entity;
}

void TransformGroup_setUserAttribute(TransformGroup* node, MethodInvocation* pArgs)
{
    const Value& nameArgument = pArgs->arguments[0];
    const Value& typeArgument = pArgs->arguments[1];
    const Value& value = pArgs->arguments[2];
    uint32_t type = 0;
    if (node_adapters_detail::readUserAttributeType(typeArgument, node_adapters_detail::nameOf(node), type))
    {
        const char* name = nameArgument.data.text != nullptr ? nameArgument.data.text : "";
        UserAttributeValue* attribute = node->getUserAttributes().getOrCreate(name, type);
        attribute->freeText();
        attribute->value.bits = 0;
        attribute->type = type;
        switch (type)
        {
        case UserAttributeValue::TYPE_BOOLEAN:
            attribute->value.boolean = value.toBool(false) ? 1 : 0;
            break;
        case UserAttributeValue::TYPE_INTEGER:
        case UserAttributeValue::TYPE_NODE_ID:
        {
            int64_t number = 0;
            if (value.type == Value::IntType || value.type == Value::UIntType)
                attribute->value.integer = value.data.i32;
            else if (EntityMethods::readInteger(value, number))
                attribute->value.integer = int32_t(number);
            break;
        }
        case UserAttributeValue::TYPE_FLOAT:
        {
            float number = 0.0f;
            attribute->value.number = EntityMethods::readFloat(value, number) ? number : 0.0f;
            break;
        }
        default:
            attribute->setString(value.type == Value::StringType && value.data.text != nullptr ? value.data.text : "");
            break;
        }
    }
    EntityMethods::releaseArguments(pArgs, 1, 2);
}

void TransformGroup_createWheelShape(TransformGroup* node, MethodInvocation* pArgs)
{
    using namespace node_adapters_detail;
    pArgs->results[0].setInt(0);
    bool valid = checkWheelArguments(pArgs);
    float radius = pArgs->arguments[3].data.f32;
    if (!(radius > 0.0f))
        radius = 1.0f;

    const uint32_t dynamicBody = PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_DYNAMIC;
    const PhysicsObject* physics = node->getPhysicsObject();
    uint32_t flags = physics != nullptr ? physics->getFlags() : 0;
    if ((flags & dynamicBody) != dynamicBody)
    {
        Log::getInstance().printError("Error (physics): enqueueCreateWheelShape failed, object %s is not dynamic\n",
                                      nameOf(node));
        return;
    }
    if ((flags & (PhysicsObject::FLAG_IN_WORLD | PhysicsObject::FLAG_ATTACHED)) == 0 || !valid)
        return;

    Bt2ScenegraphPhysicsContext* context = Bt2PhysicsContextManager::getContext();
    Bt2CreateWheelShapeCommand command;
    command.node = node;
    for (uint32_t i = 0; i < 13; ++i)
        command.values[i] = pArgs->arguments[i].data.f32;
    command.values[3] = radius;
    command.words[0] = pArgs->arguments[13].data.u32;
    command.words[1] = pArgs->arguments[14].data.u32;
    uint32_t index = pArgs->arguments[15].data.u32;
    command.wheelShapeIndex = index != 0 ? index : context->getWheelShapes().allocateIndex();
    context->getWheelShapes().submit(command, context->isSimulating());
    pArgs->results[0].setInt(int32_t(command.wheelShapeIndex));
}

void TransformGroup_getRigidBodyAABB(TransformGroup* node, MethodInvocation* pArgs)
{
    const PhysicsObject* physics = node->getPhysicsObject();
    if (physics == nullptr || (physics->getFlags() & PhysicsObject::FLAG_RIGID_BODY) == 0)
        return;
    Vector3 boxMin;
    Vector3 boxMax;
    if (!physics->computeAabb(Matrix4x4(), boxMin, boxMax))
        return;
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(node);
    Vector3 a = world.transformPoint(boxMin);
    Vector3 b = world.transformPoint(boxMax);
    pArgs->results[0].setFloat(a.x);
    pArgs->results[1].setFloat(b.x);
    pArgs->results[2].setFloat(a.y);
    pArgs->results[3].setFloat(b.y);
    pArgs->results[4].setFloat(a.z);
    pArgs->results[5].setFloat(b.z);
}
