#pragma once
// The scene writer: I3DSave::saveI3D writes scene subtrees as an i3d file of version "1.6". Before
// anything is written, one walk over the subtrees gathers what the sections refer to (files,
// materials, shapes, animated nodes) into the working tables below; then the sections are written
// in their fixed order (Asset, Files, Materials, Shapes, Dynamics, Scene, ProceduralPlacement,
// Animation, UserAttributes) through one save transaction (I3DSaveTransaction.h), which also takes
// the side files (external shapes and animations, terrain data).
//
// Ids in a saved file: fileIds and shapeIds count from 1 in gathering order (shapes of equal content
// share one id); nodeIds and materialIds are the objects' entity ids.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/3d/i3d/I3DSaveStream.h"
#include "base/misc/Vector3.h"

class CharacterSet;
class Geometry;
class IndexedTriangleSet;
class LODTransformGroup;
class QsMaterial;
class ScenegraphNode;
class TransformGroup;

namespace I3DSave
{
class SaveTransaction;

// Writes the File element of one file in place of the default form (the mod exporter uses it).
class ISaveCallback
{
public:
    virtual ~ISaveCallback() = default;
    // baseFolder: the folder file names are made relative to; colorProfile 0 none, 1 sRGB, 2 linear.
    virtual void writeFile(uint32_t fileId, const std::string& fileName, const std::string& baseFolder,
                           uint8_t colorProfile, bool customShaderDefault, FileOutputStream& out) = 0;
};

// Translation, rotation (radians) and scale of an animated node at rest, and its visibility; the
// channels (1 translation, 2 rotation, 4 scale, 8 visibility) that its character set animates are
// written from here instead of from the node.
struct RestTransform
{
    Vector3 translation;
    Vector3 rotation;
    Vector3 scale{1.0f, 1.0f, 1.0f};
    bool visible = true;
    uint32_t channels = 0;
};

// An emitter mesh of a particle system, written among the shapes under its own name.
struct EmitterEntry
{
    Geometry* mesh = nullptr;
    // The particle system's own copy of the mesh (the emitter of its description).
    std::shared_ptr<const IndexedTriangleSet> set;
    std::string name;
    uint32_t shapeId = 0;
};

// One shape of an external shapes file: its kind and its bytes as the file stores them.
struct ExternalShapeRecord
{
    uint32_t kind = 0;
    std::vector<uint8_t> data;
};

// The working tables of one save call.
struct SaveTables
{
    FileTable files;
    uint32_t fileCounter = 1;
    uint32_t shapeCounter = 1;

    // Geometry to shapeId, in gathering order (the Shapes section follows it, so a save of the same
    // scene gives the same bytes every time).
    std::vector<std::pair<Geometry*, uint32_t>> shapeList;
    std::unordered_map<const Geometry*, uint32_t> shapes;
    // Content key (hash and triangle count) to the shapeId of the first geometry with it.
    std::map<std::pair<uint64_t, uint32_t>, uint32_t> shapeContent;
    // Per shapeId: the rigid-body flags of every shape showing the geometry, for the collision data
    // the external shape records carry.
    std::unordered_map<uint32_t, uint32_t> physicsCookingRequests;

    // Materials in gathering order and as a set.
    std::vector<QsMaterial*> materialList;
    std::unordered_set<const QsMaterial*> materials;

    // Every gathered transform group, as a set and in walk order (parents before children).
    std::unordered_set<const ScenegraphNode*> nodes;
    std::vector<ScenegraphNode*> nodeList;

    // Character sets of saved nodes, in gathering order and as a set.
    std::vector<CharacterSet*> animationSetList;
    std::unordered_set<const CharacterSet*> animationSets;

    std::vector<EmitterEntry> emitters;
    // Navigation-mesh nodes and their shapeIds.
    std::vector<std::pair<ScenegraphNode*, uint32_t>> navigationMeshes;

    std::unordered_map<const ScenegraphNode*, RestTransform> restTransforms;

    // For the writers of side files (terrain): the target's folder ("/"-terminated), the folder file
    // names are made relative to, the target's file name, whether terrain data is written, and the
    // transaction that takes the side files.
    std::string targetFolder;
    std::string relativeBase;
    std::string targetFileName;
    bool writeTerrainData = true;
    SaveTransaction* transaction = nullptr;
    // Side files of terrains written so far (relative to the target's folder): a file that several
    // layers or terrains name is written once.
    mutable std::unordered_set<std::string> terrainSideFiles;
};

// Writes roots with their subtrees as the scene file targetPath. outFiles (may be null) receives a
// copy of every file entry the scene names; relativeBase (empty: the target's folder) is the folder
// file names are made relative to; binarySideFiles puts shapes and animations into side files.
// True when the target (and every side file) was replaced by the new content; on false everything
// is as it was before the call, and the failure is in the log.
bool saveI3D(const std::vector<ScenegraphNode*>& roots, const char* sceneName, const char* programName,
             const char* programVersion, const char* targetPath, std::vector<FileEntry>* outFiles,
             const char* relativeBase, bool binarySideFiles, bool writeTerrainData, ISaveCallback* fileCallback);

// The schema address named by saved scenes (the base address followed by "/schema/i3d-1.6.xsd").
void setSchemaBaseAddress(const char* address);
const std::string& getSchemaBaseAddress();

// --- Gathering ---
// Visits node and its subtree depth first; a node whose type mask has no bit of typeFilter is
// skipped with its subtree.
void gatherNode(ScenegraphNode* node, SaveTables& tables, uint64_t typeFilter);
// Adds the material and registers the files it names.
void gatherMaterial(QsMaterial* material, SaveTables& tables);
// registerFile for the texture's file (kind 0) with the texture as source; the colour profile is
// set only when the texture's colour space differs from the slot's default (1 sRGB, 2 linear).
FileEntry* registerTexture(FileTable& files, const Texture* texture, uint8_t defaultColorProfile,
                           uint32_t& fileCounter);
// The shapeId of a geometry, new or shared with an earlier geometry of equal content.
uint32_t registerShape(Geometry* geometry, SaveTables& tables);

// --- Scene section ---
// One node element with its subtree at depth (1 for the Scene's top level).
void writeNode(ScenegraphNode* node, uint32_t depth, const SaveTables& tables, FileOutputStream& out);
// The element name by the node's type mask.
const char* getNodeElementName(const ScenegraphNode* node);
// The attributes every node element has; true when it wrote a shapeId or dynamicId.
bool writeNodeAttributes(ScenegraphNode* node, const char* elementName, const SaveTables& tables,
                         FileOutputStream& out);
// translation, rotation (degrees) and scale, each only when it differs from the identity.
void writeTransformAttributes(TransformGroup* node, const SaveTables& tables, FileOutputStream& out);
// The number of levels a level-of-detail group writes: 1 plus the non-zero distances after the
// first up to the first zero, at most the child count.
uint32_t getWrittenLODLevelCount(const LODTransformGroup* group);
} // namespace I3DSave
