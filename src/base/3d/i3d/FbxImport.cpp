#include "base/3d/i3d/FbxImport.h"

#include <cctype>
#include <memory>
#include <vector>

#include "base/3d/scene/Camera.h"
#include "base/3d/scene/IndexedTriangleSetGeometry.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/MaterialDesc.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/Log.h"
#include "base/misc/MathUtil.h"
#include "base/misc/PathUtil.h"
#include "base/misc/Streamable.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/TriangleSetBuilder.h"

namespace fbx_import_detail
{
constexpr float HALF_PI = 1.5707964f;
constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
constexpr float BUMP_DEPTH_SCALE = 0.035f;
constexpr int32_t STREAMING_MODE = Streamable::MODE_SYNCHRONOUS;

Matrix4x4 toMatrix(const double m[4][4])
{
    Matrix4x4 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = static_cast<float>(m[r][c]);
    return out;
}

// Geometric translation, rotation and scaling of a node: scale, then rotation, then translation.
Matrix4x4 geometricMatrix(const FbxImporter::Node& node)
{
    const Vector3 rotation(static_cast<float>(node.geometricRotation[0] * DEGREES_TO_RADIANS),
                           static_cast<float>(node.geometricRotation[1] * DEGREES_TO_RADIANS),
                           static_cast<float>(node.geometricRotation[2] * DEGREES_TO_RADIANS));
    const Vector3 scaling(static_cast<float>(node.geometricScaling[0]), static_cast<float>(node.geometricScaling[1]),
                          static_cast<float>(node.geometricScaling[2]));
    const Vector3 translation(static_cast<float>(node.geometricTranslation[0]),
                              static_cast<float>(node.geometricTranslation[1]),
                              static_cast<float>(node.geometricTranslation[2]));
    Matrix4x4 out;
    Matrix4x4::compose(out, rotation, scaling, translation);
    return out;
}

// The file name as the importer works with it: "/" separators, network paths and drive letters
// kept intact.
std::string normaliseFileName(const char* fileName)
{
    std::string path = fileName != nullptr ? fileName : "";
    const bool network = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/');
    for (char& c : path)
    {
        if (c == '\\')
            c = '/';
    }
    if (network)
    {
        path[0] = '\\';
        path[1] = '\\';
    }
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
        (path.size() == 2 || path[2] != '/'))
        path = path.substr(0, 2) + "/" + path.substr(2);
    return path;
}

bool isWhite(const double c[3])
{
    return c[0] == 1.0 && c[1] == 1.0 && c[2] == 1.0;
}

Texture* singleColorTexture(const double c[3])
{
    const float colour[4] = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]), 1.0f};
    return MaterialManager::getInstance().getSingleColorTexture(colour, 0, STREAMING_MODE);
}

void releaseTextures(MaterialDesc& desc)
{
    for (Texture** slot : {&desc.diffuseMap, &desc.normalMap, &desc.glossMap, &desc.emissiveMap})
    {
        if (*slot != nullptr)
            (*slot)->release();
        *slot = nullptr;
    }
}
}

FbxImport::~FbxImport()
{
    delete mRootNode;
}

TransformGroup* FbxImport::takeRootNode()
{
    TransformGroup* root = mRootNode;
    mRootNode = nullptr;
    return root;
}

bool FbxImport::import(const char* fileName)
{
    const std::string path = fbx_import_detail::normaliseFileName(fileName);
    getPathDirectory(path, mFolder);
    if (!mFolder.empty() && mFolder.back() != '/')
        mFolder += '/';
    getPathFileName(path, mSceneName, false);

    FbxImporter importer;
    if (!importer.initialize(path.c_str()))
    {
        Log::getInstance().printError("Error: FBX importer initialize failed. %s\n", importer.getStatus().c_str());
        return false;
    }
    if (!importer.importScene())
        return false;

    mUnitFactor = 0.01f;
    if (importer.getAxisSystem().equals(FbxImporter::AxisSystem::max()))
        importer.convertAxisSystem(FbxImporter::AxisSystem::mayaYUp());
    if (importer.getUnitScaleFactor() != 1.0)
        importer.convertUnitToCentimetres();
    importer.triangulate();
    if (importer.hasNurbsCurves())
        Log::getInstance().printWarning("Warning: NURBS curves in '%s' cannot be imported; they are left out.\n",
                                        path.c_str());

    delete mRootNode;
    const FbxImporter::Node* root = importer.getRootNode();
    mRootNode = new TransformGroup(root->name.c_str());
    for (const std::unique_ptr<FbxImporter::Node>& child : root->children)
        convertNode(importer, *child, mRootNode);
    return true;
}

void FbxImport::attachNode(TransformGroup* node, const Matrix4x4& matrix, ScenegraphNode* parent)
{
    Matrix4x4 world = matrix;
    world.m[3][0] *= mUnitFactor;
    world.m[3][1] *= mUnitFactor;
    world.m[3][2] *= mUnitFactor;
    Matrix4x4 inverseParent;
    Matrix4x4 local = world;
    if (MathUtil::invertAffineMatrix4x4(inverseParent, ScenegraphNode::getWorldMatrix(parent)))
        Matrix4x4::multiplyAffine(local, inverseParent, world);
    node->setLocalMatrix(local);
    node->updateInherited(ScenegraphNode::INHERIT_WORLD_DIRTY, 0);
    parent->insertChild(node, Node::APPEND);
}

void FbxImport::convertNode(const FbxImporter& importer, const FbxImporter::Node& node, ScenegraphNode* parent)
{
    double global[4][4];
    node.evaluateGlobalTransform(global);
    const Matrix4x4 nodeMatrix = fbx_import_detail::toMatrix(global);
    // Cameras and lights sit at the node with its geometric transform, turned from the FBX viewing
    // axes (cameras along +x, lights along -y) to the engine's (-z).
    Matrix4x4 attributeMatrix;
    Matrix4x4::multiplyAffine(attributeMatrix, nodeMatrix, fbx_import_detail::geometricMatrix(node));

    ScenegraphNode* last = nullptr;
    bool hasConvertible = false;
    for (int32_t type : node.attributes)
    {
        switch (type)
        {
        case FbxImporter::ATTRIBUTE_MESH:
        {
            hasConvertible = true;
            ScenegraphNode* shape = convertMesh(importer, node);
            if (shape != nullptr)
                attachNode(static_cast<TransformGroup*>(shape), nodeMatrix, parent);
            last = shape;
            break;
        }
        case FbxImporter::ATTRIBUTE_CAMERA:
        {
            hasConvertible = true;
            if (node.camera == nullptr)
            {
                last = nullptr;
                break;
            }
            const FbxImporter::Camera& source = *node.camera;
            Camera* camera = new Camera(node.name.c_str(), static_cast<float>(source.fieldOfView * fbx_import_detail::DEGREES_TO_RADIANS),
                                        static_cast<float>(source.nearPlane) * mUnitFactor,
                                        static_cast<float>(source.farPlane) * mUnitFactor, source.projectionType == 1,
                                        static_cast<float>(source.orthoZoom));
            Matrix4x4 matrix = attributeMatrix;
            Matrix4x4::rotateAboutAxis(matrix, -fbx_import_detail::HALF_PI, 1);
            attachNode(camera, matrix, parent);
            last = camera;
            break;
        }
        case FbxImporter::ATTRIBUTE_LIGHT:
        {
            hasConvertible = true;
            ScenegraphNode* light = convertLight(node);
            if (light != nullptr)
            {
                Matrix4x4 matrix = attributeMatrix;
                Matrix4x4::rotateAboutAxis(matrix, -fbx_import_detail::HALF_PI, 0);
                attachNode(static_cast<TransformGroup*>(light), matrix, parent);
            }
            last = light;
            break;
        }
        case FbxImporter::ATTRIBUTE_NURBS_CURVE:
            // The file layer delivers no curve data (hasNurbsCurves warns about them).
            hasConvertible = true;
            last = nullptr;
            break;
        default:
            break;
        }
    }
    if (!hasConvertible || last == nullptr)
    {
        TransformGroup* group = new TransformGroup(node.name.c_str());
        attachNode(group, nodeMatrix, parent);
        last = group;
    }
    for (const std::unique_ptr<FbxImporter::Node>& child : node.children)
        convertNode(importer, *child, last);
}

ScenegraphNode* FbxImport::convertLight(const FbxImporter::Node& node)
{
    if (node.light == nullptr)
        return nullptr;
    const FbxImporter::Light& source = *node.light;
    uint32_t type = 0;
    float coneAngle = 60.0f;
    float dropOff = 4.0f;
    switch (source.type)
    {
    case FbxImporter::LIGHT_POINT: type = LightSource::TYPE_POINT; break;
    case FbxImporter::LIGHT_DIRECTIONAL: type = LightSource::TYPE_DIRECTIONAL; break;
    case FbxImporter::LIGHT_SPOT:
        type = LightSource::TYPE_SPOT;
        coneAngle = static_cast<float>(source.innerAngle);
        dropOff = static_cast<float>(source.outerAngle);
        break;
    default:
        Log::getInstance().printWarning("Warning: Unsupported light type.\n");
        return nullptr;
    }
    const Vector3 color(static_cast<float>(source.color[0]), static_cast<float>(source.color[1]),
                        static_cast<float>(source.color[2]));
    return new LightSource(node.name.c_str(), type, color, 1, 1, source.castShadows ? 1 : 0, 0.0012f, 2.0f, 0.02f, 512,
                           static_cast<float>(source.intensity) * mUnitFactor, coneAngle, dropOff, 80.0f, 200.0f, 1,
                           0.9f, 0, 1.0f, coneAngle);
}

bool FbxImport::findTextureFileName(const FbxImporter::Material& material, const char* channel, std::string& out) const
{
    auto it = material.textures.find(channel);
    if (it == material.textures.end())
        return false;
    for (const FbxImporter::Texture& texture : it->second)
    {
        if (texture.layered)
            return false;
    }
    for (const FbxImporter::Texture& texture : it->second)
    {
        if (texture.relativeFileName.empty())
            continue;
        out = mFolder + texture.relativeFileName;
        return true;
    }
    return false;
}

ScenegraphNode* FbxImport::convertMesh(const FbxImporter& importer, const FbxImporter::Node& node)
{
    const FbxImporter::Mesh* mesh = node.mesh.get();
    if (mesh == nullptr || !mesh->isTriangleMesh)
        return nullptr;

    // Materials.
    const std::vector<FbxImporter::Material>& materials = importer.getMaterials();
    std::vector<MaterialDesc> descs;
    bool tangents = false;
    for (uint32_t index : node.materials)
    {
        if (index >= materials.size())
            continue;
        const FbxImporter::Material& material = materials[index];
        MaterialDesc desc;
        desc.reset();
        desc.name = material.name;
        if (material.isLambert)
        {
            std::string path;
            double colour[3];
            if (findTextureFileName(material, "DiffuseColor", path))
                desc.diffuseMap = loadTextureResource(path.c_str(), true, fbx_import_detail::STREAMING_MODE);
            else if (material.getDouble3("DiffuseColor", colour) && !fbx_import_detail::isWhite(colour))
                desc.diffuseMap = fbx_import_detail::singleColorTexture(colour);

            if (findTextureFileName(material, "NormalMap", path) || findTextureFileName(material, "Bump", path))
            {
                desc.normalMap = loadTextureResource(path.c_str(), false, fbx_import_detail::STREAMING_MODE);
                double bumpFactor = 1.0;
                material.getDouble("BumpFactor", bumpFactor);
                desc.bumpDepth = static_cast<float>(bumpFactor) * fbx_import_detail::BUMP_DEPTH_SCALE;
                tangents = true;
            }

            if (findTextureFileName(material, "EmissiveColor", path))
                desc.emissiveMap = loadTextureResource(path.c_str(), true, fbx_import_detail::STREAMING_MODE);
            else if (material.getDouble3("EmissiveColor", colour) && !fbx_import_detail::isWhite(colour))
                desc.emissiveMap = fbx_import_detail::singleColorTexture(colour);
            desc.alphaBlending = 0;

            if (material.isPhong)
            {
                if (findTextureFileName(material, "SpecularColor", path))
                {
                    desc.glossMap = loadTextureResource(path.c_str(), true, fbx_import_detail::STREAMING_MODE);
                }
                else if (material.getDouble3("SpecularColor", colour) && (colour[0] != 0.0 || colour[2] != 0.0))
                {
                    const double gloss[3] = {colour[0], 1.0, colour[2]};
                    desc.glossMap = fbx_import_detail::singleColorTexture(gloss);
                }
            }
        }
        descs.push_back(std::move(desc));
    }

    // Vertices: three per triangle, welded afterwards.
    const uint32_t numUvSets = static_cast<uint32_t>(std::min<size_t>(mesh->uvs.size(), TriangleSet::NUM_UV_SETS));
    uint32_t flags = TriangleSet::ATTR_NORMAL;
    if (tangents)
        flags |= TriangleSet::ATTR_TANGENT;
    for (uint32_t set = 0; set < numUvSets; ++set)
        flags |= TriangleSet::ATTR_UV0 << set;
    TriangleSetBuilder builder(flags);

    const Matrix4x4 geometric = fbx_import_detail::geometricMatrix(node);
    const uint32_t numControlPoints = static_cast<uint32_t>(mesh->controlPoints.size() / 3);
    const size_t numPolygons = mesh->polygonSizes.size();
    builder.mTriangles.reserve(numPolygons);
    builder.mVertices.reserve(3 * numPolygons);
    size_t corner = 0;
    for (size_t p = 0; p < numPolygons; ++p, corner += 3)
    {
        if (corner + 3 > mesh->polygonVertices.size())
            break;
        TriangleSetBuilder::Triangle triangle{};
        triangle.materialId = p < mesh->polygonMaterials.size() ? static_cast<uint32_t>(std::max(mesh->polygonMaterials[p], 0)) : 0;
        triangle.keep = true;
        for (uint32_t c = 0; c < 3; ++c)
        {
            const size_t k = corner + c;
            const uint32_t point = mesh->polygonVertices[k] < numControlPoints ? mesh->polygonVertices[k] : 0;
            TriangleSetBuilder::Vertex vertex{};
            const Vector3 position = geometric.transformPoint(Vector3(static_cast<float>(mesh->controlPoints[3 * point]),
                                                                      static_cast<float>(mesh->controlPoints[3 * point + 1]),
                                                                      static_cast<float>(mesh->controlPoints[3 * point + 2])));
            vertex.position[0] = position.x * mUnitFactor;
            vertex.position[1] = position.y * mUnitFactor;
            vertex.position[2] = position.z * mUnitFactor;
            if (3 * k + 2 < mesh->normals.size())
            {
                const Vector3 normal = geometric.transformDirection(Vector3(static_cast<float>(mesh->normals[3 * k]),
                                                                            static_cast<float>(mesh->normals[3 * k + 1]),
                                                                            static_cast<float>(mesh->normals[3 * k + 2])));
                vertex.normal[0] = normal.x;
                vertex.normal[1] = normal.y;
                vertex.normal[2] = normal.z;
            }
            for (uint32_t set = 0; set < numUvSets; ++set)
            {
                if (2 * k + 1 < mesh->uvs[set].size())
                {
                    vertex.uv[set][0] = static_cast<float>(mesh->uvs[set][2 * k]);
                    vertex.uv[set][1] = static_cast<float>(mesh->uvs[set][2 * k + 1]);
                }
            }
            triangle.indices[c] = static_cast<uint32_t>(builder.mVertices.size());
            builder.mVertices.push_back(vertex);
        }
        builder.mTriangles.push_back(triangle);
    }
    if (tangents)
        builder.computeTangents();
    builder.mergeVertices();
    std::unique_ptr<IndexedTriangleSet> set = builder.createIndexedTriangleSet();

    auto* geometry = new IndexedTriangleSetGeometry(mesh->name.c_str(), std::move(set), Vector3(), 0.0f, 0, nullptr);
    geometry->addRef();
    StreamingManager::getInstance().addStreamable(geometry, fbx_import_detail::STREAMING_MODE);
    QsShape* shape = new QsShape(node.name.c_str(), geometry);
    geometry->release();
    if (!mesh->primaryVisibility)
        shape->setVisibility(false);
    uint32_t shapeFlags = shape->getShapeFlags();
    if (mesh->castShadow)
        shapeFlags |= QsShape::SHAPE_CASTS_SHADOWS;
    if (mesh->receiveShadow)
        shapeFlags |= QsShape::SHAPE_RECEIVES_SHADOWS;
    shape->setShapeFlags(shapeFlags);

    for (MaterialDesc& desc : descs)
    {
        QsMaterial* material = MaterialManager::getInstance().getMaterial(desc);
        material->validateTextures(fbx_import_detail::STREAMING_MODE);
        shape->addMaterial(material);
        material->release();
        fbx_import_detail::releaseTextures(desc);
    }
    return shape;
}
