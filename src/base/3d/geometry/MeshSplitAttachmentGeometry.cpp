#include "base/3d/geometry/MeshSplitAttachmentGeometry.h"

#include <utility>

#include "base/misc/BoundingSphere.h"
#include "base/misc/IndexedTriangleSet.h"

MeshSplitAttachmentSharedData::MeshSplitAttachmentSharedData(std::unique_ptr<IndexedTriangleSet> set,
                                                             std::vector<MeshSplitAttachment> attachments)
    : mSet(std::move(set)), mAttachments(std::move(attachments))
{
    if (!mSet)
        mSet = std::make_unique<IndexedTriangleSet>();
}

MeshSplitAttachmentSharedData::~MeshSplitAttachmentSharedData() = default;

bool MeshSplitAttachmentSharedData::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() == STATE_IDLE)
        setStreamingState(STATE_LOADED);
    return getStreamingState() == STATE_LOADED;
}

MeshSplitAttachmentGeometry::MeshSplitAttachmentGeometry(const char* name, std::vector<MeshSplitAttachmentFace> faces,
                                                         MeshSplitAttachmentSharedData* sharedData)
    : Geometry(name, false), mSharedData(sharedData)
{
    mGeometryFlags |= FLAG_SPLIT_ATTACHMENT;
    if (mSharedData != nullptr)
        mSharedData->addRef();
    const uint32_t count = mSharedData != nullptr ? mSharedData->getNumAttachments() : 0;
    mFaces.reserve(faces.size());
    auto bounds = std::make_unique<BoundingSphere>();
    for (const MeshSplitAttachmentFace& face : faces)
    {
        if (face.attachmentIndex >= count)
            continue;
        mFaces.push_back(face);
        const MeshSplitAttachment& attachment = mSharedData->getAttachment(face.attachmentIndex);
        bounds->mergeSphere(attachment.bvCenter, attachment.bvRadius);
    }
    mBoundingVolume = std::move(bounds);
    if (mSharedData != nullptr)
        mVertexFormat = mSharedData->getTriangleSet()->mAttributeFlags;
}

MeshSplitAttachmentGeometry::~MeshSplitAttachmentGeometry()
{
    if (mSharedData != nullptr)
        mSharedData->release();
}

void MeshSplitAttachmentGeometry::addDrawCalls(RenderList*, uint32_t)
{
    // Attachments are drawn as the shapes the split-shape code makes for exposed faces.
}

bool MeshSplitAttachmentGeometry::stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() == STATE_IDLE)
        setStreamingState(STATE_LOADED);
    return getStreamingState() == STATE_LOADED;
}
