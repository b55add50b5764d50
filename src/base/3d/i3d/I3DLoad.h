#pragma once
// The scene loader: one object turns one scene file into a tree of scene-graph nodes. The file is
// read through the file manager and fed in 64 KiB chunks to expat; every element goes through the
// element-state table to the handlers of its group, which fill the id tables and build nodes. The
// rest of the work (emptying the tables, physics creation, "onCreate" functions, the completion
// callback) runs as a Streamable: at once for synchronous loads, in slices on the main thread for
// background loads.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/3d/animation/particle/ParticleSystemDesc.h"
#include "base/3d/i3d/I3DMaterialBuilder.h"
#include "base/misc/Streamable.h"
#include "base/misc/Vector3.h"

class File;
class Geometry;
class QsMaterial;
class QsShape;
class MeshSplitShape;
struct MeshSplitUvRecord;
class ScenegraphNode;
class TransformGroup;
class IStreamingCallback;
class IndexedTriangleSet;
class NavigationMesh;
class ParticleSystem;
class QsShape;
struct CookedCollisionData;
struct splitShapeContext;
typedef struct XML_ParserStruct* XML_Parser;

class I3DLoad : public Streamable
{
public:
    static constexpr int32_t ERROR_NONE = 0;
    static constexpr int32_t ERROR_NOT_FOUND = 1;
    static constexpr int32_t ERROR_FAILED = 2;

    // Progress values of load.
    static constexpr int32_t PROGRESS_READING = 3;
    static constexpr int32_t PROGRESS_WAITING_FOR_OCCLUDERS = 4;
    static constexpr int32_t PROGRESS_FINISHING = 5;

    static constexpr uint32_t READ_CHUNK_SIZE = 65536;
    // Deeper documents are refused: node trees are destroyed recursively, and nothing the writer
    // produces comes near this.
    static constexpr uint32_t MAX_ELEMENT_DEPTH = 1000;

    // Finishing steps yield after this many milliseconds.
    static constexpr double STEP_BUDGET_MS = 30.0;

    struct FileEntry
    {
        std::string path;
        // 0 not given, 1 sRGB, 2 linear.
        uint8_t colorProfile = 0;
    };

    struct OnCreateEntry
    {
        uint32_t entityId;
        std::string functionName;
    };

    // Loads a file synchronously; the root node (owned by the caller) or null. The error code
    // (ERROR_*) is written in every case.
    static TransformGroup* loadFile(const char* fileName, bool addToPhysics, bool runOnCreate,
                                    splitShapeContext* splitContext, bool printTiming, bool* usesExternalFiles,
                                    int32_t* errorCode);

    // Whether a load since the last clear met a "$" file name (one relative to the game root).
    static bool wasGameInstallationPathUsed() { return gameInstallationPathUsed.load(); }
    static void clearGameInstallationPathUsed() { gameInstallationPathUsed.store(false); }

    // The cancel byte belongs to the creator; a non-zero value asks the loader to stop.
    explicit I3DLoad(const std::atomic<uint8_t>* cancelFlag);
    ~I3DLoad() override;
    I3DLoad(const I3DLoad&) = delete;
    I3DLoad& operator=(const I3DLoad&) = delete;

    // Parses the file and hands the finishing steps to the streaming manager (mode 1: run to the
    // end before returning; mode 2: queued). Returns the error code. progress (may be null)
    // receives the PROGRESS_* values.
    int32_t load(const char* fileName, int32_t streamingMode, bool printTiming, bool addToPhysics, bool runOnCreate,
                 splitShapeContext* splitContext, IStreamingCallback* callback, void* userData,
                 std::atomic<int32_t>* progress);
    // True when the whole file was parsed without error, version failure or cancel.
    bool parse(File* file);
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    static void onStartElement(void* userData, const char* name, const char** attributes);
    static void onEndElement(void* userData, const char* name);

    // --- Element handlers ---
    static void startI3D(I3DLoad* loader, const char* name, const char** attributes);
    static void startScene(I3DLoad* loader, const char* name, const char** attributes);
    static void endScene(I3DLoad* loader, const char* name);
    static void startTransformGroup(I3DLoad* loader, const char* name, const char** attributes);
    // The end handler shared by every node element.
    static void endNode(I3DLoad* loader, const char* name);
    // The common node attributes, read into a node the caller has just created (before attaching
    // it).
    static void readNodeAttributes(const char** attributes, I3DLoad* loader, TransformGroup* node,
                                   bool allowRigidBody, bool registerNodeId, bool allowJoint);
    // The "name" attribute of a node element with its line-end references ("&#xA;", "&#xD;") decoded:
    // the writer escapes line ends twice, so they reach here still as references. Every node reader
    // takes its name through this. False when absent.
    static bool readNodeName(const char** attributes, std::string& name);

private:
    // Placement and visibility as node and reference elements carry them: rotation in degrees,
    // identity for what is absent, visible unless "false" in any letter case.
    struct NodePlacement
    {
        Vector3 translation;
        Vector3 rotation;
        Vector3 scale = Vector3(1.0f, 1.0f, 1.0f);
        bool visible = true;
    };
    static NodePlacement readNodePlacement(const char** attributes);
    static void applyNodePlacement(TransformGroup* node, const NodePlacement& placement);

public:
    // Appends the node to the current parent and makes it the current parent; the node element's
    // end moves back up.
    void attachNode(TransformGroup* node);
    // Handles an element that refers to another file ("referenceId"); true when it did, so the
    // element's start handler is not run and its children are skipped.
    bool loadReference(const char** attributes);

    // Animation sets: keyframe animations of the scene's transform groups, inline or in an
    // external animation file.
    static void startAnimation(I3DLoad* loader, const char* name, const char** attributes);
    static void startAnimationSet(I3DLoad* loader, const char* name, const char** attributes);
    static void endAnimationSet(I3DLoad* loader, const char* name);
    static void startClip(I3DLoad* loader, const char* name, const char** attributes);
    static void endClip(I3DLoad* loader, const char* name);
    static void startKeyframes(I3DLoad* loader, const char* name, const char** attributes);
    static void endKeyframes(I3DLoad* loader, const char* name);
    static void startKeyframe(I3DLoad* loader, const char* name, const char** attributes);
    // True unless the attribute is present with exactly the value "linear".
    static bool isNotLinear(const char** attributes, const char* name);
    // The body of an external animation file (everything after the version word), size bytes.
    // Creates and binds its sets; false when the body ends before its counts say.
    bool readAnimationFile(const uint8_t* body, size_t size);
    // The set being read, with its clip, track and node list.
    struct AnimationSetState;

private:
    struct AnimationSetStateDeleter
    {
        void operator()(AnimationSetState* state) const;
    };
    // Binds the set to the nodes of its node list, or drops it when one is missing.
    void finishAnimationSet(AnimationSetState& state);
    std::unique_ptr<AnimationSetState, AnimationSetStateDeleter> mAnimationSet;

public:
    // --- Results and tables ---
    int32_t getErrorCode() const { return mErrorCode; }
    // The root stays the loader's until taken.
    TransformGroup* takeRootNode();
    TransformGroup* getRootNode() const { return mRootNode; }
    bool usesExternalFiles() const { return mUsesExternalFiles; }
    const std::string& getFileName() const { return mFileName; }
    const std::string& getDirectory() const { return mDirectory; }
    const std::string& getSceneName() const { return mSceneName; }
    // The mode the load runs under (1 synchronous, 2 background), handed on to the loads it starts.
    int32_t getLoadStreamingMode() const { return mLoadStreamingMode; }
    // Null when the id was not declared.
    ScenegraphNode* findNode(uint32_t nodeId) const;
    const FileEntry* findFile(int32_t fileId) const;
    // Material to materialId, filled by the first finishing step when set.
    void setMaterialIdTable(std::unordered_map<QsMaterial*, int32_t>* table) { mMaterialIdTable = table; }
    void addOnCreate(uint32_t entityId, const char* functionName);

    // --- Curves, surfaces, navigation meshes, precipitation, particle systems, external shapes file ---
    static constexpr uint32_t SHAPES_FILE_MIN_VERSION = 4;
    static constexpr uint32_t SHAPES_FILE_VERSION = 10;
    static constexpr uint32_t SHAPES_RECORD_BUFFER_SIZE = 16777216;
    // The most vertex and neighbour indices one navigation-mesh node may carry.
    static constexpr uint32_t MAX_NAVIGATION_NODE_INDICES = 256;
    // Larger surfaces cannot be evaluated (single-precision factorials).
    static constexpr uint32_t MAX_SURFACE_CONTROL_POINTS_PER_DIRECTION = 35;

    // One shapes-file record while it is read: bounds-checked little-endian reads that stop for good
    // at the first read past the record's end.
    class ShapesRecordReader
    {
    public:
        ShapesRecordReader(const uint8_t* data, uint64_t size) : mData(data), mSize(size) {}
        bool readU32(uint32_t& out);
        bool readU16(uint16_t& out);
        bool readF32(float& out);
        bool readF32s(float* out, uint64_t count);
        bool readBytes(void* out, uint64_t size);
        bool skip(uint64_t size);
        // u32 byte count, the bytes, zero padding to a multiple of 4.
        bool readName(std::string& out);
        // Skips to the next multiple of 4 counted from start.
        bool alignFrom(uint64_t start);
        uint64_t getPosition() const { return mPosition; }
        uint64_t getRemaining() const { return mFailed ? 0 : mSize - mPosition; }
        bool hasFailed() const { return mFailed; }

    private:
        const uint8_t* mData;
        uint64_t mSize;
        uint64_t mPosition = 0;
        bool mFailed = false;
    };

    static void startShapes(I3DLoad* loader, const char* name, const char** attributes);
    static void startNurbsCurve(I3DLoad* loader, const char* name, const char** attributes);
    static void endNurbsCurve(I3DLoad* loader, const char* name);
    static void startNurbsCurveCV(I3DLoad* loader, const char* name, const char** attributes);
    static void startNurbSurface(I3DLoad* loader, const char* name, const char** attributes);
    static void endNurbSurface(I3DLoad* loader, const char* name);
    static void startNurbSurfaceCV(I3DLoad* loader, const char* name, const char** attributes);
    static void startNavigationMeshShape(I3DLoad* loader, const char* name, const char** attributes);
    static void endNavigationMeshShape(I3DLoad* loader, const char* name);
    static void startNavigationMeshVertex(I3DLoad* loader, const char* name, const char** attributes);
    static void startNavigationMeshNode(I3DLoad* loader, const char* name, const char** attributes);
    static void startPrecipitation(I3DLoad* loader, const char* name, const char** attributes);
    static void startParticleSystem(I3DLoad* loader, const char* name, const char** attributes);
    static void endParticleSystem(I3DLoad* loader, const char* name);
    static void startGravity(I3DLoad* loader, const char* name, const char** attributes);
    static void startAir(I3DLoad* loader, const char* name, const char** attributes);
    static void readParticleSystemAttributes(const char** attributes, I3DLoad* loader, ParticleSystemDesc& desc);

    // Record bodies of the external shapes file; false when the record is damaged (the caller drops
    // it with an error). slotNames may be null.
    static bool readTriangleSetBody(ShapesRecordReader& reader, IndexedTriangleSet& set, const std::string& name,
                                    std::vector<std::string>* slotNames, uint32_t version);
    static bool readCookedCollisionBlobs(ShapesRecordReader& reader, std::unique_ptr<CookedCollisionData>& out);
    bool readTriangleSetRecord(ShapesRecordReader& reader, uint32_t version, std::string& name, uint32_t& shapeId);
    bool readSplineRecord(ShapesRecordReader& reader, bool cubic, uint32_t version, std::string& name,
                          uint32_t& shapeId);
    bool readSplineSurfaceRecord(ShapesRecordReader& reader, std::string& name, uint32_t& shapeId);
    bool readNavigationMeshRecord(ShapesRecordReader& reader, std::string& name, uint32_t& shapeId);
    bool readSplitShapeAttachmentRecord(ShapesRecordReader& reader, uint32_t version, std::string& name,
                                        uint32_t& shapeId);
    // Streams a geometry built from a record and enters it under shapeId (not 0); a geometry nobody
    // took is destroyed. True when the id map took it.
    bool addExternalShapeGeometry(Geometry* geometry, Streamable* streamable, uint32_t shapeId);
    // Reads the whole external shapes file named by the Shapes element (relative to the scene folder).
    void readExternalShapesFile(const char* fileName);

    // Takes a reference and enters the geometry under shapeId; the first geometry of a shapeId keeps
    // it. False (the geometry untouched) when the id was taken.
    bool registerShapeGeometry(uint32_t shapeId, Geometry* geometry);
    Geometry* findShapeGeometry(uint32_t shapeId) const;
    NavigationMesh* findNavigationMesh(int32_t shapeId) const;
    // The prototype particle-system shape of a dynamicId (the loader's), or null.
    QsShape* findDynamic(int32_t dynamicId) const;
    // The drop material of the precipitation shape of shapeId, or null.
    QsMaterial* findPrecipitationMaterial(int32_t shapeId) const;
    const std::vector<std::pair<Geometry*, CookedCollisionData*>>& getCookedCollisionData() const
    {
        return mCookedCollisionData;
    }
    // --- Files, materials, user attributes and visibility conditions ---
    static void startFile(I3DLoad* loader, const char* name, const char** attributes);
    static void startMaterial(I3DLoad* loader, const char* name, const char** attributes);
    static void endMaterial(I3DLoad* loader, const char* name);
    static void startTexture(I3DLoad* loader, const char* name, const char** attributes);
    static void startNormalmap(I3DLoad* loader, const char* name, const char** attributes);
    static void startGlossmap(I3DLoad* loader, const char* name, const char** attributes);
    static void startEmissivemap(I3DLoad* loader, const char* name, const char** attributes);
    static void startReflectionmap(I3DLoad* loader, const char* name, const char** attributes);
    static void startRefractionmap(I3DLoad* loader, const char* name, const char** attributes);
    static void startCustommap(I3DLoad* loader, const char* name, const char** attributes);
    static void startCustomArrayOfTextures(I3DLoad* loader, const char* name, const char** attributes);
    static void startCustomParameter(I3DLoad* loader, const char* name, const char** attributes);
    static void startUserAttribute(I3DLoad* loader, const char* name, const char** attributes);
    static void startAttribute(I3DLoad* loader, const char* name, const char** attributes);
    // The visibility-condition attributes of a node element; a node without any keeps inheriting
    // its parent's condition.
    static void readVisibilityCondition(const char** attributes, ScenegraphNode* node);
    // The final path of a file name read from the scene: "$" names start at the game root, absolute
    // names stay, anything else is resolved against the scene's folder. A path that leaves the
    // scene's folder tree (or, for "$" names, the game root) is logged; such files are only read.
    void resolveFilePath(const char* name, std::string& out) const;
    // The material built for a materialId, or null.
    QsMaterial* findMaterial(int32_t materialId) const;
    // Set by every load that meets a "$" file name (the editor warns when the game root is empty).
    // The file layer's flag, shared with the placement paths.
    static std::atomic<bool>& gameInstallationPathUsed;

    // Whether a failing onCreate function is reported.
    static bool warnInvalidOnCreate;

private:
    struct SceneNodeBuilder
    {
        // Where the next node element's node is attached.
        ScenegraphNode* currentParent = nullptr;
        // One entry per open node element: the node it made, or null when it made none (its end then
        // leaves the current parent alone).
        std::vector<ScenegraphNode*> openNodes;
    };

    // Stops the parse without a message of its own (version failure, cancel).
    void abort();
    void fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool isCancelled() const { return mCancelFlag && mCancelFlag->load(std::memory_order_relaxed) != 0; }
    void setProgress(int32_t value)
    {
        if (mProgress)
            mProgress->store(value, std::memory_order_release);
    }
    void releaseTables();
    // The first node registered under an id keeps it.
    void registerNode(uint32_t nodeId, ScenegraphNode* node);
    void queueCompletion();
    // Drains the physics queue; false when the time budget ran out first.
    bool runPhysicsSteps(uint64_t startTicks);

    bool mParseError = false;
    bool mAborted = false;
    std::vector<uint32_t> mStateStack;
    bool mAddToPhysics = false;
    bool mRunOnCreate = false;
    bool mPrintTiming = false;
    uint32_t mStep = 0;
    std::deque<ScenegraphNode*> mPhysicsQueue;
    std::unordered_map<QsMaterial*, int32_t>* mMaterialIdTable = nullptr;

    std::unordered_map<int32_t, FileEntry> mFiles;
    std::unordered_map<int32_t, QsMaterial*> mMaterials;
    std::unordered_map<int32_t, Geometry*> mShapes;
    // Node ids in the order read; sorted by id (the first node of an id kept) on the first lookup
    // after new entries. Cheaper than a hash map for the hundreds of thousands of nodes of big
    // scenes, whose lookups all come after the nodes.
    mutable std::vector<std::pair<uint32_t, ScenegraphNode*>> mNodes;
    mutable bool mNodesSorted = true;

    splitShapeContext* mSplitContext = nullptr;
    int32_t mErrorCode = ERROR_NONE;
    TransformGroup* mRootNode = nullptr;
    const std::atomic<uint8_t>* mCancelFlag;
    std::atomic<int32_t>* mProgress = nullptr;
    std::string mDirectory;
    std::string mFileName;
    std::string mSceneName;
    int32_t mLoadStreamingMode = MODE_NONE;
    IStreamingCallback* mCallback = nullptr;
    void* mUserData = nullptr;

    uint32_t mSkipDepth = 0;
    uint32_t mDepth = 0;
    SceneNodeBuilder mSceneBuilder;
    std::vector<OnCreateEntry> mOnCreate;
    bool mUsesExternalFiles = false;

    XML_Parser mParser = nullptr;

    // --- Inline triangle sets (Shapes section) and Shape nodes ---
public:
    struct TriangleSetLoadState;
    struct TriangleSetLoadStateDeleter
    {
        void operator()(TriangleSetLoadState* state) const;
    };
    struct PendingSkinBinding
    {
        QsShape* shape;
        std::vector<uint32_t> nodeIds;
    };
    static void startIndexedTriangleSet(I3DLoad* loader, const char* name, const char** attributes);
    static void endIndexedTriangleSet(I3DLoad* loader, const char* name);
    static void startTriangleSetVertices(I3DLoad* loader, const char* name, const char** attributes);
    static void startTriangleSetVertex(I3DLoad* loader, const char* name, const char** attributes);
    static void startTriangles(I3DLoad* loader, const char* name, const char** attributes);
    static void startTriangle(I3DLoad* loader, const char* name, const char** attributes);
    static void startSubsets(I3DLoad* loader, const char* name, const char** attributes);
    static void startSubset(I3DLoad* loader, const char* name, const char** attributes);
    static void startAttachments(I3DLoad* loader, const char* name, const char** attributes);
    static void startAttachment(I3DLoad* loader, const char* name, const char** attributes);
    static void startShape(I3DLoad* loader, const char* name, const char** attributes);
    // Unsigned numbers, each followed by anything up to the next decimal digit; false when absent
    // (an empty value gives an empty list).
    static bool readIdListAttribute(const char** attributes, const char* name, std::vector<uint32_t>& out);
    // Puts a material into the material-id table (the first one of an id keeps it; takes a reference),
    // for callers that hand a load materials from elsewhere.
    void registerMaterial(int32_t materialId, QsMaterial* material);
    // Binds the skins of the shapes read so far to their bone nodes; run at the end of the Scene
    // section, so that bones may follow the shapes that use them.
    void bindPendingSkins();
    // The end of a cuttable shape's element: registration with the split manager, which may report
    // the shape as cut away already; such shapes are deleted at the end of the Scene section.
    void finishSplitShape(MeshSplitShape* shape);
    void deleteRemovedSplitShapes();
    // The file's size in bytes (0 when unknown): element counts are checked against it before
    // anything is allocated.
    uint64_t getSourceFileSize() const { return mSourceFileSize; }

private:
    void releaseShapeLoadState();
    // The shared record of the element's "splitUvs" (or the default area); owned by the load.
    MeshSplitUvRecord* findSplitUvRecord(const char** attributes);
    TriangleSetLoadState& getTriangleSetState();
    std::unique_ptr<TriangleSetLoadState, TriangleSetLoadStateDeleter> mTriangleSetState;
    std::vector<PendingSkinBinding> mPendingSkinBindings;
    std::vector<ScenegraphNode*> mRemovedSplitShapes;
    // Source geometry to its splittable form (null when it cannot be split), one conversion per load.
    std::unordered_map<Geometry*, Geometry*> mSplitConversions;
    // Cut-surface texture areas by their five values (u, v, maximum u, maximum v, scale), shared by
    // the split shapes of the load.
    std::map<std::array<float, 5>, MeshSplitUvRecord*> mSplitUvRecords;
    uint64_t mSourceFileSize = 0;
    // The scene key of ad placements, computed on the first placement of the load.
    uint8_t mAdSceneKey[16] = {};
    bool mAdSceneKeyValid = false;

    // --- Reference nodes ---
public:
    static void startReferenceNode(I3DLoad* loader, const char* name, const char** attributes);
    // Only references marked runtime-loaded bring their content (the editor's
    // "-onlyLoadRuntimeReferences"); the others stay as empty groups that keep their file.
    static bool onlyLoadRuntimeReferences;
    // Chains of references deeper than this are refused.
    static constexpr uint32_t MAX_REFERENCE_DEPTH = 32;
    // Loaders made for the files this load referenced; they live as long as this one.
    size_t getNestedLoaderCount() const { return mNestedLoaders.size(); }

private:
    struct LoadedReference
    {
        // The first instance, cloned for later references; checked by entity id before use, since
        // the node may have gone with a subtree that was dropped.
        TransformGroup* templateNode = nullptr;
        uint32_t templateId = 0;
        // False while the file is being loaded further up the chain.
        bool done = false;
    };
    using LoadedReferenceTable = std::unordered_map<std::string, LoadedReference>;

    // The node of the referenced file: its first root child, or a clone of it; null when the load
    // failed. attached tells that the clone already hangs below the current parent.
    TransformGroup* obtainReferencedNode(const std::string& path, bool& failed, bool& attached);
    // The shared table, made on first use by the top-level loader (with its own file in it).
    LoadedReferenceTable& getLoadedReferences();

    std::shared_ptr<LoadedReferenceTable> mLoadedReferences;
    std::vector<std::unique_ptr<I3DLoad>> mNestedLoaders;
    uint32_t mReferenceDepth = 0;

    // --- Files, materials, user attributes ---
    I3DMaterialBuilder mMaterialBuilder;
    // The node the Attribute elements of the open UserAttribute belong to; null skips them.
    ScenegraphNode* mUserAttributeNode = nullptr;

    // --- Curves, surfaces, navigation meshes, precipitation, particle systems, external shapes file ---
    // The build state shared by NurbsCurve, NurbSurface and the NavigationMesh shape element.
    struct ShapeLoadState
    {
        std::string name;
        int32_t shapeId = 0;
        bool closed = true;
        bool cubic = true;
        std::vector<float> points;
        std::vector<std::string> attributeNames;
        std::vector<std::vector<float>> attributeValues;
        uint32_t numU = 0;
        uint32_t numV = 0;
        // One reference while a NavigationMesh element is open.
        NavigationMesh* navigationMesh = nullptr;
    };
    void releaseShapeGroupTables();

    ShapeLoadState mShapeLoadState;
    ParticleSystemDesc mParticleSystemDesc;
    // One reference each.
    std::unordered_map<int32_t, NavigationMesh*> mNavigationMeshes;
    // Owned prototype shapes.
    std::unordered_map<int32_t, QsShape*> mDynamics;
    // No references: the materials table holds them.
    std::unordered_map<int32_t, QsMaterial*> mPrecipitationMaterials;
    // The geometry's reference is the shapes table's; the cooked data is owned.
    std::vector<std::pair<Geometry*, CookedCollisionData*>> mCookedCollisionData;

    // --- Terrains ---
public:
    static void onTerrainStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onTerrainEnd(I3DLoad* loader, const char* name);
    static void onOccluderLodStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onLayerAttributeStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onLayerStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onOverlayLayerStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onCombinedLayerStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onCombinedOverlayLayerStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onInfoLayerStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onInfoLayerGroupStart(I3DLoad* loader, const char* name, const char** attributes);
    static void onInfoLayerOptionStart(I3DLoad* loader, const char* name, const char** attributes);
    // The open terrain element's description and working state; kept for the whole load.
    struct TerrainLoadState;
    struct TerrainLoadStateDeleter
    {
        void operator()(TerrainLoadState* state) const;
    };

private:
    TerrainLoadState& getTerrainState();
    std::unique_ptr<TerrainLoadState, TerrainLoadStateDeleter> mTerrainState;

    // --- Cameras, lights, audio sources, notes, dynamics and navigation-mesh nodes in the Scene ---
public:
    static void startCamera(I3DLoad* loader, const char* name, const char** attributes);
    static void startLight(I3DLoad* loader, const char* name, const char** attributes);
    static void startAudioSource(I3DLoad* loader, const char* name, const char** attributes);
    static void startNote(I3DLoad* loader, const char* name, const char** attributes);
    static void startDynamic(I3DLoad* loader, const char* name, const char** attributes);
    // The NavigationMesh element of the Scene section (the one of the Shapes section holds the mesh).
    static void startNavigationMeshScenegraphNode(I3DLoad* loader, const char* name, const char** attributes);
    // After a whole file without error: each particle system placed with an emitter node id gets the
    // shape of that id as its emitter; ids that name no shape are dropped without a message.
    void resolveEmitterLinks();

private:
    struct PendingEmitterLink
    {
        // One reference, so the system outlives a copy deleted before the links are resolved.
        ParticleSystem* particleSystem;
        uint32_t nodeId;
    };
    void releasePendingEmitterLinks();

    std::vector<PendingEmitterLink> mPendingEmitterLinks;
};
