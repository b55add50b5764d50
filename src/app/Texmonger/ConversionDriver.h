#pragma once
// The conversion of one target. The up-to-date tests run first, in order of cost: the files'
// modification times, then the stamp in an existing target (which also keeps the tool from
// replacing files it did not write).
#include <cstdint>

struct TextureConversion;

struct TargetUpToDateState
{
    // False after an error that was reported.
    bool ok = true;
    // The target is up to date or must not be touched.
    bool skip = false;
    // The existing target carries the tool's content hash, kept for the comparison with the new one.
    bool hasStoredHash = false;
    uint8_t storedHash[16] = {};
};

// The tests made before any source is loaded: no sources, the time test (unless ignoreTimestamp)
// and the stamp test with its warning about non-generated targets.
TargetUpToDateState checkTargetUpToDate(const TextureConversion& conversion);

// True when the target was written or found up to date; false after a reported error.
bool convertTexture(TextureConversion& conversion, bool silent);

struct ConverterInput;
struct ImageDesc;

// MD5 over the packed surfaces and a block of the output's description, so any change of sources
// or settings that alters the target changes the hash.
void computeContentHash(const ConverterInput& input, const ImageDesc& output, uint32_t firstMipSkipped,
                        bool ignoreSkipMipmap, uint8_t hash[16]);
