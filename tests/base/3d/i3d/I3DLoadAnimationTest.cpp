#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/3d/animation/CharacterSet.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveAnimation.h"
#include "base/3d/i3d/I3DSaveStream.h"
#include "base/3d/animation/AnimationClip.h"
#include "base/3d/animation/AnimationKeyframe.h"
#include "base/3d/animation/AnimationTrack.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace i3d_load_animation_test
{
// Scene files in a temporary folder, served by a file loader for the fixture's lifetime.
class AnimationScenes : public ::testing::Test
{
protected:
    AnimationScenes() : mLoader(new NativeFileLoader(0, mDir.path().string().c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
    }
    ~AnimationScenes() override
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = mDir.file(name);
        testutil::writeFileBytes(path, bytes);
        return path;
    }

    // A scene of transform groups with the given nodeIds (named "n<id>"), then the animation text.
    std::unique_ptr<TransformGroup> load(const std::vector<uint32_t>& nodeIds, const std::string& animation)
    {
        std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"anim\" version=\"1.6\">\n"
                           "  <Scene>\n";
        for (uint32_t id : nodeIds)
            text += "    <TransformGroup name=\"n" + std::to_string(id) + "\" nodeId=\"" + std::to_string(id) +
                    "\"/>\n";
        text += "  </Scene>\n" + animation + "</i3D>\n";
        const std::string path = write("scene.i3d", text);
        int32_t error = -1;
        std::unique_ptr<TransformGroup> root(
            I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
        EXPECT_EQ(error, 0);
        return root;
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
};

std::string inlineSets(const std::string& sets)
{
    return "  <Animation>\n    <AnimationSets>\n" + sets + "    </AnimationSets>\n  </Animation>\n";
}

TransformGroup* child(TransformGroup* root, uint32_t index)
{
    return static_cast<TransformGroup*>(root->getChildAt(index));
}

// A little-endian body builder for external animation files.
struct AnimBytes
{
    std::string bytes;
    AnimBytes& u32(uint32_t value)
    {
        bytes.append(reinterpret_cast<const char*>(&value), 4);
        return *this;
    }
    AnimBytes& f32(float value)
    {
        bytes.append(reinterpret_cast<const char*>(&value), 4);
        return *this;
    }
    AnimBytes& name(const std::string& text)
    {
        u32(static_cast<uint32_t>(text.size()));
        bytes += text;
        bytes.append((4 - text.size() % 4) % 4, '\0');
        return *this;
    }
};

// Version, one set "s" with one clip "c" of 2 seconds animating node 1 with two translation keys.
std::string smallAnimationFile(uint32_t version)
{
    AnimBytes b;
    b.u32(version).u32(1).name("s").u32(1).name("c").f32(2.0f).u32(1);
    b.u32(1).u32(2);
    b.f32(0.0f).u32(AnimationKeyframe::FLAG_TRANSLATION | AnimationKeyframe::FLAG_VISIBLE).f32(1).f32(2).f32(3);
    b.f32(1.0f).u32(AnimationKeyframe::FLAG_TRANSLATION | AnimationKeyframe::FLAG_VISIBLE).f32(4).f32(5).f32(6);
    return b.bytes;
}

std::unordered_set<const ScenegraphNode*> nodeSet(std::initializer_list<const ScenegraphNode*> nodes)
{
    return std::unordered_set<const ScenegraphNode*>(nodes);
}
} // namespace i3d_load_animation_test

using i3d_load_animation_test::AnimBytes;
using i3d_load_animation_test::AnimationScenes;
using i3d_load_animation_test::child;
using i3d_load_animation_test::inlineSets;
using i3d_load_animation_test::nodeSet;
using i3d_load_animation_test::smallAnimationFile;

TEST_F(AnimationScenes, InlineSetIsBoundToItsNodesWithPackedKeyframes)
{
    auto root = load({1, 2}, inlineSets("      <AnimationSet name=\"walk\">\n"
                                        "        <Clip name=\"go\" duration=\"2.5\">\n"
                                        "          <Keyframes nodeId=\"2\">\n"
                                        "            <Keyframe time=\"0\" rotation=\"90 0 0\" scale=\"1 2\"/>\n"
                                        "            <Keyframe time=\"1\" rotation=\"0 0 0\" scale=\"1 1 1\" "
                                        "iprin=\"linear\" iprout=\"Linear\" ipsin=\"linear\" ipsout=\"linear\"/>\n"
                                        "          </Keyframes>\n"
                                        "          <Keyframes nodeId=\"1\">\n"
                                        "            <Keyframe time=\"0\" visibility=\"False\"/>\n"
                                        "            <Keyframe time=\"0.5\" visibility=\"no\"/>\n"
                                        "          </Keyframes>\n"
                                        "        </Clip>\n"
                                        "      </AnimationSet>\n"));
    ASSERT_NE(root, nullptr);
    TransformGroup* n1 = child(root.get(), 0);
    TransformGroup* n2 = child(root.get(), 1);
    CharacterSet* set = n1->getCharacterSet();
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(n2->getCharacterSet(), set);
    EXPECT_STREQ(set->getName(), "walk");
    EXPECT_TRUE(set->isEnabled());
    // Nodes in order of their first track.
    ASSERT_EQ(set->getBoundNodes().size(), 2u);
    EXPECT_EQ(set->getBoundNodes()[0], n2);
    EXPECT_EQ(set->getBoundNodes()[1], n1);
    EXPECT_EQ(set->getRefCount(), 2);
    EXPECT_EQ(set->getSource()->mChannelFlags,
              uint32_t(AnimationKeyframe::FLAG_ROTATION | AnimationKeyframe::FLAG_SCALE |
                       AnimationKeyframe::FLAG_VISIBILITY));

    ASSERT_EQ(set->getNumClips(), 1u);
    const AnimationClip* clip = set->getClip(0);
    EXPECT_EQ(clip->getName(), "go");
    EXPECT_FLOAT_EQ(clip->getDuration(), 2.5f);
    ASSERT_EQ(clip->getNumTracks(), 2u);

    const AnimationTrack* rotating = clip->getTrack(0);
    EXPECT_EQ(rotating->getNodeIndex(), 0);
    const AnimationKeyframe* first = rotating->getKeyframe(0);
    int16_t q[4];
    first->getRotationComponents(q);
    EXPECT_EQ(std::vector<int16_t>(q, q + 4), (std::vector<int16_t>{23170, 0, 0, 23170}));
    EXPECT_EQ(first->getScale(), Vector3(1.0f, 2.0f, 0.0f));
    // Without interpolation attributes both ends are eased; "Linear" is not "linear".
    EXPECT_EQ(first->flags, AnimationKeyframe::FLAG_ROTATION | AnimationKeyframe::FLAG_SCALE |
                                AnimationKeyframe::FLAG_ROTATION_EASE_IN | AnimationKeyframe::FLAG_ROTATION_EASE_OUT |
                                AnimationKeyframe::FLAG_SCALE_EASE_IN | AnimationKeyframe::FLAG_SCALE_EASE_OUT |
                                AnimationKeyframe::FLAG_VISIBLE);
    EXPECT_EQ(rotating->getKeyframe(1)->flags, AnimationKeyframe::FLAG_ROTATION | AnimationKeyframe::FLAG_SCALE |
                                                   AnimationKeyframe::FLAG_ROTATION_EASE_OUT |
                                                   AnimationKeyframe::FLAG_VISIBLE);
    EXPECT_FLOAT_EQ(rotating->getIndexScale(), 64.0f);

    const AnimationTrack* blinking = clip->getTrack(1);
    EXPECT_EQ(blinking->getNodeIndex(), 1);
    EXPECT_FALSE(blinking->getKeyframe(0)->isVisible());
    EXPECT_TRUE(blinking->getKeyframe(1)->isVisible());
    EXPECT_EQ(blinking->getChannelMask(), AnimationKeyframe::FLAG_VISIBILITY);

    // The rest pose is what the nodes had when they were bound.
    ASSERT_EQ(set->getSource()->mBindTranslations.size(), 2u);
    EXPECT_EQ(set->getSource()->mBindScales[0], Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(set->getSource()->mBindVisibility[1]);
}

TEST_F(AnimationScenes, RefusedAndIgnoredKeyframesLeaveTheRestOfTheTrack)
{
    testutil::CaptureLogSink log;
    auto root = load({1}, inlineSets("      <AnimationSet name=\"s\">\n"
                                     "        <Clip name=\"c\" duration=\"3\">\n"
                                     "          <Keyframes nodeId=\"1\">\n"
                                     "            <Keyframe time=\"1\" translation=\"1 0 0\" rotation=\"0 0 0\"/>\n"
                                     "            <Keyframe time=\"1\" translation=\"2 0 0\" rotation=\"0 0 0\"/>\n"
                                     "            <Keyframe time=\"2\" translation=\"3 0 0\"/>\n"
                                     "            <Keyframe translation=\"4 0 0\" rotation=\"0 0 0\"/>\n"
                                     "            <Keyframe time=\"3\" translation=\"5 0 0\" rotation=\"0 0 0\"/>\n"
                                     "          </Keyframes>\n"
                                     "          <Keyframes nodeId=\"7\"/>\n"
                                     "        </Clip>\n"
                                     "      </AnimationSet>\n"));
    EXPECT_EQ(log.all(), "Error: Can't add keyframe. Time is not strictly monotonic increasing.\n"
                         "Error: Can't add keyframe. Keyframe controls not the same attributes.\n");
    ASSERT_NE(root, nullptr);
    CharacterSet* set = child(root.get(), 0)->getCharacterSet();
    ASSERT_NE(set, nullptr);
    // The empty Keyframes element adds no track, and its node (not in the scene) does not make the set
    // fail.
    ASSERT_EQ(set->getClip(0)->getNumTracks(), 1u);
    const AnimationTrack* track = set->getClip(0)->getTrack(0);
    ASSERT_EQ(track->getNumKeyframes(), 2u);
    EXPECT_EQ(track->getKeyframe(0)->getTranslation(), Vector3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(track->getKeyframe(1)->getTranslation(), Vector3(5.0f, 0.0f, 0.0f));
}

TEST_F(AnimationScenes, SetNamingAMissingNodeIsSkippedWhole)
{
    testutil::CaptureLogSink log;
    auto root = load({1}, inlineSets("      <AnimationSet name=\"bad\">\n"
                                     "        <Clip name=\"a\" duration=\"1\">\n"
                                     "          <Keyframes nodeId=\"1\"><Keyframe time=\"0\" translation=\"1 2 3\"/>"
                                     "</Keyframes>\n"
                                     "        </Clip>\n"
                                     "        <Clip name=\"b\" duration=\"1\">\n"
                                     "          <Keyframes nodeId=\"9\"><Keyframe time=\"0\" translation=\"1 2 3\"/>"
                                     "</Keyframes>\n"
                                     "          <Keyframes><Keyframe time=\"0\" scale=\"1 2 3\"/></Keyframes>\n"
                                     "        </Clip>\n"
                                     "      </AnimationSet>\n"
                                     "      <AnimationSet name=\"good\">\n"
                                     "        <Clip name=\"a\" duration=\"1\">\n"
                                     "          <Keyframes nodeId=\"1\"><Keyframe time=\"0\" translation=\"1 2 3\"/>"
                                     "</Keyframes>\n"
                                     "        </Clip>\n"
                                     "      </AnimationSet>\n"));
    EXPECT_EQ(log.all(), "Warning: Animation set bad skipped. Transform group id 9 not found.\n");
    ASSERT_NE(root, nullptr);
    CharacterSet* set = child(root.get(), 0)->getCharacterSet();
    ASSERT_NE(set, nullptr);
    EXPECT_STREQ(set->getName(), "good");
}

TEST_F(AnimationScenes, ExternalFileVersions)
{
    struct Case
    {
        uint32_t version;
        const char* message;
        bool loaded;
    };
    const Case cases[] = {
        {3, "Error: Unsupported animation file format version found 'a.anim'.\n", false},
        {11, "Error: Unsupported animation file format version found 'a.anim'.\n", false},
        {4, "Warning: Old animation file format version found 'a.anim'.\n", true},
        {5, "Warning: Old animation file format version found 'a.anim'.\n", true},
        {6, "Warning: Old animation file format version found 'a.anim'.\n", true},
        {8, "Warning: Old animation file format version found 'a.anim'.\n", true},
        {7, "", true},
        {9, "", true},
        {10, "", true},
    };
    for (const Case& c : cases)
    {
        write("a.anim", smallAnimationFile(c.version));
        testutil::CaptureLogSink log;
        auto root = load({1}, "  <Animation externalAnimFile=\"a.anim\"/>\n");
        EXPECT_EQ(log.all(), c.message) << c.version;
        ASSERT_NE(root, nullptr);
        CharacterSet* set = child(root.get(), 0)->getCharacterSet();
        EXPECT_EQ(set != nullptr, c.loaded) << c.version;
        if (set == nullptr)
            continue;
        ASSERT_EQ(set->getNumClips(), 1u);
        const AnimationTrack* track = set->getClip(0)->getTrack(0);
        ASSERT_EQ(track->getNumKeyframes(), 2u);
        EXPECT_EQ(track->getKeyframe(1)->getTranslation(), Vector3(4.0f, 5.0f, 6.0f));
        EXPECT_FLOAT_EQ(set->getClip(0)->getDuration(), 2.0f);
    }
}

TEST_F(AnimationScenes, DamagedExternalFilesLoadNoSetAndKeepTheScene)
{
    std::string truncated = smallAnimationFile(10);
    truncated.resize(truncated.size() - 6);
    AnimBytes hugeCount;
    hugeCount.u32(10).u32(1).name("s").u32(1).name("c").f32(1.0f).u32(1).u32(1).u32(0x7fffffff);
    AnimBytes hugeName;
    hugeName.u32(10).u32(1).u32(0xfffffff0u);
    struct Case
    {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"short version", std::string("\x0a\x00", 2)},
        {"truncated", truncated},
        {"huge keyframe count", hugeCount.bytes},
        {"huge name", hugeName.bytes},
    };
    for (const Case& c : cases)
    {
        write("a.anim", c.bytes);
        testutil::CaptureLogSink log;
        auto root = load({1}, "  <Animation externalAnimFile=\"a.anim\"/>\n");
        EXPECT_EQ(log.all(), "Error: Failed to read animation file 'a.anim' (corrupted file).\n") << c.label;
        ASSERT_NE(root, nullptr) << c.label;
        EXPECT_EQ(child(root.get(), 0)->getCharacterSet(), nullptr) << c.label;
    }

    testutil::CaptureLogSink log;
    auto root = load({1}, "  <Animation externalAnimFile=\"none.anim\"/>\n");
    EXPECT_EQ(log.all(), "Error: Failed to read animation file 'none.anim' (file does not exist).\n");
    EXPECT_NE(root, nullptr);
}

TEST_F(AnimationScenes, WrittenSetsReadBackTheSame)
{
    auto root = load({1, 2}, inlineSets("      <AnimationSet name=\"a&amp;b\">\n"
                                        "        <Clip name=\"c\" duration=\"1.5\">\n"
                                        "          <Keyframes nodeId=\"1\">\n"
                                        "            <Keyframe time=\"0\" translation=\"1 2 3\" iptin=\"linear\" "
                                        "rotation=\"90 0 0\" visibility=\"false\"/>\n"
                                        "            <Keyframe time=\"0.25\" translation=\"0 0 0\" rotation=\"0 0 0\" "
                                        "iprout=\"linear\" visibility=\"true\"/>\n"
                                        "          </Keyframes>\n"
                                        "          <Keyframes nodeId=\"2\">\n"
                                        "            <Keyframe time=\"0\" scale=\"2 2 2\" ipsin=\"linear\" "
                                        "ipsout=\"linear\"/>\n"
                                        "          </Keyframes>\n"
                                        "        </Clip>\n"
                                        "      </AnimationSet>\n"));
    ASSERT_NE(root, nullptr);
    TransformGroup* n1 = child(root.get(), 0);
    TransformGroup* n2 = child(root.get(), 1);
    CharacterSet* set = n1->getCharacterSet();
    ASSERT_NE(set, nullptr);
    const std::vector<CharacterSet*> sets{set};

    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeAnimationSets(sets, nodeSet({n1, n2}), out);
    const std::string id1 = std::to_string(n1->getId());
    const std::string id2 = std::to_string(n2->getId());
    EXPECT_EQ(text, "      <AnimationSet name=\"a&amp;b\">\n"
                    "        <Clip name=\"c\" duration=\"1.5\">\n"
                    "          <Keyframes nodeId=\"" + id1 + "\">\n"
                    "            <Keyframe time=\"0\" translation=\"1 2 3\" iptin=\"linear\" rotation=\"90 0 0\" "
                    "visibility=\"false\"/>\n"
                    "            <Keyframe time=\"0.25\" translation=\"0 0 0\" rotation=\"0 0 0\" iprout=\"linear\" "
                    "visibility=\"true\"/>\n"
                    "          </Keyframes>\n"
                    "          <Keyframes nodeId=\"" + id2 + "\">\n"
                    "            <Keyframe time=\"0\" scale=\"2 2 2\" ipsin=\"linear\" ipsout=\"linear\"/>\n"
                    "          </Keyframes>\n"
                    "        </Clip>\n"
                    "      </AnimationSet>\n");

    // Both forms read back into the same keyframes, under the entity ids as nodeIds.
    std::vector<uint8_t> body = I3DSave::buildAnimationFileData(sets, nodeSet({n1, n2}));
    std::string file;
    AnimBytes version;
    version.u32(I3DSave::ANIMATION_FILE_VERSION);
    file = version.bytes + std::string(body.begin(), body.end());
    write("back.anim", file);
    for (const std::string& animation :
         {inlineSets(text), std::string("  <Animation externalAnimFile=\"back.anim\"/>\n")})
    {
        auto again = load({n1->getId(), n2->getId()}, animation);
        ASSERT_NE(again, nullptr);
        CharacterSet* back = child(again.get(), 0)->getCharacterSet();
        ASSERT_NE(back, nullptr);
        EXPECT_STREQ(back->getName(), "a&b");
        ASSERT_EQ(back->getNumClips(), 1u);
        EXPECT_FLOAT_EQ(back->getClip(0)->getDuration(), 1.5f);
        ASSERT_EQ(back->getClip(0)->getNumTracks(), 2u);
        for (uint32_t t = 0; t < 2; ++t)
        {
            const AnimationTrack* before = set->getClip(0)->getTrack(t);
            const AnimationTrack* after = back->getClip(0)->getTrack(t);
            ASSERT_EQ(after->getNumKeyframes(), before->getNumKeyframes());
            for (uint32_t k = 0; k < before->getNumKeyframes(); ++k)
            {
                const AnimationKeyframe* a = before->getKeyframe(k);
                const AnimationKeyframe* b = after->getKeyframe(k);
                ASSERT_EQ(a->getSize(), b->getSize());
                EXPECT_EQ(std::memcmp(a, b, a->getSize()), 0) << t << " " << k;
            }
        }
    }
}

TEST_F(AnimationScenes, TracksOfNodesLeftOutOfASaveAreNotWritten)
{
    auto root = load({1, 2}, inlineSets("      <AnimationSet name=\"s\">\n"
                                        "        <Clip name=\"c\" duration=\"1\">\n"
                                        "          <Keyframes nodeId=\"1\"><Keyframe time=\"0\" scale=\"1 1 1\"/>"
                                        "</Keyframes>\n"
                                        "          <Keyframes nodeId=\"2\"><Keyframe time=\"0\" scale=\"2 2 2\"/>"
                                        "<Keyframe time=\"1\" scale=\"3 3 3\"/></Keyframes>\n"
                                        "        </Clip>\n"
                                        "      </AnimationSet>\n"));
    ASSERT_NE(root, nullptr);
    TransformGroup* n2 = child(root.get(), 1);
    const std::vector<CharacterSet*> sets{n2->getCharacterSet()};

    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeAnimationSets(sets, nodeSet({n2}), out);
    EXPECT_EQ(text.find("<Keyframes nodeId=\"" + std::to_string(child(root.get(), 0)->getId()) + "\""),
              std::string::npos);
    EXPECT_NE(text.find("<Keyframes nodeId=\"" + std::to_string(n2->getId()) + "\""), std::string::npos);

    // Set count, name, clip count, clip name, duration, one track written: node, two keyframes of
    // time, flags and scale.
    std::vector<uint8_t> body = I3DSave::buildAnimationFileData(sets, nodeSet({n2}));
    AnimBytes expected;
    expected.u32(1).name("s").u32(1).name("c").f32(1.0f).u32(1).u32(n2->getId()).u32(2);
    const uint32_t flags = AnimationKeyframe::FLAG_SCALE | AnimationKeyframe::FLAG_SCALE_EASE_IN |
                           AnimationKeyframe::FLAG_SCALE_EASE_OUT | AnimationKeyframe::FLAG_VISIBLE;
    expected.f32(0.0f).u32(flags).f32(2).f32(2).f32(2);
    expected.f32(1.0f).u32(flags).f32(3).f32(3).f32(3);
    EXPECT_EQ(std::string(body.begin(), body.end()), expected.bytes);

    // With no animated node saved the set and its clip are still written, empty.
    std::string empty;
    FileOutputStream emptyOut(&empty);
    I3DSave::writeAnimationSets(sets, nodeSet({}), emptyOut);
    EXPECT_EQ(empty, "      <AnimationSet name=\"s\">\n        <Clip name=\"c\" duration=\"1\">\n        </Clip>\n"
                     "      </AnimationSet>\n");
}

namespace i3d_load_animation_test
{
// Transform groups a, b (animated: b by translation and visibility) and c (animated by rotation)
// below a scene root.
const char* const kAnimatedScene =
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"anim\" version=\"1.6\">\n  <Scene>\n"
    "    <TransformGroup name=\"a\" nodeId=\"1\">\n"
    "      <TransformGroup name=\"b\" nodeId=\"2\" translation=\"1 2 3\"/>\n"
    "    </TransformGroup>\n"
    "    <TransformGroup name=\"c\" nodeId=\"3\" rotation=\"0 45 0\"/>\n"
    "  </Scene>\n"
    "  <Animation>\n    <AnimationSets>\n"
    "      <AnimationSet name=\"s\">\n"
    "        <Clip name=\"c\" duration=\"2\">\n"
    "          <Keyframes nodeId=\"2\">\n"
    "            <Keyframe time=\"0\" translation=\"1 2 3\" visibility=\"true\"/>\n"
    "            <Keyframe time=\"2\" translation=\"5 2 3\" iptin=\"linear\" visibility=\"false\"/>\n"
    "          </Keyframes>\n"
    "          <Keyframes nodeId=\"3\">\n"
    "            <Keyframe time=\"0\" rotation=\"0 45 0\"/>\n"
    "            <Keyframe time=\"1\" rotation=\"0 90 0\"/>\n"
    "          </Keyframes>\n"
    "        </Clip>\n"
    "      </AnimationSet>\n"
    "    </AnimationSets>\n  </Animation>\n</i3D>\n";

std::unique_ptr<TransformGroup> loadPath(const std::string& path)
{
    int32_t error = -1;
    return std::unique_ptr<TransformGroup>(
        I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
}

bool saveScene(const std::vector<ScenegraphNode*>& roots, const std::string& path, bool binary)
{
    return I3DSave::saveI3D(roots, "anim", "Vantor Editor 64bit", "1.0", path.c_str(), nullptr, nullptr, binary, true,
                            nullptr);
}

// The keyframe records of every track of the first clip, byte for byte.
std::vector<std::string> keyframeBytes(const CharacterSet& set)
{
    std::vector<std::string> out;
    const AnimationClip* clip = set.getClip(0);
    for (uint32_t t = 0; t < clip->getNumTracks(); ++t)
    {
        std::string bytes;
        const AnimationTrack* track = clip->getTrack(t);
        for (uint32_t k = 0; k < track->getNumKeyframes(); ++k)
            bytes.append(reinterpret_cast<const char*>(track->getKeyframe(k)), track->getKeyframe(k)->getSize());
        out.push_back(bytes);
    }
    return out;
}
} // namespace i3d_load_animation_test

using i3d_load_animation_test::kAnimatedScene;
using i3d_load_animation_test::keyframeBytes;
using i3d_load_animation_test::loadPath;
using i3d_load_animation_test::saveScene;

TEST_F(AnimationScenes, SavedScenesLoadBackWithTheirAnimationInBothForms)
{
    auto root = loadPath(write("source.i3d", kAnimatedScene));
    ASSERT_NE(root, nullptr);
    CharacterSet* set = child(root.get(), 1)->getCharacterSet();
    ASSERT_NE(set, nullptr);
    const std::vector<std::string> before = keyframeBytes(*set);

    for (bool binary : {false, true})
    {
        const std::string path = mDir.file(binary ? "binary.i3d" : "inline.i3d");
        testutil::CaptureLogSink log;
        ASSERT_TRUE(saveScene({root.get()}, path, binary)) << log.all();
        const std::string text = testutil::readFileBytes(path);
        EXPECT_EQ(text.find("<Animation externalAnimFile=\"binary.i3d.anim\" />") != std::string::npos, binary);
        EXPECT_EQ(std::filesystem::exists(path + ".anim"), binary);

        auto again = loadPath(path);
        ASSERT_NE(again, nullptr) << binary;
        // The saved root is the scene's top level node.
        TransformGroup* b = child(child(child(again.get(), 0), 0), 0);
        TransformGroup* c = child(child(again.get(), 0), 1);
        ASSERT_NE(b, nullptr);
        CharacterSet* back = b->getCharacterSet();
        ASSERT_NE(back, nullptr) << binary;
        EXPECT_EQ(c->getCharacterSet(), back);
        EXPECT_STREQ(back->getName(), "s");
        EXPECT_FLOAT_EQ(back->getClip(0)->getDuration(), 2.0f);
        EXPECT_EQ(keyframeBytes(*back), before) << binary;
    }
}

TEST_F(AnimationScenes, ASaveDuringPlaybackStoresThePoseTheAnimationStartsFrom)
{
    auto root = loadPath(write("source.i3d", kAnimatedScene));
    ASSERT_NE(root, nullptr);
    TransformGroup* b = child(child(root.get(), 0), 0);
    TransformGroup* c = child(root.get(), 1);
    // As a player would leave them halfway: b moved and hidden, c turned; a (not animated) moved by hand.
    b->setTranslation(Vector3(3.0f, 2.0f, 3.0f));
    b->setScale(Vector3(2.0f, 2.0f, 2.0f));
    b->setVisibility(false);
    c->setRotation(Vector3(0.0f, 1.2f, 0.0f));
    child(root.get(), 0)->setTranslation(Vector3(0.0f, 7.0f, 0.0f));

    const std::string path = mDir.file("pose.i3d");
    ASSERT_TRUE(saveScene({root.get()}, path, false));
    auto again = loadPath(path);
    ASSERT_NE(again, nullptr);
    TransformGroup* a2 = child(child(again.get(), 0), 0);
    TransformGroup* b2 = child(a2, 0);
    TransformGroup* c2 = child(child(again.get(), 0), 1);
    EXPECT_EQ(a2->getTranslation(), Vector3(0.0f, 7.0f, 0.0f));
    EXPECT_EQ(b2->getTranslation(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(b2->getVisibility());
    // Scale is not animated: the node's own value is kept.
    EXPECT_EQ(b2->getScale(), Vector3(2.0f, 2.0f, 2.0f));
    EXPECT_NEAR(c2->getRotation().y, 0.78539816f, 1e-5f);
}

TEST_F(AnimationScenes, AnAnimationFileThatCannotBeWrittenFailsTheSave)
{
    auto root = loadPath(write("source.i3d", kAnimatedScene));
    ASSERT_NE(root, nullptr);
    const std::string path = write("blocked.i3d", "old scene");
    // A folder where the animation file would go.
    std::filesystem::create_directory(path + ".anim");
    testutil::CaptureLogSink log;
    EXPECT_FALSE(saveScene({root.get()}, path, true));
    EXPECT_NE(log.all().find("Error: Failed to save scene file"), std::string::npos) << log.all();
    EXPECT_EQ(testutil::readFileBytes(path), "old scene");
}
