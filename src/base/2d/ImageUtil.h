#pragma once
// Stateless helpers over image records' layouts: memory sizes per level and 8-bit resampling.
#include <cstdint>
#include <string>
#include <vector>

#include "base/2d/ImageDesc.h"
#include "base/2d/ImageFormat.h"

class File;
struct DDSStreamInfo;

namespace ImageUtil
{
// Bytes of one channel value; 0 with a source error for UNKNOWN and values out of range.
uint32_t getTypeMemorySize(ImageDataType type);

// Bytes of one level. Compressed sizes ignore depth; BC levels hold at least one block. Layouts
// without an image-record size report a source error and give 0.
uint32_t getMemorySize(uint32_t width, uint32_t height, uint32_t depth, ImageFormat format, ImageDataType type);

// Bilinear resampling of tightly packed 8-bit images in fixed point (no floating point, so results
// are the same on every machine).
void resizeBilinear8(const uint8_t* source, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t numChannels,
                     uint8_t* destination, uint32_t destinationWidth, uint32_t destinationHeight);

// Bicubic resampling (Mitchell-Netravali, B = C = 1/3) of a tightly packed float RGB image; a
// plain copy when the sizes are equal. Downsizing widens the filter to cover every source pixel.
void resizeBicubicFloatRGB(const float* source, uint32_t sourceWidth, uint32_t sourceHeight, float* destination,
                           uint32_t destinationWidth, uint32_t destinationHeight);

// Turns one mip level upside down in place: uncompressed rows are swapped, BC1-BC5 and BC7 block
// rows are swapped and every block mirrored. BC6 and the families without a block rule (PVRTC,
// EAC, ETC2, ASTC) are left unchanged. A BC7 block without an exact mirror is re-encoded; then,
// when warn is set, a warning names the texture (name may be null).
void flipImage(uint8_t* data, uint32_t size, uint32_t width, uint32_t height, uint32_t depth, ImageFormat format,
               const char* name, bool warn);

// Image files. Readers fill a record that starts as ImageDesc{} (all zero, depth and arraySize 1);
// after a failure the record may be partly set and must not be used. Every size and offset a file
// states is checked against the data that is really there before anything is allocated or copied.
// The flip request asks for the rows bottom-up (last file row first).

// The largest decoded image the PNG, JPEG and HDR readers allocate: their data expands from the
// file, so a few bytes can ask for gigabytes.
constexpr uint64_t MAX_DECODED_IMAGE_BYTES = 1ull << 31;

// By the file name's last extension (ASCII case ignored); dots in folder names do not count.
ImageFileType getFileType(const char* path);
ImageFileType getFileTypeFromData(const uint8_t* data, uint64_t size);
// name is for messages only.
bool loadImageFromMemory(const char* name, const uint8_t* data, uint64_t size, bool flip, ImageDesc& image,
                         uint32_t mipSkipCount, bool detile, bool decompress);
// Silent when the file is missing, empty or cannot be read whole.
bool loadImage(const char* path, bool flip, ImageDesc& image, uint32_t mipSkipCount, bool detile, bool decompress);
// On failure the image is returned unchanged; on success its old data is released.
OptionalImage& loadOptionalImageFromMemory(OptionalImage& image, const char* name, const uint8_t* data,
                                           uint64_t size, bool flip);
OptionalImage& loadOptionalImage(OptionalImage& image, const char* path);
// Header only, for streaming: headerCopy receives a new[] block (DDS: the 124 header bytes and the
// 20 DX10 bytes) or null; the caller frees it.
bool loadImageHeader(const char* path, bool flip, ImageDesc& image, bool& needsFlip, uint64_t& dataPosition,
                     uint8_t*& headerCopy);
// Where one level of one layer lies in a texture file whose header was read by loadImageHeader.
bool getMipmapLayout(const char* path, const ImageDesc& image, const uint8_t* headerCopy, uint32_t layer,
                     uint32_t level, uint64_t dataPosition, uint64_t& offset, uint32_t& storedSize,
                     uint32_t& intermediateSize, uint32_t& levelSize);
// The writer is chosen by the file name's last extension, as getFileType reads it.
bool saveImage(const char* path, const ImageDesc& image);
// The same into a file opened by the caller (a save transaction's side file, say); formatName only
// chooses the format. PNG is encoded straight into the file; the other formats go through a
// private temporary file whose bytes are copied over. False when anything failed; the caller
// decides what becomes of what was written.
bool saveImageToFile(File* file, const char* formatName, const ImageDesc& image);

// DDS. header is the 124 bytes after "DDS ", dx10Header the 20 following bytes or null.
bool parseDDSHeader(const uint8_t* header, const uint8_t* dx10Header, bool flip, ImageDesc& image, const char* name);
bool readDDSHeader(File* file, bool flip, uint8_t* header, uint8_t* dx10Header, ImageDesc& image, const char* path);
// The DDS part of loadImageHeader: headerCopy receives the 124 header and 20 DX10 bytes.
bool loadDDSHeader(const char* path, bool flip, ImageDesc& image, bool& needsFlip, uint64_t& dataPosition,
                   uint8_t*& headerCopy);
bool readDDSData(File* file, const ImageDesc& image, bool flip, uint64_t skipBefore, uint64_t skipAfter,
                 uint8_t* buffer, const char* path);
bool loadDDSFromMemory(const char* name, const uint8_t* data, uint64_t size, bool flip, ImageDesc& image,
                       uint32_t mipSkipCount);
// Streaming start: levels that do not fit the budget are left out and can be read later with
// reloadDDSMipLevels.
bool loadDDS(const char* path, bool useBudget2, uint64_t budget1, uint64_t budget2, bool flip, ImageDesc& image,
             DDSStreamInfo& info);
// Reads levels firstLevel .. firstLevel + levelCount - 1 of every layer into buffer. size: in the
// bytes buffer holds, out the bytes needed; when buffer is too small a new[] one of that size is
// returned in buffer (the old one stays the caller's) and allocatedSize tells its size.
bool reloadDDSMipLevels(const char* path, uint32_t firstLevel, uint32_t levelCount, const DDSStreamInfo& info,
                        uint8_t*& buffer, uint32_t& allocatedSize, uint32_t& size);
bool buildDDSHeader(const ImageDesc& image, uint8_t* header, uint8_t* dx10Header, bool& usesDX10);
bool saveDDS(const char* path, const ImageDesc& image);

// PNG and JPEG. headerCopy of loadPngHeader is always null.
bool loadPngHeader(const char* path, bool flip, ImageDesc& image, bool& needsFlip, uint64_t& dataPosition,
                   uint8_t*& headerCopy);
bool loadPngFromMemory(const uint8_t* data, uint64_t size, bool flip, ImageDesc& image);
bool savePng(const char* path, const ImageDesc& image);
bool savePngToFile(File* file, const ImageDesc& image);
bool loadJpegFromMemory(const uint8_t* data, uint64_t size, bool flip, ImageDesc& image);
bool saveJpeg(const char* path, const ImageDesc& image);

// Radiance RGBE (".hdr"): 32-bit float RGB images.
bool loadHdrFromMemory(const uint8_t* data, uint64_t size, bool flip, ImageDesc& image);
bool saveHdr(const char* path, const ImageDesc& image);

// Runs the texture tool "tools/Texmonger" of the program folder with the arguments and copies its
// output into the log as it arrives. True when the tool ran to its end; exitCode then tells whether
// the conversion worked.
bool convertWithTexmonger(const std::vector<std::string>& arguments, int32_t& exitCode);
// The same with the tool's program file given; the child is ended with its process group when the
// caller's process goes.
bool convertWithTexmonger(const char* program, const std::vector<std::string>& arguments, int32_t& exitCode);

// Signed distance fields of coverage masks (0 outside a shape, 1 inside, fractions on anti-aliased
// edges): per pixel the distance in pixels to the shape's edge, positive outside, negative inside,
// by the anti-aliased Euclidean distance transform, which reads a fractional coverage as the
// position of the edge inside the pixel. Images are row-major without gaps. Where no edge exists
// the distance is +-10000 (100000 for a single pixel of value 0).
void computeSignedDistanceFieldFromBytes(const uint8_t* coverage, uint32_t width, uint32_t height, float* out);
void computeSignedDistanceFieldFromFloats(const float* coverage, uint32_t width, uint32_t height, float* out);
// In place: values holds the coverage on entry and the distances on return.
void computeSignedDistanceField(uint32_t width, uint32_t height, float* values);
}

// Decodes one RGBE pixel.
void rgbeToFloat(const uint8_t* rgbe, float* rgb);
