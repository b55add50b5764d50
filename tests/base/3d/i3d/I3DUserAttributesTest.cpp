#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "base/3d/scene/RawTransformGroup.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/scene/UserAttributes.h"
#include "base/3d/scene/VisibilityCondition.h"
#include "base/3d/scene/VisibilityConditionRegistry.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveStream.h"
#include "base/3d/i3d/I3DSaveUserAttributes.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/misc/EngineServices.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "support/CaptureLogSink.h"
#include "support/TestScriptSystem.h"
#include "support/TestUtil.h"

#include <lua.hpp>

namespace i3d_user_attributes_test
{
// Scene files written into a temporary folder and loaded through the file manager.
class SceneFiles
{
public:
    SceneFiles() : mLoader(new NativeFileLoader(0, "")) { FileManager::getInstance().addFileLoader(mLoader); }
    ~SceneFiles()
    {
        FileManager::getInstance().removeFileLoader(mLoader);
        delete mLoader;
    }

    std::string file(const std::string& name) const { return mDir.file(name); }

    std::unique_ptr<TransformGroup> loadPath(const std::string& path)
    {
        int32_t error = -1;
        std::unique_ptr<TransformGroup> root(I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
        EXPECT_EQ(error, 0);
        return root;
    }

    std::unique_ptr<TransformGroup> load(const std::string& scene, const std::string& userAttributes = "",
                                         bool runOnCreate = false)
    {
        const std::string path = mDir.file("scene.i3d");
        testutil::writeFileBytes(path, "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                       "<i3D name=\"s\" version=\"1.6\">\n  <Scene>\n" +
                                           scene + "  </Scene>\n  <UserAttributes>\n" + userAttributes +
                                           "  </UserAttributes>\n</i3D>\n");
        int32_t error = -1;
        std::unique_ptr<TransformGroup> root(
            I3DLoad::loadFile(path.c_str(), false, runOnCreate, nullptr, false, nullptr, &error));
        EXPECT_EQ(error, 0);
        return root;
    }

private:
    testutil::TempDir mDir;
    NativeFileLoader* mLoader;
};

TransformGroup* nthChild(ScenegraphNode* node, uint32_t index)
{
    return node ? static_cast<TransformGroup*>(node->getChildAt(index)) : nullptr;
}

const VisibilityCondition* ownCondition(const ScenegraphNode* node)
{
    const VisibilityConditionRecord* record = static_cast<const RawTransformGroup*>(node)->getVisibilityCondition();
    return record ? &record->value : nullptr;
}

std::string conditionText(const ScenegraphNode* node)
{
    std::string text;
    FileOutputStream out(&text);
    I3DSave::writeVisibilityCondition(node, out);
    return text;
}

void setCondition(ScenegraphNode* node, const VisibilityCondition& condition)
{
    VisibilityConditionRegistry& registry = VisibilityConditionRegistry::getInstance();
    VisibilityConditionRecord* record = registry.acquire(condition);
    node->setVisibilityCondition(record, false);
    registry.release(record);
}
} // namespace i3d_user_attributes_test

using i3d_user_attributes_test::nthChild;
using i3d_user_attributes_test::conditionText;
using i3d_user_attributes_test::ownCondition;
using i3d_user_attributes_test::SceneFiles;

TEST(I3DUserAttributes, AttributesAreReadByTheirTypeWord)
{
    SceneFiles files;
    testutil::CaptureLogSink log;
    auto root = files.load("    <TransformGroup name=\"a\" nodeId=\"11\"/>\n"
                           "    <TransformGroup name=\"b\" nodeId=\"12\"/>\n",
                           "    <UserAttribute nodeId=\"11\">\n"
                           "      <Attribute name=\"on\" type=\"boolean\" value=\"true\"/>\n"
                           "      <Attribute name=\"upper\" type=\"boolean\" value=\"TRUE\"/>\n"
                           "      <Attribute name=\"capital\" type=\"Boolean\" value=\"true\"/>\n"
                           "      <Attribute name=\"count\" type=\"integer\" value=\"-7\"/>\n"
                           "      <Attribute name=\"ratio\" type=\"float\" value=\"0.25xyz\"/>\n"
                           "      <Attribute name=\"text\" type=\"string\" value=\"a &amp; b\"/>\n"
                           "      <Attribute name=\"peer\" type=\"nodeId\" value=\"12\"/>\n"
                           "      <Attribute name=\"lost\" type=\"nodeId\" value=\"99\"/>\n"
                           "      <Attribute name=\"noValue\" type=\"string\"/>\n"
                           "      <Attribute name=\"changed\" type=\"string\" value=\"first\"/>\n"
                           "      <Attribute name=\"changed\" type=\"integer\" value=\"5\"/>\n"
                           "    </UserAttribute>\n"
                           "    <UserAttribute nodeId=\"99\">\n"
                           "      <Attribute name=\"skipped\" type=\"string\" value=\"x\"/>\n"
                           "    </UserAttribute>\n"
                           "    <UserAttribute>\n"
                           "      <Attribute name=\"skipped\" type=\"string\" value=\"x\"/>\n"
                           "    </UserAttribute>\n");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(log.all(), "");
    TransformGroup* a = nthChild(root.get(), 0);
    TransformGroup* b = nthChild(root.get(), 1);
    const UserAttributes& values = a->getUserAttributes();
    EXPECT_EQ(values.size(), 9u);
    EXPECT_TRUE(b->getUserAttributes().empty());

    ASSERT_NE(values.find("on"), nullptr);
    EXPECT_EQ(values.find("on")->type, UserAttributeValue::TYPE_BOOLEAN);
    EXPECT_EQ(values.find("on")->value.boolean, 1);
    EXPECT_EQ(values.find("upper")->value.boolean, 0);
    EXPECT_EQ(values.find("capital")->type, UserAttributeValue::TYPE_STRING);
    EXPECT_STREQ(values.find("capital")->getString(), "true");
    EXPECT_EQ(values.find("count")->value.integer, -7);
    EXPECT_EQ(values.find("ratio")->value.number, 0.25f);
    EXPECT_STREQ(values.find("text")->getString(), "a & b");
    EXPECT_EQ(values.find("peer")->type, UserAttributeValue::TYPE_NODE_ID);
    EXPECT_EQ(values.find("peer")->value.nodeId, b->getId());
    EXPECT_EQ(values.find("lost")->type, UserAttributeValue::TYPE_NODE_ID);
    EXPECT_EQ(values.find("lost")->value.nodeId, 0u);
    EXPECT_EQ(values.find("noValue"), nullptr);
    EXPECT_EQ(values.find("changed")->type, UserAttributeValue::TYPE_INTEGER);
    EXPECT_EQ(values.find("changed")->value.integer, 5);
}

TEST(I3DUserAttributes, OnlyAScriptCallbackNamedOnCreateRunsAfterTheLoad)
{
    testutil::InstalledScriptSystem scripts("made = {}\n"
                                            "function onMade(id) made[#made + 1] = id end\n"
                                            "function other(id) made[#made + 1] = -1 end\n");
    ASSERT_TRUE(scripts.setupLoaded());
    LuauScriptSystem* system = scripts.system();
    lua_State* state = scripts.state();

    SceneFiles files;
    auto root = files.load("    <TransformGroup name=\"a\" nodeId=\"1\"/>\n"
                           "    <TransformGroup name=\"b\" nodeId=\"2\"/>\n",
                           "    <UserAttribute nodeId=\"1\">\n"
                           "      <Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"onMade\"/>\n"
                           "      <Attribute name=\"oncreate\" type=\"scriptCallback\" value=\"other\"/>\n"
                           "    </UserAttribute>\n"
                           "    <UserAttribute nodeId=\"2\">\n"
                           "      <Attribute name=\"onCreate\" type=\"string\" value=\"other\"/>\n"
                           "    </UserAttribute>\n",
                           true);
    scripts.restore();
    ASSERT_NE(root, nullptr);

    const char* count = "return #made, made[1]";
    ASSERT_TRUE(system->loadBuffer(state, count, std::strlen(count), "count", nullptr, false));
    EXPECT_EQ(lua_tointeger(state, -2), 1);
    EXPECT_EQ(static_cast<uint32_t>(lua_tointeger(state, -1)), nthChild(root.get(), 0)->getId());
    lua_settop(state, 0);
    root.reset();
}

TEST(I3DUserAttributes, VisibilityConditionsAreReadFromNodeElements)
{
    SceneFiles files;
    struct Case
    {
        const char* attributes;
        bool own;
        VisibilityCondition expected;
    };
    auto condition = [](uint16_t minuteStart, uint16_t minuteEnd, uint16_t dayStart, uint16_t dayEnd,
                        uint32_t weatherRequired, uint32_t renderInvisible, float shaderParameter) {
        VisibilityCondition c;
        c.minuteOfDayStart = minuteStart;
        c.minuteOfDayEnd = minuteEnd;
        c.dayOfYearStart = dayStart;
        c.dayOfYearEnd = dayEnd;
        c.weatherRequiredMask = weatherRequired;
        c.renderInvisible = renderInvisible;
        c.visibleShaderParameter = shaderParameter;
        return c;
    };
    const Case cases[] = {
        {"", false, VisibilityCondition()},
        {"minuteOfDayStart=\"360\"", false, VisibilityCondition()},
        {"minuteOfDayStart=\"360\" minuteOfDayEnd=\"0\"", true, condition(360, 0, 0, 0, 0, 0, 1.0f)},
        {"dayOfYearStart=\"10\" dayOfYearEnd=\"20\"", true, condition(0, 0, 10, 20, 0, 0, 1.0f)},
        {"weatherRequiredMask=\"0x10\"", true, condition(0, 0, 0, 0, 16, 0, 1.0f)},
        {"weatherRequiredMask=\"16\"", true, condition(0, 0, 0, 0, 16, 0, 1.0f)},
        {"renderInvisible=\"no\"", true, condition(0, 0, 0, 0, 0, 1, 1.0f)},
        {"renderInvisible=\"FALSE\"", true, VisibilityCondition()},
        {"visibleShaderParameter=\"0.5\"", true, condition(0, 0, 0, 0, 0, 0, 0.5f)},
        {"weatherPreventMask=\"0x0\"", true, VisibilityCondition()},
    };
    for (const Case& c : cases)
    {
        auto root = files.load(std::string("    <TransformGroup name=\"a\" ") + c.attributes + "/>\n");
        ASSERT_NE(root, nullptr);
        TransformGroup* node = nthChild(root.get(), 0);
        EXPECT_EQ(node->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION), c.own) << c.attributes;
        const VisibilityCondition* read = ownCondition(node);
        if (c.expected.isEmpty())
        {
            EXPECT_EQ(read, nullptr) << c.attributes;
            continue;
        }
        ASSERT_NE(read, nullptr) << c.attributes;
        EXPECT_TRUE(*read == c.expected) << c.attributes;
    }
}

TEST(I3DUserAttributes, VisibilityConditionsAreWrittenAsTheReaderTakesThem)
{
    TransformGroup inheriting("inheriting");
    EXPECT_EQ(conditionText(&inheriting), "");

    TransformGroup none("none");
    none.setVisibilityCondition(nullptr, true);
    EXPECT_EQ(conditionText(&none), " weatherPreventMask=\"0x0\"");

    struct Case
    {
        VisibilityCondition condition;
        const char* expected;
    };
    Case cases[5];
    cases[0].condition.minuteOfDayStart = 360;
    // Both ends of a range go out, also when one of them is 0: a lone end would be ignored on load.
    cases[0].expected = " minuteOfDayStart=\"360\" minuteOfDayEnd=\"0\"";
    cases[1].condition.dayOfYearStart = 5;
    cases[1].condition.dayOfYearEnd = 9;
    cases[1].condition.weatherPreventMask = 0x30;
    cases[1].expected = " dayOfYearStart=\"5\" dayOfYearEnd=\"9\" weatherPreventMask=\"0x30\"";
    cases[2].condition.weatherRequiredMask = 16;
    cases[2].condition.viewerSpacialityRequiredMask = 1;
    cases[2].condition.viewerSpacialityPreventMask = 0xff;
    cases[2].expected = " weatherRequiredMask=\"0x10\" viewerSpacialityRequiredMask=\"0x1\" "
                        "viewerSpacialityPreventMask=\"0xff\"";
    cases[3].condition.renderInvisible = 1;
    cases[3].condition.visibleShaderParameter = 0.5f;
    cases[3].expected = " renderInvisible=\"true\" visibleShaderParameter=\"0.5\"";
    cases[4].condition.visibleShaderParameter = std::nanf("");
    cases[4].expected = " weatherPreventMask=\"0x0\"";
    for (const Case& c : cases)
    {
        TransformGroup node("n");
        i3d_user_attributes_test::setCondition(&node, c.condition);
        EXPECT_EQ(conditionText(&node), c.expected);
    }
}

TEST(I3DUserAttributes, UserAttributesWriteBackWhatWasRead)
{
    SceneFiles files;
    const std::string written = "    <UserAttribute nodeId=\"@1\">\n"
                                "      <Attribute name=\"a&amp;b\" type=\"string\" value=\"x &quot;y&quot; &lt;z&gt;\"/>\n"
                                "      <Attribute name=\"count\" type=\"integer\" value=\"-7\"/>\n"
                                "      <Attribute name=\"flag\" type=\"boolean\" value=\"false\"/>\n"
                                "      <Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"made\"/>\n"
                                "      <Attribute name=\"peer\" type=\"nodeId\" value=\"@2\"/>\n"
                                "      <Attribute name=\"ratio\" type=\"float\" value=\"1.5e-05\"/>\n"
                                "      <Attribute name=\"\xe9t\xe9\" type=\"string\" value=\"\"/>\n"
                                "    </UserAttribute>\n";
    const std::string nodes = "    <TransformGroup name=\"a\" nodeId=\"1\" weatherRequiredMask=\"0x10\"/>\n"
                              "    <TransformGroup name=\"b\" nodeId=\"2\" minuteOfDayStart=\"360\" "
                              "minuteOfDayEnd=\"0\"/>\n"
                              "    <TransformGroup name=\"c\" nodeId=\"3\"/>\n";
    std::string fileForm = written;
    fileForm.replace(fileForm.find("@1"), 2, "1");
    fileForm.replace(fileForm.find("@2"), 2, "2");
    auto root = files.load(nodes, fileForm);
    ASSERT_NE(root, nullptr);
    ScenegraphNode* a = nthChild(root.get(), 0);
    ScenegraphNode* b = nthChild(root.get(), 1);
    ScenegraphNode* c = nthChild(root.get(), 2);

    std::string buffer;
    I3DSave::writeUserAttributes({root.get(), a, b, c}, buffer);
    std::string expected = written;
    expected.replace(expected.find("@1"), 2, std::to_string(a->getId()));
    expected.replace(expected.find("@2"), 2, std::to_string(b->getId()));
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(conditionText(a), " weatherRequiredMask=\"0x10\"");
    EXPECT_EQ(conditionText(b), " minuteOfDayStart=\"360\" minuteOfDayEnd=\"0\"");
    EXPECT_EQ(conditionText(c), "");
}

TEST(I3DUserAttributes, SavedScenesReadBackTheSameAttributesAndConditions)
{
    SceneFiles files;
    auto loaded = files.load("    <TransformGroup name=\"a\" nodeId=\"1\" dayOfYearStart=\"100\" dayOfYearEnd=\"0\" "
                             "viewerSpacialityPreventMask=\"0b11\">\n"
                             "      <TransformGroup name=\"b\" nodeId=\"2\" weatherPreventMask=\"0x0\"/>\n"
                             "    </TransformGroup>\n"
                             "    <TransformGroup name=\"c\" nodeId=\"3\" renderInvisible=\"true\"/>\n",
                             "    <UserAttribute nodeId=\"2\">\n"
                             "      <Attribute name=\"target\" type=\"nodeId\" value=\"3\"/>\n"
                             "      <Attribute name=\"speed\" type=\"float\" value=\"-2.5\"/>\n"
                             "      <Attribute name=\"label\" type=\"string\" value=\"line&#xA;two\"/>\n"
                             "    </UserAttribute>\n"
                             "    <UserAttribute nodeId=\"3\">\n"
                             "      <Attribute name=\"onCreate\" type=\"scriptCallback\" value=\"made\"/>\n"
                             "      <Attribute name=\"on\" type=\"boolean\" value=\"true\"/>\n"
                             "    </UserAttribute>\n");
    ASSERT_NE(loaded, nullptr);
    const std::string target = files.file("saved.i3d");
    ASSERT_TRUE(I3DSave::saveI3D({nthChild(loaded.get(), 0), nthChild(loaded.get(), 1)}, "saved", "Script", "1",
                                 target.c_str(), nullptr, nullptr, false, true, nullptr));
    auto reloaded = files.loadPath(target);
    ASSERT_NE(reloaded, nullptr);

    // The saved trees and the reloaded ones hold the same attributes and conditions; node-typed
    // attributes name the reloaded nodes.
    ScenegraphNode* pairs[3][2] = {
        {nthChild(loaded.get(), 0), nthChild(reloaded.get(), 0)},
        {nthChild(nthChild(loaded.get(), 0), 0), nthChild(nthChild(reloaded.get(), 0), 0)},
        {nthChild(loaded.get(), 1), nthChild(reloaded.get(), 1)},
    };
    for (auto& pair : pairs)
    {
        ASSERT_NE(pair[1], nullptr);
        EXPECT_STREQ(pair[0]->getName(), pair[1]->getName());
        EXPECT_EQ(conditionText(pair[0]), conditionText(pair[1])) << pair[0]->getName();
        EXPECT_EQ(pair[0]->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION),
                  pair[1]->hasFlags(ScenegraphNode::FLAG_OWN_VISIBILITY_CONDITION));
        const auto& before = pair[0]->getUserAttributes().getAll();
        const auto& after = pair[1]->getUserAttributes().getAll();
        ASSERT_EQ(before.size(), after.size()) << pair[0]->getName();
        for (const auto& [name, value] : before)
        {
            const UserAttributeValue* read = pair[1]->getUserAttributes().find(name);
            ASSERT_NE(read, nullptr) << name;
            EXPECT_EQ(read->type, value->type) << name;
            if (value->hasText())
            {
                EXPECT_STREQ(read->getString(), value->getString()) << name;
            }
            else if (value->type != UserAttributeValue::TYPE_NODE_ID)
            {
                EXPECT_EQ(read->value.bits, value->value.bits) << name;
            }
        }
    }
    EXPECT_EQ(conditionText(pairs[0][1]), " dayOfYearStart=\"100\" dayOfYearEnd=\"0\" viewerSpacialityPreventMask=\"0x3\"");
    EXPECT_EQ(conditionText(pairs[1][1]), " weatherPreventMask=\"0x0\"");
    EXPECT_STREQ(pairs[1][1]->getUserAttributes().find("label")->getString(), "line\ntwo");
    EXPECT_EQ(pairs[1][1]->getUserAttributes().find("target")->value.nodeId, pairs[2][1]->getId());
}
