#include "base/3d/post/NodeMarkerRenderer.h"

#include <algorithm>
#include <mutex>

#include "base/misc/TextTranslator.h"

namespace node_marker_renderer_detail
{
const char* const gColorKeys[NodeMarkerRenderer::NUM_COLORS] = {
    "black", "silver", "gray", "white", "maroon", "red",  "purple", "fuchsia",
    "green", "lime",   "olive", "yellow", "navy", "blue", "teal",   "aqua"};
const char* const gMarkerTypeKeys[NodeMarkerRenderer::NUM_MARKER_TYPES] = {"None", "NameTag", "Diamond",
                                                                          "Diamond and Arrows"};
const std::string gEmptyName;
} // namespace node_marker_renderer_detail

NodeMarkerRenderer::NodeMarkerRenderer()
{
    // Zero-filled until the first drawing pass records a camera.
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            mViewMatrix.m[row][column] = 0.0f;
            mProjectionMatrix.m[row][column] = 0.0f;
        }
    }
}

NodeMarkerRenderer& NodeMarkerRenderer::getInstance()
{
    static std::once_flag once;
    static NodeMarkerRenderer* instance = nullptr;
    std::call_once(once, [] { instance = new NodeMarkerRenderer(); });
    return *instance;
}

const char* NodeMarkerRenderer::getColorKey(uint32_t index)
{
    return index < NUM_COLORS ? node_marker_renderer_detail::gColorKeys[index] : "";
}

const char* NodeMarkerRenderer::getMarkerTypeKey(uint32_t index)
{
    return index < NUM_MARKER_TYPES ? node_marker_renderer_detail::gMarkerTypeKeys[index] : "";
}

float NodeMarkerRenderer::getMarkerSize(uint32_t markerType, float distance)
{
    if (markerType == MARKER_NAME_TAG)
    {
        if (distance < 10.0f)
            return 0.03f;
        if (distance <= 40.0f)
            return 0.03f - (distance - 10.0f) * 0.00066666666f;
        return 0.01f;
    }
    if (markerType == MARKER_DIAMOND || markerType == MARKER_DIAMOND_AND_ARROWS)
    {
        if (distance < 10.0f)
            return std::max(distance, 0.1f) * 0.1f;
        if (distance <= 40.0f)
            return 1.0f;
        return distance * 0.025f;
    }
    return 1.0f;
}

void NodeMarkerRenderer::initializeNames()
{
    const TextTranslator& translator = TextTranslator::getInstance();
    for (uint32_t i = 0; i < NUM_COLORS; ++i)
        mColorNames[i] = translator.translate(node_marker_renderer_detail::gColorKeys[i]);
    for (uint32_t i = 0; i < NUM_MARKER_TYPES; ++i)
        mMarkerTypeNames[i] = translator.translate(node_marker_renderer_detail::gMarkerTypeKeys[i]);
    mInitialized = true;
}

const std::string& NodeMarkerRenderer::getColorName(uint32_t index) const
{
    return index < NUM_COLORS ? mColorNames[index] : node_marker_renderer_detail::gEmptyName;
}

const std::string& NodeMarkerRenderer::getMarkerTypeName(uint32_t index) const
{
    return index < NUM_MARKER_TYPES ? mMarkerTypeNames[index] : node_marker_renderer_detail::gEmptyName;
}

void NodeMarkerRenderer::setCameraState(const Matrix4x4& view, const Matrix4x4& projection, const Vector3& position)
{
    mViewMatrix = view;
    mProjectionMatrix = projection;
    mCameraPosition = position;
}
