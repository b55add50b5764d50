#pragma once
// The writing side of the external shapes file: the binary side file "<scene>.shapes" that holds
// the shapes of a scene saved with side files. All numbers are little-endian. The file is a header
// word (byte 0 the format version, SHAPES_FILE_VERSION), a u32 record count and the records, each a
// u32 kind, a u32 size and the record body. Each builder fills a buffer of exactly its record's size
// and returns the kind, or 0 when the shape cannot be written (a triangle set whose CPU arrays were
// released after upload).
#include <cstdint>
#include <string>
#include <vector>

#include "base/misc/Vector3.h"

class File;
class Geometry;
class IndexedTriangleSet;
class NavigationMesh;
struct MeshSplitAttachment;
struct MeshSplitAttachmentFace;
class Spline;
class SplineSurface;

namespace I3DSave
{
struct ExternalShapeRecord;
}

namespace I3DSaveUtil
{
constexpr uint32_t SHAPES_FILE_VERSION = 10;

constexpr uint32_t SHAPE_RECORD_TRIANGLE_SET = 1;
constexpr uint32_t SHAPE_RECORD_CUBIC_SPLINE = 2;
constexpr uint32_t SHAPE_RECORD_NAVIGATION_MESH = 3;
constexpr uint32_t SHAPE_RECORD_SPLIT_SHAPE = 4;
constexpr uint32_t SHAPE_RECORD_SPLIT_SHAPE_ATTACHMENTS = 5;
constexpr uint32_t SHAPE_RECORD_LINEAR_SPLINE = 6;
constexpr uint32_t SHAPE_RECORD_SPLINE_SURFACE = 7;

// An attachment-set record counts its attachments in 16 bits.
constexpr uint32_t MAX_RECORD_ATTACHMENTS = 0xFFFF;

// One collision variant a triangle-set record is to carry.
struct CookingEntry
{
    // Convex hull (moving bodies) rather than the triangle-mesh hierarchy (static bodies).
    bool convex = false;
};

// Cooks collision data at save time; each operation returns false when it cooked nothing. The data
// is padded with zero bytes to a multiple of 4 by the writer.
class PhysicsCookingInterface
{
public:
    virtual ~PhysicsCookingInterface() = default;
    virtual bool cookTriangleMesh(const IndexedTriangleSet& set, const Vector3& scale, std::vector<uint8_t>& out) = 0;
    virtual bool cookConvexHull(const IndexedTriangleSet& set, const Vector3& scale, std::vector<uint8_t>& out) = 0;
};

// The cooking of the physics layer: the triangle-mesh hierarchy block of a welded mesh (nothing
// without positions or indices, or above 65536 vertices) and the convex hull block (nothing below 3
// vertices), each padded with zero bytes to a multiple of 4.
class PhysicsCooking : public PhysicsCookingInterface
{
public:
    bool cookTriangleMesh(const IndexedTriangleSet& set, const Vector3& scale, std::vector<uint8_t>& out) override;
    bool cookConvexHull(const IndexedTriangleSet& set, const Vector3& scale, std::vector<uint8_t>& out) override;
};

// Whether every array the set's format names is present (false once an upload released them).
bool canWriteTriangleSet(const IndexedTriangleSet& set);
// The current-version body; slot names beyond slotNameCount are written as unnamed.
uint32_t getTriangleSetBodySize(const IndexedTriangleSet& set, uint32_t slotNameCount, const char* const* slotNames);
void writeTriangleSetBody(const IndexedTriangleSet& set, uint32_t slotNameCount, const char* const* slotNames,
                          std::vector<uint8_t>& out);

// cooking may be null (no blobs). Entries are cooked hierarchy first.
uint32_t createTriangleSetRecord(const char* name, uint32_t shapeId, const Vector3& bvCenter, float bvRadius,
                                 const IndexedTriangleSet& set, const std::vector<CookingEntry>& cookingEntries,
                                 PhysicsCookingInterface* cooking, uint32_t slotNameCount, const char* const* slotNames,
                                 std::vector<uint8_t>& out);
// Kind 2 for a cubic, 6 for a linear spline.
uint32_t createSplineRecord(const char* name, uint32_t shapeId, const Spline& spline, std::vector<uint8_t>& out);
uint32_t createSplineSurfaceRecord(const char* name, uint32_t shapeId, const SplineSurface& surface,
                                   std::vector<uint8_t>& out);
uint32_t createNavigationMeshRecord(const char* name, uint32_t shapeId, const NavigationMesh& mesh,
                                    std::vector<uint8_t>& out);
// Kind 5: the set (without slot names) and one attachment per face pair, in order, each with the
// face index of its pair and the placement and bounds of the attachment the pair names; the reader
// gives pair i attachment i and subset i. 0 when the set has no CPU data or there are more than
// MAX_RECORD_ATTACHMENTS pairs.
uint32_t createSplitShapeAttachmentRecord(const char* name, uint32_t shapeId,
                                          const std::vector<MeshSplitAttachmentFace>& faces,
                                          const IndexedTriangleSet& set,
                                          const std::vector<MeshSplitAttachment>& attachments,
                                          std::vector<uint8_t>& out);

// The record of a triangle-set (with its bounding sphere and slot names), attachment-set (reduced to
// the attachments its faces name), spline or spline-surface geometry; 0 (out empty) for kinds that are not written as records (particle systems,
// precipitation) and for triangle sets without CPU data.
uint32_t createShapeRecord(Geometry& geometry, const char* name, uint32_t shapeId,
                           const std::vector<CookingEntry>& cookingEntries, PhysicsCookingInterface* cooking,
                           std::vector<uint8_t>& out);
// The side file beside a scene saved to targetPath, and the name its Shapes element gives it.
std::string getExternalShapesFilePath(const std::string& targetPath);
std::string getExternalShapesFileName(const std::string& targetPath);

// The whole file: header, count and records. False when a write fell short.
bool writeExternalShapesFile(File* file, const std::vector<I3DSave::ExternalShapeRecord>& records);
// The same bytes appended to a buffer.
void buildExternalShapesFile(const std::vector<I3DSave::ExternalShapeRecord>& records, std::vector<uint8_t>& out);
} // namespace I3DSaveUtil
