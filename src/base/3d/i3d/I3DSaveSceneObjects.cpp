#include "base/3d/i3d/I3DSaveSceneObjects.h"

#include <cstdio>
#include <string>
#include <vector>

#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/3d/scene/LightSource.h"
#include "base/misc/Entity.h"
#include "base/3d/navigation/NavigationMeshScenegraphNode.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/i3d/I3DExternalShapes.h"
#include "base/3d/i3d/I3DSave.h"
#include "base/3d/i3d/I3DSaveSplines.h"
#include "base/audio/AudioGroups.h"

namespace i3d_save_scene_objects_detail
{
// A corner of the fixed split box: three values each followed by "," but the last, the form the
// loader cuts at commas.
void writeCommaFloat3Attribute(FileOutputStream& out, const char* name, const Vector3& value)
{
    out.writeString(" ");
    out.writeString(name);
    out.writeString("=\"");
    out.writeFloat(value.x);
    out.writeString(",");
    out.writeFloat(value.y);
    out.writeString(",");
    out.writeFloat(value.z);
    out.writeString("\"");
}
} // namespace i3d_save_scene_objects_detail

namespace I3DSave
{
void writeCameraAttributes(FileOutputStream& out, const Camera& camera)
{
    // Radians to degrees with the single-precision constant the files were written against, so that
    // a value read in degrees comes back as the same text.
    writeFloatAttribute(out, "fov", camera.getFovY() * 57.295776f);
    writeFloatAttribute(out, "nearClip", camera.getNearClip());
    writeFloatAttribute(out, "farClip", camera.getFarClip());
    if (camera.isOrthographic())
        writeBoolAttribute(out, "orthographic", true);
    writeFloatAttribute(out, "orthographicHeight", camera.getOrthographicHeight());
}

void writeLightAttributes(FileOutputStream& out, const LightSource& light, const FileTable& files)
{
    using namespace i3d_save_scene_objects_detail;
    const uint32_t type = light.getLightType();
    const char* typeName = "ambient";
    if (type == LightSource::TYPE_DIRECTIONAL)
        typeName = "directional";
    else if (type == LightSource::TYPE_POINT)
        typeName = "point";
    else if (type == LightSource::TYPE_SPOT)
        typeName = "spot";
    writeTextAttribute(out, "type", typeName);
    const Vector3& color = light.getColor();
    const float colorValues[3] = {color.x, color.y, color.z};
    writeFloatListAttribute(out, "color", colorValues, 3);
    const uint32_t flags = light.getLightFlags();
    writeBoolAttribute(out, "emitDiffuse", (flags & LightSource::LIGHT_EMIT_DIFFUSE) != 0);
    writeBoolAttribute(out, "emitSpecular", (flags & LightSource::LIGHT_EMIT_SPECULAR) != 0);

    if ((flags & LightSource::LIGHT_CAST_SHADOW_MAP) != 0)
    {
        writeBoolAttribute(out, "castShadowMap", true);
        writeFloatAttribute(out, "depthMapBias", light.getDepthMapBias());
        writeFloatAttribute(out, "depthMapSlopeScaleBias", light.getDepthMapSlopeScaleBias());
        writeFloatAttribute(out, "depthMapSlopeClamp", light.getDepthMapSlopeClamp());
        writeUIntAttribute(out, "depthMapResolution", light.getDepthMapResolution());
        writeFloatAttribute(out, "shadowFarDistance", light.getShadowFarDistance());
        writeFloatAttribute(out, "shadowExtrusionDistance", light.getShadowExtrusionDistance());
        // The loader takes soft shadows as on unless told otherwise; without this a light whose soft
        // shadows were switched off would come back with them on.
        if (!light.isSoftShadow())
            writeBoolAttribute(out, "isSoftShadow", false);
        writeFloatAttribute(out, "softShadowsLightSize", light.getSoftShadowLightSize());
        writeFloatAttribute(out, "softShadowsLightDistance", light.getSoftShadowLightDistance());
        writeFloatAttribute(out, "softShadowsDepthBiasFactor", light.getSoftShadowDepthBiasFactor());
        writeFloatAttribute(out, "softShadowsMaxPenumbraSize", light.getSoftShadowMaxPenumbraSize());
        const uint32_t numSplits = light.getNumShadowMapSplits();
        if (numSplits >= 2)
        {
            writeUIntAttribute(out, "numShadowMapSplits", numSplits);
            if (light.hasAutoSplitDistances())
            {
                writeFloatAttribute(out, "shadowMapSplitDistancesParameter", light.getSplitDistanceParameter());
            }
            else
            {
                for (uint32_t i = 0; i + 1 < numSplits; ++i)
                {
                    char name[48];
                    std::snprintf(name, sizeof(name), "shadowMapSplitDistance%u", i);
                    writeFloatAttribute(out, name, light.getSplitDistance(i));
                }
            }
        }
        if (light.hasFixedSplitBox())
        {
            writeCommaFloat3Attribute(out, "lastShadowMapSplitBboxMin", light.getFixedSplitBoxMin());
            writeCommaFloat3Attribute(out, "lastShadowMapSplitBboxMax", light.getFixedSplitBoxMax());
        }
    }

    writeFloatAttribute(out, "range", light.getRange());
    if (type == LightSource::TYPE_SPOT)
    {
        writeFloatAttribute(out, "coneAngle", light.getConeAngle());
        writeFloatAttribute(out, "dropOff", light.getDropOff());
        if (!light.getIESProfileFile().empty())
        {
            const uint32_t fileId = findFileId(light.getIESProfileFile(), files);
            if (fileId != 0)
                writeUIntAttribute(out, "iesProfileFileId", fileId);
        }
    }
    if ((flags & LightSource::LIGHT_SCATTERING) != 0)
    {
        writeBoolAttribute(out, "scattering", true);
        // Written for every light type: the loader reads it for all of them, and a sun's intensity
        // would otherwise fall back to 1 on the next load.
        if (light.getScatteringIntensity() != 1.0f)
            writeFloatAttribute(out, "scatteringIntensity", light.getScatteringIntensity());
        if (type == LightSource::TYPE_SPOT && light.getScatteringConeAngle() != 60.0f)
            writeFloatAttribute(out, "scatteringConeAngle", light.getScatteringConeAngle());
    }
}

void writeAudioSourceAttributes(FileOutputStream& out, AudioSource& source, const FileTable& files)
{
    const AudioSourceSample& sample = source.getSample();
    const std::vector<AudioSourceSample::SampleElement>& elements = sample.getElements();
    std::vector<uint32_t> fileIds;
    fileIds.reserve(elements.size());
    for (const AudioSourceSample::SampleElement& element : elements)
        fileIds.push_back(findFileId(element.fileName, files));
    writeUIntListAttribute(out, "fileIds", " ", fileIds.data(), static_cast<uint32_t>(fileIds.size()));

    writeFloatAttribute(out, "range", source.getRange());
    writeFloatAttribute(out, "innerRange", source.getInnerRange());
    writeFloatAttribute(out, "volume", source.getVolume());
    writeUIntAttribute(out, "loops", source.getLoops());
    if (source.getAudioGroup() != AudioGroups::getDefaultGroupId())
        writeTextAttribute(out, "audioGroup", AudioGroups::getGroupName(source.getAudioGroup()));

    if ((sample.getStateFlags() & AudioSourceSample::FLAG_PROBABILITIES) != 0)
    {
        writeBoolAttribute(out, "randomPlayback", true);
        std::vector<float> probabilities;
        probabilities.reserve(elements.size());
        for (const AudioSourceSample::SampleElement& element : elements)
            probabilities.push_back(element.probability);
        writeFloatListAttribute(out, "probabilities", probabilities.data(),
                                static_cast<uint32_t>(probabilities.size()));
        const float delay[2] = {sample.getMinRetriggerDelay(), sample.getMaxRetriggerDelay()};
        writeFloatListAttribute(out, "retriggerDelay", delay, 2);
    }

    const Vector3& color = source.getColor();
    if (color.x != 1.0f || color.y != 0.0f || color.z != 0.0f)
    {
        const float values[3] = {color.x, color.y, color.z};
        writeFloatListAttribute(out, "color", values, 3);
    }
}

void writeNoteAttributes(FileOutputStream& out, const NoteNode& note)
{
    writeTextAttribute(out, "text", note.getText().c_str());
    writeUIntAttribute(out, "color", note.getColor());
    writeBoolAttribute(out, "fixedSize", note.isFixedSize());
}

void writeNavigationMeshNodeAttributes(FileOutputStream& out, uint32_t shapeId)
{
    if (shapeId != 0)
        writeUIntAttribute(out, "shapeId", shapeId);
}

void writeSceneObjectAttributes(ScenegraphNode* node, const SaveTables& tables, FileOutputStream& out)
{
    const uint64_t type = node->getTypeMask();
    if ((type & EntityType::NavigationMeshScenegraphNode) != 0)
    {
        for (const auto& entry : tables.navigationMeshes)
        {
            if (entry.first == node)
            {
                writeNavigationMeshNodeAttributes(out, entry.second);
                break;
            }
        }
    }
    else if ((type & EntityType::QsShape) != 0)
    {
        // Shapes, dynamics and height manipulators have writers of their own.
    }
    else if ((type & EntityType::AudioSource) != 0)
    {
        writeAudioSourceAttributes(out, *static_cast<AudioSource*>(node), tables.files);
    }
    else if ((type & EntityType::LightSource) != 0)
    {
        writeLightAttributes(out, *static_cast<const LightSource*>(node), tables.files);
    }
    else if ((type & EntityType::Camera) != 0)
    {
        writeCameraAttributes(out, *static_cast<const Camera*>(node));
    }
    else if ((type & EntityType::NoteNode) != 0)
    {
        writeNoteAttributes(out, *static_cast<const NoteNode*>(node));
    }
}

void gatherNavigationMeshNode(ScenegraphNode* node, SaveTables& tables)
{
    if (!node->isOfType(EntityType::NavigationMeshScenegraphNode))
        return;
    const NavigationMesh* mesh = static_cast<NavigationMeshScenegraphNode*>(node)->getNavigationMesh();
    if (!mesh)
        return;
    for (const auto& entry : tables.navigationMeshes)
    {
        if (entry.first == node)
            return;
    }
    uint32_t shapeId = 0;
    for (const auto& entry : tables.navigationMeshes)
    {
        if (static_cast<NavigationMeshScenegraphNode*>(entry.first)->getNavigationMesh() == mesh)
        {
            shapeId = entry.second;
            break;
        }
    }
    if (shapeId == 0)
        shapeId = tables.shapeCounter++;
    tables.navigationMeshes.emplace_back(node, shapeId);
}

void saveNavigationMeshShapes(const SaveTables& tables, bool binary, std::unordered_set<uint32_t>& written,
                              std::vector<ExternalShapeRecord>& records, FileOutputStream& shapesText)
{
    for (const auto& [node, shapeId] : tables.navigationMeshes)
    {
        if (shapeId == 0 || written.count(shapeId) != 0)
            continue;
        const NavigationMesh* mesh = static_cast<NavigationMeshScenegraphNode*>(node)->getNavigationMesh();
        if (!mesh)
            continue;
        if (binary)
        {
            ExternalShapeRecord record;
            record.kind = I3DSaveUtil::createNavigationMeshRecord(node->getName(), shapeId, *mesh, record.data);
            if (record.kind == 0)
                continue;
            records.push_back(std::move(record));
        }
        else
        {
            I3DSaveUtil::writeNavigationMeshElement(*mesh, node->getName(), shapeId, shapesText);
        }
        written.insert(shapeId);
    }
}
} // namespace I3DSave
