// The entity methods that read and set per-node render and organisation state of transform groups:
// the animation character set, the object mask, clip distances and their level-of-detail variants,
// the camera-frustum test, the visibility condition, the locked-group flag, the level-of-detail
// group a node belongs to and the scene file a node stands for.
#include "base/3d/animation/CharacterSet.h"
#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/LODTransformGroup.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/scripting/lua/ScriptBinding.h"
#include "engine/app/ReflectionAndScriptBinding/entity/EntityMethodFamilies.h"
#include "engine/app/ReflectionAndScriptBinding/entity/VisibilityAdapters.h"

namespace node_state_bindings_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t U = Value::UIntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;

const MethodDeclaration NO_ARGUMENTS_INT({}, {I});
const MethodDeclaration NO_ARGUMENTS_UINT({}, {U});
const MethodDeclaration NO_ARGUMENTS_BOOL({}, {B});
const MethodDeclaration NO_ARGUMENTS_FLOAT({}, {F});
const MethodDeclaration NO_ARGUMENTS_FLOAT2({}, {F, F});
const MethodDeclaration INT_TO_BOOL({I}, {B});
const MethodDeclaration UINT_ARGUMENT({U}, {});
const MethodDeclaration FLOAT_ARGUMENT({F}, {});
const MethodDeclaration BOOL_ARGUMENT({B}, {});
const MethodDeclaration INT_FLOAT_TO_BOOL({I, F}, {B});
const MethodDeclaration INT2_ARGUMENTS({I, I}, {});
const MethodDeclaration UINT2_ARGUMENTS({U, U}, {});
const MethodDeclaration INT2_OWN({}, {I, I, B});
const MethodDeclaration UINT2_OWN({}, {U, U, B});
const MethodDeclaration BOOL_OWN({}, {B, B});
const MethodDeclaration FLOAT_OWN({}, {F, B});
const MethodDeclaration REFERENCE_INFO({}, {B, S, B});

void getAnimCharacterSet(TransformGroup* node, MethodInvocation* pArgs)
{
    CharacterSet* set = node->getCharacterSet();
    pArgs->results[0].setInt(set != nullptr ? int32_t(set->getId()) : 0);
}

void cloneAnimCharacterSet(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(false);
    Entity* target = ScriptBinding::getEntityChecked(pArgs->arguments[0].data.u32, EntityType::TransformGroup,
                                                     "cloneAnimCharacterSet", "targetId");
    if (target != nullptr)
        pArgs->results[0].setBool(ScenegraphNode::cloneCharacterSetTo(node, static_cast<TransformGroup*>(target)));
}

void setObjectMask(TransformGroup* node, MethodInvocation* pArgs)
{
    node->setObjectMask(pArgs->arguments[0].data.u32);
}

void getObjectMask(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setUInt(node->getObjectMask());
}

void setClipDistance(TransformGroup* node, MethodInvocation* pArgs)
{
    node->setClipDistance(pArgs->arguments[0].data.f32);
}

void getClipDistance(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(node->getClipDistance());
}

void setMinClipDistance(TransformGroup* node, MethodInvocation* pArgs)
{
    node->setMinClipDistance(pArgs->arguments[0].data.f32);
}

void getMinClipDistance(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(node->getMinClipDistance());
}

// --- Visibility conditions ---

// The condition in effect for the node (its own or its parent's), or the empty one.
VisibilityCondition currentCondition(TransformGroup* node)
{
    const VisibilityConditionRecord* record = node->getVisibilityCondition();
    return record != nullptr ? record->value : VisibilityCondition();
}

// The node takes the changed condition as its own: the registry's shared record of that value (an
// empty value means no condition, and then also none of the parent's).
void applyCondition(TransformGroup* node, const VisibilityCondition& condition)
{
    if (condition.isEmpty())
    {
        node->setVisibilityCondition(nullptr, true);
        return;
    }
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    VisibilityConditionRecord* record = registry.acquire(condition);
    node->setVisibilityCondition(record, true);
    registry.release(record);
}

bool ownsCondition(TransformGroup* node)
{
    return node->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION);
}

void setVisibilityConditionMinuteOfDay(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    condition.minuteOfDayStart = uint16_t(pArgs->arguments[0].data.u32);
    condition.minuteOfDayEnd = uint16_t(pArgs->arguments[1].data.u32);
    applyCondition(node, condition);
}

void setVisibilityConditionDayOfYear(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    condition.dayOfYearStart = uint16_t(pArgs->arguments[0].data.u32);
    condition.dayOfYearEnd = uint16_t(pArgs->arguments[1].data.u32);
    applyCondition(node, condition);
}

void setVisibilityConditionWeatherMask(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    condition.weatherRequiredMask = pArgs->arguments[0].data.u32;
    condition.weatherPreventMask = pArgs->arguments[1].data.u32;
    applyCondition(node, condition);
}

void setVisibilityConditionViewerSpacialityMask(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    condition.viewerSpacialityRequiredMask = pArgs->arguments[0].data.u32;
    condition.viewerSpacialityPreventMask = pArgs->arguments[1].data.u32;
    applyCondition(node, condition);
}

void setVisibilityConditionRenderInvisible(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    condition.renderInvisible = pArgs->arguments[0].data.boolean != 0 ? 1 : 0;
    applyCondition(node, condition);
}

void setVisibilityConditionVisibleShaderParameter(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    condition.visibleShaderParameter = pArgs->arguments[0].data.f32;
    applyCondition(node, condition);
}

void getVisibilityConditionMinuteOfDay(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    pArgs->results[0].setInt(condition.minuteOfDayStart);
    pArgs->results[1].setInt(condition.minuteOfDayEnd);
    pArgs->results[2].setBool(ownsCondition(node));
}

void getVisibilityConditionDayOfYear(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    pArgs->results[0].setInt(condition.dayOfYearStart);
    pArgs->results[1].setInt(condition.dayOfYearEnd);
    pArgs->results[2].setBool(ownsCondition(node));
}

void getVisibilityConditionWeatherMask(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    pArgs->results[0].setUInt(condition.weatherRequiredMask);
    pArgs->results[1].setUInt(condition.weatherPreventMask);
    pArgs->results[2].setBool(ownsCondition(node));
}

void getVisibilityConditionViewerSpacialityMask(TransformGroup* node, MethodInvocation* pArgs)
{
    VisibilityCondition condition = currentCondition(node);
    pArgs->results[0].setUInt(condition.viewerSpacialityRequiredMask);
    pArgs->results[1].setUInt(condition.viewerSpacialityPreventMask);
    pArgs->results[2].setBool(ownsCondition(node));
}

void getVisibilityConditionRenderInvisible(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool((currentCondition(node).renderInvisible & 0xFF) != 0);
    pArgs->results[1].setBool(ownsCondition(node));
}

void getVisibilityConditionVisibleShaderParameter(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setFloat(currentCondition(node).visibleShaderParameter);
    pArgs->results[1].setBool(ownsCondition(node));
}

void getVisibilityConditionEntityState(TransformGroup* node, MethodInvocation* pArgs)
{
    const VisibilityConditionRecord* record = node->getVisibilityCondition();
    pArgs->results[0].setBool(record == nullptr || record->result != 0);
}

// --- Locked groups, level of detail, references ---

void getIsLockedGroup(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(node->hasFlags(ScenegraphNode::FLAG_LOCKED_GROUP));
}

void setLockedGroup(TransformGroup* node, MethodInvocation* pArgs)
{
    node->setLockedGroup(pArgs->arguments[0].data.boolean != 0);
}

void getLODTransformGroup(TransformGroup* node, MethodInvocation* pArgs)
{
    LODTransformGroup* group = nullptr;
    if (node->isOfType(EntityType::QsShape))
    {
        QsShape* shape = static_cast<QsShape*>(node);
        shape->updateLODGroup();
        group = shape->getLODGroup();
    }
    else if (node->isOfType(EntityType::LightSource))
    {
        LightSource* light = static_cast<LightSource*>(node);
        light->updateLODGroup();
        group = light->getLODGroup();
    }
    else if (node->isOfType(EntityType::AudioSource))
    {
        AudioSource* source = static_cast<AudioSource*>(node);
        source->updateLODGroup();
        group = source->getLODGroup();
    }
    pArgs->results[0].setInt(group != nullptr ? int32_t(group->getId()) : 0);
}

void getIsLODTransformGroup(TransformGroup* node, MethodInvocation* pArgs)
{
    pArgs->results[0].setBool(node->isOfType(EntityType::LODTransformGroup));
}

void getReferenceInfo(TransformGroup* node, MethodInvocation* pArgs)
{
    const RawTransformGroup::ReferenceFile* reference = node->getReferenceFile();
    if (reference == nullptr || reference->fileName.empty())
    {
        pArgs->results[0].setBool(false);
        return;
    }
    pArgs->results[0].setBool(true);
    pArgs->results[1].setString(reference->fileName.c_str());
    pArgs->results[2].setBool(reference->runtimeLoaded != 0);
}

template <void (*Adapter)(TransformGroup*, MethodInvocation*)>
void onGroup(Entity* entity, MethodInvocation& invocation)
{
    EntityMethods::adapt<TransformGroup, Adapter>(entity, invocation);
}

constexpr uint64_t GROUP = EntityType::TransformGroup;

const ScriptFunctionHandler NODE_STATE_METHODS[] = {
    SCRIPT_ENTITY_METHOD("getAnimCharacterSet", NO_ARGUMENTS_INT, GROUP, &onGroup<getAnimCharacterSet>),
    SCRIPT_ENTITY_METHOD("cloneAnimCharacterSet", INT_TO_BOOL, GROUP, &onGroup<cloneAnimCharacterSet>),
    SCRIPT_ENTITY_METHOD("setObjectMask", UINT_ARGUMENT, GROUP, &onGroup<setObjectMask>),
    SCRIPT_ENTITY_METHOD("getObjectMask", NO_ARGUMENTS_UINT, GROUP, &onGroup<getObjectMask>),
    SCRIPT_ENTITY_METHOD("setClipDistance", FLOAT_ARGUMENT, GROUP, &onGroup<setClipDistance>),
    SCRIPT_ENTITY_METHOD("getClipDistance", NO_ARGUMENTS_FLOAT, GROUP, &onGroup<getClipDistance>),
    SCRIPT_ENTITY_METHOD("setMinClipDistance", FLOAT_ARGUMENT, GROUP, &onGroup<setMinClipDistance>),
    SCRIPT_ENTITY_METHOD("getMinClipDistance", NO_ARGUMENTS_FLOAT, GROUP, &onGroup<getMinClipDistance>),
    SCRIPT_ENTITY_METHOD("getClipDistancesWithLOD", NO_ARGUMENTS_FLOAT2, GROUP,
                         &onGroup<TransformGroup_getClipDistancesWithLOD>),
    SCRIPT_ENTITY_METHOD("getEffectiveClipDistancesWithLOD", NO_ARGUMENTS_FLOAT2, GROUP,
                         &onGroup<TransformGroup_getEffectiveClipDistancesWithLOD>),
    SCRIPT_ENTITY_METHOD("getIsInCameraFrustum", INT_FLOAT_TO_BOOL, GROUP, &onGroup<TransformGroup_getIsInCameraFrustum>),
    SCRIPT_ENTITY_METHOD("setVisibilityConditionMinuteOfDay", INT2_ARGUMENTS, GROUP,
                         &onGroup<setVisibilityConditionMinuteOfDay>),
    SCRIPT_ENTITY_METHOD("setVisibilityConditionDayOfYear", INT2_ARGUMENTS, GROUP,
                         &onGroup<setVisibilityConditionDayOfYear>),
    SCRIPT_ENTITY_METHOD("setVisibilityConditionWeatherMask", UINT2_ARGUMENTS, GROUP,
                         &onGroup<setVisibilityConditionWeatherMask>),
    SCRIPT_ENTITY_METHOD("setVisibilityConditionViewerSpacialityMask", UINT2_ARGUMENTS, GROUP,
                         &onGroup<setVisibilityConditionViewerSpacialityMask>),
    SCRIPT_ENTITY_METHOD("setVisibilityConditionRenderInvisible", BOOL_ARGUMENT, GROUP,
                         &onGroup<setVisibilityConditionRenderInvisible>),
    SCRIPT_ENTITY_METHOD("setVisibilityConditionVisibleShaderParameter", FLOAT_ARGUMENT, GROUP,
                         &onGroup<setVisibilityConditionVisibleShaderParameter>),
    SCRIPT_ENTITY_METHOD("getVisibilityConditionMinuteOfDay", INT2_OWN, GROUP,
                         &onGroup<getVisibilityConditionMinuteOfDay>),
    SCRIPT_ENTITY_METHOD("getVisibilityConditionDayOfYear", INT2_OWN, GROUP, &onGroup<getVisibilityConditionDayOfYear>),
    SCRIPT_ENTITY_METHOD("getVisibilityConditionWeatherMask", UINT2_OWN, GROUP,
                         &onGroup<getVisibilityConditionWeatherMask>),
    SCRIPT_ENTITY_METHOD("getVisibilityConditionViewerSpacialityMask", UINT2_OWN, GROUP,
                         &onGroup<getVisibilityConditionViewerSpacialityMask>),
    SCRIPT_ENTITY_METHOD("getVisibilityConditionRenderInvisible", BOOL_OWN, GROUP,
                         &onGroup<getVisibilityConditionRenderInvisible>),
    SCRIPT_ENTITY_METHOD("getVisibilityConditionVisibleShaderParameter", FLOAT_OWN, GROUP,
                         &onGroup<getVisibilityConditionVisibleShaderParameter>),
    SCRIPT_ENTITY_METHOD("getVisibilityConditionEntityState", NO_ARGUMENTS_BOOL, GROUP,
                         &onGroup<getVisibilityConditionEntityState>),
    SCRIPT_ENTITY_METHOD("getIsLockedGroup", NO_ARGUMENTS_BOOL, GROUP, &onGroup<getIsLockedGroup>),
    SCRIPT_ENTITY_METHOD("setLockedGroup", BOOL_ARGUMENT, GROUP, &onGroup<setLockedGroup>),
    SCRIPT_ENTITY_METHOD("getLODTransformGroup", NO_ARGUMENTS_INT, GROUP, &onGroup<getLODTransformGroup>),
    SCRIPT_ENTITY_METHOD("getIsLODTransformGroup", NO_ARGUMENTS_BOOL, GROUP, &onGroup<getIsLODTransformGroup>),
    SCRIPT_ENTITY_METHOD("getReferenceInfo", REFERENCE_INFO, GROUP, &onGroup<getReferenceInfo>),
};
}

ScriptFamilyHandlers EntityMethods::getNodeStateMethods()
{
    return {node_state_bindings_detail::NODE_STATE_METHODS,
            uint32_t(sizeof(node_state_bindings_detail::NODE_STATE_METHODS) / sizeof(ScriptFunctionHandler))};
}
