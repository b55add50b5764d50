// Walks over the access paths of LOAD, STORE, EXTRACT and INSERT for the linking of a vertex and
// a fragment program: writes into interface members that were dropped, and reads of members that
// only ever receive one constant.
#include <cstring>

#include "base/3d/shader/IRConstant.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/IrProgram.h"

namespace
{
const QsTType* lookThrough(const QsTType* type)
{
    return type != nullptr && type->kind == QsTType::KIND_REFERENCE ? type->element : type;
}

const QsTType* operandTypeOf(const IrProgram& program, uint32_t operand)
{
    if (irIsValue(operand))
        return program.getValue(operand).type;
    const IrRegisterInfo* info = program.registers.find(operand);
    return info != nullptr ? info->type : nullptr;
}

// One step of a path that is not a member name: a swizzle or an index. Null when the step does
// not apply to the type.
const QsTType* stepInto(IrProgram& program, const QsTType* type, uint32_t operand)
{
    type = lookThrough(type);
    if (type == nullptr || program.compiler == nullptr)
        return nullptr;
    QislCompiler& compiler = *program.compiler;
    if (irIsValue(operand) && program.getValue(operand).kind == IRV_SWIZZLE)
    {
        if (type->kind > QsTType::KIND_MATRIX)
            return nullptr;
        const IrValue& swizzle = program.getValue(operand);
        uint32_t count = 0;
        while (count < 4 && swizzle.payload.bytes[count] != 255)
            ++count;
        return count == 1 ? compiler.getScalarType(type->base) : compiler.getVectorType(type->base, count);
    }
    if (irIsValue(operand) && program.getValue(operand).kind != IRV_UINT)
        return nullptr;
    switch (type->kind)
    {
    case QsTType::KIND_VECTOR:
        return compiler.getScalarType(type->base);
    case QsTType::KIND_MATRIX:
        return compiler.getVectorType(type->base, type->getColumns());
    case QsTType::KIND_ARRAY:
        return type->element;
    default:
        return nullptr;
    }
}

const QsTStructMember* findMember(const QsTStruct& definition, const char* name)
{
    for (const QsTStructMember& member : definition.members)
        if (member.name != nullptr && name != nullptr && std::strcmp(member.name, name) == 0)
            return &member;
    return nullptr;
}

const char* nameOf(const IrProgram& program, uint32_t operand)
{
    if (!irIsValue(operand))
        return nullptr;
    const IrValue& value = program.getValue(operand);
    return value.kind == IRV_NAME ? value.payload.text : nullptr;
}
} // namespace

bool IrFunction::writesMissingMember(const uint32_t* instruction) const
{
    if ((instruction[0] != IR_STORE && instruction[0] != IR_INSERT) || irSourceCount(instruction) < 2 ||
        program->compiler == nullptr)
        return false;
    const uint32_t* sources = irSources(instruction);
    const QsTType* type = operandTypeOf(*program, sources[1]);
    for (uint32_t s = 2; s < irSourceCount(instruction) && type != nullptr; ++s)
    {
        const QsTType* current = lookThrough(type);
        if (const char* name = nameOf(*program, sources[s]))
        {
            if (current == nullptr || current->kind != QsTType::KIND_STRUCT)
                return false;
            const QsTStruct* definition = program->compiler->getStruct(current);
            if (definition == nullptr)
                return false;
            const QsTStructMember* member = findMember(*definition, name);
            if (member == nullptr)
                return true;
            type = member->type;
            continue;
        }
        type = stepInto(*program, type, sources[s]);
    }
    return false;
}

bool IrFunction::findMemberConstant(const uint32_t* instruction, IrValue& constant) const
{
    if ((instruction[0] != IR_LOAD && instruction[0] != IR_EXTRACT) || irSourceCount(instruction) < 2 ||
        program->compiler == nullptr)
        return false;
    const uint32_t* sources = irSources(instruction);
    uint32_t count = irSourceCount(instruction);
    const QsTType* type = operandTypeOf(*program, sources[0]);
    const QsTStructMember* member = nullptr;
    for (uint32_t s = 1; s < count && type != nullptr; ++s)
    {
        member = nullptr;
        const QsTType* current = lookThrough(type);
        if (const char* name = nameOf(*program, sources[s]))
        {
            if (current == nullptr || current->kind != QsTType::KIND_STRUCT)
                return false;
            const QsTStruct* definition = program->compiler->getStruct(current);
            member = definition != nullptr ? findMember(*definition, name) : nullptr;
            if (member == nullptr)
                return false;
            type = member->type;
            continue;
        }
        type = stepInto(*program, type, sources[s]);
    }
    // Only a read of the whole member: its recorded constant says nothing about a part of it.
    if (member == nullptr || member->constantValue == nullptr || member->constantValue->kind == IRConstant::KIND_NONE)
        return false;
    constant = IrValue();
    constant.kind = member->constantValue->kind;
    std::memcpy(constant.payload.bytes, member->constantValue->value.bytes, sizeof(constant.payload.bytes));
    constant.type = member->constantValue->type;
    return true;
}

bool IrProgram::dropRemovedMemberStores()
{
    bool changed = false;
    for (IrFunction* function : functions)
    {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < function->instructions.size(); ++i)
        {
            uint32_t* instruction = function->instructions[i];
            if (function->writesMissingMember(instruction))
            {
                changed = true;
                if (instruction[0] == IR_STORE)
                    continue;
                // INSERT destination, value, base, path...: the copy of the base.
                uint32_t dest = irDests(instruction)[0];
                uint32_t base = irSources(instruction)[1];
                instruction[0] = IR_MOV;
                instruction[1] = (1u << 16) | 1u;
                instruction[2] = dest;
                instruction[3] = base;
            }
            function->instructions[kept++] = instruction;
        }
        function->instructions.setSize(kept);
    }
    return changed;
}

bool IrProgram::foldConstantMemberLoads()
{
    bool changed = false;
    for (IrFunction* function : functions)
        for (uint32_t* instruction : function->instructions)
        {
            IrValue constant;
            if (irDestCount(instruction) != 1 || !function->findMemberConstant(instruction, constant))
                continue;
            uint32_t dest = irDests(instruction)[0];
            if (const IrRegisterInfo* info = irIsValue(dest) ? nullptr : registers.find(dest))
                constant.type = info->type;
            instruction[0] = IR_MOV;
            instruction[1] = (1u << 16) | 1u;
            instruction[3] = valueOperand(constant);
            changed = true;
        }
    return changed;
}
