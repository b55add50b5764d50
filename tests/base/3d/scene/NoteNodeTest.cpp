#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/3d/scene/NoteNode.h"
#include "base/3d/post/OverlayRenderer.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/post/TextureFont.h"
#include "base/misc/EngineServices.h"
#include "engine/app/EngineManager.h"

namespace note_node_test
{
// Every character is size wide; lines are size tall.
class MonoFont : public TextureFont
{
public:
    void renderText(float x, float y, float height, int32_t, const char* text) override
    {
        drawn.push_back(text);
        lastX = x;
        lastY = y;
        lastHeight = height;
    }
    float getTextWidth(float size, bool, uint32_t, const char* text) override
    {
        return size * static_cast<float>(std::string(text).size());
    }
    float getTextHeight(float, float size, uint32_t, const char*, uint32_t& outLineCount) override
    {
        outLineCount = 1;
        return size;
    }
    std::vector<std::string> drawn;
    float lastX = 0.0f, lastY = 0.0f, lastHeight = 0.0f;
};

class RecordingOverlays : public OverlayRenderer
{
public:
    void renderOverlay(Texture* texture, float x, float y, float width, float height, const float*) override
    {
        quads.push_back({texture, x, y, width, height});
    }
    struct Quad
    {
        Texture* texture;
        float x, y, width, height;
    };
    std::vector<Quad> quads;
};

class NoteScene : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EngineServices& services = EngineServices::getInstance();
        services.noteDrawingEnabled = true;
        services.defaultFont = &font;
        services.overlayRenderer = &overlays;
        root = std::make_unique<TransformGroup>("root");
        EngineManager::getInstance().setRenderRoot(root.get());
    }
    void TearDown() override
    {
        EngineManager::getInstance().setRenderRoot(nullptr);
        root.reset();
        EngineServices& services = EngineServices::getInstance();
        services.noteDrawingEnabled = false;
        services.defaultFont = nullptr;
        services.overlayRenderer = nullptr;
    }
    MonoFont font;
    RecordingOverlays overlays;
    std::unique_ptr<TransformGroup> root;
};
} // namespace note_node_test

using NoteNodeScene = note_node_test::NoteScene;

TEST_F(NoteNodeScene, ColourPicksTheTextBrightnessByLuminance)
{
    NoteNode* note = new NoteNode("note", Streamable::MODE_SYNCHRONOUS);
    root->insertChild(note, Node::APPEND);
    EXPECT_TRUE(note->isOfType(EntityType::NoteNode));
    EXPECT_EQ(note->getColor(), 0xffffffu);
    EXPECT_EQ(note->getTextBrightness(), 0.0f); // white background, black text
    ASSERT_NE(note->getColorTexture(), nullptr);
    EXPECT_EQ(NoteNode::getNoteList().back(), note);

    struct Case
    {
        uint32_t colour;
        float brightness;
    };
    // Red sits in the lowest byte: pure red's luminance 0.2126 exceeds 0.179, pure blue's 0.0722 does not.
    for (Case c : {Case{0x0000ff, 0.0f}, Case{0xff0000, 1.0f}, Case{0x000000, 1.0f}, Case{0x00ff00, 0.0f}})
    {
        note->setColor(c.colour, Streamable::MODE_SYNCHRONOUS);
        EXPECT_EQ(note->getTextBrightness(), c.brightness) << std::hex << c.colour;
    }
    delete note;
    EXPECT_TRUE(NoteNode::getNoteList().empty());
}

TEST_F(NoteNodeScene, EmptyTextShowsTheNameAndBoundsFollowTheText)
{
    NoteNode* note = new NoteNode("named", Streamable::MODE_SYNCHRONOUS);
    root->insertChild(note, Node::APPEND);
    note->setTranslation(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_STREQ(note->getShownText(), "named");
    const BoundingSphere& sphere = note->updateBoundingVolume();
    EXPECT_FLOAT_EQ(sphere.mRadius, 0.35f * 5.0f);
    EXPECT_EQ(sphere.mCentre, Vector3(1.0f, 2.0f, 3.0f));
    note->setText("ab");
    EXPECT_STREQ(note->getShownText(), "ab");
    EXPECT_FLOAT_EQ(note->updateBoundingVolume().mRadius, 0.35f * 2.0f);
}

TEST_F(NoteNodeScene, DrawQueuesHighlightOnceThenBackgroundAndText)
{
    NoteNode* note = new NoteNode("note", Streamable::MODE_SYNCHRONOUS);
    root->insertChild(note, Node::APPEND);
    note->setText("abcd");
    note->setFixedSize(true);
    note->setHighlightOnce();
    NoteNode::DrawView view;
    view.viewport.width = 1.0f;
    view.viewport.height = 1.0f;
    note->draw(view);
    ASSERT_EQ(overlays.quads.size(), 2u);
    EXPECT_FALSE(note->isHighlightPending());
    // Size 0.02: text 0.08 x 0.02, margin 0.006, background 0.092 x 0.032; the frame is m larger.
    EXPECT_NEAR(overlays.quads[1].width, 0.092f, 1e-6f);
    EXPECT_NEAR(overlays.quads[1].height, 0.032f, 1e-6f);
    EXPECT_NEAR(overlays.quads[0].width, 0.098f, 1e-6f);
    EXPECT_EQ(overlays.quads[1].texture, note->getColorTexture());
    ASSERT_EQ(font.drawn.size(), 1u);
    EXPECT_EQ(font.drawn[0], "abcd");
    EXPECT_FLOAT_EQ(font.lastHeight, 0.02f);
    EXPECT_EQ(font.getColor(), 0xFF000000u); // black text on white
    EXPECT_NEAR(note->getScreenWidth(), 0.092f, 1e-6f);

    note->draw(view);
    EXPECT_EQ(overlays.quads.size(), 3u); // no second highlight
}

TEST(NoteNode, NoteBuiltWhileNoteDrawingIsOffIsHidden)
{
    EngineServices::getInstance().noteDrawingEnabled = false;
    NoteNode note("hidden", Streamable::MODE_SYNCHRONOUS);
    EXPECT_FALSE(note.getVisibility());
    EXPECT_EQ(note.getColorTexture(), nullptr);
    for (NoteNode* listed : NoteNode::getNoteList())
        EXPECT_NE(listed, &note);
}
