#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/renderer/Texture.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace custom_shader_test
{
const char* const FIRST_VERSION = R"(<?xml version="1.0" encoding="utf-8"?>
<CustomShader version="5">
  <Groups>
    <Group name="alt" define="USE_ALT"/>
  </Groups>
  <Textures>
    <Texture name="detailMap" group="base"/>
    <Texture name="layers" arraySize="dynamic"/>
  </Textures>
  <Parameters>
    <Parameter name="colorScale" target="cs" type="float4" defaultValue="1 1 1 1"/>
    <Parameter name="uvOffset" target="uo" type="float2" defaultValue="0 0"/>
    <Parameter name="oldName" target="on" type="float" defaultValue="7"/>
    <Parameter name="altOnly" target="ao" type="float" defaultValue="3" group="alt"/>
  </Parameters>
  <Variations>
    <Variation name="ALT" groups="base alt"/>
  </Variations>
</CustomShader>
)";

// Parameters swapped and one renamed; a new texture array in front moves "layers" to slot 1.
const char* const SECOND_VERSION = R"(<?xml version="1.0" encoding="utf-8"?>
<CustomShader version="5">
  <Groups>
    <Group name="alt" define="USE_ALT"/>
  </Groups>
  <Textures>
    <Texture name="detailMap"/>
    <Texture name="masks" arraySize="2"/>
    <Texture name="layers" arraySize="dynamic"/>
  </Textures>
  <Parameters>
    <Parameter name="uvOffset" target="uo" type="float2" defaultValue="0 0"/>
    <Parameter name="colorScale" target="cs" type="float4" defaultValue="1 1 1 1"/>
    <Parameter name="newName" target="nn" type="float" defaultValue="9"/>
    <Parameter name="altOnly" target="ao" type="float" defaultValue="3" group="alt"/>
  </Parameters>
  <Variations>
    <Variation name="ALT" groups="base alt"/>
  </Variations>
</CustomShader>
)";

// The variation is gone.
const char* const THIRD_VERSION = R"(<CustomShader version="5">
  <Parameters>
    <Parameter name="colorScale" target="cs" type="float4" defaultValue="1 1 1 1"/>
    <Parameter name="uvOffset" target="uo" type="float2" defaultValue="0 0"/>
  </Parameters>
</CustomShader>
)";

template <typename T>
struct Held
{
    explicit Held(T* p) : object(p) {}
    ~Held()
    {
        if (object != nullptr)
            object->release();
    }
    T* operator->() const { return object; }
    T* object;
};

Texture* colourTexture(uint32_t id)
{
    const float colour[4] = {0.1f * static_cast<float>(id % 10), 0.0f, 0.0f, 1.0f};
    return MaterialManager::getInstance().getSingleColorTexture(colour, 100 + id, 1);
}

// A shader file in a folder that a file loader serves for the fixture's lifetime.
struct ShaderFile
{
    explicit ShaderFile(const char* text)
        : path(dir.file("shader.xml")), loader(new NativeFileLoader(0, dir.path().string().c_str()))
    {
        testutil::writeFileBytes(path, text);
        FileManager::getInstance().addFileLoader(loader);
    }
    ~ShaderFile()
    {
        FileManager::getInstance().removeFileLoader(loader);
        delete loader;
    }
    void rewrite(const char* text) { testutil::writeFileBytes(path, text); }
    testutil::TempDir dir;
    std::string path;
    NativeFileLoader* loader;
};

void expectValue(const QsMaterial* material, const CustomShader* shader, const char* name, float x)
{
    uint32_t slot = 0;
    ASSERT_TRUE(shader->getParameterIndex(material->getCustomShaderVariation(), name, slot)) << name;
    EXPECT_FLOAT_EQ(material->getCustomParameter(slot)[0], x) << name;
}
}


TEST(CustomShader, ReadsDeclarationsIntoVariations)
{
    custom_shader_test::ShaderFile file(custom_shader_test::FIRST_VERSION);
    CustomShader shader(file.path.c_str());
    ASSERT_TRUE(shader.load());
    ASSERT_EQ(shader.getNumVariations(), 2u);
    const CustomShader::Variation* base = shader.getVariation(0);
    EXPECT_EQ(base->parameters.size(), 3u);
    EXPECT_EQ(base->excludedParameters.count("altOnly"), 1u);
    const CustomShader::Variation* alt = shader.getVariation(1);
    EXPECT_EQ(alt->name, "ALT");
    EXPECT_EQ(alt->code, "#define USE_ALT\n");
    EXPECT_EQ(alt->parameters.size(), 4u);
    uint32_t slot = 0;
    EXPECT_TRUE(shader.getTextureArrayIndex(0, "layers", slot));
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(shader.getTextureArray(0, 0)->arraySize, CustomShader::DYNAMIC_ARRAY_SIZE);
    EXPECT_FALSE(shader.getParameterIndex(0, "altOnly", slot));
    EXPECT_FALSE(shader.getParameterIndex(5, "colorScale", slot));
    EXPECT_FLOAT_EQ(shader.getParameter(0, 2)->value[0], 7.0f);
    EXPECT_EQ(shader.getParameter(0, 1)->componentCount, 2u);
    // No LOD levels: alpha counts as ignored.
    EXPECT_TRUE(shader.isAlphaIgnoredInAllLods());
}

TEST(CustomShader, OutdatedVersionIsRefused)
{
    struct Case
    {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"<CustomShader version=\"4\"/>", "has version 4 . Please convert this file to version 5 .\n"},
        {"<CustomShader/>", "has version 0 . Please convert this file to version 5 .\n"},
    };
    for (const Case& c : cases)
    {
        custom_shader_test::ShaderFile file(c.text);
        testutil::CaptureLogSink log;
        CustomShader shader(file.path.c_str());
        EXPECT_FALSE(shader.load());
        EXPECT_TRUE(log.contains("Error: Out-dated custom shader. '" + file.path + "' " + c.message)) << log.all();
    }
}

TEST(CustomShader, CacheSharesOneShaderPerFileAndForgetsReleasedOnes)
{
    custom_shader_test::ShaderFile file(custom_shader_test::FIRST_VERSION);
    MaterialManager& manager = MaterialManager::getInstance();
    CustomShader* first = manager.loadCustomShader(file.path.c_str());
    CustomShader* second = manager.loadCustomShader(file.path.c_str());
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_EQ(first->getNumVariations(), 2u);

    std::string folder = file.dir.path().string() + "/";
    EngineServices::getInstance().programFolderPath = folder;
    CustomShader* relative = manager.loadCustomShader("shader.xml");
    CustomShader* prefixed = manager.loadCustomShader((folder + "shader.xml").c_str());
    EngineServices::getInstance().programFolderPath.clear();
    EXPECT_EQ(relative, prefixed);
    relative->release();
    prefixed->release();

    first->release();
    second->release();
    // The entry went with the shader, so the next request loads a live one.
    custom_shader_test::Held<CustomShader> reloaded(manager.loadCustomShader(file.path.c_str()));
    EXPECT_EQ(reloaded->getRefCount(), 1);
    EXPECT_EQ(reloaded->getNumVariations(), 2u);
}

TEST(CustomShader, RefreshCarriesMaterialValuesOverByName)
{
    custom_shader_test::ShaderFile file(custom_shader_test::FIRST_VERSION);
    MaterialManager& manager = MaterialManager::getInstance();
    custom_shader_test::Held<CustomShader> shader(manager.loadCustomShader(file.path.c_str()));

    std::vector<custom_shader_test::Held<Texture>> textures;
    textures.reserve(6);  // the holders must not be copied
    for (uint32_t i = 0; i < 6; ++i)
        textures.emplace_back(custom_shader_test::colourTexture(i));

    MaterialDesc desc;
    desc.customShader = shader.object;
    desc.customShaderVariation = 1;
    desc.customMapCount = 1;
    desc.customMaps[0] = textures[5].object;
    desc.customTextureArrayCount = 1;
    for (uint32_t i = 0; i < 5; ++i)
        desc.customTextureArrays[0].push_back(textures[i].object);
    desc.customParameterCount = 4;
    const float values[4][4] = {{2, 2, 2, 2}, {0.5f, 0.25f, 0, 0}, {11, 0, 0, 0}, {13, 0, 0, 0}};
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t k = 0; k < 4; ++k)
            desc.customParameters[p][k] = values[p][k];
    custom_shader_test::Held<QsMaterial> material(manager.getMaterial(desc));
    ASSERT_EQ(material->getNumCustomParameters(), 4u);
    EXPECT_EQ(material->getCustomTextureArray(0).size(), 5u);

    file.rewrite(custom_shader_test::SECOND_VERSION);
    std::vector<QsMaterial*> refreshed;
    manager.refreshCustomShaderMaterials(shader.object, refreshed);
    ASSERT_EQ(refreshed.size(), 1u);
    EXPECT_EQ(refreshed[0], material.object);
    EXPECT_EQ(material->getCustomShader(), shader.object);
    EXPECT_EQ(material->getCustomShaderVariation(), 1u);

    // The swapped parameters keep their values in their new slots.
    EXPECT_FLOAT_EQ(material->getCustomParameter(0)[0], 0.5f);
    EXPECT_FLOAT_EQ(material->getCustomParameter(0)[1], 0.25f);
    EXPECT_FLOAT_EQ(material->getCustomParameter(1)[0], 2.0f);
    custom_shader_test::expectValue(material.object, shader.object, "newName", 9.0f);
    custom_shader_test::expectValue(material.object, shader.object, "altOnly", 13.0f);

    uint32_t slot = 0;
    ASSERT_TRUE(shader->getTextureArrayIndex(1, "layers", slot));
    EXPECT_EQ(slot, 1u);
    ASSERT_EQ(material->getCustomTextureArray(slot).size(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(material->getCustomTextureArray(slot)[i], textures[i].object);
    EXPECT_EQ(material->getCustomTextureArray(0).size(), 2u);
    EXPECT_EQ(material->getCustomMap(0), textures[5].object);
    EXPECT_TRUE(material->areTexturesChanged());

    // A variation that disappeared falls back to the base, keeping the values it has by name.
    file.rewrite(custom_shader_test::THIRD_VERSION);
    refreshed.clear();
    manager.refreshCustomShaderMaterials(shader.object, refreshed);
    EXPECT_EQ(material->getCustomShaderVariation(), 0u);
    ASSERT_EQ(material->getNumCustomParameters(), 2u);
    custom_shader_test::expectValue(material.object, shader.object, "colorScale", 2.0f);
    custom_shader_test::expectValue(material.object, shader.object, "uvOffset", 0.5f);
    EXPECT_EQ(material->getNumCustomTextureArrays(), 0u);
    EXPECT_EQ(textures[0]->getRefCount(), 1);
}

TEST(CustomShader, LoadsRacingTheLastReleaseNeverSeeAFreedShader)
{
    custom_shader_test::ShaderFile file(custom_shader_test::THIRD_VERSION);
    MaterialManager& manager = MaterialManager::getInstance();
    auto churn = [&manager, &file] {
        for (int i = 0; i < 2000; ++i)
        {
            CustomShader* shader = manager.loadCustomShader(file.path.c_str());
            EXPECT_EQ(shader->getNumVariations(), 1u);
            shader->release();
        }
    };
    std::thread other(churn);
    churn();
    other.join();
}
