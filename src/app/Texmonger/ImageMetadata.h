#pragma once
// Per-image metadata files (".qim", an XML document beside the target): which sources make the
// texture and every setting that differs from the defaults.
#include <string>
#include <vector>

struct TargetTextureType;
struct TextureConversion;

// False only when the file cannot be loaded. True with ignored set when the file says ignore (the
// record is then left as it was); otherwise the record is filled. A non-empty knownSources list is
// used as the sources instead of the file's images element.
bool readImageMetadata(const std::string& path, const TargetTextureType& targetType, TextureConversion& conversion,
                       bool& ignored, const std::vector<std::string>& knownSources);
