#pragma once
// How the scene writer saves curves, spline surfaces, precipitation, particle systems, their emitter
// meshes and (in binary mode) every shape record: the gathering steps these kinds add and the parts
// of the Shapes and Dynamics sections they write.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class FileOutputStream;
class Geometry;
class ScenegraphNode;

namespace I3DSave
{
struct ExternalShapeRecord;
struct SaveTables;

// Gives the emitter mesh of every particle system in the subtree a shapeId (shared with an earlier
// shape or emitter of equal content) and a name in tables.emitters.
void gatherParticleEmitters(ScenegraphNode* node, SaveTables& tables);
}

namespace I3DSaveUtil
{
// The drop materials of the gathered precipitation shapes join the Materials section.
void gatherPrecipitationMaterials(I3DSave::SaveTables& tables);

// Saves one geometry of the shape table: in binary mode a record (triangle sets, attachment sets,
// curves, surfaces) appended to records; precipitation (XML only) and, inline, curves and surfaces
// as elements into shapesText. True when the geometry was saved here; particle systems are left for Dynamics.
// failed is set (with an error in the log) when a shape of these kinds cannot be saved (a mesh whose
// CPU data is gone): the file would lose it, so the caller fails the save.
bool saveShapeOfKind(Geometry& geometry, uint32_t shapeId, const I3DSave::SaveTables& tables, bool binary,
                     std::vector<I3DSave::ExternalShapeRecord>& records, FileOutputStream& shapesText,
                     bool& failed);
// The emitter meshes of tables.emitters whose shapeIds are not in written (binary mode: triangle-set
// records without sphere, slot names or collision data). Returns the number saved; inline emitters
// are left to the triangle-set element writer.
uint32_t saveEmitterShapes(const I3DSave::SaveTables& tables, bool binary, std::unordered_set<uint32_t>& written,
                           std::vector<I3DSave::ExternalShapeRecord>& records);
// The Dynamics section: one ParticleSystem element per particle system of the shape table whose
// shapeId is not in written; nothing without particle systems.
void writeDynamicsSection(const I3DSave::SaveTables& tables, std::unordered_set<uint32_t>& written,
                          FileOutputStream& out);
} // namespace I3DSaveUtil
