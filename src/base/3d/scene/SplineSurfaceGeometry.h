#pragma once
// A spline surface shown in the scene: the surface (owned) tessellated into a triangle mesh that
// is otherwise ordinary mesh geometry. The editor rebuilds the mesh after every surface edit; shapes
// keep showing the same geometry object.
#include <memory>

#include "base/3d/scene/IndexedTriangleSetGeometry.h"

class SplineSurface;

class SplineSurfaceGeometry : public IndexedTriangleSetGeometry
{
public:
    // Takes ownership of the surface and of its tessellation.
    SplineSurfaceGeometry(const char* name, std::unique_ptr<SplineSurface> surface,
                          std::unique_ptr<IndexedTriangleSet> set);
    ~SplineSurfaceGeometry() override;

    void deleteThis() override { delete this; }

    // Sphere around the box of all control points: box centre, 1.2 x half diagonal.
    void updateBoundingVolume();
    // Drops the GPU data, tessellates the surface again, replaces the triangle set and uploads it at
    // once on the engine's render device.
    void rebuildMesh();
    // A new geometry of the same name over a copy of the surface.
    Geometry* clone() override;

    SplineSurface* getSurface() const { return mSurface.get(); }

private:
    std::unique_ptr<SplineSurface> mSurface;
};
