// Searches over the scene graph and the pick test of the editor markers.
#include <cstdint>

#include "base/misc/Entity.h"
#include "base/3d/post/NodeMarkerRenderer.h"
#include "base/3d/scene/RawTransformGroup.h"
#include "base/3d/scene/ScenegraphNode.h"
#include "base/3d/post/TextureFont.h"
#include "base/misc/EngineServices.h"
#include "base/misc/MathUtil.h"

namespace scenegraph_node_queries_detail
{
// Value of a digit character in bases up to 36, or 36 for no digit.
uint32_t digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'z')
        return static_cast<uint32_t>(c - 'a') + 10;
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint32_t>(c - 'A') + 10;
    return 36;
}

// One index of a number path. A value beyond 32 bits saturates, so it stays out of range instead of
// wrapping onto a real child.
const char* readPathIndex(const char* text, uint32_t& out)
{
    uint32_t base = 10;
    if (text[0] == '0')
    {
        const char prefix = text[1];
        if (prefix == 'b' || prefix == 'B')
            base = 2;
        else if (prefix == 'o' || prefix == 'O')
            base = 8;
        else if (prefix == 'x' || prefix == 'X')
            base = 16;
        if (base != 10)
            text += 2;
    }
    uint64_t value = 0;
    for (uint32_t digit = digitValue(*text); digit < base; digit = digitValue(*++text))
    {
        value = value * base + digit;
        if (value > 0xFFFFFFFFull)
            value = 0xFFFFFFFFull + 1;
    }
    out = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
    return text;
}
} // namespace scenegraph_node_queries_detail

ScenegraphNode* ScenegraphNode::findChildByNumberPath(ScenegraphNode* node, const char* path)
{
    if (node == nullptr || path == nullptr)
        return node;
    const char* position = path;
    while (*position != '\0')
    {
        uint32_t index = 0;
        position = scenegraph_node_queries_detail::readPathIndex(position, index);
        while (*position != '\0' && *position != '|')
            ++position;
        if (*position == '|')
            ++position;
        if (index >= node->getNumChildren())
            return nullptr;
        Node* child = node->getChildAt(index);
        if (!child->isOfType(EntityType::ScenegraphNode))
            return nullptr;
        node = static_cast<ScenegraphNode*>(child);
    }
    return node;
}

void ScenegraphNode::collectNodesOfType(Node* node, uint64_t mask, std::vector<Node*>& out)
{
    if (node == nullptr)
        return;
    if ((node->getTypeMask() & mask) != 0)
        out.push_back(node);
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        collectNodesOfType(node->getChildAt(i), mask, out);
}

bool ScenegraphNode::hitTestMarker(const Vector3& rayOrigin, const Vector3& rayDirection, const Vector2& screenPoint,
                                   float& distanceOut)
{
    const Vector3 position = getWorldMatrix(this).getTranslation();
    const float distance = (position - rayOrigin).length();
    distanceOut = distance;
    if (!isOfType(EntityType::RawTransformGroup))
        return false;
    const uint32_t markerType = static_cast<RawTransformGroup*>(this)->getDebugMarkerShape();
    const float size = NodeMarkerRenderer::getMarkerSize(markerType, distance);

    if (markerType == NodeMarkerRenderer::MARKER_NAME_TAG)
    {
        TextureFont* font = EngineServices::getInstance().defaultFont;
        if (font == nullptr)
            return false;
        const NodeMarkerRenderer& markers = NodeMarkerRenderer::getInstance();
        ViewportRect unitViewport;
        unitViewport.width = 1.0f;
        unitViewport.height = 1.0f;
        float x = 0.0f;
        float y = 0.0f;
        float depth = 0.0f;
        MathUtil::projectToViewport(position.x, position.y, position.z, markers.getProjectionMatrix(),
                                    markers.getViewMatrix(), unitViewport, x, y, depth);
        const float width = font->getTextWidth(size, false, 0, getName());
        uint32_t lines = 0;
        const float height = font->getTextHeight(0.0f, size, 0, getName(), lines);
        const float dx = x - screenPoint.x;
        const float dy = y - screenPoint.y;
        return (dx < 0.0f ? -dx : dx) < width * 0.5f && (dy < 0.0f ? -dy : dy) < height * 0.5f;
    }
    if (markerType == NodeMarkerRenderer::MARKER_DIAMOND || markerType == NodeMarkerRenderer::MARKER_DIAMOND_AND_ARROWS)
    {
        // The ray line meets the sphere of radius size / 2 around the node.
        const Vector3 c = rayOrigin - position;
        const float t = c.dot(rayDirection);
        return t * t - (c.lengthSquared() - size * size * 0.25f) >= 0.0f;
    }
    return false;
}
