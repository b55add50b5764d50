#pragma once
// Writers of the inline IndexedTriangleSet element of the Shapes section: ordinary meshes and the
// attachment sets of cuttable meshes. Each writes complete lines at the Shapes section's depth.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "base/misc/Vector3.h"

class FileOutputStream;
class Geometry;
class IndexedTriangleSet;
class MeshSplitAttachmentGeometry;
struct MeshSplitAttachment;
struct MeshSplitAttachmentFace;

namespace I3DSave
{
struct EmitterEntry;
}

namespace I3DSaveUtil
{
// The whole element of an ordinary set. slotNames may be null when slotNameCount is 0; a null or
// empty name leaves its subset unnamed.
void writeTriangleSetElement(const IndexedTriangleSet& set, const char* name, uint32_t shapeId, const Vector3& centre,
                             float radius, uint32_t slotNameCount, const char* const* slotNames, FileOutputStream& out);
// The element of an attachment set with its Attachments: one Attachment per face pair, in order,
// with the placement and bounds of the attachment the pair names.
void writeAttachmentTriangleSetElement(const IndexedTriangleSet& set, const char* name, uint32_t shapeId,
                                       const std::vector<MeshSplitAttachmentFace>& faces,
                                       const std::vector<MeshSplitAttachment>& attachments, FileOutputStream& out);
// What an attachment geometry is saved as: the shared set with the geometry's face pairs and every
// shared attachment, or, when the faces name only some of the shared attachments, a reduced set
// (kept in reducedSet) holding just those, one subset per face in face order, with face pair i
// naming attachment i. Null (lists empty) without shared data.
const IndexedTriangleSet* getAttachmentSetToSave(const MeshSplitAttachmentGeometry& geometry,
                                                 std::unique_ptr<IndexedTriangleSet>& reducedSet,
                                                 std::vector<MeshSplitAttachmentFace>& faces,
                                                 std::vector<MeshSplitAttachment>& attachments);
// An attachment geometry: when its faces name only some of the shared attachments, the set written
// holds just those (one subset per face, in face order).
void writeAttachmentGeometryElement(const MeshSplitAttachmentGeometry& geometry, const char* name, uint32_t shapeId,
                                    FileOutputStream& out);
// Writes the inline element of a mesh or attachment geometry; false (nothing written) for every
// other kind of geometry, which other writers handle.
bool writeInlineTriangleSetShape(Geometry* geometry, uint32_t shapeId, FileOutputStream& out);
// The emitter meshes of particle systems, each as a triangle set under the entry's name and shapeId,
// once per shapeId (written ids are added to writtenShapeIds).
void writeInlineEmitterShapes(const std::vector<I3DSave::EmitterEntry>& emitters,
                              std::unordered_set<uint32_t>& writtenShapeIds, FileOutputStream& out);
// The start tag, Vertices, Triangles and Subsets; the caller closes the element.
void writeTriangleSetContent(const IndexedTriangleSet& set, const char* name, uint32_t shapeId, const Vector3& centre,
                             float radius, bool isAttachment, uint32_t slotNameCount, const char* const* slotNames,
                             FileOutputStream& out);
void writeTriangleSetVertices(const IndexedTriangleSet& set, FileOutputStream& out);
} // namespace I3DSaveUtil
