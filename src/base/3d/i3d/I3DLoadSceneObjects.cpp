// The node elements of the Scene section besides transform groups and shapes: cameras, lights,
// audio sources, notes, placed particle systems (Dynamic) and navigation-mesh nodes. Each start
// handler builds its node from the element's own attributes, reads the common node attributes and
// makes the node the current parent; the shared end handler closes them.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/3d/scene/AudioSource.h"
#include "base/3d/scene/Camera.h"
#include "base/misc/Entity.h"
#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/HardwareScalability.h"
#include "base/3d/scene/LightSource.h"
#include "base/3d/navigation/NavigationMeshScenegraphNode.h"
#include "base/3d/scene/NoteNode.h"
#include "base/3d/animation/particle/ParticleSystem.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/3d/i3d/I3DLoad.h"
#include "base/audio/AudioGroups.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/StringUtil.h"

namespace i3d_load_scene_objects_detail
{
// "bool" attributes: false only for "false" in any letter case.
bool readBoolNotFalseAttribute(const char** attributes, const char* name, bool defaultValue)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return defaultValue;
    return strcasecmp(value, "false") != 0;
}

// Decimal integer: leading white space, an optional sign, digits; stops at the first other
// character; no digits read 0. Values beyond 32 bits saturate instead of wrapping into other ids.
int32_t parseDecimalInt(const char* text)
{
    long long value = std::strtoll(text, nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool getDecimalIntAttribute(const char** attributes, const char* name, int32_t& out)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return false;
    out = parseDecimalInt(value);
    return true;
}

// Three numbers, each followed by one separator character that is skipped (never the terminator).
Vector3 readSeparatedFloat3(const char* text)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    const char* position = text;
    for (float& value : values)
    {
        position = parseFloat(position, value);
        if (*position != '\0')
            ++position;
    }
    return Vector3(values[0], values[1], values[2]);
}

// Up to three numbers, each ended by a ","; the count of numbers found. Components not found are 0.
uint32_t readCommaEndedFloats(const char* text, Vector3& out)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    uint32_t count = 0;
    const char* position = text;
    for (float& value : values)
    {
        if (*position == '\0')
            break;
        const char* end = parseFloat(position, value);
        if (end != position)
            ++count;
        position = end;
        while (*position != '\0' && *position != ',')
            ++position;
        if (*position == ',')
            ++position;
    }
    out = Vector3(values[0], values[1], values[2]);
    return count;
}

// The blank-separated parts of a list, empty ones dropped.
std::vector<std::string> splitBlankList(const char* text)
{
    std::vector<std::string> parts;
    splitString(text, " ", parts, false, false, true);
    return parts;
}

// Note texts are written like node names: line ends doubly escaped, so they arrive here as
// references. Only those are decoded; every other reference was the parser's, and decoding "&amp;"
// or "&lt;" again would change a text that holds those characters.
std::string decodeLineEndReferences(const char* text)
{
    std::string decoded;
    for (const char* p = text; *p;)
    {
        if (std::strncmp(p, "&#xA;", 5) == 0)
        {
            decoded.push_back('\n');
            p += 5;
        }
        else if (std::strncmp(p, "&#xD;", 5) == 0)
        {
            decoded.push_back('\r');
            p += 5;
        }
        else
        {
            decoded.push_back(*p++);
        }
    }
    return decoded;
}
} // namespace i3d_load_scene_objects_detail

void I3DLoad::startCamera(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_scene_objects_detail;
    std::string nameText;
    if (!readNodeName(attributes, nameText))
        return;
    const char* name = nameText.c_str();
    float fov = 60.0f;
    float nearClip = 0.1f;
    float farClip = 1000.0f;
    float orthographicHeight = 1.0f;
    getXmlFloatAttribute(attributes, "fov", fov);
    getXmlFloatAttribute(attributes, "nearClip", nearClip);
    getXmlFloatAttribute(attributes, "farClip", farClip);
    const bool orthographic = getXmlBoolAttributeOr(attributes, "orthographic", false);
    getXmlFloatAttribute(attributes, "orthographicHeight", orthographicHeight);

    // Degrees to radians with the single-precision constants the files were written against.
    const float fovRadians = fov * 0.0055555557f * 3.1415927f;
    Camera* camera = new Camera(name, fovRadians, nearClip, farClip, orthographic, orthographicHeight);
    readNodeAttributes(attributes, loader, camera, false, true, false);
    loader->attachNode(camera);
}

void I3DLoad::startLight(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_scene_objects_detail;
    std::string nameText;
    if (!readNodeName(attributes, nameText))
        return;
    const char* name = nameText.c_str();

    uint32_t type = LightSource::TYPE_POINT;
    if (const char* typeText = findXmlAttribute(attributes, "type"))
    {
        if (strcasecmp(typeText, "directional") == 0)
            type = LightSource::TYPE_DIRECTIONAL;
        else if (strcasecmp(typeText, "spot") == 0)
            type = LightSource::TYPE_SPOT;
    }
    Vector3 color(1.0f, 1.0f, 1.0f);
    if (const char* text = findXmlAttribute(attributes, "color"))
        color = readSeparatedFloat3(text);
    else if (const char* olderText = findXmlAttribute(attributes, "diffuseColor"))
        color = readSeparatedFloat3(olderText);
    const bool emitDiffuse = getXmlBoolAttributeOr(attributes, "emitDiffuse", true);
    const bool emitSpecular = getXmlBoolAttributeOr(attributes, "emitSpecular", true);
    const bool castShadowMap = getXmlBoolAttributeOr(attributes, "castShadowMap", false);

    float depthMapBias = 0.005f;
    float depthMapSlopeScaleBias = 2.0f;
    float depthMapSlopeClamp = 0.02f;
    int32_t depthMapResolution = 512;
    float shadowFarDistance = 80.0f;
    float shadowExtrusionDistance = 200.0f;
    bool isSoftShadow = true;
    bool hasSoftShadowSize = false;
    float softShadowLightSize = 0.5f;
    float softShadowLightDistance = 15.0f;
    float softShadowDepthBiasFactor = 1.0f;
    float softShadowMaxPenumbraSize = 0.5f;
    uint32_t numSplits = 1;
    float splitParameter = 0.9f;
    bool explicitSplits = false;
    float splitDistances[LightSource::MAX_SHADOW_MAP_SPLITS] = {};
    bool hasSplitBox = false;
    Vector3 splitBoxMin;
    Vector3 splitBoxMax;
    if (castShadowMap)
    {
        getXmlFloatAttribute(attributes, "depthMapBias", depthMapBias);
        getXmlFloatAttribute(attributes, "depthMapSlopeScaleBias", depthMapSlopeScaleBias);
        getXmlFloatAttribute(attributes, "depthMapSlopeClamp", depthMapSlopeClamp);
        getDecimalIntAttribute(attributes, "depthMapResolution", depthMapResolution);
        getXmlFloatAttribute(attributes, "shadowFarDistance", shadowFarDistance);
        getXmlFloatAttribute(attributes, "shadowExtrusionDistance", shadowExtrusionDistance);
        isSoftShadow = getXmlBoolAttributeOr(attributes, "isSoftShadow", true);
        hasSoftShadowSize = getXmlFloatAttribute(attributes, "softShadowsLightSize", softShadowLightSize);
        getXmlFloatAttribute(attributes, "softShadowsLightDistance", softShadowLightDistance);
        getXmlFloatAttribute(attributes, "softShadowsDepthBiasFactor", softShadowDepthBiasFactor);
        getXmlFloatAttribute(attributes, "softShadowsMaxPenumbraSize", softShadowMaxPenumbraSize);
        getXmlUIntAttribute(attributes, "numShadowMapSplits", numSplits);

        if (numSplits >= 2)
        {
            // Explicit distances count only when every one is there and none falls below the one
            // before; the loop ends at the first missing one, so a huge count costs nothing.
            explicitSplits = true;
            float previous = -std::numeric_limits<float>::infinity();
            for (uint32_t i = 0; i + 1 < numSplits; ++i)
            {
                char attributeName[48];
                std::snprintf(attributeName, sizeof(attributeName), "shadowMapSplitDistance%u", i);
                float distance = 0.0f;
                if (!getXmlFloatAttribute(attributes, attributeName, distance) || distance < previous)
                {
                    explicitSplits = false;
                    break;
                }
                if (i < LightSource::MAX_SHADOW_MAP_SPLITS)
                    splitDistances[i] = distance;
                previous = distance;
            }
            if (!explicitSplits)
                getXmlFloatAttribute(attributes, "shadowMapSplitDistancesParameter", splitParameter);
        }
        if (const char* minText = findXmlAttribute(attributes, "lastShadowMapSplitBboxMin"))
        {
            if (readCommaEndedFloats(minText, splitBoxMin) > 0)
            {
                if (const char* maxText = findXmlAttribute(attributes, "lastShadowMapSplitBboxMax"))
                    hasSplitBox = readCommaEndedFloats(maxText, splitBoxMax) > 0;
            }
        }
    }

    float range = 1.0f;
    float coneAngle = 60.0f;
    float dropOff = 4.0f;
    float scatteringConeAngle = 60.0f;
    const I3DLoad::FileEntry* iesFile = nullptr;
    getXmlFloatAttribute(attributes, "range", range);
    if (type == LightSource::TYPE_SPOT)
    {
        getXmlFloatAttribute(attributes, "coneAngle", coneAngle);
        getXmlFloatAttribute(attributes, "dropOff", dropOff);
        int32_t fileId = 0;
        if (getDecimalIntAttribute(attributes, "iesProfileFileId", fileId))
            iesFile = loader->findFile(fileId);
        getXmlFloatAttribute(attributes, "scatteringConeAngle", scatteringConeAngle);
    }
    bool scattering = getXmlBoolAttributeOr(attributes, "scattering", false);
    float scatteringIntensity = 1.0f;
    getXmlFloatAttribute(attributes, "scatteringIntensity", scatteringIntensity);
    if (scatteringIntensity == 0.0f)
        scattering = false;

    // A scattering sun draws the sky over the whole viewport; the clear colour must not show
    // through where the atmosphere is thin.
    if (type == LightSource::TYPE_DIRECTIONAL && scattering &&
        HardwareScalability::getInstance().getSettings().m_atmosphereQuality !=
            HardwareScalability::ATMOSPHERE_QUALITY::OFF)
    {
        float* background = EngineServices::getInstance().rendererBackgroundColor;
        background[0] = 0.0f;
        background[1] = 0.0f;
        background[2] = 0.0f;
        background[3] = 1.0f;
    }

    LightSource* light = new LightSource(
        name, type, color, emitDiffuse ? 1 : 0, emitSpecular ? 1 : 0, castShadowMap ? 1 : 0, depthMapBias,
        depthMapSlopeScaleBias, depthMapSlopeClamp, static_cast<uint32_t>(depthMapResolution), range, coneAngle,
        dropOff, shadowFarDistance, shadowExtrusionDistance, numSplits, splitParameter, scattering ? 1 : 0,
        scatteringIntensity, scatteringConeAngle);
    if (iesFile)
        light->setIESProfile(iesFile->path.c_str());

    if (castShadowMap && !hasSoftShadowSize)
    {
        light->resetSoftShadowParameters();
    }
    else
    {
        light->setSoftShadow(isSoftShadow);
        light->setSoftShadowLightSize(softShadowLightSize);
        light->setSoftShadowLightDistance(softShadowLightDistance);
        light->setSoftShadowDepthBiasFactor(softShadowDepthBiasFactor);
        light->setSoftShadowMaxPenumbraSize(softShadowMaxPenumbraSize);
    }

    if (explicitSplits)
    {
        light->setAutoSplitDistances(false);
        for (uint32_t i = 0; i + 1 < numSplits && i < LightSource::MAX_SHADOW_MAP_SPLITS; ++i)
            light->setSplitDistance(i, splitDistances[i]);
    }
    if (hasSplitBox)
        light->setFixedSplitBox(true, splitBoxMin, splitBoxMax);

    readNodeAttributes(attributes, loader, light, false, true, false);
    loader->attachNode(light);
}

void I3DLoad::startAudioSource(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_scene_objects_detail;
    std::string nameText;
    if (!readNodeName(attributes, nameText))
        return;
    const char* name = nameText.c_str();

    std::vector<std::string> idTexts;
    if (const char* fileIds = findXmlAttribute(attributes, "fileIds"))
        idTexts = splitBlankList(fileIds);
    else if (const char* fileId = findXmlAttribute(attributes, "fileId"))
        idTexts.emplace_back(fileId);
    std::vector<std::string> fileNames;
    for (const std::string& idText : idTexts)
    {
        const FileEntry* entry = loader->findFile(parseDecimalInt(idText.c_str()));
        if (entry)
            fileNames.push_back(entry->path);
        else
            Log::getInstance().printWarning("Warning: AudioSource '%s' file not found %s.\n", name, idText.c_str());
    }

    std::vector<float> probabilities;
    float retriggerMin = 0.0f;
    float retriggerMax = 0.0f;
    if (readBoolNotFalseAttribute(attributes, "randomPlayback", false))
    {
        if (const char* text = findXmlAttribute(attributes, "probabilities"))
        {
            const std::vector<std::string> parts = splitBlankList(text);
            // A list that does not match the files would pair probabilities with the wrong files.
            if (parts.size() == fileNames.size())
            {
                probabilities.resize(parts.size());
                for (size_t i = 0; i < parts.size(); ++i)
                    parseFloat(parts[i].c_str(), probabilities[i]);
            }
        }
        if (const char* text = findXmlAttribute(attributes, "retriggerDelay"))
        {
            const std::vector<std::string> parts = splitBlankList(text);
            if (parts.size() == 2)
            {
                parseFloat(parts[0].c_str(), retriggerMin);
                parseFloat(parts[1].c_str(), retriggerMax);
            }
        }
    }

    float range = 10.0f;
    float innerRange = 1.0f;
    float volume = 1.0f;
    uint32_t loops = 0;
    getXmlFloatAttribute(attributes, "range", range);
    getXmlFloatAttribute(attributes, "innerRange", innerRange);
    getXmlFloatAttribute(attributes, "volume", volume);
    getXmlUIntAttribute(attributes, "loops", loops);
    uint32_t audioGroup = AudioGroups::getDefaultGroupId();
    if (const char* groupName = findXmlAttribute(attributes, "audioGroup"))
        audioGroup = AudioGroups::getGroupId(groupName);

    std::vector<const char*> namePointers;
    namePointers.reserve(fileNames.size());
    for (const std::string& fileName : fileNames)
        namePointers.push_back(fileName.c_str());
    AudioSource* source = new AudioSource(name, namePointers.data(), static_cast<uint32_t>(namePointers.size()),
                                          range, innerRange, volume, loops,
                                          probabilities.empty() ? nullptr : probabilities.data(), retriggerMin,
                                          retriggerMax, audioGroup, loader->mLoadStreamingMode);
    readNodeAttributes(attributes, loader, source, false, true, false);

    const Vector3& current = source->getColor();
    float color[4] = {current.x, current.y, current.z, 1.0f};
    if (getXmlFloatListAttribute(attributes, "color", color, 4, ' ') > 0)
        source->setColor(Vector3(color[0], color[1], color[2]));
    loader->attachNode(source);
}

void I3DLoad::startNote(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_scene_objects_detail;
    std::string name;
    if (!readNodeName(attributes, name))
        name = "Note";
    NoteNode* note = new NoteNode(name.c_str(), loader->mLoadStreamingMode);
    readNodeAttributes(attributes, loader, note, false, true, false);

    if (const char* text = findXmlAttribute(attributes, "text"))
        note->setText(decodeLineEndReferences(text).c_str());
    uint32_t color = 0;
    if (getXmlUIntAttribute(attributes, "color", color))
        note->setColor(color, loader->mLoadStreamingMode);
    if (findXmlAttribute(attributes, "fixedSize"))
        note->setFixedSize(readBoolNotFalseAttribute(attributes, "fixedSize", false));
    loader->attachNode(note);
}

void I3DLoad::startDynamic(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_scene_objects_detail;
    std::string nameText;
    const char* idText = findXmlAttribute(attributes, "dynamicId");
    if (!readNodeName(attributes, nameText) || !idText)
        return;
    const char* name = nameText.c_str();
    QsShape* prototype = loader->findDynamic(parseDecimalInt(idText));
    if (!prototype)
    {
        Log::getInstance().printWarning("Warning: '%s' dynamic with id %s not found.\n", name, idText);
        return;
    }
    QsShape* copy = prototype->createCopy(name, nullptr, 0, loader->mLoadStreamingMode);
    Geometry* geometry = copy->getGeometry();
    uint32_t emitterNodeId = 0;
    if (geometry && geometry->isOfType(EntityType::ParticleSystem) &&
        getXmlUIntAttribute(attributes, "emitterShapeNodeId", emitterNodeId))
    {
        ParticleSystem* particleSystem = static_cast<ParticleSystem*>(geometry);
        particleSystem->addRef();
        loader->mPendingEmitterLinks.push_back({particleSystem, emitterNodeId});
    }
    readNodeAttributes(attributes, loader, copy, false, true, false);

    uint32_t shapeFlags = copy->getShapeFlags();
    if (getXmlBoolAttributeOr(attributes, "castsShadows", false))
        shapeFlags |= QsShape::SHAPE_CASTS_SHADOWS;
    if (getXmlBoolAttributeOr(attributes, "receiveShadows", false))
        shapeFlags |= QsShape::SHAPE_RECEIVES_SHADOWS;
    copy->setShapeFlags(shapeFlags);

    const char* materialIds = findXmlAttribute(attributes, "materialIds");
    if (materialIds && copy->getNumMaterials() == 0)
    {
        std::vector<std::string> pieces;
        splitString(materialIds, ",", pieces);
        for (const std::string& piece : pieces)
        {
            const int32_t materialId = parseDecimalInt(piece.c_str());
            auto it = loader->mMaterials.find(materialId);
            if (it == loader->mMaterials.end() || !it->second)
            {
                Log::getInstance().printWarning("Warning: Material id %u not found in dynamic '%s'.\n",
                                                static_cast<uint32_t>(materialId), name);
                continue;
            }
            it->second->validateTextures(loader->mLoadStreamingMode);
            copy->addMaterial(it->second);
        }
    }
    loader->attachNode(copy);
}

void I3DLoad::startNavigationMeshScenegraphNode(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_scene_objects_detail;
    std::string name;
    const char* idText = findXmlAttribute(attributes, "shapeId");
    if (!readNodeName(attributes, name) || !idText)
        return;
    NavigationMesh* mesh = loader->findNavigationMesh(parseDecimalInt(idText));
    if (!mesh)
        return;
    NavigationMeshScenegraphNode* node = new NavigationMeshScenegraphNode(name.c_str());
    node->setNavigationMesh(mesh);
    readNodeAttributes(attributes, loader, node, false, true, false);
    loader->attachNode(node);
}

void I3DLoad::resolveEmitterLinks()
{
    for (const PendingEmitterLink& link : mPendingEmitterLinks)
    {
        ScenegraphNode* node = findNode(link.nodeId);
        if (node && node->isOfType(EntityType::QsShape))
            link.particleSystem->setEmitterShape(node, true);
    }
    releasePendingEmitterLinks();
}

void I3DLoad::releasePendingEmitterLinks()
{
    for (const PendingEmitterLink& link : mPendingEmitterLinks)
        link.particleSystem->release();
    mPendingEmitterLinks.clear();
}
