#pragma once
// Writers of the Shapes-section elements of curves, spline surfaces, navigation meshes and
// precipitation shapes, and of the ParticleSystem elements of the Dynamics section. Each writes
// complete lines; element lines are indented by four blanks, child lines by six (eight below
// Vertices and Nodes).
#include <cstdint>

class FileOutputStream;
class Geometry;
class NavigationMesh;
class Spline;
class SplineSurface;
struct ParticleSystemDesc;
struct PrecipitationDesc;

namespace I3DSaveUtil
{
// NurbsCurve with one cv per control point; a linear spline is written as type "linear" with
// degree 3 all the same.
void writeNurbsCurveElement(const Spline& spline, const char* name, uint32_t shapeId, FileOutputStream& out);
// NurbSurface with the cvs row by row, U the inner index.
void writeNurbSurfaceElement(const SplineSurface& surface, const char* name, uint32_t shapeId,
                             FileOutputStream& out);
// NavigationMesh with its Vertices and Nodes; neighbour 65535 is written as -1.
void writeNavigationMeshElement(const NavigationMesh& mesh, const char* name, uint32_t shapeId,
                                FileOutputStream& out);
// ParticleSystem with its Gravity; particleShapeId 0 writes none.
void writeParticleSystemElement(const ParticleSystemDesc& desc, const char* name, uint32_t dynamicId,
                                uint32_t particleShapeId, FileOutputStream& out);
// Precipitation with every description value, so a reload rebuilds the same rain.
void writePrecipitationElement(const PrecipitationDesc& desc, const char* name, uint32_t shapeId,
                               uint32_t dropMaterialId, FileOutputStream& out);
// The element of a curve, spline-surface or precipitation geometry (dropMaterialId: the materialId of
// the precipitation's drop material); false, writing nothing, for other kinds.
bool writeShapeElement(Geometry& geometry, const char* name, uint32_t shapeId, uint32_t dropMaterialId,
                       FileOutputStream& out);
} // namespace I3DSaveUtil
