#include "base/3d/renderer/CustomShader.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include <tinyxml2.h>

#include "base/3d/scene/Geometry.h"
#include "base/3d/scene/MaterialManager.h"
#include "base/misc/EngineServices.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFile.h"

namespace custom_shader_detail
{
const char* const FIXED_MAP_NAMES[CustomShader::NUM_FIXED_MAPS] = {"baseMap", "normalMap", "glossMap", "emissiveMap"};

// The index-th child element named name (letter case ignored), or null.
const tinyxml2::XMLElement* childAt(const tinyxml2::XMLElement* parent, const char* name, uint32_t index)
{
    if (parent == nullptr)
        return nullptr;
    for (const tinyxml2::XMLElement* e = parent->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
    {
        if (strcasecmp(e->Name(), name) == 0)
        {
            if (index == 0)
                return e;
            --index;
        }
    }
    return nullptr;
}

const char* attribute(const tinyxml2::XMLElement* element, const char* name)
{
    for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
        if (strcasecmp(a->Name(), name) == 0)
            return a->Value();
    return nullptr;
}

// 1 true, 0 false, -1 absent or another text.
int boolAttribute(const tinyxml2::XMLElement* element, const char* name)
{
    const char* v = attribute(element, name);
    if (v == nullptr)
        return -1;
    if (strcasecmp(v, "true") == 0)
        return 1;
    if (strcasecmp(v, "false") == 0)
        return 0;
    return -1;
}

std::string unescapeDescription(const char* text)
{
    if (text == nullptr)
        return std::string();
    std::string s(text);
    unescapeXmlEntities(s);
    return unescapeCString(s);
}

void readFloats(const char* text, float* values)
{
    if (text == nullptr)
        return;
    std::vector<std::string> parts;
    splitString(text, " ", parts, true, false, true);
    for (size_t i = 0; i < parts.size() && i < 4; ++i)
        values[i] = std::strtof(parts[i].c_str(), nullptr);
}

uint32_t attributeBit(const char* name)
{
    static const struct
    {
        const char* name;
        uint32_t bit;
    } TABLE[] = {{"position", 0x1}, {"blendweights", 0x2}, {"normal", 0x4}, {"color", 0x8},   {"uv0", 0x20},
                 {"uv1", 0x40},     {"uv2", 0x80},         {"uv3", 0x100},  {"tangent", 0x200}};
    for (const auto& entry : TABLE)
        if (strcasecmp(entry.name, name) == 0)
            return entry.bit;
    return 0;
}

bool containsGroup(const std::vector<std::string>& groups, const std::string& group)
{
    for (const std::string& g : groups)
        if (g == group)
            return true;
    return false;
}
}

CustomShader::CustomShader(const char* fileName) : mFileName(fileName != nullptr ? fileName : "") {}

CustomShader::~CustomShader()
{
    clear();
}

void CustomShader::deleteThis()
{
    if (MaterialManager::getInstance().forgetCustomShader(this))
        delete this;
}

void CustomShader::clear()
{
    mVariations.clear();
    mGroups.clear();
    mLodLevels.clear();
    mParameters.clear();
    mTextures.clear();
    mTextureArrays.clear();
}

void CustomShader::addVertexAttribute(const char* name, const char* group, bool ignored)
{
    VertexAttributeEntry entry;
    entry.bit = custom_shader_detail::attributeBit(name);
    entry.group = group != nullptr ? group : "base";
    (ignored ? mIgnoredAttributes : mRequiredAttributes).push_back(entry);
}

void CustomShader::fillVariation(Variation& variation, const std::vector<std::string>& groups) const
{
    using custom_shader_detail::containsGroup;
    for (uint32_t i = 0; i < mParameters.size(); ++i)
    {
        const Parameter& p = mParameters[i];
        if (groups.empty() || !containsGroup(groups, p.group))
        {
            variation.excludedParameters.insert(p.name);
            continue;
        }
        if (variation.parameterSlots.emplace(p.name, static_cast<uint32_t>(variation.parameters.size())).second)
            variation.parameters.push_back(i);
    }
    if (!groups.empty())
    {
        for (uint32_t i = 0; i < mTextures.size(); ++i)
        {
            const Texture& t = mTextures[i];
            if (!containsGroup(groups, t.group))
                continue;
            uint32_t slot = static_cast<uint32_t>(variation.textures.size()) | (t.bindless ? 0x80000000u : 0u);
            if (variation.textureSlots.emplace(t.name, slot).second)
                variation.textures.push_back(i);
        }
        for (uint32_t i = 0; i < mTextureArrays.size(); ++i)
        {
            const Texture& t = mTextureArrays[i];
            if (!containsGroup(groups, t.group))
                continue;
            uint32_t slot = (t.arraySize << 16) | static_cast<uint32_t>(variation.textureArrays.size());
            if (variation.arraySlots.emplace(t.name, slot).second)
                variation.textureArrays.push_back(i);
        }
    }
    for (uint32_t m = 0; m < NUM_FIXED_MAPS; ++m)
    {
        bool inVariation = !groups.empty() && containsGroup(groups, mFixedMaps[m].group);
        variation.fixedMapTypes[m] = inVariation ? mFixedMaps[m].type : 0;
        variation.fixedMapOptional[m] = inVariation ? mFixedMaps[m].optional : true;
    }
    variation.requiredVertexAttributes = 0;
    variation.ignoredVertexAttributes = 0;
    if (!groups.empty())
    {
        for (const VertexAttributeEntry& a : mRequiredAttributes)
            if (containsGroup(groups, a.group))
                variation.requiredVertexAttributes |= a.bit;
        for (const VertexAttributeEntry& a : mIgnoredAttributes)
            if (containsGroup(groups, a.group))
                variation.ignoredVertexAttributes |= a.bit;
    }
}

uint32_t CustomShader::createVariation(const char* name, const std::string& code, const std::vector<std::string>& groups)
{
    if (code.empty())
        return 0;
    std::string n = name != nullptr ? name : "";
    for (uint32_t i = 1; i < mVariations.size(); ++i)
    {
        if (!n.empty() ? mVariations[i].name == n : mVariations[i].code == code)
            return i;
    }
    Variation variation;
    variation.hasName = true;
    variation.name = n;
    variation.code = code;
    fillVariation(variation, groups);
    mVariations.push_back(std::move(variation));
    return static_cast<uint32_t>(mVariations.size() - 1);
}

uint32_t CustomShader::getVariationIndex(uint32_t baseIndex, const std::string& code)
{
    for (uint32_t i = 1; i < mVariations.size(); ++i)
        if (mVariations[i].code == code)
            return i;
    if (baseIndex >= mVariations.size())
        baseIndex = 0;
    if (mVariations.empty())
        return 0;
    Variation copy = mVariations[baseIndex];
    copy.code = code;
    copy.hasName = true;
    copy.name.clear();
    mVariations.push_back(std::move(copy));
    return static_cast<uint32_t>(mVariations.size() - 1);
}

bool CustomShader::getTextureIndex(uint32_t variation, const char* name, uint32_t& outIndex) const
{
    if (variation >= mVariations.size() || name == nullptr)
        return false;
    auto it = mVariations[variation].textureSlots.find(name);
    if (it == mVariations[variation].textureSlots.end())
        return false;
    outIndex = it->second & 0x7FFFFFFFu;
    return true;
}

bool CustomShader::getTextureArrayIndex(uint32_t variation, const char* name, uint32_t& outIndex) const
{
    if (variation >= mVariations.size() || name == nullptr)
        return false;
    auto it = mVariations[variation].arraySlots.find(name);
    if (it == mVariations[variation].arraySlots.end())
        return false;
    outIndex = it->second & 0xFFFFu;
    return true;
}

bool CustomShader::getParameterIndex(uint32_t variation, const char* name, uint32_t& outIndex) const
{
    if (variation >= mVariations.size() || name == nullptr)
        return false;
    auto it = mVariations[variation].parameterSlots.find(name);
    if (it == mVariations[variation].parameterSlots.end())
        return false;
    outIndex = it->second;
    return true;
}

const CustomShader::Parameter* CustomShader::getParameter(uint32_t variation, uint32_t slot) const
{
    const Variation* v = getVariation(variation);
    return v != nullptr && slot < v->parameters.size() ? &mParameters[v->parameters[slot]] : nullptr;
}

const CustomShader::Texture* CustomShader::getTexture(uint32_t variation, uint32_t slot) const
{
    const Variation* v = getVariation(variation);
    return v != nullptr && slot < v->textures.size() ? &mTextures[v->textures[slot]] : nullptr;
}

const CustomShader::Texture* CustomShader::getTextureArray(uint32_t variation, uint32_t slot) const
{
    const Variation* v = getVariation(variation);
    return v != nullptr && slot < v->textureArrays.size() ? &mTextureArrays[v->textureArrays[slot]] : nullptr;
}

bool CustomShader::load()
{
    using namespace custom_shader_detail;
    clear();
    mVariations.emplace_back();

    Log& log = Log::getInstance();
    // Through the file manager, so names relative to the program folder and archives resolve.
    std::string text;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(mFileName.c_str(), NativeFile::MODE_READ, false));
    bool readable = file != nullptr;
    if (readable)
    {
        int64_t size = file->getSize();
        readable = size >= 0 && size < INT32_MAX;
        if (readable)
        {
            text.resize(static_cast<size_t>(size));
            readable = size == 0 || file->read(text.data(), static_cast<uint32_t>(size)) == static_cast<uint32_t>(size);
        }
    }
    tinyxml2::XMLDocument document;
    tinyxml2::XMLError parsed =
        !readable || text.empty() ? tinyxml2::XML_ERROR_EMPTY_DOCUMENT : document.Parse(text.data(), text.size());
    const tinyxml2::XMLElement* root = document.RootElement();
    if (parsed != tinyxml2::XML_SUCCESS || root == nullptr || strcasecmp(root->Name(), "CustomShader") != 0)
    {
        log.printError("Error: Failed to load xml file '%s'.\n", mFileName.c_str());
        return false;
    }

    const char* versionText = attribute(root, "version");
    char* end = nullptr;
    long version = versionText != nullptr ? std::strtol(versionText, &end, 10) : 0;
    if (versionText == nullptr || end == versionText || *end != '\0')
        version = 0;
    if (version != static_cast<long>(FILE_VERSION))
    {
        log.printError("Error: Out-dated custom shader. '%s' has version %u . Please convert this file to version %u .\n",
                       mFileName.c_str(), static_cast<uint32_t>(version), FILE_VERSION);
        return false;
    }
    mBreakOnCompile = boolAttribute(root, "breakOnCompile") == 1;
    if (const char* type = attribute(root, "shaderType"))
        for (int32_t t = 0; t <= 6; ++t)
            if (strcasecmp(type, getShaderTypeName(t)) == 0)
                mShaderType = static_cast<uint32_t>(t);

    mGroups.push_back({"base", ""});
    const tinyxml2::XMLElement* groups = childAt(root, "Groups", 0);
    for (uint32_t i = 0;; ++i)
    {
        const tinyxml2::XMLElement* g = childAt(groups, "Group", i);
        const char* name = g != nullptr ? attribute(g, "name") : nullptr;
        const char* define = g != nullptr ? attribute(g, "define") : nullptr;
        if (name == nullptr || define == nullptr)
            break;
        mGroups.push_back({name, define});
    }

    std::string folder;
    getPathDirectoryOrEmpty(mFileName, folder);
    const tinyxml2::XMLElement* textures = childAt(root, "Textures", 0);
    for (uint32_t i = 0;; ++i)
    {
        const tinyxml2::XMLElement* t = childAt(textures, "Texture", i);
        const char* name = t != nullptr ? attribute(t, "name") : nullptr;
        if (name == nullptr)
            break;
        Texture texture;
        texture.name = name;
        texture.description = unescapeDescription(attribute(t, "description"));
        const char* profile = attribute(t, "defaultColorProfile");
        texture.srgb = profile == nullptr || strcasecmp(profile, "linearrgb") != 0;
        if (const char* file = attribute(t, "defaultFilename"))
        {
            if (file[0] == '$')
                texture.defaultFile = EngineServices::getInstance().programFolderPath + (file + 1);
            else if (isAbsolutePath(file))
                texture.defaultFile = file;
            else
                resolveRelativePath(folder.c_str(), file, texture.defaultFile);
        }
        if (const char* group = attribute(t, "group"))
            texture.group = group;
        if (const char* type = attribute(t, "type"))
        {
            if (strcasecmp(type, "2d_uint") == 0)
                texture.isUnsigned = true;
            else if (strcasecmp(type, "3d") == 0)
                texture.type = 1;
            else if (strcasecmp(type, "cube") == 0)
                texture.type = 2;
            else if (strcasecmp(type, "2dArray") == 0)
                texture.type = 3;
            else if (strcasecmp(type, "buffer") == 0)
                texture.type = 4;
        }
        texture.optional = boolAttribute(t, "isOptional") == 1;
        if (const char* arraySize = attribute(t, "arraySize"))
        {
            if (std::strcmp(arraySize, "dynamic") == 0)
                texture.arraySize = DYNAMIC_ARRAY_SIZE;
            else
            {
                char* e = nullptr;
                long n = std::strtol(arraySize, &e, 10);
                if (e != arraySize && (*e == '\0' || *e == '.') && n > 0)
                    texture.arraySize = static_cast<uint32_t>(n);
            }
        }
        if (texture.arraySize != 0)
        {
            if (texture.type != 0)
            {
                log.printError("Array of textures %s must use TextureType 2d.\n", name);
                continue;
            }
            mTextureArrays.push_back(texture);
            continue;
        }
        texture.bindless = boolAttribute(t, "isBindless") != 0;
        bool fixed = false;
        for (uint32_t m = 0; m < NUM_FIXED_MAPS; ++m)
        {
            if (strcasecmp(name, FIXED_MAP_NAMES[m]) == 0)
            {
                mFixedMaps[m].group = texture.group;
                mFixedMaps[m].type = texture.type;
                mFixedMaps[m].optional = texture.optional;
                mFixedMaps[m].bindless = texture.bindless;
                fixed = true;
            }
        }
        if (!fixed)
            mTextures.push_back(texture);
    }

    const tinyxml2::XMLElement* parameters = childAt(root, "Parameters", 0);
    for (uint32_t i = 0;; ++i)
    {
        const tinyxml2::XMLElement* p = childAt(parameters, "Parameter", i);
        const char* name = p != nullptr ? attribute(p, "name") : nullptr;
        const char* target = p != nullptr ? attribute(p, "target") : nullptr;
        const char* type = p != nullptr ? attribute(p, "type") : nullptr;
        if (name == nullptr || target == nullptr || type == nullptr)
            break;
        Parameter parameter;
        parameter.description = unescapeDescription(attribute(p, "description"));
        parameter.componentCount = std::strcmp(type, "float") == 0    ? 1
                                   : std::strcmp(type, "float2") == 0 ? 2
                                   : std::strcmp(type, "float3") == 0 ? 3
                                                                      : 4;
        readFloats(attribute(p, "defaultValue"), parameter.value);
        readFloats(attribute(p, "minValue"), parameter.minimum);
        readFloats(attribute(p, "maxValue"), parameter.maximum);
        if (const char* group = attribute(p, "group"))
            parameter.group = group;
        const char* arraySize = attribute(p, "arraySize");
        if (arraySize == nullptr)
        {
            parameter.name = name;
            parameter.target = target;
            mParameters.push_back(parameter);
            continue;
        }
        long count = std::max(0L, std::strtol(arraySize, nullptr, 10));
        std::vector<Parameter> elements(static_cast<size_t>(count), parameter);
        for (uint32_t j = 0;; ++j)
        {
            const tinyxml2::XMLElement* d = childAt(p, "Default", j);
            const char* index = d != nullptr ? attribute(d, "index") : nullptr;
            if (index == nullptr)
                break;
            unsigned long k = std::strtoul(index, nullptr, 10);
            if (k < elements.size())
                readFloats(d->GetText(), elements[k].value);
        }
        for (size_t k = 0; k < elements.size(); ++k)
        {
            elements[k].name = std::string(name) + std::to_string(k);
            elements[k].target = std::string(target) + std::to_string(k);
            mParameters.push_back(elements[k]);
        }
    }

    const tinyxml2::XMLElement* attributes = childAt(root, "VertexAttributes", 0);
    for (int ignored = 0; ignored < 2; ++ignored)
    {
        for (uint32_t i = 0;; ++i)
        {
            const tinyxml2::XMLElement* a =
                childAt(attributes, ignored != 0 ? "IgnoredVertexAttribute" : "VertexAttribute", i);
            const char* name = a != nullptr ? attribute(a, "name") : nullptr;
            if (name == nullptr)
                break;
            addVertexAttribute(name, attribute(a, "group"), ignored != 0);
        }
    }

    std::vector<std::string> baseGroups;
    const tinyxml2::XMLElement* variations = childAt(root, "Variations", 0);
    if (const char* text = variations != nullptr ? attribute(variations, "baseGroups") : nullptr)
        splitStringQuoted(text, " ", '\0', false, baseGroups);
    else
        baseGroups.push_back("base");
    fillVariation(mVariations[0], baseGroups);

    for (uint32_t k = 0;; ++k)
    {
        const tinyxml2::XMLElement* level = childAt(root, "LodLevel", k);
        const char* start = level != nullptr ? attribute(level, "startDistance") : nullptr;
        char* e = nullptr;
        float distance = start != nullptr ? std::strtof(start, &e) : 0.0f;
        if (start == nullptr || e == start || *e != '\0')
            break;
        float previous = mLodLevels.empty() ? -1.0f : mLodLevels.back().startDistance;
        if (!(distance > previous))
            log.printError("Error: Custom shader, LOD distances have to be sorted\n");
        LodLevel lod;
        lod.startDistance = distance;
        const char* mode = attribute(level, "alphaForceMode");
        lod.alphaForceMode = mode == nullptr ? 0 : std::strcmp(mode, "use") == 0 ? 1 : std::strcmp(mode, "ignore") == 0 ? 2 : 0;
        mLodLevels.push_back(lod);
    }

    for (uint32_t v = 0;; ++v)
    {
        const tinyxml2::XMLElement* element = childAt(variations, "Variation", v);
        const char* name = element != nullptr ? attribute(element, "name") : nullptr;
        if (name == nullptr)
            break;
        std::vector<std::string> groupNames;
        if (const char* text = attribute(element, "groups"))
            splitStringQuoted(text, " ", '\0', false, groupNames);
        else
            groupNames.push_back("base");
        std::string code;
        for (const std::string& g : groupNames)
        {
            for (const Group& group : mGroups)
            {
                if (group.name == g)
                {
                    if (!group.define.empty())
                        code += "#define " + group.define + "\n";
                    break;
                }
            }
        }
        if (const char* text = element->GetText())
            code += std::string(text) + "\n";
        if (code.empty())
        {
            log.printWarning("Warnings: The variation %s has been skipped because the variation code is empty (no user "
                             "code and no group defines).\n",
                             name);
            continue;
        }
        createVariation(name, code, groupNames);
    }

    mAlphaIgnoredInAllLods = true;
    mAlphaForcedInSomeLod = false;
    for (const LodLevel& lod : mLodLevels)
    {
        if (lod.alphaForceMode != 2)
            mAlphaIgnoredInAllLods = false;
        if (lod.alphaForceMode == 1)
            mAlphaForcedInSomeLod = true;
    }
    return true;
}
