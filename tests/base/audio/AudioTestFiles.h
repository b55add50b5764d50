#pragma once
// Sound files made by the audio tests themselves: RIFF/WAVE files assembled chunk by chunk and Ogg
// Vorbis tones encoded with libvorbisenc.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

namespace audio_test_files
{
inline void appendLe16(std::string& out, uint32_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

inline void appendLe32(std::string& out, uint32_t value)
{
    appendLe16(out, value & 0xFFFF);
    appendLe16(out, value >> 16);
}

// One chunk: id, size, body and the pad byte of an odd size. sizeOverride replaces the written size.
inline std::string chunk(const char* id, const std::string& body, int64_t sizeOverride = -1)
{
    std::string out(id, 4);
    appendLe32(out, sizeOverride >= 0 ? static_cast<uint32_t>(sizeOverride) : static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 != 0)
        out.push_back('\0');
    return out;
}

// The common 16-byte format record (block align and byte rate follow from the others).
inline std::string formatBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits)
{
    std::string out;
    appendLe16(out, tag);
    appendLe16(out, channels);
    appendLe32(out, rate);
    appendLe32(out, rate * channels * bits / 8);
    appendLe16(out, channels * bits / 8);
    appendLe16(out, bits);
    return out;
}

inline std::string riff(const std::string& chunks)
{
    std::string out = "RIFF";
    appendLe32(out, static_cast<uint32_t>(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

// 16-bit samples, interleaved.
inline std::string pcm16(const std::vector<int16_t>& samples)
{
    std::string out;
    for (int16_t s : samples)
        appendLe16(out, static_cast<uint16_t>(s));
    return out;
}

// A simple 16-bit PCM file.
inline std::string wav16(uint32_t channels, uint32_t rate, const std::vector<int16_t>& samples)
{
    return riff(chunk("fmt ", formatBody(1, channels, rate, 16)) + chunk("data", pcm16(samples)));
}

// An Ogg Vorbis file of a sine tone of the given frames (440 Hz, half amplitude), with the given
// comments ("TAG=value").
inline std::string oggTone(uint32_t channels, uint32_t rate, uint32_t frames, const std::vector<std::string>& comments = {})
{
    std::string out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, static_cast<long>(channels), static_cast<long>(rate), 0.3f) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    for (const std::string& text : comments)
        vorbis_comment_add(&comment, text.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 4711);
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    ogg_page page;
    auto appendPage = [&out, &page]() {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage();

    const uint32_t step = 1024;
    for (uint32_t done = 0;; done += step)
    {
        uint32_t count = done < frames ? std::min(step, frames - done) : 0;
        if (count > 0)
        {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (uint32_t c = 0; c < channels; ++c)
                for (uint32_t i = 0; i < count; ++i)
                    buffer[c][i] = 0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979 * 440.0 * (done + i) / rate));
        }
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0)
            {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    appendPage();
            }
        }
        if (count == 0)
            break;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage();
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
} // namespace audio_test_files
