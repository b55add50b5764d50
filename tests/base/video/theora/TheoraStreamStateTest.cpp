#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <theora/theoraenc.h>

#include "base/video/theora/TheoraStreamState.h"

namespace theora_stream_state_test
{
// The three header packets of a small Theora stream, made by libtheora's encoder, with one user
// comment so that the comment record gets strings of its own.
struct HeaderPackets
{
    std::vector<std::vector<unsigned char>> packets;
    std::vector<int> bos;
};

HeaderPackets encodeHeaders()
{
    th_info info;
    th_info_init(&info);
    info.frame_width = 32;
    info.frame_height = 32;
    info.pic_width = 32;
    info.pic_height = 32;
    info.fps_numerator = 25;
    info.fps_denominator = 1;
    info.pixel_fmt = TH_PF_420;
    info.quality = 32;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    th_info_clear(&info);
    HeaderPackets out;
    if (encoder == nullptr)
        return out;
    th_comment comment;
    th_comment_init(&comment);
    // libtheora takes the texts as char*, though it only copies them.
    char tag[] = "TITLE";
    char value[] = "teardown";
    th_comment_add_tag(&comment, tag, value);
    ogg_packet packet;
    while (th_encode_flushheader(encoder, &comment, &packet) > 0)
    {
        out.packets.emplace_back(packet.packet, packet.packet + packet.bytes);
        out.bos.push_back(packet.b_o_s);
    }
    th_comment_clear(&comment);
    th_encode_free(encoder);
    return out;
}

// Feeds the header packets to the state as the video decoder does; true once all three arrived.
bool readHeaders(TheoraStreamState& state, const HeaderPackets& headers)
{
    int64_t packetNumber = 0;
    for (size_t i = 0; i < headers.packets.size(); ++i)
    {
        ogg_packet packet;
        std::memset(&packet, 0, sizeof(packet));
        packet.packet = const_cast<unsigned char*>(headers.packets[i].data());
        packet.bytes = long(headers.packets[i].size());
        packet.b_o_s = headers.bos[i];
        packet.packetno = packetNumber++;
        if (th_decode_headerin(&state.info, &state.comment, &state.setup, &packet) < 0)
            return false;
    }
    return headers.packets.size() == 3;
}
}

TEST(TheoraStreamState, NewStreamWithoutHeadersReleasesCleanly)
{
    TheoraStreamState state;
    EXPECT_EQ(state.setup, nullptr);
    EXPECT_EQ(state.decoder, nullptr);
    EXPECT_EQ(state.comment.vendor, nullptr);
    EXPECT_EQ(state.comment.comments, 0);
    TheoraStreamState::release(state);
    EXPECT_EQ(state.setup, nullptr);
    EXPECT_EQ(state.decoder, nullptr);
    TheoraStreamState::release(state); // a second release finds nothing to free
}

TEST(TheoraStreamState, ReleaseFreesSetupDecoderAndTheCommentStrings)
{
    const theora_stream_state_test::HeaderPackets headers = theora_stream_state_test::encodeHeaders();
    ASSERT_EQ(headers.packets.size(), 3u);

    // A stream never chosen as the video stream: setup information, no decoder.
    {
        TheoraStreamState state;
        ASSERT_TRUE(theora_stream_state_test::readHeaders(state, headers));
        ASSERT_NE(state.setup, nullptr);
        ASSERT_NE(state.comment.vendor, nullptr);
        ASSERT_EQ(state.comment.comments, 1);
        EXPECT_EQ(state.decoder, nullptr);
        TheoraStreamState::release(state);
        EXPECT_EQ(state.setup, nullptr);
        EXPECT_EQ(state.comment.vendor, nullptr);
        EXPECT_EQ(state.comment.user_comments, nullptr);
        EXPECT_EQ(state.comment.comments, 0);
    }
    // The video stream: setup information and a decoder. The sanitizer build checks that nothing
    // of either stream leaks.
    {
        TheoraStreamState state;
        ASSERT_TRUE(theora_stream_state_test::readHeaders(state, headers));
        state.decoder = th_decode_alloc(&state.info, state.setup);
        ASSERT_NE(state.decoder, nullptr);
        EXPECT_EQ(state.info.frame_width, 32u);
        TheoraStreamState::release(state);
        EXPECT_EQ(state.setup, nullptr);
        EXPECT_EQ(state.decoder, nullptr);
        EXPECT_EQ(state.comment.vendor, nullptr);
        EXPECT_EQ(state.info.frame_width, 0u);
    }
}
