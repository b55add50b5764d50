#include "base/3d/shadercompiler/QislTranslationDriver.h"

#include <cstring>
#include <memory>

#include "base/3d/shader/CodeWriter.h"
#include "base/3d/shader/InterfacePruning.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolLevel.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/CreateIR.h"
#include "base/3d/shadercompiler/IrInterfaceLinking.h"
#include "base/3d/shadercompiler/IrProgram.h"
#include "base/3d/shadercompiler/QislFrontEnd.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"
#include "base/3d/shadercompiler/ShaderInterfaceWriter.h"
#include "base/misc/Log.h"
#include "base/platform/PerformanceCounter.h"

namespace qisl_translation_driver_detail
{
constexpr uint32_t PROGRAM_SCOPE_LEVEL = 2;
constexpr uint32_t STAGE_COUNT = 3;
const char* const ENTRY_NAMES[STAGE_COUNT] = {"main_vp", "main_fp", "main_cp"};

// Scalars, vectors and matrices of a concrete base, and arrays of them.
bool movesIntoConstantBuffer(const QsTType* type)
{
    if (type != nullptr && type->kind == QsTType::KIND_ARRAY)
        type = type->element;
    return type != nullptr && type->isConcreteNumeric();
}

// The single function of that name in the scope; an overloaded name counts as absent.
QsTFunction* findEntry(const SymbolLevel& scope, const char* name)
{
    QsTFunction* found = nullptr;
    uint32_t hash = hashSymbolName(name);
    for (uint32_t i = 0; i < scope.size(); ++i)
    {
        const SymbolEntry& entry = scope.getEntry(i);
        if (entry.nameHash != hash || !entry.symbol->isFunction() || std::strcmp(entry.symbol->name, name) != 0)
            continue;
        if (found != nullptr)
            return nullptr;
        found = static_cast<QsTFunction*>(entry.symbol);
    }
    return found;
}

bool moveGlobalUniforms(SymbolLevel& scope, QislCompiler& store, std::vector<std::string>& movedNames)
{
    Log& log = Log::getInstance();
    SymbolPositionList listed;
    scope.listByPosition(listed);
    for (const SymbolPosition& position : listed)
    {
        QsTSymbol* symbol = position.symbol;
        if (!symbol->isVariable())
            continue;
        QsTVariable* variable = static_cast<QsTVariable*>(symbol);
        // Constants are uniform too, but their value is known where they are used: the thread
        // group size of a compute program, for one, must not become a buffer member.
        uint32_t qualifiers = variable->type.qualifiers;
        if ((qualifiers & QUALIFIER_UNIFORM) == 0 || (qualifiers & QUALIFIER_CONST) != 0 ||
            !movesIntoConstantBuffer(variable->type.type))
            continue;
        const char* name = variable->name;
        const char* bufferName = variable->constantBufferName;
        scope.remove(variable->getUniqueName());
        if (bufferName == nullptr || bufferName[0] == '\0')
        {
            log.printError("Error: global variable definition MUST have a Constant Buffer name attached ('%s')\n", name);
            return false;
        }
        const QsTType* bufferType = store.findStruct(bufferName);
        if (bufferType == nullptr)
            bufferType = store.createStruct(bufferName, 0);
        QsTStruct* buffer = bufferType != nullptr ? store.getOwnStruct(bufferType) : nullptr;
        if (buffer == nullptr)
            return false;
        buffer->isConstantBuffer = 1;
        QsTStructMember member;
        member.name = name;
        member.type = variable->type.type;
        member.qualifiers = variable->type.qualifiers;
        buffer->addMember(member);
        movedNames.emplace_back(name);
    }
    return true;
}

bool buildLayouts(QislCompiler& store, const std::map<std::string, ConstantBufferLayout>& predefined,
                  std::vector<ConstantBufferLayout>& layouts)
{
    for (uint32_t i = 0; i < store.getStructCount(); ++i)
    {
        const QsTStruct* definition = store.getStruct(store.getStructTypeAt(i));
        if (definition == nullptr)
            continue;
        uint8_t kind = definition->isConstantBuffer != 0   ? ConstantBufferLayout::KIND_CONSTANT_BUFFER
                       : definition->isDereferenced != 0    ? ConstantBufferLayout::KIND_REFERENCED_STRUCT
                       : definition->isResourceElement != 0 ? ConstantBufferLayout::KIND_STRUCTURED_ELEMENT
                                                            : 0xFF;
        if (kind == 0xFF)
            continue;
        if (kind != ConstantBufferLayout::KIND_STRUCTURED_ELEMENT)
        {
            bool used = false;
            for (const QsTStructMember& member : definition->members)
                used = used || member.usage != 0;
            if (!used)
                continue;
        }
        ConstantBufferLayout layout(definition->name.c_str(), kind);
        if (!definition->buildLayout(layout, layouts))
            return false;
        if (layout.members.empty())
            continue;
        auto known = predefined.find(layout.name);
        if (known != predefined.end())
        {
            if (!matchPredefinedLayout(layout, known->second))
                return false;
            layout = known->second;
        }
        layouts.push_back(std::move(layout));
    }
    return true;
}

// Every resource of the list declared into that stage's resource text.
void declareResources(uint32_t target, const ShaderResourceList& list, CodeWriter& out)
{
    for (const ShaderResource& resource : list)
    {
        switch (target)
        {
        case SHADER_TARGET_HLSL_DX11:
        case SHADER_TARGET_HLSL_DX12:
            writeRegisterDeclaration(out, resource, false, false);
            break;
        case SHADER_TARGET_PSSL_PS4:
            writeRegisterDeclaration(out, resource, true, false);
            break;
        case SHADER_TARGET_PSSL_PS5:
            writeRegisterDeclaration(out, resource, true, true);
            break;
        case SHADER_TARGET_VULKAN_HLSL:
            writeVulkanDeclaration(out, resource, getBindlessArrayNames());
            break;
        case SHADER_TARGET_METAL:
            if (resource.kind == SHADER_RESOURCE_TEXTURE && resource.slot == -1)
            {
                out.print("struct %s {\n", resource.name.c_str());
                out.print("    %s texture;\n", resource.typeText.c_str());
                out.print("};\n\n");
            }
            break;
        default:
            break;
        }
    }
}

void writeMetalFragmentOutput(const ShaderCodeWriter& fragment, CodeWriter& out)
{
    out.print("struct QSSC_FS_OUTPUT\n{\n");
    out.indent(4);
    for (uint32_t i = 0; i < 4; ++i)
    {
        if (!fragment.colourOutputUsed[i])
            continue;
        uint32_t op = fragment.colourOutputOpcode[i];
        const char* type = op == IR_SETCOLOROUTPUTS16 || op == IR_SETCOLOROUTPUTS32   ? "int4"
                           : op == IR_SETCOLOROUTPUTU16 || op == IR_SETCOLOROUTPUTU32 ? "uint4"
                                                                                      : "float4";
        out.print("%s QS_COLOR_OUTPUT_%u [[color(%u)]];\n", type, i, i);
    }
    if (fragment.depthUsed)
        out.print("float QS_DEPTH_OUTPUT [[depth(any)]];\n");
    if (fragment.depthGreaterEqualUsed)
        out.print("float QS_DEPTH_OUTPUT [[depth(greater)]];\n");
    if (fragment.depthLessEqualUsed)
        out.print("float QS_DEPTH_OUTPUT [[depth(less)]];\n");
    if (fragment.sampleMaskUsed)
        out.print("uint QS_SAMPLE_MASK_OUTPUT [[sample_mask]];\n");
    out.indent(-4);
    out.print("};\n\n");
}

void appendText(std::string& text, CodeWriter& section)
{
    section.getBuffer().moveAppendToString(text);
}

// Copies of a section's text, so that several stages can share it.
std::string sectionText(CodeWriter& section)
{
    std::string text;
    section.getBuffer().moveToString(text);
    return text;
}
} // namespace qisl_translation_driver_detail

bool translateQislProgram(QislCompilerState& state, const std::string& source, uint32_t target,
                          const std::map<std::string, ConstantBufferLayout>& predefined,
                          QislTranslationResult& result)
{
    using namespace qisl_translation_driver_detail;
    Log& log = Log::getInstance();

    // 1. Parse.
    uint64_t start = queryPerformanceCounter();
    QislFrontEnd frontEnd(state);
    if (!frontEnd.parseProgram(source))
    {
        log.printError("Error: Could not parse QISL program.\n");
        const std::string& errors = frontEnd.getErrorText();
        log.dispatchError(errors.c_str(), uint32_t(errors.size()));
        return false;
    }
    result.parseTicks = queryPerformanceCounter() - start;

    // 2. Context: a type store of this translation over the front end's; what it owns (the
    // constant buffers built below, the generated programs) ends with it.
    SymbolTable& table = frontEnd.getSymbolTable();
    SymbolLevel* scope = table.getLevelCount() > PROGRAM_SCOPE_LEVEL ? table.getLevel(PROGRAM_SCOPE_LEVEL) : nullptr;
    if (scope == nullptr)
    {
        log.printError("Error: none of main_vp/main_fp/main_cp are defined.\n");
        return false;
    }
    QislCompiler store(frontEnd.getCompiler());
    QislTargetContext context;
    context.target = target;
    context.compiler = &store;
    CreateIR generator(store, table, frontEnd.getArena());

    // 3. Global uniforms become constant-buffer members.
    std::vector<std::string> movedNames;
    if (!moveGlobalUniforms(*scope, store, movedNames))
        return false;

    // 4. Entry points. A failed generation has logged its error; the translation ends there.
    IrProgram* programs[STAGE_COUNT] = {nullptr, nullptr, nullptr};
    bool found[STAGE_COUNT] = {false, false, false};
    for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage)
    {
        QsTFunction* entry = findEntry(*scope, ENTRY_NAMES[stage]);
        if (entry == nullptr)
            continue;
        found[stage] = true;
        programs[stage] = generator.generateFunction(entry);
    }

    // 5. Entry checks: a vertex-fragment pair or a compute program.
    if (!found[0] && !found[1] && !found[2])
    {
        log.printError("Error: none of main_vp/main_fp/main_cp are defined.\n");
        return false;
    }
    if (found[2] && (found[0] || found[1]))
    {
        log.printError("Error: main_cp defined with main_fp or main_vp.\n");
        return false;
    }
    if (found[1] && !found[0])
    {
        log.printError("Error: missing main_vp function.\n");
        return false;
    }
    if (found[0] && !found[1])
    {
        log.printError("Error: missing main_fp function.\n");
        return false;
    }
    for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage)
        if (found[stage] && programs[stage] == nullptr)
            return false;
    bool compute = found[2];
    IrProgram* vertex = programs[0];
    IrProgram* fragment = programs[1];

    // 6. First optimisation.
    for (IrProgram* program : programs)
        if (program != nullptr)
            program->optimize(true);

    // 7, 8. Interface pruning; the predefined buffers keep every member.
    std::vector<std::string> predefinedNames;
    for (const auto& entry : predefined)
        predefinedNames.push_back(entry.first);
    if (compute)
        pruneComputeInterfaces(*programs[2], store, predefinedNames);
    else
        pruneStageInterfaces(*vertex, *fragment, store, predefinedNames);

    // 9. Writers.
    std::vector<ConstantBufferLayout> layouts;
    std::unique_ptr<ShaderCodeWriter> writers[STAGE_COUNT];
    for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage)
        writers[stage] = std::make_unique<ShaderCodeWriter>(context, programs[stage], stage, &layouts);
    if (compute)
    {
        if (!checkThreadsPerGroup(frontEnd, frontEnd.getRoot(), writers[2]->threadGroupSize))
            return false;
    }
    else
    {
        writers[0]->scanOutputs(*vertex->functions[0]);
        writers[1]->scanOutputs(*fragment->functions[0]);
    }

    // 10. Interface structs.
    CodeWriter common;
    uint32_t attributeMask = 0;
    writeInterfaceStructs(context, common, attributeMask);

    // 11. Layouts.
    if (!buildLayouts(store, predefined, layouts))
        return false;

    // 12, 13. Final programs and their resources.
    for (IrProgram* program : programs)
        if (program != nullptr)
            program->finalize();
    ShaderResourceList resources[STAGE_COUNT];
    for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage)
    {
        if (programs[stage] == nullptr)
            continue;
        ResourceCollector collector(context, *programs[stage]);
        if (!collector.collectResources(resources[stage]))
            return false;
    }

    // 14. Binding slots.
    uint32_t boundBuffers = countBoundConstantBuffers(layouts);
    const std::vector<std::string>& bindless = getBindlessArrayNames();
    bool fits = true;
    if (compute)
    {
        ShaderResourceList* lists[] = {&resources[2]};
        fits = allocateBindingSlots(target, lists, 1, boundBuffers, bindless);
    }
    else if (target == SHADER_TARGET_HLSL_DX12 || target == SHADER_TARGET_PSSL_PS5 || target == SHADER_TARGET_METAL ||
             target == SHADER_TARGET_VULKAN_HLSL)
    {
        ShaderResourceList* lists[] = {&resources[0], &resources[1]};
        fits = allocateBindingSlots(target, lists, 2, boundBuffers, bindless);
    }
    else
    {
        ShaderResourceList* vertexList[] = {&resources[0]};
        ShaderResourceList* fragmentList[] = {&resources[1]};
        fits = allocateBindingSlots(target, vertexList, 1, boundBuffers, bindless) &&
               allocateBindingSlots(target, fragmentList, 1, boundBuffers, bindless);
    }
    if (!fits)
    {
        log.printError("Error: shader is using too many textures.\n");
        return false;
    }

    // 15. Stage text.
    CodeWriter functions[STAGE_COUNT];
    CodeWriter declarations[STAGE_COUNT];
    CodeWriter resourceText[STAGE_COUNT];
    CodeWriter wrappers[STAGE_COUNT];
    for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage)
        if (programs[stage] != nullptr)
            writers[stage]->writeProgram(functions[stage], resources[stage], movedNames);

    // 16, 17. Constant buffers; the Metal fragment output struct.
    writeConstantBuffers(target, common, layouts);
    if (target == SHADER_TARGET_METAL && fragment != nullptr)
        writeMetalFragmentOutput(*writers[1], common);

    // 18. Metal entry wrappers.
    if (target == SHADER_TARGET_METAL)
        for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage)
            if (programs[stage] != nullptr)
                writers[stage]->writeMetalEntryWrapper(wrappers[stage], resources[stage]);

    // 19. Target-specific resource text.
    if (target == SHADER_TARGET_PSSL_PS5)
    {
        ShaderResourceList merged;
        if (compute)
            merged = resources[2];
        else
        {
            const ShaderResourceList* lists[] = {&resources[0], &resources[1]};
            mergeResourceLists(merged, lists, 2);
        }
        writeResourceTable(layouts, common, merged);
    }
    for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage)
        if (programs[stage] != nullptr)
            declareResources(target, resources[stage], resourceText[stage]);
    std::string rootSignature;
    if (target == SHADER_TARGET_HLSL_DX12)
    {
        CodeWriter signature;
        if (compute)
        {
            const ShaderResourceList* lists[] = {&resources[2]};
            writeRootSignature(layouts, signature, lists, 1, bindless);
        }
        else
        {
            const ShaderResourceList* lists[] = {&resources[0], &resources[1]};
            writeRootSignature(layouts, signature, lists, 2, bindless);
        }
        rootSignature = sectionText(signature);
    }

    // 20. Assembly.
    std::string commonText = sectionText(common);
    std::string* outputs[STAGE_COUNT] = {&result.vertexSource, &result.fragmentSource, &result.computeSource};
    for (uint32_t stage = 0; stage < STAGE_COUNT; ++stage)
    {
        if (programs[stage] == nullptr)
            continue;
        std::string text = state.getNativePrelude();
        text += rootSignature;
        text += commonText;
        appendText(text, declarations[stage]);
        appendText(text, resourceText[stage]);
        appendText(text, functions[stage]);
        appendText(text, wrappers[stage]);
        *outputs[stage] = std::move(text);
    }
    result.layouts = std::move(layouts);
    result.attributeMask = attributeMask;
    return true;
}
