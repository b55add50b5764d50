// The gathering walk of the scene writer: everything the sections of a saved scene refer to is
// collected before the first section is written, so that every fileId, shapeId and materialId a node
// names is declared above it in the file.
#include "base/3d/scene/AudioSource.h"
#include "base/3d/animation/CharacterSet.h"
#include "base/3d/renderer/CustomShader.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/scene/PhysicsObject.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/renderer/Texture.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveSceneObjects.h"
#include "base/3d/i3d/I3DSaveTerrain.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/audio/AudioSourceSample.h"
#include "base/misc/Crc64.h"
#include "base/misc/IndexedTriangleSet.h"
#include "base/misc/PathUtil.h"

namespace i3d_save_gather_detail
{
constexpr uint8_t COLOR_PROFILE_SRGB = 1;
constexpr uint8_t COLOR_PROFILE_LINEAR = 2;

// True when the custom texture is the one the shader names as its default for that slot: such a
// file is listed only for completeness (its count lowered), since a load finds it without the scene.
bool isShaderDefaultTexture(const QsMaterial* material, uint32_t slot, const Texture* texture)
{
    const CustomShader* shader = material->getCustomShader();
    if (!shader)
        return false;
    const CustomShader::Texture* slotInfo = shader->getTexture(material->getCustomShaderVariation(), slot);
    if (!slotInfo || slotInfo->defaultFile.empty())
        return false;
    if (texture->getName() == slotInfo->defaultFile)
        return true;
    std::string shaderFolder;
    getPathDirectoryOrEmpty(shader->getFileName(), shaderFolder);
    std::string resolved;
    resolveRelativePath(shaderFolder.c_str(), slotInfo->defaultFile, resolved);
    return texture->getName() == resolved;
}

void registerCustomTexture(const QsMaterial* material, uint32_t slot, const Texture* texture,
                           I3DSave::SaveTables& tables)
{
    if (!texture)
        return;
    const uint8_t defaultProfile = texture->isSrgb() ? COLOR_PROFILE_SRGB : COLOR_PROFILE_LINEAR;
    I3DSave::FileEntry* entry = I3DSave::registerTexture(tables.files, texture, defaultProfile, tables.fileCounter);
    if (entry && isShaderDefaultTexture(material, slot, texture))
    {
        entry->customShaderDefault = true;
        --entry->referenceCount;
    }
}

// A geometry whose triangle data is still in memory is shared with every earlier geometry of the
// same content; the others are keyed by identity.
bool getContentKey(const Geometry* geometry, std::pair<uint64_t, uint32_t>& key)
{
    const IndexedTriangleSet* set = geometry->getTriangleSet();
    if (!set || set->mCpuDataReleased || !set->getIndexData())
        return false;
    ensureCrc64Table();
    uint64_t crc = 0xFFFFFFFFFFFFFFFFull;
    set->computeHash(&crc);
    key = {crc, set->mNumIndices / 3};
    return true;
}
} // namespace i3d_save_gather_detail

namespace I3DSave
{
FileEntry* registerTexture(FileTable& files, const Texture* texture, uint8_t defaultColorProfile,
                           uint32_t& fileCounter)
{
    if (!texture || texture->getName().empty())
        return nullptr;
    FileEntry& entry = registerFile(files, texture->getName(), 0, false, fileCounter);
    entry.source = texture;
    const uint8_t own = texture->isSrgb() ? i3d_save_gather_detail::COLOR_PROFILE_SRGB
                                          : i3d_save_gather_detail::COLOR_PROFILE_LINEAR;
    entry.colorProfile = own != defaultColorProfile ? own : 0;
    return &entry;
}

void gatherMaterial(QsMaterial* material, SaveTables& tables)
{
    using namespace i3d_save_gather_detail;
    if (!material)
        return;
    if (tables.materials.insert(material).second)
        tables.materialList.push_back(material);

    registerTexture(tables.files, material->getDiffuseMap(), COLOR_PROFILE_SRGB, tables.fileCounter);
    registerTexture(tables.files, material->getEmissiveMap(), COLOR_PROFILE_SRGB, tables.fileCounter);
    registerTexture(tables.files, material->getNormalMap(), COLOR_PROFILE_LINEAR, tables.fileCounter);
    registerTexture(tables.files, material->getGlossMap(), COLOR_PROFILE_LINEAR, tables.fileCounter);
    if (const CustomShader* shader = material->getCustomShader())
    {
        if (!shader->getFileName().empty())
            registerFile(tables.files, shader->getFileName(), 3, false, tables.fileCounter);
    }
    for (uint32_t slot = 0; slot < material->getNumCustomMaps(); ++slot)
        registerCustomTexture(material, slot, material->getCustomMap(slot), tables);
    for (uint32_t array = 0; array < material->getNumCustomTextureArrays(); ++array)
    {
        for (const Texture* texture : material->getCustomTextureArray(array))
        {
            if (texture)
                registerTexture(tables.files, texture, texture->isSrgb() ? COLOR_PROFILE_SRGB : COLOR_PROFILE_LINEAR,
                                tables.fileCounter);
        }
    }
}

uint32_t registerShape(Geometry* geometry, SaveTables& tables)
{
    auto known = tables.shapes.find(geometry);
    if (known != tables.shapes.end())
        return known->second;
    uint32_t shapeId = 0;
    std::pair<uint64_t, uint32_t> key;
    const bool hasKey = i3d_save_gather_detail::getContentKey(geometry, key);
    if (hasKey)
    {
        auto shared = tables.shapeContent.find(key);
        if (shared != tables.shapeContent.end())
            shapeId = shared->second;
    }
    if (shapeId == 0)
    {
        shapeId = tables.shapeCounter++;
        if (hasKey)
            tables.shapeContent.emplace(key, shapeId);
    }
    tables.shapes.emplace(geometry, shapeId);
    tables.shapeList.emplace_back(geometry, shapeId);
    return shapeId;
}

void gatherNode(ScenegraphNode* node, SaveTables& tables, uint64_t typeFilter)
{
    if (!node || (node->getTypeMask() & typeFilter) == 0)
        return;
    const uint64_t type = node->getTypeMask();
    if ((type & EntityType::TransformGroup) != 0)
    {
        TransformGroup* group = static_cast<TransformGroup*>(node);
        const RawTransformGroup::ReferenceFile* reference = group->getReferenceFile();
        if (reference && !reference->fileName.empty())
        {
            // The referenced scene brings its own nodes: only its file is listed.
            registerFile(tables.files, reference->fileName, 4, false, tables.fileCounter);
            return;
        }
        if (tables.nodes.insert(node).second)
            tables.nodeList.push_back(node);
        if (CharacterSet* set = group->getCharacterSet())
        {
            if (tables.animationSets.insert(set).second)
                tables.animationSetList.push_back(set);
        }
    }

    if ((type & EntityType::QsShape) != 0)
    {
        QsShape* shape = static_cast<QsShape*>(node);
        Geometry* geometry = shape->getGeometry();
        if (geometry && (geometry->getGeometryFlags() & Geometry::FLAG_HEIGHT_MANIPULATOR) == 0)
        {
            const uint32_t shapeId = registerShape(geometry, tables);
            if (!geometry->isOfType(EntityType::SplineGeometry))
            {
                for (uint32_t slot = 0; slot < shape->getNumMaterials(); ++slot)
                    gatherMaterial(shape->getMaterial(slot), tables);
            }
            const PhysicsObject* physics = shape->getPhysicsObject();
            if (physics && (physics->getFlags() & PhysicsObject::FLAG_RIGID_BODY) != 0)
                tables.physicsCookingRequests[shapeId] |= physics->getFlags();
        }
    }
    else if ((type & EntityType::LightSource) != 0)
    {
        const LightSource* light = static_cast<LightSource*>(node);
        if (!light->getIESProfileFile().empty())
            registerFile(tables.files, light->getIESProfileFile(), 4, false, tables.fileCounter);
    }
    else if ((type & EntityType::AudioSource) != 0)
    {
        AudioSource* audio = static_cast<AudioSource*>(node);
        for (const AudioSourceSample::SampleElement& element : audio->getSample().getElements())
        {
            if (!element.fileName.empty())
                registerFile(tables.files, element.fileName, 2, false, tables.fileCounter);
        }
    }
    gatherNavigationMeshNode(node, tables);
    if ((type & EntityType::TerrainTransformGroup) != 0)
        gatherTerrain(static_cast<TerrainTransformGroup*>(node), tables);

    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        Node* child = node->getChildAt(i);
        if (child && child->isOfType(EntityType::ScenegraphNode))
            gatherNode(static_cast<ScenegraphNode*>(child), tables, typeFilter);
    }
}
} // namespace I3DSave
