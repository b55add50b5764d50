#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "I3DTestScenes.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveReferences.h"
#include "base/3d/i3d/I3DSaveStream.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "support/TestUtil.h"

namespace i3d_save_references_test
{
bool saveScene(const std::vector<ScenegraphNode*>& roots, const std::string& target)
{
    return I3DSave::saveI3D(roots, "scene", "Vantor Editor 64bit", "1.0", target.c_str(), nullptr, nullptr, false, true,
                            nullptr);
}

std::unique_ptr<TransformGroup> loadFromDisk(const std::string& path)
{
    static const bool registered = []
    {
        FileManager::getInstance().addFileLoader(new NativeFileLoader(0, ""));
        return true;
    }();
    (void)registered;
    int32_t error = -1;
    std::unique_ptr<TransformGroup> root(
        I3DLoad::loadFile(path.c_str(), false, false, nullptr, false, nullptr, &error));
    EXPECT_EQ(error, I3DLoad::ERROR_NONE) << path;
    return root;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
} // namespace i3d_save_references_test

TEST(I3DSaveReferences, TheElementCarriesTransformVisibilityFileAndRuntimeFlag)
{
    struct Case
    {
        bool hidden;
        uint8_t runtimeLoaded;
        const char* middle;
    };
    const Case cases[] = {
        {false, 1, " referenceId=\"3\""},
        {true, 0, " visibility=\"false\" referenceId=\"3\" referenceRuntimeLoaded=\"false\""},
    };
    for (const Case& c : cases)
    {
        TransformGroup node("crate <1>");
        node.setTranslation(Vector3(1.0f, 0.0f, -2.5f));
        node.setVisibility(!c.hidden);
        ScenegraphNode::setReferenceFile(&node, "props/crate.i3d", c.runtimeLoaded);
        std::string text;
        FileOutputStream out(&text);
        I3DSave::SaveTables tables;
        I3DSave::writeReferenceNode(&node, 3, tables, out);
        EXPECT_EQ(text, std::string("<ReferenceNode name=\"crate &lt;1&gt;\" translation=\"1 0 -2.5\"") + c.middle +
                            " nodeId=\"" + std::to_string(node.getId()) + "\"/>\n");
    }
}

TEST(I3DSaveReferences, WritingASceneWithAReferenceNodeWritesOneReferenceNodeLine)
{
    testutil::TempDir dir;
    TransformGroup root("root");
    auto* reference = new TransformGroup("placed");
    root.insertChild(reference, Node::APPEND);
    reference->insertChild(new TransformGroup("fromTheReferencedFile"), Node::APPEND);
    ScenegraphNode::setReferenceFile(reference, dir.file("props/b.i3d").c_str(), 1);
    root.insertChild(new TransformGroup("after"), Node::APPEND);

    ASSERT_TRUE(i3d_save_references_test::saveScene({&root}, dir.file("a.i3d")));
    const std::string text = testutil::readFileBytes(dir.path() / "a.i3d");
    EXPECT_EQ(i3d_save_references_test::countOf(text, "<ReferenceNode"), 1u) << text;
    EXPECT_NE(text.find("      <ReferenceNode name=\"placed\" referenceId=\"1\" nodeId=\"" +
                        std::to_string(reference->getId()) + "\"/>\n      <TransformGroup name=\"after\""),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("fromTheReferencedFile"), std::string::npos);
    EXPECT_NE(text.find("<File fileId=\"1\" filename=\"props/b.i3d\"/>"), std::string::npos);
}

TEST(I3DSaveReferences, ReferencesSurviveALoadSaveLoadRoundTrip)
{
    testutil::TempDir dir;
    ASSERT_TRUE(testutil::writeFileBytes(dir.path() / "b.i3d",
                                         i3d_test_scenes::sceneWithFiles({}, "<TransformGroup name=\"content\">"
                                                                             "<TransformGroup name=\"kid\"/>"
                                                                             "</TransformGroup>\n")));
    ASSERT_TRUE(testutil::writeFileBytes(
        dir.path() / "a.i3d",
        i3d_test_scenes::sceneWithFiles({"b.i3d"}, "<ReferenceNode name=\"loaded\" referenceId=\"1\" "
                                                   "translation=\"1 2 3\"/>\n"
                                                   "<ReferenceNode name=\"editorOnly\" referenceId=\"1\" "
                                                   "referenceRuntimeLoaded=\"false\" visibility=\"false\"/>\n")));
    // The editor-only reference stays an empty group that keeps its file.
    I3DLoad::onlyLoadRuntimeReferences = true;
    auto first = i3d_save_references_test::loadFromDisk(dir.file("a.i3d"));
    I3DLoad::onlyLoadRuntimeReferences = false;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->getNumChildren(), 2u);
    EXPECT_EQ(first->getChildAt(0)->getNumChildren(), 1u);

    ASSERT_TRUE(i3d_save_references_test::saveScene({first.get()}, dir.file("saved.i3d")));
    auto second = i3d_save_references_test::loadFromDisk(dir.file("saved.i3d"));
    ASSERT_NE(second, nullptr);
    // saveI3D writes the given root as the scene's one top node.
    auto* top = static_cast<TransformGroup*>(second->getChildAt(0));
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(top->getNumChildren(), 2u);
    auto* loaded = static_cast<TransformGroup*>(top->getChildAt(0));
    auto* editorOnly = static_cast<TransformGroup*>(top->getChildAt(1));
    EXPECT_STREQ(loaded->getName(), "loaded");
    EXPECT_EQ(loaded->getTranslation().z, 3.0f);
    ASSERT_EQ(loaded->getNumChildren(), 1u);
    EXPECT_STREQ(loaded->getChildAt(0)->getName(), "kid");
    ASSERT_NE(loaded->getReferenceFile(), nullptr);
    EXPECT_EQ(loaded->getReferenceFile()->fileName, dir.file("b.i3d"));
    EXPECT_STREQ(editorOnly->getName(), "editorOnly");
    EXPECT_FALSE(editorOnly->getVisibility());
    ASSERT_NE(editorOnly->getReferenceFile(), nullptr);
    EXPECT_EQ(editorOnly->getReferenceFile()->runtimeLoaded, 0u);
    // Loaded without the switch, the editor-only reference now brings its content.
    EXPECT_EQ(editorOnly->getNumChildren(), 1u);
}
