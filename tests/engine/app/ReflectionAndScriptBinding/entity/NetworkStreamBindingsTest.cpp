// Network message streams as scripts see them: the bit layout that peers depend on, reads back of
// every encoding, offsets and alignment, the timestamp header and the limits on offsets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/io/net/NetworkStream.h"
#include "base/misc/BitStream.h"
#include "base/misc/EntityManager.h"
#include "support/EngineScriptFixture.h"

namespace network_stream_bindings_test
{
class StreamScriptTest : public testutil::EngineScriptTest
{
protected:
    void SetUp() override
    {
        EngineScriptTest::SetUp();
        ASSERT_EQ(run("s = createStream() return s").size(), 1u);
    }
    void TearDown() override
    {
        run("if s ~= 0 then delete(s) end");
        EngineScriptTest::TearDown();
    }

    NetworkStream* stream()
    {
        Entity* entity = EntityManager::getInstance().getEntity(uint32_t(std::atoi(eval("s").c_str())));
        return entity != nullptr && entity->isOfType(EntityType::NetworkStream) ? static_cast<NetworkStream*>(entity)
                                                                                : nullptr;
    }
    // The statements run, then the expression's values joined as eval joins them.
    std::string after(const std::string& statements, const std::string& expression)
    {
        std::vector<std::string> values = run(statements + " return " + expression);
        std::string joined;
        for (size_t i = 0; i < values.size(); ++i)
            joined += (i ? ", " : "") + values[i];
        return joined;
    }
    // The first bytes of the write stream.
    std::vector<int> bytes(uint32_t count)
    {
        const uint8_t* data = stream()->getWriteStream()->getData();
        return std::vector<int>(data, data + count);
    }
};
}

using network_stream_bindings_test::StreamScriptTest;

TEST_F(StreamScriptTest, CreateStreamMakesOneBufferForReadingAndWriting)
{
    NetworkStream* made = stream();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getConnectionId(), -1);
    EXPECT_EQ(made->getReadStream(), made->getWriteStream());
    EXPECT_EQ(made->getWriteStream()->getCapacityBits(), 4096u);
    EXPECT_EQ(eval("getHasClassId(s, 0), getHasClassId(s, 64), getHasClassId(s, 5)"), "true, true, false");
}

TEST_F(StreamScriptTest, BitLayoutIsMostSignificantFirstFromTheLittleEndianImage)
{
    EXPECT_EQ(after("streamWriteUIntN(s, 5, 3)", "streamWriteBool(s, true), streamGetWriteOffset(s)"), "true, 4");
    EXPECT_EQ(bytes(1), std::vector<int>({0xB0}));

    run("delete(s) s = createStream() streamWriteUIntN(s, 0xABC, 12)");
    EXPECT_EQ(bytes(2), std::vector<int>({0xBC, 0xA0}));

    // -5 in width 4: the sign bit, then 101.
    run("delete(s) s = createStream() streamWriteIntN(s, -5, 4)");
    EXPECT_EQ(bytes(1), std::vector<int>({0xD0}));
    // A magnitude too wide for its bits keeps its low bits: 3 in width 2 is 0, 1.
    run("delete(s) s = createStream() streamWriteIntN(s, 3, 2)");
    EXPECT_EQ(bytes(1), std::vector<int>({0x40}));

    // "abc" after one Bool: the Bool bit, the length's bytes 03 00 in bits 1 to 16, padding, the bytes
    // from bit 24.
    run("delete(s) s = createStream() streamWriteBool(s, true) streamWriteString(s, 'abc')");
    EXPECT_EQ(bytes(6), std::vector<int>({0x81, 0x80, 0x00, 0x61, 0x62, 0x63}));
    EXPECT_EQ(eval("streamGetWriteOffset(s)"), "48");
}

TEST_F(StreamScriptTest, EveryEncodingReadsBackWhatWasWritten)
{
    const char* script = "streamWriteInt8(s, -3) streamWriteUInt8(s, 200) streamWriteInt16(s, -30000) "
                         "streamWriteUInt16(s, 60000) streamWriteInt32(s, -2000000000) "
                         "streamWriteUInt32(s, 4294967295) streamWriteFloat32(s, 1.5) streamWriteIntN(s, -5, 4) "
                         "streamWriteIntN(s, -1, 1) streamWriteIntN(s, 1, 1) streamWriteUIntN(s, 1023, 10) "
                         "streamWriteString(s, 'ab') streamWriteString(s, '') streamWriteUInt32(s, 4294967295) "
                         "return streamReadInt8(s), streamReadUInt8(s), streamReadInt16(s), streamReadUInt16(s), "
                         "streamReadInt32(s), streamReadUInt32(s)";
    EXPECT_EQ(run(script), std::vector<std::string>({"-3", "200", "-30000", "60000", "-2000000000", "4294967295"}));
    EXPECT_EQ(run("return streamReadFloat32(s), streamReadIntN(s, 4), streamReadIntN(s, 1), streamReadIntN(s, 1), "
                  "streamReadUIntN(s, 10)"),
              std::vector<std::string>({"1.5", "-5", "-1", "1", "1023"}));
    EXPECT_EQ(eval("streamReadString(s), streamReadString(s), streamReadUIntN(s, 32)"),
              "ab, , 4294967295");
    EXPECT_EQ(eval("streamGetNumOfUnreadBits(s)"), "0");
}

TEST_F(StreamScriptTest, ReadsPastTheWrittenBitsGiveNothingAndKeepTheOffset)
{
    EXPECT_EQ(after("streamWriteUIntN(s, 0xABC, 12)", "streamGetNumOfUnreadBits(s)"), "12");
    EXPECT_EQ(eval("streamReadUIntN(s, 12), streamGetNumOfUnreadBits(s)"), "2748, 0");
    EXPECT_EQ(eval("streamReadBool(s)"), "nil");
    EXPECT_EQ(eval("streamGetReadOffset(s)"), "12");

    // Reading a string consumes its length even when the bytes are missing.
    run("delete(s) s = createStream() streamWriteUInt16(s, 5) streamWriteUInt8(s, 65)");
    EXPECT_EQ(eval("streamReadString(s)"), "nil");
    EXPECT_EQ(eval("streamGetReadOffset(s)"), "16");

    // IntN consumes its sign bit even when the magnitude is short.
    run("delete(s) s = createStream() streamWriteUIntN(s, 1, 3)");
    EXPECT_EQ(eval("streamReadIntN(s, 8)"), "nil");
    EXPECT_EQ(eval("streamGetReadOffset(s)"), "1");
}

TEST_F(StreamScriptTest, AlignmentRoundsUpAndKeepsBoundaries)
{
    struct Case
    {
        int offset;
        int expected;
    };
    for (const Case& c : {Case{0, 0}, Case{8, 8}, Case{9, 16}, Case{15, 16}})
    {
        std::string offset = std::to_string(c.offset);
        EXPECT_EQ(after("streamSetWriteOffset(s, " + offset + ") streamAlignWriteToByteBoundary(s)",
                        "streamGetWriteOffset(s)"),
                  std::to_string(c.expected));
        EXPECT_EQ(after("streamSetReadOffset(s, " + offset + ") streamAlignReadToByteBoundary(s)",
                        "streamGetReadOffset(s)"),
                  std::to_string(c.expected));
    }
}

TEST_F(StreamScriptTest, TimestampGoesInFrontOfTheApplicationIdOnce)
{
    run("streamWriteUInt8(s, 93) streamWriteTimestamp(s)");
    EXPECT_EQ(eval("streamGetWriteOffset(s)"), "48");
    std::vector<int> header = bytes(6);
    EXPECT_EQ(header[0], 25);
    EXPECT_EQ(header[5], 93);
    EXPECT_EQ(after("streamSetReadOffset(s, 8)", "streamReadManualTimestamp(s)"),
              std::to_string(header[1] | header[2] << 8 | header[3] << 16 | uint32_t(header[4]) << 24));
    EXPECT_TRUE(logged("Warning: Convert to local time called with unknown connection.\n"));

    mLog.clear();
    run("streamWriteTimestamp(s)");
    EXPECT_TRUE(logged("Warning: StreamWriteTimestamp only is allowed to be called before any other write calls.\n"));
    EXPECT_EQ(eval("streamGetWriteOffset(s)"), "48");
}

TEST_F(StreamScriptTest, WriteStreamAppendsTheUnreadBitsOfAnotherStream)
{
    run("src = createStream() streamWriteUIntN(src, 0x2D, 6) streamWriteUIntN(src, 3, 2) "
        "streamWriteBool(s, true) streamWriteStream(s, src, 6, true)");
    // 1 then 101101.
    EXPECT_EQ(bytes(1), std::vector<int>({0xDA}));
    EXPECT_EQ(eval("streamGetReadOffset(src), streamGetWriteOffset(s)"), "6, 7");
    // A negative count takes every unread bit.
    run("streamWriteStream(s, src, -1, false)");
    EXPECT_EQ(eval("streamGetReadOffset(src), streamGetWriteOffset(s)"), "8, 9");
    EXPECT_EQ(bytes(2), std::vector<int>({0xDB, 0x80}));
    run("delete(src)");

    mLog.clear();
    run("streamWriteStream(s, 999999, 8, true)");
    EXPECT_TRUE(logged("Unknown entity id 999999 for 'streamSrcId' in method 'streamWriteStream'."));
    EXPECT_TRUE(logged("Validity check failed in Stream_streamWriteStream"));
    EXPECT_TRUE(logged("Invalid script object"));
    EXPECT_EQ(eval("streamGetWriteOffset(s)"), "9");
}

// A write offset far out would have made one call allocate half a gigabyte and wrap the 32-bit bit
// count; such offsets and writes are refused and change nothing.
TEST_F(StreamScriptTest, OffsetsAndWritesBeyondTheMessageLimitAreRefused)
{
    run("streamWriteUInt8(s, 7)");
    const uint32_t capacity = stream()->getWriteStream()->getCapacityBits();
    for (const char* call : {"streamSetWriteOffset(s, 4294967280)", "streamSetWriteOffset(s, 268435457)",
                             "streamSetReadOffset(s, -1)"})
    {
        mLog.clear();
        run(call);
        EXPECT_FALSE(lines(testutil::CaptureLogSink::Channel::Error).empty()) << call;
        EXPECT_EQ(eval("streamGetWriteOffset(s), streamGetReadOffset(s)"), "8, 0") << call;
        EXPECT_EQ(stream()->getWriteStream()->getCapacityBits(), capacity) << call;
    }
    // Up to the limit is allowed, and a write that would pass it is refused.
    run("streamSetWriteOffset(s, 268435450)");
    mLog.clear();
    run("streamWriteUInt16(s, 1)");
    EXPECT_FALSE(lines(testutil::CaptureLogSink::Channel::Error).empty());
    EXPECT_EQ(eval("streamGetWriteOffset(s)"), "268435450");
}
