#include "base/3d/scene/IndexedTriangleSetGeometry.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "base/3d/physics/PhysicsCookingData.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/renderer/RenderList.h"
#include "base/3d/scene/VertexEncoding.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/EngineServices.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"

IndexedTriangleSetGeometry::IndexedTriangleSetGeometry(const char* name, std::unique_ptr<IndexedTriangleSet> set,
                                                       const Vector3& sphereCentre, float sphereRadius,
                                                       uint32_t numSlotNames, const char* const* slotNames)
    : Geometry(name, false)
{
    mGeometryFlags |= FLAG_INDEXED_TRIANGLES;
    mShadingFlags &= ~SHADING_TYPE_MASK;
    if (!set)
        set = std::make_unique<IndexedTriangleSet>();
    if (set->mNumVertices == 0 || set->mNumIndices == 0)
        Log::getInstance().printError("Error: Mesh '%s' has zero triangles.\n", name != nullptr ? name : "");
    if (set->mNumVertices <= IndexedTriangleSet::MAX_16BIT_VERTICES)
        set->optimizeIndexOrder16();
    else
        set->optimizeIndexOrder32();

    mVertexFormat = computeVertexFormat(set->mAttributeFlags);
    mStreamFormats[0] = mVertexFormat;

    if (sphereRadius != 0.0f)
        mBoundingVolume = std::make_unique<BoundingSphere>(sphereCentre, sphereRadius);
    else
        mBoundingVolume = BoundingSphere::createFromPoints(set->mPositions.get(), set->mPositions ? set->mNumVertices : 0);

    setTriangleSet(std::move(set));

    if (numSlotNames > 0)
    {
        mSlotNames.resize(mTriangleSet->getNumSubsets());
        for (uint32_t i = 0; i < mSlotNames.size() && i < numSlotNames; ++i)
            if (slotNames != nullptr && slotNames[i] != nullptr)
                mSlotNames[i] = slotNames[i];
    }
}

void IndexedTriangleSetGeometry::replaceTriangleSet(std::unique_ptr<IndexedTriangleSet> set)
{
    if (!set)
        return;
    releaseGpuObjects();
    setStreamingState(STATE_IDLE);
    mVertexFormat = computeVertexFormat(set->mAttributeFlags);
    mStreamFormats[0] = mVertexFormat;
    setTriangleSet(std::move(set));
}

void IndexedTriangleSetGeometry::uploadAgain()
{
    resetStreamingState();
    IRenderDevice* device = EngineServices::getInstance().renderDevice;
    if (device != nullptr)
        stream(device, nullptr, nullptr);
}

void IndexedTriangleSetGeometry::setCollisionShapeData(PhysicsCookingData* data)
{
    mCollisionShapeData.reset(data);
}

IndexedTriangleSetGeometry::~IndexedTriangleSetGeometry()
{
    releaseGpuObjects();
    setStreamingState(STATE_IDLE);
}

void IndexedTriangleSetGeometry::releaseGpuObjects()
{
    delete mIndexBuffer;
    mIndexBuffer = nullptr;
    delete mVertexDeclaration;
    mVertexDeclaration = nullptr;
    for (IVertexBuffer*& buffer : mVertexBuffers)
    {
        delete buffer;
        buffer = nullptr;
    }
}

uint32_t IndexedTriangleSetGeometry::getNumMaterialSlots(uint32_t requested)
{
    return std::min(mTriangleSet ? mTriangleSet->getNumSubsets() : 0u, requested);
}

float IndexedTriangleSetGeometry::getSubsetValue(uint32_t row, uint32_t col)
{
    if (!mTriangleSet || row >= mTriangleSet->getNumSubsets() || col >= 4 || mTriangleSet->getSubset(row) == nullptr)
        return 0.0f;
    return mTriangleSet->getSubset(row)->uvDensity[col];
}

void IndexedTriangleSetGeometry::setMaterialSlotName(uint32_t slot, const char* name)
{
    if (!mTriangleSet || slot >= mTriangleSet->getNumSubsets())
        return;
    if (mSlotNames.empty())
        mSlotNames.resize(mTriangleSet->getNumSubsets());
    mSlotNames[slot] = name != nullptr ? name : "";
}

const char* IndexedTriangleSetGeometry::getMaterialSlotName(uint32_t slot) const
{
    return slot < mSlotNames.size() && !mSlotNames[slot].empty() ? mSlotNames[slot].c_str() : nullptr;
}

uint32_t IndexedTriangleSetGeometry::getVertexStride() const
{
    return computeVertexStride(mVertexFormat, mWidePositions);
}

void IndexedTriangleSetGeometry::resetStreamingState()
{
    releaseGpuObjects();
    setStreamingState(STATE_IDLE);
}

bool IndexedTriangleSetGeometry::stream(IRenderDevice* device, IAudioDevice*, LuauScriptSystem*)
{
    if (getStreamingState() != STATE_IDLE)
        return getStreamingState() == STATE_LOADED;
    IndexedTriangleSet* set = mTriangleSet.get();
    const char* name = getName() != nullptr ? getName() : "";
    Log& log = Log::getInstance();
    if (device == nullptr || (set->mNumVertices != 0 && !set->mPositions))
    {
        log.printError("Error: Can't upload mesh '%s'.\n", name);
        setStreamingState(STATE_FAILED);
        return false;
    }
    // A mesh without vertices or triangles (reported when it was made) has nothing to draw: no
    // buffers are made, so no empty buffer and no draw without one reaches the device.
    if (set->mNumVertices == 0 || set->mNumIndices == 0)
    {
        setStreamingState(STATE_LOADED);
        return true;
    }

    Vector3 bmin, bmax;
    set->getBounds(bmin, bmax);
    float extent = std::max({bmax.x - bmin.x, bmax.y - bmin.y, bmax.z - bmin.z});
    bool fourthComponentUsed = (set->mAttributeFlags & (TriangleSet::ATTR_SINGLE_BONE | TriangleSet::ATTR_GENERIC)) != 0;
    mWidePositions = !fourthComponentUsed && extent > 256.0f;

    float scale = 1.0f;
    computeQuantisation(bmin, bmax, mWidePositions, set->mVertexCompressionRange, mPositionOffset, scale);
    mPositionDecodeScale = 1.0f / scale;
    float uvScale = set->getUVScale();
    mUVDecodeScale = 1.0f / uvScale;

    uint32_t streamCount = mStreamFormats[3] != 0 ? 4 : mStreamFormats[2] != 0 ? 3 : mStreamFormats[1] != 0 ? 2 : 1;
    VertexDeclarationDesc declarationDesc;
    buildVertexDeclaration(mStreamFormats, streamCount, mWidePositions, declarationDesc);
    mVertexDeclaration = device->createVertexDeclaration(declarationDesc);
    bool failed = mVertexDeclaration == nullptr;

    ICommandBuffer* commandBuffer = device->getMainCommandBuffer();
    if (!failed)
    {
        std::vector<uint8_t> temp(static_cast<size_t>(set->mNumVertices) * computeVertexStride(mVertexFormat, mWidePositions));
        for (uint32_t s = 0; s < streamCount && !failed; ++s)
        {
            set->writeVertexStream(set->mPositions.get(), set->mNormals.get(), temp.data(), mStreamFormats[s],
                                   mWidePositions, mPositionOffset, scale, uvScale);
            VertexBufferDesc desc;
            desc.initialData = temp.data();
            desc.size = computeVertexStride(mStreamFormats[s], mWidePositions) * set->mNumVertices;
            desc.flags = 1;
            mVertexBuffers[s] = device->createVertexBuffer(commandBuffer, desc);
            failed = mVertexBuffers[s] == nullptr;
        }
    }
    if (!failed)
    {
        uint32_t indexSize = set->uses32BitIndices() ? 4 : 2;
        uint64_t bytes = static_cast<uint64_t>(set->mNumIndices) * indexSize;
        if (bytes != 0 && set->getIndexData() != nullptr)
        {
            IndexBufferDesc desc;
            desc.initialData = set->getIndexData();
            desc.size = static_cast<uint32_t>(bytes);
            desc.flags = 1;
            desc.indexFormat = indexSize == 4 ? 1 : 0;
            mIndexBuffer = device->createIndexBuffer(commandBuffer, desc);
            failed = mIndexBuffer == nullptr;
        }
    }
    if (failed)
    {
        // A geometry without all its buffers must never reach a draw record.
        log.printError("Error: Failed to create GPU buffers of mesh '%s'.\n", name);
        releaseGpuObjects();
        setStreamingState(STATE_FAILED);
        return false;
    }
    setStreamingState(STATE_LOADED);

    bool keep = EngineServices::getInstance().keepMeshData;
    if (!keep)
    {
        for (uint32_t k = 1; k < TriangleSet::NUM_UV_SETS; ++k)
            set->mUvs[k].reset();
        set->mColors.reset();
        set->mBlendWeights.reset();
        set->mBlendIndices.reset();
    }
    if (set->mMeshUsage == 0)
    {
        set->mCpuDataReleased = true;
        if (set->mNumIndices != 6 && !keep)
        {
            set->freeIndices();
            set->mPositions.reset();
            set->mUvs[0].reset();
            set->mNormals.reset();
            set->mTangents.reset();
            set->mGeneric.reset();
        }
    }
    return true;
}

void IndexedTriangleSetGeometry::addDrawCalls(RenderList* renderList, uint32_t slotCount)
{
    if (renderList == nullptr || getStreamingState() != STATE_LOADED || mVertexDeclaration == nullptr)
        return;
    uint32_t n = getNumMaterialSlots(slotCount);
    bool accepted = false;
    uint32_t streamCount = std::min<uint32_t>(mVertexDeclaration->getStreamCount(), RenderDrawRecord::MAX_STREAMS);
    for (uint32_t i = 0; i < n; ++i)
    {
        const IndexedTriangleSet::Subset* subset = mTriangleSet->getSubset(i);
        if (subset == nullptr)
            continue;
        RenderDrawRecord* record = nullptr;
        RenderItem* item = nullptr;
        uint32_t rangeIndex = 0;
        if (!renderList->prepare(i, 1, mVertexFormat, subset->uvDensity, accepted, record, item, rangeIndex) ||
            record == nullptr || item == nullptr)
            continue;
        accepted = true;
        if (rangeIndex == 0)
        {
            record->vertexDeclaration = mVertexDeclaration;
            for (uint32_t s = 0; s < RenderDrawRecord::MAX_STREAMS; ++s)
                record->vertexBuffers[s] = s < streamCount ? mVertexBuffers[s] : nullptr;
            record->indexBuffer = mIndexBuffer;
            record->primitiveType = 0;
            record->instanceCount = 0;
            record->ranges.clear();
            record->stateBits = (record->stateBits & 0xFFFFu) | (1u << 16) | (1u << 18);
            record->positionOffset[0] = mPositionOffset.x;
            record->positionOffset[1] = mPositionOffset.y;
            record->positionOffset[2] = mPositionOffset.z;
            record->positionDecodeScale = mPositionDecodeScale;
            record->uvDecodeScale = mUVDecodeScale;
            item->sortKey = static_cast<uint64_t>(getId()) | (static_cast<uint64_t>(i & 0xFFFFu) << 32);
        }
        if (record->ranges.size() <= rangeIndex)
            record->ranges.resize(rangeIndex + 1);
        record->ranges[rangeIndex] = DrawRange{subset->numIndices, subset->firstIndex};
        item->sortKey = (item->sortKey & 0x0000FFFFFFFFFFFFull) | (static_cast<uint64_t>(record->listValue) << 48);
    }
}

Geometry* IndexedTriangleSetGeometry::clone()
{
    if (!mTriangleSet || (mTriangleSet->mNumVertices != 0 && !mTriangleSet->mPositions) ||
        (mTriangleSet->mNumIndices != 0 && mTriangleSet->getIndexData() == nullptr))
    {
        Log::getInstance().printError("Error: Can't clone mesh '%s' after its data was released.\n",
                                      getName() != nullptr ? getName() : "");
        return nullptr;
    }
    std::string name = std::string(getName() != nullptr ? getName() : "") + "_clone";
    const BoundingSphere* sphere = static_cast<const BoundingSphere*>(mBoundingVolume.get());
    std::vector<const char*> names;
    for (const std::string& s : mSlotNames)
        names.push_back(s.empty() ? nullptr : s.c_str());
    return new IndexedTriangleSetGeometry(name.c_str(), mTriangleSet->clone(),
                                          sphere != nullptr ? sphere->mCentre : Vector3(),
                                          sphere != nullptr ? sphere->mRadius : 0.0f,
                                          static_cast<uint32_t>(names.size()), names.data());
}
