#pragma once
// The attributes of their own kind that cameras, lights, audio sources, notes and navigation-mesh
// nodes carry in a saved scene. The node writer calls these after the common node attributes, inside
// the open start tag; each writes a run of attributes (each with its leading blank) and nothing else.
#include <cstdint>

#include "base/3d/i3d/I3DSaveStream.h"

class AudioSource;
class Camera;
class LightSource;
class NoteNode;

namespace I3DSave
{
void writeCameraAttributes(FileOutputStream& out, const Camera& camera);
// The IES profile is named by its id in files.
void writeLightAttributes(FileOutputStream& out, const LightSource& light, const FileTable& files);
// The sample files are named by their ids in files (0 for a file that has none).
void writeAudioSourceAttributes(FileOutputStream& out, AudioSource& source, const FileTable& files);
void writeNoteAttributes(FileOutputStream& out, const NoteNode& note);
// shapeId is the mesh's id in the writer's navigation-mesh table; 0 (no entry) writes nothing.
void writeNavigationMeshNodeAttributes(FileOutputStream& out, uint32_t shapeId);
} // namespace I3DSave
