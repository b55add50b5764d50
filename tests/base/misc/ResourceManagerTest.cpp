#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/misc/EngineServices.h"
#include "base/misc/Resource.h"
#include "base/misc/ResourceManager.h"
#include "base/misc/StreamingManager.h"
#include "support/CaptureLogSink.h"

namespace resource_manager_test
{
std::atomic<int> gLiveResources{0};
std::atomic<int> gStreamCalls{0};

// Behaviour from the name: "unprepared" fails beginLoad, "broken" fails while loading, "never" never
// finishes; anything else loads in three steps.
class TestResource : public Resource
{
public:
    TestResource(const char* name, int32_t typeId, int descValue = -1) : Resource(name, typeId), mDescValue(descValue)
    {
        gLiveResources.fetch_add(1);
    }
    ~TestResource() override { gLiveResources.fetch_sub(1); }

    bool beginLoad(bool) override
    {
        if (mPrepared || getStreamingState() != STATE_IDLE)
            return mPrepared;
        if (mName.find("unprepared") != std::string::npos)
            return false;
        mPrepared = true;
        return true;
    }

    bool stream(IRenderDevice*, IAudioDevice*, LuauScriptSystem*) override
    {
        gStreamCalls.fetch_add(1);
        int32_t state = getStreamingState();
        if (state == STATE_LOADED || state == STATE_FAILED)
            return state == STATE_LOADED;
        if (mName.find("never") == std::string::npos && ++mSteps >= 3)
        {
            setStreamingState(mName.find("broken") != std::string::npos ? STATE_FAILED : STATE_LOADED);
            return getStreamingState() == STATE_LOADED;
        }
        setStreamingState(STATE_IN_PROGRESS);
        return false;
    }

    void resetStreamingState() override
    {
        Resource::resetStreamingState();
        mSteps = 0;
    }

    int mDescValue;

private:
    int mSteps = 0;
};

class TestDesc : public ResourceDesc
{
public:
    explicit TestDesc(int value) : mValue(value) {}
    ResourceDesc* clone() const override { return new TestDesc(mValue); }
    bool lessThan(const ResourceDesc& other) const override
    {
        return mValue < static_cast<const TestDesc&>(other).mValue;
    }
    int mValue;
};

class DescResource : public TestResource
{
public:
    DescResource(const char* name, int32_t typeId, const TestDesc* desc)
        : TestResource(name, typeId, desc != nullptr ? desc->mValue : -1)
    {
    }
};

constexpr int32_t kTypeScript = Resource::TYPE_SCRIPT;
constexpr int32_t kTypeDesc = Resource::TYPE_DENSITY_MAP;
constexpr int32_t kTypeTexture = Resource::TYPE_TEXTURE;

class ResourceManagerFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered)
        {
            registered = true;
            gResourceManager.registerLoader(new GenericResourceLoader<TestResource>(kTypeTexture));
            gResourceManager.registerLoader(new GenericResourceLoader<TestResource>(kTypeScript));
            gResourceManager.registerLoader(new GenericResourceDescLoader<DescResource, TestDesc>(kTypeDesc));
        }
        EngineServices::getInstance().programFolderPath = "/opt/vantor/";
        mLiveBefore = gLiveResources.load();
    }
    void TearDown() override
    {
        EngineServices::getInstance().programFolderPath.clear();
        EXPECT_EQ(gLiveResources.load(), mLiveBefore) << "resources leaked";
    }

    Resource* load(const char* name, int32_t typeId = kTypeTexture, const ResourceDesc* desc = nullptr,
                   int32_t mode = Streamable::MODE_SYNCHRONOUS, bool allowCreate = true, bool* created = nullptr)
    {
        ScopedLock lock(gResourceManager.getLock());
        return gResourceManager.loadResource(name, typeId, desc, mode, allowCreate, true, created);
    }

    int mLiveBefore = 0;
};
}

using ResourceManagerTest = resource_manager_test::ResourceManagerFixture;

TEST_F(ResourceManagerTest, AbsoluteNameUnderTheProgramFolderIsCachedRelative)
{
    bool created = false;
    Resource* absolute = load("/opt/vantor/data/crate.dds", resource_manager_test::kTypeTexture, nullptr,
                              Streamable::MODE_SYNCHRONOUS, true, &created);
    ASSERT_NE(absolute, nullptr);
    EXPECT_TRUE(created);
    EXPECT_EQ(absolute->getName(), "data/crate.dds");
    EXPECT_EQ(absolute->getStreamingState(), Streamable::STATE_LOADED);
    EXPECT_EQ(absolute->getRefCount(), 1);

    Resource* relative = load("data/crate.dds", resource_manager_test::kTypeTexture, nullptr,
                              Streamable::MODE_SYNCHRONOUS, true, &created);
    EXPECT_EQ(relative, absolute);
    EXPECT_FALSE(created);
    EXPECT_EQ(absolute->getRefCount(), 2);

    // A name with backslashes and a folded folder step finds the same entry.
    Resource* messy = load("data\\sub\\..\\crate.dds");
    EXPECT_EQ(messy, absolute);

    relative->release();
    messy->release();
    absolute->release();
    EXPECT_EQ(load("data/crate.dds", resource_manager_test::kTypeTexture, nullptr, Streamable::MODE_SYNCHRONOUS,
                   false),
              nullptr);
}

TEST_F(ResourceManagerTest, MissingLoaderAndFailedLoadsAreReported)
{
    testutil::CaptureLogSink log;
    {
        ScopedLock lock(gResourceManager.getLock());
        EXPECT_EQ(gResourceManager.loadResource("sound.ogg", 77, nullptr, 1, true, false, nullptr), nullptr);
    }
    EXPECT_EQ(log.all(), "Error: No loader found to load resource 'sound.ogg'.\n");

    struct Case
    {
        const char* name;
        int32_t mode;
    };
    const Case cases[] = {{"unprepared.dds", 1}, {"broken.dds", 1}, {"unprepared.dds", 2}};
    for (const Case& c : cases)
    {
        log.clear();
        EXPECT_EQ(load(c.name, resource_manager_test::kTypeTexture, nullptr, c.mode), nullptr) << c.name;
        EXPECT_EQ(log.all(), "Error: Can't load resource '" + std::string(c.name) + "'.\n");
        // Nothing half-made stays in the cache.
        EXPECT_EQ(load(c.name, resource_manager_test::kTypeTexture, nullptr, 1, false), nullptr);
    }

    // Without allow-create an unknown name is quietly absent.
    log.clear();
    EXPECT_EQ(load("absent.dds", resource_manager_test::kTypeTexture, nullptr, 1, false), nullptr);
    EXPECT_EQ(log.all(), "");
}

TEST_F(ResourceManagerTest, DescriptorsSplitTheCacheButAMissingOneMatchesAny)
{
    resource_manager_test::TestDesc one(1);
    resource_manager_test::TestDesc two(2);
    Resource* first = load("map.grle", resource_manager_test::kTypeDesc, &one);
    Resource* second = load("map.grle", resource_manager_test::kTypeDesc, &two);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(static_cast<resource_manager_test::TestResource*>(first)->mDescValue, 1);
    EXPECT_EQ(static_cast<resource_manager_test::TestResource*>(second)->mDescValue, 2);

    Resource* any = load("map.grle", resource_manager_test::kTypeDesc, nullptr);
    EXPECT_TRUE(any == first || any == second);
    // The same name under another type id is another resource.
    Resource* texture = load("map.grle");
    EXPECT_NE(texture, first);
    EXPECT_NE(texture, second);

    for (Resource* r : {first, second, any, texture})
        r->release();
}

TEST_F(ResourceManagerTest, QueuedLoadsFinishInTheStreamingManager)
{
    Resource* queued = load("queued.dds", resource_manager_test::kTypeTexture, nullptr, Streamable::MODE_QUEUED);
    ASSERT_NE(queued, nullptr);
    EXPECT_NE(queued->getStreamingState(), Streamable::STATE_LOADED);
    // A synchronous request for the queued resource loads it at once.
    Resource* now = load("queued.dds");
    EXPECT_EQ(now, queued);
    EXPECT_EQ(queued->getStreamingState(), Streamable::STATE_LOADED);
    StreamingManager::getInstance().update(-1.0f);
    now->release();
    queued->release();
}

TEST_F(ResourceManagerTest, SecondLoaderForATypeIsIgnored)
{
    class OtherLoader : public ResourceLoader
    {
    public:
        using ResourceLoader::ResourceLoader;
        Resource* create(const char*, const ResourceDesc*) override { return nullptr; }
    };
    gResourceManager.registerLoader(new OtherLoader(resource_manager_test::kTypeTexture));
    Resource* resource = load("still-works.dds");
    ASSERT_NE(resource, nullptr);
    resource->release();
}

TEST_F(ResourceManagerTest, ReloadByWildcardSkipsScripts)
{
    Resource* a = load("reload/a.dds");
    Resource* b = load("reload/sub/b.dds");
    Resource* other = load("other/c.dds");
    Resource* script = load("reload/s.lua", resource_manager_test::kTypeScript);
    Resource* unnamed = load("");
    ASSERT_NE(unnamed, nullptr);
    int callsBefore = resource_manager_test::gStreamCalls.load();

    EXPECT_EQ(gResourceManager.reloadResources("RELOAD/*"), 2u);
    EXPECT_EQ(a->getStreamingState(), Streamable::STATE_LOADED);
    EXPECT_EQ(gResourceManager.reloadResources(""), 1u);
    EXPECT_EQ(gResourceManager.reloadResources("*.DDS"), 3u);
    EXPECT_GT(resource_manager_test::gStreamCalls.load(), callsBefore);

    // A custom reloader takes the place of the ordinary reload.
    other->setCustomReloader(new Resource::EmptyResourceReloader());
    int callsNow = resource_manager_test::gStreamCalls.load();
    EXPECT_EQ(gResourceManager.reloadResources("other/*"), 1u);
    EXPECT_EQ(resource_manager_test::gStreamCalls.load(), callsNow);

    for (Resource* r : {a, b, other, script, unnamed})
        r->release();
}

TEST_F(ResourceManagerTest, ReloadThatNeverFinishesFailsWithAnError)
{
    testutil::CaptureLogSink log;
    Resource* resource = load("never.dds", resource_manager_test::kTypeTexture, nullptr, Streamable::MODE_QUEUED);
    ASSERT_NE(resource, nullptr);
    EXPECT_FALSE(resource->reload(30));
    EXPECT_EQ(resource->getStreamingState(), Streamable::STATE_FAILED);
    EXPECT_EQ(log.all(), "Error: Reloading resource 'never.dds' did not finish within 30 ms.\n");
    resource->release();
}

TEST_F(ResourceManagerTest, ReleaseRacingWithLoadNeverFreesALiveResource)
{
    std::atomic<int> failures{0};
    auto worker = [&]() {
        for (int i = 0; i < 2000; ++i)
        {
            Resource* r = load("contended.dds");
            if (r == nullptr || r->getStreamingState() != Streamable::STATE_LOADED || r->getName() != "contended.dds")
                failures.fetch_add(1);
            if (r != nullptr)
                r->release();
        }
    };
    std::thread first(worker);
    std::thread second(worker);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(load("contended.dds", resource_manager_test::kTypeTexture, nullptr, 1, false), nullptr);
}

TEST(ResourceManagerWildcard, MatchesLeftmostWithoutBacktracking)
{
    struct Case
    {
        const char* name;
        const char* pattern;
        bool matches;
    };
    const Case cases[] = {
        {"TEXTURES/a.dds", "textures/*.dds", true},
        {"", "*", true},
        {"anything", "*", true},
        {"abcbc", "a*c", false},
        {"abcbc", "a*c*", true},
        {"abc", "abc", true},
        {"abcd", "abc", false},
        {"ab", "abc", false},
        {"x/a.dds", "textures/*", false},
        {"a.dds", "**.dds", true},
        {"a.png", "*.dds", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResourceManager::matchesWildcard(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}
