#pragma once
// Base of every engine object that scripts and the editor address by number: a name, a process-wide
// 32-bit id (1, 2, 3, ... in order of construction, never reused, 0 meaning none) and a 64-bit class
// mask in which each entity class owns one bit and keeps the bits of its bases. Run-time class
// tests are bit tests of the mask.
#include <cstddef>
#include <cstdint>

// The class bits of the entity classes (bit number in the comment where the value is not written).
namespace EntityType
{
constexpr uint64_t NetworkStream = 0x1;
constexpr uint64_t Node = 0x4;
constexpr uint64_t ScenegraphNode = 0x8;
constexpr uint64_t RawTransformGroup = 0x10;
constexpr uint64_t TransformGroup = 0x20;
constexpr uint64_t LODTransformGroup = 0x40;
constexpr uint64_t TerrainTransformGroup = 0x80;
constexpr uint64_t TerrainDetailTransformGroup = 0x100;
constexpr uint64_t TerrainLayerTransformGroup = 0x200;
constexpr uint64_t TerrainDisplacementTransformGroup = 0x400;
constexpr uint64_t FoliageTransformGroup = 0x800;
constexpr uint64_t QsShape = 0x1000;
constexpr uint64_t TerrainPatchShape = 0x2000;
constexpr uint64_t LightSource = 0x4000;
constexpr uint64_t AudioSource = 0x8000;
constexpr uint64_t Camera = 0x10000;
constexpr uint64_t NavigationMeshScenegraphNode = 0x20000;
constexpr uint64_t MeshSplitShape = 0x40000;
constexpr uint64_t CharacterSet = 0x80000;
constexpr uint64_t ConditionalAnimationEntity = 0x100000;
constexpr uint64_t Geometry = 0x200000;
constexpr uint64_t SplineGeometry = 0x400000;
constexpr uint64_t SplineSurfaceGeometry = 0x800000;
constexpr uint64_t ParticleSystem = 0x1000000;
constexpr uint64_t Precipitation = 0x2000000;
constexpr uint64_t QsMaterial = 0x4000000;
constexpr uint64_t AnimalCompanionManager = 0x8000000;
constexpr uint64_t AnimalHusbandry = 0x10000000;
constexpr uint64_t TrafficSystem = 0x20000000;
constexpr uint64_t PedestrianSystem = 0x40000000;
constexpr uint64_t NavigationPath = 0x80000000;
constexpr uint64_t VehicleNavigationMapGenerator = 1ull << 32;
constexpr uint64_t VehicleNavigationAgentEntity = 1ull << 33;
constexpr uint64_t Overlay = 1ull << 34;
constexpr uint64_t ImageOverlay = 1ull << 35;
constexpr uint64_t VideoOverlay = 1ull << 36;
constexpr uint64_t RenderOverlay = 1ull << 37;
constexpr uint64_t Sample = 1ull << 38;
constexpr uint64_t StaticSample = 1ull << 39;
constexpr uint64_t AudioSourceSample = 1ull << 40;
constexpr uint64_t LoopSynthesisSample = 1ull << 41;
constexpr uint64_t StreamedSample = 1ull << 42;
constexpr uint64_t SoundPlayer = 1ull << 43;
constexpr uint64_t FileEntity = 1ull << 44;
constexpr uint64_t TextureEntity = 1ull << 45;
constexpr uint64_t DensityMapEntity = 1ull << 46;
constexpr uint64_t DomXMLFileEntity = 1ull << 47;
constexpr uint64_t TerrainDataPlane = 1ull << 48;
constexpr uint64_t TerrainFillDataPlane = 1ull << 49;
constexpr uint64_t FoliageDataPlane = 1ull << 50;
constexpr uint64_t TyreTrackSystem = 1ull << 51;
constexpr uint64_t DensityMapUpdater = 1ull << 52;
constexpr uint64_t DensityMapVisualizationOverlay = 1ull << 53;
constexpr uint64_t FieldCropsUpdater = 1ull << 54;
constexpr uint64_t DensityMapSyncer = 1ull << 55;
constexpr uint64_t DensityMapHeightUpdater = 1ull << 56;
constexpr uint64_t TerrainDeformation = 1ull << 57;
constexpr uint64_t FoliageBendingSystem = 1ull << 58;
constexpr uint64_t NoteNode = 1ull << 59;
constexpr uint64_t FacialAnimationPlayer = 1ull << 60;
constexpr uint64_t ShallowWaterSimulation = 1ull << 61;
}

class Entity
{
public:
    // name may be null. A registered entity can be found by id from the end of this constructor
    // until the start of the destructor.
    Entity(const char* name, bool registerId);
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    virtual ~Entity();

    const char* getName() const { return mName; }
    // Replaces the name by a copy of name (may be null).
    void setName(const char* name);
    uint32_t getId() const { return mId; }
    uint64_t getTypeMask() const { return mTypeMask; }
    bool isOfType(uint64_t mask) const { return (mTypeMask & mask) != 0; }
    bool isRegistered() const { return mIsRegistered != 0; }

protected:
    // Each constructor in the hierarchy ORs in its own class bit.
    void addTypeBits(uint64_t bits) { mTypeMask |= bits; }

private:
    // Names up to this length (with the terminator) are kept in the entity itself: scenes create
    // entities by the thousand, nearly all with short names.
    static constexpr size_t INLINE_NAME_SIZE = 16;

    // Stores a copy of name (may be null, may point into the current name) and frees the old one.
    void storeName(const char* name);

    char* mName = nullptr;
    uint64_t mTypeMask = 0;
    uint32_t mId = 0;
    uint8_t mIsRegistered = 0;
    char mInlineName[INLINE_NAME_SIZE];
};
