#include "base/3d/vulkan/DxcCompilerLibrary.h"

#include <shaderc/shaderc.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "base/misc/Log.h"

namespace dxc_compiler_library_detail
{
void* createShadercCompiler() { return shaderc_compiler_initialize(); }

constexpr uint32_t OP_NAME = 5;
constexpr uint32_t OP_EXTENSION = 10;
constexpr uint32_t OP_CAPABILITY = 17;
constexpr uint32_t OP_TYPE_IMAGE = 25;
constexpr uint32_t OP_TYPE_ARRAY = 28;
constexpr uint32_t OP_TYPE_RUNTIME_ARRAY = 29;
constexpr uint32_t OP_TYPE_POINTER = 32;
constexpr uint32_t OP_VARIABLE = 59;
constexpr uint32_t OP_IMAGE_READ = 98;
constexpr uint32_t STORAGE_UNIFORM_CONSTANT = 0;
constexpr uint32_t CAPABILITY_STORAGE_IMAGE_READ_WITHOUT_FORMAT = 55;
constexpr uint32_t CAPABILITY_STORAGE_IMAGE_WRITE_WITHOUT_FORMAT = 56;
constexpr uint32_t CAPABILITY_RUNTIME_DESCRIPTOR_ARRAY = 5302;
constexpr size_t HEADER_WORDS = 5;

uint32_t makeFirstWord(uint32_t wordCount, uint32_t opcode) { return (wordCount << 16) | opcode; }

// Visits each instruction after the header: (offset, opcode, word count); stops at a malformed one.
template <typename Visitor>
void forEachInstruction(const std::vector<uint32_t>& words, Visitor&& visit)
{
    size_t offset = HEADER_WORDS;
    while (offset < words.size())
    {
        uint32_t count = words[offset] >> 16;
        if (count == 0 || offset + count > words.size())
            return;
        if (!visit(offset, words[offset] & 0xFFFF, count))
            return;
        offset += count;
    }
}

std::string readLiteralString(const std::vector<uint32_t>& words, size_t first, size_t end)
{
    std::string text;
    for (size_t i = first; i < end; ++i)
        for (int b = 0; b < 4; ++b)
        {
            char c = static_cast<char>((words[i] >> (8 * b)) & 0xFF);
            if (c == 0)
                return text;
            text.push_back(c);
        }
    return text;
}

std::vector<uint32_t> encodeLiteralString(const char* text)
{
    size_t length = std::strlen(text);
    std::vector<uint32_t> out(length / 4 + 1, 0);
    for (size_t i = 0; i < length; ++i)
        out[i / 4] |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * (i % 4));
    return out;
}

bool hasCapability(const std::vector<uint32_t>& words, uint32_t capability)
{
    bool found = false;
    forEachInstruction(words, [&](size_t offset, uint32_t opcode, uint32_t count) {
        if (opcode == OP_CAPABILITY && count >= 2 && words[offset + 1] == capability)
            found = true;
        return !found;
    });
    return found;
}

// Capabilities open the module, so a new one goes right after the header.
void addCapability(std::vector<uint32_t>& words, uint32_t capability)
{
    if (hasCapability(words, capability))
        return;
    const uint32_t instruction[2] = {makeFirstWord(2, OP_CAPABILITY), capability};
    words.insert(words.begin() + HEADER_WORDS, instruction, instruction + 2);
}

// Extensions follow the capabilities.
void addExtension(std::vector<uint32_t>& words, const char* name)
{
    size_t insertAt = HEADER_WORDS;
    bool present = false;
    forEachInstruction(words, [&](size_t offset, uint32_t opcode, uint32_t count) {
        if (opcode == OP_CAPABILITY)
        {
            insertAt = offset + count;
            return true;
        }
        if (opcode == OP_EXTENSION)
        {
            if (readLiteralString(words, offset + 1, offset + count) == name)
                present = true;
            insertAt = offset + count;
            return true;
        }
        return false;
    });
    if (present)
        return;
    std::vector<uint32_t> instruction = encodeLiteralString(name);
    instruction.insert(instruction.begin(), makeFirstWord(static_cast<uint32_t>(instruction.size() + 1), OP_EXTENSION));
    words.insert(words.begin() + insertAt, instruction.begin(), instruction.end());
}

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Arguments as read by compile.
struct CompileSettings
{
    bool spirv = false;
    bool rowMajor = false;
    bool optimize = false;
    bool debugInfo = false;
    bool glLayout = false;
    bool halfTypes = false;
    shaderc_env_version environment = shaderc_env_version_vulkan_1_0;
};

CompileSettings readArguments(const std::vector<std::string>& arguments)
{
    CompileSettings settings;
    for (const std::string& argument : arguments)
    {
        if (argument == "-spirv")
            settings.spirv = true;
        else if (argument == "-Zpr")
            settings.rowMajor = true;
        else if (argument == "-Zi")
            settings.debugInfo = true;
        else if (argument == "-Od" || argument == "-O0")
            settings.optimize = false;
        else if (argument == "-O1" || argument == "-O2" || argument == "-O3")
            settings.optimize = true;
        else if (argument == "-fvk-use-gl-layout")
            settings.glLayout = true;
        else if (argument == "-enable-16bit-types")
            settings.halfTypes = true;
        else if (argument.rfind("-fspv-target-env=", 0) == 0)
        {
            std::string env = argument.substr(std::strlen("-fspv-target-env="));
            if (env == "vulkan1.1")
                settings.environment = shaderc_env_version_vulkan_1_1;
            else if (env == "vulkan1.2")
                settings.environment = shaderc_env_version_vulkan_1_2;
            else if (env == "vulkan1.3")
                settings.environment = shaderc_env_version_vulkan_1_3;
            else
                settings.environment = shaderc_env_version_vulkan_1_0;
        }
    }
    return settings;
}

bool stageOfProfile(const char* profile, shaderc_shader_kind& kind)
{
    if (profile == nullptr || std::strlen(profile) < 2)
        return false;
    if (std::strncmp(profile, "vs", 2) == 0)
        kind = shaderc_vertex_shader;
    else if (std::strncmp(profile, "ps", 2) == 0)
        kind = shaderc_fragment_shader;
    else if (std::strncmp(profile, "cs", 2) == 0)
        kind = shaderc_compute_shader;
    else
        return false;
    return true;
}

std::vector<uint32_t> toWords(const char* bytes, size_t size)
{
    std::vector<uint32_t> words(size / 4);
    std::memcpy(words.data(), bytes, words.size() * 4);
    return words;
}

std::unique_ptr<DxcBlob> toBlob(const std::vector<uint32_t>& words)
{
    auto blob = std::make_unique<DxcBlob>();
    blob->bytes.resize(words.size() * 4);
    std::memcpy(blob->bytes.data(), words.data(), blob->bytes.size());
    return blob;
}
}

bool DxcCompilerLibrary::load()
{
    unload();
    // The compiler is linked into the program; "loading" only makes its entry available.
    mModuleId = 1;
    mCreateInstance = &dxc_compiler_library_detail::createShadercCompiler;
    return true;
}

void DxcCompilerLibrary::unload()
{
    mCreateInstance = nullptr;
    mModuleId = 0;
}

void DxcCompilerLibrary::releaseInstance(void* instance)
{
    if (instance != nullptr)
        shaderc_compiler_release(static_cast<shaderc_compiler_t>(instance));
}

DxcCompilerLibrary& getDxcCompilerLibrary()
{
    static DxcCompilerLibrary library;
    return library;
}

DxcArguments::~DxcArguments() { DxcCompilerLibrary::releaseInstance(mCompiler); }

void DxcArguments::addValue(const char* name, const char* value)
{
    std::string argument = name;
    argument += "=";
    argument += value;
    mArguments.push_back(std::move(argument));
}

std::unique_ptr<DxcBlob> DxcArguments::compile(const char* source, const char* entryPoint, const char* profile,
                                               std::unique_ptr<DxcBlob>* debugOut)
{
    using namespace dxc_compiler_library_detail;
    Log& log = Log::getInstance();
    if (getDxcCompilerLibrary().getCreateInstance() == nullptr || mCompiler == nullptr)
    {
        log.printError("Failed to create DxcUtils\n");
        log.printError("Failed to create DxcCompilerArgs\n");
        return nullptr;
    }
    CompileSettings settings = readArguments(mArguments);
    shaderc_shader_kind kind = shaderc_vertex_shader;
    if (!settings.spirv || !stageOfProfile(profile, kind) || source == nullptr || entryPoint == nullptr)
    {
        log.printError("Failed to create DxcCompilerArgs\n");
        return nullptr;
    }

    std::string text;
    if (settings.rowMajor)
        text = "#pragma pack_matrix(row_major)\n#line 1\n";
    text += dxc_spirv_patch::moveAttributesBeforeQualifiers(dxc_spirv_patch::replaceUnsignedInt(source));

    shaderc_compile_options_t options = shaderc_compile_options_initialize();
    shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
    shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, settings.environment);
    shaderc_compile_options_set_hlsl_io_mapping(options, true);
    shaderc_compile_options_set_hlsl_offsets(options, !settings.glLayout);
    shaderc_compile_options_set_hlsl_functionality1(options, true);
    shaderc_compile_options_set_auto_bind_uniforms(options, true);
    shaderc_compile_options_set_hlsl_16bit_types(options, settings.halfTypes);
    // Resource names must survive optimisation for reflection; the device strips the debug
    // instructions from the module afterwards.
    shaderc_compile_options_set_generate_debug_info(options);
    shaderc_compile_options_set_optimization_level(options, settings.optimize ? shaderc_optimization_level_performance
                                                                              : shaderc_optimization_level_zero);

    auto compileWith = [&](shaderc_compile_options_t compileOptions) {
        return shaderc_compile_into_spv(static_cast<shaderc_compiler_t>(mCompiler), text.c_str(), text.size(), kind,
                                        "shader.hlsl", entryPoint, compileOptions);
    };
    shaderc_compilation_result_t result = compileWith(options);
    std::string errorText = "Failed to compile shader (unknown reason)";
    std::unique_ptr<DxcBlob> object;
    if (result != nullptr)
    {
        const char* messages = shaderc_result_get_error_message(result);
        if (messages != nullptr && messages[0] != 0)
            errorText = messages;
        if (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success &&
            shaderc_result_get_length(result) >= 20)
        {
            std::vector<uint32_t> words = toWords(shaderc_result_get_bytes(result), shaderc_result_get_length(result));
            dxc_spirv_patch::makeRuntimeArrays(words, dxc_spirv_patch::findUnsizedArrayNames(source));
            dxc_spirv_patch::clearStorageImageFormats(words);
            object = toBlob(words);
        }
        shaderc_result_release(result);
    }
    if (object != nullptr && debugOut != nullptr)
    {
        shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_zero);
        shaderc_compilation_result_t debugResult = compileWith(options);
        if (debugResult != nullptr && shaderc_result_get_compilation_status(debugResult) == shaderc_compilation_status_success)
            *debugOut = toBlob(toWords(shaderc_result_get_bytes(debugResult), shaderc_result_get_length(debugResult)));
        if (debugResult != nullptr)
            shaderc_result_release(debugResult);
    }
    shaderc_compile_options_release(options);
    if (object == nullptr)
    {
        log.printError("HLSL Compilation Error: %s\n", errorText.c_str());
        return nullptr;
    }
    return object;
}

namespace dxc_spirv_patch
{
std::vector<std::string> findUnsizedArrayNames(const char* source)
{
    using dxc_compiler_library_detail::isIdentifierChar;
    std::vector<std::string> names;
    if (source == nullptr)
        return names;
    std::string text = source;
    size_t position = 0;
    while ((position = text.find('[', position)) != std::string::npos)
    {
        size_t open = position++;
        size_t close = open + 1;
        while (close < text.size() && std::isspace(static_cast<unsigned char>(text[close])))
            ++close;
        if (close >= text.size() || text[close] != ']')
            continue;
        size_t after = close + 1;
        while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after])))
            ++after;
        if (after >= text.size() || (text[after] != ':' && text[after] != ';'))
            continue;
        size_t end = open;
        while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])))
            --end;
        size_t begin = end;
        while (begin > 0 && isIdentifierChar(text[begin - 1]))
            --begin;
        if (begin < end)
            names.push_back(text.substr(begin, end - begin));
    }
    return names;
}

bool makeRuntimeArrays(std::vector<uint32_t>& words, const std::vector<std::string>& names)
{
    using namespace dxc_compiler_library_detail;
    if (names.empty() || words.size() < HEADER_WORDS)
        return false;
    std::unordered_set<std::string> wanted(names.begin(), names.end());
    std::unordered_map<uint32_t, std::string> nameOf;
    std::unordered_map<uint32_t, size_t> definition;
    std::vector<size_t> variables;
    forEachInstruction(words, [&](size_t offset, uint32_t opcode, uint32_t count) {
        if (opcode == OP_NAME && count >= 3)
            nameOf[words[offset + 1]] = readLiteralString(words, offset + 2, offset + count);
        else if ((opcode == OP_TYPE_ARRAY && count == 4) || (opcode == OP_TYPE_POINTER && count == 4))
            definition[words[offset + 1]] = offset;
        else if (opcode == OP_VARIABLE && count >= 4 && words[offset + 3] == STORAGE_UNIFORM_CONSTANT)
            variables.push_back(offset);
        return true;
    });

    // (variable offset, pointer definition offset, element type)
    struct Change
    {
        size_t variable;
        size_t pointer;
        uint32_t element;
    };
    std::vector<Change> changes;
    for (size_t variable : variables)
    {
        auto name = nameOf.find(words[variable + 2]);
        if (name == nameOf.end() || wanted.count(name->second) == 0)
            continue;
        auto pointer = definition.find(words[variable + 1]);
        if (pointer == definition.end() || (words[pointer->second] & 0xFFFF) != OP_TYPE_POINTER)
            continue;
        auto array = definition.find(words[pointer->second + 3]);
        if (array == definition.end() || (words[array->second] & 0xFFFF) != OP_TYPE_ARRAY)
            continue;
        changes.push_back({variable, pointer->second, words[array->second + 2]});
    }
    if (changes.empty())
        return false;

    // Each variable gets its own new types; the variables are retyped first, then the types are
    // inserted from the back so that the offsets still to be used stay valid.
    struct Insertion
    {
        size_t at;
        uint32_t types[7];
    };
    std::vector<Insertion> insertions;
    for (const Change& change : changes)
    {
        uint32_t runtimeArray = words[3]++;
        uint32_t pointer = words[3]++;
        words[change.variable + 1] = pointer;
        insertions.push_back({change.pointer + 4,
                              {makeFirstWord(3, OP_TYPE_RUNTIME_ARRAY), runtimeArray, change.element,
                               makeFirstWord(4, OP_TYPE_POINTER), pointer, STORAGE_UNIFORM_CONSTANT, runtimeArray}});
    }
    std::stable_sort(insertions.begin(), insertions.end(),
                     [](const Insertion& a, const Insertion& b) { return a.at > b.at; });
    for (const Insertion& insertion : insertions)
        words.insert(words.begin() + insertion.at, insertion.types, insertion.types + 7);
    addExtension(words, "SPV_EXT_descriptor_indexing");
    addCapability(words, CAPABILITY_RUNTIME_DESCRIPTOR_ARRAY);
    return true;
}

bool clearStorageImageFormats(std::vector<uint32_t>& words)
{
    using namespace dxc_compiler_library_detail;
    bool changed = false;
    bool reads = false;
    forEachInstruction(words, [&](size_t offset, uint32_t opcode, uint32_t count) {
        if (opcode == OP_TYPE_IMAGE && count >= 9 && words[offset + 7] == 2 && words[offset + 8] != 0)
        {
            words[offset + 8] = 0;
            changed = true;
        }
        else if (opcode == OP_IMAGE_READ)
            reads = true;
        return true;
    });
    if (!changed)
        return false;
    addCapability(words, CAPABILITY_STORAGE_IMAGE_WRITE_WITHOUT_FORMAT);
    if (reads)
        addCapability(words, CAPABILITY_STORAGE_IMAGE_READ_WITHOUT_FORMAT);
    return true;
}

std::string replaceUnsignedInt(const char* source)
{
    using dxc_compiler_library_detail::isIdentifierChar;
    std::string text = source != nullptr ? source : "";
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        if (text.compare(i, 8, "unsigned") == 0 && (i == 0 || !isIdentifierChar(text[i - 1])))
        {
            size_t j = i + 8;
            size_t blanks = j;
            while (j < text.size() && std::isspace(static_cast<unsigned char>(text[j])))
                ++j;
            if (j > blanks && text.compare(j, 3, "int") == 0 && (j + 3 >= text.size() || !isIdentifierChar(text[j + 3])))
            {
                out += "uint";
                i = j + 3;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

std::string moveAttributesBeforeQualifiers(const std::string& source)
{
    static const char* const QUALIFIERS[] = {"uniform", "groupshared", "globallycoherent"};
    std::string out;
    out.reserve(source.size());
    size_t lineStart = 0;
    while (lineStart < source.size())
    {
        size_t lineEnd = source.find('\n', lineStart);
        lineEnd = lineEnd == std::string::npos ? source.size() : lineEnd + 1;
        std::string line = source.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd;
        size_t at = line.find_first_not_of(" \t");
        size_t qualifiersStart = at;
        bool anyQualifier = false;
        for (bool matched = true; matched && at != std::string::npos;)
        {
            matched = false;
            for (const char* qualifier : QUALIFIERS)
            {
                size_t length = std::strlen(qualifier);
                if (line.compare(at, length, qualifier) == 0 && at + length < line.size() &&
                    std::isspace(static_cast<unsigned char>(line[at + length])))
                {
                    at = line.find_first_not_of(" \t", at + length);
                    matched = true;
                    anyQualifier = true;
                    break;
                }
            }
        }
        if (!anyQualifier || at == std::string::npos || line.compare(at, 2, "[[") != 0)
        {
            out += line;
            continue;
        }
        // The run of attributes after the qualifiers, with the blanks that follow each one.
        size_t attributesEnd = at;
        while (line.compare(attributesEnd, 2, "[[") == 0)
        {
            size_t close = line.find("]]", attributesEnd);
            if (close == std::string::npos)
                break;
            attributesEnd = line.find_first_not_of(" \t", close + 2);
            if (attributesEnd == std::string::npos)
                attributesEnd = line.size();
        }
        out += line.substr(0, qualifiersStart);
        out += line.substr(at, attributesEnd - at);
        out += line.substr(qualifiersStart, at - qualifiersStart);
        out += line.substr(attributesEnd);
    }
    return out;
}
}
