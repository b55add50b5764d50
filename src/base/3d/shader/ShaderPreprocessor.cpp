#include "base/3d/shader/ShaderPreprocessor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/3d/shader/ChunkedBuffer.h"
#include "base/3d/shader/Preprocessor.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/misc/PathUtil.h"

namespace shader_preprocessor_detail
{
std::mutex gGamePathMutex;
std::string gGameInstallationPath;
std::atomic<bool> gGamePathIncludeFlag{false};

// The shader configuration without the per-run fields; built once.
const PreprocessorOptions& shaderConfiguration()
{
    static const PreprocessorOptions options = [] {
        using namespace PreprocessorPattern;
        PreprocessorOptions o;
        o.userMode.argumentStart = "(";
        o.userMode.argumentSeparator = ",";
        o.userMode.argumentEnd = ")";
        o.userMode.argumentReference = "#";
        o.userMode.quoteCharacter = '\\';
        o.userMode.openBrackets = "(";
        o.userMode.closeBrackets = ")";

        o.metaMode.macroStart = std::string{NEWLINE, OPTIONAL_BLANKS, '#', OPTIONAL_BLANKS};
        o.metaMode.macroEnd = std::string{NEWLINE};
        o.metaMode.argumentStart = std::string{BLANKS};
        o.metaMode.argumentSeparator = std::string{BLANKS};
        o.metaMode.argumentEnd = std::string{NEWLINE};
        o.metaMode.argumentReference = "#";
        o.metaMode.quoteCharacter = 0;
        o.metaMode.openBrackets = "(";
        o.metaMode.closeBrackets = ")";

        auto comment = [](std::string start, std::string end, char quote, char warning, uint32_t flags) {
            CommentSpec entry;
            entry.start = std::move(start);
            entry.end = std::move(end);
            entry.quoteCharacter = quote;
            entry.warningCharacter = warning;
            entry.flags[0] = entry.flags[1] = entry.flags[2] = flags;
            return entry;
        };
        o.comments.push_back(comment("/*", "*/", 0, 0, 0));
        o.comments.push_back(comment("//", std::string{NEWLINE}, 0, 0, 0));
        o.comments.push_back(comment(std::string{'\\', NEWLINE}, "", 0, 0, 0));
        o.comments.push_back(comment("\"", "\"", '\\', 0, 3));
        o.comments.push_back(comment("'", "'", '\\', '\n', 3));

        o.operatorChars.build("+-*/\\^<>=`~:.?@#&!%|");
        o.bracketChars.build("()[]{}");
        o.identifierChars.build("a-zA-Z0-9_");
        o.emitLineMarkers = true;
        o.padLines = true;
        o.warnings = false;
        o.keepComments = false;
        o.directiveSet = 0;
        return o;
    }();
    return options;
}

// A drive, a network path, or (on this platform) a leading "/".
bool isAbsoluteIncludePath(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return true;
    return (path.size() >= 2 && path[1] == ':') || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}
}

bool ShaderPreprocessor::preprocess(uint32_t length, const char* text, std::string& out, bool includesOnly,
                                    const char* inputName, const char* outputName)
{
    PreprocessorOptions options;
    fillOptions(options, includesOnly);
    options.inputName = inputName != nullptr ? inputName : "defaultFilename";
    options.outputName = outputName != nullptr ? outputName : "";
    options.inputText = text;
    options.inputLength = length;
    ChunkedBuffer buffer;
    options.output = &buffer;

    out.reserve(out.size() + length);
    bool ok;
    {
        Preprocessor preprocessor(options);
        ok = preprocessor.run();
    }
    if (ok)
        buffer.moveAppendToString(out);
    return ok;
}

void ShaderPreprocessor::fillOptions(PreprocessorOptions& options, bool includesOnly)
{
    options = shader_preprocessor_detail::shaderConfiguration();
    if (includesOnly)
    {
        options.directiveSet = 1;
        options.keepComments = true;
    }
    options.includeCallback = resolveShaderInclude;
}

void ShaderPreprocessor::setGameInstallationPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(shader_preprocessor_detail::gGamePathMutex);
    shader_preprocessor_detail::gGameInstallationPath = path;
}

std::string ShaderPreprocessor::getGameInstallationPath()
{
    std::lock_guard<std::mutex> lock(shader_preprocessor_detail::gGamePathMutex);
    return shader_preprocessor_detail::gGameInstallationPath;
}

bool ShaderPreprocessor::getGamePathIncludeFlag()
{
    return shader_preprocessor_detail::gGamePathIncludeFlag.load();
}

void ShaderPreprocessor::setGamePathIncludeFlag(bool set)
{
    shader_preprocessor_detail::gGamePathIncludeFlag.store(set);
}

std::string resolveShaderIncludePath(const char* name, bool quoted, const char* includerName)
{
    std::string include = name != nullptr ? name : "";
    if (!quoted)
        return include;
    if (!include.empty() && include[0] == '$')
    {
        ShaderPreprocessor::setGamePathIncludeFlag(true);
        return ShaderPreprocessor::getGameInstallationPath() + include.substr(1);
    }

    std::string directory;
    getPathDirectoryOrEmpty(includerName != nullptr ? includerName : "", directory);
    if (shader_preprocessor_detail::isAbsoluteIncludePath(include) || directory.empty())
        return include;
    if (include == ".")
        return directory;

    // Each leading "../" removes the last component of the directory.
    size_t groups = 0;
    while (include.compare(groups * 3, 3, "../") == 0)
        ++groups;
    std::string remaining = directory.substr(0, directory.size() - 1);
    for (size_t j = 0; j < groups; ++j)
    {
        size_t cut = remaining.rfind('/');
        if (cut == std::string::npos || cut == 0)
        {
            if (shader_preprocessor_detail::isAbsoluteIncludePath(directory))
                return directory.substr(0, directory.size() - 1) + "/" + include;
            return include.substr((j + 1) * 3);
        }
        remaining.erase(cut);
    }
    return remaining + "/" + include.substr(groups * 3);
}

bool resolveShaderInclude(const char* name, bool quoted, const char* includerName, std::string& text,
                          std::string& resolvedName)
{
    resolvedName = resolveShaderIncludePath(name, quoted, includerName);
    return loadShaderSourceFile(resolvedName, text);
}

bool loadShaderSourceFile(const std::string& path, std::string& text)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path.c_str(), 0, false));
    if (!file)
        return false;
    int64_t size = file->getSize();
    if (size < 0 || uint64_t(size) >= UINT32_MAX)
        return false;
    text.assign(size_t(size), '\0');
    // A file that delivers less than its size fails the include instead of including a truncated
    // text.
    uint32_t done = 0;
    while (done < uint32_t(size))
    {
        uint32_t got = file->read(text.data() + done, uint32_t(size) - done);
        if (got == 0 || got == File::IO_ERROR)
        {
            text.clear();
            return false;
        }
        done += got;
    }
    return true;
}
