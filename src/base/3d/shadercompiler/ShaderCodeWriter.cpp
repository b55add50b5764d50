#include "base/3d/shadercompiler/ShaderCodeWriter.h"

#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shadercompiler/TargetReservedWords.h"

uint32_t targetDialect(uint32_t target)
{
    switch (target)
    {
    case SHADER_TARGET_VULKAN_HLSL:
        return DIALECT_HLSL_VULKAN;
    case SHADER_TARGET_METAL:
        return DIALECT_METAL;
    case SHADER_TARGET_PSSL_PS4:
    case SHADER_TARGET_PSSL_PS5:
        return DIALECT_PSSL;
    default:
        return DIALECT_HLSL;
    }
}

namespace
{
constexpr uint32_t SEMANTIC_COUNT = 12;

const SystemSemanticRow HLSL_SEMANTICS[SEMANTIC_COUNT] = {
    {"QS_OUT_POSITION", "SV_POSITION", "", 0},
    {"QS_SYSTEM_VERTEXID", "SV_VERTEXID", "uint", 1},
    {"QS_SYSTEM_INSTANCEID", "SV_INSTANCEID", "uint", 1},
    {"QS_SYSTEM_PRIMITIVEID", "SV_PRIMITIVEID", "uint", 1},
    {"QS_SYSTEM_SAMPLEINDEX", "SV_SampleIndex", "uint", 1},
    {"QS_SYSTEM_IS_FRONT_FACE", "SV_IsFrontFace", "bool", 1},
    {"QS_SYSTEM_GROUP_ID", "SV_GroupID", "uint3", 1},
    {"QS_SYSTEM_GROUP_THREAD_ID", "SV_GroupThreadID", "uint3", 1},
    {"QS_SYSTEM_GROUP_THREAD_INDEX", "SV_GroupIndex", "uint", 1},
    {"QS_SYSTEM_THREAD_ID", "SV_DispatchThreadID", "uint3", 1},
    {"QS_SYSTEM_SHADING_RATE", "SV_ShadingRate", "uint", 1},
    {"QS_SYSTEM_COVERAGE", "SV_Coverage", "uint", 1},
};

const SystemSemanticRow PSSL_SEMANTICS[SEMANTIC_COUNT] = {
    {"QS_OUT_POSITION", "S_POSITION", "", 0},
    {"QS_SYSTEM_VERTEXID", "S_VERTEX_ID", "uint", 1},
    {"QS_SYSTEM_INSTANCEID", "S_INSTANCE_ID", "uint", 1},
    {"QS_SYSTEM_PRIMITIVEID", "S_PRIMITIVE_ID", "uint", 1},
    {"QS_SYSTEM_SAMPLEINDEX", "S_SAMPLE_INDEX", "uint", 1},
    {"QS_SYSTEM_IS_FRONT_FACE", "S_FRONT_FACE", "bool", 1},
    {"QS_SYSTEM_GROUP_ID", "S_Group_ID", "uint3", 1},
    {"QS_SYSTEM_GROUP_THREAD_ID", "S_Group_Thread_ID", "uint3", 1},
    {"QS_SYSTEM_GROUP_THREAD_INDEX", "S_Group_Index", "uint", 1},
    {"QS_SYSTEM_THREAD_ID", "S_Dispatch_Thread_ID", "uint3", 1},
    {"QS_SYSTEM_SHADING_RATE", "S_Shading_Rate", "uint", 1},
    {"QS_SYSTEM_COVERAGE", "S_COVERAGE", "uint", 1},
};

const SystemSemanticRow METAL_SEMANTICS[SEMANTIC_COUNT] = {
    {"QS_OUT_POSITION", "position", "", 0},
    {"QS_SYSTEM_VERTEXID", "vertex_id", "uint", 1},
    {"QS_SYSTEM_INSTANCEID", "instance_id", "uint", 1},
    {"QS_SYSTEM_PRIMITIVEID", "primitive_id", "uint", 1},
    {"QS_SYSTEM_SAMPLEINDEX", "sample_id", "uint", 1},
    {"QS_SYSTEM_IS_FRONT_FACE", "front_facing", "bool", 1},
    {"QS_SYSTEM_GROUP_ID", "threadgroup_position_in_grid", "uint3", 1},
    {"QS_SYSTEM_GROUP_THREAD_ID", "thread_position_in_threadgroup", "uint3", 1},
    {"QS_SYSTEM_GROUP_THREAD_INDEX", "thread_index_in_threadgroup", "uint", 1},
    {"QS_SYSTEM_THREAD_ID", "thread_position_in_grid", "uint3", 1},
    {"QS_SYSTEM_SHADING_RATE", "shading_rate", "uint", 1},
    {"QS_SYSTEM_COVERAGE", "sample_mask", "uint", 1},
};

bool isFourComponentBase(uint32_t base) { return base >= QsTType::BASE_FLOAT && base <= QsTType::BASE_BOOL; }

void replaceAll(std::string& text, const char* placeholder, const std::string& replacement)
{
    size_t length = std::strlen(placeholder);
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + replacement.size()))
        text.replace(at, length, replacement);
}

} // namespace

const char* parameterDirectionText(uint32_t qualifiers)
{
    switch (qualifiers & QUALIFIER_DIRECTION_MASK)
    {
    case QUALIFIER_DIRECTION_OUT:
        return "out";
    case QUALIFIER_DIRECTION_INOUT:
        return "inout";
    default:
        return "in";
    }
}

namespace
{
bool givesOutput(uint32_t qualifiers)
{
    uint32_t direction = qualifiers & QUALIFIER_DIRECTION_MASK;
    return direction == QUALIFIER_DIRECTION_OUT || direction == QUALIFIER_DIRECTION_INOUT;
}
} // namespace

const SystemSemanticRow* findSystemSemantic(uint32_t target, const char* name)
{
    if (name == nullptr || std::strncmp(name, "QS_", 3) != 0)
        return nullptr;
    const SystemSemanticRow* rows = nullptr;
    if (isHlslTarget(target))
        rows = HLSL_SEMANTICS;
    else if (isPsslTarget(target))
        rows = PSSL_SEMANTICS;
    else if (isMetalTarget(target))
        rows = METAL_SEMANTICS;
    if (rows == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < SEMANTIC_COUNT; ++i)
        if (std::strcmp(rows[i].name, name) == 0)
            return &rows[i];
    return nullptr;
}

ShaderCodeWriter::ShaderCodeWriter(const QislTargetContext& context, IrProgram* entry, uint32_t stage,
                                   const std::vector<ConstantBufferLayout>* constantBuffers)
    : mContext(context), mEntry(entry), mFunction(entry), mTarget(context.target), mStage(stage),
      mConstantBuffers(constantBuffers)
{
}

const std::vector<ConstantBufferLayout>& ShaderCodeWriter::getConstantBuffers() const
{
    static const std::vector<ConstantBufferLayout> none;
    return mConstantBuffers != nullptr ? *mConstantBuffers : none;
}

const ConstantBufferLayout* ShaderCodeWriter::findLayout(const char* name) const
{
    for (const ConstantBufferLayout& layout : getConstantBuffers())
        if (layout.name == name)
            return &layout;
    return nullptr;
}

std::string ShaderCodeWriter::typeName(const QsTType* type) const
{
    if (type == nullptr)
        return "void";
    return QsTType::getTargetName(type, targetDialect(mTarget), false).c_str();
}

bool ShaderCodeWriter::isEntryName(const char* name) const
{
    return name != nullptr &&
           (std::strcmp(name, "main_vp") == 0 || std::strcmp(name, "main_fp") == 0 || std::strcmp(name, "main_cp") == 0);
}

std::string ShaderCodeWriter::metalParameterName(const char* name) const
{
    if (mFunction != nullptr)
        for (const IrInterfaceEntry& parameter : mFunction->interface)
            if (parameter.name != nullptr && std::strcmp(parameter.name, name) == 0)
            {
                const SystemSemanticRow* row = findSystemSemantic(SHADER_TARGET_METAL, parameter.semantic);
                if (row != nullptr && row->metalAttribute != 0)
                    return std::string("SysVar_") + name;
            }
    return name;
}

void ShaderCodeWriter::scanOutputs(const IrFunction& block)
{
    for (const uint32_t* instruction : block.instructions)
    {
        switch (instruction[0])
        {
        case IR_SETCOLOROUTPUT:
        case IR_SETCOLOROUTPUTF32:
        case IR_SETCOLOROUTPUTS16:
        case IR_SETCOLOROUTPUTS32:
        case IR_SETCOLOROUTPUTU16:
        case IR_SETCOLOROUTPUTU32:
        {
            if (irSourceCount(instruction) == 0 || !irIsValue(irSources(instruction)[0]))
                break;
            const IrValue& index = block.program->getValue(irSources(instruction)[0]);
            if ((index.kind == IRV_INT || index.kind == IRV_UINT) && index.payload.u < 4)
            {
                colourOutputUsed[index.payload.u] = true;
                colourOutputOpcode[index.payload.u] = instruction[0];
            }
            break;
        }
        case IR_SETDEPTHOUTPUT:
            depthUsed = true;
            break;
        case IR_SETDEPTHGREATEREQOUTPUT:
            depthGreaterEqualUsed = true;
            break;
        case IR_SETDEPTHLESSEQOUTPUT:
            depthLessEqualUsed = true;
            break;
        case IR_SETSAMPLEMASKOUTPUT:
            sampleMaskUsed = true;
            break;
        case IR_COND:
            for (uint32_t s = 1; s <= 2 && s < irSourceCount(instruction); ++s)
                if (const IrFunction* section = block.sectionAt(irSources(instruction)[s]))
                    scanOutputs(*section);
            break;
        case IR_LOOP:
            if (irSourceCount(instruction) > 1)
                if (const IrFunction* body = block.sectionAt(irSources(instruction)[1]))
                    scanOutputs(*body);
            break;
        default:
            break;
        }
    }
}

void ShaderCodeWriter::writeProgram(CodeWriter& out, const ShaderResourceList& resources,
                                    const std::vector<std::string>& globalNames)
{
    for (IrProgram* native : mEntry->calledPrograms)
    {
        if (native == nullptr || native->externalName == nullptr || native->externalName[0] == '\0')
            continue;
        mFunction = native;
        writeNativeFunction(out);
    }
    mFunction = mEntry;

    mRegisters.assign(mEntry->registers.nextRegister, RegisterText());
    CodeWriter declarations;
    CodeWriter body;
    body.indent(4);

    mNames.clear();
    for (const std::string& name : globalNames)
        mNames.makeUnique(name.c_str());
    for (const ShaderResource& resource : resources)
        mNames.makeUnique(resource.name.c_str());
    const HashedStringSet& reserved = getTargetReservedWords();
    for (uint32_t i = 0; i < reserved.size(); ++i)
        mNames.makeUnique(reserved[i]);

    std::string returnSemantic;
    if (isEntryName(mEntry->name))
        for (const IrInterfaceEntry& parameter : mEntry->interface)
            if (parameter.name != nullptr && parameter.name[0] == '$' && parameter.semantic != nullptr)
            {
                const SystemSemanticRow* row = findSystemSemantic(mTarget, parameter.semantic);
                returnSemantic = row != nullptr ? row->semantic : parameter.semantic;
            }

    std::string printedName = isEntryName(mEntry->name)
                                  ? (mTarget == SHADER_TARGET_VULKAN_HLSL ? std::string("main") : std::string(mEntry->name))
                                  : std::string(mEntry->outputName != nullptr && mEntry->outputName[0] != '\0'
                                                    ? mEntry->outputName
                                                    : mEntry->name);
    if (!mEntry->functions.empty())
        writeBlock(*mEntry->functions[0], mRegisters, printedName.c_str(), mEntry->outputName, body, declarations,
                   returnSemantic.c_str(), resources);

    std::string text;
    declarations.getBuffer().moveToString(text);
    text += "\n";
    std::string bodyText;
    body.getBuffer().moveToString(bodyText);
    text += bodyText;
    out.getBuffer().append(text);
}

void ShaderCodeWriter::writeNativeFunction(CodeWriter& out)
{
    const IrProgram& function = *mFunction;
    const char* name = function.outputName != nullptr && function.outputName[0] != '\0' ? function.outputName
                                                                                       : function.name;
    bool metal = isMetalTarget(mTarget);
    std::string text = metal ? "static " : "";
    uint32_t first = 0;
    if (!function.interface.empty() && function.interface[0].name != nullptr && function.interface[0].name[0] == '$')
    {
        text += typeName(function.interface[0].type) + " " + name + "(";
        first = 1;
    }
    else
        text += std::string("void ") + name + "(";
    for (uint32_t i = first; i < function.interface.size(); ++i)
    {
        const IrInterfaceEntry& parameter = function.interface[i];
        if (i > first)
            text += ", ";
        const QsTType* type = parameter.type;
        std::string typeText = typeName(type);
        const char* parameterName = parameter.name != nullptr ? parameter.name : "";
        if (type != nullptr && type->kind == QsTType::KIND_TEXTURE)
        {
            if (metal && type->getDimension() == QsTType::TEXTURE_BUFFER)
                text += "device ";
            text += typeText + " " + parameterName;
        }
        else if (type != nullptr && type->kind == QsTType::KIND_SAMPLER)
            text += typeText + " " + parameterName;
        else if (metal && givesOutput(parameter.qualifiers))
            text += "thread " + typeText + "& " + parameterName;
        else
            text += std::string(metal ? "" : parameterDirectionText(parameter.qualifiers)) + " " + typeText + " " +
                    parameterName;
    }

    std::string bodyText = function.externalName != nullptr ? function.externalName : "";
    const QsTType* generic = function.externalBinding;
    replaceAll(bodyText, "AnyType", typeName(generic));
    if (generic != nullptr && (generic->kind == QsTType::KIND_SCALAR || generic->kind == QsTType::KIND_VECTOR) &&
        isFourComponentBase(generic->base))
    {
        std::string own = typeName(generic);
        uint32_t base = generic->base;
        if (base == QsTType::BASE_FLOAT || base == QsTType::BASE_HALF)
            replaceAll(bodyText, "AnyFloatN", own);
        else if (base == QsTType::BASE_INT || base == QsTType::BASE_INT16)
            replaceAll(bodyText, "AnyIntN", own);
        else if (base == QsTType::BASE_UINT || base == QsTType::BASE_UINT16)
            replaceAll(bodyText, "AnyUintN", own);
        if (mContext.compiler != nullptr)
            replaceAll(bodyText, "AnyUpcast", typeName(mContext.compiler->getVectorType(base, 4)));
        uint32_t count = generic->kind == QsTType::KIND_VECTOR ? generic->getVectorSize() : 1;
        replaceAll(bodyText, "AnyXYZW", std::string("xyzw", count > 4 ? 4 : count));
    }
    text += bodyText.empty() || bodyText[0] != '\n' ? ") {" : ")\n{";
    text += bodyText + "}\n\n";
    out.getBuffer().append(text);
}
