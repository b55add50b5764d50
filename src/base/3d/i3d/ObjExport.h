#pragma once
// Export of the saved nodes' geometry as one Wavefront OBJ text file (CR LF line ends): every
// shape's triangle mesh and every terrain's height grid in world space, positions multiplied by a
// scale. No materials are written; the program reads no OBJ files.
#include <cstdint>
#include <string>
#include <vector>

#include "base/misc/Matrix4x4.h"

class CullingBody;
class File;
class IndexedTriangleSet;
class QsShape;
class ScenegraphNode;

class ObjExport
{
public:
    // The square height grid of a terrain as the export reads it: n x n raw samples, row j of
    // column k at heights[j * n + k]; local position (k * spacingX - offsetX, raw * heightFactor,
    // j * spacingZ - offsetZ).
    struct TerrainGrid
    {
        uint32_t size = 0;
        const uint16_t* heights = nullptr;
        float spacingX = 1.0f;
        float spacingZ = 1.0f;
        float offsetX = 0.0f;
        float offsetZ = 0.0f;
        float heightFactor = 1.0f;
    };
    // Fills the grid of a terrain node (type bit 0x80); false when the node has none. The terrain
    // node's own grid is read unless another reader is set; with none (null), terrain nodes are
    // walked through like other transform groups.
    using TerrainGridReader = bool (*)(ScenegraphNode* node, TerrainGrid& out);
    static void setTerrainGridReader(TerrainGridReader reader);

    // Writes the nodes' geometry to path (replacing it only once everything was written). False
    // when the file cannot be opened (nothing printed: the caller reports it) or a write fails
    // (logged; the old file stays); else true after the "saved in" log line. cullingBody is used
    // only with cameraVisibleOnly set and may be null otherwise. onlyTerrain is carried down the
    // walk and not acted on.
    static bool saveObj(const std::vector<ScenegraphNode*>& nodes, const char* name, bool cameraVisibleOnly,
                        const CullingBody* cullingBody, float scale, const char* version, const char* path,
                        bool onlyTerrain = false);

    // The steps of one export, public for the terrain layer and tests; output goes to the text
    // buffer (with "\n" line ends) and from there to the file.
    ObjExport(float scale, bool cameraVisibleOnly, const CullingBody* cullingBody);

    void writeHeader(const char* name, const char* version);
    // The node itself (shape or terrain), then its transform-group descendants depth first.
    void writeNode(ScenegraphNode* node, bool onlyTerrain);
    void writeSubtree(ScenegraphNode* node, bool onlyTerrain);
    void writeShape(QsShape* shape);
    void writeTerrain(ScenegraphNode* node, const TerrainGrid& grid);
    void writeFaces16(const IndexedTriangleSet& set, bool hasUvs, bool hasNormals);
    void writeFaces32(const IndexedTriangleSet& set, bool hasUvs, bool hasNormals);

    // With an output file the text goes there in blocks as it grows; without one it stays in the
    // buffer (getText).
    void setOutput(File* file) { mFile = file; }
    const std::string& getText() const { return mText; }
    // Hands the buffered text to the output file with CR LF line ends; false once any write failed.
    bool flush();

    uint32_t getNumVertices() const { return mNumVertices; }
    uint32_t getNumTexCoords() const { return mNumTexCoords; }
    uint32_t getNumNormals() const { return mNumNormals; }

private:
    template <typename Index>
    void writeFaces(const Index* indices, uint32_t numIndices, uint32_t numVertices, bool hasUvs, bool hasNormals);
    void append(const char* text);
    void appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::string mText;
    File* mFile = nullptr;
    bool mWriteFailed = false;
    float mScale;
    bool mCameraVisibleOnly;
    const CullingBody* mCullingBody;
    uint32_t mNumVertices = 0;
    uint32_t mNumTexCoords = 0;
    uint32_t mNumNormals = 0;
};
