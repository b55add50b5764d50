// QiSL programs made through the shader program manager on the software driver: translated,
// compiled to SPIR-V, drawn or dispatched and read back; refused programs with the manager's
// failure line; and a second start that takes the program from the cache file.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/2d/PixelFormat.h"
#include "base/3d/shader/ShaderArchive.h"
#include "base/3d/shader/ShaderManager.h"
#include "base/3d/shadercompiler/QislTranslator.h"
#include "base/3d/vulkan/IShaderCreator.h"
#include "base/3d/vulkan/IRenderDevice.h"
#include "base/3d/vulkan/WindowedDevice.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

namespace qisl_program_lavapipe_test
{
// The library the programs below need: a function with a body, a built-in operation and a
// function written in the target language.
const char* const LIBRARY = R"(
float saturate(float a) { return a < 0.0 ? 0.0 : (a > 1.0 ? 1.0 : a); }
void setColorOutput(int index, float4 value);
void writeTexel(texture2D<float4, access::write> t, uint2 coord, float4 value) impure { ""
    t[coord] = value;
"" }
)";

// A triangle that covers the screen, from the vertex index alone; the colour 51, 102, 153, 255.
const char* const FULL_SCREEN = R"(
struct VertexOut
{
    float4 position : QS_OUT_POSITION;
    float2 uv : TEXCOORD0;
};
VertexOut main_vp(uint id : QS_SYSTEM_VERTEXID)
{
    VertexOut o;
    float2 uv = float2(float((id << 1u) & 2u), float(id & 2u));
    o.position = float4(uv.x * 2.0 - 1.0, uv.y * 2.0 - 1.0, 0.0, 1.0);
    o.uv = uv;
    return o;
}
void main_fp(VertexOut i)
{
    float shade = saturate(i.uv.x + 4.0);
    setColorOutput(0, float4(0.2, 0.4, 0.6, shade));
}
)";

// Each invocation writes its coordinates into the storage texture.
const char* const GRID = R"(
QS_SYSTEM_THREADS_PER_GROUP = {4, 4, 1};
uniform texture2D<float4, access::write> target;
void main_cp(uint3 tid : QS_SYSTEM_THREAD_ID)
{
    writeTexel(target, tid.xy, float4(float(tid.x) / 4.0, float(tid.y) / 4.0, 1.0, 1.0));
}
)";

class QislProgramDevice : public testutil::WindowedDevice
{
protected:
    void SetUp() override
    {
        testutil::WindowedDevice::SetUp();
        if (HasFatalFailure())
            return;
        writeShader("stdlib.hlsl.qsl", LIBRARY);
        writeShader("fullscreen.qsl", FULL_SCREEN);
        writeShader("grid.qsl", GRID);
        mRoot = mDir.path().string() + "/";
        mLoader = std::make_unique<NativeFileLoader>(0, mRoot.c_str());
        FileManager::getInstance().addFileLoader(mLoader.get());
        mUserFolder = mRoot + "profile/";
        std::filesystem::create_directories(mUserFolder);
        startManager();
    }

    void TearDown() override
    {
        stopManager();
        if (mLoader)
            FileManager::getInstance().removeFileLoader(mLoader.get());
        mLoader.reset();
        testutil::WindowedDevice::TearDown();
    }

    void writeShader(const char* name, const std::string& text)
    {
        std::filesystem::create_directories(mDir.path() / "shared" / "shader");
        ASSERT_TRUE(testutil::writeFileBytes(mDir.path() / "shared" / "shader" / name, text));
    }

    void startManager()
    {
        mTranslator = std::make_unique<QislTranslator>();
        ShaderManager& manager = ShaderManager::getInstance();
        manager.setTranslator(mTranslator.get());
        manager.init(mDevice.get(), "", "", mUserFolder.c_str());
    }

    void stopManager()
    {
        ShaderManager& manager = ShaderManager::getInstance();
        if (manager.getArchive() != nullptr)
            manager.getArchive()->destroyObjects();
        manager.shutdown();
        manager.setTranslator(nullptr);
        mTranslator.reset();
    }

    IProgramObject* createProgram(const char* path)
    {
        IProgramObject* program = nullptr;
        uint32_t layoutCount = 0;
        const ConstantBufferLayout* layouts = nullptr;
        uint32_t mask = 0;
        ShaderManager::getInstance().createProgram(path, nullptr, 0, {}, &program, &layoutCount, &layouts, &mask);
        return program;
    }

    // Draws the full-screen program into a cleared target and answers the pixels.
    std::vector<uint8_t> drawFullScreen(IProgramObject* program, uint32_t size)
    {
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, size, black);
        RasterizerDesc solid;
        solid.cullMode = 0;
        std::unique_ptr<IRasterizerState> rasterizer(mDevice->createRasterizerState(solid));
        RenderPassDesc desc("qisl full screen");
        desc.colourCount = 1;
        desc.colourAttachments[0].texture = target;
        desc.colourAttachments[0].loadAction = 1;
        mMain->setRenderTargets(&desc, 0, 0, 0, 0, int32_t(size), int32_t(size));
        ICommandBuffer* graphics = mMain;
        graphics->setProgram(program);
        graphics->setRasterizerState(rasterizer.get());
        graphics->setVertexBuffers(nullptr, 0, nullptr);
        graphics->draw(3, 0, PRIMITIVE_TRIANGLE_LIST);
        mMain->endRenderPass();
        std::vector<uint8_t> pixels(size_t(size) * size * 4, 0);
        EXPECT_TRUE(target->readBack(mMain, pixels.data(), 0, 0, 0));
        mDevice->releaseTexture(mMain, target);
        return pixels;
    }

    testutil::TempDir mDir;
    std::string mRoot;
    std::string mUserFolder;
    std::unique_ptr<NativeFileLoader> mLoader;
    std::unique_ptr<QislTranslator> mTranslator;
};

TEST_F(QislProgramDevice, FullScreenColourIsDrawnAndComesBackFromTheCacheFile)
{
    IProgramObject* program = createProgram("fullscreen.qsl");
    ASSERT_NE(program, nullptr) << mLog.all();
    EXPECT_EQ(mTranslator->translationCount.load(), 1u);
    std::vector<uint8_t> pixels = drawFullScreen(program, 16);
    for (uint32_t pixel : {0u, 7u * 16 + 9, 255u})
    {
        const uint8_t* p = &pixels[pixel * 4];
        EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{51, 102, 153, 255})) << "pixel " << pixel;
    }
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();

    // The archive file holds the compiled program: a second start builds nothing.
    ShaderManager& manager = ShaderManager::getInstance();
    ASSERT_TRUE(manager.getArchive()->write(manager.getArchivePath().c_str(), manager.getPreamble().c_str(), false));
    stopManager();
    startManager();
    const uint32_t builtBefore = manager.programsBuilt.load();
    IProgramObject* restored = createProgram("fullscreen.qsl");
    ASSERT_NE(restored, nullptr) << mLog.all();
    EXPECT_EQ(mTranslator->translationCount.load(), 0u);
    EXPECT_EQ(manager.programsBuilt.load(), builtBefore);
    pixels = drawFullScreen(restored, 16);
    EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 4), (std::vector<uint8_t>{51, 102, 153, 255}));
    drawFrame();
}

TEST_F(QislProgramDevice, ComputeProgramWritesItsGrid)
{
    IProgramObject* program = createProgram("grid.qsl");
    ASSERT_NE(program, nullptr) << mLog.all();
    ASSERT_EQ(program->getNumRWResources(), 1u);
    TextureObjectDesc desc;
    desc.width = desc.height = 4;
    desc.format = PF_BYTE_RGBA32;
    desc.flags = TEXTURE_FLAG_STORAGE;
    ITextureObject* texture = mDevice->createTexture(mMain, desc);
    ASSERT_NE(texture, nullptr);
    IComputeCommandBuffer* compute = mMain->getComputeCommandBuffer();
    ITextureObject* textures[1] = {texture};
    compute->setProgram(program);
    mMain->transitionResources(1, textures, 0, nullptr, 1, 0);
    compute->setRWTexture(program->getRWResourceSlot(0), texture, -1, 0);
    compute->dispatch(1, 1, 1);
    std::vector<uint8_t> pixels(4 * 4 * 4, 0);
    ASSERT_TRUE(texture->readBack(mMain, pixels.data(), 0, 0, 0));
    const uint8_t expected[][4] = {{0, 0, 255, 255}, {191, 0, 255, 255}, {0, 191, 255, 255}, {191, 191, 255, 255}};
    const uint32_t texels[] = {0, 3, 12, 15};
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_NEAR(pixels[texels[i] * 4 + c], expected[i][c], 1) << "texel " << texels[i] << " component " << c;
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
    mDevice->releaseTexture(mMain, texture);
    drawFrame();
}

// A refused program logs the translation's reason, then the manager's failure line.
TEST_F(QislProgramDevice, RefusedProgramsLogTheReasonBeforeTheManagersLine)
{
    struct Case
    {
        const char* file;
        const char* source;
        const char* reason;
    } cases[] = {
        {"fragment_only.qsl", "void main_fp() { setColorOutput(0, float4(1.0, 1.0, 1.0, 1.0)); }\n",
         "Error: missing main_vp function.\n"},
        {"all_three.qsl",
         "float4 main_vp() : QS_OUT_POSITION { return float4(0.0, 0.0, 0.0, 1.0); }\n"
         "void main_fp() { setColorOutput(0, float4(1.0, 1.0, 1.0, 1.0)); }\n"
         "QS_SYSTEM_THREADS_PER_GROUP = {1, 1, 1};\nvoid main_cp() { }\n",
         "Error: main_cp defined with main_fp or main_vp.\n"},
        {"unnamed_uniform.qsl",
         "uniform float4 tint;\n"
         "float4 main_vp() : QS_OUT_POSITION { return tint; }\n"
         "void main_fp() { setColorOutput(0, tint); }\n",
         "Error: global variable definition MUST have a Constant Buffer name attached ('tint')\n"},
    };
    for (const Case& c : cases)
    {
        writeShader(c.file, c.source);
        mLog.clear();
        EXPECT_EQ(createProgram(c.file), nullptr) << c.file;
        std::string expected = std::string(c.reason) + "Error: failed compiling shader '" + c.file + "'\n";
        EXPECT_TRUE(mLog.contains(expected)) << c.file << "\n" << mLog.all();
    }
    EXPECT_EQ(ShaderManager::getInstance().getArchive()->getNumShaders(), 0u);
}
} // namespace qisl_program_lavapipe_test
