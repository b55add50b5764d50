// Terrain elements: a TerrainTransformGroup with its occluder levels and layers is collected into one
// TerrainDesc while it is open, and turned into a terrain node when it ends. The description lives as
// long as the loader: the occluder settings a terrain leaves carry over to the next terrain element
// of the same file.
#include <strings.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "base/3d/i3d/I3DLoad.h"
#include "base/3d/physics/Bt2PhysicsRBObject.h"
#include "base/3d/scene/CppReflectionType.h"
#include "base/3d/scene/TransformGroup.h"
#include "base/3d/terrain/TerrainDesc.h"
#include "base/3d/terrain/TerrainTransformGroup.h"
#include "base/io/XmlAttributes.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StreamingManager.h"
#include "base/misc/StringUtil.h"

struct I3DLoad::TerrainLoadState
{
    TerrainDesc desc;
    // The node the common node attributes are read into while the element is open.
    TransformGroup* placement = nullptr;
    std::string name;
    uint32_t nodeId = 0;
    // The element's attributes, for the visibility condition of the node made at the end.
    std::vector<std::string> attributeTexts;
    // The info layer and group that Group and Option elements add to; -1 when the element that
    // would have opened them was refused.
    int32_t currentInfoLayer = -1;
    int32_t currentGroup = -1;
};

void I3DLoad::TerrainLoadStateDeleter::operator()(TerrainLoadState* state) const
{
    if (state)
        delete state->placement;
    delete state;
}

namespace i3d_load_terrain_detail
{
constexpr uint32_t MAX_COMBINED_NAMES = 5;

// Decimal integer with an optional sign; no digits read 0 (the "int" rule of ids).
int32_t readInt(const char* text)
{
    if (!text)
        return 0;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int64_t value = 0;
    while (*text >= '0' && *text <= '9')
    {
        if (value <= INT64_C(0x100000000))
            value = value * 10 + (*text - '0');
        ++text;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN)
        return INT32_MIN;
    if (value > INT32_MAX)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

// The "bool" rule: false only for "false" in any letter case.
bool readBool(const char** attributes, const char* name, bool defaultValue)
{
    const char* value = findXmlAttribute(attributes, name);
    if (!value)
        return defaultValue;
    return strcasecmp(value, "false") != 0;
}

// C library number rules (leading blanks, a sign, decimal or hexadecimal, an exponent), but free of
// the process locale.
float readCFloat(const char* text)
{
    if (!text)
        return 0.0f;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    if (*text == '+' && text[1] != '-')
        ++text;
    const char* end = text + std::strlen(text);
    double value = 0.0;
    bool negative = false;
    const char* start = text;
    if (*start == '-')
    {
        negative = true;
        ++start;
    }
    if (start[0] == '0' && (start[1] == 'x' || start[1] == 'X'))
    {
        if (std::from_chars(start + 2, end, value, std::chars_format::hex).ec != std::errc())
            value = 0.0;
    }
    else if (std::from_chars(start, end, value).ec != std::errc())
    {
        value = 0.0;
    }
    return static_cast<float>(negative ? -value : value);
}

// The path of a declared file, or empty text for an id the Files section did not declare.
std::string readFileAttribute(const I3DLoad* loader, const char** attributes, const char* name)
{
    const char* text = findXmlAttribute(attributes, name);
    if (!text)
        return std::string();
    const I3DLoad::FileEntry* entry = loader->findFile(readInt(text));
    return entry ? entry->path : std::string();
}

void readTextureFiles(const I3DLoad* loader, const char** attributes, BaseTerrain::LayerTextures& out)
{
    static const char* const kNames[BaseTerrain::NUM_LAYER_TEXTURES] = {"detailMapId", "normalMapId", "heightMapId",
                                                                         "displacementMapId"};
    for (uint32_t i = 0; i < BaseTerrain::NUM_LAYER_TEXTURES; ++i)
        out[i] = readFileAttribute(loader, attributes, kNames[i]);
}

// Each parameter starts at its row's default; firmnessWet defaults to the firmness read before it.
void readParameters(const char** attributes, bool allRows,
                    std::array<float, TerrainLayerParameterTable::NUM_ROWS>& out)
{
    TerrainLayerParameterTable::fillDefaults(out.data());
    for (uint32_t i = 0; i < TerrainLayerParameterTable::NUM_ROWS; ++i)
    {
        if (i == TerrainLayerParameterTable::FIRMNESS_WET)
            out[i] = out[TerrainLayerParameterTable::FIRMNESS];
        const TerrainLayerParameterTable::Row& row = TerrainLayerParameterTable::getRow(i);
        if (allRows || row.readForLayer)
            getXmlFloatAttribute(attributes, row.attribute, out[i]);
    }
}

bool readOverlayType(const char** attributes, BaseTerrain::OverlayLayerType& out)
{
    const char* text = findXmlAttribute(attributes, "type");
    int32_t value = 0;
    if (!text || !BaseTerrain::getOverlayLayerTypeReflection().fromString(&value, text))
        return false;
    out = static_cast<BaseTerrain::OverlayLayerType>(value);
    return true;
}

const char* overlayTypeWord(BaseTerrain::OverlayLayerType type)
{
    switch (type)
    {
    case BaseTerrain::OVERLAY_GROUND_DETAIL: return "groundDetail";
    case BaseTerrain::OVERLAY_SPRAY: return "spray";
    case BaseTerrain::OVERLAY_CUSTOM: return "custom";
    }
    return "";
}

// The "layers" text of a combined element: cut at ";" into at most five names, leading blanks of
// each skipped. Zero names for a missing or blank text.
std::vector<std::string> readCombinedNames(const char* text)
{
    std::vector<std::string> names;
    if (!text)
        return names;
    const char* p = text;
    while (*p == ' ')
        ++p;
    if (*p == '\0')
        return names;
    p = text;
    while (names.size() < MAX_COMBINED_NAMES)
    {
        while (*p == ' ')
            ++p;
        const char* end = std::strchr(p, ';');
        if (!end)
        {
            names.emplace_back(p);
            break;
        }
        names.emplace_back(p, end);
        p = end + 1;
    }
    return names;
}

// Splits at sep; a separator between two backslashes does not cut. Pieces are trimmed.
std::vector<std::string> splitEscaped(const std::string& text, char sep)
{
    std::vector<std::string> pieces;
    std::string current;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == sep && !(i > 0 && text[i - 1] == '\\' && i + 1 < text.size() && text[i + 1] == '\\'))
        {
            pieces.push_back(trimString(current.c_str()));
            current.clear();
        }
        else
        {
            current.push_back(c);
        }
    }
    pieces.push_back(trimString(current.c_str()));
    return pieces;
}

// label:value items separated by ";"; false on a malformed item. The first label of a value stays.
bool readEnumLabels(const char* text, std::map<int32_t, std::string>& out)
{
    std::vector<std::string> items = splitEscaped(text, ';');
    if (!items.empty() && items.back().empty())
        items.pop_back();
    for (const std::string& item : items)
    {
        const std::vector<std::string> parts = splitEscaped(item, ':');
        if (parts.size() != 2)
            return false;
        out.emplace(readInt(parts[1].c_str()), parts[0]);
    }
    return true;
}
} // namespace i3d_load_terrain_detail

I3DLoad::TerrainLoadState& I3DLoad::getTerrainState()
{
    if (!mTerrainState)
        mTerrainState.reset(new TerrainLoadState());
    return *mTerrainState;
}

void I3DLoad::onTerrainStart(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_terrain_detail;
    TerrainLoadState& state = loader->getTerrainState();
    // Terrain elements do not nest; a placement node left by a broken element goes first.
    delete state.placement;
    state.placement = nullptr;

    std::string name;
    if (!readNodeName(attributes, name))
        name = "Terrain";
    state.placement = new TransformGroup(name.c_str());
    readNodeAttributes(attributes, loader, state.placement, true, false, false);
    state.name = name;
    state.desc.reset();
    state.nodeId = 0;
    getXmlUIntAttribute(attributes, "nodeId", state.nodeId);
    state.attributeTexts.clear();
    for (const char** p = attributes; p && p[0] && p[1]; p += 2)
    {
        state.attributeTexts.emplace_back(p[0]);
        state.attributeTexts.emplace_back(p[1]);
    }
    state.currentInfoLayer = -1;
    state.currentGroup = -1;

    TerrainDesc& desc = state.desc;
    getPathFileName(loader->mFileName, desc.sceneFileName, true);
    desc.sceneFileName += ".";
    const char* prefix = findXmlAttribute(attributes, "cacheFilenamesPrefix");
    desc.cacheFilenamesPrefix = prefix ? prefix : name;
    desc.sceneFolder = loader->mDirectory;

    desc.heightMapFile = readFileAttribute(loader, attributes, "heightMapId");
    uint32_t materialId = 0;
    if (!getXmlUIntAttribute(attributes, "materialId", materialId))
    {
        Log::getInstance().printWarning("Warning: Material id not specified for terrain '%s'\n", name.c_str());
    }
    else
    {
        desc.material = loader->findMaterial(static_cast<int32_t>(materialId));
        if (!desc.material)
            Log::getInstance().printWarning("Warning: Material with id %u not found in terrain '%s'.\n", materialId,
                                            name.c_str());
    }
    getXmlUIntAttribute(attributes, "patchSize", desc.patchSize);
    getXmlFloatAttribute(attributes, "maxLODDistance", desc.maxLODDistance);
    getXmlFloatAttribute(attributes, "heightScale", desc.heightScale);
    getXmlFloatAttribute(attributes, "unitsPerPixel", desc.unitsPerPixel);
    getXmlFloatAttribute(attributes, "lodBlendStart", desc.lodBlendStart);
    getXmlFloatAttribute(attributes, "lodBlendEnd", desc.lodBlendEnd);
    desc.lodBlendStartDynamic = desc.lodBlendStart;
    desc.lodBlendEndDynamic = desc.lodBlendEnd;
    getXmlFloatAttribute(attributes, "lodBlendStartDynamic", desc.lodBlendStartDynamic);
    getXmlFloatAttribute(attributes, "lodBlendEndDynamic", desc.lodBlendEndDynamic);
    getXmlFloatAttribute(attributes, "detailLodBlendDelta", desc.detailLodBlendDelta);
    desc.castShadowMap = readBool(attributes, "castShadowMap", false);
    getXmlUIntAttribute(attributes, "occLevel", desc.occLevel);
    getXmlFloatAttribute(attributes, "occDistanceWeight", desc.occDistanceWeight);

    const char* levels = findXmlAttribute(attributes, "occNumLODs");
    if (levels && *levels)
    {
        desc.occNumLODs = toUInt(levels);
        getXmlFloatAttribute(attributes, "occMaxLODDistance", desc.occMaxLODDistance);
        desc.occPatchSize = desc.patchSize;
        getXmlUIntAttribute(attributes, "occPatchSize", desc.occPatchSize);
        getXmlUIntAttribute(attributes, "occMaxAdjacentFaces", desc.occMaxAdjacentFaces);
    }
    else
    {
        desc.occNumLODs = 0;
        desc.occPatchSize = desc.patchSize;
        TerrainOccluderLodSettings& level = desc.occluderLods[0];
        getXmlUIntAttribute(attributes, "occFaceCount", level.faceCount);
        getXmlFloatAttribute(attributes, "occMaxHausdorffDistance", level.maxHausdorffDistance);
        getXmlFloatAttribute(attributes, "occMaxHausdorffDistanceExtra", level.maxHausdorffDistanceExtra);
        getXmlFloatAttribute(attributes, "occMinHorizontalDistance", level.minHorizontalDistance);
    }
}

void I3DLoad::onOccluderLodStart(I3DLoad* loader, const char*, const char** attributes)
{
    uint32_t level = 0;
    if (!getXmlUIntAttribute(attributes, "occLodLevel", level))
        return;
    if (level >= TerrainDesc::NUM_OCCLUDER_LODS)
    {
        Log::getInstance().printError("Error: invalid occluder lod level %u\n", level);
        return;
    }
    TerrainOccluderLodSettings& settings = loader->getTerrainState().desc.occluderLods[level];
    getXmlUIntAttribute(attributes, "occFaceCount", settings.faceCount);
    getXmlFloatAttribute(attributes, "occMaxHausdorffDistance", settings.maxHausdorffDistance);
    getXmlFloatAttribute(attributes, "occMaxHausdorffDistanceExtra", settings.maxHausdorffDistanceExtra);
    getXmlFloatAttribute(attributes, "occMinHorizontalDistance", settings.minHorizontalDistance);
}

void I3DLoad::onTerrainEnd(I3DLoad* loader, const char*)
{
    TerrainLoadState& state = loader->getTerrainState();
    TransformGroup* placement = state.placement;
    state.placement = nullptr;
    if (placement && !state.desc.layers.empty())
    {
        const Vector3 translation = placement->getTranslation();
        const Vector3 rotation = placement->getRotation();
        TerrainTransformGroup* terrain =
            new TerrainTransformGroup(state.name.c_str(), state.desc, loader->mLoadStreamingMode);
        if (state.nodeId != 0)
            loader->registerNode(state.nodeId, terrain);
        terrain->setTranslation(translation);
        terrain->setRotation(rotation);
        if (terrain->getVisibility() != placement->getVisibility())
            terrain->setVisibility(placement->getVisibility());
        if (placement->getObjectMask() != 0)
            terrain->setObjectMask(placement->getObjectMask());
        std::vector<const char*> attributes;
        for (const std::string& text : state.attributeTexts)
            attributes.push_back(text.c_str());
        attributes.push_back(nullptr);
        readVisibilityCondition(attributes.data(), terrain);
        if (loader->mSceneBuilder.currentParent)
            loader->mSceneBuilder.currentParent->insertChild(terrain, Node::APPEND);

        // Only a static body carries over: a terrain never moves.
        const Bt2PhysicsRBObject* body = dynamic_cast<const Bt2PhysicsRBObject*>(placement->getPhysicsObject());
        if (body && (body->getFlags() & PhysicsObject::FLAG_STATIC) != 0)
        {
            Bt2PhysicsRBObject* staticBody = new Bt2PhysicsRBObject(terrain);
            staticBody->setFlags(staticBody->getFlags() | PhysicsObject::FLAG_RIGID_BODY | PhysicsObject::FLAG_STATIC);
            staticBody->setCollisionFilter(
                Bt2PhysicsRBObject::makeCollisionFilter(body->getCollisionFilterGroup(), body->getCollisionFilterMask()));
            staticBody->setRestitution(body->getRestitution());
            staticBody->setDynamicFriction(body->getDynamicFriction());
            staticBody->setStaticFriction(body->getStaticFriction());
            staticBody->markDirty(staticBody->getFlags());
            terrain->setPhysicsObject(staticBody);
        }

        StreamingManager& streaming = StreamingManager::getInstance();
        streaming.addStreamable(terrain->getDataStreamable(), loader->mLoadStreamingMode);
        streaming.addStreamable(terrain, loader->mLoadStreamingMode);
    }
    delete placement;
    state.attributeTexts.clear();
    state.currentInfoLayer = -1;
    state.currentGroup = -1;
    state.desc.reset();
}

void I3DLoad::onLayerAttributeStart(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_terrain_detail;
    const char* name = findXmlAttribute(attributes, "name");
    if (!name)
    {
        Log::getInstance().printWarning("Warning: no LayerAttribute name specified. LayerAttribute ignored.\n");
        return;
    }
    const char* type = findXmlAttribute(attributes, "type");
    if (!type)
    {
        Log::getInstance().printWarning("Warning: no LayerAttribute type specified. LayerAttribute ignored.\n");
        return;
    }
    TerrainLayerAttributeDesc attribute;
    attribute.name = name;
    attribute.type = type;
    if (const char* text = findXmlAttribute(attributes, "minValue"))
        attribute.minValue = readCFloat(text);
    if (const char* text = findXmlAttribute(attributes, "maxValue"))
        attribute.maxValue = readCFloat(text);
    if (std::strncmp(type, "enum", 4) == 0)
    {
        const char* values = findXmlAttribute(attributes, "enumValues");
        if (!values)
        {
            Log::getInstance().printWarning(
                "Warning: no LayerAttribute enumValues specified. LayerAttribute ignored.\n");
            return;
        }
        if (!readEnumLabels(values, attribute.enumLabels))
        {
            Log::getInstance().printWarning(
                "Warning: no LayerAttribute enumValues syntax error. LayerAttribute ignored.\n");
            return;
        }
    }
    loader->getTerrainState().desc.layerAttributes.push_back(std::move(attribute));
}

void I3DLoad::onLayerStart(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_terrain_detail;
    TerrainLayerDesc layer;
    if (const char* name = findXmlAttribute(attributes, "name"))
        layer.name = name;
    else if (const char* detailMap = findXmlAttribute(attributes, "detailMap"))
        layer.name = detailMap;
    else
        layer.name = "UnnamedLayer";
    readTextureFiles(loader, attributes, layer.textureFiles);
    readParameters(attributes, false, layer.parameters);
    layer.weightMapFile = readFileAttribute(loader, attributes, "weightMapId");
    if (const char* text = findXmlAttribute(attributes, "attributes"))
    {
        const char* p = text;
        while (*p && layer.attributeValues.size() < TerrainLayerDesc::MAX_ATTRIBUTE_VALUES)
        {
            float value = 0.0f;
            parseFloat(p, value);
            layer.attributeValues.push_back(value);
            const char* blank = std::strchr(p, ' ');
            if (!blank)
                break;
            p = blank + 1;
        }
    }
    loader->getTerrainState().desc.layers.push_back(std::move(layer));
}

void I3DLoad::onOverlayLayerStart(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_terrain_detail;
    TerrainOverlayLayerDesc layer;
    if (const char* name = findXmlAttribute(attributes, "name"))
        layer.name = name;
    if (!readOverlayType(attributes, layer.type))
    {
        const char* type = findXmlAttribute(attributes, "type");
        Log::getInstance().printError("Error: OverlayLayer '%s' has invalid type '%s'\n", layer.name.c_str(),
                                      type ? type : "");
        return;
    }
    readTextureFiles(loader, attributes, layer.textureFiles);
    readParameters(attributes, true, layer.parameters);
    loader->getTerrainState().desc.overlayLayers.push_back(std::move(layer));
}

void I3DLoad::onCombinedLayerStart(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_terrain_detail;
    TerrainCombinedLayerDesc combined;
    const char* name = findXmlAttribute(attributes, "name");
    combined.name = name ? name : "UnnamedLayer";
    getXmlFloatAttribute(attributes, "noiseFrequency", combined.noiseFrequency);
    std::vector<std::string> names = readCombinedNames(findXmlAttribute(attributes, "layers"));
    if (names.empty())
        return;
    if (names.size() > BaseTerrain::MAX_COMBINED_MEMBERS)
    {
        Log::getInstance().printWarning("Warning: Too many layers for combined layer %s. Maximum is %u.\n",
                                        combined.name.c_str(), BaseTerrain::MAX_COMBINED_MEMBERS);
        names.resize(BaseTerrain::MAX_COMBINED_MEMBERS);
    }
    TerrainDesc& desc = loader->getTerrainState().desc;
    for (const std::string& layerName : names)
    {
        bool found = false;
        for (uint32_t i = 0; i < desc.layers.size(); ++i)
        {
            if (desc.layers[i].name == layerName)
            {
                combined.layerIndices[combined.count++] = i;
                found = true;
                break;
            }
        }
        if (!found)
            Log::getInstance().printWarning("Warning: Layer %s for combined layer %s was not found.\n",
                                            layerName.c_str(), combined.name.c_str());
    }
    desc.combinedLayers.push_back(std::move(combined));
}

void I3DLoad::onCombinedOverlayLayerStart(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_terrain_detail;
    TerrainCombinedOverlayLayerDesc combined;
    if (const char* name = findXmlAttribute(attributes, "name"))
        combined.name = name;
    if (!readOverlayType(attributes, combined.type))
    {
        const char* type = findXmlAttribute(attributes, "type");
        Log::getInstance().printError("Error: CombinedOverlayLayer '%s' has invalid type '%s'\n",
                                      combined.name.c_str(), type ? type : "");
        return;
    }
    std::vector<std::string> names = readCombinedNames(findXmlAttribute(attributes, "layers"));
    if (names.empty())
        return;
    if (names.size() > BaseTerrain::MAX_COMBINED_MEMBERS)
    {
        Log::getInstance().printWarning(
            "Warning: Too many overlay layers for combined overlay layer %s. Maximum is %u.\n", combined.name.c_str(),
            BaseTerrain::MAX_COMBINED_MEMBERS);
        names.resize(BaseTerrain::MAX_COMBINED_MEMBERS);
    }
    TerrainDesc& desc = loader->getTerrainState().desc;
    auto findOverlay = [&desc](const std::string& name) -> int32_t {
        for (uint32_t i = 0; i < desc.overlayLayers.size(); ++i)
        {
            if (desc.overlayLayers[i].name == name)
                return static_cast<int32_t>(i);
        }
        return -1;
    };
    for (const std::string& layerName : names)
    {
        const int32_t position = findOverlay(layerName);
        if (position < 0)
        {
            Log::getInstance().printWarning("Warning: Overlay layer %s for combined overlay layer %s was not found.\n",
                                            layerName.c_str(), combined.name.c_str());
            continue;
        }
        const TerrainOverlayLayerDesc& overlay = desc.overlayLayers[position];
        if (overlay.type != combined.type)
            Log::getInstance().printWarning(
                "Warning: Combined overlay layer %s has type '%s' but it uses overlay layer %s with type '%s'.\n",
                combined.name.c_str(), overlayTypeWord(combined.type), overlay.name.c_str(),
                overlayTypeWord(overlay.type));
        combined.overlayIndices[combined.count++] = static_cast<uint32_t>(position);
    }
    if (const char* custom = findXmlAttribute(attributes, "customLayer"))
    {
        const int32_t position = findOverlay(custom);
        if (position < 0)
            Log::getInstance().printWarning(
                "Warning: Custom overlay layer %s for combined overlay layer %s was not found.\n", custom,
                combined.name.c_str());
        else
            combined.customLayer = static_cast<uint32_t>(position) + 1;
    }
    desc.combinedOverlayLayers.push_back(std::move(combined));
}

void I3DLoad::onInfoLayerStart(I3DLoad* loader, const char*, const char** attributes)
{
    using namespace i3d_load_terrain_detail;
    TerrainLoadState& state = loader->getTerrainState();
    state.currentInfoLayer = -1;
    state.currentGroup = -1;
    const char* name = findXmlAttribute(attributes, "name");
    const char* idText = findXmlAttribute(attributes, "fileId");
    const FileEntry* file = idText ? loader->findFile(readInt(idText)) : nullptr;
    if (!name || !file)
    {
        Log::getInstance().printWarning("Warning: TerrainInfoLayer file reference %s not found in i3d files section.\n",
                                        idText ? idText : "");
        return;
    }
    TerrainInfoLayerDesc layer;
    layer.name = name;
    layer.file = file->path;
    getXmlUIntAttribute(attributes, "numChannels", layer.numChannels);
    layer.runtime = readBool(attributes, "runtime", false);
    layer.vertexBased = readBool(attributes, "vertexBased", false);
    state.desc.infoLayers.push_back(std::move(layer));
    state.currentInfoLayer = static_cast<int32_t>(state.desc.infoLayers.size()) - 1;
}

void I3DLoad::onInfoLayerGroupStart(I3DLoad* loader, const char*, const char** attributes)
{
    TerrainLoadState& state = loader->getTerrainState();
    state.currentGroup = -1;
    if (state.currentInfoLayer < 0)
        return;
    const char* name = findXmlAttribute(attributes, "name");
    ChannelGroupDesc group;
    getXmlUIntAttribute(attributes, "numChannels", group.numChannels);
    if (!name || group.numChannels == 0)
    {
        Log::getInstance().printWarning("Warning: TerrainInfoLayer group definition error.\n");
        return;
    }
    group.name = name;
    getXmlUIntAttribute(attributes, "firstChannel", group.firstChannel);
    getXmlUIntAttribute(attributes, "maxDefaultFill", group.maxDefaultFill);
    std::vector<ChannelGroupDesc>& groups = state.desc.infoLayers[state.currentInfoLayer].groups;
    groups.push_back(std::move(group));
    state.currentGroup = static_cast<int32_t>(groups.size()) - 1;
}

void I3DLoad::onInfoLayerOptionStart(I3DLoad* loader, const char*, const char** attributes)
{
    TerrainLoadState& state = loader->getTerrainState();
    if (state.currentInfoLayer < 0 || state.currentGroup < 0)
        return;
    const char* name = findXmlAttribute(attributes, "name");
    if (!name)
    {
        Log::getInstance().printWarning("Warning: TerrainInfoLayer group option definition error.\n");
        return;
    }
    uint32_t value = 0;
    getXmlUIntAttribute(attributes, "value", value);
    state.desc.infoLayers[state.currentInfoLayer].groups[state.currentGroup].options.emplace(value, name);
}
