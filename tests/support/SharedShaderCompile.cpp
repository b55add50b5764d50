#include "support/SharedShaderCompile.h"

#include "base/3d/shadercompiler/QislTranslationDriver.h"

#include <cstring>
#include <map>

#include <spirv-tools/libspirv.hpp>

#include "base/3d/shader/CodeWriter.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/ShaderPreprocessor.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/CreateIR.h"
#include "base/3d/shadercompiler/IrProgram.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"
#include "base/3d/vulkan/DxcSpirvCompiler.h"
#include "base/3d/vulkan/VulkanShaderCompilerDxc.h"
#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"

namespace shared_shader_compile_detail
{
const char* const ATTRIBUTES[] = {"QS_ATTR_POSITION",     "QS_ATTR_BLENDWEIGHT", "QS_ATTR_NORMAL",
                                  "QS_ATTR_COLOR0",       "QS_ATTR_BLENDINDICES", "QS_ATTR_TEXCOORD0",
                                  "QS_ATTR_TEXCOORD1",    "QS_ATTR_TEXCOORD2",   "QS_ATTR_TEXCOORD3",
                                  "QS_ATTR_TANGENT",      "QS_ATTR_SBOFFSET"};

std::string typeText(const QsTType* type)
{
    SmallBuffer name = QsTType::getTargetName(type, 0, false);
    return std::string(name.c_str(), name.length());
}

// A member line of an interface struct: vertex attributes at their locations, system semantics
// under the target's names, everything else under its own semantic.
std::string memberLine(const QsTStructMember& member)
{
    std::string type = typeText(member.type);
    std::string name = member.name;
    if (member.type != nullptr && member.type->kind == QsTType::KIND_ARRAY)
    {
        SmallBuffer element = QsTType::getTargetName(member.type->element, 0, false);
        type = std::string(element.c_str(), element.length());
        name += "[" + std::to_string(member.type->getArraySize()) + "]";
    }
    std::string line = "    ";
    if (member.qualifiers & QUALIFIER_NOINTERP)
        line += "nointerpolation ";
    if (member.semantic == nullptr || member.semantic[0] == '\0')
        return line + type + " " + name + ";\n";
    std::string semantic = member.semantic;
    if (semantic.rfind("QS_ATTR_", 0) == 0)
    {
        uint32_t index = 11;
        for (uint32_t i = 0; i < 11; ++i)
            if (semantic == ATTRIBUTES[i])
                index = i;
        std::string text = semantic == "QS_ATTR_SBOFFSET" ? "TEXCOORD4" : semantic.substr(8);
        return line + "[[vk::location(" + std::to_string(index) + ")]] " + type + " " + name + " : " + text + ";\n";
    }
    if (const SystemSemanticRow* row = findSystemSemantic(SHADER_TARGET_VULKAN_HLSL, semantic.c_str()))
        return line + (semantic == "QS_OUT_POSITION" ? "precise " : "") + type + " " + name + " : " + row->semantic +
               ";\n";
    return line + type + " " + name + " : " + semantic + ";\n";
}

bool validate(const std::vector<uint32_t>& words, std::string& error)
{
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    std::string messages;
    tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
        messages += message;
        messages += "\n";
    });
    if (tools.Validate(words))
        return true;
    error = "SPIR-V validation failed:\n" + messages;
    return false;
}
// Collects the log's warnings and errors while it lives.
struct ScopedCompileLog
{
    ScopedCompileLog() { Log::getInstance().addSink(&sink); }
    ~ScopedCompileLog() { Log::getInstance().removeSink(&sink); }
    ScopedCompileLog(const ScopedCompileLog&) = delete;
    ScopedCompileLog& operator=(const ScopedCompileLog&) = delete;
    CompileLogSink sink;
};

// The file with the target's prefix and the define lines in front, preprocessed.
bool preprocessProgram(const std::string& file, const std::string& defines, std::string& text, std::string& error,
                       const CompileLogSink& sink)
{
    std::string source = SharedShaderCompiler::targetPrefix() + "\n" + defines + "\n#include <shared/shader/" + file +
                         ">\n";
    if (ShaderPreprocessor::preprocess(uint32_t(source.size()), source.c_str(), text, false, "temp_program.qsl",
                                       "temp_program.qsl"))
        return true;
    error = "preprocessing failed\n" + sink.messages;
    return false;
}

// The stage's text through glslang and the validator; stageName labels a refusal.
bool compileStageToSpirv(DxcSpirvCompiler& compiler, CompiledStage& compiled, const std::string& stageName,
                         const CompileLogSink& sink, std::string& error)
{
    ShaderCompileRequest request;
    request.text = compiled.text.c_str();
    request.stage = compiled.stage;
    if (!compiler.compileToSpirv(request, compiled.spirv))
    {
        error = "glslang refused " + stageName + "\n" + sink.messages + "\n" + compiled.text;
        return false;
    }
    if (!validate(compiled.spirv, error))
    {
        error += compiled.text;
        return false;
    }
    return true;
}
} // namespace shared_shader_compile_detail

SharedShaderCompiler::SharedShaderCompiler()
{
    std::string root = programFolder().string() + "/";
    mLoader = new NativeFileLoader(0, root.c_str());
    FileManager::getInstance().addFileLoader(mLoader);

    CompileLogSink sink;
    Log::getInstance().addSink(&sink);
    std::string source = targetPrefix() + "\n#include <shared/shader/stdlib.hlsl.qsl>\n";
    std::string library;
    if (!ShaderPreprocessor::preprocess(uint32_t(source.size()), source.c_str(), library, false, "stdlib.hlsl.qsl", ""))
        sink.messages += "the library did not preprocess\n";
    mState = std::make_unique<QislCompilerState>();
    mState->initGlobalSymbolTable(library, nullptr, nullptr);
    Log::getInstance().removeSink(&sink);
    mLibraryMessages = sink.messages;
}

SharedShaderCompiler::~SharedShaderCompiler()
{
    mState.reset();
    FileManager::getInstance().removeFileLoader(mLoader);
    delete mLoader;
}

std::filesystem::path SharedShaderCompiler::programFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

std::string SharedShaderCompiler::targetPrefix()
{
    VulkanShaderCompilerDxc compiler(DxcSpirvCompiler::VULKAN_1_1, 0);
    return compiler.getTargetDesc().sourcePrefix;
}

bool SharedShaderCompiler::compile(const std::string& file, const std::string& defines,
                                   std::vector<CompiledStage>& stages, std::string& error, bool toSpirv)
{
    using namespace shared_shader_compile_detail;
    stages.clear();
    ScopedCompileLog log;
    const CompileLogSink& sink = log.sink;
    std::string text;
    if (!preprocessProgram(file, defines, text, error, sink))
        return false;
    QislFrontEnd frontEnd(*mState);
    if (!frontEnd.parseProgram(text))
    {
        error = "parse failed\n" + frontEnd.getErrorText() + sink.messages;
        return false;
    }
    ArenaScope scope(&frontEnd.getArena());
    SymbolTable& table = frontEnd.getSymbolTable();
    SymbolLevel* globals = table.getLevel(2);

    // Global uniforms of plain types gather into the constant buffers they name, in order of
    // first appearance; each buffer takes the next binding.
    std::vector<std::string> bufferNames;
    std::map<std::string, std::string> bufferMembers;
    std::vector<std::string> movedNames;
    SymbolPositionList positions;
    globals->listByPosition(positions);
    for (const SymbolPosition& position : positions)
    {
        if (!position.symbol->isVariable())
            continue;
        auto* variable = static_cast<QsTVariable*>(position.symbol);
        const QsTType* type = variable->type.type;
        // The thread-group size is a declaration of the compiler's, not a constant.
        if ((variable->type.qualifiers & QUALIFIER_UNIFORM) == 0 || type == nullptr ||
            std::strcmp(variable->name, "QS_SYSTEM_THREADS_PER_GROUP") == 0)
            continue;
        const QsTType* element = type->kind == QsTType::KIND_ARRAY ? type->element : type;
        if (element->kind != QsTType::KIND_SCALAR && element->kind != QsTType::KIND_VECTOR &&
            element->kind != QsTType::KIND_MATRIX)
            continue;
        // The buffer is named after ":" in the declaration.
        const char* bufferName = variable->constantBufferName;
        if (bufferName == nullptr || bufferName[0] == '\0')
            bufferName = variable->type.semantic;
        if (bufferName == nullptr || bufferName[0] == '\0')
        {
            error = std::string("uniform without a constant buffer: ") + variable->name;
            return false;
        }
        std::string buffer = bufferName;
        if (bufferMembers.find(buffer) == bufferMembers.end())
            bufferNames.push_back(buffer);
        std::string name = variable->name;
        if (type->kind == QsTType::KIND_ARRAY)
            name += "[" + std::to_string(type->getArraySize()) + "]";
        // As the translation does: the uniform leaves the global scope and becomes a member of
        // its buffer's struct, through which the code generator reaches it.
        QislCompiler& types = frontEnd.getCompiler();
        const QsTType* bufferType = types.findStruct(buffer.c_str());
        if (bufferType == nullptr)
            bufferType = types.createStruct(buffer.c_str(), 0);
        QsTStruct* bufferStruct = types.getOwnStruct(bufferType);
        bufferStruct->isConstantBuffer = 1;
        QsTStructMember member;
        member.name = variable->name;
        member.type = type;
        member.qualifiers = variable->type.qualifiers;
        bufferStruct->addMember(member);
        globals->remove(variable->getUniqueName());
        bufferMembers[buffer] += std::string("    ") + (element->kind == QsTType::KIND_MATRIX ? "row_major " : "") +
                                 typeText(element) + " " + name + ";\n";
        movedNames.push_back(variable->name);
    }
    std::vector<ConstantBufferLayout> layouts;
    std::string common;
    for (uint32_t i = 0; i < bufferNames.size(); ++i)
    {
        layouts.emplace_back(bufferNames[i].c_str(), ConstantBufferLayout::KIND_CONSTANT_BUFFER);
        common += "[[vk::binding(" + std::to_string(i) + ", 0)]] cbuffer " + bufferNames[i] + "\n{\n" +
                  bufferMembers[bufferNames[i]] + "};\n\n";
    }

    // Entries: a vertex-fragment pair or a compute program.
    CreateIR generator(frontEnd.getCompiler(), table, frontEnd.getArena());
    const char* const ENTRIES[] = {"main_vp", "main_fp", "main_cp"};
    IrProgram* programs[3] = {};
    for (uint32_t s = 0; s < 3; ++s)
    {
        QsTFunction* function = globals->findFunction(ENTRIES[s]);
        if (function == nullptr)
            continue;
        programs[s] = generator.generateFunction(function);
        if (programs[s] == nullptr)
        {
            error = std::string("code generation failed for ") + ENTRIES[s] + "\n" + sink.messages;
            return false;
        }
    }
    bool compute = programs[2] != nullptr;
    if (!compute && (programs[0] == nullptr || programs[1] == nullptr))
    {
        error = "not a vertex-fragment pair or a compute program";
        return false;
    }
    if (compute && (programs[0] != nullptr || programs[1] != nullptr))
    {
        error = "compute entry together with a vertex or fragment entry";
        return false;
    }
    for (IrProgram* program : programs)
        if (program != nullptr)
            program->optimize(true);

    // Interface structs: every struct the program declared that is neither a constant buffer nor
    // a resource element.
    QislCompiler& store = frontEnd.getCompiler();
    for (uint32_t i = 0; i < store.getStructCount(); ++i)
    {
        QsTStruct* definition = store.getStruct(store.getStructTypeAt(i));
        if (definition == nullptr || definition->isConstantBuffer || definition->isResourceElement ||
            definition->isDereferenced)
            continue;
        common += std::string("struct ") + definition->name.c_str() + "\n{\n";
        for (uint32_t m = 0; m < definition->getMemberCount(); ++m)
            common += memberLine(definition->members[m]);
        common += "};\n\n";
    }

    uint32_t group[3] = {1, 1, 1};
    if (compute && !checkThreadsPerGroup(frontEnd, frontEnd.getRoot(), group))
    {
        error = "thread-group size\n" + sink.messages;
        return false;
    }
    for (IrProgram* program : programs)
        if (program != nullptr)
            program->finalize();

    QislTargetContext context;
    context.target = SHADER_TARGET_VULKAN_HLSL;
    context.compiler = &store;
    ShaderResourceList resources[3];
    for (uint32_t s = 0; s < 3; ++s)
    {
        if (programs[s] == nullptr)
            continue;
        ResourceCollector collector(context, *programs[s]);
        if (!collector.collectResources(resources[s]))
        {
            error = std::string("resource collection failed for ") + ENTRIES[s] + "\n" + sink.messages;
            return false;
        }
    }
    // Vertex and fragment resources share one allocation on this target.
    ShaderResourceList* lists[] = {&resources[0], &resources[1]};
    ShaderResourceList* computeList[] = {&resources[2]};
    bool fits = allocateBindingSlots(SHADER_TARGET_VULKAN_HLSL, compute ? computeList : lists, compute ? 1 : 2,
                                     countBoundConstantBuffers(layouts), getBindlessArrayNames());
    if (!fits)
    {
        error = "too many resources";
        return false;
    }

    DxcSpirvCompiler spirvCompiler(DxcSpirvCompiler::VULKAN_1_1);
    for (uint32_t s = 0; s < 3; ++s)
    {
        if (programs[s] == nullptr)
            continue;
        ShaderCodeWriter writer(context, programs[s], s, &layouts);
        for (uint32_t i = 0; i < 3; ++i)
            writer.threadGroupSize[i] = group[i];
        writer.scanOutputs(*programs[s]->functions[0]);
        CodeWriter resourceText;
        for (const ShaderResource& resource : resources[s])
            writeVulkanDeclaration(resourceText, resource, getBindlessArrayNames());
        CodeWriter stageText;
        writer.writeProgram(stageText, resources[s], movedNames);
        CompiledStage compiled;
        compiled.stage = s;
        compiled.text = mState->getNativePrelude() + common;
        std::string part;
        resourceText.getBuffer().moveToString(part);
        compiled.text += part;
        part.clear();
        stageText.getBuffer().moveToString(part);
        compiled.text += part;
        if (!sink.messages.empty())
        {
            error = std::string("messages while writing ") + ENTRIES[s] + "\n" + sink.messages + compiled.text;
            return false;
        }
        if (toSpirv && !compileStageToSpirv(spirvCompiler, compiled, ENTRIES[s], sink, error))
            return false;
        stages.push_back(std::move(compiled));
    }
    return true;
}

bool SharedShaderCompiler::compileWithDriver(const std::string& file, const std::string& defines,
                                             std::vector<CompiledStage>& stages, std::string& error,
                                             const std::map<std::string, ConstantBufferLayout>& predefined)
{
    using namespace shared_shader_compile_detail;
    stages.clear();
    ScopedCompileLog log;
    const CompileLogSink& sink = log.sink;
    std::string text;
    if (!preprocessProgram(file, defines, text, error, sink))
        return false;
    QislTranslationResult result;
    if (!translateQislProgram(*mState, text, SHADER_TARGET_VULKAN_HLSL, predefined, result))
    {
        error = "translation failed\n" + sink.messages;
        return false;
    }
    DxcSpirvCompiler spirvCompiler(DxcSpirvCompiler::VULKAN_1_1);
    const std::string* texts[3] = {&result.vertexSource, &result.fragmentSource, &result.computeSource};
    for (uint32_t s = 0; s < 3; ++s)
    {
        if (texts[s]->empty())
            continue;
        CompiledStage compiled;
        compiled.stage = s;
        compiled.text = *texts[s];
        if (!compileStageToSpirv(spirvCompiler, compiled, "stage " + std::to_string(s), sink, error))
            return false;
        stages.push_back(std::move(compiled));
    }
    return true;
}
