#pragma once
// Photometric light profiles in the IESNA LM-63 text format (".ies"): one vertical candela
// distribution, treated as rotationally symmetric about the light's axis (angle 0 along it).
#include <memory>
#include <string>
#include <vector>

#include "base/misc/Resource.h"

struct ImageDesc;

struct IESProfileData
{
    std::vector<float> angles;  // vertical angles in [0, 90] degrees, file order
    std::vector<float> candela;  // first horizontal plane, one per kept angle
    float minimumCandela = 0.0f;
    float maximumCandela = 0.0f;
};

// As a resource (type id 5) a profile is loaded by file name for a light and held in a layer of
// the shared IES profile atlas (IESProfileAtlas) from its load until it is unloaded or destroyed. A
// load when every layer is taken fails without a message.
class IESProfile : public Resource
{
public:
    // No atlas layer, a cone of 180 degrees (no profile loaded).
    IESProfile(const char* name, int32_t typeId);
    // Gives the layer back.
    ~IESProfile() override;

    // Takes a layer, reads the file and resamples it for the atlas.
    bool beginLoad(bool synchronous) override;
    // Uploads the samples into the layer on the device's main command buffer.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;
    // Gives the layer back and forgets the profile.
    void unload() override;
    // The atlas layer, -1 for none.
    int32_t getAtlasSlot() const { return mAtlasSlot; }
    // Degrees.
    float getConeAngle() const { return mConeAngle; }

    // Logs "Fail to load IES profile %s: %s\n" and returns false when the file cannot be used.
    static bool loadFromFile(const char* path, IESProfileData& out);
    // The parser behind loadFromFile; out is written only on success.
    static bool parse(const char* path, IESProfileData& out, std::string& reason);
    // A 1024 x 1024 RGB side view of the distribution, light at the top centre shining down; the
    // data is allocated with new[] and owned by the record.
    static bool createPreviewImage(const IESProfileData& profile, ImageDesc& image);

    // The cone (degrees) that holds the profile's light: twice the last angle whose intensity is
    // above 0.33 % of the maximum, the first angle when none is.
    static float computeConeAngle(const IESProfileData& profile);

private:
    void releaseAtlasSlot();

    int32_t mAtlasSlot = -1;
    float mConeAngle = 180.0f;
    // Between load and upload.
    std::unique_ptr<float[]> mSamples;
};
