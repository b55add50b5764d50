#pragma once
// The mesh geometry of the scene graph: turns an IndexedTriangleSet into vertex and index buffers
// in the compact quantised vertex layout, keeps one draw range per subset (material slot) and hands
// draw records to the render list. The GPU upload is its streamable step, run at once or on the
// streaming thread; many shapes may share one geometry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/Geometry.h"
#include "base/misc/Streamable.h"
#include "base/misc/Vector3.h"

class IIndexBuffer;
class IVertexBuffer;
class IVertexDeclaration;
struct PhysicsCookingData;

class IndexedTriangleSetGeometry : public Geometry, public Streamable
{
public:
    static constexpr uint32_t MAX_STREAMS = 4;

    // A radius of 0 computes the bounding sphere from the positions. slotNames may be null when
    // numSlotNames is 0. Does not upload.
    IndexedTriangleSetGeometry(const char* name, std::unique_ptr<IndexedTriangleSet> set, const Vector3& sphereCentre,
                               float sphereRadius, uint32_t numSlotNames, const char* const* slotNames);
    ~IndexedTriangleSetGeometry() override;

    void deleteThis() override { delete this; }

    uint32_t getNumMaterialSlots(uint32_t requested) override;
    uint32_t mapMaterialSlot(uint32_t slot) override { return slot; }
    float getSubsetValue(uint32_t row, uint32_t col) override;
    void addDrawCalls(RenderList* renderList, uint32_t slotCount) override;
    IVertexDeclaration* getRenderData() override { return mVertexDeclaration; }
    // The copy is named "<name>_clone", not uploaded; null (with an error) once the CPU arrays
    // were released after upload.
    Geometry* clone() override;

    // Uploads when idle; a device that cannot create a buffer or the declaration fails the upload
    // (state 4) with an error and keeps no partial GPU objects.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;
    void resetStreamingState() override;

    // Swaps in a rebuilt mesh: the GPU objects of the old one go, the vertex format follows the new
    // set's attributes and the geometry is ready to be uploaded again (uploadAgain).
    void replaceTriangleSet(std::unique_ptr<IndexedTriangleSet> set);
    // Drops the GPU objects and uploads the CPU mesh again on the engine's render device (without a
    // device the geometry waits, idle, for the next upload), so that edits of the CPU mesh or of its
    // vertex compression range reach the renderer.
    void uploadAgain();

    // Ignored for slots at or beyond the subset count; null or empty leaves the slot unnamed.
    void setMaterialSlotName(uint32_t slot, const char* name);
    // Null for an unnamed slot.
    const char* getMaterialSlotName(uint32_t slot) const;

    uint32_t getStreamFormat(uint32_t stream) const { return stream < MAX_STREAMS ? mStreamFormats[stream] : 0; }
    bool usesWidePositions() const { return mWidePositions; }
    uint32_t getVertexStride() const;
    const Vector3& getPositionOffset() const { return mPositionOffset; }
    float getPositionDecodeScale() const { return mPositionDecodeScale; }
    float getUVDecodeScale() const { return mUVDecodeScale; }
    IVertexBuffer* getVertexBuffer(uint32_t stream) const { return stream < MAX_STREAMS ? mVertexBuffers[stream] : nullptr; }
    IIndexBuffer* getIndexBuffer() const { return mIndexBuffer; }

    // Takes the physics cooking record (may be null); the previous one goes, freeing its raw data and
    // giving its adopted shapes back to their cache.
    void setCollisionShapeData(PhysicsCookingData* data);
    PhysicsCookingData* getCollisionShapeData() const { return mCollisionShapeData.get(); }

protected:
    void releaseGpuObjects();

    uint32_t mStreamFormats[MAX_STREAMS] = {0, 0, 0, 0};
    IVertexBuffer* mVertexBuffers[MAX_STREAMS] = {nullptr, nullptr, nullptr, nullptr};
    IVertexDeclaration* mVertexDeclaration = nullptr;
    uint32_t mStreamSetCount = 1;
    IIndexBuffer* mIndexBuffer = nullptr;
    Vector3 mPositionOffset;
    float mPositionDecodeScale = 1.0f;
    float mUVDecodeScale = 1.0f;
    bool mWidePositions = false;
    // One entry per subset while any name was given; empty strings are unnamed slots.
    std::vector<std::string> mSlotNames;
    std::unique_ptr<PhysicsCookingData> mCollisionShapeData;
};
