#pragma once
// Reading of FBX files for the FBX import: the file's scene as a tree of nodes with their meshes
// (control points, polygons, polygon-vertex normals and UV sets, per-polygon material layer),
// materials (Lambert and Phong with their properties and file textures by channel), cameras and
// lights, plus the scene's axis system and unit and the conversions of both.
//
// The files are read with assimp. What assimp does not deliver is given as the FBX defaults:
// NURBS curves are not read (hasNurbsCurves reports that the file holds some), layered textures
// cannot be told from file textures, the camera projection is always perspective, lights always
// cast shadows, and a mesh's visibility and shadow switches are on. A light's colour arrives
// multiplied by its intensity: the colour is given with its largest component scaled to 1 and the
// intensity carries the rest.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct aiNode;
struct aiScene;

namespace fbx_importer_detail
{
struct PendingNode;
}

class FbxImporter
{
public:
    // Node attribute types (numbered as the FBX SDK numbers them).
    static constexpr int32_t ATTRIBUTE_MESH = 4;
    static constexpr int32_t ATTRIBUTE_CAMERA = 7;
    static constexpr int32_t ATTRIBUTE_LIGHT = 10;
    static constexpr int32_t ATTRIBUTE_NURBS_CURVE = 13;

    // Light types.
    static constexpr int32_t LIGHT_POINT = 0;
    static constexpr int32_t LIGHT_DIRECTIONAL = 1;
    static constexpr int32_t LIGHT_SPOT = 2;
    static constexpr int32_t LIGHT_AREA = 3;

    // The scene's axes: each an axis index (0 x, 1 y, 2 z) with a sign.
    struct AxisSystem
    {
        int32_t upAxis = 1;
        int32_t upSign = 1;
        int32_t frontAxis = 2;
        int32_t frontSign = 1;
        int32_t coordAxis = 0;
        int32_t coordSign = 1;

        // Z up, front along y, right-handed (3ds Max).
        static AxisSystem max();
        // Y up, front along z, right-handed (Maya).
        static AxisSystem mayaYUp();
        bool isRightHanded() const;
        // Same up vector, same front axis and the same handedness.
        bool equals(const AxisSystem& other) const;
    };

    struct Texture
    {
        // The file name relative to the FBX file's folder.
        std::string relativeFileName;
        bool layered = false;
    };

    struct Material
    {
        std::string name;
        bool isLambert = false;
        bool isPhong = false;
        // Properties by their FBX names ("DiffuseColor", "EmissiveColor", "SpecularColor",
        // "BumpFactor", ...), one to four values each.
        std::map<std::string, std::vector<double>> properties;
        // Textures connected to a property, by property name ("DiffuseColor", "NormalMap", "Bump",
        // "EmissiveColor", "SpecularColor").
        std::map<std::string, std::vector<Texture>> textures;

        // False when the property is missing; out gets the values, missing ones 0.
        bool getDouble3(const char* name, double out[3]) const;
        bool getDouble(const char* name, double& out) const;
    };

    struct Mesh
    {
        std::string name;
        // Every polygon has three corners.
        bool isTriangleMesh = true;
        std::vector<double> controlPoints;       // x, y, z
        std::vector<uint32_t> polygonSizes;      // corners per polygon
        std::vector<uint32_t> polygonVertices;   // control point of every corner, polygon after polygon
        std::vector<double> normals;             // x, y, z per corner
        std::vector<std::string> uvSetNames;
        std::vector<std::vector<double>> uvs;    // per UV set: u, v per corner
        // Material of every polygon (an index into the node's materials); empty when the mesh has no
        // material layer that maps by polygon.
        std::vector<int32_t> polygonMaterials;
        bool primaryVisibility = true;
        bool castShadow = true;
        bool receiveShadow = true;
    };

    struct Camera
    {
        // Degrees.
        double fieldOfView = 25.0;
        double nearPlane = 10.0;
        double farPlane = 4000.0;
        // 0 perspective, 1 orthographic.
        int32_t projectionType = 0;
        double orthoZoom = 1.0;
    };

    struct Light
    {
        int32_t type = LIGHT_POINT;
        double color[3] = {1.0, 1.0, 1.0};
        double intensity = 100.0;
        // Degrees.
        double innerAngle = 0.0;
        double outerAngle = 45.0;
        bool castShadows = true;
    };

    struct Node
    {
        std::string name;
        // Relative to the parent, row vectors (translation in row 3), row-major.
        double localMatrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        double geometricTranslation[3] = {0, 0, 0};
        // Euler degrees, x then y then z.
        double geometricRotation[3] = {0, 0, 0};
        double geometricScaling[3] = {1, 1, 1};
        // Attribute types in order; each names the member below.
        std::vector<int32_t> attributes;
        std::unique_ptr<Mesh> mesh;
        std::unique_ptr<Camera> camera;
        std::unique_ptr<Light> light;
        // Indices into the scene's materials.
        std::vector<uint32_t> materials;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;

        // Local matrices from here up to the root, multiplied (row vectors).
        void evaluateGlobalTransform(double out[4][4]) const;
    };

    FbxImporter();
    ~FbxImporter();
    FbxImporter(const FbxImporter&) = delete;
    FbxImporter& operator=(const FbxImporter&) = delete;

    // Reads the file; false with the reason in getStatus when it cannot be read as a scene.
    bool initialize(const char* fileName);
    const std::string& getStatus() const { return mStatus; }
    // Builds the node tree from what initialize read; false without a read file.
    bool importScene();

    Node* getRootNode() const { return mRoot.get(); }
    const std::vector<Material>& getMaterials() const { return mMaterials; }
    const AxisSystem& getAxisSystem() const { return mAxisSystem; }
    // Size of the scene's unit in centimetres.
    double getUnitScaleFactor() const { return mUnitScaleFactor; }
    // The file holds NURBS curves, which assimp does not read.
    bool hasNurbsCurves() const { return mHasNurbsCurves; }

    // Turns the scene into the axis system: the root's children take the conversion.
    void convertAxisSystem(const AxisSystem& target);
    // Scales every length (translations, control points, camera planes) into centimetres.
    void convertUnitToCentimetres();
    // Splits every polygon of more than three corners into a fan of triangles.
    void triangulate();

private:
    void convertNode(const aiNode* source, const fbx_importer_detail::PendingNode& above, Node* target);
    void convertMeshes(const aiNode* source, Node* target);
    void readSceneSettings();

    std::string mFileName;
    std::string mStatus;
    // The assimp importer that owns the read scene (Assimp::Importer, kept out of this header).
    std::unique_ptr<void, void (*)(void*)> mAssimp;
    const aiScene* mScene = nullptr;
    std::unique_ptr<Node> mRoot;
    std::vector<Material> mMaterials;
    AxisSystem mAxisSystem;
    double mUnitScaleFactor = 1.0;
    bool mHasNurbsCurves = false;
};
