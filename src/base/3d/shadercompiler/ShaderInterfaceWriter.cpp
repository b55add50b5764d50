#include "base/3d/shadercompiler/ShaderInterfaceWriter.h"

#include <cstring>

#include "base/3d/shader/InterpolatorPacking.h"
#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"

namespace shader_interface_writer_detail
{
// The vertex attributes; the position is the attribute index and the bit in the attribute mask.
const char* const ATTRIBUTES[11] = {
    "QS_ATTR_POSITION",  "QS_ATTR_BLENDWEIGHT", "QS_ATTR_NORMAL",    "QS_ATTR_COLOR0",
    "QS_ATTR_BLENDINDICES", "QS_ATTR_TEXCOORD0", "QS_ATTR_TEXCOORD1", "QS_ATTR_TEXCOORD2",
    "QS_ATTR_TEXCOORD3", "QS_ATTR_TANGENT",     "QS_ATTR_SBOFFSET",
};
constexpr uint32_t ATTRIBUTE_COUNT = 11;

std::string interpolationModifiers(uint32_t qualifiers, uint32_t target)
{
    static const char* const HLSL[3] = {"nointerpolation ", "noperspective ", "centroid "};
    static const char* const PSSL[3] = {"nointerp ", "nopersp ", "centroid "};
    const char* const* words = isHlslTarget(target) ? HLSL : (isPsslTarget(target) ? PSSL : nullptr);
    std::string text;
    if (words == nullptr)
        return text;
    const uint32_t bits[3] = {QUALIFIER_NOINTERP, QUALIFIER_NOPERSP, QUALIFIER_CENTROID};
    for (uint32_t i = 0; i < 3; ++i)
        if ((qualifiers & bits[i]) != 0)
            text += words[i];
    return text;
}

// What a member's semantic becomes on the target.
struct MemberSemantic
{
    std::string text;     // semantic text; empty for none
    std::string prefix;   // "precise " or the Vulkan location attribute
    std::string override; // type written instead of the member's own
    bool dropped = false; // a Metal system value, passed to the entry on its own
};

MemberSemantic memberSemantic(const char* semantic, uint32_t target, uint32_t& attributeMask)
{
    MemberSemantic result;
    if (semantic == nullptr)
        return result;
    bool metal = isMetalTarget(target);
    if (std::strncmp(semantic, "QS_ATTR_", 8) == 0)
    {
        uint32_t index = 0;
        while (index < ATTRIBUTE_COUNT && std::strcmp(ATTRIBUTES[index], semantic) != 0)
            ++index;
        bool known = index < ATTRIBUTE_COUNT;
        if (known)
            attributeMask |= 1u << index;
        else
            index = target == SHADER_TARGET_VULKAN_HLSL ? ATTRIBUTE_COUNT : 0;
        if (metal)
        {
            result.text = "[[ attribute(" + std::to_string(index) + ") ]]";
            return result;
        }
        if (std::strcmp(semantic, "QS_ATTR_SBOFFSET") == 0)
            result.text = "TEXCOORD4";
        else if (std::strcmp(semantic, "QS_ATTR_BLENDWEIGHT") == 0)
            result.text = isPsslTarget(target) ? "BLENDWEIGHTS" : "BLENDWEIGHT";
        else
            result.text = semantic + 8;
        if (target == SHADER_TARGET_VULKAN_HLSL)
            result.prefix = "[[vk::location(" + std::to_string(index) + ")]] ";
        return result;
    }
    const SystemSemanticRow* row = findSystemSemantic(target, semantic);
    if (row == nullptr)
        return result;
    result.override = row->type;
    if (metal)
    {
        if (row->metalAttribute != 0)
        {
            result.dropped = true;
            return result;
        }
        result.text = std::string("[[ ") + row->semantic + " ]]";
        if (std::strcmp(row->semantic, "position") == 0)
            result.text += "[[ invariant ]]";
        return result;
    }
    result.text = row->semantic;
    if (isHlslTarget(target) && std::strcmp(semantic, "QS_OUT_POSITION") == 0)
        result.prefix = "precise ";
    return result;
}

std::string slotTypeName(QislCompiler& store, uint32_t base, uint32_t components, uint32_t dialect)
{
    std::string text = QsTType::getTargetName(store.getScalarType(base), dialect, false).c_str();
    if (components > 1)
        text += std::to_string(components);
    return text;
}

void writeStructMember(const QsTStruct& definition, uint32_t index, QislCompiler& store, uint32_t target,
                       CodeWriter& out, uint32_t& attributeMask)
{
    const QsTStructMember& member = definition.members[index];
    uint32_t dialect = targetDialect(target);
    bool metal = isMetalTarget(target);
    const char* name = member.name != nullptr ? member.name : "";
    MemberSemantic semantic = memberSemantic(member.semantic, target, attributeMask);
    if (semantic.dropped)
        return;
    std::string modifiers = interpolationModifiers(member.qualifiers, target);
    std::string declaration = QsTType::getTargetDeclaration(member.type, name, dialect).c_str();
    const InterpolatorPlacement* placement = nullptr;
    for (const InterpolatorPlacement& candidate : definition.getVaryingPacking())
        if (candidate.entryIndex == index)
            placement = &candidate;
    if (placement != nullptr)
    {
        if (placement->leader != nullptr)
            return;
        uint32_t slot = placement->registerIndex;
        if (placement->componentCount != 0)
        {
            std::string type = slotTypeName(store, placement->baseKind, placement->componentCount, dialect);
            if (metal)
                out.print("%s%s texcoord%u %s;\n", modifiers.c_str(), type.c_str(), slot, semantic.text.c_str());
            else
                out.print("%s%s%s texcoord%u : TEXCOORD%u;\n", semantic.prefix.c_str(), modifiers.c_str(),
                          type.c_str(), slot, slot);
        }
        else if (metal)
            out.print("%s%s %s;\n", modifiers.c_str(), declaration.c_str(), semantic.text.c_str());
        else
            out.print("%s%s%s : TEXCOORD%u;\n", semantic.prefix.c_str(), modifiers.c_str(), declaration.c_str(), slot);
        return;
    }
    if (!semantic.override.empty())
    {
        if (metal)
            out.print("%s%s %s %s;\n", modifiers.c_str(), semantic.override.c_str(), name, semantic.text.c_str());
        else if (!semantic.text.empty())
            out.print("%s%s%s %s : %s;\n", modifiers.c_str(), semantic.prefix.c_str(), semantic.override.c_str(), name,
                      semantic.text.c_str());
        else
            out.print("%s%s %s;\n", modifiers.c_str(), semantic.override.c_str(), name);
        return;
    }
    if (metal)
        out.print("%s%s %s;\n", modifiers.c_str(), declaration.c_str(), semantic.text.c_str());
    else if (!semantic.text.empty())
        out.print("%s%s%s : %s;\n", modifiers.c_str(), semantic.prefix.c_str(), declaration.c_str(),
                  semantic.text.c_str());
    else
        out.print("%s%s;\n", modifiers.c_str(), declaration.c_str());
}

const char* typeWord(uint8_t type)
{
    return type == 0 ? "int" : (type == 1 ? "uint" : "float");
}

std::string joinTerms(const std::vector<AddressTerm>& terms, uint32_t unit, bool lowOnly)
{
    std::string sum;
    for (const AddressTerm& term : terms)
    {
        if (lowOnly && term.scale >= 4)
            continue;
        std::string text;
        if (term.text.empty())
            text = std::to_string(unit != 0 ? term.value * term.scale / unit : 0);
        else if (term.scale == unit)
            text = "(" + term.text + ")";
        else
            text = "((" + term.text + ") * " + std::to_string(unit != 0 ? term.scale / unit : 0) + ")";
        if (!term.comment.empty())
            text += " /*" + term.comment + "*/";
        if (!sum.empty())
            sum += " + ";
        sum += text;
    }
    return sum;
}
} // namespace shader_interface_writer_detail

void writeInterfaceStructs(const QislTargetContext& context, CodeWriter& out, uint32_t& attributeMask)
{
    using namespace shader_interface_writer_detail;
    attributeMask = 0;
    QislCompiler* store = context.compiler;
    if (store == nullptr)
        return;
    for (uint32_t i = 0; i < store->getStructCount(); ++i)
    {
        const QsTType* structType = store->getStructTypeAt(i);
        QsTStruct* view = store->getStruct(structType);
        // Generic structs have no target form; only their instances are written.
        if (view == nullptr || view->isConstantBuffer != 0 || view->isDereferenced != 0 ||
            view->isResourceElement != 0 || view->isGeneric != 0)
            continue;
        // The packing is rebuilt here, on this compile's own copy of a shared library struct.
        QsTStruct* definition = store->getOwnStruct(structType);
        std::vector<InterpolatorPlacement> packing =
            packInterpolators(definition->members.data(), definition->getMemberCount());
        definition->setVaryingPacking(std::move(packing));
        out.print("struct %s\n{\n", definition->name.c_str());
        out.indent(4);
        for (uint32_t m = 0; m < definition->getMemberCount(); ++m)
            writeStructMember(*definition, m, *store, context.target, out, attributeMask);
        out.indent(-4);
        out.print("};\n\n");
    }
}

void writeConstantBuffers(uint32_t target, CodeWriter& out, const std::vector<ConstantBufferLayout>& layouts)
{
    uint32_t bound = 0;
    for (const ConstantBufferLayout& layout : layouts)
    {
        const char* name = layout.name.c_str();
        if (layout.kind == ConstantBufferLayout::KIND_REFERENCED_STRUCT)
        {
            out.print("/*__implicit_struct %s\n{\n", name);
            writeLayoutMembers(layout, out, target);
            out.print("};*/\n\n");
            continue;
        }
        if (layout.kind == ConstantBufferLayout::KIND_STRUCTURED_ELEMENT)
        {
            out.print("struct %s\n{\n", name);
            writeLayoutMembers(layout, out, target);
            out.print("};\n\n");
            continue;
        }
        bool written = true;
        switch (target)
        {
        case SHADER_TARGET_HLSL_DX11:
        case SHADER_TARGET_HLSL_DX12:
            out.print("cbuffer %s : register(b%u)\n{\n", name, bound);
            break;
        case SHADER_TARGET_PSSL_PS4:
            out.print("ConstantBuffer %s : register(b%u)\n{\n", name, bound);
            break;
        case SHADER_TARGET_PSSL_PS5:
            out.print("struct %s\n{\n", name);
            break;
        case SHADER_TARGET_METAL:
            out.print("struct CB_%s\n{\n", name);
            break;
        case SHADER_TARGET_VULKAN_HLSL:
            out.print("[[vk::binding(%u, 0)]] cbuffer %s\n{\n", bound, name);
            break;
        default:
            written = false;
            break;
        }
        if (written)
        {
            writeLayoutMembers(layout, out, target);
            out.print("};\n\n");
        }
        ++bound;
    }
}

void writeLayoutMembers(const ConstantBufferLayout& layout, CodeWriter& out, uint32_t target)
{
    using namespace shader_interface_writer_detail;
    bool metal = isMetalTarget(target);
    bool padded = target == SHADER_TARGET_PSSL_PS5 || metal;
    uint32_t padding = 1;
    for (size_t i = 0; i < layout.members.size(); ++i)
    {
        const ConstantBufferMember& member = layout.members[i];
        std::string suffix;
        if (member.isArray != 0)
            suffix = member.arraySize == 0 ? "[]" : "[" + std::to_string(member.arraySize) + "]";
        std::string comment = " // offset " + std::to_string(uint32_t(member.offset) * 4) + "B";
        const char* word = typeWord(member.type);
        const char* name = member.name.c_str();
        if (member.rows != 0)
            out.print(metal ? "    %s%dx%d %s%s%s;%s\n" : "    row_major %s%dx%d %s%s%s;%s\n", word, int(member.rows),
                      int(member.columns), "", name, suffix.c_str(), comment.c_str());
        else if (member.columns > 1)
        {
            if (padded && i > 0 && layout.members[i - 1].columns == 3)
                out.print("    %s QS_STRUCT_PADDING_MEMBER%u;\n", word, padding++);
            out.print(metal && member.columns == 3 ? "    packed_%s%d %s%s%s;%s\n" : "    %s%d %s%s%s;%s\n", word,
                      int(member.columns), "", name, suffix.c_str(), comment.c_str());
        }
        else
            out.print("    %s %s%s%s;%s\n", word, "", name, suffix.c_str(), comment.c_str());
    }
}

std::string writeBufferAddress(uint32_t target, const std::string& buffer, std::vector<AddressTerm>& terms,
                               bool singleComponent)
{
    using namespace shader_interface_writer_detail;
    uint32_t unit = 4;
    for (AddressTerm& term : terms)
    {
        if (term.text.empty())
            while (term.scale != 0 && term.scale < unit && term.value % 2 == 0)
            {
                term.value /= 2;
                term.scale *= 2;
            }
        if (term.scale < unit)
            unit = term.scale;
    }
    if (unit == 2)
        unit = 1;
    // A scale of 0 would divide by zero; such a term addresses single components.
    if (unit == 0)
        unit = 1;
    std::string full = joinTerms(terms, unit, false);
    bool hlsl = target == SHADER_TARGET_HLSL_DX11 || target == SHADER_TARGET_HLSL_DX12 ||
                target == SHADER_TARGET_VULKAN_HLSL;
    bool indexed = isPsslTarget(target) || isMetalTarget(target);
    if (unit == 4)
    {
        std::string text = hlsl      ? "(" + buffer + ").Load(" + full + ")"
                           : indexed ? "(" + buffer + ")[" + full + "]"
                                     : "structBufferFetch(" + buffer + ", " + full + ")";
        return singleComponent ? text + ".x" : text;
    }
    std::string low = joinTerms(terms, unit, true);
    if (hlsl)
        return "(" + buffer + ").Load((" + full + ") >> 2)[(" + low + ") & 3]";
    if (indexed)
        return "(" + buffer + ")[(" + full + ") >> 2][(" + low + ") & 3]";
    return "structBufferFetch(" + buffer + ", (" + full + ") >> 2)[(" + low + ") & 3]";
}

std::string writeBufferRead(uint32_t target, const std::string& buffer, std::vector<AddressTerm>& terms,
                            const ConstantBufferMember& member)
{
    static const char LETTERS[] = "xyzw";
    if (member.rows != 0)
    {
        std::string text = "float" + std::to_string(member.rows) + "x" + std::to_string(member.columns) + "(";
        terms.push_back(AddressTerm{"", 0, 4, ""});
        size_t row = terms.size() - 1;
        for (uint32_t r = 0; r < member.rows; ++r)
        {
            terms[row].value = r;
            terms[row].scale = 4;
            if (r > 0)
                text += ", ";
            text += writeBufferAddress(target, buffer, terms, false) + "." +
                    std::string(LETTERS, member.columns < 4 ? member.columns : 4);
        }
        return text + ")";
    }
    uint32_t remainder = 0;
    bool runtimeComponent = false;
    for (AddressTerm& term : terms)
    {
        if (!term.text.empty())
        {
            if (term.scale < 4)
            {
                runtimeComponent = true;
                break;
            }
            continue;
        }
        uint32_t components = term.value * term.scale;
        term.value = components / 4;
        term.scale = 4;
        remainder += components % 4;
    }
    if (runtimeComponent)
    {
        if (remainder != 0)
            terms.push_back(AddressTerm{"", remainder, 1, ""});
        return writeBufferAddress(target, buffer, terms, true);
    }
    if (remainder >= 4)
    {
        terms.push_back(AddressTerm{"", remainder / 4, 4, ""});
        remainder %= 4;
    }
    std::string text = writeBufferAddress(target, buffer, terms, false);
    uint32_t columns = member.columns == 0 ? 1 : member.columns;
    if (columns < 4)
        text += "." + std::string(LETTERS + remainder, remainder + columns <= 4 ? columns : 4 - remainder);
    return text;
}
