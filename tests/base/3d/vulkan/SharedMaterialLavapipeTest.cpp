// The material shader drawn on lavapipe: a lit, textured, normal-mapped cube in the compact vertex
// encoding, compiled for the key of such a material with its source assembled as the material
// shader cache does (the preamble, the key's defines, the ubershader), compared with a reference
// image; and the same cube alpha-tested with a texture whose left half is transparent.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WindowedDevice.h"
#include "support/SharedShaderCompile.h"
#include "base/2d/PixelFormat.h"
#include "base/3d/scene/VertexEncoding.h"
#include "base/3d/vulkan/IRenderBuffers.h"
#include "base/3d/vulkan/IShaderCreator.h"

namespace shared_material_test
{
constexpr uint32_t SIZE = 96;

// The material cache's preamble after the target prefix, then the key's defines in its order.
std::string materialSource(bool alphaTested)
{
    std::string text = "\n#define GPU_PROFILE_LOW 0\n#define GPU_PROFILE_MEDIUM 1\n#define GPU_PROFILE_HIGH 2"
                       "\n#define GPU_PROFILE_VERY_HIGH 3\n#define GEOMETRY_DEFAULT 0\n#define GEOMETRY_FOLIAGE 1"
                       "\n#define GEOMETRY_TERRAIN 2\n#define GEOMETRY_TERRAIN_DETAIL 3\n#define GEOMETRY_PARTICLE_SYSTEM 4"
                       "\n#define GEOMETRY_FILL_PLANE 5\n#define GEOMETRY_TYRE_TRACK 6\n#define EVAL(a) #eval a"
                       "\n#define CONCAT #1#2\n#define QS_LIGHTLIST_BITMASK_GRID\n#define QS_USE_DIFFUSE_SH\n";
    text += alphaTested ? "// shaderHash = 00000000.00000416-00000000.00000200" :
                          "// shaderHash = 00000000.00000414-00000000.00000200";
    text += "\n#define NUM_DIRECTIONAL_LIGHTS 1\n#define NUM_DIRECTIONAL_LIGHTS_SHADOW 0\n#define LIGHTING";
    if (alphaTested)
        text += "\n#define ALPHA_TESTED";
    text += "\n#define ALBEDO_MAP\n#define NORMAL_MAP\n#define GEOMETRY_TYPE 0\n#define GPU_PROFILE 0"
            "\n#define NUM_SHADOW_MAP_SAMPLES 4\n#define USE_BINDLESS_TEXTURE\n";
    return text;
}

// One vertex of the compact encoding: int16 position (w unused), packed frame, int16 UV.
struct CompactVertex
{
    int16_t position[4];
    int16_t frame[4];
    int16_t uv[2];
};

struct Vec3
{
    float x, y, z;
};

Vec3 rotate(const Vec3& v, float yaw, float pitch)
{
    Vec3 a = {v.x * std::cos(yaw) + v.z * std::sin(yaw), v.y, -v.x * std::sin(yaw) + v.z * std::cos(yaw)};
    return {a.x, a.y * std::cos(pitch) - a.z * std::sin(pitch), a.y * std::sin(pitch) + a.z * std::cos(pitch)};
}

const float YAW = 0.6f, PITCH = 0.45f, DISTANCE = 5.0f;

// The faces that look towards the camera at the origin (the others are left out, so no depth
// buffer is needed), two triangles each, corners at +-1 quantised by 16384.
std::vector<CompactVertex> visibleCube()
{
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const Vec3 tangents[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
    std::vector<CompactVertex> out;
    for (uint32_t f = 0; f < 6; ++f)
    {
        Vec3 n = normals[f], t = tangents[f];
        Vec3 b = {n.y * t.z - n.z * t.y, n.z * t.x - n.x * t.z, n.x * t.y - n.y * t.x};
        Vec3 worldNormal = rotate(n, YAW, PITCH);
        Vec3 centre = rotate(n, YAW, PITCH);
        Vec3 toCamera = {-centre.x, -centre.y, -(centre.z + DISTANCE)};
        if (worldNormal.x * toCamera.x + worldNormal.y * toCamera.y + worldNormal.z * toCamera.z <= 0.0f)
            continue;
        const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners)
        {
            Vec3 p = {n.x + t.x * c[0] + b.x * c[1], n.y + t.y * c[0] + b.y * c[1], n.z + t.z * c[0] + b.z * c[1]};
            CompactVertex v = {};
            v.position[0] = int16_t(p.x * 16384.0f);
            v.position[1] = int16_t(p.y * 16384.0f);
            v.position[2] = int16_t(p.z * 16384.0f);
            float normal[3] = {n.x, n.y, n.z};
            float tangent[4] = {t.x, t.y, t.z, 1.0f};
            packTangentFrame(normal, tangent, v.frame);
            // u runs along the tangent, v down the bitangent.
            float uv[2] = {c[0] * 0.5f + 0.5f, 0.5f - c[1] * 0.5f};
            packTexCoords(uv, 1.0f, v.uv);
            out.push_back(v);
        }
    }
    return out;
}

std::vector<uint8_t> readPpm(const std::filesystem::path& path, uint32_t& width, uint32_t& height)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    uint32_t maxValue = 0;
    in >> magic >> width >> height >> maxValue;
    in.get();
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), std::streamsize(rgb.size()));
    if (magic != "P6" || !in)
        rgb.clear();
    return rgb;
}

void writePpm(const std::filesystem::path& path, const std::vector<uint8_t>& rgba, uint32_t size)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << size << " " << size << "\n255\n";
    for (size_t i = 0; i < rgba.size(); i += 4)
        out.write(reinterpret_cast<const char*>(&rgba[i]), 3);
}
} // namespace shared_material_test

class SharedMaterialDevice : public testutil::WindowedDevice
{
protected:
    void TearDown() override
    {
        // Shaders and buffers belong to the device and go before it.
        mShaders.clear();
        mBuffers.clear();
        testutil::WindowedDevice::TearDown();
    }

    std::unique_ptr<IProgramObject> materialProgram(bool alphaTested)
    {
        SharedShaderCompiler compiler;
        std::vector<CompiledStage> stages;
        std::string error;
        EXPECT_TRUE(compiler.compile("ubershader.qsl", shared_material_test::materialSource(alphaTested), stages,
                                     error, false))
            << error;
        if (stages.size() != 2)
            return nullptr;
        ProgramDesc desc;
        for (const CompiledStage& stage : stages)
        {
            CompiledShaderBlob blob;
            EXPECT_TRUE(mDevice->getShaderCompiler()->compile({stage.text.c_str(), stage.stage}, blob))
                << mLog.all() << stage.text;
            mShaders.emplace_back(mDevice->getShaderCreator()->createShaderObject(&blob));
            delete[] blob.data;
            (stage.stage == SHADER_STAGE_VERTEX ? desc.vertexShader : desc.pixelShader) = mShaders.back().get();
        }
        return std::unique_ptr<IProgramObject>(mDevice->getShaderCreator()->createProgram(desc));
    }

    IConstantBuffer* constants(const std::vector<float>& values)
    {
        ConstantBufferDesc desc;
        desc.size = uint32_t(values.size() * 4);
        desc.initialData = values.data();
        mBuffers.emplace_back(mDevice->createConstantBuffer(mMain, desc));
        return mBuffers.back().get();
    }

    ITextureObject* texture(uint32_t size, const std::vector<uint8_t>& rgba)
    {
        TextureObjectDesc desc;
        desc.width = desc.height = size;
        desc.format = PF_BYTE_RGBA32;
        desc.initialData = rgba.data();
        return mDevice->createTexture(mMain, desc);
    }

    // Draws the cube with the material of the key into a SIZE x SIZE target cleared to blue.
    std::vector<uint8_t> drawCube(bool alphaTested)
    {
        using namespace shared_material_test;
        std::unique_ptr<IProgramObject> program = materialProgram(alphaTested);
        EXPECT_NE(program, nullptr) << mLog.all();
        if (program == nullptr)
            return {};

        // RenderArgParameters: viewProjMatrix (clip = M x position, rows as stored), then the
        // ambient light as the constant band of the diffuse harmonics.
        std::vector<float> renderArgs(1024 / 4, 0.0f);
        const float f = 1.5f;
        const float viewProj[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 1, 0};
        std::memcpy(renderArgs.data(), viewProj, sizeof(viewProj));
        for (uint32_t channel = 0; channel < 3; ++channel)
            renderArgs[336 / 4 + channel * 4] = 0.25f;
        // DefaultGeometryParameters: positionOffset, positionScale, uvScale.
        std::vector<float> geometry = {0, 0, 0, 1.0f / 16384.0f, 1.0f, 0, 0, 0};
        std::vector<float> material = {0.0f, 0.04f, 0, 0, 0, 0, 0, 0};
        // PerInstanceParameters: the rotation and the distance as three rows.
        Vec3 ex = rotate({1, 0, 0}, YAW, PITCH), ey = rotate({0, 1, 0}, YAW, PITCH), ez = rotate({0, 0, 1}, YAW, PITCH);
        std::vector<float> instance = {ex.x, ey.x, ez.x, 0, ex.y, ey.y, ez.y, 0, ex.z, ey.z, ez.z, DISTANCE};
        std::vector<float> lights(64, 0.0f);
        float lx = -0.4f, ly = 0.6f, lz = -0.7f, length = std::sqrt(lx * lx + ly * ly + lz * lz);
        lights[0] = lx / length;
        lights[1] = ly / length;
        lights[2] = lz / length;
        lights[32] = lights[33] = lights[34] = 0.9f;
        IConstantBuffer* buffers[5] = {constants(renderArgs), constants(geometry), constants(material),
                                       constants(instance), constants(lights)};

        // Albedo: a 4 x 4 checker of orange and teal; with alpha testing the left half is
        // transparent red. Normals: bumps tilted left and right in alternating columns.
        std::vector<uint8_t> albedo, normals;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
            {
                bool odd = ((x / 2) + (y / 2)) % 2 == 1;
                if (alphaTested && x < 4)
                    albedo.insert(albedo.end(), {255, 0, 0, 0});
                else if (odd)
                    albedo.insert(albedo.end(), {230, 140, 40, 255});
                else
                    albedo.insert(albedo.end(), {40, 170, 160, 255});
                normals.insert(normals.end(), {uint8_t(x % 2 == 0 ? 90 : 166), 128, 240, 255});
            }
        ITextureObject* baseMap = texture(8, albedo);
        ITextureObject* normalMap = texture(8, normals);
        SamplerDesc point;
        point.addressU = point.addressV = point.addressW = 2;
        std::unique_ptr<ISamplerObject> sampler(mDevice->createSamplerObject(point));

        std::vector<CompactVertex> cube = visibleCube();
        VertexBufferDesc vertexDesc;
        vertexDesc.size = uint32_t(cube.size() * sizeof(CompactVertex));
        vertexDesc.initialData = cube.data();
        std::unique_ptr<IVertexBuffer> vertices(mDevice->createVertexBuffer(mMain, vertexDesc));
        IVertexBuffer* stream = vertices.get();
        VertexDeclarationDesc declaration;
        declaration.streamCount = 1;
        declaration.attributeFormat[0] = VertexFormatCode::SINT16X4;
        declaration.attributeFormat[2] = VertexFormatCode::SNORM16X4;
        declaration.attributeFormat[5] = VertexFormatCode::SNORM16X2;
        std::unique_ptr<IVertexDeclaration> layout(mDevice->createVertexDeclaration(declaration));
        RasterizerDesc solid;
        solid.cullMode = 0;
        std::unique_ptr<IRasterizerState> rasterizer(mDevice->createRasterizerState(solid));

        const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        ITextureObject* target = createRenderTarget(PF_BYTE_RGBA32, SIZE, blue);
        std::vector<ITextureObject*> others;
        RenderPassDesc pass("material cube");
        pass.colourCount = 4;
        pass.colourAttachments[0].texture = target;
        pass.colourAttachments[0].loadAction = 1;
        for (uint32_t i = 1; i < 4; ++i)
        {
            others.push_back(createRenderTarget(PF_BYTE_RGBA32, SIZE));
            pass.colourAttachments[i].texture = others.back();
            pass.colourAttachments[i].loadAction = 1;
        }
        mMain->setRenderTargets(&pass, 0, 0, 0, 0, int32_t(SIZE), int32_t(SIZE));
        ICommandBuffer* gfx = mMain;
        gfx->setProgram(program.get());
        gfx->setRasterizerState(rasterizer.get());
        for (uint32_t i = 0; i < 5; ++i)
            gfx->setConstantBuffer(i, buffers[i]);
        for (uint32_t i = 0; i < program->getNumResources(); ++i)
        {
            std::string name = program->getResourceName(i);
            gfx->setTexture(program->getResourceSlot(i), name == "baseMap" ? baseMap : normalMap);
        }
        for (uint32_t i = 0; i < program->getNumSamplers(); ++i)
            gfx->setSampler(program->getSamplerSlot(i), sampler.get());
        gfx->setVertexBuffers(&stream, 1, layout.get());
        gfx->draw(uint32_t(cube.size()), 0, PRIMITIVE_TRIANGLE_LIST);
        mMain->endRenderPass();
        std::vector<uint8_t> pixels(SIZE * SIZE * 4, 0);
        EXPECT_TRUE(target->readBack(mMain, pixels.data(), 0, 0, 0));
        mDevice->releaseTexture(mMain, baseMap);
        mDevice->releaseTexture(mMain, normalMap);
        mDevice->releaseTexture(mMain, target);
        for (ITextureObject* other : others)
            mDevice->releaseTexture(mMain, other);
        drawFrame();
        return pixels;
    }

    std::vector<std::unique_ptr<IShaderObject>> mShaders;
    std::vector<std::unique_ptr<IConstantBuffer>> mBuffers;
};

// Within 6 levels per channel on all but 1 % of the pixels (rasterisation may move an edge pixel).
// VANTOR_WRITE_REFERENCE=1 writes the image as the new reference instead.
TEST_F(SharedMaterialDevice, LitNormalMappedCubeMatchesTheReference)
{
    using namespace shared_material_test;
    std::vector<uint8_t> pixels = drawCube(false);
    ASSERT_EQ(pixels.size(), size_t(SIZE) * SIZE * 4);
    std::filesystem::path reference = std::filesystem::path(__FILE__).parent_path() / "data" / "litCube.ppm";
    if (std::getenv("VANTOR_WRITE_REFERENCE") != nullptr)
    {
        std::filesystem::create_directories(reference.parent_path());
        writePpm(reference, pixels, SIZE);
    }
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> expected = readPpm(reference, width, height);
    ASSERT_EQ(width, SIZE);
    ASSERT_EQ(height, SIZE);
    ASSERT_EQ(expected.size(), size_t(SIZE) * SIZE * 3);
    uint32_t differing = 0;
    for (uint32_t i = 0; i < SIZE * SIZE; ++i)
        for (uint32_t c = 0; c < 3; ++c)
            if (std::abs(int(pixels[i * 4 + c]) - int(expected[i * 3 + c])) > 6)
            {
                ++differing;
                break;
            }
    EXPECT_LE(differing, SIZE * SIZE / 100);
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
}

// The transparent half of the texture is cut away: the cube covers about half as many pixels and
// none of them shows the transparent texels' red.
TEST_F(SharedMaterialDevice, AlphaTestedCubeShowsTheBackgroundWhereTheTextureIsTransparent)
{
    using namespace shared_material_test;
    std::vector<uint8_t> opaque = drawCube(false);
    std::vector<uint8_t> tested = drawCube(true);
    ASSERT_EQ(opaque.size(), size_t(SIZE) * SIZE * 4);
    ASSERT_EQ(tested.size(), opaque.size());
    auto background = [](const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 255; };
    uint32_t opaqueCovered = 0, testedCovered = 0, red = 0, newlyCovered = 0;
    for (uint32_t i = 0; i < SIZE * SIZE; ++i)
    {
        const uint8_t* a = &opaque[i * 4];
        const uint8_t* b = &tested[i * 4];
        opaqueCovered += background(a) ? 0 : 1;
        testedCovered += background(b) ? 0 : 1;
        newlyCovered += background(a) && !background(b) ? 1 : 0;
        red += !background(b) && b[0] > 100 && b[1] < 40 && b[2] < 40 ? 1 : 0;
    }
    EXPECT_GT(opaqueCovered, SIZE * SIZE / 10);
    EXPECT_GT(testedCovered, opaqueCovered * 3 / 10);
    EXPECT_LT(testedCovered, opaqueCovered * 7 / 10);
    EXPECT_EQ(newlyCovered, 0u);
    EXPECT_EQ(red, 0u);
    EXPECT_FALSE(mLog.contains("Error")) << mLog.all();
}
