#pragma once
// Import of an FBX file into a new scene-graph tree (the editor opens ".fbx" files this way): the
// file's axis system and unit are normalised, its meshes triangulated, and its node tree converted:
// meshes become shapes with triangle-set geometry and materials, cameras Camera nodes, lights
// LightSource nodes and every other node a TransformGroup. One object per import.
#include <string>

#include "base/3d/i3d/FbxImporter.h"
#include "base/misc/Matrix4x4.h"

class ScenegraphNode;
class TransformGroup;

class FbxImport
{
public:
    FbxImport() = default;
    // Deletes a root node that was not taken.
    ~FbxImport();
    FbxImport(const FbxImport&) = delete;
    FbxImport& operator=(const FbxImport&) = delete;

    // True when the file was read and converted; the root node is then available.
    bool import(const char* fileName);

    TransformGroup* getRootNode() const { return mRootNode; }
    // Hands the tree to the caller.
    TransformGroup* takeRootNode();
    // "/" separators and a trailing "/".
    const std::string& getFolder() const { return mFolder; }
    const std::string& getSceneName() const { return mSceneName; }
    // 1 until an import succeeded, then 0.01 (scene centimetres to engine metres).
    float getUnitFactor() const { return mUnitFactor; }

    // The steps of the conversion.
    void convertNode(const FbxImporter& importer, const FbxImporter::Node& node, ScenegraphNode* parent);
    ScenegraphNode* convertMesh(const FbxImporter& importer, const FbxImporter::Node& node);
    ScenegraphNode* convertLight(const FbxImporter::Node& node);
    // False when the channel has a layered texture or no file texture; else out is the file name
    // in the FBX file's folder.
    bool findTextureFileName(const FbxImporter::Material& material, const char* channel, std::string& out) const;

private:
    // Places a new node: local matrix relative to parent so that its world matrix is matrix with the
    // translation in engine units, then appended below parent.
    void attachNode(TransformGroup* node, const Matrix4x4& matrix, ScenegraphNode* parent);

    TransformGroup* mRootNode = nullptr;
    std::string mFolder;
    std::string mSceneName;
    float mUnitFactor = 1.0f;
};
