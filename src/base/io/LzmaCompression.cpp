#include "base/io/LzmaCompression.h"

#include <lzma.h>

#include <cstring>

namespace lzma_compression_detail
{
constexpr uint32_t PROPS_SIZE = 5;
constexpr uint32_t COMPRESSION_LEVEL = 2;
// Level 2 of the classic encoder: a 1 MiB window searched through hash chains with 32 fast bytes;
// liblzma's preset 2 differs in these three settings.
constexpr uint32_t DICTIONARY_SIZE = 1u << 20;
constexpr uint32_t NICE_LENGTH = 32;

void writePropsHeader(const lzma_options_lzma& options, uint8_t* out)
{
    out[0] = static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc);
    for (int i = 0; i < 4; ++i)
        out[1 + i] = static_cast<uint8_t>(options.dict_size >> (8 * i));
}

// One run of a raw coder over fixed buffers; true when it reached the end of the stream.
bool runRawCoder(lzma_stream& stream, const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize,
                 lzma_action action)
{
    stream.next_in = input;
    stream.avail_in = inputSize;
    stream.next_out = output;
    stream.avail_out = outputSize;
    lzma_ret ret = lzma_code(&stream, action);
    return ret == LZMA_STREAM_END;
}
}

uint64_t lzmaCompressBound(uint32_t size)
{
    return static_cast<uint64_t>(lzma_compression_detail::PROPS_SIZE) + size + size / 3 + 128;
}

bool compressLzma(const uint8_t* input, uint32_t size, uint8_t** outBuffer, uint32_t* outSize)
{
    using namespace lzma_compression_detail;
    *outSize = 0;
    uint64_t bound = lzmaCompressBound(size);
    if (bound > UINT32_MAX)
        return false;
    bool allocated = false;
    if (*outBuffer == nullptr)
    {
        *outBuffer = new uint8_t[bound];
        allocated = true;
    }
    auto fail = [&]() {
        if (allocated)
        {
            delete[] * outBuffer;
            *outBuffer = nullptr;
        }
        *outSize = 0;
        return false;
    };

    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, COMPRESSION_LEVEL))
        return fail();
    options.dict_size = DICTIONARY_SIZE;
    options.nice_len = NICE_LENGTH;
    options.mf = LZMA_MF_HC4;
    options.ext_flags = 0;  // no end marker
    options.ext_size_low = UINT32_MAX;
    options.ext_size_high = UINT32_MAX;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        return fail();
    writePropsHeader(options, *outBuffer);
    bool finished = runRawCoder(stream, input, size, *outBuffer + PROPS_SIZE, bound - PROPS_SIZE, LZMA_FINISH);
    size_t streamLength = stream.total_out;
    lzma_end(&stream);
    if (!finished)
        return fail();
    *outSize = static_cast<uint32_t>(PROPS_SIZE + streamLength);
    return true;
}

bool compressLzmaIfSmaller(const uint8_t* input, uint32_t size, uint8_t** outBuffer, uint32_t* outSize)
{
    *outBuffer = nullptr;
    *outSize = 0;
    uint8_t* buffer = nullptr;
    uint32_t compressedSize = 0;
    if (!compressLzma(input, size, &buffer, &compressedSize))
        return false;
    if (compressedSize >= size)
    {
        delete[] buffer;
        return false;
    }
    *outBuffer = buffer;
    *outSize = compressedSize;
    return true;
}

bool lzmaDecompress(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize)
{
    using namespace lzma_compression_detail;
    if (input == nullptr || inputSize < PROPS_SIZE)
        return false;
    uint32_t properties = input[0];
    if (properties >= 9 * 5 * 5)
        return false;
    lzma_options_lzma options;
    std::memset(&options, 0, sizeof(options));
    options.lc = properties % 9;
    options.lp = (properties / 9) % 5;
    options.pb = properties / 45;
    if (options.lc + options.lp > LZMA_LCLP_MAX)
        return false;
    options.dict_size = static_cast<uint32_t>(input[1]) | static_cast<uint32_t>(input[2]) << 8 |
                        static_cast<uint32_t>(input[3]) << 16 | static_cast<uint32_t>(input[4]) << 24;
    if (options.dict_size < LZMA_DICT_SIZE_MIN)
        options.dict_size = LZMA_DICT_SIZE_MIN;
    // The decoder never needs a window larger than what it produces.
    if (options.dict_size > outputSize && outputSize >= LZMA_DICT_SIZE_MIN)
        options.dict_size = outputSize;
    options.ext_flags = 0;
    options.ext_size_low = outputSize;
    options.ext_size_high = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&stream, filters) != LZMA_OK)
        return false;
    // An empty output region still needs a valid pointer for liblzma.
    uint8_t scratch = 0;
    uint8_t* target = outputSize != 0 ? output : &scratch;
    bool finished = runRawCoder(stream, input + PROPS_SIZE, inputSize - PROPS_SIZE, target, outputSize, LZMA_FINISH);
    bool exact = finished && stream.total_out == outputSize && stream.total_in == inputSize - PROPS_SIZE;
    lzma_end(&stream);
    return exact;
}
