#include "app/Texmonger/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/Texmonger/TargetTypes.h"
#include "app/Texmonger/TextureConversion.h"
#include "base/io/FileSystemUtil.h"
#include "base/misc/PathUtil.h"
#include "base/misc/StringUtil.h"

namespace command_line_detail
{
bool hasWord(const ArgumentList& args, const char* option)
{
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == option)
            return true;
    }
    return false;
}

// The word after the first occurrence of option that has one; false when there is none.
bool findOptionValue(const ArgumentList& args, const char* option, std::string& value)
{
    for (size_t i = 1; i + 1 < args.size(); ++i)
    {
        if (args[i] == option)
        {
            value = args[i + 1];
            return true;
        }
    }
    return false;
}

std::string missingArgument(const char* option)
{
    return std::string("Error: Missing argument for the ") + option + " option\n";
}

std::string invalidArgument(const char* option)
{
    return std::string("Error: Invalid argument for the ") + option + " option specified.\n";
}

// Reads the leading decimal integer as strtol does (blanks, sign, digits); no digits give 0. Values
// beyond 32 bits are clamped rather than wrapped.
int32_t parseLeadingInt(const std::string& text)
{
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The C library's reading, which the "C" locale of this program makes locale-free.
float parseLeadingFloat(const std::string& text)
{
    return std::strtof(text.c_str(), nullptr);
}

bool parseFormatOption(const ArgumentList& args, const char* option, int32_t& result, std::string& error)
{
    result = 0;
    if (!hasWord(args, option))
        return true;
    std::string value;
    if (!findOptionValue(args, option, value))
    {
        error = missingArgument(option);
        return false;
    }
    const TargetFormat* format = findTargetFormatByName(value.c_str(), false);
    if (format == nullptr)
    {
        error = invalidArgument(option);
        return false;
    }
    result = format->id;
    return true;
}

bool readExcludeLists(const ArgumentList& args, std::vector<std::string>& list, std::string& error)
{
    std::string value;
    if (!findOptionValue(args, "-skipMipsExcludePaths", value))
        return true;
    std::vector<std::string> files;
    splitString(value, ";", files, true, false, true);
    for (const std::string& name : files)
    {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!readFile(name.c_str(), data, size, 0))
        {
            error = "Error: Can't open file '" + name + "'.\n";
            return false;
        }
        std::string text(reinterpret_cast<const char*>(data), size);
        delete[] data;
        size_t start = 0;
        while (start <= text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = trimString(text.substr(start, end - start).c_str());
            if (!line.empty() && line[0] != '#')
                list.push_back(line);
            start = end + 1;
        }
    }
    return true;
}

void appendHelpLine(std::string& text, const char* cell, const char* description)
{
    char line[512];
    if (description != nullptr)
        std::snprintf(line, sizeof(line), "       %-29s%s\n", cell, description);
    else
        std::snprintf(line, sizeof(line), "       %s\n", cell);
    text += line;
}

constexpr const char* BOOL_WORDS[] = {"true", "false"};
constexpr int32_t BOOL_IDS[] = {1, 2};
constexpr int32_t EXISTING_MIPMAP_IDS[] = {2, 1};
constexpr const char* NORMAL_MAP_FORMAT_WORDS[] = {"rg", "rgb"};
constexpr int32_t NORMAL_MAP_FORMAT_IDS[] = {1, 2};
}

bool getEnumOption(const ArgumentList& args, const char* option, uint32_t count, const char* const* words,
                   const int32_t* ids, int32_t& result, std::string& error)
{
    result = 0;
    if (!command_line_detail::hasWord(args, option))
        return true;
    std::string value;
    if (!command_line_detail::findOptionValue(args, option, value))
    {
        error = command_line_detail::missingArgument(option);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        if (value == words[i])
        {
            result = ids[i];
            return true;
        }
    }
    error = command_line_detail::invalidArgument(option);
    return false;
}

bool getListOption(const ArgumentList& args, const char* option, std::vector<std::string>& list, std::string& error)
{
    list.clear();
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] != option)
            continue;
        if (i + 1 == args.size())
        {
            error = std::string("Error: Missing arguments for the ") + option + " option\n";
            return false;
        }
        for (size_t j = i + 1; j < args.size() && (args[j].empty() || args[j][0] != '-'); ++j)
            list.push_back(args[j]);
        return true;
    }
    return true;
}

bool getPathListOption(const ArgumentList& args, const char* option, std::vector<std::string>& list,
                       const std::string& baseDirectory, std::string& error)
{
    if (!getListOption(args, option, list, error))
        return false;
    for (std::string& entry : list)
    {
        std::string resolved;
        resolveRelativePath(baseDirectory.c_str(), entry, resolved);
        normalizePath(resolved.c_str(), entry);
    }
    return true;
}

bool parseOptions(const ArgumentList& args, ConversionOptions& options, std::string& error)
{
    using namespace command_line_detail;
    options.silent = hasWord(args, "-silent");
    options.abortOnError = hasWord(args, "-abortOnError");
    options.recursive = hasWord(args, "-recursive");
    options.disableCacheServer = hasWord(args, "-disableCacheServer");
    options.singleThreaded = hasWord(args, "-singleThreaded");
    options.skipFirstMipmap = hasWord(args, "-skipFirstMipmap");
    options.ignoreSkipMipmap = hasWord(args, "-ignoreSkipMipmap");
    options.storeWithIdealOrigin = hasWord(args, "-storeWithIdealOrigin");
    options.ignoreTimestamp = hasWord(args, "-ignoreTimestamp");
    options.ignoreHash = hasWord(args, "-ignoreHash");
    options.overwriteNonGenerated = hasWord(args, "-overwriteNonGenerated");
    options.printNonGenerated = hasWord(args, "-printNonGenerated");
    options.showDialogs = hasWord(args, "-showDialogs");

    std::string base;
    getCurrentDirectory(base);
    if (!getPathListOption(args, "-inputs", options.inputs, base, error) ||
        !getPathListOption(args, "-sourceFiles", options.sourceFiles, base, error) ||
        !getPathListOption(args, "-normalMapFiles", options.normalMapFiles, base, error))
        return false;
    if (!options.inputs.empty() && !options.sourceFiles.empty())
    {
        error = "Error: The -inputs and -sourceFiles options are mutually exclusive.\n";
        return false;
    }
    if (options.inputs.empty() && options.sourceFiles.empty())
    {
        error = "Error: No input files or directories specified.\n";
        return false;
    }

    std::string value;
    if (findOptionValue(args, "-targetFile", value))
    {
        std::string resolved;
        resolveRelativePath(base.c_str(), value, resolved);
        normalizePath(resolved.c_str(), options.targetFile);
        const uint32_t inputType = options.inputs.size() == 1 ? getPathType(options.inputs[0].c_str()) : 1;
        // A single input that is not there is reported as such, not as a misuse of -targetFile.
        if (options.inputs.size() == 1 && inputType == 0)
        {
            error = "Error: The input '" + options.inputs[0] + "' does not exist.\n";
            return false;
        }
        bool single = options.inputs.empty() || (options.inputs.size() == 1 && inputType == 1);
        if (!single)
        {
            error = "Error: The -targetFile option can only be used with a single -inputs value.\n";
            return false;
        }
    }
    else if (!options.sourceFiles.empty())
    {
        error = "Error: The -targetFile option is mandatory when -sourceFiles is present.\n";
        return false;
    }

    if (findOptionValue(args, "-arch", value))
    {
        options.arch = findTargetTextureTypeByName(value.c_str());
        if (options.arch == nullptr)
        {
            error = "Error: No valid architecture specified.\n";
            return false;
        }
    }
    else
    {
        options.arch = findTargetTextureTypeById(TARGET_TYPE_DDS);
    }

    static constexpr const char* TEXTURE_TYPE_WORDS[] = {"2d", "2darray", "3d", "cube"};
    static constexpr int32_t TEXTURE_TYPE_IDS[] = {1, 2, 3, 4};
    static constexpr const char* QUALITY_WORDS[] = {"low", "standard"};
    static constexpr int32_t QUALITY_IDS[] = {1, 2};
    static constexpr const char* ORIGIN_WORDS[] = {"topLeft", "bottomLeft"};
    static constexpr int32_t ORIGIN_IDS[] = {1, 2};
    static constexpr const char* COLOR_SPACE_WORDS[] = {"srgb", "linear"};
    static constexpr int32_t COLOR_SPACE_IDS[] = {1, 2};
    static constexpr const char* ROUGHNESS_WORDS[] = {"none", "r", "g", "b", "a"};
    static constexpr int32_t ROUGHNESS_IDS[] = {1, 2, 3, 4, 5};
    if (!getEnumOption(args, "-textureType", 4, TEXTURE_TYPE_WORDS, TEXTURE_TYPE_IDS, options.textureType, error) ||
        !getEnumOption(args, "-quality", 2, QUALITY_WORDS, QUALITY_IDS, options.quality, error) ||
        !getEnumOption(args, "-idealOrigin", 2, ORIGIN_WORDS, ORIGIN_IDS, options.idealOrigin, error) ||
        !getEnumOption(args, "-colorSpace", 2, COLOR_SPACE_WORDS, COLOR_SPACE_IDS, options.colorSpace, error) ||
        !parseFormatOption(args, "-format", options.formatId, error) ||
        !getEnumOption(args, "-roughnessChannel", 5, ROUGHNESS_WORDS, ROUGHNESS_IDS, options.roughnessChannel, error))
        return false;
    if (options.roughnessChannel <= 1 && !options.normalMapFiles.empty())
    {
        error = "Error: -normalMapFile[s] option specified but -roughnessChannel set to none or left unspecified.\n";
        return false;
    }
    if (options.roughnessChannel >= 2 && options.normalMapFiles.empty())
    {
        error = "Error: -roughnessChannel set to [r/g/b/a] but -normalMapFile[s] option not specified.\n";
        return false;
    }

    if (!getEnumOption(args, "-mipmapAlphaBoost", 2, BOOL_WORDS, BOOL_IDS, options.mipmapAlphaBoost, error) ||
        !getEnumOption(args, "-hasExistingMipmaps", 2, BOOL_WORDS, EXISTING_MIPMAP_IDS, options.hasExistingMipmaps,
                       error))
        return false;

    options.numMipmapsGiven = hasWord(args, "-numMipmaps");
    options.numMipmaps = -1;
    if (options.numMipmapsGiven)
    {
        if (!findOptionValue(args, "-numMipmaps", value))
        {
            error = missingArgument("-numMipmaps");
            return false;
        }
        options.numMipmaps = value == "max" ? -1 : parseLeadingInt(value);
    }

    options.signedDistanceWidth = FLT_MAX;
    if (hasWord(args, "-signedDistanceWidth"))
        options.signedDistanceWidth = findOptionValue(args, "-signedDistanceWidth", value) ? parseLeadingFloat(value)
                                                                                           : 0.0f;
    options.downScaleFactor = FLT_MAX;
    if (hasWord(args, "-downScaleFactor"))
        options.downScaleFactor = findOptionValue(args, "-downScaleFactor", value) ? parseLeadingFloat(value) : 1.0f;

    if (!getEnumOption(args, "-normalizeImage", 2, BOOL_WORDS, BOOL_IDS, options.normalizeImage, error) ||
        !getEnumOption(args, "-normalizeMipmaps", 2, BOOL_WORDS, BOOL_IDS, options.normalizeMipmaps, error) ||
        !getEnumOption(args, "-normalMapFormat", 2, NORMAL_MAP_FORMAT_WORDS, NORMAL_MAP_FORMAT_IDS,
                       options.normalMapFormat, error) ||
        !getEnumOption(args, "-sourceNormalMapFormat", 2, NORMAL_MAP_FORMAT_WORDS, NORMAL_MAP_FORMAT_IDS,
                       options.sourceNormalMapFormat, error))
        return false;

    if (!readExcludeLists(args, options.skipMipsExcludeList, error))
        return false;

    return getEnumOption(args, "-preferZeroAlpha", 2, BOOL_WORDS, BOOL_IDS, options.preferZeroAlpha, error);
}

void parsePositionalInputs(const ArgumentList& args, ConversionOptions& options)
{
    for (size_t i = 1; i < args.size(); ++i)
    {
        std::string word = args[i];
        for (char& c : word)
        {
            if (c == '\\')
                c = '/';
        }
        if (word.size() >= 2 && word[0] == '/' && word[1] == '/')
        {
            word[0] = '\\';
            word[1] = '\\';
        }
        // A drive-relative path (X:name) loses its drive letter and colon.
        if (word.size() >= 3 && word[1] == ':' && word[2] != '/')
            word.erase(0, 2);
        std::string normalised;
        normalizePath(word.c_str(), normalised);
        options.inputs.push_back(normalised);
    }
    options.arch = findTargetTextureTypeById(TARGET_TYPE_DDS);
    options.showDialogs = true;
    options.ignoreTimestamp = true;
    options.recursive = false;
}

bool hasHelpOption(const ArgumentList& args)
{
    for (const std::string& word : args)
    {
        if (word == "-help")
            return true;
    }
    return false;
}

void buildHelpText(std::string& text)
{
    using command_line_detail::appendHelpLine;
    static constexpr const char* OPTION_LINES[][2] = {
        {"-help", "print help text"},
        {"-silent", "print less information during conversion"},
        {"-abortOnError", "stop conversion when an error occurs"},
        {"-targetFile <file>", "target file (extension will be adjusted based on architecture)"},
        {"-inputs <filesOrDirs>", "input files or directories"},
        {"-recursive", "recursively process directories"},
        {"-sourceFiles <files>", "source files (single target file only)"},
        {"-arch <arch>", "output architecture[s] (see below for possible values)"},
        {"-textureType <type>", "target texture type (see below for possible values)"},
        {"-format <format>", "pixel format (see below for possible values)"},
        {"-quality <quality>", "texture compression quality (see below for possible values)"},
        {"-numMipmaps <mipmaps>", "number of mipmaps, not counting the base level (see below for possible values)"},
        {"-colorSpace <colorspace>", "color space (see below for possible values)"},
        {"-idealOrigin <origin>", "ideal origin (see below for possible values)"},
        {"-roughnessChannel <channel>", "roughness channel (see below for possible values)"},
        {"-normalMapFiles <files>", "normal maps used for roughness correction (single target file only)"},
        {"-disableCacheServer", "don't use remotely cached texture data"},
        {"-singleThreaded", "disable multithreading"},
        {"-mipmapAlphaBoost <bool>", "enable/disable mipmap alpha boosting"},
        {"-signedDistanceWidth <width>", "distance width for alpha textures"},
        {"-downScaleFactor <float>", "downscale input image, must be power of two with mipmaps"},
        {"-hasExistingMipmaps <bool>", "input has inlined mipmaps (baked into the image)"},
        {"-skipFirstMipmap", "drop the base mip level"},
        {"-ignoreSkipMipmap", "the skip mipmap parameter when loading the texture should be ignored (same as if the "
                              "filename ends with H)"},
        {"-normalMapFormat <nmFormat>", "format of the normal map in this image (see below for possible values)"},
        {"-normalizeImage <bool>", "normalize image (mainly used for normal maps)"},
        {"-normalizeMipmaps <bool>", "normalize mipmaps (mainly used for normal maps)"},
        {"-preferZeroAlpha <bool>", "prevent zero-alpha pixels from becoming non-zero due to compression"},
        {"-ignoreTimestamp", "convert even if target file time stamp newer than source time stamps"},
        {"-ignoreHash", "convert even if target hash equals input hash"},
        {"-storeWithIdealOrigin", "implement ideal origin (possibly flipping the image)"},
        {"-skipMipsExcludePaths <list>",
         ";-separated list of text files containing list of image files excluded from mipmap skipping"},
        {"-overwriteNonGenerated", "allow overwriting target files not generated by this tool"},
        {"-printNonGenerated", "list target files not generated by this tool (no conversions are done)"},
        {"-showDialogs", "show dialogs"},
    };
    text.clear();
    text += "\nVERSION\n";
    text += "       9.0.0\n";
    text += "\nOPTIONS\n";
    for (const auto& line : OPTION_LINES)
        appendHelpLine(text, line[0], line[1]);
    text += "\nSUPPORTED ARGUMENTS FOR -arch\n";
    for (const TargetTextureType& type : targetTextureTypes)
        appendHelpLine(text, type.name, type.description);
    text += "\nSUPPORTED ARGUMENTS FOR -textureType\n";
    for (const char* word : {"2d", "2darray", "3d", "cube"})
        appendHelpLine(text, word, nullptr);
    text += "\nSUPPORTED ARGUMENTS FOR -format (BC formats will be mapped to a suitable format depending on -arch)\n";
    for (const TargetFormat& format : targetFormats)
        appendHelpLine(text, format.name, format.description);
    text += "\nSUPPORTED ARGUMENTS FOR -quality\n";
    appendHelpLine(text, "low", "faster compression speed, lesser quality");
    appendHelpLine(text, "standard", "slower compression speed, higher quality");
    text += "\nSUPPORTED ARGUMENTS FOR -numMipmaps\n";
    appendHelpLine(text, "max", "generate all mipmaps");
    appendHelpLine(text, "<count>", "number of mipmaps to be generated");
    text += "\nSUPPORTED ARGUMENTS FOR -colorspace\n";
    appendHelpLine(text, "srgb", nullptr);
    appendHelpLine(text, "linear", nullptr);
    text += "\nSUPPORTED ARGUMENTS FOR -idealOrigin\n";
    appendHelpLine(text, "topLeft", "origin at the top left corner");
    appendHelpLine(text, "bottomLeft", "origin at the bottom left corner (content will be flipped)");
    text += "\nSUPPORTED ARGUMENTS FOR -roughnessChannel\n";
    appendHelpLine(text, "none", "disable roughness correction");
    appendHelpLine(text, "r", "use red channel for roughness correction");
    appendHelpLine(text, "g", "use green channel for roughness correction");
    appendHelpLine(text, "b", "use blue channel for roughness correction");
    appendHelpLine(text, "a", "use alpha channel for roughness correction");
    text += "\nSUPPORTED ARGUMENTS FOR -normalMapFormat\n";
    appendHelpLine(text, "rg",
                   "2 channel tangent-space normal map. XY components stored in red and green channel (data is "
                   "assumed to be normalized)");
    appendHelpLine(text, "rgb",
                   "3 channel tangent-space normal map. XYZ components stored in red, green and blue channel");
    text += "\nCOPYRIGHT\n";
    appendHelpLine(text, "Copyright (c) the Vantor developers. All rights reserved.", nullptr);
    text += "\n";
}

void printHelp()
{
    std::string text;
    buildHelpText(text);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
