#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/animation/FacialActionUnitResource.h"
#include "base/3d/animation/FacialExpressionResource.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Resource.h"
#include "support/CaptureLogSink.h"
#include "support/TestUtil.h"

namespace facial_resources_test
{
struct NodeKeys
{
    const char* name;
    // Translation X of each keyframe.
    std::vector<float> weights;
};

// A scene whose first node carries a character set with one clip animating the named nodes.
std::string facialScene(const std::vector<NodeKeys>& nodes, const std::string& extraKeyAttributes = "")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"face\" version=\"1.6\">\n"
                       "  <Scene>\n";
    for (size_t i = 0; i < nodes.size(); ++i)
        text += std::string("    <TransformGroup name=\"") + nodes[i].name + "\" nodeId=\"" + std::to_string(i + 1) +
                "\"/>\n";
    text += "  </Scene>\n  <Animation>\n    <AnimationSets>\n      <AnimationSet name=\"face\">\n"
            "        <Clip name=\"expressions\" duration=\"1\">\n";
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        text += "          <Keyframes nodeId=\"" + std::to_string(i + 1) + "\">\n";
        for (size_t k = 0; k < nodes[i].weights.size(); ++k)
            text += "            <Keyframe time=\"" + std::to_string(k) + "\" translation=\"" +
                    std::to_string(nodes[i].weights[k]) + " 0 0\"" + extraKeyAttributes + "/>\n";
        text += "          </Keyframes>\n";
    }
    text += "        </Clip>\n      </AnimationSet>\n    </AnimationSets>\n  </Animation>\n</i3D>\n";
    return text;
}

class FacialResources : public ::testing::Test
{
protected:
    FacialResources() : mLoader(new NativeFileLoader(0, mDir.path().string().c_str()))
    {
        FileManager::getInstance().addFileLoader(mLoader);
        // The engine manager installs the same scene loader.
        EngineServices::getInstance().loadSceneFile = [](const char* fileName, int32_t* outError) {
            return I3DLoad::loadFile(fileName, true, true, nullptr, true, nullptr, outError);
        };
    }
    ~FacialResources() override
    {
        EngineServices::getInstance().loadSceneFile = nullptr;
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }
    std::string write(const std::string& text)
    {
        const std::string path = mDir.file("face.i3d");
        testutil::writeFileBytes(path, text);
        return path;
    }
    std::unique_ptr<TransformGroup> load(const std::string& text)
    {
        const std::string path = write(text);
        int32_t error = -1;
        return std::unique_ptr<TransformGroup>(
            I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
    }

    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
};

// Only the error channel: the scene load also prints its timing.
std::string errors(const testutil::CaptureLogSink& log)
{
    std::string out;
    for (const auto& entry : log.entries())
    {
        if (entry.channel != testutil::CaptureLogSink::Channel::Print)
            out += entry.text;
    }
    return out;
}
} // namespace facial_resources_test

using facial_resources_test::FacialResources;
using facial_resources_test::errors;
using facial_resources_test::facialScene;

TEST_F(FacialResources, ExpressionWeightsComeFromTheTranslationOfEachKeyframe)
{
    const std::string path =
        write(facialScene({{"OPEN", {0.1f, 0.2f, 0.4f}}, {"BIND_POSE", {1.0f, 0.5f}}}));
    FacialExpressionResource resource(path.c_str(), Resource::TYPE_FACIAL_EXPRESSION);
    testutil::CaptureLogSink log;
    ASSERT_TRUE(resource.beginLoad(true)) << log.all();
    EXPECT_EQ(errors(log), "");
    EXPECT_EQ(resource.getNumActions(), 2u);
    EXPECT_EQ(resource.getNumExpressions(), 3u);

    struct Case
    {
        uint32_t action;
        uint32_t expression;
        float weight;
        float secondary;
        float one;
    };
    const Case cases[] = {
        {1, 0, 0.1f, 0.1f, 1.0f},
        {1, 1, 0.2f, 0.2f, 1.0f},
        // Action OPEN in expression 2 is strengthened for the secondary weight.
        {1, 2, 0.4f, 0.6f, 1.0f},
        {0, 0, 1.0f, 1.0f, 1.0f},
        {0, 1, 0.5f, 0.5f, 1.0f},
        // The second track is one keyframe short: its last expression keeps the default.
        {0, 2, 0.0f, 0.0f, 1.0f},
        // At and past the end of the table.
        {0, 3, 0.0f, 0.0f, 1.0f},
        {2, 2, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        const FacialExpressionResource::Weights& w = resource.getWeights(c.action, c.expression);
        EXPECT_FLOAT_EQ(w.weight, c.weight) << c.action << " " << c.expression;
        EXPECT_FLOAT_EQ(w.secondaryWeight, c.secondary) << c.action << " " << c.expression;
        EXPECT_FLOAT_EQ(w.unused, 0.0f);
        EXPECT_FLOAT_EQ(w.one, c.one);
    }

    EXPECT_TRUE(resource.stream(nullptr, nullptr, nullptr));
    EXPECT_EQ(resource.getStreamingState(), Streamable::STATE_LOADED);
}

TEST_F(FacialResources, ExpressionScenesThatDoNotFitTheActionsFail)
{
    struct Case
    {
        const char* label;
        std::string scene;
        const char* message;
    };
    const Case cases[] = {
        // Two tracks: only the first two action names count.
        {"action outside the first names", facialScene({{"BIND_POSE", {1.0f}}, {"EXPLOSIVE", {1.0f}}}),
         "Error: i3d/engine mismatch. Did not find action: EXPLOSIVE\n"},
        {"unknown action", facialScene({{"GRIN", {1.0f}}}), "Error: i3d/engine mismatch. Did not find action: GRIN\n"},
        {"no character set",
         "<i3D name=\"x\" version=\"1.6\"><Scene><TransformGroup name=\"a\"/></Scene></i3D>\n",
         "Error: i3d no character set.\n"},
    };
    for (const Case& c : cases)
    {
        const std::string path = write(c.scene);
        FacialExpressionResource resource(path.c_str(), Resource::TYPE_FACIAL_EXPRESSION);
        testutil::CaptureLogSink log;
        EXPECT_FALSE(resource.beginLoad(true)) << c.label;
        EXPECT_EQ(errors(log), c.message) << c.label;
        EXPECT_FALSE(resource.isPrepared());
    }
}

TEST_F(FacialResources, ExpressionFlagTablesAreResetByEveryNewResource)
{
    FacialExpressionResource resource("none.i3d", Resource::TYPE_FACIAL_EXPRESSION);
    const uint8_t* primary = FacialExpressionResource::getPrimaryExpressionFlags();
    const uint8_t* secondary = FacialExpressionResource::getSecondaryExpressionFlags();
    for (uint32_t i = 0; i < FacialExpressionResource::NUM_EXPRESSION_FLAGS; ++i)
    {
        EXPECT_EQ(primary[i], (i == 3 || i == 7) ? 1 : 0) << i;
        EXPECT_EQ(secondary[i], (i == 3 || i == 9 || i == 13) ? 1 : 0) << i;
    }
    EXPECT_STREQ(FacialExpressionResource::getActionName(0), "BIND_POSE");
    EXPECT_STREQ(FacialExpressionResource::getActionName(80), "TONGUE_CURL_D");
    EXPECT_STREQ(FacialExpressionResource::getActionName(81), "NUM_ACTIONS");
    EXPECT_EQ(FacialExpressionResource::getActionName(82), nullptr);
}

TEST_F(FacialResources, ActionUnitPosesComeFromTheFirstAnimatedChildOfTheRoot)
{
    auto root = load(facialScene({{"jaw", {1.0f, 2.0f, 3.0f}}, {"lip", {4.0f, 5.0f}}, {"jaw", {6.0f}}},
                                 " rotation=\"90 0 0\""));
    ASSERT_NE(root, nullptr);
    FacialActionUnitResource resource("FacialActionUnitResource", Resource::TYPE_FACIAL_ACTION_UNIT, root.get());
    ASSERT_TRUE(resource.beginLoad(true));
    EXPECT_EQ(resource.getNumBones(), 3u);
    EXPECT_EQ(resource.getNumPoses(), 3u);
    // A repeated name maps to its last bone.
    EXPECT_EQ(resource.getBoneIndex("jaw"), 2);
    EXPECT_EQ(resource.getBoneIndex("lip"), 1);
    EXPECT_EQ(resource.getBoneIndex("nose"), -1);

    const FacialActionUnitResource::Pose& pose = resource.getPose(1, 1);
    EXPECT_FLOAT_EQ(pose.translation[0], 5.0f);
    EXPECT_NEAR(pose.rotation[0], 0.70710678f, 1e-6f);
    EXPECT_NEAR(pose.rotation[1], 0.70710678f, 1e-6f);
    EXPECT_FLOAT_EQ(pose.rotation[2], 0.0f);
    const float length = pose.rotation[0] * pose.rotation[0] + pose.rotation[1] * pose.rotation[1];
    EXPECT_NEAR(length, 1.0f, 1e-6f);

    // Poses a shorter track does not have, and positions past the table, are the identity.
    for (auto bonePose : {std::pair<uint32_t, uint32_t>{1, 2}, {2, 1}, {0, 3}})
    {
        const FacialActionUnitResource::Pose& missing = resource.getPose(bonePose.first, bonePose.second);
        EXPECT_FLOAT_EQ(missing.translation[0], 0.0f);
        EXPECT_FLOAT_EQ(missing.rotation[0], 1.0f);
        EXPECT_FLOAT_EQ(missing.rotation[1], 0.0f);
    }

    // Made by name there is no root to read from.
    FacialActionUnitResource byName("FacialActionUnitResource", Resource::TYPE_FACIAL_ACTION_UNIT);
    EXPECT_FALSE(byName.beginLoad(true));
}

TEST_F(FacialResources, SecondaryWeightsOfTheEmotionExpressionsAreTempered)
{
    // Actions 0 to 40, 21 expressions; every weight 0.5 + action / 100.
    std::vector<facial_resources_test::NodeKeys> nodes;
    for (uint32_t a = 0; a <= 40; ++a)
        nodes.push_back({FacialExpressionResource::getActionName(a), std::vector<float>(21, 0.5f + a / 100.0f)});
    const std::string path = write(facialScene(nodes));
    FacialExpressionResource resource(path.c_str(), Resource::TYPE_FACIAL_EXPRESSION);
    ASSERT_TRUE(resource.beginLoad(true));
    ASSERT_EQ(resource.getNumActions(), 41u);
    ASSERT_EQ(resource.getNumExpressions(), 21u);
    struct Case
    {
        uint32_t action;
        uint32_t expression;
        float secondaryFactor;
    };
    const Case cases[] = {
        {5, 15, 1.0f},  {5, 16, 0.0f},  {8, 20, 0.0f},   {9, 20, 1.0f},  {37, 18, 1.0f},
        {38, 16, 0.75f}, {40, 20, 0.75f}, {38, 15, 1.0f}, {1, 2, 1.5f},   {1, 3, 1.0f},
    };
    for (const Case& c : cases)
    {
        const FacialExpressionResource::Weights& w = resource.getWeights(c.action, c.expression);
        const float weight = 0.5f + c.action / 100.0f;
        EXPECT_FLOAT_EQ(w.weight, weight) << c.action << " " << c.expression;
        EXPECT_FLOAT_EQ(w.secondaryWeight, c.secondaryFactor * weight) << c.action << " " << c.expression;
    }
}
