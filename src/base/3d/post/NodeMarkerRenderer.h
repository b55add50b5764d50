#pragma once
// The editor markers of transform groups: a name tag or a diamond (optionally with axis arrows)
// drawn at the node's position in one of 16 colours, so that empty groups can be seen and picked in
// the viewport. This record holds the translated names the editor lists (filled once at editor
// start) and the camera of the last drawing pass, which picking needs to place name tags on screen.
// The drawing itself is the debug renderer's.
#include <cstdint>
#include <string>

#include "base/misc/Matrix4x4.h"
#include "base/misc/Vector3.h"

class NodeMarkerRenderer
{
public:
    static constexpr uint32_t NUM_COLORS = 16;
    static constexpr uint32_t NUM_MARKER_TYPES = 4;

    // Marker types (a transform group's marker shape).
    static constexpr uint32_t MARKER_NONE = 0;
    static constexpr uint32_t MARKER_NAME_TAG = 1;
    static constexpr uint32_t MARKER_DIAMOND = 2;
    static constexpr uint32_t MARKER_DIAMOND_AND_ARROWS = 3;

    // Markers farther than this from the camera are not drawn.
    static constexpr float DRAW_DISTANCE = 150.0f;

    // The process-wide record, created zero-filled on first use (thread-safe).
    static NodeMarkerRenderer& getInstance();

    // The untranslated names, in index order ("black" to "aqua"; "None" to "Diamond and Arrows").
    static const char* getColorKey(uint32_t index);
    static const char* getMarkerTypeKey(uint32_t index);

    // World size of a marker seen from distance: name tags shrink from 0.03 (up to 10) to 0.01 (from
    // 40); diamonds grow with the distance so that they keep a usable size on screen.
    static float getMarkerSize(uint32_t markerType, float distance);

    // Fills the names through the text translator and sets the initialised flag.
    void initializeNames();
    bool isInitialized() const { return mInitialized; }
    // Empty text for an index out of range.
    const std::string& getColorName(uint32_t index) const;
    const std::string& getMarkerTypeName(uint32_t index) const;

    // The camera of the last drawing pass.
    void setCameraState(const Matrix4x4& view, const Matrix4x4& projection, const Vector3& position);
    const Matrix4x4& getViewMatrix() const { return mViewMatrix; }
    const Matrix4x4& getProjectionMatrix() const { return mProjectionMatrix; }
    const Vector3& getCameraPosition() const { return mCameraPosition; }

private:
    NodeMarkerRenderer();

    std::string mColorNames[NUM_COLORS];
    std::string mMarkerTypeNames[NUM_MARKER_TYPES];
    bool mInitialized = false;
    Matrix4x4 mViewMatrix;
    Matrix4x4 mProjectionMatrix;
    Vector3 mCameraPosition;
};
