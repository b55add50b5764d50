#include "app/Texmonger/TextureConverter.h"

#include <cstring>
#include <memory>

#include "base/2d/PixelFormatUtil.h"
#include "base/misc/Log.h"

bool isBlockCompressedPixelFormat(PixelFormat format)
{
    uint32_t blockWidth = 0;
    uint32_t blockHeight = 0;
    uint32_t blockBytes = 0;
    return getPixelFormatBlockGeometry(format, blockWidth, blockHeight, blockBytes);
}

namespace texture_converter_detail
{
const char* const FLOAT_TO_INT =
    "Error: The DefaultConverter class does not support converting from float formats to int formats.\n";
const char* const TO_16_BIT =
    "Error: The DefaultConverter class does not support converting from non-16 bit formats to 16-bit formats.\n";
const char* const INT_TO_HDR =
    "Error: The DefaultConverter class does not support converting from int formats to HDR formats.\n";
const char* const FLOAT32_TO_16 =
    "Error: The DefaultConverter class does not support converting from float 32 bit to float 16 bit formats.\n";
const char* const FLOAT16_TO_32 =
    "Error: The DefaultConverter class does not support converting from float 16 bit to float 32 bit formats.\n";
const char* const UNSUPPORTED = "Error: Unsupported target format (DefaultConverter).\n";

// The formats a surface passes through on its way to the target; empty after a logged refusal.
std::vector<PixelFormat> buildChain(ImageDataType type, PixelFormat source, PixelFormat target)
{
    Log& log = Log::getInstance();
    if (target == source)
        return {target};
    const char* refusal = UNSUPPORTED;
    switch (target)
    {
    case PF_BYTE_R8:
    case PF_BYTE_RG16:
    case PF_BYTE_RGB24:
    case PF_BYTE_BGRA32:
    case PF_BYTE_RGBA32:
        if (type == IDT_UNSIGNED_SHORT && target != PF_BYTE_RGBA32)
            return {PF_BYTE_RGBA32, target};
        if (type != IDT_SIGNED_FLOAT)
            return {target};
        refusal = FLOAT_TO_INT;
        break;
    case PF_BYTE_BGR24:
        if (type == IDT_UNSIGNED_BYTE)
            return {PF_BYTE_RGB24, target};
        if (type == IDT_UNSIGNED_SHORT)
            return {PF_BYTE_RGBA32, PF_BYTE_RGB24, target};
        if (type == IDT_SIGNED_HALF)
            return {target};
        refusal = FLOAT_TO_INT;
        break;
    case PF_SHORT_R16:
    case PF_SHORT_R16_UINT:
        if (type == IDT_UNSIGNED_SHORT)
            return {target};
        refusal = TO_16_BIT;
        break;
    case PF_FLOAT_RGBA64:
        if (type != IDT_SIGNED_FLOAT)
            return {target};
        refusal = FLOAT32_TO_16;
        break;
    case PF_FLOAT_RGBA128:
        if (type != IDT_SIGNED_HALF)
            return {target};
        refusal = FLOAT16_TO_32;
        break;
    case PF_FLOAT_R11G11B10:
        if (type == IDT_SIGNED_HALF)
            return {target};
        if (type == IDT_SIGNED_FLOAT)
            return {PF_FLOAT_RGBA64, target};
        refusal = INT_TO_HDR;
        break;
    default: break;
    }
    log.printError("%s", refusal);
    return {};
}
}

bool DefaultConverter::convert(const uint8_t* data, int32_t dataType, uint32_t width, uint32_t height,
                               PixelFormat pixelFormat, uint32_t, bool, bool, uint8_t** outData, uint32_t* outSize)
{
    using namespace texture_converter_detail;
    PixelFormat source = PF_UNKNOWN;
    switch (dataType)
    {
    case IDT_UNSIGNED_BYTE: source = PF_BYTE_RGBA32; break;
    case IDT_UNSIGNED_SHORT: source = PF_SHORT_RGBA64_UINT; break;
    case IDT_SIGNED_HALF: source = PF_FLOAT_RGBA64; break;
    case IDT_SIGNED_FLOAT: source = PF_FLOAT_RGBA128; break;
    default:
        Log::getInstance().printError("Error: Invalid input datatype passed to Default Converter.\n");
        return false;
    }
    std::vector<PixelFormat> chain = buildChain(static_cast<ImageDataType>(dataType), source, pixelFormat);
    if (chain.empty())
        return false;
    std::unique_ptr<uint8_t[]> previous;
    const uint8_t* input = data;
    PixelFormat inputFormat = source;
    uint32_t size = 0;
    for (PixelFormat step : chain)
    {
        size = PixelFormatUtil::getMemorySize(width, height, 1, step);
        std::unique_ptr<uint8_t[]> output(new uint8_t[size == 0 ? 1 : size]);
        bool converted = size != 0;
        if (converted && step == inputFormat)
            std::memcpy(output.get(), input, size);
        else if (converted)
            converted = convertPixelRows(input, PixelFormatUtil::getMemorySize(width, 1, 1, inputFormat), inputFormat,
                                         output.get(), PixelFormatUtil::getMemorySize(width, 1, 1, step), step, width,
                                         height);
        // A pair the pixel-format layer has no converter for is refused rather than written as garbage.
        if (!converted)
        {
            Log::getInstance().printError("%s", UNSUPPORTED);
            return false;
        }
        previous = std::move(output);
        input = previous.get();
        inputFormat = step;
    }
    *outData = previous.release();
    *outSize = size;
    return true;
}

int32_t DefaultConverter::getThreadCount(int32_t, PixelFormat, uint32_t, bool, bool)
{
    return 1;
}
