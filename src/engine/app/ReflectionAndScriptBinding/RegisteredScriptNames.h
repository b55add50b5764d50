#pragma once
// The vocabulary of the engine script API as one table in registration order: every global
// function with its binding style, the class mask of its entity (entity methods) and the family it
// belongs to, and every constant table and script class at the place where it is registered. The
// registration walks this table; nothing is registered that it does not list.
#include <cstdint>

enum class ScriptNameKind : uint8_t
{
    PlainFunction,
    EntityMethod,
    CreateFunction,
    ConstantTable,
    ScriptClass,
};

// The families of global functions, in the order of their first registration; constant tables and
// script classes form two families of their own.
enum class ScriptFamily : uint8_t
{
    EnvironmentAudioGroupsAndReverb,
    ScreenshotsAndEnvironmentProbes,
    Statistics,
    BitOperationsRotationMathAndTextEncoding,
    PlatformIds,
    DateTimeAndIntervalTimers,
    PrintingAndScriptDebugger,
    TextRenderingAnd2DLayers,
    TextInputBlockedUsersClipboardAndProfileFiles,
    DebugDrawingAndCallStacks,
    TextureStreaming,
    PhysicsQueriesSimulationAndCharacterControllers,
    CustomShadersAndI3DLoading,
    XmlFiles,
    Splines,
    RootNodeCameraAndShadowFocus,
    TriggersAndPhysicsReports,
    JointsPairCollisionsAndRopes,
    LowResolutionCollision,
    TimersAndHeadMountedDisplay,
    CullingWorlds,
    FilesPathsLanguagesAndTextFilter,
    AchievementsAndUserSignIn,
    Notifications,
    ModDownloadManager,
    CollisionMaps,
    GraphicsSettings,
    UpscalersDynamicResolutionReflectionsAndLensFlare,
    PostProcessingAtmosphereFogAndClouds,
    Networking,
    VoiceChat,
    SplitShapes,
    FoldersAndFileExistence,
    Savegames,
    BaseEntityXmlAndFileObjects,
    HierarchyTransformsVisibilityAndClone,
    UserAttributes,
    RigidBodiesWheelsAndCollisionFilters,
    CharacterSetsMasksClipDistancesAndVisibilityConditions,
    Lights,
    Cameras,
    Shapes,
    PlaneShapesAndFillPlanes,
    Materials,
    Notes,
    ShallowWater,
    Textures,
    AudioSources,
    DensityMapsAndDataPlanes,
    Terrain,
    AnimationTracks,
    ConditionalAnimation,
    Overlays,
    CollisionEffects,
    Samples,
    SoundPlayers,
    ParticleSystems,
    RainAndWetness,
    NetworkBitStreams,
    NavigationPathsAndMeshes,
    VehicleNavigation,
    AnimalHusbandry,
    AnimalCompanions,
    FacialAnimation,
    TyreTracks,
    FoliageBending,
    Traffic,
    Pedestrians,
    TerrainDeformation,
    LoudnessNoiseProfilingPhysicsDebugDrawAndShadows,
    ConstantTables,
    ScriptClasses,
    Count,
};

struct RegisteredScriptName
{
    const char* name;
    ScriptNameKind kind;
    // Entity methods: the class bit of the entities they accept (0: any entity); else 0.
    uint64_t classMask;
    ScriptFamily family;
};

namespace RegisteredScriptNames
{
constexpr uint32_t COUNT = 1614;

// The table, COUNT entries.
const RegisteredScriptName* getEntries();
// The family's title as it reads in lists of the API ("Bit operations, rotation math and text
// encoding").
const char* getFamilyTitle(ScriptFamily family);
bool isFunction(ScriptNameKind kind);
}
