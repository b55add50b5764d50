// The entity methods through which scripts walk and change the scene graph and move nodes: parent
// and children, transforms in local and world space, visibility, cloning and the named user
// attributes of nodes; "delete" for any entity; and the wheel and box methods of rigid bodies.
// Hierarchy methods take any Node, the cull override any ScenegraphNode, the rest any
// TransformGroup (shapes, lights, cameras and every other node kind below it).
#include <cmath>
#include <cstring>
#include <iterator>

#include "base/3d/scene/TransformGroup.h"
#include "base/misc/MathUtil.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "base/scripting/lua/ScriptBinding.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"
#include "engine/app/ReflectionAndScriptBinding/entity/NodeAdapters.h"
#include "engine/app/ReflectionAndScriptBinding/entity/TransformFunctions.h"

namespace hierarchy_bindings_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t U = Value::UIntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t V = Value::VoidType;

const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration NO_ARGUMENTS_FLOAT3({}, {F, F, F});
const MethodDeclaration NO_ARGUMENTS_FLOAT4({}, {F, F, F, F});
const MethodDeclaration BOOL_ARGUMENT({B}, {});
const MethodDeclaration INT_TO_INT({I}, {I});
const MethodDeclaration INT_TO_FLOAT({I}, {F});
const MethodDeclaration STRING_TO_INT({S}, {I});
const MethodDeclaration LINK({I, V}, {});
const MethodDeclaration CREATE_TRANSFORM_GROUP({S}, {});
const MethodDeclaration FLOAT3({F, F, F}, {});
const MethodDeclaration FLOAT4({F, F, F, F}, {});
const MethodDeclaration FLOAT6({F, F, F, F, F, F}, {});
const MethodDeclaration FLOAT3_TO_FLOAT3({F, F, F}, {F, F, F});
const MethodDeclaration TARGET_FLOAT3_TO_FLOAT3({I, F, F, F}, {F, F, F});
const MethodDeclaration CLONE({B, V, V}, {I});
const MethodDeclaration GET_USER_ATTRIBUTE({S}, {V});
const MethodDeclaration GET_USER_ATTRIBUTE_VALUE_AND_TYPE({S}, {V, I});
const MethodDeclaration GET_USER_ATTRIBUTE_BY_INDEX({I}, {V, S, I});
const MethodDeclaration SET_USER_ATTRIBUTE({S, V, V}, {});
const MethodDeclaration STRING_ARGUMENT({S}, {});
const MethodDeclaration CREATE_WHEEL_SHAPE({F, F, F, F, F, F, F, F, F, F, F, F, F, U, U, I}, {I});
const MethodDeclaration RIGID_BODY_AABB({}, {F, F, F, F, F, F});

const char* nameOf(const Entity* entity)
{
    return entity->getName() != nullptr ? entity->getName() : "";
}

void writeTriple(MethodInvocation* pArgs, const Vector3& v)
{
    pArgs->results[0].setFloat(v.x);
    pArgs->results[1].setFloat(v.y);
    pArgs->results[2].setFloat(v.z);
}

void writeQuaternion(MethodInvocation* pArgs, const Quaternion& q)
{
    pArgs->results[0].setFloat(q.x);
    pArgs->results[1].setFloat(q.y);
    pArgs->results[2].setFloat(q.z);
    pArgs->results[3].setFloat(q.w);
}

// The world matrix's rotation without its scale.
Matrix4x4 worldRotation(TransformGroup* node)
{
    Matrix4x4 rotation = ScenegraphNode::getWorldMatrix(node);
    Matrix4x4::orthonormalize(rotation);
    return rotation;
}

// --- Hierarchy (any Node) ---

void getParent(Entity* entity, MethodInvocation& invocation)
{
    Node* parent = static_cast<Node*>(entity)->getParent();
    invocation.results[0].setInt(parent != nullptr ? int32_t(parent->getId()) : 0);
}

void link(Entity* entity, MethodInvocation& invocation)
{
    Node* node = static_cast<Node*>(entity);
    Entity* child = ScriptBinding::getEntityChecked(invocation.arguments[0].data.u32, EntityType::Node, "link",
                                                    "childNodeId");
    int64_t index = -1;
    if (!EntityMethods::readInteger(invocation.arguments[1], index))
        index = -1;
    EntityMethods::releaseArguments(&invocation, 1, 1);
    if (child == nullptr || child == node)
        return;
    // A negative index (or one beyond the children) appends.
    uint32_t position = index < 0 || index > int64_t(UINT32_MAX) ? Node::APPEND : uint32_t(index);
    node->insertChild(static_cast<Node*>(child), position);
}

void unlink(Entity* entity, MethodInvocation&)
{
    Node* node = static_cast<Node*>(entity);
    Node* parent = node->getParent();
    if (parent == nullptr)
        return;
    int32_t index = parent->getChildIndex(node);
    if (index >= 0)
        parent->removeChildAt(uint32_t(index), false);
}

void getNumOfChildren(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setInt(int32_t(static_cast<Node*>(entity)->getNumChildren()));
}

void getChildAt(Entity* entity, MethodInvocation& invocation)
{
    Node* node = static_cast<Node*>(entity);
    uint32_t index = invocation.arguments[0].data.u32;
    invocation.results[0].setInt(0);
    if (index >= node->getNumChildren())
    {
        if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
            system->printScriptError("getChildAt", "Index %u out of range for node '%s' (#children %u)",
                                     unsigned(index), nameOf(node), unsigned(node->getNumChildren()));
        return;
    }
    invocation.results[0].setInt(int32_t(node->getChildAt(index)->getId()));
}

void getChild(Entity* entity, MethodInvocation& invocation)
{
    Node* node = static_cast<Node*>(entity);
    const char* name = invocation.arguments[0].data.text;
    invocation.results[0].setInt(0);
    for (uint32_t i = 0; name != nullptr && i < node->getNumChildren(); ++i)
    {
        const Node* child = node->getChildAt(i);
        if (child->getName() != nullptr && std::strcmp(child->getName(), name) == 0)
        {
            invocation.results[0].setInt(int32_t(child->getId()));
            return;
        }
    }
}

void getChildIndex(Entity* entity, MethodInvocation& invocation)
{
    Node* node = static_cast<Node*>(entity);
    Node* parent = node->getParent();
    invocation.results[0].setInt(parent != nullptr ? parent->getChildIndex(node) : -1);
}

// Every scene-graph node is a transform group of some kind; the cull override is its flag 0x4.
void setCullOverride(Entity* entity, MethodInvocation& invocation)
{
    if (entity->isOfType(EntityType::RawTransformGroup))
        static_cast<RawTransformGroup*>(entity)->setUnbounded(invocation.arguments[0].data.boolean != 0);
}

void getCullOverride(Entity* entity, MethodInvocation& invocation)
{
    invocation.results[0].setBool(static_cast<ScenegraphNode*>(entity)->hasFlags(ScenegraphNode::FLAG_UNBOUNDED));
}

Entity* createTransformGroup(MethodInvocation& invocation)
{
    return new TransformGroup(invocation.arguments[0].data.text);
}

// --- Transform readers ---

void getTranslation(TransformGroup* node, MethodInvocation* pArgs)
{
    writeTriple(pArgs, node->getTranslation());
}

void getWorldTranslation(TransformGroup* node, MethodInvocation* pArgs)
{
    writeTriple(pArgs, ScenegraphNode::getWorldMatrix(node).getTranslation());
}

void getRotation(TransformGroup* node, MethodInvocation* pArgs)
{
    writeTriple(pArgs, node->getRotation());
}

void getWorldRotation(TransformGroup* node, MethodInvocation* pArgs)
{
    writeTriple(pArgs, TransformFunctions::eulerAnglesOf(worldRotation(node)));
}

void getQuaternion(TransformGroup* node, MethodInvocation* pArgs)
{
    const Vector3& r = node->getRotation();
    float sx = std::sin(r.x * 0.5f);
    float cx = std::cos(r.x * 0.5f);
    float sy = std::sin(r.y * 0.5f);
    float cy = std::cos(r.y * 0.5f);
    float sz = std::sin(r.z * 0.5f);
    float cz = std::cos(r.z * 0.5f);
    writeQuaternion(pArgs, Quaternion(cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz,
                                      cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz));
}

void getWorldQuaternion(TransformGroup* node, MethodInvocation* pArgs)
{
    Quaternion q;
    MathUtil::matrixToQuaternion(q, worldRotation(node));
    writeQuaternion(pArgs, q);
}

void getScale(TransformGroup* node, MethodInvocation* pArgs)
{
    writeTriple(pArgs, node->getScale());
}

// The second node of the distance functions; null (results nil) when the id fails.
TransformGroup* distanceTarget(MethodInvocation* pArgs, const char* functionName)
{
    return static_cast<TransformGroup*>(ScriptBinding::getEntityChecked(
        pArgs->arguments[0].data.u32, EntityType::TransformGroup, functionName, "transformTwo"));
}

float squaredDistance(TransformGroup* a, TransformGroup* b)
{
    Vector3 d = ScenegraphNode::getWorldMatrix(a).getTranslation() - ScenegraphNode::getWorldMatrix(b).getTranslation();
    return d.lengthSquared();
}

void calcDistanceFrom(TransformGroup* node, MethodInvocation* pArgs)
{
    if (TransformGroup* other = distanceTarget(pArgs, "calcDistanceFrom"))
        pArgs->results[0].setFloat(std::sqrt(squaredDistance(node, other)));
}

void calcDistanceSquaredFrom(TransformGroup* node, MethodInvocation* pArgs)
{
    if (TransformGroup* other = distanceTarget(pArgs, "calcDistanceSquaredFrom"))
        pArgs->results[0].setFloat(squaredDistance(node, other));
}

// --- Visibility and cloning ---

void setVisibility(TransformGroup* node, MethodInvocation* pArgs)
{
    node->setVisibility(pArgs->arguments[0].data.boolean != 0);
}

void getVisibility(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(node->getVisibility());
}

void getEffectiveVisibility(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(node->isEffectivelyVisible());
}

void clone(TransformGroup* node, MethodInvocation* pArgs)
{
    const Value& callOnCreateArgument = pArgs->arguments[1];
    const Value& addPhysicsArgument = pArgs->arguments[2];
    bool linkToParent = pArgs->arguments[0].data.boolean != 0;
    // Only a Bool true asks for the callbacks, only a Bool false keeps the copy out of physics.
    bool callOnCreate = callOnCreateArgument.type == Value::BoolType && callOnCreateArgument.data.boolean != 0;
    bool addPhysics = !(addPhysicsArgument.type == Value::BoolType && addPhysicsArgument.data.boolean == 0);
    EntityMethods::releaseArguments(pArgs, 1, 2);
    ScenegraphNode* parent = nullptr;
    if (linkToParent && node->getParent() != nullptr && node->getParent()->isOfType(EntityType::ScenegraphNode))
        parent = static_cast<ScenegraphNode*>(node->getParent());
    // The onCreate callbacks may delete anything, the source included: nothing of it is read after.
    TransformGroup* copy = ScenegraphNode::clone(node, addPhysics, callOnCreate, 1, parent, nullptr, nullptr);
    pArgs->results[0].setInt(copy != nullptr ? int32_t(copy->getId()) : 0);
}

// --- User attributes ---

// Texts stay the engine's: the push copies them.
void writeAttributeValue(Value& out, const UserAttributeValue& attribute)
{
    switch (attribute.type)
    {
    case UserAttributeValue::TYPE_BOOLEAN:
        out.setBool(attribute.value.boolean != 0);
        break;
    case UserAttributeValue::TYPE_INTEGER:
    case UserAttributeValue::TYPE_NODE_ID:
        out.setInt(attribute.value.integer);
        break;
    case UserAttributeValue::TYPE_FLOAT:
        out.setFloat(attribute.value.number);
        break;
    case UserAttributeValue::TYPE_STRING:
    case UserAttributeValue::TYPE_SCRIPT_CALLBACK:
        out.setString(attribute.value.text != nullptr ? attribute.value.text : "");
        break;
    default:
        break;
    }
}

const UserAttributeValue* findAttribute(TransformGroup* node, const MethodInvocation* pArgs)
{
    const char* name = pArgs->arguments[0].data.text;
    return name != nullptr ? node->getUserAttributes().find(name) : nullptr;
}

void getUserAttribute(TransformGroup* node, MethodInvocation* pArgs)
{
    if (const UserAttributeValue* attribute = findAttribute(node, pArgs))
        writeAttributeValue(pArgs->results[0], *attribute);
}

void getUserAttributeValueAndType(TransformGroup* node, MethodInvocation* pArgs)
{
    if (const UserAttributeValue* attribute = findAttribute(node, pArgs))
    {
        writeAttributeValue(pArgs->results[0], *attribute);
        pArgs->results[1].setInt(int32_t(attribute->type));
    }
}

void getNumOfUserAttributes(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(int32_t(node->getUserAttributes().size()));
}

// Attributes in ascending byte order of their names; an index outside them answers nil.
void getUserAttributeByIndex(TransformGroup* node, MethodInvocation* pArgs)
{
    int32_t index = pArgs->arguments[0].data.i32;
    const auto& attributes = node->getUserAttributes().getAll();
    if (index < 0 || size_t(index) >= attributes.size())
        return;
    auto it = std::next(attributes.begin(), index);
    writeAttributeValue(pArgs->results[0], *it->second);
    pArgs->results[1].setString(it->first.c_str());
    pArgs->results[2].setInt(int32_t(it->second->type));
}

void removeUserAttribute(TransformGroup* node, MethodInvocation* pArgs)
{
    if (const char* name = pArgs->arguments[0].data.text)
        node->getUserAttributes().remove(name);
}

void deleteEntity(Entity* entity, MethodInvocation& invocation)
{
    Entity_delete(entity, &invocation);
}

template <void (*Adapter)(TransformGroup*, MethodInvocation*)>
void onGroup(Entity* entity, MethodInvocation& invocation)
{
    EntityMethods::adapt<TransformGroup, Adapter>(entity, invocation);
}

constexpr uint64_t NODE = EntityType::Node;
constexpr uint64_t SCENEGRAPH_NODE = EntityType::ScenegraphNode;
constexpr uint64_t GROUP = EntityType::TransformGroup;

const ScriptFunctionHandler BASE_ENTITY_METHODS[] = {
    SCRIPT_ENTITY_METHOD("delete", NO_ARGUMENTS, 0, &deleteEntity),
};

const ScriptFunctionHandler HIERARCHY_METHODS[] = {
    SCRIPT_ENTITY_METHOD("getParent", NO_ARGUMENTS_INT, NODE, &getParent),
    SCRIPT_ENTITY_METHOD("link", LINK, NODE, &link),
    SCRIPT_ENTITY_METHOD("unlink", NO_ARGUMENTS, NODE, &unlink),
    SCRIPT_ENTITY_METHOD("getNumOfChildren", NO_ARGUMENTS_INT, NODE, &getNumOfChildren),
    SCRIPT_ENTITY_METHOD("getChildAt", INT_TO_INT, NODE, &getChildAt),
    SCRIPT_ENTITY_METHOD("getChild", STRING_TO_INT, NODE, &getChild),
    SCRIPT_ENTITY_METHOD("getChildIndex", NO_ARGUMENTS_INT, NODE, &getChildIndex),
    SCRIPT_ENTITY_METHOD("setCullOverride", BOOL_ARGUMENT, SCENEGRAPH_NODE, &setCullOverride),
    SCRIPT_ENTITY_METHOD("getCullOverride", NO_ARGUMENTS_BOOL, SCENEGRAPH_NODE, &getCullOverride),
    SCRIPT_CREATE_FUNCTION("createTransformGroup", CREATE_TRANSFORM_GROUP, &createTransformGroup),
    SCRIPT_ENTITY_METHOD("setTranslation", FLOAT3, GROUP, &onGroup<TransformGroup_setTranslation>),
    SCRIPT_ENTITY_METHOD("getTranslation", NO_ARGUMENTS_FLOAT3, GROUP, &onGroup<getTranslation>),
    SCRIPT_ENTITY_METHOD("setWorldTranslation", FLOAT3, GROUP, &onGroup<TransformGroup_setWorldTranslation>),
    SCRIPT_ENTITY_METHOD("getWorldTranslation", NO_ARGUMENTS_FLOAT3, GROUP, &onGroup<getWorldTranslation>),
    SCRIPT_ENTITY_METHOD("localToWorld", FLOAT3_TO_FLOAT3, GROUP, &onGroup<TransformGroup_localToWorld>),
    SCRIPT_ENTITY_METHOD("localDirectionToWorld", FLOAT3_TO_FLOAT3, GROUP,
                         &onGroup<TransformGroup_localDirectionToWorld>),
    SCRIPT_ENTITY_METHOD("localRotationToWorld", FLOAT3_TO_FLOAT3, GROUP,
                         &onGroup<TransformGroup_localRotationToWorld>),
    SCRIPT_ENTITY_METHOD("worldToLocal", FLOAT3_TO_FLOAT3, GROUP, &onGroup<TransformGroup_worldToLocal>),
    SCRIPT_ENTITY_METHOD("worldDirectionToLocal", FLOAT3_TO_FLOAT3, GROUP,
                         &onGroup<TransformGroup_worldDirectionToLocal>),
    SCRIPT_ENTITY_METHOD("worldRotationToLocal", FLOAT3_TO_FLOAT3, GROUP,
                         &onGroup<TransformGroup_worldRotationToLocal>),
    SCRIPT_ENTITY_METHOD("localToLocal", TARGET_FLOAT3_TO_FLOAT3, GROUP, &onGroup<TransformGroup_localToLocal>),
    SCRIPT_ENTITY_METHOD("localDirectionToLocal", TARGET_FLOAT3_TO_FLOAT3, GROUP,
                         &onGroup<TransformGroup_localDirectionToLocal>),
    SCRIPT_ENTITY_METHOD("localRotationToLocal", TARGET_FLOAT3_TO_FLOAT3, GROUP,
                         &onGroup<TransformGroup_localRotationToLocal>),
    SCRIPT_ENTITY_METHOD("rotateAboutLocalAxis", FLOAT4, GROUP, &onGroup<TransformGroup_rotateAboutLocalAxis>),
    SCRIPT_ENTITY_METHOD("calcDistanceFrom", INT_TO_FLOAT, GROUP, &onGroup<calcDistanceFrom>),
    SCRIPT_ENTITY_METHOD("calcDistanceSquaredFrom", INT_TO_FLOAT, GROUP, &onGroup<calcDistanceSquaredFrom>),
    SCRIPT_ENTITY_METHOD("setRotation", FLOAT3, GROUP, &onGroup<TransformGroup_setRotation>),
    SCRIPT_ENTITY_METHOD("getRotation", NO_ARGUMENTS_FLOAT3, GROUP, &onGroup<getRotation>),
    SCRIPT_ENTITY_METHOD("setWorldRotation", FLOAT3, GROUP, &onGroup<TransformGroup_setWorldRotation>),
    SCRIPT_ENTITY_METHOD("getWorldRotation", NO_ARGUMENTS_FLOAT3, GROUP, &onGroup<getWorldRotation>),
    SCRIPT_ENTITY_METHOD("setQuaternion", FLOAT4, GROUP, &onGroup<TransformGroup_setQuaternion>),
    SCRIPT_ENTITY_METHOD("getQuaternion", NO_ARGUMENTS_FLOAT4, GROUP, &onGroup<getQuaternion>),
    SCRIPT_ENTITY_METHOD("setWorldQuaternion", FLOAT4, GROUP, &onGroup<TransformGroup_setWorldQuaternion>),
    SCRIPT_ENTITY_METHOD("getWorldQuaternion", NO_ARGUMENTS_FLOAT4, GROUP, &onGroup<getWorldQuaternion>),
    SCRIPT_ENTITY_METHOD("setDirection", FLOAT6, GROUP, &onGroup<TransformGroup_setDirection>),
    SCRIPT_ENTITY_METHOD("setWorldDirection", FLOAT6, GROUP, &onGroup<TransformGroup_setWorldDirection>),
    SCRIPT_ENTITY_METHOD("setScale", FLOAT3, GROUP, &onGroup<TransformGroup_setScale>),
    SCRIPT_ENTITY_METHOD("getScale", NO_ARGUMENTS_FLOAT3, GROUP, &onGroup<getScale>),
    SCRIPT_ENTITY_METHOD("setVisibility", BOOL_ARGUMENT, GROUP, &onGroup<setVisibility>),
    SCRIPT_ENTITY_METHOD("getVisibility", NO_ARGUMENTS_BOOL, GROUP, &onGroup<getVisibility>),
    SCRIPT_ENTITY_METHOD("getEffectiveVisibility", NO_ARGUMENTS_BOOL, GROUP, &onGroup<getEffectiveVisibility>),
    SCRIPT_ENTITY_METHOD("clone", CLONE, GROUP, &onGroup<clone>),
};

const ScriptFunctionHandler USER_ATTRIBUTE_METHODS[] = {
    SCRIPT_ENTITY_METHOD("getUserAttribute", GET_USER_ATTRIBUTE, GROUP, &onGroup<getUserAttribute>),
    SCRIPT_ENTITY_METHOD("getUserAttributeValueAndType", GET_USER_ATTRIBUTE_VALUE_AND_TYPE, GROUP,
                         &onGroup<getUserAttributeValueAndType>),
    SCRIPT_ENTITY_METHOD("getNumOfUserAttributes", NO_ARGUMENTS_INT, GROUP, &onGroup<getNumOfUserAttributes>),
    SCRIPT_ENTITY_METHOD("getUserAttributeByIndex", GET_USER_ATTRIBUTE_BY_INDEX, GROUP,
                         &onGroup<getUserAttributeByIndex>),
    SCRIPT_ENTITY_METHOD("setUserAttribute", SET_USER_ATTRIBUTE, GROUP, &onGroup<TransformGroup_setUserAttribute>),
    SCRIPT_ENTITY_METHOD("removeUserAttribute", STRING_ARGUMENT, GROUP, &onGroup<removeUserAttribute>),
};

const ScriptFunctionHandler RIGID_BODY_METHODS[] = {
    SCRIPT_ENTITY_METHOD("createWheelShape", CREATE_WHEEL_SHAPE, GROUP, &onGroup<TransformGroup_createWheelShape>),
    SCRIPT_ENTITY_METHOD("getRigidBodyAABB", RIGID_BODY_AABB, GROUP, &onGroup<TransformGroup_getRigidBodyAABB>),
};

template <size_t N>
ScriptFamilyHandlers handlers(const ScriptFunctionHandler (&list)[N])
{
    return {list, uint32_t(N)};
}
}

ScriptFamilyHandlers EntityMethods::getBaseEntityMethods()
{
    return hierarchy_bindings_detail::handlers(hierarchy_bindings_detail::BASE_ENTITY_METHODS);
}

ScriptFamilyHandlers EntityMethods::getHierarchyMethods()
{
    return hierarchy_bindings_detail::handlers(hierarchy_bindings_detail::HIERARCHY_METHODS);
}

ScriptFamilyHandlers EntityMethods::getUserAttributeMethods()
{
    return hierarchy_bindings_detail::handlers(hierarchy_bindings_detail::USER_ATTRIBUTE_METHODS);
}

ScriptFamilyHandlers EntityMethods::getRigidBodyMethods()
{
    return hierarchy_bindings_detail::handlers(hierarchy_bindings_detail::RIGID_BODY_METHODS);
}
