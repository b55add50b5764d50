#pragma once
// MP3 files encoded with LAME and FLAC files encoded with libFLAC, made by the tests themselves, and
// the small byte-level pieces (ID3 tags, synthetic MPEG frames) the loaders are checked against.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <lame/lame.h>

namespace mp3_flac_test_files
{
// Interleaved sine of amplitude 0.5 at frequency Hz.
inline std::vector<float> sineFrames(uint32_t channels, uint32_t rate, uint32_t frames, double frequency = 440.0)
{
    std::vector<float> out(static_cast<size_t>(frames) * channels);
    for (uint32_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < channels; ++c)
            out[static_cast<size_t>(i) * channels + c] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * frequency * i / rate));
    return out;
}

struct Mp3Options
{
    uint32_t channels = 2;
    uint32_t rate = 44100;
    uint32_t kbps = 128;
    // The encoder's Info frame (with frame count, delay and padding) in front of the audio.
    bool vbrTag = true;
    bool freeFormat = false;
};

// MPEG Layer III of interleaved samples; no ID3 tags.
inline std::string encodeMp3(const std::vector<float>& samples, const Mp3Options& options)
{
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, static_cast<int>(options.rate));
    lame_set_out_samplerate(lame, static_cast<int>(options.rate));
    lame_set_num_channels(lame, static_cast<int>(options.channels));
    lame_set_mode(lame, options.channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, static_cast<int>(options.kbps));
    lame_set_VBR(lame, vbr_off);
    lame_set_bWriteVbrTag(lame, options.vbrTag ? 1 : 0);
    lame_set_free_format(lame, options.freeFormat ? 1 : 0);
    lame_set_write_id3tag_automatic(lame, 0);
    lame_set_quality(lame, 5);
    std::string out;
    if (lame_init_params(lame) < 0)
    {
        lame_close(lame);
        return out;
    }
    uint32_t frames = static_cast<uint32_t>(samples.size() / options.channels);
    std::vector<float> left(frames), right(frames);
    for (uint32_t i = 0; i < frames; ++i)
    {
        left[i] = samples[static_cast<size_t>(i) * options.channels];
        right[i] = samples[static_cast<size_t>(i) * options.channels + options.channels - 1];
    }
    std::vector<unsigned char> buffer(static_cast<size_t>(frames) * 5 / 4 + 7200 + 65536);
    int got = lame_encode_buffer_ieee_float(lame, left.data(), options.channels == 2 ? right.data() : nullptr,
                                            static_cast<int>(frames), buffer.data(), static_cast<int>(buffer.size()));
    if (got > 0)
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got));
    got = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
    if (got > 0)
        out.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(got));
    if (options.vbrTag)
    {
        // The first frame was written as a placeholder; the final tag replaces it.
        size_t tagBytes = lame_get_lametag_frame(lame, buffer.data(), buffer.size());
        if (tagBytes > 0 && tagBytes <= out.size())
            std::memcpy(out.data(), buffer.data(), tagBytes);
    }
    lame_close(lame);
    return out;
}

inline std::string syncsafe(uint32_t value)
{
    std::string out(4, '\0');
    out[0] = static_cast<char>((value >> 21) & 0x7F);
    out[1] = static_cast<char>((value >> 14) & 0x7F);
    out[2] = static_cast<char>((value >> 7) & 0x7F);
    out[3] = static_cast<char>(value & 0x7F);
    return out;
}

// An ID3v2.3 frame: id, big-endian size, no flags.
inline std::string id3v23Frame(const char* id, const std::string& body)
{
    std::string out(id, 4);
    uint32_t size = static_cast<uint32_t>(body.size());
    out.push_back(static_cast<char>(size >> 24));
    out.push_back(static_cast<char>(size >> 16));
    out.push_back(static_cast<char>(size >> 8));
    out.push_back(static_cast<char>(size));
    out += std::string(2, '\0');
    return out + body;
}

inline std::string id3v2Tag(int version, const std::string& frames)
{
    std::string out = "ID3";
    out.push_back(static_cast<char>(version));
    out.push_back('\0');
    out.push_back('\0');
    return out + syncsafe(static_cast<uint32_t>(frames.size())) + frames;
}

// UTF-16 little-endian with its byte-order mark, as text frames of encoding 1 carry it.
inline std::string utf16LeWithMark(const std::u16string& text)
{
    std::string out = "\xFF\xFE";
    for (char16_t unit : text)
    {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

// ID3v1 (128 bytes) preceded by the extended "TAG+" block (227 bytes), both filled with sync-like
// bytes that would decode as garbage if they were taken for audio.
inline std::string trailingId3v1Tags()
{
    std::string extended = "TAG+" + std::string(223, '\xFF');
    std::string v1 = "TAG" + std::string(125, '\xFF');
    return extended + v1;
}

struct FlacOptions
{
    uint32_t channels = 2;
    uint32_t rate = 44100;
    uint32_t bits = 16;
    // Written into STREAMINFO as the total: no seek callback means the encoder never corrects it.
    uint64_t declaredSamples = 0;
    std::vector<std::string> comments;
};

inline FLAC__StreamEncoderWriteStatus appendFlacBytes(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                      uint32_t, uint32_t, void* client)
{
    static_cast<std::string*>(client)->append(reinterpret_cast<const char*>(buffer), bytes);
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// Interleaved integer samples of options.bits bits.
inline std::string encodeFlac(const std::vector<int32_t>& samples, const FlacOptions& options)
{
    std::string out;
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(encoder, options.channels);
    FLAC__stream_encoder_set_bits_per_sample(encoder, options.bits);
    FLAC__stream_encoder_set_sample_rate(encoder, options.rate);
    FLAC__stream_encoder_set_compression_level(encoder, 5);
    FLAC__stream_encoder_set_total_samples_estimate(encoder, options.declaredSamples);
    FLAC__StreamMetadata* comment = nullptr;
    if (!options.comments.empty())
    {
        comment = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
        for (const std::string& text : options.comments)
        {
            FLAC__StreamMetadata_VorbisComment_Entry entry;
            entry.length = static_cast<FLAC__uint32>(text.size());
            entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(text.c_str()));
            FLAC__metadata_object_vorbiscomment_append_comment(comment, entry, true);
        }
        FLAC__stream_encoder_set_metadata(encoder, &comment, 1);
    }
    if (FLAC__stream_encoder_init_stream(encoder, &appendFlacBytes, nullptr, nullptr, nullptr, &out) ==
        FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    {
        FLAC__stream_encoder_process_interleaved(encoder, samples.data(),
                                                 static_cast<uint32_t>(samples.size() / options.channels));
        FLAC__stream_encoder_finish(encoder);
    }
    FLAC__stream_encoder_delete(encoder);
    if (comment != nullptr)
        FLAC__metadata_object_delete(comment);
    return out;
}
} // namespace mp3_flac_test_files
