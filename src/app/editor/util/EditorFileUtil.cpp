#include "app/editor/util/EditorFileUtil.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cctype>
#include <memory>

#include "base/3d/scene/MaterialDesc.h"
#include "base/3d/scene/QsMaterial.h"
#include "base/3d/scene/QsShape.h"
#include "base/io/DomXMLFile.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFile.h"
#include "base/misc/Entity.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include <tinyxml2.h>

namespace editor_file_util_detail
{
// Stem up to the last "." anywhere in the path, extension from it on (empty without one).
void splitExtension(const std::string& path, std::string& stem, std::string& extension)
{
    const size_t dot = path.rfind('.');
    stem = dot == std::string::npos ? path : path.substr(0, dot);
    extension = dot == std::string::npos ? std::string() : path.substr(dot);
}

bool isSourceImage(const std::string& extension)
{
    return strcasecmp(extension.c_str(), ".png") == 0 || strcasecmp(extension.c_str(), ".jpg") == 0 ||
           strcasecmp(extension.c_str(), ".jpeg") == 0;
}

bool isFile(const std::string& path)
{
    return getPathType(path.c_str()) == 1;
}

std::string folderOf(const std::string& path)
{
    std::string folder;
    getPathDirectoryOrEmpty(path, folder);
    return folder;
}

std::string fileNameOf(const std::string& path)
{
    std::string name;
    getPathFileName(path, name, true);
    return name;
}

// Reads the whole file; false when it cannot be opened. A read that ends early is reported to the
// file-error listeners and the bytes read so far are kept.
bool readAll(const std::string& path, std::vector<uint8_t>& bytes)
{
    NativeFile file;
    if (!file.open(path.c_str(), NativeFile::MODE_READ, false))
        return false;
    const int64_t size = file.getSize();
    if (size < 0)
        return false;
    bytes.resize(static_cast<size_t>(size));
    const uint32_t read = size > 0 ? file.read(bytes.data(), static_cast<uint32_t>(size)) : 0;
    if (read != static_cast<uint32_t>(size))
    {
        FileManager::getInstance().reportFileError(path.c_str(), FileManager::FILE_ERROR_CORRUPT);
        bytes.resize(read);
    }
    return true;
}

// Drops every leading "../".
std::string withoutParentSteps(std::string path)
{
    while (path.compare(0, 3, "../") == 0)
        path.erase(0, 3);
    return path;
}

std::string expandDollar(const std::string& path, const std::string& gameInstallationPath)
{
    if (!path.empty() && path[0] == '$' && !gameInstallationPath.empty())
        return gameInstallationPath + path.substr(1);
    return path;
}
} // namespace editor_file_util_detail

namespace efu = editor_file_util_detail;

void EditorUtil::collectSubtree(Node* node, std::set<Node*>& nodes)
{
    if (node == nullptr)
        return;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
    {
        Node* child = node->getChildAt(i);
        if (!nodes.insert(child).second)
            return;
        collectSubtree(child, nodes);
    }
}

void EditorUtil::collectUsedTextures(Node* node, bool recursive, std::unordered_set<Texture*>& textures)
{
    if (node == nullptr)
        return;
    if (node->isOfType(EntityType::QsShape))
    {
        auto* shape = static_cast<QsShape*>(node);
        MaterialDesc desc;
        for (uint32_t slot = 0; slot < shape->getNumMaterials(); ++slot)
        {
            QsMaterial* material = shape->getMaterial(slot);
            if (material == nullptr)
                continue;
            desc.reset();
            material->getDesc(desc);
            for (Texture* texture : {desc.diffuseMap, desc.normalMap, desc.glossMap, desc.emissiveMap})
                if (texture != nullptr)
                    textures.insert(texture);
            const uint32_t maps = std::min(desc.customMapCount, MaterialDesc::MAX_CUSTOM_MAPS);
            for (uint32_t i = 0; i < maps; ++i)
                if (desc.customMaps[i] != nullptr)
                    textures.insert(desc.customMaps[i]);
            const uint32_t arrays = std::min(desc.customTextureArrayCount, MaterialDesc::MAX_TEXTURE_ARRAYS);
            for (uint32_t i = 0; i < arrays; ++i)
                for (Texture* texture : desc.customTextureArrays[i])
                    if (texture != nullptr)
                        textures.insert(texture);
        }
    }
    if (!recursive)
        return;
    for (uint32_t i = 0; i < node->getNumChildren(); ++i)
        collectUsedTextures(node->getChildAt(i), true, textures);
}

bool EditorUtil::filesEqual(const std::string& first, const std::string& second)
{
    const int64_t firstSize = getFileSize(first.c_str());
    const int64_t secondSize = getFileSize(second.c_str());
    if (firstSize <= 0 || firstSize != secondSize)
        return false;
    std::vector<uint8_t> a;
    std::vector<uint8_t> b;
    if (!efu::readAll(first, a) || !efu::readAll(second, b))
        return false;
    return a == b;
}

std::string EditorUtil::findUsedFileVariant(const std::string& path)
{
    std::string stem;
    std::string extension;
    efu::splitExtension(path, stem, extension);
    if (efu::isSourceImage(extension) && efu::isFile(stem + ".dds"))
        return stem + ".dds";
    if (strcasecmp(extension.c_str(), ".wav") == 0 && efu::isFile(stem + ".ogg"))
        return stem + ".ogg";
    if (efu::isFile(stem + ".qdm"))
        return stem + ".qdm";
    if (efu::isFile(stem + ".qrle"))
        return stem + ".qrle";
    return path;
}

bool EditorUtil::copyUsedFile(const std::string& source, const std::string& target, bool overwrite,
                              std::string& written)
{
    if (source == target)
    {
        written = target;
        return true;
    }
    std::string name;
    getPathFileName(source, name, false);
    std::string sourceStem;
    removePathExtension(source, sourceStem);
    std::string extension;
    getPathExtension(source, extension);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string folder = efu::folderOf(target);

    // The copy that would be written for a base name: the variant the engine loads when the source
    // has one, else the source's own name.
    auto writtenPathFor = [&](const std::string& base, const std::string& plain) {
        if (efu::isSourceImage(extension) && efu::isFile(sourceStem + ".dds"))
            return base + ".dds";
        if (extension == ".wav" && efu::isFile(sourceStem + ".ogg"))
            return base + ".ogg";
        if (efu::isFile(sourceStem + ".qdm"))
            return base + ".qdm";
        if (efu::isFile(sourceStem + ".qrle"))
            return base + ".qrle";
        return plain;
    };
    const std::string usedSource = findUsedFileVariant(source);

    std::string base = folder + name;
    std::string plainTarget = target;
    if (!overwrite)
    {
        // The name test looks at the file that would really be written (mod/tex.dds for
        // mod/tex.png), so a different texture of the same name is never replaced unnoticed.
        std::string candidate = writtenPathFor(base, target);
        for (uint32_t n = 2; efu::isFile(candidate) && !filesEqual(candidate, usedSource); ++n)
        {
            base = folder + name + std::to_string(n);
            plainTarget = base + extension;
            candidate = writtenPathFor(base, plainTarget);
        }
    }
    if (!folder.empty() && !createDirectories(folder.c_str()))
        return false;

    struct Attempt
    {
        std::string from;
        std::string to;
    };
    std::vector<Attempt> attempts;
    if (efu::isSourceImage(extension))
        attempts.push_back({sourceStem + ".dds", base + ".dds"});
    else if (extension == ".wav")
        attempts.push_back({sourceStem + ".ogg", base + ".ogg"});
    attempts.push_back({sourceStem + ".qdm", base + ".qdm"});
    attempts.push_back({sourceStem + ".qrle", base + ".qrle"});
    for (const Attempt& attempt : attempts)
    {
        if (efu::isFile(attempt.from) && ::copyFile(attempt.from.c_str(), attempt.to.c_str(), true))
        {
            written = attempt.to;
            return true;
        }
    }
    if (!::copyFile(source.c_str(), plainTarget.c_str(), true))
    {
        Log::getInstance().printError("Error: Failed to copy file '%s' to '%s'.\n", source.c_str(),
                                      plainTarget.c_str());
        return false;
    }
    written = plainTarget;
    return true;
}

bool EditorUtil::readXmlStringList(const char* path, const char* countPath, const char* itemFormat,
                                   std::vector<std::string>& values)
{
    DomXMLFile file;
    if (!file.loadFile(path, true))
        return false;
    bool elementFound = false;
    if (!file.hasProperty(countPath, &elementFound) && !elementFound)
        return true;
    const uint32_t count = file.getNumElements(countPath);
    char itemPath[2048];
    for (uint32_t i = 0; i < count; ++i)
    {
        std::snprintf(itemPath, sizeof(itemPath), itemFormat, i);
        if (const char* value = file.getValue(itemPath, false))
            values.emplace_back(value);
    }
    return true;
}

bool EditorUtil::writeXmlStringList(const char* path, const char* itemFormat, const std::vector<std::string>& values)
{
    DomXMLFile file;
    if (!file.loadFile(path, true))
        return false;
    char itemPath[2048];
    for (size_t i = 0; i < values.size(); ++i)
    {
        std::snprintf(itemPath, sizeof(itemPath), itemFormat, static_cast<unsigned>(i));
        const char* attribute = nullptr;
        tinyxml2::XMLElement* element = file.findNode(itemPath, true, &attribute, nullptr);
        if (element == nullptr)
            continue;
        if (attribute != nullptr && attribute[0] != '\0')
            element->SetAttribute(attribute, values[i].c_str());
        else
            element->SetText(values[i].c_str());
    }
    return file.saveFile(path);
}

std::string EditorUtil::resolveFileReference(const std::string& referencingFile, const std::string& reference,
                                             const std::string& dollarRoot)
{
    if (isAbsolutePath(reference.c_str()))
        return reference;
    if (!reference.empty() && reference[0] == '$')
        return dollarRoot + reference.substr(1);
    std::string resolved;
    resolveRelativePath(efu::folderOf(referencingFile).c_str(), reference, resolved);
    return resolved;
}

std::string EditorUtil::relocateFileReference(const std::string& modRootFile, const std::string& newReferencingFile,
                                              const std::string& reference, bool keepParentSteps,
                                              const std::string& gameInstallationPath)
{
    const std::string newFolder = efu::folderOf(newReferencingFile);
    std::string relative = reference;
    if (isAbsolutePath(reference.c_str()) || (!reference.empty() && reference[0] == '$'))
    {
        const std::string expanded = efu::expandDollar(reference, gameInstallationPath);
        if (!makeRelativePath(efu::folderOf(modRootFile).c_str(), expanded.c_str(), relative))
            return newFolder + efu::fileNameOf(expanded);
    }
    if (!keepParentSteps)
        relative = efu::withoutParentSteps(relative);
    std::string result;
    resolveRelativePath(newFolder.c_str(), relative, result);
    return result;
}

bool EditorUtil::copyFile(const std::string& source, const std::string& destination, bool overwrite,
                          std::string* errorText)
{
    if (::copyFile(source.c_str(), destination.c_str(), overwrite))
        return true;
    if (errorText != nullptr)
    {
        if (!efu::isFile(source))
            *errorText = "source file not found";
        else if (!overwrite && efu::isFile(destination))
            *errorText = "destination exists";
        else
            *errorText = std::strerror(errno != 0 ? errno : EIO);
    }
    return false;
}

std::string EditorUtil::resolveFilePath(const std::string& baseFile, const std::string& path,
                                        const std::string& gameInstallationPath)
{
    if (isAbsolutePath(path.c_str()))
        return path;
    if (!path.empty() && path[0] == '$')
        return gameInstallationPath + path.substr(1);
    std::string resolved;
    resolveRelativePath(efu::folderOf(baseFile).c_str(), path, resolved);
    return resolved;
}

std::string EditorUtil::computeCopyDestination(const std::string& sceneFile, const std::string& targetFile,
                                               const std::string& filePath, bool keepParentStructure,
                                               const std::string& gameInstallationPath)
{
    const std::string targetFolder = efu::folderOf(targetFile);
    std::string relative = filePath;
    if (isAbsolutePath(filePath.c_str()) || (!filePath.empty() && filePath[0] == '$'))
    {
        const std::string expanded = efu::expandDollar(filePath, gameInstallationPath);
        if (!makeRelativePath(efu::folderOf(sceneFile).c_str(), expanded.c_str(), relative))
            return targetFolder + efu::fileNameOf(expanded);
    }
    if (!keepParentStructure)
        relative = efu::withoutParentSteps(relative);
    std::string destination;
    resolveRelativePath(targetFolder.c_str(), relative, destination);
    return destination;
}
