#pragma once
// The pieces that sit on the faces of a cuttable mesh (branch stubs of a tree trunk): one shared
// triangle set in which subset i is attachment i, each attachment with its placement and bounding
// sphere, and geometries that name the attachments they show through a face list. The geometry is
// not drawn by itself: the split-shape code places the attachments of the faces a cut exposes.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/3d/scene/Geometry.h"
#include "base/misc/Matrix4x4.h"
#include "base/misc/RefCounted.h"
#include "base/misc/Streamable.h"
#include "base/misc/Vector3.h"

class IndexedTriangleSet;

struct MeshSplitAttachment
{
    Matrix4x4 transform;
    Vector3 bvCenter;
    float bvRadius = 0.0f;
};

// One face of the cuttable mesh and the attachment placed on it.
struct MeshSplitAttachmentFace
{
    uint16_t faceIndex = 0;
    uint16_t attachmentIndex = 0;
};

class MeshSplitAttachmentSharedData : public RefCounted, public Streamable
{
public:
    MeshSplitAttachmentSharedData(std::unique_ptr<IndexedTriangleSet> set, std::vector<MeshSplitAttachment> attachments);
    ~MeshSplitAttachmentSharedData() override;

    // The data lives in main memory: the pieces are built from it when a cut exposes them.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    const IndexedTriangleSet* getTriangleSet() const { return mSet.get(); }
    uint32_t getNumAttachments() const { return static_cast<uint32_t>(mAttachments.size()); }
    const MeshSplitAttachment& getAttachment(uint32_t i) const { return mAttachments[i]; }

private:
    std::unique_ptr<IndexedTriangleSet> mSet;
    std::vector<MeshSplitAttachment> mAttachments;
};

class MeshSplitAttachmentGeometry : public Geometry, public Streamable
{
public:
    // Takes a reference of the shared data. Face pairs naming an attachment the data lacks are
    // dropped.
    MeshSplitAttachmentGeometry(const char* name, std::vector<MeshSplitAttachmentFace> faces,
                                MeshSplitAttachmentSharedData* sharedData);
    ~MeshSplitAttachmentGeometry() override;

    void deleteThis() override { delete this; }
    void addDrawCalls(RenderList* renderList, uint32_t slotCount) override;
    IVertexDeclaration* getRenderData() override { return nullptr; }
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    const std::vector<MeshSplitAttachmentFace>& getFaces() const { return mFaces; }
    MeshSplitAttachmentSharedData* getSharedData() const { return mSharedData; }

private:
    std::vector<MeshSplitAttachmentFace> mFaces;
    MeshSplitAttachmentSharedData* mSharedData;
};
