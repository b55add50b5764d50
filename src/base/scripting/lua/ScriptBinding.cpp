#include "base/scripting/lua/ScriptBinding.h"

#include <cstring>
#include <memory>

#include <lua.hpp>

#include "base/misc/Entity.h"
#include "base/misc/EntityManager.h"
#include "base/misc/Log.h"
#include "base/misc/Utf8Util.h"
#include "base/scripting/lua/LuauScriptSystem.h"

namespace script_binding_detail
{
const char* const ENTITY_TYPE_NAMES[64] = {
    "NetworkStream",
    "SharedNetworkAttributes",
    "Node",
    "ScenegraphNode",
    "RawTransform",
    "Transform",
    "LodTransform",
    "TerrainTransform",
    "TerrainDetailTransform",
    "TerrainLayerTransform",
    "TerrainDisplacementTransform",
    "FoliageTransform",
    "Shape",
    "TerrainPatchShape",
    "LightSource",
    "AudioSource",
    "Camera",
    "NavigationMesh",
    "MeshSplitShape",
    "CharacterSet",
    "ConditionalAnimation",
    "Geometry",
    "SplineGeometry",
    "SplineSurfaceGeometry",
    "ParticleSystemGeometry",
    "PrecipitationGeometry",
    "Material",
    "AnimalCompanion",
    "AnimalHusbandry",
    "TrafficSystem",
    "PedestrianSystem",
    "NavigationPath",
    "VehicleNavigationMapGenerator",
    "VehicleNavigationAgent",
    "Overlay",
    "ImageOverlay",
    "VideoOverlay",
    "RenderOverlay",
    "Sample",
    "StaticSample",
    "AudioSourceSample",
    "LoopSynthesisSample",
    "StreamedSample",
    "SoundPlayer",
    "File",
    "Texture",
    "BitVectorMap",
    "DomXMLFile",
    "TerrainDataPlane",
    "TerrainFillDataPlane",
    "FoliageDataPlane",
    "TyreTrackSystem",
    "DensityMapUpdater",
    "DensityMapVisualizationOverlay",
    "FieldCropsUpdater",
    "DensityMapSyncer",
    "DensityMapHeightUpdater",
    "TerrainDeformation",
    "FoliageBendingSystem",
    "Note",
    "FacialAnimationPlayer",
    "ShallowWaterSimulation",
    "WindshieldSimulation",
    "BAD_ENTITY_TYPE",
};

struct ArrayDeleter
{
    void operator()(char* text) const { delete[] text; }
};
using UpperName = std::unique_ptr<char, ArrayDeleter>;

// The argument buffers and references a binding would have freed had it run.
void releaseArguments(LuauScriptSystem* system, MethodInvocation& invocation, uint32_t count)
{
    for (uint32_t i = 0; i < count && i < MethodDeclaration::MAX_ARGUMENTS; ++i)
        system->releaseArgument(invocation.arguments[i]);
}

// Entity ids travel as script numbers; an id argument is converted like any Int argument.
bool checkEntityIdArgument(LuauScriptSystem* system, lua_State* state, const char* functionName, uint32_t& id)
{
    static const int32_t idType[1] = {Value::IntType};
    Value idValue;
    if (!system->checkArguments(state, 1, functionName, 1, idType, &idValue))
        return false;
    id = idValue.data.u32;
    return true;
}
}

const char* ScriptBinding::getEntityTypeName(uint64_t mask)
{
    if (mask == ~uint64_t(0))
        return "ALL_ENTITY_TYPES";
    if (mask == 0)
        return "NULL_ENTITY_TYPE";
    int bit = 63 - __builtin_clzll(mask);
    return script_binding_detail::ENTITY_TYPE_NAMES[bit];
}

Entity* ScriptBinding::getEntityChecked(uint32_t id, uint64_t mask, const char* functionName,
                                        const char* parameterName)
{
    using namespace script_binding_detail;
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    if (!functionName)
        functionName = "";
    if (!parameterName)
        parameterName = "";
    Entity* entity = EntityManager::getInstance().getEntity(id);
    if (!entity)
    {
        if (system)
            system->printScriptError(functionName, "Unknown entity id %u for '%s' in method '%s'.\n", unsigned(id),
                                     parameterName, functionName);
        return nullptr;
    }
    if (mask == 0 || entity->isOfType(mask))
        return entity;

    // The expected side is named by its highest bit alone, whatever else the mask holds.
    uint64_t expectedBit = uint64_t(1) << (63 - __builtin_clzll(mask));
    UpperName expected(utf8ToUpper(getEntityTypeName(expectedBit)));
    UpperName actual(utf8ToUpper(getEntityTypeName(entity->getTypeMask())));
    const char* expectedText = expected ? expected.get() : "";
    const char* actualText = actual ? actual.get() : "";
    const char* entityName = entity->getName() ? entity->getName() : "";
    Log::getInstance().printError("Warning (script): EntityId %u ('%s') passed as parameter '%s' in method '%s' has "
                                  "wrong type. Expected: %s Actual: %s.\n",
                                  unsigned(id), entityName, parameterName, functionName, expectedText, actualText);
    if (system)
        system->printScriptError(functionName,
                                 "EntityId %u ('%s') passed as parameter '%s' in method '%s' has wrong type. "
                                 "Expected: %s Actual: %s.\n",
                                 unsigned(id), entityName, parameterName, functionName, expectedText, actualText);
    return nullptr;
}

int ScriptBinding::dispatchCreateFunction(lua_State* state, const char* functionName,
                                          const MethodDeclaration& declaration, CreateFunction factory)
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    MethodInvocation invocation;
    invocation.reset();
    uint32_t id = 0;
    if (system->checkArguments(state, 1, functionName, declaration.numArguments, declaration.getArgumentTypes(),
                               invocation.arguments))
    {
        Entity* entity = factory(invocation);
        if (entity)
            id = entity->getId();
    }
    if (!lua_checkstack(state, 1))
        return 0;
    invocation.results[0].setInt(int32_t(id));
    system->pushValue(state, invocation.results[0], functionName);
    return 1;
}

int ScriptBinding::dispatchEntityMethod(lua_State* state, const char* functionName,
                                        const MethodDeclaration& declaration, uint64_t typeMask, EntityMethod method)
{
    using namespace script_binding_detail;
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    uint32_t id = 0;
    if (!checkEntityIdArgument(system, state, functionName, id))
        return 0;
    MethodInvocation invocation;
    invocation.reset();
    if (!system->checkArguments(state, 2, functionName, declaration.numArguments, declaration.getArgumentTypes(),
                                invocation.arguments))
        return 0;
    Entity* entity = EntityManager::getInstance().getEntity(id);
    if (!entity)
    {
        system->printScriptError(functionName, "Unknown entity id %u for '%s' in method '%s'.\n", unsigned(id), "object",
                                 functionName);
        releaseArguments(system, invocation, declaration.numArguments);
        return 0;
    }
    if (typeMask != 0 && !entity->isOfType(typeMask))
    {
        const char* entityName = entity->getName() ? entity->getName() : "";
        Log::getInstance().printError("Error (script): Entity '%s' for '%s' has invalid type in method '%s'.\n",
                                      entityName, "object", functionName);
        system->printScriptError(functionName, "Entity '%s' for '%s' has invalid type in method '%s'.\n", entityName,
                                 "object", functionName);
        releaseArguments(system, invocation, declaration.numArguments);
        return 0;
    }
    method(entity, invocation);
    return system->pushResults(state, functionName, declaration.numResults, invocation.results);
}

int ScriptBinding::dispatchObjectConstructor(lua_State* state, const MethodDeclaration& declaration,
                                             const char* className, const char* displayName, ObjectFactory factory,
                                             ScriptObjectDestructor destructor)
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    MethodInvocation invocation;
    invocation.reset();
    if (!system->checkArguments(state, 1, displayName, declaration.numArguments, declaration.getArgumentTypes(),
                                invocation.arguments))
        return 0;
    void* object = factory(invocation);
    // The factory may have run scripts or allocated script memory of its own.
    system->checkMemory();
    if (!object)
        return 0;
    system->pushScriptObject(state, object, className, destructor);
    return 1;
}

int ScriptBinding::dispatchObjectMethod(lua_State* state, const MethodDeclaration& declaration,
                                        const char* functionName, ObjectMethod method, const char* className)
{
    LuauScriptSystem* system = LuauScriptSystem::getCallbackSystem();
    ScriptObjectHandle* handle = LuauScriptSystem::toScriptObject(state, 1);
    if (!handle || !handle->object)
        return 0;
    if (className && (!handle->className || std::strcmp(handle->className, className) != 0))
    {
        const char* actual = handle->className ? handle->className : "";
        Log::getInstance().printWarning("Warning (script): '%s': Argument 1 is an object of class '%s', expected '%s'.\n",
                                        functionName, actual, className);
        system->printScriptError(functionName, "'%s': Argument 1 is an object of class '%s', expected '%s'.\n",
                                 functionName, actual, className);
        return 0;
    }
    MethodInvocation invocation;
    invocation.reset();
    if (!system->checkArguments(state, 2, functionName, declaration.numArguments, declaration.getArgumentTypes(),
                                invocation.arguments))
        return 0;
    method(handle->object, invocation);
    return system->pushResults(state, functionName, declaration.numResults, invocation.results);
}
