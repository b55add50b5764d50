#pragma once
// A spline shown in the scene: the spline (owned) sampled into one line strip of vertices in one
// vertex buffer. The vertex buffer is built by the streamable step on the render device; the
// bounding sphere follows the control points.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/3d/scene/VertexBufferGeometry.h"
#include "base/misc/Streamable.h"

class IRenderDevice;
class Spline;

class SplineGeometry : public VertexBufferGeometry, public Streamable
{
public:
    // Render-device primitive type of a connected line strip.
    static constexpr uint32_t PRIMITIVE_LINE_STRIP = 3;
    static constexpr uint32_t VERTEX_SIZE = 24;
    static constexpr uint32_t SAMPLES_PER_CONTROL_POINT = 32;
    // The constant normal (the up axis) and colour words of every vertex.
    static constexpr uint32_t PACKED_NORMAL = 0x007FFF7Fu;
    static constexpr uint32_t PACKED_COLOR = 0xB2FF0000u;

    // Takes ownership of the spline.
    SplineGeometry(const char* name, std::unique_ptr<Spline> spline);
    ~SplineGeometry() override;

    void deleteThis() override { delete this; }

    // Builds the vertex buffer when idle; returns whether it is loaded.
    bool stream(IRenderDevice* renderDevice, IAudioDevice* audioDevice, LuauScriptSystem* scriptSystem) override;

    // Sphere around the axis-aligned box of the real control points: box centre, 1.2 x half diagonal.
    void updateBoundingVolume();
    // Samples the spline and creates the declaration and the vertex buffer "Spline"; false (with
    // nothing kept) when the device refuses one of them.
    bool buildVertexBuffer(IRenderDevice* device);
    // The global parameters t = i / n, i = 0 to n, with n = 32 x (control points, plus 1 when closed),
    // evaluated on the spline.
    static void sampleSpline(const Spline& spline, std::vector<Vector3>& out);

    Spline* getSpline() const { return mSpline.get(); }
    // After the spline's points changed in place: the spline, its bounds and the line buffers are
    // brought up to date (the buffers on the engine's render device when there is one).
    void rebuild();
    // Takes the new spline (the old one is destroyed) and refreshes bounds and line buffers; the
    // buffers are rebuilt on the engine's render device when there is one.
    void replaceSpline(std::unique_ptr<Spline> spline);

private:
    std::unique_ptr<Spline> mSpline;
};
