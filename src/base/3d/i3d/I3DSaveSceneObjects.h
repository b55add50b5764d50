#pragma once
// The attributes of their own kind that cameras, lights, audio sources, notes and navigation-mesh
// nodes carry in a saved scene. The node writer calls these after the common node attributes, inside
// the open start tag; each writes a run of attributes (each with its leading blank) and nothing else.
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "base/3d/i3d/I3DSaveStream.h"

class AudioSource;
class Camera;
class LightSource;
class NoteNode;
class ScenegraphNode;

namespace I3DSave
{
struct ExternalShapeRecord;
struct SaveTables;

// The attributes of the node's own kind when it is a light, camera, audio source, navigation-mesh
// node or note; nothing for other kinds.
void writeSceneObjectAttributes(ScenegraphNode* node, const SaveTables& tables, FileOutputStream& out);
// Gives a navigation-mesh node with a mesh its shapeId in tables.navigationMeshes; nodes showing the
// same mesh share one id, so the mesh is written once.
void gatherNavigationMeshNode(ScenegraphNode* node, SaveTables& tables);
// The meshes of tables.navigationMeshes whose shapeIds are not in written, once per shapeId and
// named after their first node: inline as NavigationMesh elements into shapesText, in binary mode as
// records. Each shapeId saved joins written.
void saveNavigationMeshShapes(const SaveTables& tables, bool binary, std::unordered_set<uint32_t>& written,
                              std::vector<ExternalShapeRecord>& records, FileOutputStream& shapesText);

void writeCameraAttributes(FileOutputStream& out, const Camera& camera);
// The IES profile is named by its id in files.
void writeLightAttributes(FileOutputStream& out, const LightSource& light, const FileTable& files);
// The sample files are named by their ids in files (0 for a file that has none).
void writeAudioSourceAttributes(FileOutputStream& out, AudioSource& source, const FileTable& files);
void writeNoteAttributes(FileOutputStream& out, const NoteNode& note);
// shapeId is the mesh's id in the writer's navigation-mesh table; 0 (no entry) writes nothing.
void writeNavigationMeshNodeAttributes(FileOutputStream& out, uint32_t shapeId);
} // namespace I3DSave
