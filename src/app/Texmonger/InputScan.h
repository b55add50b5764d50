#pragma once
// Turns the inputs of a run into conversion records: which files are sources and which are targets,
// which target belongs to which source or metadata file, what targets are called, and which images
// are left alone and why. Also the listing of targets this tool did not write.
#include <cstdint>
#include <string>
#include <vector>

struct ConversionOptions;
struct TargetTextureType;
struct TextureConversion;

// Known source endings in order of preference: 0 "_uncompressed.dds", 1 ".png", 2 ".dds".
constexpr uint32_t NUM_KNOWN_SOURCE_ENDINGS = 3;
extern const char* const knownSourceEndings[NUM_KNOWN_SOURCE_ENDINGS];

// The first known ending (in preference order, without letter case) the path ends with.
bool splitKnownSuffix(const std::string& path, std::string& base, uint32_t& index);
// True when the path ends (without letter case) with an entry, or with an entry followed by "/".
bool matchesSourcePathFilter(const std::string& path, const std::vector<std::string>& filters);
// The settings value split at ";", parts trimmed, empty parts dropped.
std::vector<std::string> splitSourcePathFilter(const std::string& value);

// Appends the folder's files (absolute, normalised, in name order); sub-folders only when recursive.
void collectSourceFiles(const std::string& folder, std::vector<std::string>& files,
                        const std::vector<std::string>& filters, bool recursive);
// The two passes over one folder's files: metadata records first, then convertible files.
void scanInputs(const TargetTextureType& targetType, const std::vector<std::string>& files,
                std::vector<TextureConversion>& conversions, bool printNonGenerated);
// One explicit input (a file, or a metadata file) or, with input empty, the -sourceFiles list. The
// input is always converted: a missing, unreadable or ignoring metadata file gives the defaults.
void addExplicitInput(const std::string& input, const ConversionOptions& options,
                      std::vector<TextureConversion>& conversions);
// Builds the records of every input of the run.
void collectConversions(const ConversionOptions& options, const std::string& sourcePathFilter,
                        std::vector<TextureConversion>& conversions);
// Prints the header line and every record's target of the type that exists without the tool's stamp.
void printNonGeneratedTargets(const TargetTextureType& targetType, const std::vector<TextureConversion>& conversions);
