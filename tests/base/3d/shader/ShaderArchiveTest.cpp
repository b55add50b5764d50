// The shader archive: sharing of entries through keys and hashes, the file round trip without the
// compiler, and the reader's refusal of damaged files.
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ShaderArchiveDoubles.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"
#include "base/3d/shader/ConstantBufferLayout.h"
#include "base/3d/shader/ShaderArchive.h"
#include "base/3d/shader/ShaderArchiveDictionary.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

namespace shader_archive_test
{
using shader_test::RecordedProgram;
using shader_test::RecordedShader;
using shader_test::RecordingCompiler;
using shader_test::RecordingCreator;

uint32_t readU32(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class ShaderArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mLoader = new NativeFileLoader(0, "");
        FileManager::getInstance().addFileLoader(mLoader);
        mPath = mDir.file("cache.sharc");
    }
    void TearDown() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    std::unique_ptr<ShaderArchive> makeArchive(bool fileBacked = true)
    {
        auto archive = std::make_unique<ShaderArchive>(&mCompiler, &mCreator);
        archive->setFileBacked(fileBacked);
        return archive;
    }

    static int32_t addShader(ShaderArchive& archive, const std::string& key, const char* text, uint32_t stage)
    {
        ShaderRequest request;
        request.text = text;
        request.stage = stage;
        return archive.addShader(static_cast<uint32_t>(key.size()), reinterpret_cast<const uint8_t*>(key.data()),
                                 request);
    }

    static int32_t addProgram(ShaderArchive& archive, const std::string& key, int32_t vertex, int32_t fragment,
                              int32_t compute, const std::vector<ConstantBufferLayout>& layouts = {})
    {
        ShaderProgramRecord record;
        record.vertexShader = vertex;
        record.fragmentShader = fragment;
        record.computeShader = compute;
        record.layoutCount = static_cast<uint32_t>(layouts.size());
        record.layouts = layouts.data();
        record.name = key.c_str();
        return archive.addProgram(static_cast<uint32_t>(key.size()), reinterpret_cast<const uint8_t*>(key.data()),
                                  record);
    }

    static RecordedProgram* getProgram(ShaderArchive& archive, const std::string& key, uint32_t* layoutCount = nullptr,
                                       const ConstantBufferLayout** layouts = nullptr)
    {
        ScopedLock lock(archive.getLock());
        int32_t index = -1;
        if (!archive.findProgramId(static_cast<uint32_t>(key.size()), reinterpret_cast<const uint8_t*>(key.data()),
                                   index))
            return nullptr;
        IProgramObject* program = nullptr;
        uint32_t count = 0;
        const ConstantBufferLayout* list = nullptr;
        uint64_t ticks = 0;
        archive.getProgram(index, key.c_str(), &program, &count, &list, &ticks);
        if (layoutCount != nullptr)
            *layoutCount = count;
        if (layouts != nullptr)
            *layouts = list;
        return static_cast<RecordedProgram*>(program);
    }

    static std::vector<ConstantBufferLayout> sampleLayouts()
    {
        ConstantBufferLayout buffer("FrameConstants", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
        ConstantBufferMember member;
        member.name = "viewProjection";
        member.rows = 4;
        member.columns = 4;
        buffer.members.push_back(member);
        member.name = "time";
        member.offset = 16;
        member.rows = 0;
        member.columns = 1;
        buffer.members.push_back(member);
        ConstantBufferLayout element("Particle", ConstantBufferLayout::KIND_STRUCTURED_ELEMENT);
        return {buffer, element};
    }

    // A written archive with two programs sharing a fragment shader, as file bytes.
    std::string writeSampleArchive()
    {
        auto archive = makeArchive();
        std::string longText(3000, 'x');
        int32_t vs = addShader(*archive, "a.qsl", ("float4 main_vp() " + longText).c_str(), 0);
        int32_t fs = addShader(*archive, "a.qsl", "float4 main_fp() SAME_CODE", 1);
        int32_t fs2 = addShader(*archive, "b.qsl", "other text SAME_CODE", 1);
        EXPECT_EQ(fs, fs2);
        EXPECT_GE(addProgram(*archive, "a.qsl", vs, fs, -1, sampleLayouts()), 0);
        EXPECT_GE(addProgram(*archive, "b.qsl", -1, fs2, -1), 0);
        EXPECT_TRUE(archive->write(mPath.c_str(), "Preamble=1\n", false));
        return testutil::readFileBytes(mPath);
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader = nullptr;
    std::string mPath;
    RecordingCompiler mCompiler;
    RecordingCreator mCreator;
    testutil::CaptureLogSink mLog;
};

TEST_F(ShaderArchiveTest, EmptyArchiveWritesHeaderAndPaddedPreambleAndReadsBackEmpty)
{
    // A preamble the length of the render-caps text: 250 bytes pad to 256.
    std::string preamble(249, 'p');
    preamble += "\n";
    auto archive = makeArchive();
    ASSERT_TRUE(archive->write(mPath.c_str(), preamble.c_str(), false));
    std::string bytes = testutil::readFileBytes(mPath);
    ASSERT_EQ(bytes.size(), 292u);
    EXPECT_EQ(bytes.substr(0, 4), "RAHS");
    EXPECT_EQ(readU32(bytes, 4), 10u);
    EXPECT_EQ(readU32(bytes, 8), 292u);
    for (size_t at = 12; at < 28; at += 4)
        EXPECT_EQ(readU32(bytes, at), 0u) << at;
    EXPECT_EQ(readU32(bytes, 28), 4096u);  // the compiler's scratch requirement
    EXPECT_EQ(bytes.substr(32, 4), std::string(4, '\0'));
    EXPECT_EQ(bytes.substr(36, 250), preamble);
    EXPECT_EQ(bytes.substr(286), std::string(6, '\0'));
    EXPECT_FALSE(std::filesystem::exists(mPath + ".fallback"));

    auto fresh = makeArchive();
    EXPECT_TRUE(fresh->read(mPath.c_str(), true));
    EXPECT_EQ(fresh->getNumShaders(), 0u);
    EXPECT_EQ(fresh->getNumPrograms(), 0u);
    EXPECT_EQ(fresh->getScratchMemoryRequirement(), 4096u);
}

TEST_F(ShaderArchiveTest, TablesStartRightAfterTheHeaderWithoutPreamble)
{
    auto archive = makeArchive();
    ASSERT_TRUE(archive->write(mPath.c_str(), "", false));
    std::string bytes = testutil::readFileBytes(mPath);
    EXPECT_EQ(bytes.size(), 36u);
    EXPECT_EQ(readU32(bytes, 8), 36u);
    EXPECT_TRUE(makeArchive()->read(mPath.c_str(), true));
}

TEST_F(ShaderArchiveTest, SameTextUnderTwoKeysSharesOneShaderAndRoundTripsWithoutCompiling)
{
    auto archive = makeArchive();
    const char* text = "float4 main_fp() : SV_Target { return 1; }";
    int32_t first = addShader(*archive, "first.qsl", text, 1);
    int32_t second = addShader(*archive, "second.qsl", text, 1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(archive->getNumShaders(), 1u);
    EXPECT_EQ(mCompiler.compileCalls, 1u);
    ASSERT_GE(addProgram(*archive, "first.qsl", -1, first, -1, sampleLayouts()), 0);
    ASSERT_GE(addProgram(*archive, "second.qsl", -1, second, -1), 0);
    ASSERT_TRUE(archive->write(mPath.c_str(), "", false));

    RecordingCompiler freshCompiler;
    RecordingCreator freshCreator;
    ShaderArchive fresh(&freshCompiler, &freshCreator);
    fresh.setFileBacked(true);
    ASSERT_TRUE(fresh.read(mPath.c_str(), true));
    EXPECT_EQ(fresh.getNumShaders(), 1u);
    EXPECT_EQ(fresh.getNumPrograms(), 2u);
    for (const char* key : {"first.qsl", "second.qsl"})
    {
        uint32_t layoutCount = 0;
        const ConstantBufferLayout* layouts = nullptr;
        RecordedProgram* program = getProgram(fresh, key, &layoutCount, &layouts);
        ASSERT_NE(program, nullptr) << key;
        ASSERT_NE(program->desc.pixelShader, nullptr);
        EXPECT_EQ(program->desc.vertexShader, nullptr);
        EXPECT_EQ(static_cast<RecordedShader*>(program->desc.pixelShader)->code,
                  std::string("SPV:1:") + text);
        if (std::strcmp(key, "first.qsl") == 0)
        {
            ASSERT_EQ(layoutCount, 2u);
            EXPECT_EQ(layouts[0].name, "FrameConstants");
            ASSERT_EQ(layouts[0].members.size(), 2u);
            EXPECT_EQ(layouts[0].members[1].name, "time");
            EXPECT_EQ(layouts[0].members[1].offset, 16u);
            EXPECT_EQ(layouts[1].kind, ConstantBufferLayout::KIND_STRUCTURED_ELEMENT);
        }
    }
    EXPECT_EQ(freshCompiler.compileCalls, 0u);
    EXPECT_EQ(freshCreator.shaders.size(), 1u);
    // The ids came back too: the same request is answered from the archive.
    EXPECT_EQ(addShader(fresh, "first.qsl", text, 1), 0);
    EXPECT_EQ(freshCompiler.compileCalls, 0u);
}

TEST_F(ShaderArchiveTest, LargeCodeIsStoredCompressedAndDecodedOnFirstUse)
{
    std::string bytes = writeSampleArchive();
    // 3000 repeated bytes shrink far below their size.
    EXPECT_LT(bytes.size(), 1500u);
    RecordingCreator freshCreator;
    ShaderArchive fresh(&mCompiler, &freshCreator);
    ASSERT_TRUE(fresh.read(mPath.c_str(), true));
    RecordedProgram* program = getProgram(fresh, "a.qsl");
    ASSERT_NE(program, nullptr);
    ASSERT_NE(program->desc.vertexShader, nullptr);
    EXPECT_EQ(static_cast<RecordedShader*>(program->desc.vertexShader)->code,
              "SPV:0:float4 main_vp() " + std::string(3000, 'x'));
}

TEST_F(ShaderArchiveTest, ReadingTheSameFileTwiceAddsProgramsButNoShaders)
{
    writeSampleArchive();
    auto fresh = makeArchive();
    ASSERT_TRUE(fresh->read(mPath.c_str(), true));
    ASSERT_TRUE(fresh->read(mPath.c_str(), true));
    EXPECT_EQ(fresh->getNumShaders(), 2u);
    EXPECT_EQ(fresh->getNumLayoutSets(), 2u);
    EXPECT_EQ(fresh->getNumPrograms(), 4u);
    int32_t index = -1;
    ScopedLock lock(fresh->getLock());
    ASSERT_TRUE(fresh->findProgramId(5, reinterpret_cast<const uint8_t*>("b.qsl"), index));
    EXPECT_EQ(index, 1);
}

TEST_F(ShaderArchiveTest, FinalisedLayoutsComeBackFromTheFileUnchanged)
{
    // Layouts as render code declares them: members appended, then reordered into registers.
    ConstantBufferLayout buffer("Constants", ConstantBufferLayout::KIND_CONSTANT_BUFFER);
    buffer.packingStyle = 0;
    buffer.addMember("fade", 2, 0, 1, false, 1);
    buffer.addMember("uv", 2, 0, 2, false, 1);
    buffer.addMember("normal", 2, 0, 3, false, 1);
    buffer.addMember("colour", 2, 0, 4, false, 1);
    buffer.addMember("world", 2, 4, 3, false, 1);
    buffer.addMember("weights", 2, 0, 1, true, 5);
    buffer.addMember("bias", 2, 0, 1, false, 1);
    buffer.finalize();
    ConstantBufferLayout element("Reference", ConstantBufferLayout::KIND_REFERENCED_STRUCT);
    element.packingStyle = 1;
    element.addMember("count", 1, 0, 1, false, 1);
    element.addMember("transform", 2, 3, 4, false, 1);
    std::vector<ConstantBufferLayout> layouts = {buffer, element};

    auto archive = makeArchive();
    int32_t shader = addShader(*archive, "layouts.qsl", "float4 main_cp() {}", 2);
    ASSERT_GE(addProgram(*archive, "layouts.qsl", -1, -1, shader, layouts), 0);
    ASSERT_TRUE(archive->write(mPath.c_str(), "", false));

    auto fresh = makeArchive();
    ASSERT_TRUE(fresh->read(mPath.c_str(), true));
    uint32_t count = 0;
    const ConstantBufferLayout* read = nullptr;
    ASSERT_NE(getProgram(*fresh, "layouts.qsl", &count, &read), nullptr);
    ASSERT_EQ(count, 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        std::vector<uint8_t> original;
        std::vector<uint8_t> back;
        layouts[i].serialize(original);
        read[i].serialize(back);
        EXPECT_EQ(back, original) << layouts[i].name;
    }
    ASSERT_EQ(read[0].members.size(), 7u);
    EXPECT_EQ(read[0].members[0].name, "colour");
    EXPECT_EQ(read[0].members[2].name, "weights");
    EXPECT_EQ(read[0].members[2].offset, 20u);
    EXPECT_EQ(read[1].members[1].name, "__reserved0");
}

TEST_F(ShaderArchiveTest, KeyLengthLimitAndFailuresAreRemembered)
{
    auto archive = makeArchive();
    EXPECT_GE(addShader(*archive, std::string(254, 'k'), "ok", 0), 0);
    EXPECT_EQ(addShader(*archive, std::string(255, 'k'), "ok", 0), -1);
    EXPECT_EQ(addProgram(*archive, std::string(255, 'k'), 0, -1, -1), -1);

    EXPECT_EQ(addShader(*archive, "bad.qsl", "FAIL_COMPILE", 0), -1);
    uint32_t calls = mCompiler.compileCalls;
    EXPECT_EQ(addShader(*archive, "other.qsl", "FAIL_COMPILE", 0), -1);
    EXPECT_EQ(mCompiler.compileCalls, calls);

    // Code whose object could not be made fails at once for every later source with that code.
    EXPECT_EQ(addShader(*archive, "c.qsl", "SAME_CODE FAIL_CREATE one", 0), -1);
    uint32_t creations = mCreator.createShaderCalls;
    EXPECT_EQ(addShader(*archive, "d.qsl", "SAME_CODE FAIL_CREATE two", 0), -1);
    EXPECT_EQ(mCreator.createShaderCalls, creations);
    EXPECT_EQ(addShader(*archive, "d.qsl", "SAME_CODE FAIL_CREATE two", 0), -1);
}

TEST_F(ShaderArchiveTest, ComputeOnlyProgramUsesTheComputeShaderAlone)
{
    auto archive = makeArchive(false);
    int32_t cs = addShader(*archive, "c.qsl", "void main_cp() {}", 2);
    ASSERT_GE(addProgram(*archive, "c.qsl", -1, -1, cs), 0);
    RecordedProgram* program = getProgram(*archive, "c.qsl");
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->desc.vertexShader, nullptr);
    EXPECT_EQ(program->desc.pixelShader, nullptr);
    EXPECT_NE(program->desc.computeShader, nullptr);
}

// Every prefix of a valid archive is damaged somewhere: none may be read or merged in part.
TEST_F(ShaderArchiveTest, EveryTruncationIsRefusedAndLeavesTheArchiveEmpty)
{
    std::string bytes = writeSampleArchive();
    std::string cutPath = mDir.file("cut.sharc");
    for (size_t length = 36; length < bytes.size(); ++length)
    {
        ASSERT_TRUE(testutil::writeFileBytes(cutPath, bytes.substr(0, length)));
        auto archive = makeArchive();
        EXPECT_FALSE(archive->read(cutPath.c_str(), true)) << length;
        EXPECT_EQ(archive->getNumShaders() + archive->getNumPrograms() + archive->getNumLayoutSets(), 0u) << length;
    }
    EXPECT_TRUE(mLog.contains("is corrupt; it is ignored and rebuilt"));
}

TEST_F(ShaderArchiveTest, DamagedCountsOffsetsAndIndicesAreRefused)
{
    std::string bytes = writeSampleArchive();
    uint32_t tables = readU32(bytes, 8);
    struct Damage
    {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Layout rows come first (24 bytes each, 2 of them), then shader rows (32 bytes), then programs.
    size_t shaderRows = tables + 2 * 24;
    size_t programRows = shaderRows + 2 * 32;
    const Damage damages[] = {
        {"tables offset past the end", 8, 0x7FFFFFF0u},
        {"tables offset inside the header", 8, 4},
        {"huge layout-set count", 12, 0xFFFFFFFFu},
        {"huge shader count", 16, 0x10000000u},
        {"huge program count", 20, 0xFFFFFFFFu},
        {"stored size past the end", shaderRows, 0xFFFFFFF0u},
        {"three compression steps", shaderRows + 4, 3},
        {"huge source-hash count", shaderRows + 8, 0x0FFFFFFFu},
        {"huge shader-id count", shaderRows + 28, 0xFFFFFFFFu},
        {"vertex index beyond the shaders", programRows, 7},
        {"negative fragment index", programRows + 4, 0xFFFFFFF0u},
        {"layout set beyond the sets", programRows + 12, 2},
        {"huge program-id count", programRows + 16, 0x7FFFFFFFu},
    };
    std::string damagedPath = mDir.file("damaged.sharc");
    for (const Damage& damage : damages)
    {
        std::string copy = bytes;
        std::memcpy(&copy[damage.at], &damage.value, 4);
        ASSERT_TRUE(testutil::writeFileBytes(damagedPath, copy));
        auto archive = makeArchive();
        EXPECT_FALSE(archive->read(damagedPath.c_str(), true)) << damage.what;
        EXPECT_EQ(archive->getNumShaders() + archive->getNumPrograms(), 0u) << damage.what;
    }
}

TEST_F(ShaderArchiveTest, HeaderErrorsAreReported)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* message;
    };
    std::string valid = writeSampleArchive();
    std::string wrongMagic = valid;
    wrongMagic[0] = 'X';
    std::string wrongVersion = valid;
    wrongVersion[4] = 9;
    const Case cases[] = {
        {"too short", valid.substr(0, 35), "is corrupt.\n"},
        {"wrong magic", wrongMagic, "is of an old incompatible type which does not contain a version number.\n"},
        {"wrong version", wrongVersion, "has version 9. Expecting version 10.\n"},
    };
    std::string path = mDir.file("header.sharc");
    for (const Case& c : cases)
    {
        mLog.clear();
        ASSERT_TRUE(testutil::writeFileBytes(path, c.bytes));
        EXPECT_FALSE(makeArchive()->read(path.c_str(), true)) << c.what;
        EXPECT_TRUE(mLog.contains(c.message)) << c.what << ": " << mLog.all();
    }
    mLog.clear();
    EXPECT_FALSE(makeArchive()->read(mDir.file("missing.sharc").c_str(), false));
    EXPECT_EQ(mLog.all(), "");
    EXPECT_FALSE(makeArchive()->read(mDir.file("missing.sharc").c_str(), true));
    EXPECT_TRUE(mLog.contains("cannot be found"));
}

TEST_F(ShaderArchiveTest, DecompressUndoesDictionaryLayersAndRefusesMissingOrDamagedOnes)
{
    auto archive = makeArchive();
    ShaderStoredCode code;
    code.data = {0x82, 'a', 'b', 'c', 0x00, 0x01, 0x00};  // literal "abc", then 4 bytes of entry 1
    code.stepCount = 1;
    code.steps[0] = ShaderCompressionStep{1, 7};
    std::vector<uint8_t> scratch;
    uint32_t size = 0;
    EXPECT_EQ(archive->decompress(code, scratch, &size), nullptr);
    EXPECT_TRUE(mLog.contains("No dictionary in shader archive - cannot decompress CT_DICT type\n"));

    auto* dictionary = new ShaderArchiveDictionary();
    dictionary->bytes = {'x', 'y', 'z', 'w', 'v', 'u'};
    dictionary->entryOffsets = {0, 2};
    archive->setDictionary(dictionary);
    const uint8_t* out = archive->decompress(code, scratch, &size);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), size), "abczwvu");

    code.steps[0].size = 6;  // the recorded size no longer matches: the layer would overrun
    EXPECT_EQ(archive->decompress(code, scratch, &size), nullptr);
    code.steps[0] = ShaderCompressionStep{7, 7};
    EXPECT_EQ(archive->decompress(code, scratch, &size), nullptr);
    EXPECT_TRUE(mLog.contains("Unknown compression type in shader archive - cannot decompress 7 type\n"));
}

TEST_F(ShaderArchiveTest, ConcurrentRequestsForOneShaderCompileItOnce)
{
    auto archive = makeArchive();
    int32_t results[4] = {-5, -5, -5, -5};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = addShader(*archive, "slow.qsl", "SLOW shader", 1); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mCompiler.compileCalls, 1u);
    for (int32_t result : results)
        EXPECT_EQ(result, 0);
}

TEST_F(ShaderArchiveTest, FallbackBlobsAndDictionaryTravelWithTheFile)
{
    auto archive = makeArchive();
    const uint8_t blobA[] = {1, 2, 3};
    const uint8_t blobB[] = {9, 8};
    archive->addFallbackData(0x20, blobB, 2);
    archive->addFallbackData(0x10, blobA, 3);
    archive->addFallbackData(0x10, blobB, 2);  // the first blob of a key stays
    auto* dictionary = new ShaderArchiveDictionary();
    dictionary->bytes.assign(4000, 'd');
    dictionary->entryOffsets = {0, 100, 3990};
    archive->setDictionary(dictionary);
    ASSERT_TRUE(archive->write(mPath.c_str(), "", false));
    std::string bytes = testutil::readFileBytes(mPath);
    EXPECT_EQ(readU32(bytes, 24), 2u);
    EXPECT_EQ(bytes[32], 1);
    EXPECT_EQ(bytes[34], 1);
    EXPECT_EQ(testutil::readFileBytes(mPath + ".fallback"), std::string("\x01\x02\x03\x09\x08", 5));

    auto fresh = makeArchive();
    ASSERT_TRUE(fresh->read(mPath.c_str(), true));
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(fresh->readFallbackData(0x20, &data, &size));
    std::unique_ptr<const uint8_t[]> owner(data);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), std::string("\x09\x08", 2));
    EXPECT_FALSE(fresh->readFallbackData(0x30, &data, &size));
    // Blobs added in this process are not served; they only go to the next file.
    EXPECT_FALSE(archive->readFallbackData(0x10, &data, &size));

    // The dictionary came back (stored compressed) and decodes a layer.
    ShaderStoredCode code;
    code.data = {0x01, 0x02, 0x00};  // 5 bytes of entry 2
    code.stepCount = 1;
    code.steps[0] = ShaderCompressionStep{1, 5};
    std::vector<uint8_t> scratch;
    const uint8_t* out = fresh->decompress(code, scratch, &size);
    ASSERT_NE(out, nullptr) << mLog.all();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), size), "ddddd");

    // Nothing new to add: no fallback records and no companion file, even though some were read.
    std::string second = mDir.file("second.sharc");
    ASSERT_TRUE(fresh->write(second.c_str(), "", false));
    std::string secondBytes = testutil::readFileBytes(second);
    EXPECT_EQ(readU32(secondBytes, 24), 0u);
    EXPECT_EQ(secondBytes[34], 0);
    EXPECT_FALSE(std::filesystem::exists(second + ".fallback"));
}

TEST_F(ShaderArchiveTest, WriteIntoAMissingFolderFailsAndKeepsNothingHalfWritten)
{
    auto archive = makeArchive();
    std::string path = mDir.file("no/such/folder/cache.sharc");
    EXPECT_FALSE(archive->write(path.c_str(), "", false));
    EXPECT_FALSE(std::filesystem::exists(path));
}
}
