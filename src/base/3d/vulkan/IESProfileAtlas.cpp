#include "base/3d/vulkan/IESProfileAtlas.h"

#include <cmath>
#include <cstring>

#include "base/3d/vulkan/ICommandBuffer.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/ITextureObject.h"
#include "base/2d/PixelFormat.h"
#include "base/3d/vulkan/IESProfile.h"

IESProfileAtlas& IESProfileAtlas::getInstance()
{
    static IESProfileAtlas instance;
    return instance;
}

IESProfileAtlas::IESProfileAtlas()
{
    mFreeSlots.reserve(NUM_LAYERS);
    for (int32_t slot = NUM_LAYERS - 1; slot >= 0; --slot)
        mFreeSlots.push_back(slot);
}

IESProfileAtlas::~IESProfileAtlas()
{
    releaseResources();
}

int32_t IESProfileAtlas::acquireSlot()
{
    ScopedLock lock(mLock);
    if (mFreeSlots.empty())
        return -1;
    int32_t slot = mFreeSlots.back();
    mFreeSlots.pop_back();
    return slot;
}

void IESProfileAtlas::releaseSlot(int32_t slot)
{
    if (slot < 0 || slot >= static_cast<int32_t>(NUM_LAYERS))
        return;
    ScopedLock lock(mLock);
    mFreeSlots.push_back(slot);
}

uint32_t IESProfileAtlas::getNumFreeSlots()
{
    ScopedLock lock(mLock);
    return static_cast<uint32_t>(mFreeSlots.size());
}

bool IESProfileAtlas::createResources(IRenderDevice* device)
{
    ScopedLock lock(mLock);
    if (mTexture != nullptr && mUploadBuffer != nullptr)
        return true;
    if (device == nullptr)
        return false;
    ICommandBuffer* commandBuffer = device->getMainCommandBuffer();
    if (mTexture == nullptr)
    {
        TextureObjectDesc desc;
        desc.width = NUM_SAMPLES;
        desc.height = 1;
        desc.arraySize = NUM_LAYERS;
        desc.type = TEXTURE_2D_ARRAY;
        desc.format = PF_FLOAT_R32;
        desc.name = "IESProfileAtlas";
        mTexture = device->createTexture(commandBuffer, desc);
    }
    if (mUploadBuffer == nullptr)
    {
        StructBufferDesc desc;
        desc.elementSize = sizeof(float);
        desc.elementCount = NUM_SAMPLES;
        // Written each use.
        desc.flags = 8;
        mUploadBuffer = device->createStructBuffer(commandBuffer, desc);
    }
    mDevice = device;
    return mTexture != nullptr && mUploadBuffer != nullptr;
}

void IESProfileAtlas::releaseResources()
{
    ScopedLock lock(mLock);
    if (mTexture != nullptr && mDevice != nullptr)
        mDevice->releaseTexture(mDevice->getMainCommandBuffer(), mTexture);
    mTexture = nullptr;
    delete mUploadBuffer;
    mUploadBuffer = nullptr;
    mDevice = nullptr;
}

bool IESProfileAtlas::upload(IRenderDevice* device, int32_t slot, const float* samples)
{
    if (slot < 0 || slot >= static_cast<int32_t>(NUM_LAYERS) || !createResources(device))
        return false;
    ICommandBuffer* commandBuffer = device->getMainCommandBuffer();
    if (commandBuffer == nullptr)
        return false;
    void* mapped = mUploadBuffer->lock(commandBuffer, 0, NUM_SAMPLES, 1);
    if (mapped == nullptr)
        return false;
    std::memcpy(mapped, samples, NUM_SAMPLES * sizeof(float));
    mUploadBuffer->unlock(commandBuffer);
    commandBuffer->copyBufferToTexture(mUploadBuffer, 0, NUM_SAMPLES * sizeof(float), mTexture, 0,
                                       static_cast<uint32_t>(slot), 0, 0, NUM_SAMPLES, 1);
    ITextureObject* texture = mTexture;
    commandBuffer->transitionResources(1, &texture, 0, nullptr, 0, 0);
    return true;
}

void IESProfileAtlas::resample(float* out, const IESProfileData& profile)
{
    const size_t count = profile.angles.size() < profile.candela.size() ? profile.angles.size()
                                                                         : profile.candela.size();
    const float degreesToRadians = 3.14159265358979323846f / 180.0f;
    const float scale = profile.maximumCandela > 0.0f ? 2.0f / profile.maximumCandela : 0.0f;
    for (uint32_t i = 0; i < NUM_SAMPLES; ++i)
    {
        const float x = static_cast<float>(i) / static_cast<float>(NUM_SAMPLES) + 1.0f / (2.0f * NUM_SAMPLES);
        float value = 0.0f;
        if (count == 1)
        {
            value = profile.candela[0];
        }
        else if (count > 1)
        {
            // Profiles that stop short of 90 degrees keep their last value beyond it.
            value = profile.candela[count - 1];
            for (size_t k = 1; k < count; ++k)
            {
                const float upper = std::sin(profile.angles[k] * degreesToRadians);
                if (upper >= x)
                {
                    const float lower = std::sin(profile.angles[k - 1] * degreesToRadians);
                    const float span = upper - lower;
                    float t = span > 0.0f ? (x - lower) / span : 1.0f;
                    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                    value = profile.candela[k - 1] + (profile.candela[k] - profile.candela[k - 1]) * t;
                    break;
                }
            }
        }
        const float sample = value * scale - 0.005f;
        out[i] = sample > 0.0f ? sample : 0.0f;
    }
}
