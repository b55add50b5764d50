// JPEG images over libjpeg: read from memory and written to a file. libjpeg reports errors through
// its error manager; ours jumps back to the loader or writer, which cleans up and returns false, so
// a bad file or a failing disk never ends the process.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "base/2d/ImageUtil.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/Log.h"

namespace jpeg_file_detail
{
constexpr uint32_t IO_BUFFER_BYTES = 4096;

struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void errorExit(j_common_ptr info)
{
    ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->base.format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void readerMessage(j_common_ptr info)
{
    ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->base.format_message(info, errors->message);
    Log::getInstance().printError("Error: libjpeg %s.\n", errors->message);
}

// Writing errors are not logged by libjpeg's own printer (that would go to standard error only).
void writerMessage(j_common_ptr info)
{
    ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
    errors->base.format_message(info, errors->message);
}

struct MemorySource
{
    jpeg_source_mgr base;
    JOCTET* buffer;
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

void initSource(j_decompress_ptr)
{
}

boolean fillInputBuffer(j_decompress_ptr info)
{
    MemorySource* source = reinterpret_cast<MemorySource*>(info->src);
    uint64_t remaining = source->size - source->position;
    if (remaining == 0)
        return FALSE;
    size_t n = remaining < IO_BUFFER_BYTES ? static_cast<size_t>(remaining) : IO_BUFFER_BYTES;
    std::memcpy(source->buffer, source->data + source->position, n);
    source->position += n;
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = n;
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    MemorySource* source = reinterpret_cast<MemorySource*>(info->src);
    if (count <= 0)
        return;
    size_t n = static_cast<size_t>(count);
    while (n > source->base.bytes_in_buffer)
    {
        n -= source->base.bytes_in_buffer;
        // At the end of the data the skip stops; the next read suspends and the decode fails
        // (looping here would never end).
        if (!fillInputBuffer(info))
        {
            source->base.bytes_in_buffer = 0;
            return;
        }
    }
    source->base.next_input_byte += n;
    source->base.bytes_in_buffer -= n;
}

void termSource(j_decompress_ptr)
{
}

struct FileDestination
{
    jpeg_destination_mgr base;
    JOCTET* buffer;
    File* file;
    bool failed;
};

void initDestination(j_compress_ptr info)
{
    FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
    destination->buffer = static_cast<JOCTET*>(
        info->mem->alloc_small(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, IO_BUFFER_BYTES));
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = IO_BUFFER_BYTES;
}

boolean emptyOutputBuffer(j_compress_ptr info)
{
    FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
    if (destination->file->write(destination->buffer, IO_BUFFER_BYTES) != IO_BUFFER_BYTES)
        destination->failed = true;
    destination->base.next_output_byte = destination->buffer;
    destination->base.free_in_buffer = IO_BUFFER_BYTES;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
    uint32_t filled = IO_BUFFER_BYTES - static_cast<uint32_t>(destination->base.free_in_buffer);
    if (filled != 0 && destination->file->write(destination->buffer, filled) != filled)
        destination->failed = true;
}

// Standard tables of the JPEG standard (ITU T.81), Annex K.
const unsigned int LUMINANCE_TABLE[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40,  57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78,  87,  103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
const unsigned int CHROMINANCE_TABLE[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// What the decoder holds for the whole image besides the pixels: an image of several scans
// (progressive, or components sent in separate scans) keeps every coefficient block of every
// component, padded to whole MCUs, until its last scan is read. Known once the header is read.
uint64_t wholeImageDecoderBytes(jpeg_decompress_struct& info)
{
    if (!jpeg_has_multiple_scans(&info) && !info.buffered_image)
        return 0;
    uint64_t bytes = 0;
    for (int i = 0; i < info.num_components; ++i)
    {
        const jpeg_component_info& component = info.comp_info[i];
        const uint64_t h = static_cast<uint64_t>(component.h_samp_factor);
        const uint64_t v = static_cast<uint64_t>(component.v_samp_factor);
        const uint64_t columns = (component.width_in_blocks + h - 1) / h * h;
        const uint64_t rows = (component.height_in_blocks + v - 1) / v * v;
        bytes += columns * rows * sizeof(JBLOCK);
    }
    return bytes;
}

// State of one decode, kept outside the frame that arms the jump so that nothing it owns is lost.
struct DecodeState
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    bool created = false;
    uint8_t* pixels = nullptr;

    ~DecodeState()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

struct EncodeState
{
    jpeg_compress_struct info;
    ErrorManager errors;
    FileDestination destination;
    bool created = false;
    std::unique_ptr<uint8_t[]> row;

    ~EncodeState()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};
}

namespace jpeg_file_detail
{
bool encodeJpeg(File* file, const ImageDesc& image, J_COLOR_SPACE colorSpace, uint32_t channels);
}

namespace ImageUtil
{

bool loadJpegFromMemory(const uint8_t* data, uint64_t size, bool flip, ImageDesc& image)
{
    using namespace jpeg_file_detail;
    if (data == nullptr || size == 0)
        return false;
    std::unique_ptr<DecodeState> state(new DecodeState());
    jpeg_decompress_struct& info = state->info;
    info.err = jpeg_std_error(&state->errors.base);
    state->errors.base.error_exit = errorExit;
    state->errors.base.output_message = readerMessage;
    if (setjmp(state->errors.jump) != 0)
    {
        delete[] state->pixels;
        image.data = nullptr;
        image.dataSize = 0;
        return false;
    }
    jpeg_create_decompress(&info);
    state->created = true;

    MemorySource* source = static_cast<MemorySource*>(
        info.mem->alloc_small(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, sizeof(MemorySource)));
    source->buffer = static_cast<JOCTET*>(
        info.mem->alloc_small(reinterpret_cast<j_common_ptr>(&info), JPOOL_PERMANENT, IO_BUFFER_BYTES));
    source->data = data;
    source->size = size;
    source->position = 0;
    source->base.init_source = initSource;
    source->base.fill_input_buffer = fillInputBuffer;
    source->base.skip_input_data = skipInputData;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = termSource;
    source->base.next_input_byte = nullptr;
    source->base.bytes_in_buffer = 0;
    info.src = &source->base;

    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
        return false;
    jpeg_calc_output_dimensions(&info);
    // One budget covers the whole decode, the pixels and what the decoder keeps for the image, so
    // that a header of a few bytes cannot make the two together exceed it.
    const uint64_t pixelBytes = uint64_t(info.output_width) * info.output_height * uint32_t(info.out_color_components);
    if (pixelBytes == 0)
        return false;
    const uint64_t decoderBytes = wholeImageDecoderBytes(info);
    if (pixelBytes + decoderBytes > MAX_DECODED_IMAGE_BYTES)
    {
        Log::getInstance().printError(
            "Error: JPEG image of %u x %u pixels needs %llu MiB to decode, more than the %llu MiB allowed.\n",
            info.output_width, info.output_height,
            static_cast<unsigned long long>((pixelBytes + decoderBytes + (1u << 20) - 1) >> 20),
            static_cast<unsigned long long>(MAX_DECODED_IMAGE_BYTES >> 20));
        return false;
    }
    // The decoder's own arrays stay within what the pixels leave of the budget (past it libjpeg
    // fails, having no backing store, instead of growing).
    info.mem->max_memory_to_use = static_cast<long>(MAX_DECODED_IMAGE_BYTES - pixelBytes);
    if (!jpeg_start_decompress(&info))
        return false;

    image.width = info.output_width;
    image.height = info.output_height;
    image.numChannels = static_cast<uint32_t>(info.output_components);
    if (info.data_precision == 8)
        image.dataType = IDT_UNSIGNED_BYTE;
    else if (info.data_precision == 16)
        image.dataType = IDT_UNSIGNED_SHORT;
    else
        return false;
    switch (image.numChannels)
    {
    case 1: image.format = IF_R; break;
    // Two components: the record must say RG for its sizes to match the rows.
    case 2: image.format = IF_RG; break;
    case 3: image.format = IF_RGB; break;
    case 4: image.format = IF_RGBA; break;
    default: return false;
    }
    uint64_t rowBytes = uint64_t(image.numChannels) * image.width;
    if (rowBytes * image.height > MAX_DECODED_IMAGE_BYTES)
        return false;
    image.dataSize = static_cast<uint32_t>(rowBytes * image.height);
    state->pixels = new uint8_t[image.dataSize]();
    image.data = state->pixels;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW row = image.data + rowBytes * info.output_scanline;
        if (jpeg_read_scanlines(&info, &row, 1) == 0)
            break;
    }
    image.flipped = flip ? 1 : 0;
    if (flip)
        flipImage(image.data, image.dataSize, image.width, image.height, 1, image.format, nullptr, false);
    jpeg_finish_decompress(&info);
    return true;
}

bool saveJpeg(const char* path, const ImageDesc& image)
{
    using namespace jpeg_file_detail;
    J_COLOR_SPACE colorSpace;
    uint32_t channels;
    if (image.format == IF_R)
    {
        colorSpace = JCS_GRAYSCALE;
        channels = 1;
    }
    else if (image.format == IF_RGB)
    {
        colorSpace = JCS_RGB;
        channels = 3;
    }
    else
        return false;
    if (image.dataType != IDT_UNSIGNED_BYTE && image.dataType != IDT_UNSIGNED_SHORT)
        return false;
    uint32_t sampleBytes = image.dataType == IDT_UNSIGNED_SHORT ? 2 : 1;
    uint64_t rowBytes = uint64_t(channels) * image.width * sampleBytes;
    if (image.data == nullptr || image.width == 0 || image.height == 0 || image.width > JPEG_MAX_DIMENSION ||
        image.height > JPEG_MAX_DIMENSION || rowBytes * image.height > image.dataSize)
        return false;

    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, 1, false));
    if (!file)
        return false;
    // A failed encode leaves the old file; the new one replaces it only once complete.
    if (!jpeg_file_detail::encodeJpeg(file.get(), image, colorSpace, channels))
    {
        file->discard();
        return false;
    }
    return file->close();
}
}

namespace jpeg_file_detail
{
bool encodeJpeg(File* file, const ImageDesc& image, const J_COLOR_SPACE colorSpace, const uint32_t channels)
{
    const uint32_t sampleBytes = image.dataType == IDT_UNSIGNED_SHORT ? 2 : 1;
    const uint64_t rowBytes = uint64_t(channels) * image.width * sampleBytes;
    std::unique_ptr<EncodeState> state(new EncodeState());
    state->row.reset(new uint8_t[channels * image.width]);
    jpeg_compress_struct& info = state->info;
    info.err = jpeg_std_error(&state->errors.base);
    state->errors.base.error_exit = errorExit;
    state->errors.base.output_message = writerMessage;
    if (setjmp(state->errors.jump) != 0)
    {
        Log::getInstance().printError("Error: libjpeg %s.\n", state->errors.message);
        return false;
    }
    jpeg_create_compress(&info);
    state->created = true;
    info.in_color_space = colorSpace;
    info.input_components = static_cast<int>(channels);
    jpeg_set_defaults(&info);
    info.image_width = image.width;
    info.image_height = image.height;
    info.input_gamma = 1.0;
    info.data_precision = 8;
    jpeg_add_quant_table(&info, 0, LUMINANCE_TABLE, 0, FALSE);
    jpeg_add_quant_table(&info, 1, CHROMINANCE_TABLE, 0, FALSE);

    state->destination.file = file;
    state->destination.failed = false;
    state->destination.base.init_destination = initDestination;
    state->destination.base.empty_output_buffer = emptyOutputBuffer;
    state->destination.base.term_destination = termDestination;
    info.dest = &state->destination.base;

    jpeg_start_compress(&info, TRUE);
    for (uint32_t i = 0; i < image.height; ++i)
    {
        uint32_t source = image.flipped == 1 ? image.height - 1 - i : i;
        const uint8_t* rowData = image.data + rowBytes * source;
        // 16-bit samples (little-endian) are written as their high bytes; JPEG files hold 8 bits.
        uint8_t* out = state->row.get();
        for (uint64_t k = 0; k < uint64_t(channels) * image.width; ++k)
            out[k] = rowData[k * sampleBytes + sampleBytes - 1];
        JSAMPROW row = out;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    return !state->destination.failed;
}
}
