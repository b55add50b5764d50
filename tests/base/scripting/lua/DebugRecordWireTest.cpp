#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/misc/BitStream.h"
#include "base/scripting/lua/DebugRecordWire.h"
#include "base/scripting/lua/DebugWireProtocol.h"

namespace debug_record_wire_test
{
std::unique_ptr<BitStream> reread(BitStream& message)
{
    uint32_t length = finishDebugMessage(message);
    std::unique_ptr<BitStream> copy(copyDebugFrame(message.getData(), length));
    DebugWire::readU32(*copy);
    DebugWire::readU8(*copy);
    return copy;
}

char* text(const char* value)
{
    char* copy = new char[std::strlen(value) + 1];
    std::strcpy(copy, value);
    return copy;
}
} // namespace debug_record_wire_test

TEST(DebugRecordWire, TablesTravelWithOrWithoutTheirEntries)
{
    ScriptDebugVariable inner;
    inner.key = ScriptDebugKey::makeString("f");
    inner.value.type = ScriptDebugValue::FUNCTION;
    inner.value.function.kind = ScriptDebugValue::LOCATION_FILE;
    inner.value.function.line = 12;
    inner.value.function.location = debug_record_wire_test::text("/home/p/scripts/a.lua");

    ScriptDebugValue withEntries;
    withEntries.type = ScriptDebugValue::TABLE;
    withEntries.table = {1, 0xABCDull, &inner, nullptr, nullptr};
    ScriptDebugValue withoutEntries;
    withoutEntries.type = ScriptDebugValue::TABLE;
    withoutEntries.table = {3, 7, nullptr, nullptr, nullptr};

    std::unique_ptr<BitStream> message(createDebugMessage(6));
    writeDebugValue(*message, withEntries, "/home/p");
    writeDebugValue(*message, withoutEntries, "/home/p");
    std::unique_ptr<BitStream> received = debug_record_wire_test::reread(*message);

    ScriptDebugValue first;
    readDebugValue(*received, first, "/other");
    ASSERT_EQ(first.type, ScriptDebugValue::TABLE);
    EXPECT_EQ(first.table.address, 0xABCDull);
    ASSERT_EQ(first.table.count, 1u);
    ASSERT_NE(first.table.entries, nullptr);
    EXPECT_STREQ(first.table.entries[0].key.string, "f");
    EXPECT_EQ(first.table.entries[0].value.function.line, 12u);
    // Left as "$profile$/scripts/a.lua", arriving with the receiver's profile folder.
    EXPECT_STREQ(first.table.entries[0].value.function.location, "/other/scripts/a.lua");

    ScriptDebugValue second;
    readDebugValue(*received, second, "/other");
    ASSERT_EQ(second.type, ScriptDebugValue::TABLE);
    EXPECT_EQ(second.table.count, 3u);
    EXPECT_EQ(second.table.entries, nullptr);

    ScriptDebugValue::free(first, true);
    ScriptDebugValue::free(second, true);
    ScriptDebugKey::free(inner.key);
    delete[] inner.value.function.location;
}

TEST(DebugRecordWire, HostileCountsAndNestingReadAsEmptyRecords)
{
    {
        // A path claiming four billion elements in a few bytes.
        std::unique_ptr<BitStream> message(createDebugMessage(33));
        DebugWire::writeU8(*message, ScriptDebugKey::PATH);
        DebugWire::writeU32(*message, 0xFFFFFFFFu);
        std::unique_ptr<BitStream> received = debug_record_wire_test::reread(*message);
        ScriptDebugKey key;
        readDebugKey(*received, key);
        EXPECT_EQ(key.type, ScriptDebugKey::NONE);
    }
    {
        // Paths nested far deeper than any real one.
        std::unique_ptr<BitStream> message(createDebugMessage(33));
        for (int i = 0; i < 5000; ++i)
        {
            DebugWire::writeU8(*message, ScriptDebugKey::PATH);
            DebugWire::writeU32(*message, 1);
        }
        std::unique_ptr<BitStream> received = debug_record_wire_test::reread(*message);
        ScriptDebugKey key;
        readDebugKey(*received, key);
        EXPECT_EQ(key.type, ScriptDebugKey::PATH);
        ScriptDebugKey::free(key);
    }
}

TEST(DebugRecordWire, BreakpointRequestsReadTheirOptionalParts)
{
    std::unique_ptr<BitStream> message(createDebugMessage(20));
    DebugWire::writeU32(*message, 9);
    DebugWire::writeBool(*message, false);
    DebugWire::writeString(*message, std::string("$PROFILE$/s.lua"));
    DebugWire::writeU32(*message, 41);
    DebugWire::writeU32(*message, 0xC0DE);
    DebugWire::writeU8(*message, 1);
    DebugWire::writeU8(*message, ScriptDebugKey::STRING);
    DebugWire::writeString(*message, std::string("x"));
    DebugWire::writeU8(*message, ScriptDebugValue::INTEGER);
    DebugWire::writeU32(*message, static_cast<uint32_t>(-5));
    DebugWire::writeU8(*message, 2);
    DebugWire::writeU32(*message, 3);
    std::unique_ptr<BitStream> received = debug_record_wire_test::reread(*message);
    ScriptBreakpointRequest request;
    readBreakpointRequest(*received, request, "/prof");
    EXPECT_EQ(request.id, 9u);
    EXPECT_EQ(request.file, "/prof/s.lua");
    EXPECT_EQ(request.line, 41u);
    EXPECT_EQ(request.checksum, 0xC0DEu);
    EXPECT_EQ(request.conditionKind, 1u);
    EXPECT_STREQ(request.conditionPath.string, "x");
    EXPECT_EQ(request.conditionValue.integer, -5);
    EXPECT_EQ(request.hitKind, 2u);
    EXPECT_EQ(request.hitTarget, 3);
    freeBreakpointRequest(request);
}
