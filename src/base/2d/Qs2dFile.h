#pragma once
// QS2D, the engine's container of ready-to-upload textures: 2D textures, cube maps and 2D arrays
// with their whole mip chain in any ImageFormat, each (mip level, face) chunk optionally compressed
// again and optionally stored in the console tiling layout. Chunks are stored smallest level first,
// so a streamer reads the small levels at the head of the file and the large ones later by range.
//
// File layout (little-endian): a 52-byte fixed header ("QS2D", version 8, ...), then header2 when
// there are at most 96 chunks and the chunks are compressed (table 1: stored size per chunk; for
// compression type 4 also table 2: size after the zlib stage), then the chunks in file order (level
// from the smallest up, face inner), each on a multiple of 16 when chunkAlignment is 1.
#include <cstdint>

#include "base/2d/ImageDesc.h"

constexpr uint32_t QS2D_FLAG_CUBE = 1;
// The largest level was already dropped before the file was written.
constexpr uint32_t QS2D_FLAG_MIP_SKIPPED = 2;
constexpr uint32_t QS2D_FLAG_EXTRA_INFO = 4;
// Loads must never drop levels of this texture.
constexpr uint32_t QS2D_FLAG_KEEP_MIPS = 8;

constexpr uint32_t QS2D_VERSION = 8;
constexpr uint32_t QS2D_HEADER_SIZE = 52;
// Header fields from offset 8 that the header copy keeps (behind the version).
constexpr uint32_t QS2D_HEADER_COPY_FIELDS = 44;
// Files with more chunks than this have no header2; their chunks are stored uncompressed.
constexpr uint32_t QS2D_MAX_HEADER2_CHUNKS = 96;

// One (mip level, face) chunk of a chunk table. Sizes: linear (rows as the image holds them), tiled
// (at least 4096 bytes in tiling mode 1), intermediate (after the zlib stage of compression type 4),
// the table-1 value and the bytes the chunk occupies in the file.
struct Qs2dChunk
{
    uint32_t linearSize;
    uint32_t tiledSize;
    uint32_t intermediateSize;
    uint32_t table1Size;
    uint32_t storedSize;
    // Into a memory image of the file or into an image's data; null when neither is given.
    const uint8_t* data;
    // Absolute file offset, or offset inside the image data. 64 bits so that no header value can
    // make it wrap.
    uint64_t offset;
};

// What ImageUtil::loadQs2d hands the texture streamer for its later ImageUtil::loadQs2dMips calls.
struct Qs2dStreamInfo
{
    uint64_t dataPosition = 0;
    uint32_t budget1MipCount = 0;
    uint32_t budget2MipCount = 0;
    uint32_t skippedMips = 0;
    // Version, the 44 header bytes from offset 8, then header2 if present.
    uint8_t* headerCopy = nullptr;
    // The loaded image's fields; its data and compressedSizes pointers are left null.
    ImageDesc image;
    uint8_t ownsHeaderCopy = 0;
    uint8_t needsFlip = 0;

    Qs2dStreamInfo() = default;
    Qs2dStreamInfo(const Qs2dStreamInfo&) = delete;
    Qs2dStreamInfo& operator=(const Qs2dStreamInfo&) = delete;
    ~Qs2dStreamInfo();
};

namespace ImageUtil
{
// True when the name ends, in any letter case, in ".pvr", ".etc", ".ast" or ".dxt".
bool isQs2dExtension(const char* path);

// Reads a QS2D file held in memory; name is used in messages. mipSkip drops that many of the largest
// levels (subject to the file's flags); detile and decompress undo tiling and chunk compression.
// On failure the image's data and compressedSizes are released.
bool loadQs2dFromMemory(const char* name, const uint8_t* data, uint32_t size, bool flip, ImageDesc& image,
                        uint32_t mipSkip, bool detile, bool decompress);

// Streamer entry: loads the small levels of a 2D texture that fit the selected budget (all levels of
// other kinds), decompressed and detiled, and fills info for later ImageUtil::loadQs2dMips calls.
bool loadQs2d(const char* path, bool useBudget2, uint64_t budget1, uint64_t budget2, bool flip, ImageDesc& image,
              Qs2dStreamInfo& info);

// Loads levels firstMip .. firstMip + mipCount - 1 of every face into buffer (face after face,
// largest level first), reallocating it when capacity is too small.
bool loadQs2dMips(const char* path, uint32_t firstMip, uint32_t mipCount, const Qs2dStreamInfo& info, uint8_t*& buffer,
                  uint32_t& capacity, uint32_t& dataSize);

// Reads only the header: fills the image without data and returns a header copy the caller frees
// with delete[].
bool loadQs2dHeader(const char* path, bool flip, ImageDesc& image, bool& needsFlip, uint64_t& dataPosition,
                    uint8_t*& headerCopy);

// Where one chunk lies in the file described by a header copy of ImageUtil::loadQs2dHeader.
bool getQs2dChunkRange(const ImageDesc& image, const uint8_t* headerCopy, uint32_t face, uint32_t mipLevel,
                       uint64_t dataPosition, uint64_t& offset, uint32_t& storedSize, uint32_t& intermediateSize,
                       uint32_t& tiledSize);

// Writes the image's chunks as they are in data (the writer neither compresses nor tiles). A
// compressed image gives the per-chunk sizes in compressedSizes, in the file's chunk order (as the
// readers fill it): table 1 for every chunk, then, for compression type 4, table 2.
bool saveQs2d(const char* path, const ImageDesc& image);
}
