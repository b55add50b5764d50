#pragma once
// The layers in which the light renderer keeps the photometric profiles of its lights: one texture
// array of 64 layers, each 128 single-float texels of intensity over the sine of the angle from the
// light's axis, and an upload buffer of one layer. Profiles take a free layer when they load and give
// it back when they unload; layers are handed out from 0 upwards.
#include <cstdint>
#include <vector>

#include "base/misc/CriticalSection.h"

class ICommandBuffer;
class IRenderDevice;
class IStructBuffer;
class ITextureObject;
struct IESProfileData;

class IESProfileAtlas
{
public:
    static constexpr uint32_t NUM_LAYERS = 64;
    static constexpr uint32_t NUM_SAMPLES = 128;

    static IESProfileAtlas& getInstance();

    // All layers free; no GPU objects until createResources.
    IESProfileAtlas();
    ~IESProfileAtlas();
    IESProfileAtlas(const IESProfileAtlas&) = delete;
    IESProfileAtlas& operator=(const IESProfileAtlas&) = delete;

    // The lowest free layer, taken; -1 when every layer is in use.
    int32_t acquireSlot();
    // Gives a layer back; -1 is ignored.
    void releaseSlot(int32_t slot);
    uint32_t getNumFreeSlots();

    // The texture array "IESProfileAtlas" and the upload buffer "IESUploadBuffer"; true when both
    // exist afterwards. Does nothing when they already exist.
    bool createResources(IRenderDevice* device);
    void releaseResources();
    ITextureObject* getTexture() const { return mTexture; }

    // Writes samples into the layer on the device's main command buffer; false when the GPU objects
    // cannot be had.
    bool upload(IRenderDevice* device, int32_t slot, const float* samples);

    // Resamples a profile to NUM_SAMPLES values over the sine of the angle (sample i at
    // i / 128 + 1 / 256), scaled so that half the maximum intensity reads 1, minus a small floor.
    static void resample(float* out, const IESProfileData& profile);

private:
    CriticalSection mLock;
    // Taken from the back.
    std::vector<int32_t> mFreeSlots;
    ITextureObject* mTexture = nullptr;
    IStructBuffer* mUploadBuffer = nullptr;
    IRenderDevice* mDevice = nullptr;
};
