#pragma once
// The shader system's use of the text preprocessor: its fixed configuration (C-like directives
// at line starts, C comments dropped, strings kept, backslash as quote) and the resolution and
// loading of included shader files.
#include <cstdint>
#include <string>

struct PreprocessorOptions;

class ShaderPreprocessor
{
public:
    // The shader configuration: syntax, comment table, character sets and flags, with the shader
    // include callback. Input, output and names are left to the caller.
    static void fillOptions(PreprocessorOptions& options, bool includesOnly);

    // Preprocesses a source and appends the result to out. includesOnly resolves only "include"
    // and the line directives and keeps comments. Returns whether the run succeeded; nothing is
    // appended on failure.
    static bool preprocess(uint32_t length, const char* text, std::string& out, bool includesOnly,
                           const char* inputName, const char* outputName);

    // The game installation path that quoted includes starting with "$" resolve against (ends in
    // "/" when not empty), and the flag set whenever such an include is resolved. Both belong to
    // the editor, which sets the path from its preferences and clears the flag before it loads a
    // scene.
    static void setGameInstallationPath(const std::string& path);
    static std::string getGameInstallationPath();
    static bool getGamePathIncludeFlag();
    static void setGamePathIncludeFlag(bool set);
};

// Resolves a quoted include name against the directory of the including input. Angle-bracket
// names are used unchanged (relative to the file loaders' roots).
std::string resolveShaderIncludePath(const char* name, bool quoted, const char* includerName);

// The include callback of the shader configuration: resolves the name and reads the whole file.
// False when the file cannot be opened or not read completely.
bool resolveShaderInclude(const char* name, bool quoted, const char* includerName, std::string& text,
                          std::string& resolvedName);

// Reads a whole shader source file through the file manager (paths relative to the file loaders'
// roots). False when no loader opens it or it cannot be read completely.
bool loadShaderSourceFile(const std::string& path, std::string& text);
