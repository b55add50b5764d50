#pragma once
// The two constant tables of everything Texmonger can produce: the kinds of target file (-arch) and
// the pixel layouts inside them (-format). The command line, the metadata files, the input scan and
// the help text look values up here; nothing else spells these names.
#include <cstdint>

struct TargetTextureType
{
    int32_t id;
    // File ending of targets of this type, dot included.
    const char* extension;
    const char* name;
    const char* description;
};

struct TargetFormat
{
    int32_t id;
    // PixelFormat value of the target.
    int32_t pixelFormat;
    // ImageFormat code set on the output image.
    int32_t imageFormat;
    // ImageDataType the file writers declare in the target's header.
    int32_t dataType;
    // 0: the first source image's channel count.
    int32_t channels;
    const char* name;
    const char* description;
};

constexpr int32_t TARGET_TYPE_ASTC = 0;
constexpr int32_t TARGET_TYPE_DDS = 1;
constexpr uint32_t NUM_TARGET_TEXTURE_TYPES = 2;
constexpr uint32_t NUM_TARGET_FORMATS = 17;

extern const TargetTextureType targetTextureTypes[NUM_TARGET_TEXTURE_TYPES];
extern const TargetFormat targetFormats[NUM_TARGET_FORMATS];

// Null when absent.
const TargetTextureType* findTargetTextureTypeById(int32_t id);
// Exact, case-sensitive (the -arch word).
const TargetTextureType* findTargetTextureTypeByName(const char* name);
const TargetFormat* findTargetFormatById(int32_t id);
// Exact for -format; without letter case for the metadata key.
const TargetFormat* findTargetFormatByName(const char* name, bool ignoreCase);
// The first row in table order with that pixel format.
const TargetFormat* findTargetFormatByPixelFormat(int32_t pixelFormat);
// The pixel format of the row with that id; 0 (PF_UNKNOWN) when there is none.
int32_t findTargetPixelFormat(int32_t formatId);
