#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/misc/BitStream.h"
#include "base/scripting/lua/DebugWireProtocol.h"

namespace debug_wire_test
{
std::vector<uint8_t> payloadOf(BitStream& message)
{
    finishDebugMessage(message);
    const uint8_t* data = message.getData();
    return std::vector<uint8_t>(data + 5, data + message.getNumBytesWritten());
}
} // namespace debug_wire_test

TEST(DebugWireProtocol, FieldsPackAtAnyBitPosition)
{
    {
        std::unique_ptr<BitStream> message(createDebugMessage(2));
        DebugWire::writeBool(*message, true);
        DebugWire::writeU32(*message, 0xFFFFFFFFu);
        EXPECT_EQ(debug_wire_test::payloadOf(*message), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x80}));
    }
    {
        // An empty string is only its count: the bool follows at once.
        std::unique_ptr<BitStream> message(createDebugMessage(2));
        DebugWire::writeString(*message, "", 0);
        DebugWire::writeBool(*message, true);
        EXPECT_EQ(debug_wire_test::payloadOf(*message), (std::vector<uint8_t>{0x00, 0x00, 0x80}));
    }
    {
        // After a bool the count straddles bytes, then zero bits pad to the boundary.
        std::unique_ptr<BitStream> message(createDebugMessage(2));
        DebugWire::writeBool(*message, true);
        DebugWire::writeString(*message, "ab", 2);
        EXPECT_EQ(debug_wire_test::payloadOf(*message), (std::vector<uint8_t>{0x81, 0x00, 0x00, 'a', 'b'}));
    }
}

TEST(DebugWireProtocol, FrameLengthCountsHeaderAndPaddedBits)
{
    std::unique_ptr<BitStream> message(createDebugMessage(39));
    DebugWire::writeBool(*message, true);
    DebugWire::writeBool(*message, false);
    DebugWire::writeBool(*message, true);
    DebugWire::writeU32(*message, 0);
    EXPECT_EQ(finishDebugMessage(*message), 10u);
    EXPECT_EQ(message->getData()[0], 10);
    EXPECT_EQ(message->getData()[4], 39);
}

TEST(DebugWireProtocol, ReadersMirrorWritersAndStopAtTheFrameEnd)
{
    std::unique_ptr<BitStream> message(createDebugMessage(7));
    DebugWire::writeBool(*message, true);
    DebugWire::writeU64(*message, 0x0123456789ABCDEFull);
    DebugWire::writeString(*message, "text", 4);
    DebugWire::writeF64(*message, -2.5);
    DebugWire::writeU16(*message, 0xBEEF);
    uint32_t length = finishDebugMessage(*message);
    std::unique_ptr<BitStream> received(copyDebugFrame(message->getData(), length));
    EXPECT_EQ(DebugWire::readU32(*received), length);
    EXPECT_EQ(DebugWire::readU8(*received), 7);
    EXPECT_TRUE(DebugWire::readBool(*received));
    EXPECT_EQ(DebugWire::readU64(*received), 0x0123456789ABCDEFull);
    EXPECT_EQ(DebugWire::readString(*received), "text");
    EXPECT_EQ(DebugWire::readF64(*received), -2.5);
    EXPECT_EQ(DebugWire::readU16(*received), 0xBEEF);
    // Past the end everything reads as zero or empty.
    EXPECT_EQ(DebugWire::readU32(*received), 0u);
    EXPECT_EQ(DebugWire::readString(*received), "");
}

TEST(DebugWireProtocol, ProfilePathsTranslateOnlyALeadingFolder)
{
    struct Case
    {
        const char* path;
        const char* toWire;
        const char* fromWire;
    };
    const std::string profile = "/home/u/Profile";
    const Case cases[] = {
        {"/home/u/Profile/scripts/a.lua", "$profile$/scripts/a.lua", "/home/u/Profile/scripts/a.lua"},
        {"/HOME/U/profile/x.lua", "$profile$/x.lua", "/HOME/U/profile/x.lua"},
        {"$PROFILE$/x.lua", "$PROFILE$/x.lua", "/home/u/Profile/x.lua"},
        {"data/$profile$/x.lua", "data/$profile$/x.lua", "data/$profile$/x.lua"},
        {"/home/u/Prof", "/home/u/Prof", "/home/u/Prof"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(toProfilePath(c.path, profile), c.toWire) << c.path;
        EXPECT_EQ(fromProfilePath(c.path, profile), c.fromWire) << c.path;
    }
}
