// The shader program manager on the software driver: the cache file's name, a built-in program
// made through the manager with a stand-in translation, and its return from the archive file
// without translating or compiling again.
#include <atomic>
#include <cstring>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "RecordingCommandBuffers.h"
#include "WindowedDevice.h"
#include "support/TestUtil.h"
#include "base/3d/vulkan/IShaderCreator.h"
#include "base/3d/shader/ShaderArchive.h"
#include "base/3d/shader/ShaderManager.h"
#include "base/3d/shader/AdhocShaderProgram.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

namespace shader_manager_lavapipe_test
{
// Stands in for the shading-language front end: the preprocessed text is already HLSL, and each
// stage gets its own entry point.
class PassThroughTranslator : public IShaderTranslator
{
public:
    bool loadStandardLibrary(const std::string& text, const char*, const char*) override
    {
        library = text;
        return true;
    }
    void releaseStandardLibrary() override { library.clear(); }
    bool translate(const std::string& text, uint32_t, const ShaderLayoutMap& predefined, ShaderTranslation& out) override
    {
        ++calls;
        // The front end reads the preprocessor's line markers; the HLSL compiler need not.
        std::string body;
        size_t pos = 0;
        while (pos < text.size())
        {
            size_t end = text.find('\n', pos);
            end = end == std::string::npos ? text.size() : end + 1;
            if (text[pos] != '#')
                body.append(text, pos, end - pos);
            pos = end;
        }
        out.vertexText = body + "float4 main(uint id : SV_VertexID) : SV_POSITION { return float4(0, 0, 0, 1); }\n";
        out.fragmentText =
            body + "float4 main(float4 p : SV_POSITION) : SV_TARGET { return colorTexture.Sample(samplerBilinearClamp, "
                   "p.xy) * tint; }\n";
        for (const char* name : {"FrameConstants", "Particle", "TintConstants"})
        {
            auto found = predefined.find(name);
            if (found != predefined.end())
                out.layouts.push_back(found->second);
        }
        out.vertexInputMask = 1;
        return true;
    }
    std::string library;
    std::atomic<uint32_t> calls{0};
};

const char* const PROGRAM_SOURCE =
    "Texture2D colorTexture : register(t0);\n"
    "SamplerState samplerBilinearClamp : register(s0);\n"
    "#ifdef FOO\n"
    "static const float4 tint = float4(FOO, FOO, FOO, 1);\n"
    "#else\n"
    "static const float4 tint = float4(1, 1, 1, 1);\n"
    "#endif\n";

class ShaderManagerDevice : public testutil::WindowedDevice
{
protected:
    void SetUp() override
    {
        testutil::WindowedDevice::SetUp();
        std::filesystem::create_directories(mDir.path() / "shared" / "shader");
        ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / "shared" / "shader" / "stdlib.hlsl.qsl",
                                             "#define STDLIB_TYPE float\nSTDLIB_TYPE stdlibMarker;\n"));
        ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / "shared" / "shader" / "a.qsl", PROGRAM_SOURCE));
        mRoot = mDir.path().string() + "/";
        mLoader = new NativeFileLoader(0, mRoot.c_str());
        FileManager::getInstance().addFileLoader(mLoader);
        mUserFolder = mRoot + "profile/";
        std::filesystem::create_directories(mUserFolder);
        startManager();
    }

    void TearDown() override
    {
        stopManager();
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
        testutil::WindowedDevice::TearDown();
    }

    void startManager()
    {
        ShaderManager& manager = ShaderManager::getInstance();
        manager.setTranslator(&mTranslator);
        manager.init(mDevice.get(), "", "", mUserFolder.c_str());
    }

    void stopManager()
    {
        ShaderManager& manager = ShaderManager::getInstance();
        if (manager.getArchive() != nullptr)
            manager.getArchive()->destroyObjects();
        manager.shutdown();
        manager.setTranslator(nullptr);
    }

    static std::vector<ConstantBufferLayout> passLayouts()
    {
        return {ConstantBufferLayout("FrameConstants", ConstantBufferLayout::KIND_CONSTANT_BUFFER),
                ConstantBufferLayout("Particle", ConstantBufferLayout::KIND_STRUCTURED_ELEMENT),
                ConstantBufferLayout("TintConstants", ConstantBufferLayout::KIND_CONSTANT_BUFFER)};
    }

    testutil::TempDir mDir;
    std::string mRoot;
    std::string mUserFolder;
    NativeFileLoader* mLoader = nullptr;
    PassThroughTranslator mTranslator;
};

TEST_F(ShaderManagerDevice, InitNamesTheArchiveBelowTheUserFolderAndAnEmptyArchiveRoundTrips)
{
    ShaderManager& manager = ShaderManager::getInstance();
    ASSERT_NE(manager.getArchive(), nullptr) << mLog.all();
    EXPECT_NE(mTranslator.library.find("float stdlibMarker;"), std::string::npos) << mTranslator.library;
    const std::string& path = manager.getArchivePath();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(path, match,
                                 std::regex(std::regex_replace(mUserFolder, std::regex("[.+]"), "\\$&") +
                                            "shader_cache/shader_([0-9A-F]{32})_10_7010\\.sharc")))
        << path;
    uint8_t stamp[16];
    ASSERT_TRUE(ShaderManager::computeShaderFolderStamp(stamp));
    EXPECT_EQ(match[1].str() + "_10_7010", ShaderManager::buildArchiveNameStem(manager.getPreamble(), stamp));
    EXPECT_TRUE(std::filesystem::is_directory(mUserFolder + "shader_cache"));
    EXPECT_NE(manager.getPreamble().find("RenderDeviceType=DX12\n"), std::string::npos);

    ASSERT_TRUE(manager.getArchive()->write(path.c_str(), manager.getPreamble().c_str(), true));
    EXPECT_EQ(std::filesystem::file_size(path), 292u) << manager.getPreamble();
    EXPECT_TRUE(mLog.contains("Written shader archive to '" + path + "'.\n"));
    ShaderArchive fresh(mDevice->getShaderCompiler(), mDevice->getShaderCreator());
    EXPECT_TRUE(fresh.read(path.c_str(), true));
    EXPECT_EQ(fresh.getNumShaders() + fresh.getNumPrograms(), 0u);
}

TEST_F(ShaderManagerDevice, AdhocProgramIsBuiltOnceAndComesBackFromTheArchiveFile)
{
    std::vector<ConstantBufferLayout> layouts = passLayouts();
    const uint32_t builtBefore = ShaderManager::getInstance().programsBuilt.load();
    {
        AdhocShaderProgram program;
        ASSERT_TRUE(program.compile(mDevice.get(), "a.qsl", "#define FOO 1", 3, layouts.data(),
                                    static_cast<uint32_t>(layouts.size())))
            << mLog.all();
        EXPECT_TRUE(program.isCompiled());
        const AdhocResource* samplers = AdhocShaderProgram::getDefaultSamplers();
        const char* names[4] = {"samplerBilinearClamp", "samplerBilinearWrap", "samplerPointClamp",
                                "samplerTrilinearClamp"};
        for (uint32_t i = 0; i < AdhocShaderProgram::NUM_DEFAULT_SAMPLERS; ++i)
        {
            EXPECT_STREQ(samplers[i].name, names[i]);
            EXPECT_NE(samplers[i].object, nullptr) << names[i];
        }
        EXPECT_NE(AdhocShaderProgram::findSlot(program.getTextureBindings(), "colorTexture"), 0xFFFFFFFFu);
        EXPECT_EQ(AdhocShaderProgram::findSlot(program.getTextureBindings(), "unusedTexture"), 0xFFFFFFFFu);
        EXPECT_NE(AdhocShaderProgram::findSlot(program.getSamplerBindings(), "samplerBilinearClamp"), 0xFFFFFFFFu);
        // Constant buffers count through the layouts; the structured element gets no slot.
        ASSERT_EQ(program.getConstantBufferBindings().size(), 2u);
        EXPECT_STREQ(program.getConstantBufferBindings()[0].name, "FrameConstants");
        EXPECT_EQ(program.getConstantBufferBindings()[1].slot, 1u);
        EXPECT_STREQ(program.getConstantBufferBindings()[1].name, "TintConstants");
        // Graphics binding by name: the unused name binds nothing, textures are recorded.
        auto* texture = reinterpret_cast<ITextureObject*>(0x1000);
        const AdhocTexture textures[] = {{"unusedTexture", texture, 0, 0}, {"colorTexture", texture, 0, 0}};
        testutil::RecordingCommandBuffer commandBuffer;
        AdhocBoundResources bound;
        program.bindGraphicsResources(&commandBuffer, textures, 2, nullptr, 0, nullptr, 0,
                                      AdhocShaderProgram::getDefaultSamplers(), 4, bound);
        ASSERT_EQ(commandBuffer.graphics.size(), 2u);
        EXPECT_EQ(commandBuffer.graphics[0].what, "texture");
        EXPECT_EQ(commandBuffer.graphics[1].what, "sampler");
        EXPECT_EQ(commandBuffer.graphics[1].object, AdhocShaderProgram::getDefaultSamplers()[0].object);
        EXPECT_EQ(bound.textureCount, 1u);
        program.release();
        EXPECT_FALSE(program.isCompiled());
        EXPECT_TRUE(program.getTextureBindings().empty());
    }
    EXPECT_EQ(mTranslator.calls, 1u);

    ShaderManager& manager = ShaderManager::getInstance();
    ShaderArchive* archive = manager.getArchive();
    EXPECT_EQ(archive->getNumShaders(), 2u);
    EXPECT_EQ(archive->getProgramIds().count("a.qsl:3:0x99a5a968"), 1u);
    EXPECT_EQ(manager.programsBuilt.load(), builtBefore + 1);

    // The same request is answered from memory, then after a restart from the file.
    AdhocShaderProgram again;
    ASSERT_TRUE(again.compile(mDevice.get(), "a.qsl", "#define FOO 1", 3, layouts.data(), 3));
    EXPECT_EQ(mTranslator.calls, 1u);
    again.release();
    ASSERT_TRUE(archive->write(manager.getArchivePath().c_str(), manager.getPreamble().c_str(), false));
    stopManager();
    startManager();
    EXPECT_EQ(ShaderManager::getInstance().getArchive()->getNumShaders(), 2u);
    AdhocShaderProgram restored;
    ASSERT_TRUE(restored.compile(mDevice.get(), "a.qsl", "#define FOO 1", 3, layouts.data(), 3)) << mLog.all();
    EXPECT_EQ(mTranslator.calls, 1u);
    EXPECT_EQ(restored.getConstantBufferBindings().size(), 2u);
    EXPECT_NE(AdhocShaderProgram::findSlot(restored.getTextureBindings(), "colorTexture"), 0xFFFFFFFFu);

    // A different preamble is a different program.
    AdhocShaderProgram variant;
    ASSERT_TRUE(variant.compile(mDevice.get(), "a.qsl", "#define FOO 2", 3, layouts.data(), 3));
    EXPECT_EQ(mTranslator.calls, 2u);
    EXPECT_NE(variant.getProgram(), restored.getProgram());
    drawFrame();
}

TEST_F(ShaderManagerDevice, OtherTargetIsOnlyCompiledAndMissingFilesFail)
{
    ShaderManager& manager = ShaderManager::getInstance();
    IProgramObject* program = nullptr;
    EXPECT_FALSE(manager.createProgramSimple("a.qsl->pssl_ps5", {}, &program));
    EXPECT_EQ(mTranslator.calls, 1u);
    EXPECT_EQ(manager.getArchive()->getNumShaders(), 0u);
    EXPECT_FALSE(manager.createProgramSimple("missing.qsl", {}, &program));
    EXPECT_EQ(program, nullptr);
    // A second init changes nothing.
    mLog.clear();
    manager.init(mDevice.get(), "", "", mUserFolder.c_str());
    EXPECT_TRUE(mLog.contains("Error: Called ShaderManager init while it is already initialized\n"));
}
}

namespace shader_manager_lavapipe_test
{
const char* const COMPUTE_SOURCE =
    "Texture2D colorTexture : register(t0);\n"
    "StructuredBuffer<float4> items : register(t1);\n"
    "SamplerState samplerPointClamp : register(s0);\n"
    "RWTexture2D<float4> outTexture : register(u0);\n";

// Translates into one compute stage that reads a texture and a buffer and writes a storage texture.
class ComputeTranslator : public PassThroughTranslator
{
public:
    bool translate(const std::string& text, uint32_t target, const ShaderLayoutMap& predefined,
                   ShaderTranslation& out) override
    {
        PassThroughTranslator::translate(text, target, predefined, out);
        out.computeText = out.vertexText.substr(0, out.vertexText.find("float4 main")) +
                          "[numthreads(1, 1, 1)] void main() { outTexture[uint2(0, 0)] = "
                          "colorTexture.SampleLevel(samplerPointClamp, float2(0, 0), 0) + items[0]; }\n";
        out.vertexText.clear();
        out.fragmentText.clear();
        return true;
    }
};

TEST_F(ShaderManagerDevice, BindingByNameSkipsUnknownNamesAndAlwaysIssuesBothTransitions)
{
    static ComputeTranslator translator;  // outlives the test should it stop early
    ShaderManager::getInstance().setTranslator(&translator);
    ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / "shared" / "shader" / "c.qsl", COMPUTE_SOURCE));
    AdhocShaderProgram program;
    ASSERT_TRUE(program.compile(mDevice.get(), "c.qsl", nullptr, 0, nullptr, 0)) << mLog.all();
    ASSERT_EQ(program.getRWBindings().size(), 1u);

    auto* texture = reinterpret_cast<ITextureObject*>(0x1000);
    auto* otherTexture = reinterpret_cast<ITextureObject*>(0x2000);
    auto* buffer = reinterpret_cast<IStructBuffer*>(0x3000);
    const AdhocTexture textures[] = {
        {"unusedTexture", otherTexture, 0, 0},
        {"colorTexture", texture, 2, 1},
        {"colorTexture", otherTexture, 0, 0},  // only the first item of a name binds
    };
    const AdhocResource buffers[] = {{"items", buffer}};
    testutil::RecordingCommandBuffer commandBuffer;
    program.bindCompute(&commandBuffer, textures, 3, buffers, 1, 0x11, nullptr, 0, nullptr, 0, 0x22, nullptr, 0,
                        AdhocShaderProgram::getDefaultSamplers(), AdhocShaderProgram::NUM_DEFAULT_SAMPLERS);

    const std::vector<testutil::RecordedCall>& calls = commandBuffer.compute.calls;
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].what, "program");
    EXPECT_EQ(calls[0].object, program.getProgram());
    EXPECT_EQ(calls[1].what, "texture");
    EXPECT_EQ(calls[1].object, texture);
    EXPECT_EQ(calls[1].slot, AdhocShaderProgram::findSlot(program.getTextureBindings(), "colorTexture"));
    EXPECT_EQ(calls[1].slice, 1);
    EXPECT_EQ(calls[1].mip, 2);
    EXPECT_EQ(calls[2].what, "buffer");
    EXPECT_EQ(calls[2].slot, AdhocShaderProgram::findSlot(program.getTextureBindings(), "items"));
    EXPECT_EQ(calls[3].what, "sampler");
    EXPECT_EQ(calls[3].object, AdhocShaderProgram::getDefaultSamplers()[2].object);

    // No read-write resource was given: the second transition still comes, empty.
    ASSERT_EQ(commandBuffer.transitions.size(), 2u);
    EXPECT_EQ(commandBuffer.transitions[0].textures, std::vector<ITextureObject*>{texture});
    EXPECT_EQ(commandBuffer.transitions[0].buffers, std::vector<IStructBuffer*>{buffer});
    EXPECT_EQ(commandBuffer.transitions[0].usage, 0u);
    EXPECT_EQ(commandBuffer.transitions[0].flags, 0x11u);
    EXPECT_TRUE(commandBuffer.transitions[1].textures.empty());
    EXPECT_TRUE(commandBuffer.transitions[1].buffers.empty());
    EXPECT_EQ(commandBuffer.transitions[1].usage, 1u);
    EXPECT_EQ(commandBuffer.transitions[1].flags, 0x22u);

    // The direct form binds the read-write texture too, without transitions.
    const AdhocTexture rwTextures[] = {{"outTexture", otherTexture, 0, 0}};
    testutil::RecordingComputeCommandBuffer direct;
    program.bindComputeDirect(&direct, nullptr, 0, nullptr, 0, rwTextures, 1, nullptr, 0, nullptr, 0, nullptr, 0);
    ASSERT_EQ(direct.calls.size(), 2u);
    EXPECT_EQ(direct.calls[1].what, "rwtexture");
    EXPECT_EQ(direct.calls[1].object, otherTexture);
    ShaderManager::getInstance().setTranslator(&mTranslator);
}
}
