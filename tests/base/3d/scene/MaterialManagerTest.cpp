#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/renderer/Texture.h"

namespace material_manager_test
{
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Holds the reference a manager call returned.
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

SingleColorTexture* colourTexture(float r, float g, float b, float a, uint32_t id)
{
    const float colour[4] = {r, g, b, a};
    return MaterialManager::getInstance().getSingleColorTexture(colour, id, 1);
}
}


TEST(MaterialManager, DescriptionsDifferingOnlyInNameShareOneMaterial)
{
    MaterialManager& manager = MaterialManager::getInstance();
    MaterialDesc a;
    a.name = "Bark";
    a.bumpDepth = 0.5f;
    MaterialDesc b = a;
    b.name = "Wood";
    b.registerEntity = 0;
    material_manager_test::Held<QsMaterial> first(manager.getMaterial(a));
    material_manager_test::Held<QsMaterial> second(manager.getMaterial(b));
    EXPECT_EQ(first.object, second.object);
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_STREQ(first->getName(), "Bark");

    MaterialDesc c = a;
    c.bumpDepth = 0.25f;
    material_manager_test::Held<QsMaterial> third(manager.getMaterial(c));
    EXPECT_NE(third.object, first.object);
    EXPECT_EQ(third->getRefCount(), 1);
}

TEST(MaterialManager, KeyComparesCustomDataOnlyWithTheSameCustomShader)
{
    auto* shader = reinterpret_cast<CustomShader*>(uintptr_t(0x1000));
    auto equal = [](const MaterialDesc& x, const MaterialDesc& y) { return !(x < y) && !(y < x); };
    struct Case
    {
        const char* what;
        void (*edit)(MaterialDesc&, MaterialDesc&, CustomShader*);
        bool same;
    };
    const Case cases[] = {
        {"parameters without a shader",
         [](MaterialDesc& x, MaterialDesc& y, CustomShader*) {
             x.customParameterCount = y.customParameterCount = 1;
             x.customParameters[0][0] = 1.0f;
         },
         true},
        {"parameters with a shader",
         [](MaterialDesc& x, MaterialDesc& y, CustomShader* s) {
             x.customShader = y.customShader = s;
             x.customParameterCount = y.customParameterCount = 1;
             x.customParameters[0][0] = 1.0f;
         },
         false},
        {"parameter counts 3 and 2",
         [](MaterialDesc& x, MaterialDesc& y, CustomShader* s) {
             x.customShader = y.customShader = s;
             x.customParameterCount = 3;
             y.customParameterCount = 2;
         },
         false},
        {"SSR refraction flag and register flag",
         [](MaterialDesc& x, MaterialDesc&, CustomShader*) {
             x.refractionWithSSRData = 1;
             x.registerEntity = 0;
         },
         true},
        {"shading rate", [](MaterialDesc& x, MaterialDesc&, CustomShader*) { x.shadingRate = 3; }, false},
        {"array lengths",
         [](MaterialDesc& x, MaterialDesc& y, CustomShader* s) {
             x.customShader = y.customShader = s;
             x.customTextureArrayCount = y.customTextureArrayCount = 1;
             x.customTextureArrays[0].push_back(nullptr);
         },
         false},
    };
    for (const Case& c : cases)
    {
        MaterialDesc x, y;
        c.edit(x, y, shader);
        EXPECT_EQ(equal(x, y), c.same) << c.what;
    }
}

TEST(MaterialManager, SingleColourTexturesAreNamedByIdAndColour)
{
    struct Case
    {
        float colour[4];
        uint32_t id;
        const char* name;
        bool alpha;
    };
    const Case cases[] = {
        {{1.0f, 0.0f, 0.0f, 1.0f}, 7, "gen_singleColorTexture_7_4278190335", false},
        {{1.0f, 0.0f, 0.0f, 0.5f}, 7, "gen_singleColorTexture_7_2147483903", true},
        {{1.7f, -0.2f, 0.0f, 1.0f}, 8, "gen_singleColorTexture_8_4278190335", false},
    };
    for (const Case& c : cases)
    {
        material_manager_test::Held<SingleColorTexture> texture(MaterialManager::getInstance().getSingleColorTexture(c.colour, c.id, 1));
        ASSERT_NE(texture.object, nullptr);
        EXPECT_EQ(texture->getName(), c.name);
        EXPECT_EQ(texture->hasAlpha(), c.alpha) << c.name;
        EXPECT_NE(texture->getFlags() & Texture::FLAG_SINGLE_COLOR, 0);
        EXPECT_EQ(texture->mKind, SingleColorTexture::KIND_SINGLE_COLOR);
        EXPECT_EQ(texture->getStreamingState(), Streamable::STATE_LOADED);
    }
    material_manager_test::Held<SingleColorTexture> first(material_manager_test::colourTexture(0.25f, 0.5f, 0.75f, 1.0f, 3));
    material_manager_test::Held<SingleColorTexture> second(material_manager_test::colourTexture(0.25f, 0.5f, 0.75f, 1.0f, 3));
    EXPECT_EQ(first.object, second.object);
    EXPECT_EQ(first->getRefCount(), 2);
    EXPECT_FLOAT_EQ(first->mColour[1], 128 * 0.003921569f);
}

TEST(MaterialManager, DefaultMaterialsUseWhiteTextures)
{
    MaterialManager& manager = MaterialManager::getInstance();
    uint32_t shared = manager.getNumSharedMaterials();
    material_manager_test::Held<QsMaterial> material(manager.getDefaultMaterial());
    material_manager_test::Held<QsMaterial> again(manager.getDefaultMaterial());
    EXPECT_EQ(material.object, again.object);
    ASSERT_NE(material->getDiffuseMap(), nullptr);
    EXPECT_EQ(material->getDiffuseMap()->getName(), "gen_singleColorTexture_0_4294967295");
    material_manager_test::Held<QsMaterial> spline(manager.getDefaultSplineMaterial(1));
    EXPECT_STREQ(spline->getName(), "Default Spline Material");
    EXPECT_EQ(spline->getDiffuseMap(), nullptr);
    EXPECT_EQ(spline->getEmissiveMap(), material->getDiffuseMap());
    EXPECT_EQ(manager.getNumSharedMaterials(), shared);
}

TEST(MaterialManager, UpdateMaterialKeyOntoAnotherMaterialsKey)
{
    MaterialManager& manager = MaterialManager::getInstance();
    MaterialDesc a;
    a.reflectionScaling = 0.125f;
    MaterialDesc b;
    b.reflectionScaling = 0.375f;
    material_manager_test::Held<QsMaterial> first(manager.getMaterial(a));
    material_manager_test::Held<QsMaterial> second(manager.getMaterial(b));

    QsMaterial* out = reinterpret_cast<QsMaterial*>(uintptr_t(1));
    EXPECT_FALSE(manager.updateMaterialKey(first.object, b, MaterialManager::KEY_MODE_KEEP, &out));
    EXPECT_EQ(out, second.object);
    {
        material_manager_test::Held<QsMaterial> lookup(manager.getMaterial(b));
        EXPECT_EQ(lookup.object, second.object);
    }
    EXPECT_TRUE(manager.updateMaterialKey(first.object, b, MaterialManager::KEY_MODE_TAKE_OVER, &out));
    {
        material_manager_test::Held<QsMaterial> lookup(manager.getMaterial(b));
        EXPECT_EQ(lookup.object, first.object);
        // The old key of first is free again.
        material_manager_test::Held<QsMaterial> fresh(manager.getMaterial(a));
        EXPECT_NE(fresh.object, first.object);
    }
    EXPECT_TRUE(manager.updateMaterialKey(first.object, b, MaterialManager::KEY_MODE_UNSHARE, nullptr));
    material_manager_test::Held<QsMaterial> fresh(manager.getMaterial(b));
    EXPECT_NE(fresh.object, first.object);
    EXPECT_NE(fresh.object, second.object);
}

TEST(MaterialManager, LastReleaseTakesTheMaterialOutOfTheCache)
{
    MaterialManager& manager = MaterialManager::getInstance();
    uint32_t before = manager.getNumSharedMaterials();
    MaterialDesc desc;
    desc.refractiveIndex = 1.25f;
    QsMaterial* material = manager.getMaterial(desc);
    EXPECT_EQ(manager.getNumSharedMaterials(), before + 1);
    material->release();
    EXPECT_EQ(manager.getNumSharedMaterials(), before);
    EXPECT_FALSE(manager.updateMaterialKey(material, desc, MaterialManager::KEY_MODE_KEEP, nullptr));
}

TEST(QsMaterial, SurfaceConstantsAndShaderKeys)
{
    MaterialManager& manager = MaterialManager::getInstance();
    struct Case
    {
        float refractiveIndex;
        float f0;
    };
    for (Case c : {Case{1.5f, 0.04f}, Case{-1.0f, 0.0f}})
    {
        MaterialDesc desc;
        desc.refractiveIndex = c.refractiveIndex;
        material_manager_test::Held<QsMaterial> material(manager.getMaterial(desc));
        EXPECT_NEAR(material->getF0(), c.f0, 1e-7f);
    }

    material_manager_test::Held<SingleColorTexture> cutout(material_manager_test::colourTexture(1.0f, 1.0f, 1.0f, 0.5f, 11));
    MaterialDesc desc;
    desc.diffuseMap = cutout.object;
    material_manager_test::Held<QsMaterial> material(manager.getMaterial(desc));
    EXPECT_TRUE(material->isAlphaTested());
    uint64_t shadow = material->getShaderKey(0);
    EXPECT_EQ(shadow & 0x3, 0x2u);           // alpha test, no blend
    EXPECT_NE(shadow & 0x4, 0u);             // diffuse kept for the cut-out shadow
    EXPECT_NE(shadow & (1u << 11), 0u);      // shadow pass
    EXPECT_NE(shadow & (1u << 13), 0u);      // valid key
    EXPECT_EQ(material->getShaderKey(3 * 3), 0u);  // no alpha-blending key
    EXPECT_NE(material->getShaderKey(2 * 3) & (1u << 10), 0u);

    desc.shadowCastingOff = 1;
    material_manager_test::Held<QsMaterial> noShadow(manager.getMaterial(desc));
    EXPECT_EQ(noShadow->getShaderKey(0), 0u);
    EXPECT_NE(noShadow->getShaderKey(3), 0u);
    EXPECT_EQ(noShadow->getRequiredVertexAttributes(), 0x25u);
}

TEST(MaterialManager, RequestsRacingTheLastReleaseKeepTheMaterialUsable)
{
    MaterialManager& manager = MaterialManager::getInstance();
    uint32_t before = manager.getNumSharedMaterials();
    MaterialDesc desc;
    desc.refractionCoefficient = 0.75f;
    auto churn = [&manager, &desc] {
        for (int i = 0; i < 20000; ++i)
        {
            QsMaterial* material = manager.getMaterial(desc);
            // A material handed out must be alive and keyed as asked.
            EXPECT_GE(material->getRefCount(), 1);
            material->release();
        }
    };
    std::thread other(churn);
    churn();
    other.join();
    EXPECT_EQ(manager.getNumSharedMaterials(), before);
}
