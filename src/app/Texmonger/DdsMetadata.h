#pragma once
// Settings taken over from an existing DDS beside an ASTC target: the DDS was made for the same
// texture, so its size, levels, format and kind tell how the ASTC version should look.
#include <cstdint>

struct ImageDesc;
struct TextureConversion;

// True when there is nothing to take (the target has another ending, no DDS exists) or the settings
// were taken; false after a reported error.
bool extractDdsMetadata(TextureConversion& conversion, int32_t targetTypeId);
bool applyDdsMetadata(const ImageDesc& dds, TextureConversion& conversion);
