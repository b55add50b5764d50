#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/platform/CrashDumpReader.h"
#include "support/TestUtil.h"

namespace crash_dump_reader_test
{
// Builds dump bytes as the writer lays them out.
class DumpBuilder
{
public:
    DumpBuilder()
    {
        mBytes.assign(crash_dump::HEADER_SIZE, '\0');
        std::memcpy(mBytes.data(), crash_dump::MAGIC, 8);
        put32(crash_dump::HEADER_VERSION, crash_dump::FORMAT_VERSION);
        put32(crash_dump::HEADER_HEADER_SIZE, crash_dump::HEADER_SIZE);
        put32(crash_dump::HEADER_SIGNAL, 11);
        put32(crash_dump::HEADER_MACHINE, crash_dump::MACHINE_X86_64);
    }

    void put32(size_t at, uint32_t value) { std::memcpy(mBytes.data() + at, &value, 4); }

    DumpBuilder& record(uint32_t type, const std::string& payload)
    {
        append32(type);
        append32(static_cast<uint32_t>(payload.size()));
        mBytes += payload;
        return *this;
    }
    std::string bytes() const { return mBytes; }

    static std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
    static std::string u64(uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

private:
    void append32(uint32_t v) { mBytes += u32(v); }
    std::string mBytes;
};

bool parse(const std::string& bytes, crash_dump::CrashDump& dump)
{
    return crash_dump::parseCrashDump(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), dump);
}

const char* const MAPS = "55d000000000-55d000001000 r--p 00000000 08:01 100 /opt/vantor/editor\n"
                         "55d000001000-55d000005000 r-xp 00001000 08:01 100 /opt/vantor/editor\n"
                         "55d000005000-55d000006000 rw-p 00005000 08:01 100 /opt/vantor/editor\n"
                         "55d000006000-55d000008000 rw-p 00000000 00:00 0 \n"
                         "7f0000000000-7f0000001000 r--p 00000000 08:01 200 /opt/my libs/libgame.so (deleted)\n"
                         "7f0000001000-7f0000003000 r-xp 00001000 08:01 200 /opt/my libs/libgame.so (deleted)\n"
                         "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]\n"
                         "7ffd00100000-7ffd00102000 r-xp 00000000 00:00 0                          [vdso]\n";

std::string moduleIds()
{
    using B = DumpBuilder;
    return B::u32(2) + B::u64(0x55d000000000) + B::u32(crash_dump::MODULE_FLAG_MAIN_EXECUTABLE) + B::u32(4) +
           "\x01\x02\x03\x04" + B::u64(0x7f0000000000) + B::u32(0) + B::u32(0);
}

std::string registers()
{
    std::string out;
    for (uint32_t i = 0; i < crash_dump::REGISTER_COUNT; ++i)
        out += DumpBuilder::u64(0x1000 + i);
    return out;
}

std::string frames()
{
    using B = DumpBuilder;
    return B::u32(2) + B::u64(0x55d000001234) + B::u64(0x7ffd00000100) + B::u64(0x7f0000001800) +
           B::u64(0x7ffd00000180);
}
}

using crash_dump_reader_test::DumpBuilder;

TEST(CrashDumpReader, ReadsTheRecordsAndMapsAddressesToModules)
{
    DumpBuilder builder;
    builder.record(crash_dump::RECORD_VERSION, "1.2.3")
        .record(crash_dump::RECORD_PROGRAM, "/opt/vantor/editor")
        .record(crash_dump::RECORD_REGISTERS, crash_dump_reader_test::registers())
        .record(crash_dump::RECORD_FRAMES, crash_dump_reader_test::frames())
        .record(crash_dump::RECORD_STACK, DumpBuilder::u64(0x7ffd00000100) + std::string(16, '\x11'))
        .record(99, "a record of a later writer")
        .record(crash_dump::RECORD_MODULES, crash_dump_reader_test::MAPS)
        .record(crash_dump::RECORD_MODULE_IDS, crash_dump_reader_test::moduleIds())
        .record(crash_dump::RECORD_END, "");
    crash_dump::CrashDump dump;
    ASSERT_TRUE(crash_dump_reader_test::parse(builder.bytes(), dump));
    EXPECT_TRUE(dump.complete);
    EXPECT_EQ(dump.signal, 11u);
    EXPECT_EQ(dump.version, "1.2.3");
    ASSERT_EQ(dump.registers.size(), crash_dump::REGISTER_COUNT);
    EXPECT_EQ(dump.registers[crash_dump::REGISTER_RIP], 0x1000u + crash_dump::REGISTER_RIP);
    ASSERT_EQ(dump.frames.size(), 2u);
    EXPECT_EQ(dump.frames[1].instruction, 0x7f0000001800u);

    ASSERT_EQ(dump.mappings.size(), 8u);
    EXPECT_EQ(dump.mappings[3].path, "");
    EXPECT_EQ(dump.mappings[6].path, "[stack]");
    ASSERT_EQ(dump.modules.size(), 2u);
    EXPECT_EQ(dump.modules[0].path, "/opt/vantor/editor");
    EXPECT_EQ(dump.modules[0].base, 0x55d000000000u);
    EXPECT_EQ(dump.modules[0].end, 0x55d000006000u);
    EXPECT_TRUE(dump.modules[0].mainExecutable);
    EXPECT_EQ(dump.modules[0].buildId, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(dump.modules[1].path, "/opt/my libs/libgame.so");
    EXPECT_FALSE(dump.modules[1].mainExecutable);
    EXPECT_TRUE(dump.modules[1].buildId.empty());

    struct Lookup
    {
        uint64_t address;
        const char* module;
    };
    const Lookup lookups[] = {{0x55d000001234, "/opt/vantor/editor"},
                              {0x7f0000002fff, "/opt/my libs/libgame.so"},
                              // The program's zero-filled data, the stack and the system's code page.
                              {0x55d000006010, nullptr},
                              {0x7ffd00000100, nullptr},
                              {0x7ffd00100010, nullptr},
                              {0x10, nullptr}};
    for (const Lookup& lookup : lookups)
    {
        SCOPED_TRACE(lookup.address);
        const crash_dump::DumpModule* module = dump.findModule(lookup.address);
        if (lookup.module == nullptr)
        {
            EXPECT_EQ(module, nullptr);
            continue;
        }
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->path, lookup.module);
    }

    uint64_t value = 0;
    EXPECT_TRUE(dump.readStack(0x7ffd00000108, value));
    EXPECT_EQ(value, 0x1111111111111111u);
    EXPECT_FALSE(dump.readStack(0x7ffd00000109, value));
    EXPECT_FALSE(dump.readStack(0x7ffd000000f8, value));
}

TEST(CrashDumpReader, ADumpCutShortKeepsWhatCameBefore)
{
    DumpBuilder builder;
    builder.record(crash_dump::RECORD_VERSION, "1.2.3").record(crash_dump::RECORD_FRAMES, crash_dump_reader_test::frames());
    std::string bytes = builder.bytes();
    // The stack record's head and half its payload.
    bytes += DumpBuilder::u32(crash_dump::RECORD_STACK) + DumpBuilder::u32(4096) + std::string(100, '\0');
    crash_dump::CrashDump dump;
    ASSERT_TRUE(crash_dump_reader_test::parse(bytes, dump));
    EXPECT_FALSE(dump.complete);
    EXPECT_EQ(dump.version, "1.2.3");
    EXPECT_EQ(dump.frames.size(), 2u);
    EXPECT_TRUE(dump.stack.empty());
}

TEST(CrashDumpReader, MalformedDumpsAreRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    auto withRecord = [](uint32_t type, const std::string& payload) {
        DumpBuilder builder;
        builder.record(type, payload);
        return builder.bytes();
    };
    auto withHeaderField = [](uint32_t at, uint32_t value) {
        DumpBuilder builder;
        builder.put32(at, value);
        return builder.bytes();
    };
    std::string badMagic = DumpBuilder().bytes();
    badMagic[0] = 'X';
    const std::vector<Case> cases = {
        {"too short", "VNTRDUMP"},
        {"other magic", badMagic},
        {"later format", withHeaderField(crash_dump::HEADER_VERSION, 2)},
        {"header too small", withHeaderField(crash_dump::HEADER_HEADER_SIZE, 32)},
        {"header past the end", withHeaderField(crash_dump::HEADER_HEADER_SIZE, 1000)},
        {"registers of another machine", withRecord(crash_dump::RECORD_REGISTERS, std::string(17 * 8, '\0'))},
        {"frame count beyond the payload", withRecord(crash_dump::RECORD_FRAMES, DumpBuilder::u32(3) + std::string(32, '\0'))},
        {"frame count beyond the limit",
         withRecord(crash_dump::RECORD_FRAMES, DumpBuilder::u32(crash_dump::MAX_FRAMES + 1) +
                                                   std::string((crash_dump::MAX_FRAMES + 1) * 16, '\0'))},
        {"stack without its address", withRecord(crash_dump::RECORD_STACK, "1234")},
        {"module IDs cut", withRecord(crash_dump::RECORD_MODULE_IDS, DumpBuilder::u32(1) + DumpBuilder::u64(1))},
        {"build ID too long",
         withRecord(crash_dump::RECORD_MODULE_IDS, DumpBuilder::u32(1) + DumpBuilder::u64(1) + DumpBuilder::u32(0) +
                                                       DumpBuilder::u32(65) + std::string(65, '\0'))},
    };
    for (const Case& c : cases)
    {
        crash_dump::CrashDump dump;
        EXPECT_FALSE(crash_dump_reader_test::parse(c.bytes, dump)) << c.name;
    }
}

TEST(CrashDumpReader, WithoutModuleIdsTheProgramPathMarksTheProgram)
{
    DumpBuilder builder;
    builder.record(crash_dump::RECORD_PROGRAM, "/opt/vantor/editor")
        .record(crash_dump::RECORD_MODULES, crash_dump_reader_test::MAPS)
        .record(crash_dump::RECORD_END, "");
    crash_dump::CrashDump dump;
    ASSERT_TRUE(crash_dump_reader_test::parse(builder.bytes(), dump));
    ASSERT_EQ(dump.modules.size(), 2u);
    EXPECT_TRUE(dump.modules[0].mainExecutable);
    EXPECT_FALSE(dump.modules[1].mainExecutable);
    EXPECT_TRUE(dump.modules[0].buildId.empty());
}

TEST(CrashDumpReader, FilesPastTheSizeLimitAreNotRead)
{
    testutil::TempDir dir;
    DumpBuilder builder;
    builder.record(crash_dump::RECORD_VERSION, "1.2.3").record(crash_dump::RECORD_END, "");
    const std::string bytes = builder.bytes();
    testutil::writeFileBytes(dir.file("d.dmp"), bytes);
    crash_dump::CrashDump dump;
    EXPECT_TRUE(crash_dump::readCrashDump(dir.file("d.dmp").c_str(), bytes.size(), dump));
    EXPECT_EQ(dump.version, "1.2.3");
    EXPECT_FALSE(crash_dump::readCrashDump(dir.file("d.dmp").c_str(), bytes.size() - 1, dump));
    EXPECT_FALSE(crash_dump::readCrashDump(dir.file("missing.dmp").c_str(), 1000, dump));
    EXPECT_FALSE(crash_dump::readCrashDump(dir.path().string().c_str(), 1000, dump));
}
