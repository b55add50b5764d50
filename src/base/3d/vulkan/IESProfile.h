#pragma once
// Photometric light profiles in the IESNA LM-63 text format (".ies"): one vertical candela
// distribution, treated as rotationally symmetric about the light's axis (angle 0 along it).
#include <string>
#include <vector>

struct ImageDesc;

struct IESProfileData
{
    std::vector<float> angles;  // vertical angles in [0, 90] degrees, file order
    std::vector<float> candela;  // first horizontal plane, one per kept angle
    float minimumCandela = 0.0f;
    float maximumCandela = 0.0f;
};

class IESProfile
{
public:
    // Logs "Fail to load IES profile %s: %s\n" and returns false when the file cannot be used.
    static bool loadFromFile(const char* path, IESProfileData& out);
    // The parser behind loadFromFile; out is written only on success.
    static bool parse(const char* path, IESProfileData& out, std::string& reason);
    // A 1024 x 1024 RGB side view of the distribution, light at the top centre shining down; the
    // data is allocated with new[] and owned by the record.
    static bool createPreviewImage(const IESProfileData& profile, ImageDesc& image);
};
