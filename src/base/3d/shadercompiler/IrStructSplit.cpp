// Struct splitting: structs that cannot stay aggregates in the target code (those holding
// textures or samplers, or declared to be taken apart) become one register or value per flattened
// member, and every instruction that moves, builds, reads or writes one works member by member.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/IrProgram.h"

namespace
{
using SplitMembers = IrList<uint32_t, 32>;
using SplitMap = std::map<uint32_t, SplitMembers>;

const QsTStruct* splitStructOf(const IrProgram& program, const QsTType* type)
{
    if (type == nullptr || type->kind != QsTType::KIND_STRUCT)
        return nullptr;
    if (program.compiler != nullptr)
        if (const QsTStruct* view = program.compiler->getStruct(type))
            return view;
    return type->structDef;
}

// The struct a value of this type splits into (through a reference), or null.
const QsTStruct* splittable(const IrProgram& program, const QsTType* type, bool* isReference = nullptr)
{
    bool reference = type != nullptr && type->kind == QsTType::KIND_REFERENCE;
    const QsTStruct* definition = splitStructOf(program, reference ? type->element : type);
    if (isReference != nullptr)
        *isReference = reference;
    return definition != nullptr && definition->isPlainData == 0 ? definition : nullptr;
}

const QsTType* splitOperandType(const IrProgram& program, uint32_t operand)
{
    if (irIsValue(operand))
        return program.getValue(operand).type;
    const IrRegisterInfo* info = program.registers.find(operand);
    return info != nullptr ? info->type : nullptr;
}

uint32_t memberLeafCount(const IrProgram& program, const QsTStructMember& member)
{
    const QsTStruct* inner = splittable(program, member.type);
    return inner != nullptr ? inner->leafCount() : 1;
}

// Type of each flattened member; references give references to the member types.
std::vector<const QsTType*> leafTypes(IrProgram& program, const QsTStruct& definition, bool reference)
{
    std::vector<const QsTType*> types;
    uint32_t count = definition.leafCount();
    for (uint32_t n = 0; n < count; ++n)
    {
        const QsTType* type = nullptr;
        SmallBuffer path;
        definition.findLeaf(n, type, path);
        if (reference && program.compiler != nullptr)
            type = program.compiler->getReferenceType(type);
        types.push_back(type);
    }
    return types;
}

uint32_t uninitOf(IrProgram& program, const QsTType* type)
{
    IrValue value = IrValue::makeUninit();
    value.type = type;
    return program.valueOperand(value);
}

const char* splitArenaText(const std::string& text)
{
    char* copy = static_cast<char*>(SmallVectorArenaAllocator::allocate(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

uint32_t* splitWords(uint32_t opcode, const std::vector<uint32_t>& dests, const std::vector<uint32_t>& sources)
{
    std::vector<uint32_t> words = {opcode, uint32_t(dests.size() << 16) | uint32_t(sources.size())};
    words.insert(words.end(), dests.begin(), dests.end());
    words.insert(words.end(), sources.begin(), sources.end());
    return IrCode::cloneInstruction(words.data());
}

// The per-member replacement of one instruction whose destination or sources were split.
std::vector<uint32_t*> lowerSplitInstruction(IrFunction& function, const uint32_t* instruction, SplitMap& map)
{
    IrProgram& program = *function.program;
    uint32_t opcode = instruction[0];
    uint32_t destCount = irDestCount(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    const uint32_t* sources = irSources(instruction);
    auto membersOf = [&](uint32_t operand) {
        SplitMembers list;
        auto found = map.find(operand);
        if (found != map.end())
            list = found->second;
        else
            list.pushBack(operand);
        return list;
    };
    auto isSplit = [&](uint32_t operand) { return map.find(operand) != map.end(); };
    SplitMembers d = destCount > 0 ? membersOf(irDests(instruction)[0]) : SplitMembers();
    std::vector<uint32_t*> out;
    auto path = [&](uint32_t from) { return std::vector<uint32_t>(sources + from, sources + sourceCount); };

    switch (opcode)
    {
    case IR_GLOBALREF:
        out.push_back(splitWords(IR_SPLITGLOBALREF, std::vector<uint32_t>(d.begin(), d.end()), path(0)));
        break;
    case IR_ZEROINIT:
        for (uint32_t member : d)
            out.push_back(splitWords(IR_ZEROINIT, {member}, path(0)));
        break;
    case IR_MOV:
        if (sourceCount == 1 && isSplit(sources[0]))
        {
            SplitMembers s = membersOf(sources[0]);
            for (uint32_t k = 0; k < d.size() && k < s.size(); ++k)
                out.push_back(splitWords(IR_MOV, {d[k]}, {s[k]}));
        }
        else
            out.push_back(splitWords(IR_MOV, {d[0]}, path(0)));
        break;
    case IR_CONSTRUCT: {
        std::vector<uint32_t> flat;
        for (uint32_t s = 0; s < sourceCount; ++s)
            for (uint32_t member : membersOf(sources[s]))
                flat.push_back(member);
        for (uint32_t k = 0; k < d.size() && k < flat.size(); ++k)
            out.push_back(splitWords(IR_MOV, {d[k]}, {flat[k]}));
        break;
    }
    case IR_LOAD:
    case IR_EXTRACT: {
        SplitMembers selected = membersOf(sources[0]);
        uint32_t next = function.selectMembers(splitOperandType(program, sources[0]), sources, sourceCount, 1,
                                               selected, nullptr);
        if (next >= sourceCount)
        {
            for (uint32_t k = 0; k < d.size() && k < selected.size(); ++k)
                out.push_back(splitWords(opcode == IR_LOAD ? IR_LOAD : IR_MOV, {d[k]}, {selected[k]}));
        }
        else
        {
            std::vector<uint32_t> rest = {selected[0]};
            for (uint32_t s = next; s < sourceCount; ++s)
                rest.push_back(sources[s]);
            out.push_back(splitWords(opcode, {d[0]}, rest));
        }
        break;
    }
    case IR_STORE: {
        SplitMembers value = membersOf(sources[0]);
        SplitMembers selected = membersOf(sources[1]);
        uint32_t next = function.selectMembers(splitOperandType(program, sources[1]), sources, sourceCount, 2,
                                               selected, nullptr);
        if (next >= sourceCount)
        {
            for (uint32_t k = 0; k < value.size() && k < selected.size(); ++k)
                out.push_back(splitWords(IR_STORE, {}, {value[k], selected[k]}));
        }
        else
        {
            std::vector<uint32_t> rest = {value[0], selected[0]};
            for (uint32_t s = next; s < sourceCount; ++s)
                rest.push_back(sources[s]);
            out.push_back(splitWords(IR_STORE, {}, rest));
        }
        break;
    }
    case IR_INSERT: {
        SplitMembers value = membersOf(sources[0]);
        SplitMembers base = membersOf(sources[1]);
        SplitMembers dest = d;
        SplitMembers baseOthers;
        SplitMembers destOthers;
        const QsTType* type = splitOperandType(program, sources[1]);
        uint32_t next = function.selectMembers(type, sources, sourceCount, 2, base, &baseOthers);
        function.selectMembers(type, sources, sourceCount, 2, dest, &destOthers);
        for (uint32_t k = 0; k < destOthers.size() && k < baseOthers.size(); ++k)
            if (destOthers[k] != baseOthers[k])
                out.push_back(splitWords(IR_MOV, {destOthers[k]}, {baseOthers[k]}));
        if (next >= sourceCount)
        {
            for (uint32_t k = 0; k < dest.size() && k < value.size(); ++k)
                out.push_back(splitWords(IR_MOV, {dest[k]}, {value[k]}));
        }
        else
        {
            std::vector<uint32_t> rest = {value[0], base[0]};
            for (uint32_t s = next; s < sourceCount; ++s)
                rest.push_back(sources[s]);
            out.push_back(splitWords(IR_INSERT, {dest[0]}, rest));
        }
        break;
    }
    default:
        out.push_back(IrCode::cloneInstruction(instruction));
        break;
    }
    return out;
}

uint32_t leadingControlSources(uint32_t opcode)
{
    switch (opcode)
    {
    case IR_COND:
        return 3;
    case IR_LOOP:
        return 2;
    case IR_RELOOP:
    case IR_FNCALL:
    case IR_FNCALL_SFX:
        return 1;
    default:
        return 0;
    }
}
} // namespace

uint32_t IrFunction::selectMembers(const QsTType* type, const uint32_t* path, uint32_t count, uint32_t first,
                                   IrList<uint32_t, 32>& members, IrList<uint32_t, 32>* others) const
{
    uint32_t index = first;
    while (index < count)
    {
        const QsTStruct* definition = splittable(*program, type);
        if (definition == nullptr || !irIsValue(path[index]) || program->getValue(path[index]).kind != IRV_NAME)
            break;
        const char* name = program->getValue(path[index]).payload.text;
        uint32_t before = 0;
        const QsTStructMember* found = nullptr;
        for (const QsTStructMember& member : definition->members)
        {
            if (member.name != nullptr && name != nullptr && std::strcmp(member.name, name) == 0)
            {
                found = &member;
                break;
            }
            before += memberLeafCount(*program, member);
        }
        if (found == nullptr)
            break;
        uint32_t own = memberLeafCount(*program, *found);
        if (before + own > members.size())
            break;
        IrList<uint32_t, 32> narrowed;
        for (uint32_t k = 0; k < members.size(); ++k)
        {
            if (k >= before && k < before + own)
                narrowed.pushBack(members[k]);
            else if (others != nullptr)
                others->pushBack(members[k]);
        }
        members = narrowed;
        type = found->type;
        ++index;
    }
    return index;
}

void IrFunction::splitStructs()
{
    SplitMap map;
    IrList<uint32_t*, 128> rewritten;
    std::vector<uint32_t> starts;
    bool anyRewrite = false;
    for (uint32_t position = 0; position < instructions.size(); ++position)
    {
        uint32_t* instruction = instructions[position];
        starts.push_back(rewritten.size());
        uint32_t opcode = instruction[0];
        uint32_t destCount = irDestCount(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        const uint32_t* dests = irDests(instruction);
        const uint32_t* sources = irSources(instruction);
        if (opcode == IR_COND && sourceCount >= 3)
        {
            if (IrFunction* arm = sectionAt(sources[1]))
                arm->splitStructs();
            if (IrFunction* arm = sectionAt(sources[2]))
                arm->splitStructs();
        }
        else if (opcode == IR_LOOP && sourceCount >= 2)
            if (IrFunction* body = sectionAt(sources[1]))
                body->splitStructs();

        bool touched = false;
        uint32_t lead = leadingControlSources(opcode);
        for (uint32_t s = 0; s < sourceCount; ++s)
        {
            if (map.find(sources[s]) != map.end())
            {
                touched = true;
                continue;
            }
            if ((opcode == IR_COND || opcode == IR_LOOP || opcode == IR_RELOOP || opcode == IR_FNCALL ||
                 opcode == IR_FNCALL_SFX) &&
                s < lead)
                continue;
            bool reference = false;
            const QsTStruct* definition = splittable(*program, splitOperandType(*program, sources[s]), &reference);
            if (definition == nullptr)
                continue;
            SplitMembers members;
            for (const QsTType* type : leafTypes(*program, *definition, reference))
                members.pushBack(uninitOf(*program, type));
            map[sources[s]] = members;
            touched = true;
        }
        for (uint32_t k = 0; k < destCount; ++k)
        {
            uint32_t dest = dests[k];
            bool reference = false;
            const QsTType* type = splitOperandType(*program, dest);
            const QsTStruct* definition = splittable(*program, type, &reference);
            if (definition == nullptr)
                continue;
            touched = true;
            if (map.find(dest) != map.end())
                continue;
            SplitMembers members;
            std::vector<const QsTType*> types = leafTypes(*program, *definition, reference);
            if (irIsValue(dest))
            {
                for (const QsTType* memberType : types)
                    members.pushBack(uninitOf(*program, memberType));
                map[dest] = members;
                continue;
            }
            const IrRegisterInfo* info = program->registers.find(dest);
            std::string base = info != nullptr && info->name != nullptr ? info->name : "";
            if (base.empty())
            {
                char buffer[256];
                std::snprintf(buffer, sizeof(buffer), "%sVar_%u", definition->name.c_str(), dest);
                base = buffer;
            }
            for (uint32_t n = 0; n < types.size(); ++n)
            {
                const QsTType* leafType = nullptr;
                SmallBuffer leafPath;
                definition->findLeaf(n, leafType, leafPath);
                std::string name = base + "_" + leafPath.c_str();
                members.pushBack(program->allocRegister(splitArenaText(name), types[n]));
            }
            map[dest] = members;
        }
        if (!touched)
        {
            rewritten.pushBack(instruction);
            continue;
        }
        anyRewrite = true;
        switch (opcode)
        {
        case IR_COND:
        case IR_LOOP:
        case IR_RETURN:
        case IR_RELOOP:
        case IR_EXITCOND:
        case IR_FNCALL:
        case IR_FNCALL_SFX:
        case IR_INPUT: {
            std::vector<uint32_t> newDests;
            std::vector<uint32_t> newSources;
            for (uint32_t k = 0; k < destCount; ++k)
            {
                auto found = map.find(dests[k]);
                if (found == map.end())
                    newDests.push_back(dests[k]);
                else
                    newDests.insert(newDests.end(), found->second.begin(), found->second.end());
            }
            for (uint32_t s = 0; s < sourceCount; ++s)
            {
                auto found = s < lead ? map.end() : map.find(sources[s]);
                if (found == map.end())
                    newSources.push_back(sources[s]);
                else
                    newSources.insert(newSources.end(), found->second.begin(), found->second.end());
            }
            rewritten.pushBack(splitWords(opcode, newDests, newSources));
            break;
        }
        case IR_GLOBALREF:
        case IR_LOAD:
        case IR_EXTRACT:
        case IR_INSERT:
        case IR_CONSTRUCT:
        case IR_ZEROINIT:
        case IR_MOV:
        case IR_STORE:
            if ((opcode == IR_MOV && (destCount != 1 || irIsValue(dests[0]))) ||
                (opcode == IR_STORE && (sourceCount < 2 || irIsValue(sources[0]))) ||
                (opcode != IR_STORE && destCount != 1))
            {
                rewritten.pushBack(instruction);
                break;
            }
            for (uint32_t* replacement : lowerSplitInstruction(*this, instruction, map))
                rewritten.pushBack(replacement);
            break;
        default:
            rewritten.pushBack(instruction);
            break;
        }
    }
    if (anyRewrite)
    {
        uint32_t oldCount = instructions.size();
        instructions = rewritten;
        for (IrAnnotation& annotation : annotations)
            annotation.position = annotation.position < oldCount ? starts[annotation.position] : rewritten.size();
    }
    removeTypedCopies();
}

void IrFunction::removeTypedCopies()
{
    std::map<uint32_t, uint32_t> replaced;
    uint32_t count = instructions.size();
    uint32_t kept = 0;
    std::vector<uint32_t> newPositions;
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t* instruction = instructions[i];
        uint32_t* sources = instruction + 2 + irDestCount(instruction);
        for (uint32_t s = 0; s < irSourceCount(instruction); ++s)
            if (!irIsValue(sources[s]))
                if (auto found = replaced.find(sources[s]); found != replaced.end())
                    sources[s] = found->second;
        newPositions.push_back(kept);
        if (instruction[0] == IR_MOV && irDestCount(instruction) == 1 && irSourceCount(instruction) == 1 &&
            !irIsValue(irDests(instruction)[0]) && !irIsValue(sources[0]))
        {
            uint32_t d = irDests(instruction)[0];
            uint32_t s = sources[0];
            const IrRegisterInfo* dInfo = program->registers.find(d);
            const IrRegisterInfo* sInfo = program->registers.find(s);
            if (dInfo != nullptr && sInfo != nullptr && dInfo->type == sInfo->type)
            {
                if (dInfo->name != nullptr && dInfo->name[0] != 0 && (sInfo->name == nullptr || sInfo->name[0] == 0))
                {
                    IrRegisterInfo renamed = *sInfo;
                    renamed.name = dInfo->name;
                    program->registers.setEntry(s, renamed);
                }
                replaced[d] = s;
                continue;
            }
        }
        instructions[kept++] = instruction;
    }
    if (kept == count)
        return;
    instructions.setSize(kept);
    for (IrAnnotation& annotation : annotations)
        annotation.position = annotation.position < count ? newPositions[annotation.position] : kept;
}
