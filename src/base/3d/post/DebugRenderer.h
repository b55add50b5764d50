#pragma once
// The engine's immediate-mode debug geometry: points, lines, triangles and short texts that any
// code emits during a frame into CPU-side lists. Geometry goes to the depth-tested set, or to the
// overlay set drawn on top while overlayMode is on; thickMode sends lines to the thick-line list.
// Nothing is kept from one frame to the next but the switches: the frame owner clears the lists
// after the frame is drawn.
#include <cstdint>
#include <string>
#include <vector>

#include "base/misc/Vector3.h"

struct DebugColour
{
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};

// Seven floats per vertex (x, y, z, r, g, b, a), stored back to back.
struct DebugPrimitiveLists
{
    std::vector<float> points; // six identical vertices per point
    std::vector<float> lines;
    std::vector<float> thickLines;
    std::vector<float> triangles;

    struct Batch
    {
        const float* vertices = nullptr;
        uint32_t vertexCount = 0;
        uint32_t primitiveType = 0; // 0 triangle list, 2 line list
    };
    std::vector<Batch> batches;

    void clear();
};

struct DebugText
{
    std::string text;
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.02f;
    DebugColour colour;
    uint8_t bold = 0;
};

class DebugRenderer
{
public:
    // Emitted whatever the category mask says (points and lines).
    static constexpr uint32_t CATEGORY_ALWAYS = 0x7FF;

    DebugPrimitiveLists depthTested;
    DebugPrimitiveLists screenSpace;
    DebugPrimitiveLists overlay;
    std::vector<DebugText> texts;
    uint8_t overlayMode = 0;
    uint8_t thickMode = 0;
    uint8_t dimming = 0;
    uint32_t categoryMask = 0;
    float symbolSize = 10.0f;

    void drawPoint(const Vector3& position, const DebugColour& colour, uint32_t category);
    void drawLine(const Vector3& from, const DebugColour& fromColour, const Vector3& to, const DebugColour& toColour,
                  uint32_t category);
    void drawTriangle(const Vector3& p0, const DebugColour& c0, const Vector3& p1, const DebugColour& c1,
                      const Vector3& p2, const DebugColour& c2, uint32_t category);
    void drawText(float x, float y, const DebugColour& colour, const char* text);
    // Empties every list and the texts, keeping capacity and switches.
    void clear();

    // The set that points, lines and triangles go to now.
    DebugPrimitiveLists& currentSet() { return overlayMode != 0 ? overlay : depthTested; }

private:
    bool passes(uint32_t category) const { return (category & categoryMask) != 0 || category == CATEGORY_ALWAYS; }
};
