#pragma once
// The editor's text note: a transform group that shows a text label on a coloured background at its
// position in the viewport. Notes exist in the process-wide note list (creation order) when note
// drawing was enabled at their construction; otherwise they are hidden.
#include <cstdint>
#include <string>
#include <vector>

#include "base/3d/scene/TransformGroup.h"
#include "base/misc/BoundingSphere.h"
#include "base/misc/MathUtil.h"

class OverlayRenderer;
struct ViewFrustumPlanes;
class SingleColorTexture;
class TextureFont;

class NoteNode : public TransformGroup
{
public:
    // The view a note is drawn in (the scene renderer's current camera and viewport).
    struct DrawView
    {
        Matrix4x4 view;
        Matrix4x4 projection;
        ViewportRect viewport;
    };

    NoteNode(const char* name, int32_t streamingMode);
    // Releases both textures and leaves the note list.
    ~NoteNode() override;

    void updateInherited(uint32_t flags, uint32_t source) override;
    // Text, colour, fixed size and pending highlight.
    TransformGroup* createNodeCopy(int32_t streamingMode) override;

    // The text shown: the note's text, or the node name when it is empty.
    const char* getShownText() const;
    const std::string& getText() const { return mText; }
    void setText(const char* text);
    // Packed colour with red in the lowest byte; text turns black on light colours, white otherwise.
    void setColor(uint32_t color, int32_t streamingMode);
    uint32_t getColor() const { return mColor; }
    float getTextBrightness() const { return mTextBrightness; }
    SingleColorTexture* getColorTexture() const { return mColorTexture; }

    // Recomputes the sphere around the shown text when the bounds are dirty.
    const BoundingSphere& updateBoundingVolume();
    // Queues the background and text of an effectively visible note.
    void draw(const DrawView& view);

    bool isFixedSize() const { return mFixedSize != 0; }
    // The bounds follow: a fixed-size note keeps its screen size, so its world size changes.
    void setFixedSize(bool fixed)
    {
        mFixedSize = fixed ? 1 : 0;
        mFlags |= FLAG_BOUNDS_DIRTY;
    }
    void setHighlightOnce() { mHighlightOnce = 1; }
    bool isHighlightPending() const { return mHighlightOnce != 0; }
    float getScreenX() const { return mScreenX; }
    float getScreenY() const { return mScreenY; }
    float getScreenWidth() const { return mScreenWidth; }
    float getScreenHeight() const { return mScreenHeight; }
    float getPickDistance() const { return mPickDistance; }

    static const std::vector<NoteNode*>& getNoteList();
    // Takes the note out of the list, or puts it back at the end (only while note drawing is on, as
    // the constructor does); the editor unlists notes it takes out of the scene.
    static void setListed(NoteNode* note, bool listed);

private:
    std::string mText;
    uint32_t mColor = 0xffffff;
    float mTextBrightness = 1.0f;
    SingleColorTexture* mColorTexture = nullptr;
    SingleColorTexture* mHighlightTexture = nullptr;
    TextureFont* mFont = nullptr;
    OverlayRenderer* mOverlayRenderer = nullptr;
    float mScreenX = 0.0f;
    float mScreenY = 0.0f;
    float mScreenWidth = 0.0f;
    float mScreenHeight = 0.0f;
    BoundingSphere mWorldBoundingSphere;
    float mPickDistance = 0.0f;
    uint8_t mFixedSize = 0;
    uint8_t mHighlightOnce = 0;
};

// At most this many notes are drawn in one view.
constexpr uint32_t MAX_VISIBLE_NOTES = 256;
// Appends to out, in list order, the nodes of the list that are drawn in this view: within their clip
// range (a note that does not keep its screen size only up to 400 units, where its text would be
// unreadable) and with their bounds touching the frustum. Takes at most MAX_VISIBLE_NOTES and returns
// how many it took.
uint32_t collectVisibleNotes(const std::vector<TransformGroup*>& nodes, const ViewFrustumPlanes& frustum,
                             const Vector3& cameraPosition, std::vector<TransformGroup*>& out);
