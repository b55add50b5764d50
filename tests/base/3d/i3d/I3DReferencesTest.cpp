#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "I3DTestScenes.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/misc/EngineServices.h"
#include "base/scripting/lua/LuauScriptSystem.h"
#include "support/CaptureLogSink.h"
#include "support/TestScriptSystem.h"

#include <lua.hpp>

namespace i3d_references_test
{
using i3d_test_scenes::sceneStore;
using i3d_test_scenes::sceneWithFiles;

std::unique_ptr<TransformGroup> load(const std::string& path, int32_t* errorOut = nullptr)
{
    int32_t error = -1;
    std::unique_ptr<TransformGroup> root(
        I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
    if (errorOut)
        *errorOut = error;
    return root;
}

TransformGroup* childAt(Node* node, uint32_t index)
{
    Node* child = node ? node->getChildAt(index) : nullptr;
    return child && child->isOfType(EntityType::TransformGroup) ? static_cast<TransformGroup*>(child) : nullptr;
}

// The marker a failed reference carries as its last child.
bool hasMissingNote(TransformGroup* node)
{
    if (!node || node->getNumChildren() == 0)
        return false;
    Node* last = node->getChildAt(node->getNumChildren() - 1);
    if (!last->isOfType(EntityType::NoteNode))
        return false;
    auto* note = static_cast<NoteNode*>(last);
    return std::string(note->getName()) == "error" && note->getText() == "Missing Ref" && note->isFixedSize() &&
           note->getColor() == 0x6464F0u;
}

std::string referenceFile(TransformGroup* node)
{
    return node && node->getReferenceFile() ? node->getReferenceFile()->fileName : std::string();
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class I3DReferences : public ::testing::Test
{
};
} // namespace i3d_references_test

using i3d_references_test::childAt;
using i3d_references_test::I3DReferences;
using i3d_references_test::load;
using i3d_test_scenes::sceneStore;
using i3d_test_scenes::sceneWithFiles;

TEST_F(I3DReferences, EachFileIsParsedOnceAndLaterReferencesAreClones)
{
    sceneStore().put("ref/once/b.i3d", sceneWithFiles({}, "<TransformGroup name=\"bRoot\"><TransformGroup "
                                                          "name=\"bChild\"/></TransformGroup>\n"));
    sceneStore().put("ref/once/c.i3d", sceneWithFiles({}, "<TransformGroup name=\"cRoot\"/>\n"));
    sceneStore().put("ref/once/a.i3d",
                     sceneWithFiles({"b.i3d", "c.i3d"},
                                    "<ReferenceNode name=\"firstB\" referenceId=\"1\" nodeId=\"7\"/>\n"
                                    "<ReferenceNode name=\"secondB\" referenceId=\"1\" translation=\"1 2 3\" "
                                    "rotation=\"0 90 0\" visibility=\"false\"/>\n"
                                    "<TransformGroup name=\"onlyC\" referenceId=\"2\"/>\n"));
    testutil::CaptureLogSink log;
    int32_t error = -1;
    auto root = load("ref/once/a.i3d", &error);
    ASSERT_EQ(error, I3DLoad::ERROR_NONE);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(sceneStore().opens("ref/once/b.i3d"), 1);
    EXPECT_EQ(sceneStore().opens("ref/once/c.i3d"), 1);
    ASSERT_EQ(root->getNumChildren(), 3u);

    TransformGroup* firstB = childAt(root.get(), 0);
    TransformGroup* secondB = childAt(root.get(), 1);
    TransformGroup* onlyC = childAt(root.get(), 2);
    EXPECT_STREQ(firstB->getName(), "firstB");
    EXPECT_STREQ(secondB->getName(), "secondB");
    EXPECT_STREQ(onlyC->getName(), "onlyC");
    ASSERT_EQ(firstB->getNumChildren(), 1u);
    ASSERT_EQ(secondB->getNumChildren(), 1u);
    EXPECT_NE(firstB->getChildAt(0), secondB->getChildAt(0));
    EXPECT_STREQ(secondB->getChildAt(0)->getName(), "bChild");
    EXPECT_EQ(onlyC->getNumChildren(), 0u);

    // The element's transform is the reference's own; the template keeps its own.
    EXPECT_EQ(secondB->getTranslation().z, 3.0f);
    EXPECT_NEAR(secondB->getRotation().y, 1.5707964f, 1e-6f);
    EXPECT_FALSE(secondB->getVisibility());
    EXPECT_EQ(firstB->getTranslation().z, 0.0f);
    EXPECT_TRUE(firstB->getVisibility());

    EXPECT_EQ(i3d_references_test::referenceFile(firstB), "ref/once/b.i3d");
    EXPECT_EQ(i3d_references_test::referenceFile(secondB), "ref/once/b.i3d");
    EXPECT_EQ(i3d_references_test::referenceFile(onlyC), "ref/once/c.i3d");
    EXPECT_EQ(firstB->getReferenceFile()->runtimeLoaded, 1u);
    EXPECT_EQ(log.all(), "");
}

TEST_F(I3DReferences, CyclicalReferencesBecomeMarkedEmptyGroupsAndTheRestLoads)
{
    struct Case
    {
        const char* top;
        std::vector<std::pair<std::string, std::string>> files;
        const char* message;
        // Child indices from the root down to the reference that closes the cycle.
        std::vector<uint32_t> path;
    };
    const std::string aToB = sceneWithFiles({"b.i3d"}, "<ReferenceNode name=\"toB\" referenceId=\"1\"/>\n");
    const std::string bToA = sceneWithFiles({"a.i3d"}, "<TransformGroup name=\"bRoot\"><ReferenceNode name=\"backToA\" "
                                                       "referenceId=\"1\"/><TransformGroup name=\"bKid\"/>"
                                                       "</TransformGroup>\n");
    const std::string self =
        sceneWithFiles({"self.i3d"}, "<TransformGroup name=\"top\"/><ReferenceNode name=\"me\" referenceId=\"1\"/>\n");
    const Case cases[] = {
        {"ref/cycle/a.i3d",
         {{"ref/cycle/a.i3d", aToB}, {"ref/cycle/b.i3d", bToA}},
         "Error: Cyclical reference found 'ref/cycle/a.i3d' while loading 'ref/cycle/b.i3d'\n",
         {0, 0}},
        {"ref/cycle/self.i3d",
         {{"ref/cycle/self.i3d", self}},
         "Error: Cyclical reference found 'ref/cycle/self.i3d' while loading 'ref/cycle/self.i3d'\n",
         {1}},
    };
    for (const Case& c : cases)
    {
        for (const auto& file : c.files)
            sceneStore().put(file.first, file.second);
        testutil::CaptureLogSink log;
        auto root = load(c.top);
        ASSERT_NE(root, nullptr) << c.top;
        EXPECT_EQ(log.all(), c.message);
        TransformGroup* node = root.get();
        for (uint32_t index : c.path)
            node = childAt(node, index);
        ASSERT_NE(node, nullptr) << c.top;
        ASSERT_EQ(node->getNumChildren(), 1u) << c.top;
        EXPECT_TRUE(i3d_references_test::hasMissingNote(node)) << c.top;
        EXPECT_EQ(i3d_references_test::referenceFile(node), c.top);
    }
    // The rest of the cyclic file is there.
    auto root = load("ref/cycle/a.i3d");
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(childAt(childAt(root.get(), 0), 1)->getName(), "bKid");
}

TEST_F(I3DReferences, AFailedFileReportsOnceAndEveryReferenceToItIsMarked)
{
    sceneStore().put("ref/fail/a.i3d",
                     sceneWithFiles({"missing.i3d"}, "<ReferenceNode name=\"one\" referenceId=\"1\"/>\n"
                                                     "<ReferenceNode name=\"two\" referenceId=\"1\"/>\n"));
    testutil::CaptureLogSink log;
    auto root = load("ref/fail/a.i3d");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(i3d_references_test::countOf(log.all(), "Error: Could not load i3d reference 'ref/fail/missing.i3d'.\n"),
              1u)
        << log.all();
    ASSERT_EQ(root->getNumChildren(), 2u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        TransformGroup* node = childAt(root.get(), i);
        EXPECT_EQ(node->getNumChildren(), 1u);
        EXPECT_TRUE(i3d_references_test::hasMissingNote(node));
        EXPECT_EQ(i3d_references_test::referenceFile(node), "ref/fail/missing.i3d");
    }
}

TEST_F(I3DReferences, ReferencedFilesWithoutOneRootNode)
{
    struct Case
    {
        const char* body;
        const char* message;
        bool marked;
        const char* expectedName;
    };
    const Case cases[] = {
        {"", "Warning: Empty reference i3d 'ref/roots/b.i3d'.\n", true, "ref"},
        {"<TransformGroup name=\"first\"><TransformGroup name=\"kid\"/></TransformGroup><TransformGroup "
         "name=\"second\"/>\n",
         "Warning: Reference i3d 'ref/roots/b.i3d' has more than one root node. All but the first node are ignored.\n",
         false, "ref"},
    };
    for (const Case& c : cases)
    {
        sceneStore().put("ref/roots/b.i3d", sceneWithFiles({}, c.body));
        sceneStore().put("ref/roots/a.i3d",
                         sceneWithFiles({"b.i3d"}, "<ReferenceNode name=\"ref\" referenceId=\"1\"/>\n"));
        testutil::CaptureLogSink log;
        auto root = load("ref/roots/a.i3d");
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(log.all(), c.message);
        ASSERT_EQ(root->getNumChildren(), 1u);
        TransformGroup* node = childAt(root.get(), 0);
        EXPECT_STREQ(node->getName(), c.expectedName);
        EXPECT_EQ(i3d_references_test::hasMissingNote(node), c.marked);
        if (!c.marked)
        {
            ASSERT_EQ(node->getNumChildren(), 1u);
            EXPECT_STREQ(node->getChildAt(0)->getName(), "kid");
        }
    }
}

TEST_F(I3DReferences, ANodeElementWithAReferenceTakesTheReferencedContentOnly)
{
    sceneStore().put("ref/shape/b.i3d", sceneWithFiles({}, "<TransformGroup name=\"content\"/>\n"));
    sceneStore().put("ref/shape/a.i3d",
                     sceneWithFiles({"b.i3d"}, "<Shape name=\"s\" shapeId=\"5\" materialIds=\"1\" referenceId=\"1\">"
                                               "<TransformGroup name=\"ignoredKid\"/></Shape>\n"
                                               "<TransformGroup name=\"after\"/>\n"
                                               "<ReferenceNode name=\"unknownFile\" referenceId=\"9\"/>\n"
                                               "<ReferenceNode name=\"noFile\"/>\n"));
    testutil::CaptureLogSink log;
    auto root = load("ref/shape/a.i3d");
    ASSERT_NE(root, nullptr);
    // A reference to no file makes nothing at all, as does a ReferenceNode without one.
    ASSERT_EQ(root->getNumChildren(), 2u);
    TransformGroup* shape = childAt(root.get(), 0);
    EXPECT_STREQ(shape->getName(), "s");
    EXPECT_FALSE(shape->isOfType(EntityType::QsShape));
    EXPECT_EQ(shape->getNumChildren(), 0u);
    EXPECT_STREQ(childAt(root.get(), 1)->getName(), "after");
    EXPECT_EQ(log.all(), "");
}

TEST_F(I3DReferences, OnlyRuntimeReferencesLoadWhenSwitchedSo)
{
    sceneStore().put("ref/runtime/b.i3d", sceneWithFiles({}, "<TransformGroup name=\"content\"><TransformGroup "
                                                             "name=\"kid\"/></TransformGroup>\n"));
    sceneStore().put(
        "ref/runtime/a.i3d",
        sceneWithFiles({"b.i3d"},
                       "<ReferenceNode name=\"editorOnly\" referenceId=\"1\" referenceRuntimeLoaded=\"false\"/>\n"
                       "<ReferenceNode name=\"oddText\" referenceId=\"1\" referenceRuntimeLoaded=\"yes\"/>\n"
                       "<ReferenceNode name=\"runtime\" referenceId=\"1\" referenceRuntimeLoaded=\"TRUE\"/>\n"));
    I3DLoad::onlyLoadRuntimeReferences = true;
    testutil::CaptureLogSink log;
    auto root = load("ref/runtime/a.i3d");
    I3DLoad::onlyLoadRuntimeReferences = false;
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 3u);
    for (uint32_t i = 0; i < 2; ++i)
    {
        TransformGroup* skipped = childAt(root.get(), i);
        EXPECT_EQ(skipped->getNumChildren(), 0u) << skipped->getName();
        EXPECT_EQ(i3d_references_test::referenceFile(skipped), "ref/runtime/b.i3d");
        EXPECT_EQ(skipped->getReferenceFile()->runtimeLoaded, 0u);
    }
    TransformGroup* loaded = childAt(root.get(), 2);
    EXPECT_EQ(loaded->getNumChildren(), 1u);
    EXPECT_EQ(loaded->getReferenceFile()->runtimeLoaded, 1u);
    EXPECT_EQ(log.all(), "");
}

TEST_F(I3DReferences, ChainsOfReferencesStopAtTheDepthLimit)
{
    const uint32_t files = I3DLoad::MAX_REFERENCE_DEPTH + 3;
    for (uint32_t i = 0; i < files; ++i)
    {
        const std::string next = "f" + std::to_string(i + 1) + ".i3d";
        sceneStore().put("ref/chain/f" + std::to_string(i) + ".i3d",
                         sceneWithFiles({next}, "<ReferenceNode name=\"level\" referenceId=\"1\"/>\n"));
    }
    testutil::CaptureLogSink log;
    auto root = load("ref/chain/f0.i3d");
    ASSERT_NE(root, nullptr);
    const std::string refused = "ref/chain/f" + std::to_string(I3DLoad::MAX_REFERENCE_DEPTH + 1) + ".i3d";
    EXPECT_EQ(log.all(), "Error: Reference i3d '" + refused + "' is nested deeper than " +
                             std::to_string(I3DLoad::MAX_REFERENCE_DEPTH) + " references.\n");
    // Each level's node is the first root node of the next file, down to the refused one.
    ASSERT_EQ(root->getNumChildren(), 1u);
    EXPECT_TRUE(i3d_references_test::hasMissingNote(childAt(root.get(), 0)));
    EXPECT_EQ(sceneStore().opens(refused), 0);
}

TEST_F(I3DReferences, OnCreateFunctionsRunForTheFirstInstanceAndEveryClone)
{
    sceneStore().put("ref/create/b.i3d",
                     "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<i3D name=\"b\" version=\"1.6\">\n"
                     "  <Scene>\n    <TransformGroup name=\"bRoot\" nodeId=\"1\"><TransformGroup name=\"bKid\" "
                     "nodeId=\"2\"/></TransformGroup>\n  </Scene>\n"
                     "  <UserAttributes>\n    <UserAttribute nodeId=\"2\"><Attribute name=\"onCreate\" "
                     "type=\"scriptCallback\" value=\"onMade\"/></UserAttribute>\n  </UserAttributes>\n</i3D>\n");
    sceneStore().put("ref/create/a.i3d",
                     sceneWithFiles({"b.i3d"}, "<ReferenceNode name=\"first\" referenceId=\"1\"/>\n"
                                               "<ReferenceNode name=\"second\" referenceId=\"1\"/>\n"));
    testutil::InstalledScriptSystem scripts("made = {}\nfunction onMade(id) made[#made + 1] = id end\n");
    ASSERT_TRUE(scripts.setupLoaded());
    LuauScriptSystem* system = scripts.system();
    lua_State* state = scripts.state();

    int32_t error = -1;
    std::unique_ptr<TransformGroup> root(
        I3DLoad::loadFile("ref/create/a.i3d", false, true, nullptr, false, nullptr, &error));
    scripts.restore();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->getNumChildren(), 2u);

    const char* read = "return #made, made[1], made[2]";
    ASSERT_TRUE(system->loadBuffer(state, read, std::strlen(read), "read", nullptr, false));
    EXPECT_EQ(lua_tointeger(state, 1), 2);
    EXPECT_EQ(static_cast<uint32_t>(lua_tointeger(state, 2)), root->getChildAt(0)->getChildAt(0)->getId());
    EXPECT_EQ(static_cast<uint32_t>(lua_tointeger(state, 3)), root->getChildAt(1)->getChildAt(0)->getId());
    lua_settop(state, 0);
    root.reset();
}
