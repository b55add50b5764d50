#include "engine/app/ReflectionAndScriptBinding/ScriptClasses.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "base/3d/foliage/FoliageSystemDesc.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "engine/app/ReflectionAndScriptBinding/IKChain.h"
#include "engine/app/ReflectionAndScriptBinding/JointConstructor.h"
#include "engine/app/ReflectionAndScriptBinding/MaterialCalibrationScriptObject.h"
#include "engine/app/ReflectionAndScriptBinding/TensionBeltGeometryConstructor.h"
#include "engine/app/ReflectionAndScriptBinding/TextureArrayConstructor.h"

namespace script_classes_detail
{
constexpr int32_t I = Value::IntType;
constexpr int32_t U = Value::UIntType;
constexpr int32_t B = Value::BoolType;
constexpr int32_t F = Value::FloatType;
constexpr int32_t S = Value::StringType;
constexpr int32_t FA = Value::FloatArrayType;
constexpr int32_t V = Value::VoidType;

// The methods of all classes, class by class, each class's in registration order.
const ScriptClassMethod METHODS[] = {
    // TensionBeltGeometryConstructor
    {"TensionBeltGeometryConstructor", "setFixedPoints", "TensionBeltGeometryConstructor.setFixedPoints", MethodDeclaration({I, I}, {})},
    {"TensionBeltGeometryConstructor", "addIntersectionPoint", "TensionBeltGeometryConstructor.addIntersectionPoint", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"TensionBeltGeometryConstructor", "setWidth", "TensionBeltGeometryConstructor.setWidth", MethodDeclaration({F}, {})},
    {"TensionBeltGeometryConstructor", "setUVscale", "TensionBeltGeometryConstructor.setUVscale", MethodDeclaration({F}, {})},
    {"TensionBeltGeometryConstructor", "setMaxEdgeLength", "TensionBeltGeometryConstructor.setMaxEdgeLength", MethodDeclaration({F}, {})},
    {"TensionBeltGeometryConstructor", "setGeometryBias", "TensionBeltGeometryConstructor.setGeometryBias", MethodDeclaration({F}, {})},
    {"TensionBeltGeometryConstructor", "setMaterial", "TensionBeltGeometryConstructor.setMaterial", MethodDeclaration({I}, {})},
    {"TensionBeltGeometryConstructor", "addAttachment", "TensionBeltGeometryConstructor.addAttachment", MethodDeclaration({F, F, F}, {})},
    {"TensionBeltGeometryConstructor", "addShape", "TensionBeltGeometryConstructor.addShape", MethodDeclaration({I, F, F, F, F}, {})},
    {"TensionBeltGeometryConstructor", "setLinkNode", "TensionBeltGeometryConstructor.setLinkNode", MethodDeclaration({I}, {})},
    {"TensionBeltGeometryConstructor", "finalize", "TensionBeltGeometryConstructor.finalize", MethodDeclaration({}, {I, I, F})},
    // TextureArrayConstructor
    {"TextureArrayConstructor", "addLayerFilename", "TextureArrayConstructor.addLayerFilename", MethodDeclaration({S}, {})},
    {"TextureArrayConstructor", "finalize", "TextureArrayConstructor.finalize", MethodDeclaration({B, B, B}, {I})},
    // MaterialCalibrationSolver
    {"MaterialCalibrationSolver", "setSpectrumData", "MaterialCalibrationSolver.setSpectrumData", MethodDeclaration({I, I, I, FA}, {})},
    {"MaterialCalibrationSolver", "setChannels", "MaterialCalibrationSolver.setChannels", MethodDeclaration({B, B, B, B, B}, {})},
    {"MaterialCalibrationSolver", "setCustomParameterChannels", "MaterialCalibrationSolver.setCustomParameterChannels", MethodDeclaration({S, B, B, B, B}, {})},
    {"MaterialCalibrationSolver", "setCustomParameterChannelValueRange", "MaterialCalibrationSolver.setCustomParameterChannelValueRange", MethodDeclaration({S, I, F, F}, {})},
    {"MaterialCalibrationSolver", "setShape", "MaterialCalibrationSolver.setShape", MethodDeclaration({I}, {})},
    {"MaterialCalibrationSolver", "prepare", "MaterialCalibrationSolver.prepare", MethodDeclaration({}, {})},
    {"MaterialCalibrationSolver", "reset", "MaterialCalibrationSolver.reset", MethodDeclaration({}, {})},
    {"MaterialCalibrationSolver", "iterate", "MaterialCalibrationSolver.iterate", MethodDeclaration({}, {I, I})},
    {"MaterialCalibrationSolver", "isDone", "MaterialCalibrationSolver.isDone", MethodDeclaration({}, {B})},
    {"MaterialCalibrationSolver", "getTargetSRGB", "MaterialCalibrationSolver.getTargetSRGB", MethodDeclaration({I}, {FA})},
    {"MaterialCalibrationSolver", "getCurrentSRGB", "MaterialCalibrationSolver.getCurrentSRGB", MethodDeclaration({I}, {FA, F})},
    {"MaterialCalibrationSolver", "setValueRangeChannelR", "MaterialCalibrationSolver.setValueRangeChannelR", MethodDeclaration({F, F}, {})},
    {"MaterialCalibrationSolver", "setValueRangeChannelG", "MaterialCalibrationSolver.setValueRangeChannelG", MethodDeclaration({F, F}, {})},
    {"MaterialCalibrationSolver", "setValueRangeChannelB", "MaterialCalibrationSolver.setValueRangeChannelB", MethodDeclaration({F, F}, {})},
    {"MaterialCalibrationSolver", "setValueRangeChannelSmoothness", "MaterialCalibrationSolver.setValueRangeChannelSmoothness", MethodDeclaration({F, F}, {})},
    {"MaterialCalibrationSolver", "setValueRangeChannelMetalness", "MaterialCalibrationSolver.setValueRangeChannelMetalness", MethodDeclaration({F, F}, {})},
    // FoliageTransformGroupConstructor
    {"FoliageTransformGroupConstructor", "setCellSize", "FoliageTransformGroupConstructor.setCellSize", MethodDeclaration({F}, {})},
    {"FoliageTransformGroupConstructor", "setGraphicsCellScale", "FoliageTransformGroupConstructor.setGraphicsCellScale", MethodDeclaration({I}, {})},
    {"FoliageTransformGroupConstructor", "setObjectMask", "FoliageTransformGroupConstructor.setObjectMask", MethodDeclaration({U}, {})},
    {"FoliageTransformGroupConstructor", "setDecalLayer", "FoliageTransformGroupConstructor.setDecalLayer", MethodDeclaration({I}, {})},
    {"FoliageTransformGroupConstructor", "createMultiLayer", "FoliageTransformGroupConstructor.createMultiLayer", MethodDeclaration({I}, {I})},
    {"FoliageTransformGroupConstructor", "loadFruitTypeFromXml", "FoliageTransformGroupConstructor.loadFruitTypeFromXml", MethodDeclaration({I, S, S}, {B})},
    {"FoliageTransformGroupConstructor", "allocateTypeIndex", "FoliageTransformGroupConstructor.allocateTypeIndex", MethodDeclaration({I}, {B, I})},
    {"FoliageTransformGroupConstructor", "createLayer", "FoliageTransformGroupConstructor.createLayer", MethodDeclaration({I, I, S, S}, {I})},
    {"FoliageTransformGroupConstructor", "setShapeSourceForLayer", "FoliageTransformGroupConstructor.setShapeSourceForLayer", MethodDeclaration({I, I, S}, {})},
    {"FoliageTransformGroupConstructor", "setDensityChannelsForLayer", "FoliageTransformGroupConstructor.setDensityChannelsForLayer", MethodDeclaration({I, I, I, I}, {})},
    {"FoliageTransformGroupConstructor", "createStateForLayer", "FoliageTransformGroupConstructor.createStateForLayer", MethodDeclaration({I, I}, {I})},
    {"FoliageTransformGroupConstructor", "setNameForState", "FoliageTransformGroupConstructor.setNameForState", MethodDeclaration({I, I, I, S}, {})},
    {"FoliageTransformGroupConstructor", "setDistanceMapForState", "FoliageTransformGroupConstructor.setDistanceMapForState", MethodDeclaration({I, I, I, S, I}, {})},
    {"FoliageTransformGroupConstructor", "setBlocksPerUnitForState", "FoliageTransformGroupConstructor.setBlocksPerUnitForState", MethodDeclaration({I, I, I, F}, {})},
    {"FoliageTransformGroupConstructor", "setWidthAndVarianceForState", "FoliageTransformGroupConstructor.setWidthAndVarianceForState", MethodDeclaration({I, I, I, F, F}, {})},
    {"FoliageTransformGroupConstructor", "setHeightAndVarianceForState", "FoliageTransformGroupConstructor.setHeightAndVarianceForState", MethodDeclaration({I, I, I, F, F}, {})},
    {"FoliageTransformGroupConstructor", "setPositionVarianceForState", "FoliageTransformGroupConstructor.setPositionVarianceForState", MethodDeclaration({I, I, I, F}, {})},
    {"FoliageTransformGroupConstructor", "createShapeForState", "FoliageTransformGroupConstructor.createShapeForState", MethodDeclaration({I, I, I}, {I})},
    {"FoliageTransformGroupConstructor", "createLodForShape", "FoliageTransformGroupConstructor.createLodForShape", MethodDeclaration({I, I, I, I}, {I})},
    {"FoliageTransformGroupConstructor", "setViewDistanceForLod", "FoliageTransformGroupConstructor.setViewDistanceForLod", MethodDeclaration({I, I, I, I, I, F, F}, {})},
    {"FoliageTransformGroupConstructor", "setShapeForLod", "FoliageTransformGroupConstructor.setShapeForLod", MethodDeclaration({I, I, I, I, I, S}, {})},
    {"FoliageTransformGroupConstructor", "setAtlasSizeForLod", "FoliageTransformGroupConstructor.setAtlasSizeForLod", MethodDeclaration({I, I, I, I, I, I}, {})},
    {"FoliageTransformGroupConstructor", "setAtlasOffsetForLod", "FoliageTransformGroupConstructor.setAtlasOffsetForLod", MethodDeclaration({I, I, I, I, I, F, F}, {})},
    {"FoliageTransformGroupConstructor", "setTexCoordsForLod", "FoliageTransformGroupConstructor.setTexCoordsForLod", MethodDeclaration({I, I, I, I, F, F, F, F}, {})},
    {"FoliageTransformGroupConstructor", "getCellSize", "FoliageTransformGroupConstructor.getCellSize", MethodDeclaration({}, {F})},
    {"FoliageTransformGroupConstructor", "getGraphicsCellScale", "FoliageTransformGroupConstructor.getGraphicsCellScale", MethodDeclaration({}, {I})},
    {"FoliageTransformGroupConstructor", "getObjectMask", "FoliageTransformGroupConstructor.getObjectMask", MethodDeclaration({}, {U})},
    {"FoliageTransformGroupConstructor", "getDecalLayer", "FoliageTransformGroupConstructor.getDecalLayer", MethodDeclaration({}, {I})},
    {"FoliageTransformGroupConstructor", "getDensityMapInfo", "FoliageTransformGroupConstructor.getDensityMapInfo", MethodDeclaration({I}, {I, I})},
    {"FoliageTransformGroupConstructor", "getNumLayers", "FoliageTransformGroupConstructor.getNumLayers", MethodDeclaration({I}, {I})},
    {"FoliageTransformGroupConstructor", "getNameForLayer", "FoliageTransformGroupConstructor.getNameForLayer", MethodDeclaration({I, I}, {S})},
    {"FoliageTransformGroupConstructor", "getTypeIndexForLayer", "FoliageTransformGroupConstructor.getTypeIndexForLayer", MethodDeclaration({I, I}, {I})},
    {"FoliageTransformGroupConstructor", "getShapeSourceForLayer", "FoliageTransformGroupConstructor.getShapeSourceForLayer", MethodDeclaration({I, I}, {S})},
    {"FoliageTransformGroupConstructor", "getDensityChannelsForLayer", "FoliageTransformGroupConstructor.getDensityChannelsForLayer", MethodDeclaration({I, I}, {I, I})},
    {"FoliageTransformGroupConstructor", "getMaxNumStatesForLayer", "FoliageTransformGroupConstructor.getMaxNumStatesForLayer", MethodDeclaration({I, I}, {I})},
    {"FoliageTransformGroupConstructor", "getNumStatesForLayer", "FoliageTransformGroupConstructor.getNumStatesForLayer", MethodDeclaration({I, I}, {I})},
    {"FoliageTransformGroupConstructor", "getNameForState", "FoliageTransformGroupConstructor.getNameForState", MethodDeclaration({I, I, I}, {S})},
    {"FoliageTransformGroupConstructor", "getDistanceMapForState", "FoliageTransformGroupConstructor.getDistanceMapForState", MethodDeclaration({I, I, I}, {S, I})},
    {"FoliageTransformGroupConstructor", "getBlocksPerUnitForState", "FoliageTransformGroupConstructor.getBlocksPerUnitForState", MethodDeclaration({I, I, I}, {F})},
    {"FoliageTransformGroupConstructor", "getWidthAndVarianceForState", "FoliageTransformGroupConstructor.getWidthAndVarianceForState", MethodDeclaration({I, I, I}, {F, F})},
    {"FoliageTransformGroupConstructor", "getHeightAndVarianceForState", "FoliageTransformGroupConstructor.getHeightAndVarianceForState", MethodDeclaration({I, I, I}, {F, F})},
    {"FoliageTransformGroupConstructor", "getPositionVarianceForState", "FoliageTransformGroupConstructor.getPositionVarianceForState", MethodDeclaration({I, I, I}, {F})},
    {"FoliageTransformGroupConstructor", "getNumShapesForState", "FoliageTransformGroupConstructor.getNumShapesForState", MethodDeclaration({I, I, I}, {I})},
    {"FoliageTransformGroupConstructor", "getNumLodsForShape", "FoliageTransformGroupConstructor.getNumLodsForShape", MethodDeclaration({I, I, I, I}, {I})},
    {"FoliageTransformGroupConstructor", "getViewDistanceForLod", "FoliageTransformGroupConstructor.getViewDistanceForLod", MethodDeclaration({I, I, I, I, I}, {F, F})},
    {"FoliageTransformGroupConstructor", "getShapeForLod", "FoliageTransformGroupConstructor.getShapeForLod", MethodDeclaration({I, I, I, I, I}, {S})},
    {"FoliageTransformGroupConstructor", "getAtlasSizeForLod", "FoliageTransformGroupConstructor.getAtlasSizeForLod", MethodDeclaration({I, I, I, I, I}, {I})},
    {"FoliageTransformGroupConstructor", "getAtlasOffsetForLod", "FoliageTransformGroupConstructor.getAtlasOffsetForLod", MethodDeclaration({I, I, I, I, I}, {F, F})},
    {"FoliageTransformGroupConstructor", "getTexCoordsForLod", "FoliageTransformGroupConstructor.getTexCoordsForLod", MethodDeclaration({I, I, I, I, I}, {F, F, F, F})},
    // IKChain
    {"IKChain", "setJointTransformGroup", "IKChain.setJointTransformGroup", MethodDeclaration({I, I, F, F, F, F, F, F, F, V}, {})},
    {"IKChain", "solve", "IKChain.solve", MethodDeclaration({F, F, F, I, F}, {})},
    {"IKChain", "debugDraw", "IKChain.debugDraw", MethodDeclaration({B}, {})},
    // JointConstructor
    {"JointConstructor", "setActors", "JointConstructor.setActors", MethodDeclaration({I, I}, {})},
    {"JointConstructor", "setJointTransforms", "JointConstructor.setJointTransforms", MethodDeclaration({I, I}, {})},
    {"JointConstructor", "setJointWorldAxes", "JointConstructor.setJointWorldAxes", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setJointWorldNormals", "JointConstructor.setJointWorldNormals", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setJointWorldRotations", "JointConstructor.setJointWorldRotations", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setJointWorldPositions", "JointConstructor.setJointWorldPositions", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setJointLocalAxes", "JointConstructor.setJointLocalAxes", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setJointLocalNormals", "JointConstructor.setJointLocalNormals", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setJointLocalRotations", "JointConstructor.setJointLocalRotations", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setJointLocalPositions", "JointConstructor.setJointLocalPositions", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setBreakable", "JointConstructor.setBreakable", MethodDeclaration({F, F}, {})},
    {"JointConstructor", "setRotationLimit", "JointConstructor.setRotationLimit", MethodDeclaration({I, F, F}, {})},
    {"JointConstructor", "setTranslationLimit", "JointConstructor.setTranslationLimit", MethodDeclaration({I, B, F, F}, {})},
    {"JointConstructor", "setTranslationLimitSpring", "JointConstructor.setTranslationLimitSpring", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setTranslationLimitForceLimit", "JointConstructor.setTranslationLimitForceLimit", MethodDeclaration({F, F, F}, {})},
    {"JointConstructor", "setRotationLimitSpring", "JointConstructor.setRotationLimitSpring", MethodDeclaration({F, F, F, F, F, F}, {})},
    {"JointConstructor", "setRotationLimitForceLimit", "JointConstructor.setRotationLimitForceLimit", MethodDeclaration({F, F, F}, {})},
    {"JointConstructor", "setZRotationXOffset", "JointConstructor.setZRotationXOffset", MethodDeclaration({F}, {})},
    {"JointConstructor", "setEnableCollision", "JointConstructor.setEnableCollision", MethodDeclaration({B}, {})},
    {"JointConstructor", "setLinearDrive", "JointConstructor.setLinearDrive", MethodDeclaration({I, B, B, F, F, F, F, F}, {})},
    {"JointConstructor", "setAngularDrive", "JointConstructor.setAngularDrive", MethodDeclaration({I, B, B, F, F, F, F, F}, {})},
    {"JointConstructor", "finalize", "JointConstructor.finalize", MethodDeclaration({}, {I})},
};
static_assert(sizeof(METHODS) / sizeof(METHODS[0]) == ScriptClasses::METHOD_COUNT, "every class method is listed");

// Indices into CLASSES (and into the object counters).
enum ClassIndex : uint32_t
{
    TENSION_BELT,
    TEXTURE_ARRAY,
    MATERIAL_CALIBRATION,
    FOLIAGE_TRANSFORM_GROUP,
    IK_CHAIN,
    JOINT,
};

struct ObjectCounters
{
    uint32_t live = 0;
    uint32_t destroyed = 0;
};
ObjectCounters counters[ScriptClasses::COUNT];

template <typename T, uint32_t ClassIndex>
void* track(T* object)
{
    ++counters[ClassIndex].live;
    return object;
}

// Run by the collector with the object's handle: deletes the native object and clears the pointer,
// so that a method reached through a stale handle finds no object.
template <typename T, uint32_t ClassIndex>
void destroyObject(void* handle)
{
    auto* objectHandle = static_cast<ScriptObjectHandle*>(handle);
    ++counters[ClassIndex].destroyed;
    if (objectHandle == nullptr || objectHandle->object == nullptr)
        return;
    delete static_cast<T*>(objectHandle->object);
    objectHandle->object = nullptr;
    --counters[ClassIndex].live;
}

void* createTensionBeltGeometryConstructor(MethodInvocation&)
{
    return track<TensionBeltGeometryConstructor, TENSION_BELT>(new TensionBeltGeometryConstructor());
}

void* createTextureArrayConstructor(MethodInvocation&)
{
    return track<TextureArrayConstructor, TEXTURE_ARRAY>(new TextureArrayConstructor());
}

void* createMaterialCalibrationSolver(MethodInvocation&)
{
    return track<MaterialCalibrationScriptObject, MATERIAL_CALIBRATION>(new MaterialCalibrationScriptObject());
}

void* createFoliageTransformGroupConstructor(MethodInvocation&)
{
    return track<FoliageSystemDesc, FOLIAGE_TRANSFORM_GROUP>(new FoliageSystemDesc());
}

void* createIKChain(MethodInvocation& invocation)
{
    uint32_t numJoints = invocation.arguments[0].data.u32;
    if (numJoints > IKChain::MAX_JOINTS)
    {
        if (LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem())
            system->printScriptError("IKChain:new", "Invalid number of joints %d (at most %u)",
                                     invocation.arguments[0].data.i32, unsigned(IKChain::MAX_JOINTS));
        return nullptr;
    }
    return track<IKChain, IK_CHAIN>(new IKChain(numJoints));
}

void* createJointConstructor(MethodInvocation&)
{
    return track<JointConstructor, JOINT>(new JointConstructor());
}

const MethodDeclaration NO_ARGUMENTS({}, {});
const MethodDeclaration IK_CHAIN_ARGUMENTS({I}, {});

template <uint32_t ClassIndex>
int construct(lua_State* state);

const ScriptClassDesc CLASSES[] = {
    {"TensionBeltGeometryConstructor", "TensionBeltGeometryConstructor:new", &NO_ARGUMENTS,
     &createTensionBeltGeometryConstructor, &destroyObject<TensionBeltGeometryConstructor, TENSION_BELT>,
     &construct<TENSION_BELT>, 0, 11},
    {"TextureArrayConstructor", "TextureArrayConstructor:new", &NO_ARGUMENTS, &createTextureArrayConstructor,
     &destroyObject<TextureArrayConstructor, TEXTURE_ARRAY>, &construct<TEXTURE_ARRAY>, 11, 2},
    {"MaterialCalibrationSolver", "MaterialCalibrationSolver:new", &NO_ARGUMENTS, &createMaterialCalibrationSolver,
     &destroyObject<MaterialCalibrationScriptObject, MATERIAL_CALIBRATION>, &construct<MATERIAL_CALIBRATION>, 13, 16},
    {"FoliageTransformGroupConstructor", "FoliageTransformGroupConstructor:new", &NO_ARGUMENTS,
     &createFoliageTransformGroupConstructor, &destroyObject<FoliageSystemDesc, FOLIAGE_TRANSFORM_GROUP>,
     &construct<FOLIAGE_TRANSFORM_GROUP>, 29, 49},
    {"IKChain", "IKChain:new", &IK_CHAIN_ARGUMENTS, &createIKChain, &destroyObject<IKChain, IK_CHAIN>,
     &construct<IK_CHAIN>, 78, 3},
    {"JointConstructor", "JointConstructor:new", &NO_ARGUMENTS, &createJointConstructor,
     &destroyObject<JointConstructor, JOINT>, &construct<JOINT>, 81, 22},
};
static_assert(sizeof(CLASSES) / sizeof(CLASSES[0]) == ScriptClasses::COUNT, "every script class is listed");

template <uint32_t ClassIndex>
int construct(lua_State* state)
{
    const ScriptClassDesc& desc = CLASSES[ClassIndex];
    return ScriptBinding::dispatchObjectConstructor(state, *desc.constructorDeclaration, desc.name,
                                                    desc.constructorName, desc.factory, desc.destructor);
}

// The copies the handlers check against, made once, at the first registration.
const std::vector<MethodDeclaration>& declarationCopies()
{
    static const std::vector<MethodDeclaration> copies = [] {
        std::vector<MethodDeclaration> list;
        list.reserve(ScriptClasses::METHOD_COUNT);
        for (const ScriptClassMethod& method : METHODS)
            list.push_back(method.declaration);
        return list;
    }();
    return copies;
}

// The methods whose implementation is not part of this build: the arguments are checked as
// declared, then the call is reported and returns nothing.
void reportMethodNotAvailable(uint32_t methodIndex, MethodInvocation& invocation)
{
    const ScriptClassMethod& method = METHODS[methodIndex];
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (system == nullptr)
        return;
    for (uint32_t i = 0; i < method.declaration.numArguments; ++i)
        system->releaseArgument(invocation.arguments[i]);
    system->printScriptError(method.qualifiedName, "Function '%s' is not available yet", method.qualifiedName);
}

template <uint32_t MethodIndex>
void standInMethod(void*, MethodInvocation& invocation)
{
    reportMethodNotAvailable(MethodIndex, invocation);
}

template <uint32_t MethodIndex>
int callStandInMethod(lua_State* state)
{
    const ScriptClassMethod& method = METHODS[MethodIndex];
    return ScriptBinding::dispatchObjectMethod(state, declarationCopies()[MethodIndex], method.name,
                                              &standInMethod<MethodIndex>, method.className);
}

template <uint32_t... Index>
constexpr std::array<lua_CFunction, sizeof...(Index)> makeStandInMethods(std::integer_sequence<uint32_t, Index...>)
{
    return {&callStandInMethod<Index>...};
}
constexpr std::array<lua_CFunction, ScriptClasses::METHOD_COUNT> STAND_IN_METHODS =
    makeStandInMethods(std::make_integer_sequence<uint32_t, ScriptClasses::METHOD_COUNT>{});

int findClassIndex(const char* className)
{
    for (uint32_t i = 0; i < ScriptClasses::COUNT; ++i)
        if (className != nullptr && std::strcmp(CLASSES[i].name, className) == 0)
            return int(i);
    return -1;
}
}

const ScriptClassDesc* ScriptClasses::getClasses()
{
    return script_classes_detail::CLASSES;
}

const ScriptClassDesc* ScriptClasses::findClass(const char* name)
{
    int index = script_classes_detail::findClassIndex(name);
    return index < 0 ? nullptr : &script_classes_detail::CLASSES[index];
}

const ScriptClassMethod* ScriptClasses::getMethods()
{
    return script_classes_detail::METHODS;
}

const MethodDeclaration& ScriptClasses::getMethodDeclaration(uint32_t methodIndex)
{
    return script_classes_detail::declarationCopies()[methodIndex];
}

lua_CFunction ScriptClasses::getMethodHandler(uint32_t methodIndex)
{
    return methodIndex < METHOD_COUNT ? script_classes_detail::STAND_IN_METHODS[methodIndex] : nullptr;
}

bool ScriptClasses::isStandInMethod(uint32_t methodIndex)
{
    return methodIndex < METHOD_COUNT &&
           getMethodHandler(methodIndex) == script_classes_detail::STAND_IN_METHODS[methodIndex];
}

bool ScriptClasses::registerClass(LuauScriptSystem* system, const char* name)
{
    using namespace script_classes_detail;
    const ScriptClassDesc* desc = findClass(name);
    if (desc == nullptr || system == nullptr)
        return false;
    system->beginTable(desc->name, desc->constructorHandler);
    system->openTable(desc->name);
    for (uint32_t i = desc->firstMethod; i < desc->firstMethod + desc->methodCount; ++i)
    {
        // The first registration makes the declaration copies.
        (void)getMethodDeclaration(i);
        system->registerTableFunction(getMethodHandler(i), METHODS[i].name);
    }
    system->closeTable();
    return true;
}

uint32_t ScriptClasses::getLiveObjectCount(const char* className)
{
    int index = script_classes_detail::findClassIndex(className);
    return index < 0 ? 0 : script_classes_detail::counters[index].live;
}

uint32_t ScriptClasses::getDestroyCount(const char* className)
{
    int index = script_classes_detail::findClassIndex(className);
    return index < 0 ? 0 : script_classes_detail::counters[index].destroyed;
}
