// The resources a stage uses: collection from the program, binding slots, and their declarations
// on the register targets, the Vulkan target, the root-signature target and the resource table.
#include <algorithm>
#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"
#include "base/misc/Log.h"

const std::vector<std::string>& getBindlessArrayNames()
{
    static const std::vector<std::string> names = {"g_bindlessTex2D", "g_bindlessTex2D_Uint", "g_bindlessTex3D",
                                                   "g_bindlessTexCube", "g_bindlessTex2DArray"};
    return names;
}

bool isBindlessResource(const ShaderResource& resource)
{
    return resource.arraySize == -1 && resource.type != nullptr && resource.type->kind == QsTType::KIND_TEXTURE;
}

uint32_t countBoundConstantBuffers(const std::vector<ConstantBufferLayout>& layouts)
{
    uint32_t count = 0;
    for (const ConstantBufferLayout& layout : layouts)
        if (layout.kind == ConstantBufferLayout::KIND_CONSTANT_BUFFER)
            ++count;
    return count;
}

namespace
{
int32_t bindlessPosition(const std::vector<std::string>& names, const std::string& name)
{
    auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : int32_t(found - names.begin());
}

bool isStructuredBuffer(const QsTType* type)
{
    return type != nullptr && type->kind == QsTType::KIND_TEXTURE &&
           type->getDimension() == QsTType::TEXTURE_STRUCTURED_BUFFER;
}
} // namespace

bool ResourceCollector::collectResources(ShaderResourceList& list)
{
    uint32_t target = mContext.target;
    uint32_t dialect = targetDialect(target);
    if (isMetalTarget(target))
        for (const IrInterfaceEntry& parameter : mEntry.interface)
        {
            if ((parameter.qualifiers & QUALIFIER_DIRECTION_MASK) == QUALIFIER_DIRECTION_OUT || parameter.type == nullptr)
                continue;
            if (parameter.type->kind == QsTType::KIND_STRUCT && mContext.compiler != nullptr)
            {
                const QsTStruct* definition = mContext.compiler->getStruct(parameter.type);
                if (definition == nullptr)
                    continue;
                for (const QsTStructMember& member : definition->members)
                {
                    const SystemSemanticRow* row = findSystemSemantic(target, member.semantic);
                    if (row == nullptr || row->metalAttribute == 0)
                        continue;
                    ShaderResource resource;
                    resource.kind = SHADER_RESOURCE_SYSTEM_VALUE;
                    resource.name = member.name != nullptr ? member.name : "";
                    resource.type = member.type;
                    resource.typeText = QsTType::getTargetName(member.type, dialect, false).c_str();
                    resource.semantic = row;
                    list.push_back(resource);
                }
            }
            else if (parameter.type->isNumeric())
            {
                const SystemSemanticRow* row = findSystemSemantic(target, parameter.semantic);
                if (row == nullptr || row->metalAttribute == 0)
                    continue;
                ShaderResource resource;
                resource.kind = SHADER_RESOURCE_SYSTEM_VALUE;
                resource.name = parameter.name != nullptr ? parameter.name : "";
                resource.type = parameter.type;
                resource.typeText = QsTType::getTargetName(parameter.type, dialect, false).c_str();
                resource.semantic = row;
                list.push_back(resource);
            }
        }
    std::vector<std::string> seen;
    return mEntry.functions.empty() || collectBlock(*mEntry.functions[0], list, seen);
}

bool ResourceCollector::collectBlock(const IrFunction& block, ShaderResourceList& list, std::vector<std::string>& seen)
{
    for (const uint32_t* instruction : block.instructions)
    {
        uint32_t opcode = instruction[0];
        const uint32_t* sources = irSources(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        if ((opcode == IR_GLOBALREF || opcode == IR_LDSREF) && sourceCount > 0 && irIsValue(sources[0]))
        {
            const IrValue& constant = mEntry.getValue(sources[0]);
            if (constant.kind == IRV_NAME)
                continue; // a constant buffer
            const QsTType* declared = nullptr;
            if (irDestCount(instruction) > 0)
                if (const IrRegisterInfo* info = mEntry.registers.find(irDests(instruction)[0]))
                    declared = info->type;
            if (!collectGlobal(constant, declared, list, seen, opcode == IR_LDSREF))
                return false;
        }
        else if (opcode == IR_COND)
        {
            for (uint32_t s = 1; s <= 2 && s < sourceCount; ++s)
                if (const IrFunction* section = block.sectionAt(sources[s]))
                    if (!collectBlock(*section, list, seen))
                        return false;
        }
        else if (opcode == IR_LOOP && sourceCount > 1)
        {
            if (const IrFunction* body = block.sectionAt(sources[1]))
                if (!collectBlock(*body, list, seen))
                    return false;
        }
    }
    return true;
}

bool ResourceCollector::collectGlobal(const IrValue& constant, const QsTType* declaredType, ShaderResourceList& list,
                                      std::vector<std::string>& seen, bool isGroupShared)
{
    if (constant.kind != IRV_SYMBOL || constant.payload.symbol == nullptr)
        return true;
    const QsTSymbol* symbol = constant.payload.symbol;
    std::string name = symbol->name != nullptr ? symbol->name : "";
    if (std::find(seen.begin(), seen.end(), name) != seen.end())
        return true;
    seen.push_back(name);
    const QsTType* type = declaredType;
    if (type != nullptr && type->kind == QsTType::KIND_REFERENCE)
        type = type->element;
    int32_t arraySize = 0;
    if (type != nullptr && type->kind == QsTType::KIND_ARRAY)
    {
        arraySize = type->getArraySize() == 0 ? -1 : int32_t(type->getArraySize());
        type = type->element;
    }
    ShaderResource resource;
    if (type != nullptr && type->kind == QsTType::KIND_TEXTURE)
        resource.kind = type->isWritable() ? SHADER_RESOURCE_WRITABLE_TEXTURE : SHADER_RESOURCE_TEXTURE;
    else if (type != nullptr && type->kind == QsTType::KIND_SAMPLER)
    {
        if (arraySize == -1)
        {
            Log::getInstance().printError("Error: Unbound array for Sampler is not allowed. ('%s')\n", name.c_str());
            return false;
        }
        resource.kind = SHADER_RESOURCE_SAMPLER;
    }
    else if (isGroupShared)
    {
        if (arraySize == -1)
        {
            Log::getInstance().printError("Error: Unbound array for LDS variables is not allowed. ('%s')\n", name.c_str());
            return false;
        }
        resource.kind = SHADER_RESOURCE_GROUP_SHARED;
    }
    else
    {
        Log::getInstance().printError("Error: Cannot have non-LDS variables ('%s')\n", name.c_str());
        return false;
    }
    resource.name = name;
    resource.type = type;
    resource.typeText = type != nullptr ? QsTType::getTargetName(type, targetDialect(mContext.target), false).c_str() : "";
    resource.slot = 0;
    resource.arraySize = arraySize;
    if (symbol->isVariable())
        resource.qualifiers = static_cast<const QsTVariable*>(symbol)->type.qualifiers;
    list.push_back(resource);
    return true;
}

bool allocateBindingSlots(uint32_t target, ShaderResourceList* const* lists, uint32_t listCount,
                          uint32_t boundConstantBuffers, const std::vector<std::string>& bindlessNames)
{
    uint32_t t = target == SHADER_TARGET_VULKAN_HLSL ? boundConstantBuffers : 0;
    uint32_t u = 0;
    uint32_t s = 0;
    uint32_t b = isMetalTarget(target) ? boundConstantBuffers + 10 : 0;
    std::vector<std::pair<std::string, int32_t>> assigned;
    auto slotOf = [&](const std::string& name) -> const int32_t* {
        for (const auto& entry : assigned)
            if (entry.first == name)
                return &entry.second;
        return nullptr;
    };
    for (uint32_t l = 0; l < listCount; ++l)
        for (ShaderResource& resource : *lists[l])
        {
            if (slotOf(resource.name) != nullptr)
                continue;
            uint32_t* counter = nullptr;
            bool bindless = isBindlessResource(resource) &&
                            (resource.kind == SHADER_RESOURCE_TEXTURE || resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE);
            if (bindless)
            {
                // A name outside the global arrays has no space of its own: it stays at 0.
                int32_t position = bindlessPosition(bindlessNames, resource.name);
                int32_t slot = position < 0 ? 0 : position + (isMetalTarget(target) ? 5 : 0);
                assigned.emplace_back(resource.name, slot);
                continue;
            }
            switch (resource.kind)
            {
            case SHADER_RESOURCE_TEXTURE:
                counter = isMetalTarget(target) && isStructuredBuffer(resource.type) ? &b : &t;
                break;
            case SHADER_RESOURCE_WRITABLE_TEXTURE:
                if (isMetalTarget(target))
                    counter = isStructuredBuffer(resource.type) ? &b : &t;
                else
                    counter = target == SHADER_TARGET_VULKAN_HLSL ? &t : &u;
                break;
            case SHADER_RESOURCE_SAMPLER:
                counter = target == SHADER_TARGET_VULKAN_HLSL ? &t : &s;
                break;
            default:
                break;
            }
            if (counter == nullptr)
                continue;
            assigned.emplace_back(resource.name, int32_t(*counter));
            *counter += resource.arraySize > 0 ? uint32_t(resource.arraySize) : 1;
        }
    for (uint32_t l = 0; l < listCount; ++l)
        for (ShaderResource& resource : *lists[l])
            if (const int32_t* slot = slotOf(resource.name))
                resource.slot = *slot;
    if (target >= 1 && target <= 4 && t + u > 32)
        return false;
    if ((target == 5 || target == 6) && t > 32)
        return false;
    if (target != SHADER_TARGET_VULKAN_HLSL && s > 16)
        return false;
    return true;
}

void mergeResourceLists(ShaderResourceList& result, const ShaderResourceList* const* lists, uint32_t listCount)
{
    for (uint32_t l = 0; l < listCount; ++l)
        for (const ShaderResource& resource : *lists[l])
        {
            bool present = false;
            for (const ShaderResource& existing : result)
                present = present || (existing.name == resource.name && existing.kind == resource.kind);
            if (!present)
                result.push_back(resource);
        }
}

void writeRegisterDeclaration(CodeWriter& out, const ShaderResource& resource, bool pssl, bool resourceTable)
{
    if (resourceTable && resource.kind != SHADER_RESOURCE_GROUP_SHARED)
        return;
    std::string suffix;
    if (resource.arraySize == -1)
        suffix = "[]";
    else if (resource.arraySize > 0)
        suffix = "[" + std::to_string(resource.arraySize) + "]";
    std::string text;
    if (resource.kind != SHADER_RESOURCE_GROUP_SHARED)
        text = "uniform ";
    else
        text = pssl ? "thread_group_memory " : "groupshared ";
    if ((resource.qualifiers & QUALIFIER_GLOBALLYCOHERENT) != 0)
        text += "globallycoherent ";
    text += resource.typeText + " " + resource.name + suffix;
    const char* registerClass = resource.kind == SHADER_RESOURCE_TEXTURE            ? "t"
                                : resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE ? "u"
                                : resource.kind == SHADER_RESOURCE_SAMPLER          ? "s"
                                                                                    : nullptr;
    if (registerClass != nullptr)
    {
        if (resource.arraySize == -1)
            text += std::string(" : register(") + registerClass + "0, space" + std::to_string(resource.slot + 1) + ")";
        else
            text += std::string(" : register(") + registerClass + std::to_string(resource.slot) + ")";
    }
    out.print("%s;\n", text.c_str());
}

void writeVulkanDeclaration(CodeWriter& out, const ShaderResource& resource, const std::vector<std::string>& bindlessNames)
{
    int32_t binding = resource.slot;
    std::string suffix;
    if (resource.arraySize == -1)
        suffix = "[]";
    else if (resource.arraySize > 0)
        suffix = "[" + std::to_string(resource.arraySize) + "]";
    bool bindless = isBindlessResource(resource);
    if (bindless)
    {
        int32_t position = bindlessPosition(bindlessNames, resource.name);
        binding = position < 0 ? 0 : position;
        suffix = "[]";
    }
    std::string text = resource.kind != SHADER_RESOURCE_GROUP_SHARED ? "uniform " : "groupshared ";
    if ((resource.qualifiers & QUALIFIER_GLOBALLYCOHERENT) != 0)
        text += "globallycoherent ";
    bool plain2D = resource.type != nullptr && resource.type->kind == QsTType::KIND_TEXTURE &&
                   resource.type->getDimension() == QsTType::TEXTURE_2D && resource.arraySize == 0;
    if (resource.kind == SHADER_RESOURCE_TEXTURE && plain2D)
        text += std::string("[[vk::image_with_depth(\"") +
                (resource.type->depthKind != QsTType::DEPTH_KIND_COLOUR ? "yes" : "no") + "\")]] ";
    if (resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE && plain2D)
        text += "[[vk::image_format(\"unknown\")]] ";
    if (resource.kind == SHADER_RESOURCE_TEXTURE || resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE ||
        resource.kind == SHADER_RESOURCE_SAMPLER)
        text += "[[vk::binding(" + std::to_string(binding) + "," + (bindless ? "1" : "0") + ")]] ";
    text += resource.typeText + " " + resource.name + suffix;
    out.print("%s;\n", text.c_str());
}

void writeRootSignature(const std::vector<ConstantBufferLayout>& constantBuffers, CodeWriter& out,
                        const ShaderResourceList* const* lists, uint32_t listCount,
                        const std::vector<std::string>& bindlessNames)
{
    uint32_t srv = 0;
    uint32_t uav = 0;
    uint32_t samplers = 0;
    bool anyBindless = false;
    for (uint32_t l = 0; l < listCount; ++l)
        for (const ShaderResource& resource : *lists[l])
        {
            if (isBindlessResource(resource))
            {
                anyBindless = true;
                continue;
            }
            uint32_t end = uint32_t(resource.slot) + (resource.arraySize > 0 ? uint32_t(resource.arraySize) : 1);
            if (resource.kind == SHADER_RESOURCE_TEXTURE)
                srv = std::max(srv, end);
            else if (resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE)
                uav = std::max(uav, end);
            else if (resource.kind == SHADER_RESOURCE_SAMPLER)
                samplers = std::max(samplers, end);
        }
    out.print("#define RootSig \\\n");
    out.print("\"RootFlags(%s), \" \\\n", "ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT|DENY_HULL_SHADER_ROOT_ACCESS|"
                                         "DENY_DOMAIN_SHADER_ROOT_ACCESS|DENY_GEOMETRY_SHADER_ROOT_ACCESS");
    uint32_t buffer = 0;
    for (const ConstantBufferLayout& layout : constantBuffers)
        if (layout.kind == ConstantBufferLayout::KIND_CONSTANT_BUFFER)
            out.print("\"CBV(b%u), \" \\\n", buffer++);
    if (srv + uav != 0)
    {
        out.print("\"DescriptorTable( \" \\\n");
        if (srv > 0)
            out.print("    \" SRV(t0, numDescriptors = %u, flags = DESCRIPTORS_VOLATILE) \" \\\n", srv);
        if (uav > 0)
            out.print("    \"%cUAV(u0, numDescriptors = %u, flags = DESCRIPTORS_VOLATILE) \" \\\n", srv > 0 ? ',' : ' ',
                      uav);
        out.print("\"), \" \\\n");
    }
    if (samplers > 0)
        out.print("\"DescriptorTable(Sampler(s0, numDescriptors = %u, flags = DESCRIPTORS_VOLATILE)), \" \\\n",
                  samplers);
    if (anyBindless)
    {
        ShaderResourceList merged;
        mergeResourceLists(merged, lists, listCount);
        for (const std::string& name : bindlessNames)
            for (const ShaderResource& resource : merged)
                if (resource.name == name && isBindlessResource(resource))
                {
                    out.print("\"DescriptorTable(SRV(t0, space=%u, numDescriptors = unbounded, flags = "
                              "DESCRIPTORS_VOLATILE)), \" \\\n",
                              uint32_t(resource.slot + 1));
                    break;
                }
    }
    out.print("/* end of macro */\n");
}

void writeResourceTable(const std::vector<ConstantBufferLayout>& constantBuffers, CodeWriter& out,
                        const ShaderResourceList& list)
{
    auto arraySuffix = [](const ShaderResource& resource) {
        return resource.arraySize > 0 ? "[" + std::to_string(resource.arraySize) + "]" : std::string();
    };
    out.print("struct SrtResources\n{\n");
    for (const ShaderResource& resource : list)
        if (resource.kind == SHADER_RESOURCE_TEXTURE && !isBindlessResource(resource))
            out.print("    %s m_texture_%s%s;\n", resource.typeText.c_str(), resource.name.c_str(),
                      arraySuffix(resource).c_str());
    for (const ShaderResource& resource : list)
        if (resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE && !isBindlessResource(resource))
            out.print("    %s m_rwtexture_%s%s;\n", resource.typeText.c_str(), resource.name.c_str(),
                      arraySuffix(resource).c_str());
    for (const ShaderResource& resource : list)
        if (isBindlessResource(resource))
            out.print("    RegularBuffer<sce::Agc::Core::ResourceDescriptor> m_bindlessArray_%s;\n",
                      resource.name.c_str());
    for (const ShaderResource& resource : list)
        if (resource.kind == SHADER_RESOURCE_SAMPLER)
            out.print("    %s m_sampler_%s%s;\n", resource.typeText.c_str(), resource.name.c_str(),
                      arraySuffix(resource).c_str());
    out.print("};\n\n");
    out.print("struct SRT\n{\n");
    out.print("    SrtResources* m_pSrtResources;\n");
    for (const ConstantBufferLayout& layout : constantBuffers)
        if (layout.kind == ConstantBufferLayout::KIND_CONSTANT_BUFFER)
            out.print("    %s* m_p%s;\n", layout.name.c_str(), layout.name.c_str());
    out.print("};\n\n");
    out.print("const SRT* g_pSRT : S_SRT_DATA;\n\n");
}
