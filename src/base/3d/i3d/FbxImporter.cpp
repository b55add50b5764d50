#include "base/3d/i3d/FbxImporter.h"

#include <assimp/material.h>
#include <assimp/metadata.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstring>

#include "base/io/NativeFile.h"

namespace fbx_importer_detail
{
constexpr double RADIANS_TO_DEGREES = 57.29577951308232;
// Nodes assimp inserts for the parts of an FBX transform it cannot express in one matrix.
constexpr const char* HELPER_NODE_MARK = "$AssimpFbx$";

void deleteAssimpImporter(void* importer)
{
    delete static_cast<Assimp::Importer*>(importer);
}

// assimp's matrices take column vectors; ours take row vectors.
void toRowVectorMatrix(const aiMatrix4x4& m, double out[4][4])
{
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c)
            out[c][r] = m[r][c];
}

void multiply(const double a[4][4], const double b[4][4], double out[4][4])
{
    double result[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
    std::memcpy(out, result, sizeof(result));
}

void setIdentity(double m[4][4])
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = r == c ? 1.0 : 0.0;
}

bool readMetadataNumber(const aiMetadata* metadata, const char* key, double& out)
{
    if (metadata == nullptr)
        return false;
    for (unsigned i = 0; i < metadata->mNumProperties; ++i)
    {
        if (std::strcmp(metadata->mKeys[i].C_Str(), key) != 0)
            continue;
        const aiMetadataEntry& entry = metadata->mValues[i];
        if (entry.mData == nullptr)
            return false;
        switch (entry.mType)
        {
        case AI_BOOL: out = *static_cast<const bool*>(entry.mData) ? 1.0 : 0.0; return true;
        case AI_INT32: out = *static_cast<const int32_t*>(entry.mData); return true;
        case AI_UINT64: out = static_cast<double>(*static_cast<const uint64_t*>(entry.mData)); return true;
        case AI_FLOAT: out = *static_cast<const float*>(entry.mData); return true;
        case AI_DOUBLE: out = *static_cast<const double*>(entry.mData); return true;
        default: return false;
        }
    }
    return false;
}

// The part of an FBX transform that a helper node stands for, by the end of its name.
enum class HelperKind
{
    None,
    // Translation, pivots, offsets, rotations and scaling: they form the node's matrix.
    Transform,
    GeometricTranslation,
    GeometricRotation,
    GeometricScaling,
    // Undoes a geometric part for the node's children; the geometric transform is kept apart here.
    GeometricInverse,
};

bool endsWith(const char* text, const char* suffix)
{
    const size_t length = std::strlen(text);
    const size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

HelperKind getHelperKind(const aiNode* node)
{
    const char* name = node->mName.C_Str();
    const char* mark = std::strstr(name, HELPER_NODE_MARK);
    if (mark == nullptr)
        return HelperKind::None;
    if (endsWith(mark, "Inverse") && std::strstr(mark, "Geometric") != nullptr)
        return HelperKind::GeometricInverse;
    if (endsWith(mark, "_GeometricTranslation"))
        return HelperKind::GeometricTranslation;
    if (endsWith(mark, "_GeometricRotation"))
        return HelperKind::GeometricRotation;
    if (endsWith(mark, "_GeometricScaling"))
        return HelperKind::GeometricScaling;
    return HelperKind::Transform;
}

// A node below the one being converted, with what its helper nodes above it contributed.
struct PendingNode
{
    const aiNode* node = nullptr;
    double accumulated[4][4];
    double geometricTranslation[3] = {0.0, 0.0, 0.0};
    double geometricRotation[3] = {0.0, 0.0, 0.0};
    double geometricScaling[3] = {1.0, 1.0, 1.0};
};

// Euler degrees (x, then y, then z about the fixed axes) of the rotation part of a row-vector
// matrix.
void getEulerDegrees(const double m[4][4], double out[3])
{
    const double sy = std::clamp(-m[0][2], -1.0, 1.0);
    const double y = std::asin(sy);
    double x = 0.0;
    double z = 0.0;
    if (std::fabs(sy) < 0.9999999)
    {
        x = std::atan2(m[1][2], m[2][2]);
        z = std::atan2(m[0][1], m[0][0]);
    }
    else
    {
        x = std::atan2(-m[2][1], m[1][1]);
    }
    out[0] = x * RADIANS_TO_DEGREES;
    out[1] = y * RADIANS_TO_DEGREES;
    out[2] = z * RADIANS_TO_DEGREES;
}

void collectChildren(const aiNode* node, const PendingNode& above, std::vector<PendingNode>& out)
{
    for (unsigned i = 0; i < node->mNumChildren; ++i)
    {
        const aiNode* child = node->mChildren[i];
        PendingNode next = above;
        next.node = child;
        double helper[4][4];
        toRowVectorMatrix(child->mTransformation, helper);
        switch (getHelperKind(child))
        {
        case HelperKind::None:
            out.push_back(next);
            continue;
        case HelperKind::Transform:
            multiply(helper, above.accumulated, next.accumulated);
            break;
        case HelperKind::GeometricTranslation:
            for (int c = 0; c < 3; ++c)
                next.geometricTranslation[c] = helper[3][c];
            break;
        case HelperKind::GeometricRotation:
            getEulerDegrees(helper, next.geometricRotation);
            break;
        case HelperKind::GeometricScaling:
            for (int c = 0; c < 3; ++c)
                next.geometricScaling[c] = helper[c][c];
            break;
        case HelperKind::GeometricInverse:
            break;
        }
        collectChildren(child, next, out);
    }
}

// assimp names the textures of a channel by its own texture types.
struct ChannelType
{
    const char* channel;
    aiTextureType type;
};
const ChannelType TEXTURE_CHANNELS[] = {
    {"DiffuseColor", aiTextureType_DIFFUSE}, {"NormalMap", aiTextureType_NORMALS}, {"Bump", aiTextureType_HEIGHT},
    {"EmissiveColor", aiTextureType_EMISSIVE}, {"SpecularColor", aiTextureType_SPECULAR},
};

// The material's own FBX properties, where assimp keeps them under "$raw.<name>"; the common ones
// are also read from assimp's own keys below.
void readRawProperties(const aiMaterial* source, FbxImporter::Material& out)
{
    static const char RAW[] = "$raw.";
    for (unsigned i = 0; i < source->mNumProperties; ++i)
    {
        const aiMaterialProperty* property = source->mProperties[i];
        const char* key = property->mKey.C_Str();
        if (std::strncmp(key, RAW, sizeof(RAW) - 1) != 0 || std::strchr(key, '|') != nullptr || property->mSemantic != 0)
            continue;
        std::vector<double> values;
        if (property->mType == aiPTI_Float)
        {
            const size_t n = std::min<size_t>(property->mDataLength / sizeof(float), 4);
            for (size_t k = 0; k < n; ++k)
            {
                float v;
                std::memcpy(&v, property->mData + k * sizeof(float), sizeof(v));
                values.push_back(v);
            }
        }
        else if (property->mType == aiPTI_Double)
        {
            const size_t n = std::min<size_t>(property->mDataLength / sizeof(double), 4);
            for (size_t k = 0; k < n; ++k)
            {
                double v;
                std::memcpy(&v, property->mData + k * sizeof(double), sizeof(v));
                values.push_back(v);
            }
        }
        else if (property->mType == aiPTI_Integer)
        {
            const size_t n = std::min<size_t>(property->mDataLength / sizeof(int32_t), 4);
            for (size_t k = 0; k < n; ++k)
            {
                int32_t v;
                std::memcpy(&v, property->mData + k * sizeof(int32_t), sizeof(v));
                values.push_back(v);
            }
        }
        if (!values.empty())
            out.properties[key + sizeof(RAW) - 1] = std::move(values);
    }
}

void readColor(const aiMaterial* source, const char* key, unsigned type, unsigned index, const char* name,
               FbxImporter::Material& out)
{
    if (out.properties.count(name) != 0)
        return;
    aiColor3D color;
    if (source->Get(key, type, index, color) == AI_SUCCESS)
        out.properties[name] = {color.r, color.g, color.b};
}

// Byte search for a class name in the file: binary and text FBX files both spell it out.
bool fileContains(const std::string& fileName, const char* needle)
{
    NativeFile file;
    if (!file.open(fileName.c_str(), NativeFile::MODE_READ, false))
        return false;
    const size_t needleLength = std::strlen(needle);
    std::vector<char> buffer(1u << 20);
    size_t kept = 0;
    for (;;)
    {
        const uint32_t read = file.read(buffer.data() + kept, static_cast<uint32_t>(buffer.size() - kept));
        if (read == File::IO_ERROR || read == 0)
            return false;
        const size_t size = kept + read;
        if (std::search(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size), needle, needle + needleLength) !=
            buffer.begin() + static_cast<std::ptrdiff_t>(size))
            return true;
        kept = std::min(size, needleLength - 1);
        std::memmove(buffer.data(), buffer.data() + size - kept, kept);
    }
}
}

// ---- axis systems ----

FbxImporter::AxisSystem FbxImporter::AxisSystem::max()
{
    AxisSystem axes;
    axes.upAxis = 2;
    axes.frontAxis = 1;
    axes.frontSign = -1;
    return axes;
}

FbxImporter::AxisSystem FbxImporter::AxisSystem::mayaYUp()
{
    return AxisSystem();
}

bool FbxImporter::AxisSystem::isRightHanded() const
{
    double rows[3][3] = {};
    rows[0][coordAxis] = coordSign;
    rows[1][upAxis] = upSign;
    rows[2][frontAxis] = frontSign;
    const double det = rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                       rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                       rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]);
    return det > 0.0;
}

bool FbxImporter::AxisSystem::equals(const AxisSystem& other) const
{
    return upAxis == other.upAxis && upSign == other.upSign && frontAxis == other.frontAxis &&
           isRightHanded() == other.isRightHanded();
}

// ---- materials and nodes ----

bool FbxImporter::Material::getDouble3(const char* name, double out[3]) const
{
    auto it = properties.find(name);
    if (it == properties.end())
        return false;
    for (size_t i = 0; i < 3; ++i)
        out[i] = i < it->second.size() ? it->second[i] : 0.0;
    return true;
}

bool FbxImporter::Material::getDouble(const char* name, double& out) const
{
    auto it = properties.find(name);
    if (it == properties.end() || it->second.empty())
        return false;
    out = it->second[0];
    return true;
}

void FbxImporter::Node::evaluateGlobalTransform(double out[4][4]) const
{
    std::memcpy(out, localMatrix, sizeof(localMatrix));
    for (const Node* p = parent; p != nullptr; p = p->parent)
        fbx_importer_detail::multiply(out, p->localMatrix, out);
}

// ---- reading ----

FbxImporter::FbxImporter() : mAssimp(nullptr, &fbx_importer_detail::deleteAssimpImporter)
{
}

FbxImporter::~FbxImporter() = default;

bool FbxImporter::initialize(const char* fileName)
{
    mFileName = fileName != nullptr ? fileName : "";
    mScene = nullptr;
    auto* importer = new Assimp::Importer();
    mAssimp.reset(importer);
    // assimp spells out the parts of every FBX transform as helper nodes; they are folded back into
    // one node each, keeping the geometric transform (which children do not inherit) apart.
    importer->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
    importer->SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, true);
    importer->SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, true);
    mScene = importer->ReadFile(mFileName, aiProcess_Triangulate | aiProcess_GenNormals);
    if (mScene == nullptr || mScene->mRootNode == nullptr)
    {
        mStatus = importer->GetErrorString();
        if (mStatus.empty())
            mStatus = "The file holds no scene.";
        mScene = nullptr;
        return false;
    }
    mStatus.clear();
    return true;
}

void FbxImporter::readSceneSettings()
{
    const aiMetadata* metadata = mScene->mMetaData;
    double value = 0.0;
    mAxisSystem = AxisSystem();
    if (fbx_importer_detail::readMetadataNumber(metadata, "UpAxis", value))
        mAxisSystem.upAxis = std::clamp(static_cast<int32_t>(value), 0, 2);
    if (fbx_importer_detail::readMetadataNumber(metadata, "UpAxisSign", value))
        mAxisSystem.upSign = value < 0.0 ? -1 : 1;
    if (fbx_importer_detail::readMetadataNumber(metadata, "FrontAxis", value))
        mAxisSystem.frontAxis = std::clamp(static_cast<int32_t>(value), 0, 2);
    if (fbx_importer_detail::readMetadataNumber(metadata, "FrontAxisSign", value))
        mAxisSystem.frontSign = value < 0.0 ? -1 : 1;
    if (fbx_importer_detail::readMetadataNumber(metadata, "CoordAxis", value))
        mAxisSystem.coordAxis = std::clamp(static_cast<int32_t>(value), 0, 2);
    if (fbx_importer_detail::readMetadataNumber(metadata, "CoordAxisSign", value))
        mAxisSystem.coordSign = value < 0.0 ? -1 : 1;
    // Three different axes or the default.
    if (mAxisSystem.upAxis == mAxisSystem.frontAxis || mAxisSystem.upAxis == mAxisSystem.coordAxis ||
        mAxisSystem.frontAxis == mAxisSystem.coordAxis)
        mAxisSystem = AxisSystem();
    mUnitScaleFactor = 1.0;
    if (fbx_importer_detail::readMetadataNumber(metadata, "UnitScaleFactor", value) && value > 0.0 && std::isfinite(value))
        mUnitScaleFactor = value;
}

bool FbxImporter::importScene()
{
    if (mScene == nullptr)
        return false;
    readSceneSettings();

    mMaterials.clear();
    for (unsigned i = 0; i < mScene->mNumMaterials; ++i)
    {
        const aiMaterial* source = mScene->mMaterials[i];
        Material material;
        aiString name;
        if (source->Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
            material.name = name.C_Str();
        int shading = aiShadingMode_Gouraud;
        source->Get(AI_MATKEY_SHADING_MODEL, shading);
        material.isPhong = shading == aiShadingMode_Phong || shading == aiShadingMode_Blinn;
        material.isLambert = material.isPhong || shading == aiShadingMode_Gouraud || shading == aiShadingMode_Flat;
        fbx_importer_detail::readRawProperties(source, material);
        fbx_importer_detail::readColor(source, AI_MATKEY_COLOR_DIFFUSE, "DiffuseColor", material);
        fbx_importer_detail::readColor(source, AI_MATKEY_COLOR_EMISSIVE, "EmissiveColor", material);
        fbx_importer_detail::readColor(source, AI_MATKEY_COLOR_SPECULAR, "SpecularColor", material);
        float bumpScaling = 0.0f;
        if (material.properties.count("BumpFactor") == 0 && source->Get(AI_MATKEY_BUMPSCALING, bumpScaling) == AI_SUCCESS)
            material.properties["BumpFactor"] = {bumpScaling};
        for (const fbx_importer_detail::ChannelType& channel : fbx_importer_detail::TEXTURE_CHANNELS)
        {
            const unsigned count = source->GetTextureCount(channel.type);
            for (unsigned t = 0; t < count; ++t)
            {
                aiString path;
                if (source->GetTexture(channel.type, t, &path) != AI_SUCCESS)
                    continue;
                Texture texture;
                texture.relativeFileName = path.C_Str();
                std::replace(texture.relativeFileName.begin(), texture.relativeFileName.end(), '\\', '/');
                material.textures[channel.channel].push_back(texture);
            }
        }
        mMaterials.push_back(std::move(material));
    }

    mRoot = std::make_unique<Node>();
    fbx_importer_detail::PendingNode start;
    fbx_importer_detail::setIdentity(start.accumulated);
    convertNode(mScene->mRootNode, start, mRoot.get());
    mHasNurbsCurves = fbx_importer_detail::fileContains(mFileName, "NurbsCurve");
    return true;
}

void FbxImporter::convertNode(const aiNode* source, const fbx_importer_detail::PendingNode& above, Node* target)
{
    target->name = source->mName.C_Str();
    double local[4][4];
    fbx_importer_detail::toRowVectorMatrix(source->mTransformation, local);
    fbx_importer_detail::multiply(local, above.accumulated, target->localMatrix);
    std::memcpy(target->geometricTranslation, above.geometricTranslation, sizeof(target->geometricTranslation));
    std::memcpy(target->geometricRotation, above.geometricRotation, sizeof(target->geometricRotation));
    std::memcpy(target->geometricScaling, above.geometricScaling, sizeof(target->geometricScaling));
    convertMeshes(source, target);

    const std::string& name = target->name;
    for (unsigned i = 0; i < mScene->mNumCameras; ++i)
    {
        const aiCamera* camera = mScene->mCameras[i];
        if (name != camera->mName.C_Str())
            continue;
        auto out = std::make_unique<Camera>();
        out->fieldOfView = camera->mHorizontalFOV * fbx_importer_detail::RADIANS_TO_DEGREES;
        out->nearPlane = camera->mClipPlaneNear;
        out->farPlane = camera->mClipPlaneFar;
        if (camera->mOrthographicWidth > 0.0f)
        {
            out->projectionType = 1;
            out->orthoZoom = camera->mOrthographicWidth;
        }
        target->camera = std::move(out);
        target->attributes.push_back(ATTRIBUTE_CAMERA);
        break;
    }
    for (unsigned i = 0; i < mScene->mNumLights; ++i)
    {
        const aiLight* light = mScene->mLights[i];
        if (name != light->mName.C_Str())
            continue;
        auto out = std::make_unique<Light>();
        switch (light->mType)
        {
        case aiLightSource_POINT: out->type = LIGHT_POINT; break;
        case aiLightSource_DIRECTIONAL: out->type = LIGHT_DIRECTIONAL; break;
        case aiLightSource_SPOT: out->type = LIGHT_SPOT; break;
        default: out->type = LIGHT_AREA; break;
        }
        // assimp hands over colour x intensity / 100.
        const aiColor3D& c = light->mColorDiffuse;
        const double largest = std::max({c.r, c.g, c.b});
        if (largest > 0.0)
        {
            out->color[0] = c.r / largest;
            out->color[1] = c.g / largest;
            out->color[2] = c.b / largest;
            out->intensity = largest * 100.0;
        }
        else
        {
            out->color[0] = out->color[1] = out->color[2] = 0.0;
            out->intensity = 0.0;
        }
        out->innerAngle = light->mAngleInnerCone * fbx_importer_detail::RADIANS_TO_DEGREES;
        out->outerAngle = light->mAngleOuterCone * fbx_importer_detail::RADIANS_TO_DEGREES;
        target->light = std::move(out);
        target->attributes.push_back(ATTRIBUTE_LIGHT);
        break;
    }

    // Children: assimp's helper nodes above each give its matrix and its geometric transform.
    std::vector<fbx_importer_detail::PendingNode> ordered;
    fbx_importer_detail::PendingNode start;
    fbx_importer_detail::setIdentity(start.accumulated);
    fbx_importer_detail::collectChildren(source, start, ordered);
    for (const fbx_importer_detail::PendingNode& pending : ordered)
    {
        auto child = std::make_unique<Node>();
        child->parent = target;
        convertNode(pending.node, pending, child.get());
        target->children.push_back(std::move(child));
    }
}

void FbxImporter::convertMeshes(const aiNode* source, Node* target)
{
    if (source->mNumMeshes == 0)
        return;
    auto mesh = std::make_unique<Mesh>();
    uint32_t numUvSets = 0;
    for (unsigned m = 0; m < source->mNumMeshes; ++m)
    {
        if (source->mMeshes[m] < mScene->mNumMeshes)
            numUvSets = std::max(numUvSets, mScene->mMeshes[source->mMeshes[m]]->GetNumUVChannels());
    }
    mesh->uvs.resize(numUvSets);
    std::vector<int32_t> polygonMaterials;
    for (unsigned m = 0; m < source->mNumMeshes; ++m)
    {
        if (source->mMeshes[m] >= mScene->mNumMeshes)
            continue;
        const aiMesh* part = mScene->mMeshes[source->mMeshes[m]];
        if (mesh->name.empty())
            mesh->name = part->mName.C_Str();
        // assimp splits a mesh by material; the parts join again with a material per polygon.
        auto found = std::find(target->materials.begin(), target->materials.end(), part->mMaterialIndex);
        const int32_t materialIndex = static_cast<int32_t>(found - target->materials.begin());
        if (found == target->materials.end() && part->mMaterialIndex < mScene->mNumMaterials)
            target->materials.push_back(part->mMaterialIndex);

        const uint32_t base = static_cast<uint32_t>(mesh->controlPoints.size() / 3);
        for (unsigned v = 0; v < part->mNumVertices; ++v)
        {
            mesh->controlPoints.push_back(part->mVertices[v].x);
            mesh->controlPoints.push_back(part->mVertices[v].y);
            mesh->controlPoints.push_back(part->mVertices[v].z);
        }
        for (unsigned set = 0; set < numUvSets; ++set)
        {
            if (mesh->uvSetNames.size() <= set)
            {
                const aiString* uvName = part->HasTextureCoordsName(set) ? part->GetTextureCoordsName(set) : nullptr;
                mesh->uvSetNames.push_back(uvName != nullptr ? uvName->C_Str() : "UVSet" + std::to_string(set));
            }
        }
        for (unsigned f = 0; f < part->mNumFaces; ++f)
        {
            const aiFace& face = part->mFaces[f];
            if (face.mNumIndices != 3)
                mesh->isTriangleMesh = false;
            mesh->polygonSizes.push_back(face.mNumIndices);
            polygonMaterials.push_back(materialIndex);
            for (unsigned c = 0; c < face.mNumIndices; ++c)
            {
                const unsigned index = face.mIndices[c] < part->mNumVertices ? face.mIndices[c] : 0;
                mesh->polygonVertices.push_back(base + index);
                const aiVector3D normal = part->HasNormals() ? part->mNormals[index] : aiVector3D(0.0f, 0.0f, 0.0f);
                mesh->normals.insert(mesh->normals.end(), {normal.x, normal.y, normal.z});
                for (unsigned set = 0; set < numUvSets; ++set)
                {
                    const bool mapped = part->HasTextureCoords(set);
                    mesh->uvs[set].push_back(mapped ? part->mTextureCoords[set][index].x : 0.0);
                    mesh->uvs[set].push_back(mapped ? part->mTextureCoords[set][index].y : 0.0);
                }
            }
        }
    }
    // One material for the whole mesh is the FBX "all same" mapping: no per-polygon layer.
    if (target->materials.size() > 1)
        mesh->polygonMaterials = std::move(polygonMaterials);
    if (mesh->name.empty())
        mesh->name = target->name;
    target->mesh = std::move(mesh);
    target->attributes.insert(target->attributes.begin(), ATTRIBUTE_MESH);
}

// ---- conversions ----

void FbxImporter::convertAxisSystem(const AxisSystem& target)
{
    if (mRoot == nullptr || mAxisSystem.equals(target))
        return;
    // Row i of the conversion is where the source's axis i points in the target.
    double conversion[4][4] = {};
    conversion[3][3] = 1.0;
    conversion[mAxisSystem.coordAxis][target.coordAxis] = mAxisSystem.coordSign * target.coordSign;
    conversion[mAxisSystem.upAxis][target.upAxis] = mAxisSystem.upSign * target.upSign;
    conversion[mAxisSystem.frontAxis][target.frontAxis] = mAxisSystem.frontSign * target.frontSign;
    for (std::unique_ptr<Node>& child : mRoot->children)
        fbx_importer_detail::multiply(child->localMatrix, conversion, child->localMatrix);
    mAxisSystem = target;
}

void FbxImporter::convertUnitToCentimetres()
{
    const double s = mUnitScaleFactor;
    if (mRoot == nullptr || s == 1.0)
        return;
    std::vector<Node*> stack{mRoot.get()};
    while (!stack.empty())
    {
        Node* node = stack.back();
        stack.pop_back();
        for (int c = 0; c < 3; ++c)
        {
            node->localMatrix[3][c] *= s;
            node->geometricTranslation[c] *= s;
        }
        if (node->mesh != nullptr)
        {
            for (double& v : node->mesh->controlPoints)
                v *= s;
        }
        if (node->camera != nullptr)
        {
            node->camera->nearPlane *= s;
            node->camera->farPlane *= s;
        }
        for (std::unique_ptr<Node>& child : node->children)
            stack.push_back(child.get());
    }
    mUnitScaleFactor = 1.0;
}

void FbxImporter::triangulate()
{
    if (mRoot == nullptr)
        return;
    std::vector<Node*> stack{mRoot.get()};
    while (!stack.empty())
    {
        Node* node = stack.back();
        stack.pop_back();
        for (std::unique_ptr<Node>& child : node->children)
            stack.push_back(child.get());
        Mesh* mesh = node->mesh.get();
        if (mesh == nullptr)
            continue;
        bool needed = false;
        bool lines = false;
        for (uint32_t size : mesh->polygonSizes)
        {
            needed |= size > 3;
            lines |= size < 3;
        }
        mesh->isTriangleMesh = !lines;
        if (!needed || lines)
            continue;
        // Fans over the corners (assimp has already cut concave polygons; this is the fall-back).
        Mesh result;
        result.uvs.resize(mesh->uvs.size());
        uint32_t corner = 0;
        for (size_t p = 0; p < mesh->polygonSizes.size(); ++p)
        {
            const uint32_t size = mesh->polygonSizes[p];
            for (uint32_t k = 1; k + 1 < size; ++k)
            {
                result.polygonSizes.push_back(3);
                if (!mesh->polygonMaterials.empty())
                    result.polygonMaterials.push_back(mesh->polygonMaterials[p]);
                for (uint32_t c : {corner, corner + k, corner + k + 1})
                {
                    result.polygonVertices.push_back(mesh->polygonVertices[c]);
                    result.normals.insert(result.normals.end(), mesh->normals.begin() + 3 * c, mesh->normals.begin() + 3 * c + 3);
                    for (size_t set = 0; set < mesh->uvs.size(); ++set)
                        result.uvs[set].insert(result.uvs[set].end(), mesh->uvs[set].begin() + 2 * c,
                                               mesh->uvs[set].begin() + 2 * c + 2);
                }
            }
            corner += size;
        }
        mesh->polygonSizes = std::move(result.polygonSizes);
        mesh->polygonVertices = std::move(result.polygonVertices);
        mesh->normals = std::move(result.normals);
        mesh->uvs = std::move(result.uvs);
        mesh->polygonMaterials = std::move(result.polygonMaterials);
    }
}
