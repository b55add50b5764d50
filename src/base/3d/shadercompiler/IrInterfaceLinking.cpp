// The usage walk over access paths and the linking loops of the stage programs.
#include "base/3d/shadercompiler/IrInterfaceLinking.h"

#include <cstring>

#include "base/3d/shader/IRConstant.h"
#include "base/3d/shader/InterfacePruning.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/IrProgram.h"

namespace
{
const QsTType* linkLookThrough(const QsTType* type)
{
    return type != nullptr && type->kind == QsTType::KIND_REFERENCE ? type->element : type;
}

const QsTType* linkOperandType(const IrProgram& program, uint32_t operand)
{
    if (irIsValue(operand))
        return program.getValue(operand).type;
    const IrRegisterInfo* info = program.registers.find(operand);
    return info != nullptr ? info->type : nullptr;
}

QsTStructMember* linkFindMember(QsTStruct& definition, const char* name)
{
    for (QsTStructMember& member : definition.members)
        if (member.name != nullptr && name != nullptr && std::strcmp(member.name, name) == 0)
            return &member;
    return nullptr;
}

void recordWrite(QsTStructMember& member, const IrProgram& program, uint32_t written)
{
    IRConstant constant;
    bool isConstant = false;
    if (irIsValue(written))
    {
        const IrValue& value = program.getValue(written);
        if (value.kind != IRV_NONE && irIsConstantKind(value.kind))
        {
            constant.kind = value.kind;
            std::memcpy(constant.value.bytes, value.payload.bytes, sizeof(constant.value.bytes));
            constant.type = value.type;
            isConstant = true;
        }
    }
    if (member.constantValue == nullptr)
    {
        member.constantValue = new IRConstant();
        if (isConstant)
            *member.constantValue = constant;
        return;
    }
    IRConstant& record = *member.constantValue;
    if (!isConstant || record.kind != constant.kind ||
        std::memcmp(record.value.bytes, constant.value.bytes, sizeof(record.value.bytes)) != 0)
        record = IRConstant();
}

void markProgram(IrProgram& program, uint32_t readBit, uint32_t writeBit, bool inspectInputs, QislCompiler& store)
{
    for (uint32_t f = 0; f < program.functions.size(); ++f)
    {
        IrFunction* function = program.functions[f];
        for (const uint32_t* instruction : function->instructions)
        {
            uint32_t opcode = instruction[0];
            if (opcode == IR_LOAD || opcode == IR_EXTRACT)
                function->markMemberUsage(instruction, 0, readBit, false, 0);
            else if (opcode == IR_STORE || opcode == IR_INSERT)
                function->markMemberUsage(instruction, 1, writeBit, true, irSources(instruction)[0]);
            else if (opcode == IR_INPUT && inspectInputs && f == 0)
                for (uint32_t d = 0; d < irDestCount(instruction); ++d)
                {
                    // Only struct values are stage inputs; a reference reaches memory, not an input.
                    const QsTType* type = linkOperandType(program, irDests(instruction)[d]);
                    if (QsTStruct* definition = store.getLinkableStruct(type, true))
                        definition->resetInputConstants(store);
                }
        }
    }
}
} // namespace

const QsTType* IrFunction::markMemberUsage(const uint32_t* instruction, uint32_t baseIndex, uint32_t usageBit,
                                           bool recordConstants, uint32_t writtenValue)
{
    uint32_t count = irSourceCount(instruction);
    if (program->compiler == nullptr || baseIndex >= count)
        return nullptr;
    QislCompiler& compiler = *program->compiler;
    const uint32_t* sources = irSources(instruction);
    const QsTType* type = linkOperandType(*program, sources[baseIndex]);
    QsTStructMember* member = nullptr;
    for (uint32_t s = baseIndex + 1; s < count && type != nullptr; ++s)
    {
        uint32_t operand = sources[s];
        const QsTType* current = linkLookThrough(type);
        const IrValue* value = irIsValue(operand) ? &program->getValue(operand) : nullptr;
        QsTStructMember* previous = member;
        member = nullptr;
        if (value != nullptr && value->kind == IRV_NAME)
        {
            if (current != nullptr && current->kind == QsTType::KIND_STRUCT)
            {
                // A struct of the shared library is marked (and later pruned) in this compile's
                // own copy; structs of other parents are only walked through.
                QsTStruct* linkable = compiler.getLinkableStruct(current, true);
                QsTStruct* view = linkable != nullptr ? linkable : compiler.getStruct(current);
                QsTStructMember* found = view != nullptr ? linkFindMember(*view, value->payload.text) : nullptr;
                if (found == nullptr)
                    return nullptr;
                if (linkable != nullptr)
                {
                    found->usage |= usageBit;
                    member = found;
                }
                type = found->type;
            }
            else
                type = compiler.findStruct(value->payload.text);
            continue;
        }
        if (value != nullptr && value->kind == IRV_SWIZZLE)
        {
            if (current == nullptr || current->kind > QsTType::KIND_MATRIX)
                return nullptr;
            uint32_t components = 0;
            while (components < 4 && value->payload.bytes[components] != 255)
                ++components;
            type = components == 1 ? compiler.getScalarType(current->base)
                                   : compiler.getVectorType(current->base, components);
            continue;
        }
        if (value != nullptr && value->kind != IRV_UINT)
            return nullptr;
        if (current == nullptr)
            return nullptr;
        if (previous != nullptr)
        {
            if (value != nullptr && current->kind == QsTType::KIND_ARRAY)
                previous->elementMask |= value->payload.u < 32 ? (1u << value->payload.u) : 0xFFFFFFFFu;
            else if (value == nullptr && (current->kind == QsTType::KIND_ARRAY || current->kind == QsTType::KIND_VECTOR))
                previous->elementMask = 0xFFFFFFFFu;
        }
        switch (current->kind)
        {
        case QsTType::KIND_VECTOR:
            type = compiler.getScalarType(current->base);
            break;
        case QsTType::KIND_MATRIX:
            type = compiler.getVectorType(current->base, current->getColumns());
            break;
        case QsTType::KIND_ARRAY:
            type = current->element;
            break;
        default:
            return nullptr;
        }
    }
    if (member != nullptr && member->type != nullptr)
    {
        // The whole array is read or written: any element may be used later through a register.
        if (member->type->kind == QsTType::KIND_ARRAY)
            member->elementMask = 0xFFFFFFFFu;
        if (recordConstants && member->type->isConcreteNumeric())
            recordWrite(*member, *program, writtenValue);
    }
    return type;
}

void pruneStageInterfaces(IrProgram& vertex, IrProgram& fragment, QislCompiler& store,
                          const std::vector<std::string>& predefined)
{
    // Every round removes at least one member; the cap only guards against a store that keeps
    // answering "changed".
    for (uint32_t round = 0; round < 1024; ++round)
    {
        store.clearMemberUsage();
        markProgram(vertex, QsTStructMember::USAGE_VERTEX_READ, QsTStructMember::USAGE_VERTEX_WRITE, true, store);
        markProgram(fragment, QsTStructMember::USAGE_FRAGMENT_READ, QsTStructMember::USAGE_FRAGMENT_WRITE, false,
                    store);
        store.markSemanticRead("QS_OUT_POSITION");
        store.markSemanticRead("QS_SYSTEM_SHADING_RATE");
        vertex.foldConstantMemberLoads();
        fragment.foldConstantMemberLoads();
        if (!store.pruneStructs(kVertexFragmentKeepTable, 16, predefined))
            return;
        vertex.dropRemovedMemberStores();
        fragment.dropRemovedMemberStores();
        vertex.optimizeUntilStable(true);
        fragment.optimizeUntilStable(true);
    }
}

void pruneComputeInterfaces(IrProgram& compute, QislCompiler& store, const std::vector<std::string>& predefined)
{
    store.clearMemberUsage();
    markProgram(compute, QsTStructMember::USAGE_VERTEX_READ, QsTStructMember::USAGE_VERTEX_WRITE, true, store);
    compute.foldConstantMemberLoads();
    // A member written with one constant is removed although written: its stores must go too, or
    // the target code would name a member the struct no longer has.
    if (store.pruneStructs(kComputeKeepTable, 4, predefined))
        compute.dropRemovedMemberStores();
    compute.optimizeUntilStable(true);
}
