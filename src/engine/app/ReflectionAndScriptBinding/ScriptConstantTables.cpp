#include "engine/app/ReflectionAndScriptBinding/ScriptConstantTables.h"

#include <cstring>

#include "base/scripting/lua/LuauScriptSystem.h"

namespace script_constant_tables_detail
{
// RenderText's line-height factor is the only constant that is not an integer: the single-precision
// 1.1, so that scripts compute with exactly the value the text renderer uses.
constexpr const char* LINE_HEIGHT_SCALE_NAME = "DEFAULT_LINE_HEIGHT_SCALE";
constexpr float DEFAULT_LINE_HEIGHT_SCALE = 1.1f;

const ScriptConstant TABLE_Reverb[] = {
    {"QS_CITY", 11},
    {"QS_FOREST", 12},
    {"QS_INDOOR_HALL", 13},
    {"QS_OPEN_FIELD", 14},
    {"QS_TUNNEL", 15},
};
const ScriptConstant TABLE_PlatformId[] = {
    {"UNKNOWN", 0},
    {"WIN", 1},
    {"MAC", 2},
    {"ANDROID", 3},
    {"IOS", 4},
    {"SWITCH", 5},
    {"XBOX_SERIES", 6},
    {"PS5", 7},
};
const ScriptConstant TABLE_RenderText[] = {
    {"ALIGN_LEFT", 0},
    {"ALIGN_CENTER", 1},
    {"ALIGN_RIGHT", 2},
    {"VERTICAL_ALIGN_BASELINE", 0},
    {"VERTICAL_ALIGN_TOP", 1},
    {"VERTICAL_ALIGN_MIDDLE", 2},
    {"VERTICAL_ALIGN_BOTTOM", 3},
    {LINE_HEIGHT_SCALE_NAME, 0},
};
const ScriptConstant TABLE_AsyncResult[] = {
    {"NO", 0},
    {"YES", 1},
    {"NOT_AVAILABLE", 2},
};
const ScriptConstant TABLE_LoadI3DFailedReason[] = {
    {"NONE", 0},
    {"CANCELLED", 1},
    {"FILE_NOT_FOUND", 2},
    {"UNKNOWN", 3},
};
const ScriptConstant TABLE_PostProcessAntiAliasing[] = {
    {"OFF", 0},
    {"TAA", 1},
    {"TAA_MOBILE", 2},
    {"DLAA", 3},
    {"FSR3", 4},
    {"XESS", 5},
    {"NUM", 6},
};
const ScriptConstant TABLE_DLSSQuality[] = {
    {"OFF", 5},
    {"MAX_PERFORMANCE", 0},
    {"BALANCED_PERFORMANCE", 1},
    {"MAX_QUALITY", 2},
    {"ULTRA_PERFORMANCE", 3},
    {"ULTRA_QUALITY", 4},
    {"NUM", 6},
};
const ScriptConstant TABLE_FidelityFxSRQuality[] = {
    {"OFF", 0},
    {"ULTRA_QUALITY", 1},
    {"QUALITY", 2},
    {"BALANCED", 3},
    {"PERFORMANCE", 4},
    {"NUM", 5},
};
const ScriptConstant TABLE_FidelityFxSR30Quality[] = {
    {"OFF", 0},
    {"QUALITY", 1},
    {"BALANCED", 2},
    {"PERFORMANCE", 3},
    {"ULTRA_PERFORMANCE", 4},
    {"NUM", 5},
};
const ScriptConstant TABLE_XeSSQuality[] = {
    {"OFF", 5},
    {"ULTRA_QUALITY_PLUS", 0},
    {"ULTRA_QUALITY", 1},
    {"QUALITY", 2},
    {"BALANCED", 3},
    {"PERFORMANCE", 4},
    {"NUM", 6},
};
const ScriptConstant TABLE_DRSQuality[] = {
    {"OFF", 0},
    {"LOW", 1},
    {"MEDIUM", 2},
    {"HIGH", 3},
    {"VERY_HIGH", 4},
    {"NUM", 5},
};
const ScriptConstant TABLE_AtmosphereQuality[] = {
    {"OFF", 0},
    {"LOW", 1},
    {"MEDIUM", 2},
    {"HIGH", 3},
    {"VERIY_HIGH", 4},
    {"NUM", 5},
};
const ScriptConstant TABLE_VolumetricFogQuality[] = {
    {"OFF", 0},
    {"LOW", 1},
    {"MEDIUM", 2},
    {"HIGH", 3},
    {"VERIY_HIGH", 4},
    {"ULTRA_QUALITY", 5},
    {"NUM", 6},
};
const ScriptConstant TABLE_ValarQuality[] = {
    {"OFF", 0},
    {"QUALITY", 1},
    {"BALANCED", 2},
    {"PERFORMANCE", 3},
    {"NUM", 4},
};
const ScriptConstant TABLE_ValarPowerMode[] = {
    {"LOW", 0},
    {"HIGH", 1},
    {"NUM", 2},
};
const ScriptConstant TABLE_ScreenSpaceReflectionsQuality[] = {
    {"OFF", 0},
    {"HIGH", 1},
    {"VERY_HIGH", 2},
    {"ULTRA", 3},
    {"NUM", 4},
};
const ScriptConstant TABLE_LensFlareQuality[] = {
    {"OFF", 0},
    {"HIGH", 2},
    {"MEDIUM", 1},
    {"NUM", 3},
};
const ScriptConstant TABLE_MultiplayerAvailability[] = {
    {"AVAILABILITY_UNKNOWN", 0},
    {"AVAILABLE", 1},
    {"NOT_AVAILABLE", 2},
    {"NO_PRIVILEGES", 3},
};
const ScriptConstant TABLE_Network[] = {
    {"TYPE_APPLICATION", 0},
    {"TYPE_CONNECTION_REQUEST_ACCEPTED", 1},
    {"TYPE_CONNECTION_ATTEMPT_FAILED", 2},
    {"TYPE_NEW_INCOMING_CONNECTION", 4},
    {"TYPE_NO_FREE_INCOMING_CONNECTIONS", 5},
    {"TYPE_DISCONNECTION_NOTIFICATION", 6},
    {"TYPE_CONNECTION_LOST", 7},
    {"TYPE_RSA_PUBLIC_KEY_MISMATCH", 8},
    {"TYPE_CONNECTION_BANNED", 9},
    {"TYPE_INVALID_PASSWORD", 10},
    {"TYPE_PONG", 13},
};
const ScriptConstant TABLE_VoiceChatRecordingMode[] = {
    {"DISABLED", 0},
    {"MUTED", 1},
    {"ALWAYS", 2},
    {"AUTOMATIC", 3},
    {"TEST", 4},
};
const ScriptConstant TABLE_VoiceChatConnectionStatus[] = {
    {"SILENT", 0},
    {"ACTIVE", 1},
    {"UNAVAILABLE", 2},
};
const ScriptConstant TABLE_Savegame[] = {
    {"ERROR_OK", 0},
    {"ERROR_CANCELLED", 1},
    {"ERROR_DEVICE_UNAVAILABLE", 2},
    {"ERROR_DATA_CORRUPT", 3},
    {"ERROR_BAD_INDEX", 4},
    {"ERROR_SCAN_FAILED", 5},
    {"ERROR_SCAN_IN_PROGRESS", 6},
    {"ERROR_SAVE_FAILED", 7},
    {"ERROR_SAVE_NO_SPACE", 8},
    {"ERROR_LOAD_FAILED", 9},
    {"ERROR_LOAD_INVALID_USER", 10},
    {"ERROR_OPERATION_IN_PROGRESS", 11},
    {"ERROR_CLOUD_CONFLICT", 12},
    {"ERROR_RESOLVE_FAILED", 13},
    {"ERROR_QUOTA_EXCEEDED", 14},
};
const ScriptConstant TABLE_ClassIds[] = {
    {"OVERLAY", 34},
    {"IMAGE_OVERLAY", 35},
    {"VIDEO_OVERLAY", 36},
    {"TERRAIN_TRANSFORM_GROUP", 7},
    {"FOLIAGE_TRANSFORM_GROUP", 11},
    {"TERRAIN_DETAIL_TRANSFORM_GROUP", 8},
    {"TERRAIN_LAYER_TRANSFORM_GROUP", 9},
    {"SHAPE", 12},
    {"LIGHT_SOURCE", 14},
    {"AUDIO_SOURCE", 15},
    {"CAMERA", 16},
    {"NAVIGATION_MESH", 17},
    {"MESH_SPLIT_SHAPE", 18},
    {"GEOMETRY", 21},
    {"TRANSFORM_GROUP", 5},
    {"PARTICLE_SYSTEM", 24},
    {"PRECIPITATION", 25},
    {"SPLINE", 22},
    {"NOTE", 59},
    {"MATERIAL", 26},
};
const ScriptConstant TABLE_FileAccess[] = {
    {"WRITE", 0},
    {"READ", 1},
};
const ScriptConstant TABLE_RigidBodyType[] = {
    {"NONE", 0},
    {"STATIC", 1},
    {"DYNAMIC", 2},
    {"KINEMATIC", 3},
};
const ScriptConstant TABLE_UserAttributeType[] = {
    {"BOOLEAN", 0},
    {"INTEGER", 1},
    {"FLOAT", 2},
    {"STRING", 3},
    {"CALLBACK", 4},
    {"NODE_ID", 5},
};
const ScriptConstant TABLE_LightType[] = {
    {"DIRECTIONAL", 0},
    {"POINT", 1},
    {"SPOT", 2},
};
const ScriptConstant TABLE_NormalMapFormat[] = {
    {"NONE", 0},
    {"S2CHANNEL", 1},
    {"U3CHANNEL", 2},
    {"U4CHANNEL", 3},
};
const ScriptConstant TABLE_TextureFormat[] = {
    {"R32G32B32A32_FLOAT", 27},
    {"R32G32_FLOAT", 25},
    {"R32_FLOAT", 23},
};
const ScriptConstant TABLE_AudioSourcePriority[] = {
    {"VERY_LOW", 0},
    {"LOW", 1},
    {"MEDIUM", 2},
    {"HIGH", 3},
    {"VERY_HIGH", 4},
};
const ScriptConstant TABLE_AgentState[] = {
    {"DRIVING", 0},
    {"BLOCKED", 1},
    {"PLANNING", 2},
    {"NOT_REACHABLE", 3},
    {"TARGET_REACHED", 4},
};
const ScriptConstant TABLE_AnimalHusbandryFeedingType[] = {
    {"FOOD", 0},
    {"WATER", 1},
};
const ScriptConstant TABLE_HusbandryAreaType[] = {
    {"INDOOR", 0},
};
const ScriptConstant TABLE_BrushType[] = {
    {"BRUSH_TYPE_CIRCLE", 0},
    {"BRUSH_TYPE_SQUARE", 1},
};
const ScriptConstant TABLE_SaveGameResolvePolicy[] = {
    {"KEEP_LOCAL", 0},
    {"KEEP_REMOTE", 1},
    {"KEEP_BOTH", 2},
};
const ScriptConstant TABLE_UploadState[] = {
    {"UPLOADED", 0},
    {"NOT_UPLOADED", 1},
    {"UPLOADING", 2},
};
const ScriptConstant TABLE_PhysicsDebugDrawMode[] = {
    {"FRAMES", 1},
    {"AABBS", 2},
    {"CONTACT_POINTS", 4},
    {"CONSTRAINTS", 8},
    {"CONSTRAINT_LIMITS", 16},
    {"CENTERS_OF_MASS", 32},
    {"INERTIAS", 64},
    {"WHEELS", 128},
    {"COLLISION_GEOMETRIES_STATIC", 256},
    {"COLLISION_GEOMETRIES_DYNAMIC", 512},
    {"COLLISION_GEOMETRIES_KINEMATIC", 1024},
    {"COLLISION_GEOMETRIES_TRIGGER", 2048},
    {"COLLISION_GEOMETRIES_TERRAIN", 4096},
    {"COLLISION_GEOMETRIES_TERRAIN_DETAIL", 8192},
    {"COLLISION_GEOMETRIES_TERRAIN_DISPLACEMENT", 16384},
    {"CHARACTER_CONTROLLERS", 32768},
};
const ScriptConstant TABLE_DebugMode[] = {
    {"NONE", 0},
    {"PHYSICS", 1},
    {"LIGHTSOURCE", 2},
    {"AUDIOSOURCE", 3},
    {"OCCLUDER", 4},
    {"AD_TRACKING", 5},
    {"PRECIPITATION", 6},
};
const ScriptConstant TABLE_Axis[] = {
    {"X", 0},
    {"Y", 1},
    {"Z", 2},
};
const ScriptConstant TABLE_FacialAnimationEmotion[] = {
    {"ANGER", 16},
    {"SURPRISE", 17},
    {"DISGUST", 18},
    {"HAPPINESS", 19},
    {"FEAR", 20},
    {"SADNESS", 21},
    {"CONFUSION", 22},
    {"NONE", 23},
};
const ScriptConstant TABLE_ScreenSpaceShadowsQuality[] = {
    {"OFF", 0},
    {"ON", 1},
    {"NUM", 2},
};

#define SCRIPT_CONSTANT_TABLE(name) {#name, TABLE_##name, uint32_t(sizeof(TABLE_##name) / sizeof(TABLE_##name[0]))}
const ScriptConstantTable TABLES[] = {
    SCRIPT_CONSTANT_TABLE(Reverb),
    SCRIPT_CONSTANT_TABLE(PlatformId),
    SCRIPT_CONSTANT_TABLE(RenderText),
    SCRIPT_CONSTANT_TABLE(AsyncResult),
    SCRIPT_CONSTANT_TABLE(LoadI3DFailedReason),
    SCRIPT_CONSTANT_TABLE(PostProcessAntiAliasing),
    SCRIPT_CONSTANT_TABLE(DLSSQuality),
    SCRIPT_CONSTANT_TABLE(FidelityFxSRQuality),
    SCRIPT_CONSTANT_TABLE(FidelityFxSR30Quality),
    SCRIPT_CONSTANT_TABLE(XeSSQuality),
    SCRIPT_CONSTANT_TABLE(DRSQuality),
    SCRIPT_CONSTANT_TABLE(AtmosphereQuality),
    SCRIPT_CONSTANT_TABLE(VolumetricFogQuality),
    SCRIPT_CONSTANT_TABLE(ValarQuality),
    SCRIPT_CONSTANT_TABLE(ValarPowerMode),
    SCRIPT_CONSTANT_TABLE(ScreenSpaceReflectionsQuality),
    SCRIPT_CONSTANT_TABLE(LensFlareQuality),
    SCRIPT_CONSTANT_TABLE(MultiplayerAvailability),
    SCRIPT_CONSTANT_TABLE(Network),
    SCRIPT_CONSTANT_TABLE(VoiceChatRecordingMode),
    SCRIPT_CONSTANT_TABLE(VoiceChatConnectionStatus),
    SCRIPT_CONSTANT_TABLE(Savegame),
    SCRIPT_CONSTANT_TABLE(ClassIds),
    SCRIPT_CONSTANT_TABLE(FileAccess),
    SCRIPT_CONSTANT_TABLE(RigidBodyType),
    SCRIPT_CONSTANT_TABLE(UserAttributeType),
    SCRIPT_CONSTANT_TABLE(LightType),
    SCRIPT_CONSTANT_TABLE(NormalMapFormat),
    SCRIPT_CONSTANT_TABLE(TextureFormat),
    SCRIPT_CONSTANT_TABLE(AudioSourcePriority),
    SCRIPT_CONSTANT_TABLE(AgentState),
    SCRIPT_CONSTANT_TABLE(AnimalHusbandryFeedingType),
    SCRIPT_CONSTANT_TABLE(HusbandryAreaType),
    SCRIPT_CONSTANT_TABLE(BrushType),
    SCRIPT_CONSTANT_TABLE(SaveGameResolvePolicy),
    SCRIPT_CONSTANT_TABLE(UploadState),
    SCRIPT_CONSTANT_TABLE(PhysicsDebugDrawMode),
    SCRIPT_CONSTANT_TABLE(DebugMode),
    SCRIPT_CONSTANT_TABLE(Axis),
    SCRIPT_CONSTANT_TABLE(FacialAnimationEmotion),
    SCRIPT_CONSTANT_TABLE(ScreenSpaceShadowsQuality),
};
#undef SCRIPT_CONSTANT_TABLE
static_assert(sizeof(TABLES) / sizeof(TABLES[0]) == ScriptConstantTables::COUNT, "every constant table is listed");
}

const ScriptConstantTable* ScriptConstantTables::getTables()
{
    return script_constant_tables_detail::TABLES;
}

const ScriptConstantTable* ScriptConstantTables::findTable(const char* name)
{
    for (const ScriptConstantTable& table : script_constant_tables_detail::TABLES)
        if (std::strcmp(table.name, name) == 0)
            return &table;
    return nullptr;
}

bool ScriptConstantTables::registerTable(LuauScriptSystem* system, const char* name)
{
    using namespace script_constant_tables_detail;
    const ScriptConstantTable* table = findTable(name);
    if (table == nullptr || system == nullptr)
        return false;
    system->beginTable(table->name, nullptr);
    system->openTable(table->name);
    for (uint32_t i = 0; i < table->count; ++i)
    {
        const ScriptConstant& constant = table->constants[i];
        if (constant.name == LINE_HEIGHT_SCALE_NAME)
            system->registerTableNumber(DEFAULT_LINE_HEIGHT_SCALE, constant.name);
        else
            system->registerTableInteger(constant.value, constant.name);
    }
    system->closeTable();
    return true;
}
