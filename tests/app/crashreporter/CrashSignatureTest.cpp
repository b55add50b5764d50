// The crash signature: the hash rules over frame tables, the graphics-device crash description, and
// the offline unwinding of real dumps of the crashing test program.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/crashreporter/CrashSignature.h"
#include "app/crashreporter/OfflineUnwinder.h"
#include "app/crashreporter/ReporterHarness.h"
#include "base/misc/ShaHash.h"
#include "base/platform/CrashDumpReader.h"
#include "support/SanitizerBuild.h"

namespace crash_signature_test
{
std::string hexOf(const uint8_t signature[CRASH_SIGNATURE_SIZE])
{
    char text[CRASH_SIGNATURE_SIZE * 2 + 1];
    hashToHex(signature, text);
    return text;
}

// The SHA-256 of text with the quality in the first nibble, as hexadecimal.
std::string expectedSignature(const std::string& text, uint8_t quality)
{
    ShaHash hash(ShaHash::Algorithm::Sha256);
    hash.update(text.data(), text.size());
    uint8_t digest[CRASH_SIGNATURE_SIZE];
    hash.final(digest);
    digest[0] = static_cast<uint8_t>((digest[0] & 0x0F) | (quality << 4));
    return hexOf(digest);
}

std::string stackSignature(const std::vector<CrashFrame>& frames)
{
    uint8_t signature[CRASH_SIGNATURE_SIZE] = {};
    computeStackHash(frames, signature);
    return hexOf(signature);
}

CrashFrame frame(const char* module, uint64_t offset, bool trusted, bool executable = false)
{
    CrashFrame f;
    f.module = module;
    f.offset = offset;
    f.trusted = trusted;
    f.executable = executable;
    return f;
}

std::vector<uint64_t> addressesOf(const std::vector<CrashFrame>& frames)
{
    std::vector<uint64_t> addresses;
    for (const CrashFrame& f : frames)
        addresses.push_back(f.address);
    return addresses;
}

std::vector<uint64_t> recordedAddresses(const crash_dump::CrashDump& dump)
{
    std::vector<uint64_t> addresses;
    for (const crash_dump::DumpFrame& f : dump.frames)
        addresses.push_back(f.instruction);
    return addresses;
}

// A crash of the test program, read back.
class RealCrashDump : public ::testing::Test
{
protected:
    void crash(const char* mode)
    {
        mDumpPath = reporter_harness::crashAndKeepDump(mDir, mode);
        ASSERT_FALSE(mDumpPath.empty());
        ASSERT_TRUE(crash_dump::readCrashDump(mDumpPath.c_str(), 50000000, mDump));
    }

    testutil::TempDir mDir;
    std::string mDumpPath;
    crash_dump::CrashDump mDump;
};
}

using crash_signature_test::frame;
using crash_signature_test::RealCrashDump;

TEST(CrashSignature, StackHashCoversProgramFramesAndMarksItsQuality)
{
    // The two values the crash service already groups by.
    EXPECT_EQ(crash_signature_test::stackSignature({frame("libc.so.6", 0x100, true), frame("app.exe", 0x2000, true, true)}),
              "3bb35970e2f0077152e5ad41144569bd39710dc9ca9c3658ec5eec81ffd1eeb2");
    EXPECT_EQ(crash_signature_test::stackSignature({}),
              "03b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    struct Case
    {
        const char* name;
        std::vector<CrashFrame> frames;
        std::string text;
        uint8_t quality;
    };
    const std::vector<Case> cases = {
        {"a run of library frames counts once, an untrusted frame lowers the quality",
         {frame("ld-linux-x86-64.so.2", 0x4f10, true), frame("libc.so.6", 0x2a00, true),
          frame("editor", 0x1a2b, true, true), frame("editor", 0x3c40, false, true)},
         "sys;editor!1a2b;editor!3c40;", 2},
        {"a frame without a module does not end a run",
         {frame("libGL.so.1", 0x10, true), frame("", 0, false), frame("libc.so.6", 0x20, true),
          frame("editor", 0xabc, true, true), frame("libc.so.6", 0x30, true)},
         "sys;?;editor!abc;sys;", 2},
        {"the program's name as it is, whatever its letters",
         {frame("Editor.BIN", 0x10, true, true)}, "Editor.BIN!10;", 3},
        {"no program frame: the first module alone",
         {frame("", 0, false), frame("libvulkan.so.1", 0x500, true), frame("libc.so.6", 0x20, false)},
         "libvulkan.so.1", 1},
        {"a name ending in .exe is not the program", {frame("tool.exe", 0x10, true)}, "tool.exe", 1},
        {"a program frame without an offset", {frame("editor", 0, true, true)}, "?;", 0},
        {"no module anywhere", {frame("", 0, false), frame("", 0, false)}, "?;?;", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(crash_signature_test::stackSignature(c.frames),
                  crash_signature_test::expectedSignature(c.text, c.quality));
    }
}

TEST(CrashSignature, GpuCrashDescriptionGivesQualityFourOrNothing)
{
    testutil::TempDir dir;
    const std::string zeros(64, '0');
    struct Case
    {
        const char* name;
        std::string content;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"all four members",
         "{\"detector\":\"aftermath\",\"gpuStatus\":\"DEVICE_HUNG\",\"shaderId\":\"ps_17\",\"marker\":\"frame 12\"}",
         crash_signature_test::expectedSignature(std::string("aftermath\0DEVICE_HUNG\0ps_17\0frame 12\0", 37), 4)},
        {"missing and non-string members are unknown",
         "{\"detector\":\"aftermath\",\"gpuStatus\":\"DEVICE_HUNG\",\"shaderId\":5,\"marker\":\"frame 12\"}",
         "450854bbf35355d9aea999675978f7d822e1a6aa3f9430b577fd48ce1a4560cd"},
        {"a detector that is no string", "{\"detector\":5,\"gpuStatus\":\"x\"}", zeros},
        {"no detector", "{\"gpuStatus\":\"x\"}", zeros},
        {"not an object", "[\"detector\"]", zeros},
        {"broken after the detector", "{\"detector\":\"aftermath\",", zeros},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("gpu.json");
        testutil::writeFileBytes(path, c.content);
        uint8_t signature[CRASH_SIGNATURE_SIZE] = {};
        computeGpuCrashHash(path, signature);
        EXPECT_EQ(crash_signature_test::hexOf(signature), c.expected);
    }
    // No file, and a file past the size limit, leave the signature alone.
    const std::string big = dir.file("big.json");
    testutil::writeFileBytes(big, "{\"detector\":\"aftermath\"}" + std::string(MAX_GPU_CRASH_DESCRIPTION_SIZE, ' '));
    for (const std::string& path : {std::string(), dir.file("missing.json"), big})
    {
        uint8_t signature[CRASH_SIGNATURE_SIZE] = {};
        computeGpuCrashHash(path, signature);
        EXPECT_EQ(crash_signature_test::hexOf(signature), zeros) << path;
    }
}

TEST_F(RealCrashDump, OfflineFramesAreTheInProcessUnwindersFramesAllTrusted)
{
    crash("segv");
    std::vector<CrashFrame> frames;
    ASSERT_TRUE(unwindCrashingThread(mDump, frames));
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(crash_signature_test::addressesOf(frames), crash_signature_test::recordedAddresses(mDump));
    // The fault is in the program's main, which the C library called.
    EXPECT_EQ(frames[0].module, "vantor_crash_helper");
    EXPECT_TRUE(frames[0].executable);
    EXPECT_NE(frames[0].offset, 0u);
    EXPECT_EQ(frames[1].module, "libc.so.6");
    EXPECT_FALSE(frames[1].executable);
    for (const CrashFrame& f : frames)
        EXPECT_TRUE(f.trusted) << f.module << "+" << std::hex << f.offset;
    EXPECT_EQ(crash_signature_test::stackSignature(frames)[0], '3');

    std::vector<CrashFrame> fromFile;
    ASSERT_TRUE(symbolizeCrashingThread(mDumpPath.c_str(), fromFile));
    EXPECT_EQ(crash_signature_test::addressesOf(fromFile), crash_signature_test::addressesOf(frames));
}

TEST_F(RealCrashDump, TheRecordedBuildIdsAreThoseOfTheModuleFiles)
{
    crash("segv");
    size_t mainExecutables = 0;
    for (const crash_dump::DumpModule& module : mDump.modules)
    {
        if (module.mainExecutable)
        {
            ++mainExecutables;
            EXPECT_EQ(std::filesystem::canonical(module.path), std::filesystem::canonical(VANTOR_CRASH_HELPER));
            // The linker puts all notes into one segment of 8-byte alignment; the ID is still found.
            EXPECT_EQ(module.buildId.size(), 20u);
        }
        if (module.path.find("libc.so.6") != std::string::npos)
        {
            EXPECT_EQ(module.buildId.size(), 20u);
        }
    }
    EXPECT_EQ(mainExecutables, 1u);
}

TEST_F(RealCrashDump, AModuleFileWithAnotherBuildIdIsNotTrusted)
{
    crash("segv");
    for (crash_dump::DumpModule& module : mDump.modules)
    {
        if (module.mainExecutable)
        {
            ASSERT_FALSE(module.buildId.empty());
            module.buildId[0] ^= 0xFF;
        }
    }
    std::vector<CrashFrame> frames;
    ASSERT_TRUE(unwindCrashingThread(mDump, frames));
    ASSERT_GE(frames.size(), 2u);
    // The crashing frame comes from the registers; the step out of the program needed its
    // call-frame information, so its caller was found another way.
    EXPECT_TRUE(frames[0].trusted);
    EXPECT_FALSE(frames[1].trusted);
    EXPECT_EQ(crash_signature_test::stackSignature(frames)[0], '2');
}

TEST_F(RealCrashDump, WithoutRegistersTheRecordedFramesStandIn)
{
    crash("segv");
    mDump.registers.clear();
    std::vector<CrashFrame> frames;
    EXPECT_FALSE(unwindCrashingThread(mDump, frames));
    ASSERT_TRUE(symbolizeCrashDump(mDump, frames));
    EXPECT_EQ(crash_signature_test::addressesOf(frames), crash_signature_test::recordedAddresses(mDump));
    ASSERT_GE(frames.size(), 2u);
    EXPECT_TRUE(frames[0].trusted);
    EXPECT_FALSE(frames[1].trusted);
    EXPECT_EQ(crash_signature_test::stackSignature(frames)[0], '2');

    // With neither, there is no stack to sign.
    mDump.frames.clear();
    EXPECT_FALSE(symbolizeCrashDump(mDump, frames));
}

TEST(CrashSignature, DumpsThatCannotBeReadGiveNoFrames)
{
    testutil::TempDir dir;
    std::string header(64, '\0');
    std::memcpy(header.data(), "VNTRDUMP", 8);
    header[8] = 1;
    header[12] = 64;
    const std::string endRecord(8, '\0');
    testutil::writeFileBytes(dir.file("garbage.dmp"), "not a dump at all, not even close to one.......................");
    testutil::writeFileBytes(dir.file("empty-stack.dmp"), header + endRecord);
    testutil::writeFileBytes(dir.file("huge.dmp"), header + endRecord);
    std::filesystem::resize_file(dir.file("huge.dmp"), 50000001);
    for (const char* name : {"missing.dmp", "garbage.dmp", "empty-stack.dmp", "huge.dmp"})
    {
        std::vector<CrashFrame> frames;
        EXPECT_FALSE(symbolizeCrashingThread(dir.file(name).c_str(), frames)) << name;
        EXPECT_TRUE(frames.empty());
    }
}

TEST_F(RealCrashDump, OtherCrashKindsUnwindOfflineAsInTheProcess)
{
    struct Case
    {
        const char* mode;
        // After a stack overflow only the top of the stack is in the dump: the offline frames are
        // the first of the in-process unwinder's.
        bool wholeStack;
    };
    for (const Case& c : {Case{"segvcallee", true}, Case{"abort", true}, Case{"threads", true},
                          Case{"overflow", false}, Case{"threadoverflow", false}})
    {
        SCOPED_TRACE(c.mode);
        // Under AddressSanitizer the recursion's frames carry red zones and frame pointers: where the
        // dumped top of the stack ends, the walk goes on by frame pointer to a frame the in-process
        // unwinder did not record.
        if (testutil::UNDER_ADDRESS_SANITIZER && std::string(c.mode) == "overflow")
            continue;
        crash(c.mode);
        std::vector<CrashFrame> frames;
        ASSERT_TRUE(unwindCrashingThread(mDump, frames));
        ASSERT_GE(frames.size(), 2u);
        std::vector<uint64_t> recorded = crash_signature_test::recordedAddresses(mDump);
        if (!c.wholeStack && recorded.size() > frames.size())
            recorded.resize(frames.size());
        EXPECT_EQ(crash_signature_test::addressesOf(frames), recorded);
        for (const CrashFrame& f : frames)
            EXPECT_TRUE(f.trusted) << f.module << "+" << std::hex << f.offset;
    }
}
