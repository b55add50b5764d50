// Access paths of loads and stores: indices, members, swizzles, constant-buffer members and raw
// data read through a layout.
#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"

namespace
{
// One step of a walk through a layout: where the member lies and how an index moves in it.
struct LayoutStep
{
    std::string memberName;
    std::string indexText; // empty for a member step
    uint32_t offset = 0;   // in 4-byte components
    uint32_t stride = 0;   // in 4-byte components, index steps
    uint32_t rows = 0;
    uint32_t columns = 0;
};

const QsTType* stepIntoElement(QislCompiler* compiler, const QsTType* type)
{
    if (type == nullptr || compiler == nullptr)
        return nullptr;
    switch (type->kind)
    {
    case QsTType::KIND_ARRAY:
        return type->element;
    case QsTType::KIND_VECTOR:
        return compiler->getScalarType(type->base);
    case QsTType::KIND_MATRIX:
        return compiler->getVectorType(type->base, type->getColumns());
    default:
        return type;
    }
}

int32_t findStructMember(const QsTStruct* definition, const char* name)
{
    if (definition == nullptr || name == nullptr)
        return -1;
    for (uint32_t i = 0; i < definition->members.size(); ++i)
        if (definition->members[i].name != nullptr && std::strcmp(definition->members[i].name, name) == 0)
            return int32_t(i);
    return -1;
}

// The raw-data access of the collected steps: the base indexed by the component offset the steps
// reach, the member's name in a comment.
std::string composePackedMemberText(const std::string& base, const std::vector<LayoutStep>& steps,
                                    const std::string& memberName)
{
    uint32_t offset = 0;
    std::string dynamic;
    for (const LayoutStep& step : steps)
    {
        if (step.indexText.empty())
            offset += step.offset;
        else
            dynamic += " + (" + step.indexText + ") * " + std::to_string(step.stride);
    }
    std::string text = "(" + base + ")[" + std::to_string(offset) + dynamic + "]";
    if (!memberName.empty())
        text += " /* " + memberName + " */";
    return text;
}
} // namespace

// Walks the elements that name members and indices of the layout from position on; stops before
// the first element it leaves to the caller.
static std::string writeConstantBufferMemberPath(ShaderCodeWriter& writer, const std::string& textSoFar,
                                                 const ConstantBufferLayout* layout,
                                                 const std::vector<RegisterText>& registers,
                                                 const uint32_t* instruction, uint32_t& position,
                                                 const QsTType*& currentType)
{
    QislCompiler* compiler = writer.getCompiler();
    const IrProgram& program = *writer.getFunction();
    const uint32_t* sources = irSources(instruction);
    uint32_t count = irSourceCount(instruction);
    std::vector<LayoutStep> steps;
    std::string lastMember;
    bool haveMember = false;
    bool lastIsArray = false;
    uint32_t lastRows = 0;
    uint32_t lastColumns = 0;
    while (position < count && layout != nullptr)
    {
        uint32_t element = sources[position];
        bool isName = irIsValue(element) && program.getValue(element).kind == IRV_NAME;
        if (isName)
        {
            const char* name = program.getValue(element).payload.text;
            uint32_t index = 0;
            if (!layout->findMember(name, index))
                break;
            const ConstantBufferMember& member = layout->members[index];
            LayoutStep step;
            step.memberName = name;
            step.offset = member.offset;
            step.rows = member.rows;
            step.columns = member.columns;
            steps.push_back(step);
            lastMember = name;
            haveMember = true;
            lastIsArray = member.isArray != 0;
            lastRows = member.rows;
            lastColumns = member.columns;
            ++position;
            const QsTType* structType = currentType;
            if (structType != nullptr && structType->kind == QsTType::KIND_POINTER)
                structType = structType->element;
            const QsTStruct* definition =
                structType != nullptr && structType->kind == QsTType::KIND_STRUCT && compiler != nullptr
                    ? compiler->getStruct(structType)
                    : nullptr;
            int32_t m = findStructMember(definition, name);
            currentType = m >= 0 ? definition->members[uint32_t(m)].type : nullptr;
            if (currentType != nullptr && currentType->kind == QsTType::KIND_STRUCT && compiler != nullptr)
                if (const QsTStruct* inner = compiler->getStruct(currentType))
                    layout = writer.findLayout(inner->name.c_str());
            if (!lastIsArray && lastRows == 0)
                break;
            continue;
        }
        bool isIndex = !irIsValue(element) || program.getValue(element).kind == IRV_INT ||
                       program.getValue(element).kind == IRV_UINT;
        if (!isIndex)
            break;
        std::string indexText = irIsValue(element) ? std::to_string(program.getValue(element).payload.u)
                                                   : (element < registers.size() ? registers[element].text : "");
        LayoutStep step;
        step.indexText = indexText;
        if (!haveMember)
        {
            step.stride = 4;
            if (currentType != nullptr && currentType->kind == QsTType::KIND_POINTER)
                currentType = currentType->element;
        }
        else if (lastIsArray)
        {
            currentType = stepIntoElement(compiler, currentType);
            uint32_t columns = lastColumns == 0 ? 1 : lastColumns;
            if (layout->packingStyle == 0)
                step.stride = lastRows > 0 ? lastRows * 4 : columns;
            else
                step.stride = lastRows > 0 ? lastRows * columns : columns;
            lastIsArray = false;
        }
        else if (lastRows > 0)
        {
            step.stride = 4;
            currentType = stepIntoElement(compiler, currentType);
            lastRows = 0;
        }
        else
            break; // an index on a vector is the caller's
        steps.push_back(step);
        ++position;
        if (!lastIsArray && lastRows == 0 && haveMember)
            break;
    }
    return composePackedMemberText(textSoFar, steps, lastMember);
}

std::string writeAccessPath(ShaderCodeWriter& writer, const std::vector<RegisterText>& registers,
                            const uint32_t* instruction, uint32_t basePosition, const QsTType*& reachedType)
{
    const IrProgram& program = *writer.getFunction();
    QislCompiler* compiler = writer.getCompiler();
    uint32_t target = writer.getTarget();
    const uint32_t* sources = irSources(instruction);
    uint32_t count = irSourceCount(instruction);
    reachedType = nullptr;
    if (basePosition >= count)
        return "<<ERROR>>";
    uint32_t base = sources[basePosition];
    std::string text;
    const QsTType* type = nullptr;
    if (irIsValue(base))
    {
        text = writer.writeOperand(base, program.getValue(base).type);
        type = program.getValue(base).type;
    }
    else
    {
        text = base < registers.size() ? registers[base].text : std::string();
        const IrRegisterInfo* info = program.registers.find(base);
        type = info != nullptr ? info->type : nullptr;
    }
    if (text.empty())
        text = "<<ERROR>>";
    bool wasReference = type != nullptr && type->kind == QsTType::KIND_REFERENCE;
    if (wasReference)
        type = type->element;

    uint32_t position = basePosition + 1;
    if (isMetalTarget(target))
    {
        if (type != nullptr && type->kind == QsTType::KIND_STRUCT && position < count && irIsValue(sources[position]) &&
            program.getValue(sources[position]).kind == IRV_NAME && compiler != nullptr)
        {
            const QsTStruct* definition = compiler->getStruct(type);
            int32_t m = findStructMember(definition, program.getValue(sources[position]).payload.text);
            if (m >= 0)
            {
                const QsTStructMember& member = definition->members[uint32_t(m)];
                const SystemSemanticRow* row = findSystemSemantic(target, member.semantic);
                if (row != nullptr && row->metalAttribute != 0)
                {
                    text = std::string("SysVar_") + member.name;
                    type = member.type;
                    ++position;
                }
            }
        }
        if (type != nullptr && type->kind == QsTType::KIND_TEXTURE &&
            type->getDimension() == QsTType::TEXTURE_STRUCTURED_BUFFER)
            text = (type->isWritable() ? "METAL_RWBUFFER_" : "METAL_BUFFER_") + text;
    }

    while (position < count)
    {
        uint32_t element = sources[position];
        if (!irIsValue(element))
        {
            std::string index = element < registers.size() && !registers[element].text.empty() ? registers[element].text
                                                                                                : "<<ERROR>>";
            if (!text.empty() && text[0] == '$')
                text += "[NonUniformResourceIndex(" + index + ")]";
            else
                text += "[" + index + "]";
            if (isMetalTarget(target) && type != nullptr && type->kind == QsTType::KIND_ARRAY &&
                type->getArraySize() == 0 && type->element != nullptr && type->element->kind == QsTType::KIND_TEXTURE)
                text += ".texture";
            type = stepIntoElement(compiler, type);
            ++position;
            continue;
        }
        const IrValue& value = program.getValue(element);
        if (value.kind == IRV_INT || value.kind == IRV_UINT)
        {
            if (type != nullptr && type->kind == QsTType::KIND_VECTOR)
                text += std::string(".") + "xyzw"[value.payload.u & 3];
            else
                text += "[" + std::to_string(value.payload.u) + "]";
            type = stepIntoElement(compiler, type);
            ++position;
            continue;
        }
        if (value.kind == IRV_SWIZZLE)
        {
            text += "." + writer.writeOperand(element, nullptr);
            uint32_t components = 0;
            while (components < 4 && value.payload.bytes[components] != 255)
                ++components;
            if (type != nullptr && type->isNumeric() && compiler != nullptr)
                type = components == 1 ? compiler->getScalarType(type->base)
                                       : compiler->getVectorType(type->base, components);
            ++position;
            continue;
        }
        if (value.kind != IRV_NAME)
        {
            ++position;
            continue;
        }
        const char* name = value.payload.text != nullptr ? value.payload.text : "";
        if (type != nullptr && type->kind == QsTType::KIND_STRUCT && compiler != nullptr)
        {
            const QsTStruct* definition = compiler->getStruct(type);
            int32_t m = findStructMember(definition, name);
            const QsTType* memberType = m >= 0 ? definition->members[uint32_t(m)].type : nullptr;
            if (text != "$cb")
                text += "." + std::string(m >= 0 ? definition->packedMemberName(uint32_t(m)).c_str() : name);
            else
            {
                const ConstantBufferLayout* buffer = nullptr;
                uint32_t memberIndex = 0;
                for (const ConstantBufferLayout& layout : writer.getConstantBuffers())
                    if (layout.kind == ConstantBufferLayout::KIND_CONSTANT_BUFFER && layout.findMember(name, memberIndex))
                    {
                        buffer = &layout;
                        break;
                    }
                if (buffer == nullptr)
                    text = name;
                else if (isMetalTarget(target))
                {
                    text = "(" + buffer->name + "." + name + ")";
                    if (buffer->members[memberIndex].columns == 3)
                        text = QsTType::getTargetName(memberType, targetDialect(target), false).c_str() + ("(" + text + ")");
                }
                else if (target == SHADER_TARGET_PSSL_PS5)
                    text = "g_pSRT->m_p" + buffer->name + "->" + name;
                else
                    text = name;
            }
            type = memberType;
            ++position;
            continue;
        }
        if (type != nullptr && type->kind == QsTType::KIND_POINTER)
        {
            ++position;
            continue;
        }
        // Raw data laid out like the named layout.
        const QsTType* structType = compiler != nullptr ? compiler->findStruct(name) : nullptr;
        type = structType != nullptr ? compiler->getPointerType(structType) : nullptr;
        ++position;
        text = writeConstantBufferMemberPath(writer, text, writer.findLayout(name), registers, instruction, position, type);
    }
    reachedType = wasReference && compiler != nullptr && type != nullptr ? compiler->getReferenceType(type) : type;
    return text;
}
