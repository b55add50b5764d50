// The entity methods of cameras: creation, projection settings, moving a camera towards a target,
// and points in the camera's view and screen space.
#include "base/3d/scene/Camera.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"
#include "engine/app/ReflectionAndScriptBinding/entity/VisibilityAdapters.h"

namespace camera_bindings_detail
{
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;

const MethodDeclaration CREATE_CAMERA({S, F, F, F}, {});
const MethodDeclaration FLOAT_ARGUMENT({F}, {});
const MethodDeclaration BOOL_ARGUMENT({B}, {});
const MethodDeclaration NO_ARGUMENTS_FLOAT({}, {F});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration FLOAT2_ARGUMENTS({F, F}, {});
const MethodDeclaration NO_ARGUMENTS_FLOAT2({}, {F, F});
const MethodDeclaration AIM_CAMERA({F, F, F, F, F, F}, {});
const MethodDeclaration PROJECT_TO_CAMERA({F, F, F, F}, {F, F, F});
const MethodDeclaration FLOAT3_TO_FLOAT3({F, F, F}, {F, F, F});

Entity* createCamera(MethodInvocation& invocation)
{
    const Value* a = invocation.arguments;
    return new Camera(a[0].data.text, a[1].data.f32, a[2].data.f32, a[3].data.f32, false, 1.0f, 0);
}

void setFovY(Camera* camera, MethodInvocation* pArgs)
{
    camera->setFovY(pArgs->arguments[0].data.f32);
}

void getFovY(Camera* camera, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(camera->getFovY());
}

void setNearClip(Camera* camera, MethodInvocation* pArgs)
{
    camera->setNearClip(pArgs->arguments[0].data.f32);
}

void getNearClip(Camera* camera, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(camera->getNearClip());
}

void setFarClip(Camera* camera, MethodInvocation* pArgs)
{
    camera->setFarClip(pArgs->arguments[0].data.f32);
}

void getFarClip(Camera* camera, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(camera->getFarClip());
}

void setProjectionOffset(Camera* camera, MethodInvocation* pArgs)
{
    camera->setProjectionOffset(Vector2(pArgs->arguments[0].data.f32, pArgs->arguments[1].data.f32));
}

void getProjectionOffset(Camera* camera, MethodInvocation* pArgs)
{
    const Vector2& offset = camera->getProjectionOffset();
    pArgs->results[0].setFloat(offset.x);
    pArgs->results[1].setFloat(offset.y);
}

// Moves the camera part of the way towards the target (the nearer, the less) and then back along
// its own z axis by distance, keeping its orientation.
void aimCamera(Camera* camera, MethodInvocation* pArgs)
{
    const Value* a = pArgs->arguments;
    Vector3 target(a[0].data.f32, a[1].data.f32, a[2].data.f32);
    float distance = a[3].data.f32;
    float weight = a[4].data.f32;
    float bias = a[5].data.f32;
    Vector3 position = ScenegraphNode::getWorldMatrix(camera).getTranslation();
    Vector3 offset = position - target;
    float m = offset.lengthSquared();
    if (m > 0.001f)
    {
        float k = (m * bias + 0.00065f / m) / m * weight;
        position = position - offset * k;
    }
    camera->placeAtDistance(position, distance);
}

void getIsOrthographic(Camera* camera, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(camera->isOrthographic());
}

void setIsOrthographic(Camera* camera, MethodInvocation* pArgs)
{
    camera->setOrthographic(pArgs->arguments[0].data.boolean != 0);
}

void getOrthographicHeight(Camera* camera, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(camera->getOrthographicHeight());
}

void setOrthographicHeight(Camera* camera, MethodInvocation* pArgs)
{
    camera->setOrthographicHeight(pArgs->arguments[0].data.f32);
}

void transformToViewSpace(Camera* camera, MethodInvocation* pArgs)
{
    const Matrix4x4& world = ScenegraphNode::getWorldMatrix(camera);
    Vector3 d = Vector3(pArgs->arguments[0].data.f32, pArgs->arguments[1].data.f32, pArgs->arguments[2].data.f32) -
                world.getTranslation();
    pArgs->results[0].setFloat(d.dot(world.getRow(0)));
    pArgs->results[1].setFloat(d.dot(world.getRow(1)));
    pArgs->results[2].setFloat(d.dot(world.getRow(2)));
}

void setFastShadowUpdate(Camera* camera, MethodInvocation* pArgs)
{
    camera->setFastShadowUpdate(pArgs->arguments[0].data.boolean != 0 ? 3 : 0);
}

template <void (*Adapter)(Camera*, MethodInvocation*)>
void onCamera(Entity* entity, MethodInvocation& invocation)
{
    EntityMethods::adapt<Camera, Adapter>(entity, invocation);
}

constexpr uint64_t CAMERA = EntityType::Camera;

const ScriptFunctionHandler CAMERA_METHODS[] = {
    SCRIPT_CREATE_FUNCTION("createCamera", CREATE_CAMERA, &createCamera),
    SCRIPT_ENTITY_METHOD("setFovY", FLOAT_ARGUMENT, CAMERA, &onCamera<setFovY>),
    SCRIPT_ENTITY_METHOD("getFovY", NO_ARGUMENTS_FLOAT, CAMERA, &onCamera<getFovY>),
    SCRIPT_ENTITY_METHOD("setNearClip", FLOAT_ARGUMENT, CAMERA, &onCamera<setNearClip>),
    SCRIPT_ENTITY_METHOD("getNearClip", NO_ARGUMENTS_FLOAT, CAMERA, &onCamera<getNearClip>),
    SCRIPT_ENTITY_METHOD("setFarClip", FLOAT_ARGUMENT, CAMERA, &onCamera<setFarClip>),
    SCRIPT_ENTITY_METHOD("getFarClip", NO_ARGUMENTS_FLOAT, CAMERA, &onCamera<getFarClip>),
    SCRIPT_ENTITY_METHOD("setProjectionOffset", FLOAT2_ARGUMENTS, CAMERA, &onCamera<setProjectionOffset>),
    SCRIPT_ENTITY_METHOD("getProjectionOffset", NO_ARGUMENTS_FLOAT2, CAMERA, &onCamera<getProjectionOffset>),
    SCRIPT_ENTITY_METHOD("aimCamera", AIM_CAMERA, CAMERA, &onCamera<aimCamera>),
    SCRIPT_ENTITY_METHOD("getIsOrthographic", NO_ARGUMENTS_BOOL, CAMERA, &onCamera<getIsOrthographic>),
    SCRIPT_ENTITY_METHOD("setIsOrthographic", BOOL_ARGUMENT, CAMERA, &onCamera<setIsOrthographic>),
    SCRIPT_ENTITY_METHOD("getOrthographicHeight", NO_ARGUMENTS_FLOAT, CAMERA, &onCamera<getOrthographicHeight>),
    SCRIPT_ENTITY_METHOD("setOrthographicHeight", FLOAT_ARGUMENT, CAMERA, &onCamera<setOrthographicHeight>),
    SCRIPT_ENTITY_METHOD("projectToCamera", PROJECT_TO_CAMERA, CAMERA, &onCamera<Camera_projectToCamera>),
    SCRIPT_ENTITY_METHOD("transformToViewSpace", FLOAT3_TO_FLOAT3, CAMERA, &onCamera<transformToViewSpace>),
    SCRIPT_ENTITY_METHOD("setFastShadowUpdate", BOOL_ARGUMENT, CAMERA, &onCamera<setFastShadowUpdate>),
};
}

ScriptFamilyHandlers EntityMethods::getCameraMethods()
{
    return {camera_bindings_detail::CAMERA_METHODS,
            uint32_t(sizeof(camera_bindings_detail::CAMERA_METHODS) / sizeof(ScriptFunctionHandler))};
}
