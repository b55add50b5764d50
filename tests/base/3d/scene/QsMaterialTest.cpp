#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/renderer/Texture.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace qs_material_test
{
const char* const SHADER = R"(<CustomShader version="5">
  <Groups><Group name="alt" define="USE_ALT"/></Groups>
  <Textures>
    <Texture name="detailMap"/>
    <Texture name="skyMap" type="cube" isOptional="true"/>
  </Textures>
  <Parameters>
    <Parameter name="colorScale" target="cs" type="float4" defaultValue="1 1 1 1"/>
    <Parameter name="blend" target="b" type="float" defaultValue="4"/>
    <Parameter name="altOnly" target="ao" type="float" defaultValue="3" group="alt"/>
  </Parameters>
  <Variations><Variation name="ALT" groups="base alt"/></Variations>
</CustomShader>
)";

// A loaded shader, released with the fixture.
class ShaderFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testutil::writeFileBytes(dir.file("material.xml"), SHADER);
        loader = new NativeFileLoader(0, dir.path().string().c_str());
        FileManager::getInstance().addFileLoader(loader);
        shader = MaterialManager::getInstance().loadCustomShader(dir.file("material.xml").c_str());
    }
    void TearDown() override
    {
        shader->release();
        FileManager::getInstance().removeFileLoader(loader);
        delete loader;
    }

    QsMaterial* material(uint32_t variation)
    {
        MaterialDesc desc;
        desc.customShader = shader;
        desc.customShaderVariation = variation;
        return MaterialManager::getInstance().getMaterial(desc);
    }

    testutil::TempDir dir;
    NativeFileLoader* loader = nullptr;
    CustomShader* shader = nullptr;
};
}

using QsMaterialWithShader = qs_material_test::ShaderFixture;

TEST_F(QsMaterialWithShader, PassHandlersGiveKeysPerHandlerAndVariationSwitchesTheirPrograms)
{
    shader->mPassHandlers = {{0, {5, 7}}, {0, {6, 8}}};
    QsMaterial* m = material(0);
    m->updateShaderVariation();
    for (uint32_t k : {0u, 1u, 2u})
    {
        EXPECT_EQ(m->getShaderKey(3 * k) >> 32, 5u) << k;
        EXPECT_EQ(m->getShaderKey(3 * k + 1) >> 32, 6u) << k;
        EXPECT_EQ(m->getShaderKey(3 * k + 2), 0u) << k;
    }
    uint64_t low = m->getShaderKey(3) & 0xFFFFFFFFull;
    m->setCustomShaderVariation(1, false);
    EXPECT_EQ(m->getShaderKey(3) >> 32, 7u);
    EXPECT_EQ(m->getShaderKey(4) >> 32, 8u);
    EXPECT_EQ(m->getShaderKey(3) & 0xFFFFFFFFull, low);
    EXPECT_EQ(m->getNumCustomParameters(), 3u);
    shader->mPassHandlers.clear();
    m->release();
}

TEST_F(QsMaterialWithShader, SwitchingVariationWithValuesKeepsThemByName)
{
    QsMaterial* m = material(0);
    const float scale[4] = {2, 2, 2, 2};
    uint32_t slot = 0;
    ASSERT_TRUE(shader->getParameterIndex(0, "colorScale", slot));
    m->setCustomParameter(slot, scale);
    m->setCustomShaderVariation(1, true);
    ASSERT_EQ(m->getNumCustomParameters(), 3u);
    ASSERT_TRUE(shader->getParameterIndex(1, "colorScale", slot));
    EXPECT_FLOAT_EQ(m->getCustomParameter(slot)[0], 2.0f);
    ASSERT_TRUE(shader->getParameterIndex(1, "altOnly", slot));
    EXPECT_FLOAT_EQ(m->getCustomParameter(slot)[0], 3.0f);
    // Without values the parameters start at zero.
    m->setCustomShaderVariation(0, false);
    EXPECT_FLOAT_EQ(m->getCustomParameter(0)[0], 0.0f);
    m->release();
}

TEST_F(QsMaterialWithShader, ValidationReplacesWrongAndMissingTexturesOnce)
{
    QsMaterial* m = material(0);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    Texture* flat = MaterialManager::getInstance().getSingleColorTexture(grey, 40, 1);
    uint32_t sky = 0;
    ASSERT_TRUE(shader->getTextureIndex(0, "skyMap", sky));
    m->setCustomMap(sky, flat);

    testutil::CaptureLogSink log;
    m->validateTextures(1);
    std::string name = m->getName();
    EXPECT_TRUE(log.contains("Warning: Texture 'gen_singleColorTexture_40_4286611584' has wrong type (2d instead of "
                             "cube) in '" + name + "' (" + shader->getFileName() + ").\n"))
        << log.all();
    EXPECT_TRUE(log.contains("Warning: Missing texture 'detailMap' in '" + name + "'"));
    ASSERT_NE(m->getCustomMap(sky), nullptr);
    EXPECT_EQ(m->getCustomMap(sky)->getTextureType(), Texture::TYPE_CUBE);
    EXPECT_NE(m->getCustomMap(0), nullptr);
    EXPECT_EQ(flat->getRefCount(), 1);
    EXPECT_NE(m->getTextureSetHash(0), 0u);

    log.clear();
    m->validateTextures(1);
    EXPECT_TRUE(log.all().empty());
    flat->release();
    m->release();
}

TEST_F(QsMaterialWithShader, ConstantAndTextureIndexWriters)
{
    const float white[4] = {1, 1, 1, 1};
    Texture* diffuse = MaterialManager::getInstance().getSingleColorTexture(white, 41, 1);
    diffuse->mBindlessIndex = 7;
    MaterialDesc desc;
    desc.diffuseMap = diffuse;
    desc.customShader = shader;
    desc.customParameterCount = 2;
    desc.customParameters[1][0] = 0.5f;
    desc.customParameters[1][1] = 9.0f;
    desc.shadingRate = 3;
    QsMaterial* m = MaterialManager::getInstance().getMaterial(desc);

    MaterialShaderLayout layout;
    layout.surfaceConstants = 0;
    layout.shadingRate = 6;
    layout.parameters[1] = 8;
    layout.parameterComponents[1] = 1;
    layout.standardMapIndices[0] = 2;
    layout.standardMapIndices[1] = 3;
    layout.customMapIndices[0] = 0;
    MaterialConstantContext context;
    float buffer[12];
    std::fill(std::begin(buffer), std::end(buffer), -1.0f);
    m->writeMaterialConstants(buffer, layout, context);
    EXPECT_FLOAT_EQ(buffer[0], 0.035f);
    EXPECT_FLOAT_EQ(buffer[1], 0.04f);
    EXPECT_FLOAT_EQ(buffer[5], 0.5f);
    int32_t rate = 0;
    std::memcpy(&rate, &buffer[6], sizeof(rate));
    EXPECT_EQ(rate, 3);
    EXPECT_FLOAT_EQ(buffer[8], 0.5f);
    EXPECT_FLOAT_EQ(buffer[9], -1.0f);  // one component only

    uint32_t indices[4] = {99, 99, 99, 99};
    m->fillTextureIndices(indices, layout);
    EXPECT_EQ(indices[2], 7u);
    EXPECT_EQ(indices[3], 0u);
    EXPECT_EQ(indices[0], 0u);  // empty custom map
    layout.customMapBindings[0] = 1;
    EXPECT_FALSE(m->bindCustomMaps(nullptr, layout));

    TransformGroup root("root");
    QsShape* shape = new QsShape("shape", nullptr);
    root.insertChild(shape, Node::APPEND);
    shape->setTranslation(Vector3(5.0f, 6.0f, 7.0f));
    layout.worldMatrix = 0;
    context.cameraPosition[0] = context.cameraPosition[1] = context.cameraPosition[2] = 1.0f;
    layout.previousWorldMatrix = MaterialShaderLayout::NO_SLOT;
    layout.instanceValues[2] = 11;
    writeInstanceConstants(buffer, layout, shape, context, 1, 2, -3);
    EXPECT_FLOAT_EQ(buffer[0], 1.0f);
    EXPECT_FLOAT_EQ(buffer[3], 4.0f);
    EXPECT_FLOAT_EQ(buffer[7], 5.0f);
    EXPECT_FLOAT_EQ(buffer[5], 1.0f);
    int32_t c = 0;
    std::memcpy(&c, &buffer[11], sizeof(c));
    EXPECT_EQ(c, -3);
    layout.worldMatrix = MaterialShaderLayout::NO_SLOT;
    layout.previousWorldMatrix = 0;
    layout.instanceValues[2] = MaterialShaderLayout::NO_SLOT;
    writeInstanceConstants(buffer, layout, shape, context, 1, 2, 3);
    EXPECT_FLOAT_EQ(buffer[0], 1.0f);
    EXPECT_FLOAT_EQ(buffer[3], -1.0f);
    m->release();
    diffuse->mBindlessIndex = -1;
    diffuse->release();
}
