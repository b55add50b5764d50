#include "base/3d/scene/NoteNode.h"

#include <algorithm>
#include <cmath>

#include "base/misc/Entity.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/post/OverlayRenderer.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/post/TextureFont.h"
#include "base/misc/EngineServices.h"
#include "base/misc/ViewFrustumPlanes.h"

namespace note_node_detail
{
std::vector<NoteNode*>& noteList()
{
    static std::vector<NoteNode*> list;
    return list;
}

float srgbToLinear(uint32_t byte)
{
    float v = static_cast<float>(byte) / 255.0f;
    return v > 0.04045f ? std::pow((v + 0.055f) / 1.055f, 2.4f) : v / 12.92f;
}
} // namespace note_node_detail

const std::vector<NoteNode*>& NoteNode::getNoteList()
{
    return note_node_detail::noteList();
}

void NoteNode::setListed(NoteNode* note, bool listed)
{
    if (note == nullptr)
        return;
    std::vector<NoteNode*>& list = note_node_detail::noteList();
    auto it = std::find(list.begin(), list.end(), note);
    if (!listed)
    {
        if (it != list.end())
            list.erase(it);
        return;
    }
    if (it == list.end() && EngineServices::getInstance().noteDrawingEnabled)
        list.push_back(note);
}

NoteNode::NoteNode(const char* name, int32_t streamingMode) : TransformGroup(name)
{
    addTypeBits(EntityType::NoteNode);
    EngineServices& services = EngineServices::getInstance();
    mFont = services.defaultFont;
    mOverlayRenderer = services.overlayRenderer;
    if (services.noteDrawingEnabled)
    {
        note_node_detail::noteList().push_back(this);
        setColor(0xffffff, streamingMode);
        const float highlight[4] = {1.0f, 0.64f, 0.0f, 1.0f};
        mHighlightTexture = MaterialManager::getInstance().getSingleColorTexture(highlight, 0, streamingMode);
    }
    else if ((mFlags & FLAG_VISIBLE) != 0)
    {
        // Notes stay hidden while note drawing is off.
        mFlags &= ~FLAG_VISIBLE;
        updateInherited(INHERIT_VISIBILITY, 0);
    }
    mFlags |= FLAG_BOUNDS_DIRTY;
}

NoteNode::~NoteNode()
{
    if (mColorTexture != nullptr)
        mColorTexture->release();
    if (mHighlightTexture != nullptr)
        mHighlightTexture->release();
    std::vector<NoteNode*>& list = note_node_detail::noteList();
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
}

void NoteNode::updateInherited(uint32_t flags, uint32_t source)
{
    RawTransformGroup::updateInherited(flags, source);
    if ((mFlags & (FLAG_WORLD_DIRTY | FLAG_SUBTREE_HAS_LISTENERS)) != 0)
        mFlags |= FLAG_BOUNDS_DIRTY;
}

const char* NoteNode::getShownText() const
{
    if (!mText.empty())
        return mText.c_str();
    return getName() != nullptr ? getName() : "";
}

void NoteNode::setText(const char* text)
{
    mText = text != nullptr ? text : "";
    mFlags |= FLAG_BOUNDS_DIRTY;
}

void NoteNode::setColor(uint32_t color, int32_t streamingMode)
{
    mColor = color;
    float red = note_node_detail::srgbToLinear(color & 0xFF);
    float green = note_node_detail::srgbToLinear((color >> 8) & 0xFF);
    float blue = note_node_detail::srgbToLinear((color >> 16) & 0xFF);
    mTextBrightness = 0.2126f * red + 0.7152f * green + 0.0722f * blue > 0.179f ? 0.0f : 1.0f;
    const float colour[4] = {red, green, blue, 1.0f};
    SingleColorTexture* texture = MaterialManager::getInstance().getSingleColorTexture(colour, 0, streamingMode);
    if (mColorTexture != nullptr)
        mColorTexture->release();
    mColorTexture = texture;
}

const BoundingSphere& NoteNode::updateBoundingVolume()
{
    if ((mFlags & FLAG_BOUNDS_DIRTY) == 0)
        return mWorldBoundingSphere;
    mFlags &= ~FLAG_BOUNDS_DIRTY;
    float width = 0.0f;
    float height = 0.0f;
    if (mFont != nullptr)
    {
        uint32_t lines = 0;
        width = mFont->getTextWidth(1.0f, false, 0, getShownText());
        height = mFont->getTextHeight(0.0f, 1.0f, 0, getShownText(), lines);
    }
    mWorldBoundingSphere = BoundingSphere(getWorldTranslation(), 0.35f * std::max(width, height));
    return mWorldBoundingSphere;
}

void NoteNode::draw(const DrawView& view)
{
    if ((mFlags & FLAG_EFFECTIVELY_VISIBLE) == 0 || mFont == nullptr)
        return;
    Vector3 position = getWorldTranslation();
    float x = 0.0f, y = 0.0f, depth = 0.0f;
    MathUtil::projectToViewport(position.x, position.y, position.z, view.projection, view.view, view.viewport, x, y,
                                depth);
    float size = mFixedSize != 0 ? 2.0f * 0.01f : 2.0f * depth;
    const char* text = getShownText();
    uint32_t lines = 0;
    float w = mFont->getTextWidth(size, false, 0, text);
    float h = mFont->getTextHeight(0.0f, size, 0, text, lines);
    float lineHeight = h / static_cast<float>(std::max(lines, 1u));
    uint32_t grey = static_cast<uint32_t>(std::lround(mTextBrightness * 255.0f));
    mFont->setColor(grey | (grey << 8) | (grey << 16) | (255u << 24));
    float m = lineHeight * 0.3f;
    float backgroundWidth = w + 2.0f * m;
    float backgroundHeight = h + 2.0f * m;
    float left = x - backgroundWidth * 0.5f;
    float bottom = y - backgroundHeight * 0.5f;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (mHighlightOnce != 0)
    {
        if (mOverlayRenderer != nullptr)
            mOverlayRenderer->renderOverlay(mHighlightTexture, left - m * 0.5f, bottom - m * 0.5f, backgroundWidth + m,
                                            backgroundHeight + m, white);
        mHighlightOnce = 0;
    }
    if (mOverlayRenderer != nullptr)
        mOverlayRenderer->renderOverlay(mColorTexture, left, bottom, backgroundWidth, backgroundHeight, white);
    mFont->renderText(left + m, bottom + m + h - 0.8f * lineHeight, size, TextureFont::ALIGN_LEFT, text);
    mScreenX = left;
    mScreenY = bottom;
    mScreenWidth = backgroundWidth;
    mScreenHeight = backgroundHeight;

    // How far the background's corner lies from the note in the world, at the note's depth.
    float clampedDepth = std::clamp(depth, 0.0f, 1.0f);
    float cx = 0.0f, cy = 0.0f, cz = 0.0f;
    MathUtil::unprojectFromViewport(left, bottom, clampedDepth, view.projection, view.view, view.viewport, cx, cy, cz);
    mPickDistance = (Vector3(cx, cy, cz) - position).length();
}

uint32_t collectVisibleNotes(const std::vector<TransformGroup*>& nodes, const ViewFrustumPlanes& frustum,
                             const Vector3& cameraPosition, std::vector<TransformGroup*>& out)
{
    // A note that keeps its world size is unreadable beyond this distance.
    const float unfixedNoteLimit = 400.0f;
    uint32_t taken = 0;
    for (TransformGroup* node : nodes)
    {
        if (taken >= MAX_VISIBLE_NOTES)
            break;
        const Vector3 position = ScenegraphNode::getWorldMatrix(node).getTranslation();
        const float distanceSq = (position - cameraPosition).lengthSquared();
        float farLimit = node->getEffectiveClipDistance();
        float radius = 0.01f;
        if (node->isOfType(EntityType::NoteNode))
        {
            NoteNode* note = static_cast<NoteNode*>(node);
            if (!note->isFixedSize())
                farLimit = std::min(farLimit, unfixedNoteLimit);
            radius = note->updateBoundingVolume().mRadius;
        }
        const float minLimit = node->getEffectiveMinClipDistance();
        if (!(minLimit * minLimit < distanceSq && distanceSq < farLimit * farLimit))
            continue;
        if (!frustum.containsSphere(position, radius))
            continue;
        out.push_back(node);
        ++taken;
    }
    return taken;
}
