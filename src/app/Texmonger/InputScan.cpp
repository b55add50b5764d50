#include "app/Texmonger/InputScan.h"

#include <map>
#include <set>

#include "app/Texmonger/DdsHeaderCheck.h"
#include "app/Texmonger/ImageMetadata.h"
#include "app/Texmonger/TargetStamp.h"
#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/Log.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"

const char* const knownSourceEndings[NUM_KNOWN_SOURCE_ENDINGS] = {"_uncompressed.dds", ".png", ".dds"};

namespace input_scan_detail
{
struct SourceBase
{
    uint32_t preferredIndex = 0;
    uint32_t endingMask = 0;
};

std::string withoutEnding(const std::string& path, size_t endingLength)
{
    return path.substr(0, path.size() - endingLength);
}

bool isTarget(const std::string& path, const TargetTextureType& targetType)
{
    return endsWithNoCase(path, targetType.extension) && !endsWithNoCase(path, "_uncompressed.dds");
}

// The image format code a DDS header declares; IF_UNKNOWN when the header cannot be read.
ImageFormat readDdsImageFormat(const std::string& path)
{
    DdsFileHeader header;
    if (!readDdsFileHeader(path.c_str(), header))
        return IF_UNKNOWN;
    return header.image.format;
}

bool isBlockCompressed(ImageFormat format)
{
    return format >= IF_BC1 && format <= IF_BC7;
}
}

bool splitKnownSuffix(const std::string& path, std::string& base, uint32_t& index)
{
    for (uint32_t i = 0; i < NUM_KNOWN_SOURCE_ENDINGS; ++i)
    {
        std::string ending = knownSourceEndings[i];
        if (endsWithNoCase(path, ending))
        {
            base = input_scan_detail::withoutEnding(path, ending.size());
            index = i;
            return true;
        }
    }
    return false;
}

bool matchesSourcePathFilter(const std::string& path, const std::vector<std::string>& filters)
{
    for (const std::string& filter : filters)
    {
        if (endsWithNoCase(path, filter) || endsWithNoCase(path, filter + "/"))
            return true;
    }
    return false;
}

std::vector<std::string> splitSourcePathFilter(const std::string& value)
{
    std::vector<std::string> filters;
    splitString(value, ";", filters, true, false, true);
    return filters;
}

void collectSourceFiles(const std::string& folder, std::vector<std::string>& files,
                        const std::vector<std::string>& filters, bool recursive)
{
    if (matchesSourcePathFilter(folder, filters))
        return;
    std::vector<FileEntry> entries;
    listDirectory(folder.c_str(), entries);
    for (const FileEntry& entry : entries)
    {
        std::string joined;
        concatPath(joined, folder.c_str(), entry.name);
        std::string path;
        normalizePath(joined.c_str(), path);
        if (entry.kind == FileEntry::KIND_FOLDER)
        {
            if (recursive)
                collectSourceFiles(path, files, filters, recursive);
        }
        else if (!matchesSourcePathFilter(path, filters))
        {
            files.push_back(path);
        }
    }
}

void scanInputs(const TargetTextureType& targetType, const std::vector<std::string>& files,
                std::vector<TextureConversion>& conversions, bool printNonGenerated)
{
    using input_scan_detail::SourceBase;
    const std::string extension = targetType.extension;
    std::set<std::string> metadataFiles;
    std::map<std::string, SourceBase> bases;

    for (const std::string& file : files)
    {
        if (endsWithNoCase(file, ".qim"))
        {
            TextureConversion conversion;
            bool ignored = false;
            if (readImageMetadata(file, targetType, conversion, ignored, {}))
            {
                if (!ignored)
                    conversions.push_back(std::move(conversion));
                std::string normalised;
                normalizePath(file.c_str(), normalised);
                metadataFiles.insert(normalised);
            }
            continue;
        }
        if (input_scan_detail::isTarget(file, targetType))
            continue;
        std::string base;
        uint32_t index = 0;
        if (splitKnownSuffix(file, base, index))
        {
            auto [entry, added] = bases.try_emplace(base, SourceBase{index, 0});
            if (!added && index < entry->second.preferredIndex)
                entry->second.preferredIndex = index;
            entry->second.endingMask |= 1u << index;
        }
    }

    for (const std::string& file : files)
    {
        enum class Kind { None, Target, DdsOnly, Convertible };
        Kind kind = Kind::None;
        std::string base;
        if (input_scan_detail::isTarget(file, targetType))
        {
            kind = Kind::Target;
            base = input_scan_detail::withoutEnding(file, extension.size());
        }
        else if (targetType.id != TARGET_TYPE_DDS && endsWithNoCase(file, ".dds") &&
                 !endsWithNoCase(file, "_uncompressed.dds"))
        {
            base = input_scan_detail::withoutEnding(file, 4);
            auto entry = bases.find(base);
            bool betterSource = entry != bases.end() && entry->second.preferredIndex <= 1;
            if (!betterSource)
                kind = input_scan_detail::isBlockCompressed(input_scan_detail::readDdsImageFormat(file))
                           ? Kind::DdsOnly
                           : Kind::Convertible;
        }
        else
        {
            uint32_t index = 0;
            if (splitKnownSuffix(file, base, index))
            {
                auto found = bases.find(base);
                if (found == bases.end())
                    continue;
                const SourceBase& entry = found->second;
                if (entry.preferredIndex == index)
                {
                    if (targetType.id == TARGET_TYPE_DDS || (entry.endingMask & (1u << 2)) != 0)
                        kind = Kind::Convertible;
                }
                else if (!printNonGenerated)
                {
                    Log::getInstance().printWarning(
                        "Warning: The source image %s exists with a different (preferred) file ending, skipping.\n",
                        file.c_str());
                }
            }
        }
        if (kind == Kind::None)
            continue;

        std::string metadataPath;
        normalizePath((base + ".qim").c_str(), metadataPath);
        bool hasMetadata = metadataFiles.count(metadataPath) != 0;
        if (kind == Kind::Convertible)
        {
            if (!hasMetadata)
            {
                TextureConversion conversion;
                conversion.setDefaults(base + extension, {file});
                conversions.push_back(std::move(conversion));
            }
            continue;
        }
        // A DDS-only file got here only when no better source exists; a target needs any source.
        bool hasSource = kind == Kind::Target && bases.count(base) != 0;
        if (hasMetadata || hasSource || printNonGenerated)
            continue;
        if (kind == Kind::DdsOnly)
            Log::getInstance().printWarning("Warning: DDS image %s was found but no meta or source file was found to "
                                            "generate target file.\n",
                                            file.c_str());
        else
            Log::getInstance().printWarning("Warning: No meta or source file found for image %s, skipping.\n",
                                            file.c_str());
    }
}

void addExplicitInput(const std::string& input, const ConversionOptions& options,
                      std::vector<TextureConversion>& conversions)
{
    const TargetTextureType& targetType = *options.arch;
    std::string targetPath = options.targetFile;
    std::string metadataPath;
    std::string namingInput = input;
    std::vector<std::string> sources;
    if (!options.sourceFiles.empty())
    {
        sources = options.sourceFiles;
    }
    else
    {
        sources.push_back(input);
        if (endsWithNoCase(input, ".qim"))
        {
            metadataPath = input;
            namingInput = input.substr(0, input.size() - 4) + ".png";
            sources.clear();
        }
    }
    if (targetPath.empty())
    {
        std::string base;
        uint32_t index = 0;
        if (splitKnownSuffix(namingInput, base, index))
            targetPath = base + targetType.extension;
    }
    if (metadataPath.empty())
    {
        size_t extensionLength = std::string(targetType.extension).size();
        // An empty target (an input without a known ending) has no metadata file.
        if (targetPath.size() >= extensionLength)
            metadataPath = targetPath.substr(0, targetPath.size() - extensionLength) + ".qim";
    }
    if (!metadataPath.empty() && getPathType(metadataPath.c_str()) == 1)
    {
        TextureConversion conversion;
        bool ignored = false;
        if (readImageMetadata(metadataPath, targetType, conversion, ignored, sources) && !ignored)
        {
            conversions.push_back(std::move(conversion));
            return;
        }
    }
    TextureConversion conversion;
    conversion.setDefaults(targetPath, sources);
    conversions.push_back(std::move(conversion));
}

void collectConversions(const ConversionOptions& options, const std::string& sourcePathFilter,
                        std::vector<TextureConversion>& conversions)
{
    if (options.inputs.empty())
    {
        if (!options.sourceFiles.empty())
            addExplicitInput(std::string(), options, conversions);
        return;
    }
    for (const std::string& input : options.inputs)
    {
        if (getPathType(input.c_str()) == 2)
        {
            std::vector<std::string> files;
            collectSourceFiles(input, files, splitSourcePathFilter(sourcePathFilter), options.recursive);
            scanInputs(*options.arch, files, conversions, options.printNonGenerated);
        }
        else
        {
            addExplicitInput(input, options, conversions);
        }
    }
}

void printNonGeneratedTargets(const TargetTextureType& targetType, const std::vector<TextureConversion>& conversions)
{
    Log::getInstance().print("List of non-generated target files:\n");
    for (const TextureConversion& conversion : conversions)
    {
        if (!endsWithNoCase(conversion.targetFile, targetType.extension))
            continue;
        bool hasHash = false;
        uint8_t hash[16];
        if (readTargetStamp(conversion.targetFile.c_str(), targetType.id, hasHash, hash) && !hasHash)
            Log::getInstance().print("%s\n", conversion.targetFile.c_str());
    }
}
