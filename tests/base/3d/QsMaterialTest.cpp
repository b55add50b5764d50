#include <gtest/gtest.h>

#include <string>

#include "base/3d/CustomShader.h"
#include "base/3d/MaterialManager.h"
#include "base/3d/QsMaterial.h"
#include "base/3d/Texture.h"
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
