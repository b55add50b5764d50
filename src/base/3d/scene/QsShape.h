#pragma once
// The renderable scene node: a transform group that shows one geometry with one material per
// material slot. It keeps a world-space bounding sphere, the shape flag word (shadows, rendering,
// decals, navigation-mesh mask, shader-variation bits), optional skinning by bone nodes, and its
// entries in the shape and decal culling worlds. Changes are not applied at once: the shape marks
// itself changed and joins the shape change queue, which the renderer drains before culling.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/3d/scene/TransformGroup.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/Quaternion.h"
#include "base/misc/SmallVector.h"

class Geometry;
class LODTransformGroup;
class QsMaterial;

class QsShape : public TransformGroup, public ScenegraphNode::WorldTransformationDirtyListener
{
public:
    // Shape flags.
    static constexpr uint32_t SHAPE_SKINNED = 0x1;
    static constexpr uint32_t SHAPE_SINGLE_WEIGHT = 0x2;
    static constexpr uint32_t SHAPE_SHADER_TYPE_MASK = 0x1C;
    static constexpr uint32_t SHAPE_VIRTUAL_TEXTURE = 0x20;
    static constexpr uint32_t SHAPE_DOUBLE_SIDED = 0x40;
    static constexpr uint32_t SHAPE_RENDERED_IN_VIEWPORTS = 0x80;
    static constexpr uint32_t SHAPE_CASTS_SHADOWS = 0x100;
    static constexpr uint32_t SHAPE_RECEIVES_SHADOWS = 0x200;
    static constexpr uint32_t SHAPE_NON_RENDERABLE = 0x400;
    static constexpr uint32_t SHAPE_DISTANCE_BLENDING = 0x800;
    static constexpr uint32_t SHAPE_OCCLUDER = 0x1000;
    static constexpr uint32_t SHAPE_AD_PLACEMENT = 0x2000;
    static constexpr uint32_t SHAPE_NAV_MESH_MASK = 0x3FC000;
    static constexpr uint32_t SHAPE_DECAL_LAYER = 0xC00000;
    static constexpr uint32_t SHAPE_TERRAIN_DECAL = 0x1000000;
    static constexpr uint32_t SHAPE_MATERIAL_HOLDER = 0x2000000;
    static constexpr uint32_t SHAPE_TERRAIN_DECAL_PENDING = 0x4000000;

    // Node flags of shapes.
    static constexpr uint32_t FLAG_REFRACTION_MATERIAL = 0x40000;
    static constexpr uint32_t FLAG_REFLECTION_MATERIAL = 0x80000;
    static constexpr uint32_t FLAG_ALPHA_TESTED_MATERIAL = 0x100000;
    static constexpr uint32_t FLAG_IN_DECAL_WORLD = 0x200000;

    // Bone limits before the performance warning.
    static constexpr uint32_t MAX_BONES_FOUR_WEIGHTS = 60;
    static constexpr uint32_t MAX_BONES_SINGLE_WEIGHT = 256;
    static constexpr uint16_t NO_CONSTANT = 0xFFFF;

    // One bone for the renderer: rotation (w first), translation and visibility; 32 bytes.
    struct BoneRecord
    {
        float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        float translation[3] = {0.0f, 0.0f, 0.0f};
        float visibility = 0.0f;
    };

    struct SkinData
    {
        std::vector<ScenegraphNode*> bones;
        std::vector<Matrix4x4> bindMatrices;
        std::vector<Matrix4x4> skinMatrices;
        std::vector<BoneRecord> current;
        std::vector<BoneRecord> previous;
        uint32_t boneCount = 0;
        uint8_t noBind = 0;
    };

    // Float offsets of the skinning constants in a constant buffer; NO_CONSTANT when absent.
    struct SkinningConstantLayout
    {
        uint16_t boneOffset = NO_CONSTANT;
        uint16_t lodLevelOffset = NO_CONSTANT;
    };

    QsShape(const char* name, Geometry* geometry);
    ~QsShape() override;

    void updateInherited(uint32_t flags, uint32_t source) override;
    // A new shape of the given name sharing (or, for clonable kinds, copying) the geometry, with
    // this shape's flags, materials and transform state; skinned copies bind the given bones.
    virtual QsShape* createCopy(const char* name, ScenegraphNode* const* bones, uint32_t boneCount, int32_t streamingMode);
    // createCopy without bones; skinned copies get theirs from the cloner.
    TransformGroup* createNodeCopy(int32_t streamingMode) override;
    // Forwards to the geometry's per-frame hook, then computes the skin matrices and bone records.
    virtual void updateSkinning(float argument);

    void onNodeReleased(ScenegraphNode* node) override;
    void onWorldTransformationDirty(ScenegraphNode* node, uint32_t source) override;
    void onBoundingVolumeDirty();

    void setGeometry(Geometry* geometry);
    Geometry* getGeometry() const { return mGeometry; }

    void addMaterial(QsMaterial* material);
    // Out-of-range slots are ignored.
    void setMaterial(QsMaterial* material, uint32_t slot);
    void removeFirstMaterial();
    uint32_t getNumMaterials() const { return mMaterials.size(); }
    QsMaterial* getMaterial(uint32_t slot) const { return slot < mMaterials.size() ? mMaterials[slot] : nullptr; }
    // Replaces one custom parameter of one slot's material by the shared material with that value.
    // A slot without a material, or a parameter index beyond the material's parameters, is refused
    // with a warning.
    void setShaderParameter(uint32_t parameter, uint32_t slot, float x, float y, float z, float w);
    void updateMaterialFlags();

    void setShapeFlags(uint32_t flags);
    uint32_t getShapeFlags() const { return mShapeFlags; }
    void copyFrom(QsShape* source);
    void setFixedLocalSphere(const Vector3& centre, float radius);

    void updateLODGroup();
    LODTransformGroup* getLODGroup() const { return mLODGroup; }
    uint16_t getLODLevel() const { return mLODLevel; }
    void queueUpdate();
    void updateWorldBoundingVolume();
    const BoundingSphere& getWorldBoundingSphere() const { return mWorldSphere; }
    void applyQueuedUpdate();
    uint32_t* getCullingHandle() { return &mCullingHandle; }
    uint32_t* getDecalCullingHandle() { return &mDecalCullingHandle; }

    // Skinning.
    void setSkinBones(ScenegraphNode* const* bones, uint32_t count, bool keepBind);
    // Binds the skin to the bone nodes in bone order, taking their current placement as the bind
    // pose; no bones leave the shape unskinned.
    void setSkinBindNodes(ScenegraphNode* const* bones, uint32_t count, int32_t loadMode);
    void dropSkinData();
    bool shareSkinBones(QsShape* source);
    // Binds the shape to the nodes that stand where its bones stand below newRoot: newRoot stands
    // for oldRoot, or, when oldRoot is null, for the first bone (the old root is then the lowest
    // common ancestor of the bones). Errors are logged and give false.
    bool setShapeBones(ScenegraphNode* newRoot, ScenegraphNode* oldRoot, bool keepBind);
    void writeSkinningConstants(float* buffer, const SkinningConstantLayout& layout, const float reference[3]) const;
    void untrackSkinBones();
    SkinData* getSkinData() const { return mSkinData.get(); }

    // The editor's map from bone nodes to the shapes they drive, kept while tracking is on.
    using SkinBoneMap = std::multimap<ScenegraphNode*, QsShape*>;
    static void setSkinBoneTracking(bool enabled);
    static bool isSkinBoneTracking();
    static SkinBoneMap& getSkinBoneMap();
    // Erases [first, end); the whole map is cleared at once. Returns the number erased.
    static size_t eraseSkinBoneRange(SkinBoneMap::iterator first, SkinBoneMap::iterator end);

    float mPreviousWorldTransform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

private:
    static void applyQueuedUpdateOf(ScenegraphNode* node);

    uint32_t mCullingHandle = 0;
    uint32_t mDecalCullingHandle = 0;
    Geometry* mGeometry = nullptr;
    SmallVector<QsMaterial*, 1> mMaterials;
    LODTransformGroup* mLODGroup = nullptr;
    uint32_t mShapeFlags = SHAPE_RENDERED_IN_VIEWPORTS;
    uint16_t mLODLevel = 0;
    BoundingSphere mWorldSphere;
    Vector3 mFixedCentre;
    float mFixedRadius = -1.0f;
    std::unique_ptr<SkinData> mSkinData;
};

// Lines comparing two shader-variation flag words: '*' in both, '+' only in a, '-' only in b.
void printShapeFlagsDiff(uint32_t a, uint32_t b, std::string& out);
