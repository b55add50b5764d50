// The entity methods of light sources: creation, colour, range, cone, shadows, light scattering,
// IES profile and merged shadows. Cone angles travel in radians (stored in degrees), the light
// scattering cone angle in degrees.
#include <cstdio>
#include <cstring>

#include "base/3d/lighting/MergedShadow.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/vulkan/IESProfile.h"
#include "base/misc/EntityManager.h"
#include "base/misc/Log.h"
#include "base/scripting/lua/ScriptBinding.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"

namespace light_bindings_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t V = Value::VoidType;

constexpr float DEGREES_PER_RADIAN = 57.295776f;
constexpr float RADIANS_PER_DEGREE = 0.017453294f;
constexpr uint32_t MAX_MERGED_LIGHTS = 9;

const MethodDeclaration CREATE_LIGHT_SOURCE({S, I, F, F, F, F}, {});
const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration NO_ARGUMENTS_FLOAT({}, {F});
const MethodDeclaration NO_ARGUMENTS_FLOAT3({}, {F, F, F});
const MethodDeclaration NO_ARGUMENTS_STRING({}, {S});
const MethodDeclaration FLOAT_ARGUMENT({F}, {});
const MethodDeclaration FLOAT3_ARGUMENTS({F, F, F}, {});
const MethodDeclaration BOOL_ARGUMENT({B}, {});
const MethodDeclaration INT_ARGUMENT({I}, {});
const MethodDeclaration STRING_ARGUMENT({S}, {});
const MethodDeclaration ANY_ARGUMENT({V}, {});
const MethodDeclaration SHADOW_MAP({B, I}, {});
const MethodDeclaration MERGE_LIGHT_SHADOWS({I, V, V, V, V, V, V, V, V}, {});
const MethodDeclaration MERGED_SHADOW_SETTINGS({V, V, V, V}, {});

Vector3 floatTriple(const MethodInvocation* pArgs)
{
    return Vector3(pArgs->arguments[0].data.f32, pArgs->arguments[1].data.f32, pArgs->arguments[2].data.f32);
}

void writeTriple(MethodInvocation* pArgs, const Vector3& v)
{
    pArgs->results[0].setFloat(v.x);
    pArgs->results[1].setFloat(v.y);
    pArgs->results[2].setFloat(v.z);
}

void setLightFlag(LightSource* light, uint32_t flag, bool on)
{
    light->setLightFlags(on ? light->getLightFlags() | flag : light->getLightFlags() & ~flag);
}

// Left as it is when its squared length is not above 1e-6.
Vector3 normalized(Vector3 v)
{
    return v.normalize();
}

Entity* createLightSource(MethodInvocation& invocation)
{
    const Value* a = invocation.arguments;
    int32_t type = a[1].data.i32;
    if (type < int32_t(LightSource::TYPE_DIRECTIONAL) || type > int32_t(LightSource::TYPE_SPOT))
    {
        Log::getInstance().printError("Error: Invalid value '%d' for LightType.\n", type);
        return nullptr;
    }
    uint32_t cascades = type == int32_t(LightSource::TYPE_DIRECTIONAL) ? 3 : 1;
    return new LightSource(a[0].data.text, uint32_t(type), Vector3(a[2].data.f32, a[3].data.f32, a[4].data.f32), 1, 1,
                           0, 0.001f, 2.0f, 0.001f, 2048, a[5].data.f32, 60.0f, 5.0f, 100.0f, 200.0f, cascades, 0.9f,
                           0, 1.0f, 60.0f);
}

void getLightType(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setInt(int32_t(light->getLightType()));
}

void setLightColor(LightSource* light, MethodInvocation* pArgs)
{
    light->setColor(floatTriple(pArgs));
}

void getLightColor(LightSource* light, MethodInvocation* pArgs)
{
    writeTriple(pArgs, light->getColor());
}

void setLightRange(LightSource* light, MethodInvocation* pArgs)
{
    light->setRange(pArgs->arguments[0].data.f32);
}

void getLightRange(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getRange());
}

void setLightShadowMap(LightSource* light, MethodInvocation* pArgs)
{
    setLightFlag(light, LightSource::LIGHT_CAST_SHADOW_MAP, pArgs->arguments[0].data.boolean != 0);
    light->setDepthMapSettings(light->getDepthMapBias(), light->getDepthMapSlopeScaleBias(),
                               light->getDepthMapSlopeClamp(), pArgs->arguments[1].data.u32);
}

void getLightCastingShadowMap(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool((light->getLightFlags() & LightSource::LIGHT_CAST_SHADOW_MAP) != 0);
}

void setLightUseLightScattering(LightSource* light, MethodInvocation* pArgs)
{
    setLightFlag(light, LightSource::LIGHT_SCATTERING, pArgs->arguments[0].data.boolean != 0);
}

void getLightUseLightScattering(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool((light->getLightFlags() & LightSource::LIGHT_SCATTERING) != 0);
}

void setLightScatteringIntensity(LightSource* light, MethodInvocation* pArgs)
{
    light->setScatteringIntensity(pArgs->arguments[0].data.f32);
}

void getLightScatteringIntensity(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getScatteringIntensity());
}

void setLightScatteringConeAngle(LightSource* light, MethodInvocation* pArgs)
{
    light->setScatteringConeAngle(pArgs->arguments[0].data.f32);
}

void getLightScatteringConeAngle(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getScatteringConeAngle());
}

void setLightScatteringDirection(LightSource* light, MethodInvocation* pArgs)
{
    Vector3 direction = floatTriple(pArgs);
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f)
        light->setScatteringDirection(direction);
    else
        light->setScatteringDirection(normalized(direction));
}

void getLightScatteringDirection(LightSource* light, MethodInvocation* pArgs)
{
    Vector3 direction = light->getScatteringDirection();
    if (direction.x == 0.0f && direction.y == 0.0f && direction.z == 0.0f)
        direction = normalized(ScenegraphNode::getWorldMatrix(light).getRow(2));
    writeTriple(pArgs, direction);
}

void setLightScatteringColor(LightSource* light, MethodInvocation* pArgs)
{
    light->setScatteringColor(floatTriple(pArgs));
}

void setLightIESProfile(LightSource* light, MethodInvocation* pArgs)
{
    light->setIESProfile(pArgs->arguments[0].data.text);
}

void getLightIESProfile(LightSource* light, MethodInvocation* pArgs)
{
    const std::string& fileName = light->getIESProfileFile();
    char* copy = new char[fileName.size() + 1];
    std::memcpy(copy, fileName.c_str(), fileName.size() + 1);
    pArgs->results[0].setString(copy, true);
}

void setLightConeAngle(LightSource* light, MethodInvocation* pArgs)
{
    light->setConeAngle(pArgs->arguments[0].data.f32 * DEGREES_PER_RADIAN);
}

void getLightConeAngle(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getConeAngle() * RADIANS_PER_DEGREE);
}

void getLightConeAngleFromIESProfile(LightSource* light, MethodInvocation* pArgs)
{
    const IESProfile* profile = light->getIESProfile();
    float degrees = profile != nullptr ? profile->getConeAngle() : 180.0f;
    pArgs->results[0].setFloat(degrees * RADIANS_PER_DEGREE);
}

void setLightDropOff(LightSource* light, MethodInvocation* pArgs)
{
    light->setDropOff(pArgs->arguments[0].data.f32);
}

void getLightDropOff(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getDropOff());
}

void setLightShadowPriority(LightSource* light, MethodInvocation* pArgs)
{
    light->setShadowPriority(pArgs->arguments[0].data.f32);
}

void getLightShadowPriority(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getShadowPriority());
}

void setLightSoftShadowSize(LightSource* light, MethodInvocation* pArgs)
{
    float size = pArgs->arguments[0].data.f32;
    light->setSoftShadowLightSize(size);
    light->setSoftShadow(size != 0.0f);
}

void getLightSoftShadowSize(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getSoftShadowLightSize());
}

void setLightSoftShadowDistance(LightSource* light, MethodInvocation* pArgs)
{
    light->setSoftShadowLightDistance(pArgs->arguments[0].data.f32);
}

void getLightSoftShadowDistance(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getSoftShadowLightDistance());
}

void setLightSoftShadowDepthBiasFactor(LightSource* light, MethodInvocation* pArgs)
{
    light->setSoftShadowDepthBiasFactor(pArgs->arguments[0].data.f32);
}

void getLightSoftShadowDepthBiasFactor(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(light->getSoftShadowDepthBiasFactor());
}

// --- Merged shadows ---

// Argument 0 and then each further argument up to the first missing or nil one name the lights; a
// value that is no number names id 0. One id that names no light stops the whole merge.
void mergeLightShadows(LightSource* light, MethodInvocation* pArgs)
{
    LightSource* others[MAX_MERGED_LIGHTS];
    uint32_t count = 0;
    bool complete = true;
    for (uint32_t i = 0; i < MAX_MERGED_LIGHTS; ++i)
    {
        const Value& argument = pArgs->arguments[i];
        uint32_t id = 0;
        if (i == 0)
        {
            id = argument.data.u32;
        }
        else
        {
            if (argument.type == Value::VoidType)
                break;
            int64_t number = 0;
            if (EntityMethods::readInteger(argument, number))
                id = uint32_t(number);
        }
        char parameterName[24];
        std::snprintf(parameterName, sizeof(parameterName), "lightSource%u", unsigned(i));
        Entity* entity =
            ScriptBinding::getEntityChecked(id, EntityType::LightSource, "mergeLightShadows", parameterName);
        if (entity == nullptr)
        {
            complete = false;
            break;
        }
        others[count++] = static_cast<LightSource*>(entity);
    }
    EntityMethods::releaseArguments(pArgs, 1, MAX_MERGED_LIGHTS - 1);
    if (complete)
        light->mergeLightShadows(others, count);
}

void splitLightShadow(LightSource* light, MethodInvocation*)
{
    light->splitLightShadow();
}

void setMergedShadowActive(LightSource* light, MethodInvocation* pArgs)
{
    if (MergedShadow* shadow = light->getMergedShadow())
        shadow->setActive(pArgs->arguments[0].data.boolean != 0);
}

void isMergedShadowActive(LightSource* light, MethodInvocation* pArgs)
{
    MergedShadow* shadow = light->getMergedShadow();
    pArgs->results[0].setBool(shadow != nullptr && shadow->isActive());
}

void hasMergedShadow(LightSource* light, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(light->getMergedShadow() != nullptr);
}

// Each setting counts when its argument is a number; the others keep their values.
void setMergedShadowSettings(LightSource* light, MethodInvocation* pArgs)
{
    if (MergedShadow* shadow = light->getMergedShadow())
    {
        float bias = shadow->getDepthMapBias();
        float slopeScaleBias = shadow->getSlopeScaleBias();
        float slopeClamp = shadow->getSlopeClamp();
        uint32_t resolution = shadow->getResolution();
        EntityMethods::readFloat(pArgs->arguments[0], bias);
        EntityMethods::readFloat(pArgs->arguments[1], slopeScaleBias);
        EntityMethods::readFloat(pArgs->arguments[2], slopeClamp);
        int64_t number = 0;
        if (EntityMethods::readInteger(pArgs->arguments[3], number))
            resolution = uint32_t(number);
        shadow->setSettings(bias, slopeScaleBias, slopeClamp, resolution);
    }
    EntityMethods::releaseArguments(pArgs, 0, 4);
}

void setMergedShadowLightSize(LightSource* light, MethodInvocation* pArgs)
{
    if (MergedShadow* shadow = light->getMergedShadow())
        shadow->setLightSize(pArgs->arguments[0].data.f32);
}

void setMergedShadowNearPlaneOffset(LightSource* light, MethodInvocation* pArgs)
{
    if (MergedShadow* shadow = light->getMergedShadow())
        shadow->setNearPlaneOffset(pArgs->arguments[0].data.f32);
}

void setMergedShadowSettingsLight(LightSource* light, MethodInvocation* pArgs)
{
    MergedShadow* shadow = light->getMergedShadow();
    Entity* entity = EntityManager::getInstance().getEntity(pArgs->arguments[0].data.u32);
    if (shadow != nullptr && entity != nullptr && entity->isOfType(EntityType::LightSource))
        shadow->setSettingsLight(entity);
}

void getMergedShadowSettingsLight(LightSource* light, MethodInvocation* pArgs)
{
    MergedShadow* shadow = light->getMergedShadow();
    LightSource* settingsLight = shadow != nullptr ? shadow->getSettingsLight() : nullptr;
    pArgs->results[0].setInt(settingsLight != nullptr ? int32_t(settingsLight->getId()) : 0);
}

// The node of an ignore-list argument, looked up without a message; null when the light has no
// merged shadow or the id names no node.
Node* ignoreListNode(LightSource* light, const MethodInvocation* pArgs)
{
    if (light->getMergedShadow() == nullptr)
        return nullptr;
    Entity* entity = EntityManager::getInstance().getEntity(pArgs->arguments[0].data.u32);
    return entity != nullptr && entity->isOfType(EntityType::Node) ? static_cast<Node*>(entity) : nullptr;
}

void addMergedShadowIgnoreShapes(LightSource* light, MethodInvocation* pArgs)
{
    if (Node* node = ignoreListNode(light, pArgs))
        light->addMergedShadowIgnoreShapes(node);
}

void removeMergedShadowIgnoreShapes(LightSource* light, MethodInvocation* pArgs)
{
    if (Node* node = ignoreListNode(light, pArgs))
        light->removeMergedShadowIgnoreShapes(node);
}

void clearMergedShadowIgnoreShapes(LightSource* light, MethodInvocation* pArgs)
{
    if (MergedShadow* shadow = light->getMergedShadow())
        shadow->clearIgnoreShapes();
    EntityMethods::releaseArguments(pArgs, 0, 1);
}

template <void (*Adapter)(LightSource*, MethodInvocation*)>
void onLight(Entity* entity, MethodInvocation& invocation)
{
    EntityMethods::adapt<LightSource, Adapter>(entity, invocation);
}

constexpr uint64_t LIGHT = EntityType::LightSource;

const ScriptFunctionHandler LIGHT_METHODS[] = {
    SCRIPT_CREATE_FUNCTION("createLightSource", CREATE_LIGHT_SOURCE, &createLightSource),
    SCRIPT_ENTITY_METHOD("getLightType", NO_ARGUMENTS_INT, LIGHT, &onLight<getLightType>),
    SCRIPT_ENTITY_METHOD("setLightColor", FLOAT3_ARGUMENTS, LIGHT, &onLight<setLightColor>),
    SCRIPT_ENTITY_METHOD("getLightColor", NO_ARGUMENTS_FLOAT3, LIGHT, &onLight<getLightColor>),
    SCRIPT_ENTITY_METHOD("setLightRange", FLOAT_ARGUMENT, LIGHT, &onLight<setLightRange>),
    SCRIPT_ENTITY_METHOD("getLightRange", NO_ARGUMENTS_FLOAT, LIGHT, &onLight<getLightRange>),
    SCRIPT_ENTITY_METHOD("setLightShadowMap", SHADOW_MAP, LIGHT, &onLight<setLightShadowMap>),
    SCRIPT_ENTITY_METHOD("getLightCastingShadowMap", NO_ARGUMENTS_BOOL, LIGHT, &onLight<getLightCastingShadowMap>),
    SCRIPT_ENTITY_METHOD("setLightUseLightScattering", BOOL_ARGUMENT, LIGHT, &onLight<setLightUseLightScattering>),
    SCRIPT_ENTITY_METHOD("getLightUseLightScattering", NO_ARGUMENTS_BOOL, LIGHT, &onLight<getLightUseLightScattering>),
    SCRIPT_ENTITY_METHOD("setLightScatteringIntensity", FLOAT_ARGUMENT, LIGHT, &onLight<setLightScatteringIntensity>),
    SCRIPT_ENTITY_METHOD("getLightScatteringIntensity", NO_ARGUMENTS_FLOAT, LIGHT,
                         &onLight<getLightScatteringIntensity>),
    SCRIPT_ENTITY_METHOD("setLightScatteringConeAngle", FLOAT_ARGUMENT, LIGHT, &onLight<setLightScatteringConeAngle>),
    SCRIPT_ENTITY_METHOD("getLightScatteringConeAngle", NO_ARGUMENTS_FLOAT, LIGHT,
                         &onLight<getLightScatteringConeAngle>),
    SCRIPT_ENTITY_METHOD("setLightScatteringDirection", FLOAT3_ARGUMENTS, LIGHT, &onLight<setLightScatteringDirection>),
    SCRIPT_ENTITY_METHOD("getLightScatteringDirection", NO_ARGUMENTS_FLOAT3, LIGHT,
                         &onLight<getLightScatteringDirection>),
    SCRIPT_ENTITY_METHOD("setLightScatteringColor", FLOAT3_ARGUMENTS, LIGHT, &onLight<setLightScatteringColor>),
    SCRIPT_ENTITY_METHOD("setLightIESProfile", STRING_ARGUMENT, LIGHT, &onLight<setLightIESProfile>),
    SCRIPT_ENTITY_METHOD("getLightIESProfile", NO_ARGUMENTS_STRING, LIGHT, &onLight<getLightIESProfile>),
    SCRIPT_ENTITY_METHOD("setLightConeAngle", FLOAT_ARGUMENT, LIGHT, &onLight<setLightConeAngle>),
    SCRIPT_ENTITY_METHOD("getLightConeAngle", NO_ARGUMENTS_FLOAT, LIGHT, &onLight<getLightConeAngle>),
    SCRIPT_ENTITY_METHOD("getLightConeAngleFromIESProfile", NO_ARGUMENTS_FLOAT, LIGHT,
                         &onLight<getLightConeAngleFromIESProfile>),
    SCRIPT_ENTITY_METHOD("setLightDropOff", FLOAT_ARGUMENT, LIGHT, &onLight<setLightDropOff>),
    SCRIPT_ENTITY_METHOD("getLightDropOff", NO_ARGUMENTS_FLOAT, LIGHT, &onLight<getLightDropOff>),
    SCRIPT_ENTITY_METHOD("setLightShadowPriority", FLOAT_ARGUMENT, LIGHT, &onLight<setLightShadowPriority>),
    SCRIPT_ENTITY_METHOD("getLightShadowPriority", NO_ARGUMENTS_FLOAT, LIGHT, &onLight<getLightShadowPriority>),
    SCRIPT_ENTITY_METHOD("setLightSoftShadowSize", FLOAT_ARGUMENT, LIGHT, &onLight<setLightSoftShadowSize>),
    SCRIPT_ENTITY_METHOD("getLightSoftShadowSize", NO_ARGUMENTS_FLOAT, LIGHT, &onLight<getLightSoftShadowSize>),
    SCRIPT_ENTITY_METHOD("setLightSoftShadowDistance", FLOAT_ARGUMENT, LIGHT, &onLight<setLightSoftShadowDistance>),
    SCRIPT_ENTITY_METHOD("getLightSoftShadowDistance", NO_ARGUMENTS_FLOAT, LIGHT, &onLight<getLightSoftShadowDistance>),
    SCRIPT_ENTITY_METHOD("setLightSoftShadowDepthBiasFactor", FLOAT_ARGUMENT, LIGHT,
                         &onLight<setLightSoftShadowDepthBiasFactor>),
    SCRIPT_ENTITY_METHOD("getLightSoftShadowDepthBiasFactor", NO_ARGUMENTS_FLOAT, LIGHT,
                         &onLight<getLightSoftShadowDepthBiasFactor>),
    SCRIPT_ENTITY_METHOD("mergeLightShadows", MERGE_LIGHT_SHADOWS, LIGHT, &onLight<mergeLightShadows>),
    SCRIPT_ENTITY_METHOD("splitLightShadow", NO_ARGUMENTS, LIGHT, &onLight<splitLightShadow>),
    SCRIPT_ENTITY_METHOD("setMergedShadowActive", BOOL_ARGUMENT, LIGHT, &onLight<setMergedShadowActive>),
    SCRIPT_ENTITY_METHOD("isMergedShadowActive", NO_ARGUMENTS_BOOL, LIGHT, &onLight<isMergedShadowActive>),
    SCRIPT_ENTITY_METHOD("hasMergedShadow", NO_ARGUMENTS_BOOL, LIGHT, &onLight<hasMergedShadow>),
    SCRIPT_ENTITY_METHOD("setMergedShadowSettings", MERGED_SHADOW_SETTINGS, LIGHT, &onLight<setMergedShadowSettings>),
    SCRIPT_ENTITY_METHOD("setMergedShadowLightSize", FLOAT_ARGUMENT, LIGHT, &onLight<setMergedShadowLightSize>),
    SCRIPT_ENTITY_METHOD("setMergedShadowNearPlaneOffset", FLOAT_ARGUMENT, LIGHT,
                         &onLight<setMergedShadowNearPlaneOffset>),
    SCRIPT_ENTITY_METHOD("setMergedShadowSettingsLight", INT_ARGUMENT, LIGHT, &onLight<setMergedShadowSettingsLight>),
    SCRIPT_ENTITY_METHOD("getMergedShadowSettingsLight", NO_ARGUMENTS_INT, LIGHT,
                         &onLight<getMergedShadowSettingsLight>),
    SCRIPT_ENTITY_METHOD("addMergedShadowIgnoreShapes", INT_ARGUMENT, LIGHT, &onLight<addMergedShadowIgnoreShapes>),
    SCRIPT_ENTITY_METHOD("removeMergedShadowIgnoreShapes", INT_ARGUMENT, LIGHT,
                         &onLight<removeMergedShadowIgnoreShapes>),
    SCRIPT_ENTITY_METHOD("clearMergedShadowIgnoreShapes", ANY_ARGUMENT, LIGHT, &onLight<clearMergedShadowIgnoreShapes>),
};
}

ScriptFamilyHandlers EntityMethods::getLightMethods()
{
    return {light_bindings_detail::LIGHT_METHODS,
            uint32_t(sizeof(light_bindings_detail::LIGHT_METHODS) / sizeof(ScriptFunctionHandler))};
}
