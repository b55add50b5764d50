#include <gtest/gtest.h>

#include <memory>

#include "base/audio/NullAudioDevice.h"
#include "base/audio/SampleChunk.h"
#include "base/3d/densitymap/DensityMap.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Resource.h"
#include "base/misc/ResourceManager.h"
#include "engine/app/EngineResourceLoaders.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace engine_resource_loaders_test_detail
{
// A loader that is already in place before the engine's own.
class FirstLoader : public ResourceLoader
{
public:
    using ResourceLoader::ResourceLoader;
    Resource* create(const char*, const ResourceDesc*) override { return nullptr; }
};
} // namespace engine_resource_loaders_test_detail

TEST(EngineResourceLoaders, RegistersEveryEngineTypeAndKeepsAnEarlierLoader)
{
    ResourceManager manager;
    auto* first = new engine_resource_loaders_test_detail::FirstLoader(Resource::TYPE_SAMPLE_CHUNK);
    manager.registerLoader(first);
    registerEngineResourceLoaders(manager);
    for (int32_t typeId : {Resource::TYPE_SCRIPT, Resource::TYPE_DENSITY_MAP, Resource::TYPE_TEXTURE,
                           Resource::TYPE_LOOP_SYNTHESIS, Resource::TYPE_IES_PROFILE,
                           Resource::TYPE_FACIAL_EXPRESSION, Resource::TYPE_FACIAL_ACTION_UNIT})
    {
        ResourceLoader* loader = manager.getLoader(typeId);
        ASSERT_NE(loader, nullptr) << typeId;
        EXPECT_EQ(loader->getTypeId(), typeId);
    }
    EXPECT_EQ(manager.getLoader(Resource::TYPE_SAMPLE_CHUNK), first);

    // Registering again changes nothing.
    ResourceLoader* densityLoader = manager.getLoader(Resource::TYPE_DENSITY_MAP);
    registerEngineResourceLoaders(manager);
    EXPECT_EQ(manager.getLoader(Resource::TYPE_DENSITY_MAP), densityLoader);
}

TEST(EngineResourceLoaders, CreatedResourcesCarryNameTypeAndDescription)
{
    ResourceManager manager;
    registerEngineResourceLoaders(manager);
    DensityMapDesc desc;
    desc.numChannels = 4;
    desc.numTypeIndexChannels = 2;
    desc.compressionRangeCount = 2;
    desc.compressionRangeStarts[0] = 2;
    Resource* resource = manager.getLoader(Resource::TYPE_DENSITY_MAP)->create("maps/grass.qdm", &desc);
    auto* map = dynamic_cast<DensityMap*>(resource);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->getName(), "maps/grass.qdm");
    EXPECT_EQ(map->getTypeId(), Resource::TYPE_DENSITY_MAP);
    EXPECT_EQ(map->getNumChannels(), 4u);
    EXPECT_EQ(map->getNumTypeIndexChannels(), 2u);
    EXPECT_EQ(map->getNumCompressionRanges(), 2u);
    delete resource;

    // Names with backslashes or ".." are cleaned before the lookup.
    std::string out;
    EXPECT_TRUE(manager.getLoader(Resource::TYPE_DENSITY_MAP)->normalizeName("maps\\grass.png", nullptr, out));
    EXPECT_EQ(out, "maps/grass.png");
    EXPECT_FALSE(manager.getLoader(Resource::TYPE_DENSITY_MAP)->normalizeName("maps/grass.png", nullptr, out));
}

TEST(EngineResourceLoaders, DensityMapsPreferQdmThenQrleAndTexturesTheirNativeFile)
{
    testutil::TempDir dir;
    std::string root = dir.file("");
    if (root.back() != '/')
        root += '/';
    FileManager& files = FileManager::getInstance();
    auto* native = new NativeFileLoader(0, root.c_str());
    files.addFileLoader(native);
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "both.qdm", "q"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "both.qrle", "r"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "rle.qrle", "r"));

    struct Case
    {
        std::string name;
        bool found;
        std::string alternative;
    };
    const Case cases[] = {
        {root + "both.png", true, root + "both.qdm"},
        {root + "rle.png", true, root + "rle.qrle"},
        {root + "missing.png", false, ""},
        // A request for a map file itself has no alternative, whatever the letter case.
        {root + "rle.QDM", false, ""},
        {root + "both.QRLE", false, ""},
        {root + "both", false, ""},
    };
    DensityMapResourceLoader loader(Resource::TYPE_DENSITY_MAP);
    for (const Case& c : cases)
    {
        std::string out;
        EXPECT_EQ(loader.getAlternativeName(c.name.c_str(), nullptr, out), c.found) << c.name;
        if (c.found)
        {
            EXPECT_EQ(out, c.alternative);
        }
    }

    // Textures are served by their native file.
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "grass.dds", "DDS "));
    ResourceManager manager;
    registerEngineResourceLoaders(manager);
    std::string out;
    EXPECT_TRUE(manager.getLoader(Resource::TYPE_TEXTURE)->getAlternativeName((root + "grass.png").c_str(), nullptr, out));
    EXPECT_EQ(out, root + "grass.dds");
    EXPECT_FALSE(manager.getLoader(Resource::TYPE_TEXTURE)->getAlternativeName((root + "rle.png").c_str(), nullptr, out));

    files.removeFileLoader(native);
    delete native;
}

TEST(EngineResourceLoaders, SoundFilesAreServedByAFormatTheAudioDevicePrefers)
{
    testutil::TempDir dir;
    std::string root = dir.file("");
    if (root.back() != '/')
        root += '/';
    FileManager& files = FileManager::getInstance();
    auto* native = new NativeFileLoader(0, root.c_str());
    files.addFileLoader(native);
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "wind.wav", "w"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "wind.oga", "o"));
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "click.wav", "w"));

    ResourceManager manager;
    registerEngineResourceLoaders(manager);
    ResourceLoader* loader = manager.getLoader(Resource::TYPE_SAMPLE_CHUNK);
    ASSERT_NE(loader, nullptr);
    std::string out;
    // No audio device: no formats, no alternative.
    IAudioDevice* previous = EngineServices::getInstance().audioDevice;
    EngineServices::getInstance().audioDevice = nullptr;
    EXPECT_FALSE(loader->getAlternativeName((root + "wind.wav").c_str(), nullptr, out));

    testutil::CaptureLogSink log;
    NullAudioDevice device;
    EngineServices::getInstance().audioDevice = &device;
    EXPECT_TRUE(loader->getAlternativeName((root + "wind.wav").c_str(), nullptr, out));
    EXPECT_EQ(out, root + "wind.oga");
    out.clear();
    EXPECT_FALSE(loader->getAlternativeName((root + "click.wav").c_str(), nullptr, out));
    EXPECT_EQ(out, "");

    std::unique_ptr<Resource> chunk(loader->create("click.wav", nullptr));
    ASSERT_NE(dynamic_cast<SampleChunk*>(chunk.get()), nullptr);
    EXPECT_EQ(chunk->getTypeId(), Resource::TYPE_SAMPLE_CHUNK);

    EngineServices::getInstance().audioDevice = previous;
    files.removeFileLoader(native);
    delete native;
}
