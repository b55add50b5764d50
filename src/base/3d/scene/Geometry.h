#pragma once
// The shared, reference-counted drawable data of shapes: CPU mesh data, a bounding volume in local
// space, the vertex format and the flag words that tell shapes and the renderer what kind of
// geometry it is. Many shapes may show one geometry.
#include <cstdint>
#include <memory>

#include "base/misc/Entity.h"
#include "base/misc/RefCounted.h"

class BoundingVolume;
class IndexedTriangleSet;
class IVertexDeclaration;
class RenderList;
struct Matrix4x4;

// Shader type names: 0 "DEFAULT", 1 "FOLIAGE", 2 "TERRAIN", 3 "TERRAIN_DETAIL",
// 4 "PARTICLE_SYSTEM", 5 "FILL_PLANE", 6 "TYRE_TRACK", else "INVALID".
const char* getShaderTypeName(int32_t shaderType);

class Geometry : public RefCounted, public Entity
{
public:
    // Geometry flags.
    static constexpr uint32_t FLAG_INDEXED_TRIANGLES = 0x1;
    // Needs a per-frame update while a visible shape shows it (particle systems).
    static constexpr uint32_t FLAG_PER_FRAME_UPDATE = 0x2;
    // Notifies bounds listeners when its bounds change.
    static constexpr uint32_t FLAG_BOUNDS_LISTENERS = 0x20;
    // A mesh prepared for cutting (a MeshSplitGeometry).
    static constexpr uint32_t FLAG_SPLIT_TYPE = 0x100;
    // The pieces that appear on the faces of a cut split shape (a MeshSplitAttachmentGeometry).
    static constexpr uint32_t FLAG_SPLIT_ATTACHMENT = 0x200;
    static constexpr uint32_t FLAG_HEIGHT_MANIPULATOR = 0x2000;

    // Shading flags.
    static constexpr uint32_t SHADING_SKINNED = 0x1;
    static constexpr uint32_t SHADING_SINGLE_WEIGHT = 0x2;
    static constexpr uint32_t SHADING_TYPE_MASK = 0x1C;
    static constexpr uint32_t SHADING_TYPE_SHIFT = 2;
    // Bones drive the mesh without inverse bind matrices.
    static constexpr uint32_t SHADING_NO_BIND_POSE = 0x20;

    Geometry(const char* name, bool registerId);
    // Deletes the bounding volume and the triangle set.
    ~Geometry() override;

    // Per-frame hook of animated geometry, called by skinned shapes with the shape's world matrix.
    virtual void onShapeUpdate(float, const Matrix4x4&) {}
    virtual uint32_t getNumMaterialSlots(uint32_t requested) { return requested; }
    virtual uint32_t mapMaterialSlot(uint32_t slot) { return slot; }
    virtual float getSubsetValue(uint32_t, uint32_t) { return 0.0f; }
    virtual void addDrawCalls(RenderList* renderList, uint32_t slotCount) = 0;
    virtual IVertexDeclaration* getRenderData() = 0;
    virtual const void* getPrimitiveInfo() { return nullptr; }
    // A new geometry with no references, or null when the kind cannot be cloned.
    virtual Geometry* clone() { return nullptr; }

    // Takes the set (may be null), deletes the previous one and recomputes the skinning bits of the
    // shading flags.
    void setTriangleSet(std::unique_ptr<IndexedTriangleSet> set);
    IndexedTriangleSet* getTriangleSet() const { return mTriangleSet.get(); }
    const BoundingVolume* getBoundingVolume() const { return mBoundingVolume.get(); }
    BoundingVolume* getBoundingVolume() { return mBoundingVolume.get(); }
    // Replaces the local bounding volume (the editor's bounds edits); the shapes showing this
    // geometry are told by the caller.
    void setBoundingVolume(std::unique_ptr<BoundingVolume> volume);

    uint32_t getGeometryFlags() const { return mGeometryFlags; }
    uint32_t getShadingFlags() const { return mShadingFlags; }
    uint32_t getShaderType() const { return (mShadingFlags & SHADING_TYPE_MASK) >> SHADING_TYPE_SHIFT; }
    uint32_t getVertexFormat() const { return mVertexFormat; }

protected:
    uint32_t mGeometryFlags = 0;
    uint32_t mShadingFlags = 0;
    uint32_t mVertexFormat = 0xFFFFFFFFu;
    std::unique_ptr<BoundingVolume> mBoundingVolume;
    std::unique_ptr<IndexedTriangleSet> mTriangleSet;
};
