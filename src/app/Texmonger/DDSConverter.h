#pragma once
// The converter of block-compressed DDS targets. It codes nothing itself: BC7 goes to the engine's
// BC7 block encoder, BC1, BC3, BC4 and BC5 to libsquish, unsigned BC6H to Texmonger's own encoder.
// Holds no state but its thread count; one object per target file, callable from several workers at
// once. The blocks of one surface are coded on the threads the converter was given.
#include <cstdint>

#include "app/Texmonger/TextureConverter.h"
#include "base/2d/PixelFormat.h"

// The BC7 search profile of one quality (0 low ... 3 standard) and alpha flag: which mode groups
// are tried, refinement iterations per mode, and how many partitions survive the quick scans.
struct Bc7Settings
{
    // Modes 0/2, 1/3/7, 4/5, 6.
    bool modeGroups[4];
    int32_t refinementCounts[8];
    bool skipMode2;
    bool preferZeroAlpha;
    int32_t fastSkipMode1;
    int32_t fastSkipMode3;
    int32_t fastSkipMode7;
    int32_t mode45Channel;
    int32_t channelRefinement;
    int32_t channels;

    static Bc7Settings forQuality(bool alpha, uint32_t quality);
};

class DDSConverter : public ITextureConverter
{
public:
    // threadCount: the workers one convert call may use (the driver's reservation); 0 means one.
    explicit DDSConverter(uint32_t threadCount = 1) : mThreadCount(threadCount == 0 ? 1 : threadCount) {}

    // One surface of width x height RGBA texels of dataType into pixelFormat blocks. On true the
    // caller owns *outData (delete[]) of *outSize bytes; on false an error was logged and nothing
    // is allocated. quality 0 (fastest) to 3 (most thorough).
    bool convert(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height, PixelFormat pixelFormat,
                 uint32_t quality, bool alpha, bool preferZeroAlpha, uint8_t** outData, uint32_t* outSize) override;
    // Workers one convert call keeps busy: the thread count it was made with.
    int32_t getThreadCount(int32_t dataType, PixelFormat pixelFormat, uint32_t quality, bool alpha,
                           bool preferZeroAlpha) override;

    static bool encodeBC7(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height,
                          PixelFormat pixelFormat, bool alpha, uint32_t quality, bool preferZeroAlpha,
                          uint8_t** outData, uint32_t* outSize, uint32_t threadCount = 1);
    static bool encodeBlocks(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height,
                             PixelFormat pixelFormat, uint32_t quality, uint8_t** outData, uint32_t* outSize,
                             uint32_t threadCount = 1);

private:
    uint32_t mThreadCount;
};
