// The Metal-facing entry: "_main" with the binding attributes, calling the written entry with its
// constant buffers, resources and system values.
#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"

bool parseMetalScalarType(const char* text, std::string& base, uint32_t& count)
{
    static const char* const BASES[] = {"uint", "int", "bool", "float"};
    if (text == nullptr)
        return false;
    for (const char* candidate : BASES)
    {
        size_t length = std::strlen(candidate);
        if (std::strncmp(text, candidate, length) != 0)
            continue;
        const char* rest = text + length;
        if (rest[0] == '\0')
        {
            base = candidate;
            count = 0;
            return true;
        }
        if (rest[0] >= '0' && rest[0] <= '9' && rest[1] == '\0')
        {
            base = candidate;
            count = uint32_t(rest[0] - '0');
            return true;
        }
        return false;
    }
    return false;
}

bool writeMetalCast(std::string& out, const char* from, const char* to, const char* expression)
{
    if (std::strcmp(from, to) == 0)
    {
        out += expression;
        return true;
    }
    std::string fromBase;
    std::string toBase;
    uint32_t n = 0;
    uint32_t m = 0;
    if (!parseMetalScalarType(from, fromBase, n) || !parseMetalScalarType(to, toBase, m))
        return false;
    bool fromInteger = fromBase == "int" || fromBase == "uint";
    bool toInteger = toBase == "int" || toBase == "uint";
    if (fromInteger ? !toInteger : fromBase != toBase)
        return false;
    bool same = fromBase == toBase;
    std::string e = expression;
    const char* letters = "xyzw";
    if (n > 0 && m == 0)
        out += same ? e + ".x" : std::string(to) + "(" + e + ".x)";
    else if (n > 0 && n < m)
    {
        out += std::string(to) + "(";
        for (uint32_t k = 0; k < m; ++k)
        {
            if (k > 0)
                out += ", ";
            out += k < n ? e + "." + letters[k & 3] : std::string("0");
        }
        out += ")";
    }
    else if (n >= m && m > 0)
    {
        if (same)
            out += e + "." + std::string(letters, m > 4 ? 4 : m);
        else
        {
            out += std::string(to) + "(";
            for (uint32_t k = 0; k < m; ++k)
                out += (k > 0 ? ", " : "") + e + "." + letters[k & 3];
            out += ")";
        }
    }
    else if (n == 0 && m > 0)
    {
        out += std::string(to) + "(" + e;
        for (uint32_t k = 1; k < m; ++k)
            out += ", 0";
        out += ")";
    }
    else
        out += same ? e : std::string(to) + "(" + e + ")";
    return true;
}

void ShaderCodeWriter::writeMetalResourceParameters(CodeWriter& out, const ShaderResourceList& resources, bool bindings,
                                                    bool leadingComma)
{
    std::string text;
    bool any = leadingComma;
    auto separate = [&]() {
        if (any)
            text += ",";
        any = true;
    };
    int32_t bufferIndex = 10;
    for (const ConstantBufferLayout& layout : getConstantBuffers())
    {
        if (layout.kind != ConstantBufferLayout::KIND_CONSTANT_BUFFER)
            continue;
        separate();
        text += "\n    constant CB_" + layout.name + "& " + layout.name;
        if (bindings)
            text += " [[buffer(" + std::to_string(bufferIndex++) + ")]]";
    }
    for (const ShaderResource& resource : resources)
    {
        if (bindings && resource.kind == SHADER_RESOURCE_GROUP_SHARED)
            continue;
        bool structured = resource.type != nullptr && resource.type->kind == QsTType::KIND_TEXTURE &&
                          resource.type->getDimension() == QsTType::TEXTURE_STRUCTURED_BUFFER;
        bool bindless = isBindlessResource(resource);
        std::string attribute;
        if (bindings)
        {
            std::string slot = std::to_string(resource.slot);
            if (resource.kind == SHADER_RESOURCE_SYSTEM_VALUE)
                attribute = std::string(" [[") + (resource.semantic != nullptr ? resource.semantic->semantic : "") + "]]";
            else if (structured || bindless)
                attribute = " [[buffer(" + slot + ")]]";
            else if (resource.kind == SHADER_RESOURCE_SAMPLER)
                attribute = " [[sampler(" + slot + ")]]";
            else
                attribute = " [[texture(" + slot + ")]]";
        }
        std::string type = resource.typeText;
        if (bindings && resource.kind == SHADER_RESOURCE_SYSTEM_VALUE && resource.semantic != nullptr &&
            resource.semantic->type[0] != '\0')
            type = resource.semantic->type;
        if (resource.arraySize > 0)
            type = "array<" + type + ", " + std::to_string(resource.arraySize) + ">";
        separate();
        if (bindless)
            text += "\n    constant " + resource.name + "* METAL_ARGBUFFER_" + resource.name + attribute;
        else if (structured)
            text += std::string("\n    ") + (resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE ? "" : "const ") +
                    "device " + type + " " + (resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE ? "METAL_RWBUFFER_"
                                                                                                : "METAL_BUFFER_") +
                    resource.name + attribute;
        else if (resource.kind == SHADER_RESOURCE_GROUP_SHARED)
            text += "\n    threadgroup " + type + "& " + resource.name;
        else
            text += "\n    " + type + " " + (resource.kind == SHADER_RESOURCE_SYSTEM_VALUE ? "SysVar_" : "") +
                    resource.name + attribute;
    }
    if (mStage == SHADER_STAGE_COMPUTE)
    {
        separate();
        text += "\n    uint SysVar_subGroupSize [[threads_per_simdgroup]]";
        separate();
        text += "\n    uint SysVar_subGroupInvocation [[thread_index_in_simdgroup]]";
    }
    out.getBuffer().append(text);
}

void ShaderCodeWriter::writeMetalEntryWrapper(CodeWriter& out, const ShaderResourceList& resources)
{
    const IrProgram& entry = *mEntry;
    QislCompiler* compiler = mContext.compiler;
    const IrInterfaceEntry* input = nullptr;
    const IrInterfaceEntry* output = nullptr;
    for (const IrInterfaceEntry& parameter : entry.interface)
    {
        uint32_t direction = parameter.qualifiers & QUALIFIER_DIRECTION_MASK;
        if (direction == QUALIFIER_DIRECTION_OUT)
            output = &parameter;
        else if (direction != QUALIFIER_DIRECTION_INOUT && parameter.type != nullptr &&
                 parameter.type->kind == QsTType::KIND_STRUCT)
            input = &parameter;
    }
    // What Metal delivers with the stage-input attribute: the last struct member of the input, or
    // the input itself.
    const QsTStructMember* delivered = nullptr;
    if (input != nullptr && compiler != nullptr)
        if (const QsTStruct* definition = compiler->getStruct(input->type))
            for (const QsTStructMember& member : definition->members)
                if (member.type != nullptr && member.type->kind == QsTType::KIND_STRUCT)
                    delivered = &member;
    std::string returnType = output != nullptr ? typeName(output->type) : "void";
    if (mStage == SHADER_STAGE_FRAGMENT)
        returnType = "QSSC_FS_OUTPUT";
    bool hasResult = output != nullptr || mStage == SHADER_STAGE_FRAGMENT;

    std::string text;
    CodeWriter parameters;
    if (mStage == SHADER_STAGE_COMPUTE)
    {
        writeMetalResourceParameters(parameters, resources, true, false);
        std::string list;
        parameters.getBuffer().moveToString(list);
        text += "kernel void _main(" + list + ")\n{\n";
        for (const ShaderResource& resource : resources)
            if (resource.kind == SHADER_RESOURCE_GROUP_SHARED)
            {
                if (resource.arraySize > 0)
                    text += "    threadgroup array<" + resource.typeText + ", " + std::to_string(resource.arraySize) +
                            "> " + resource.name + ";\n";
                else
                    text += "    threadgroup " + resource.typeText + " " + resource.name + ";\n";
            }
        text += std::string("    ") + entry.name + "(";
    }
    else
    {
        const char* inputName = input != nullptr && input->name != nullptr ? input->name : "";
        std::string deliveredType = delivered != nullptr ? typeName(delivered->type)
                                                         : (input != nullptr ? typeName(input->type) : "void");
        std::string deliveredName = delivered != nullptr ? delivered->name : inputName;
        writeMetalResourceParameters(parameters, resources, true, true);
        std::string list;
        parameters.getBuffer().moveToString(list);
        text += std::string(mStage == SHADER_STAGE_VERTEX ? "vertex" : "fragment") + " " + returnType + " _main(" +
                deliveredType + " " + deliveredName + " [[stage_in]]" + list + ")\n{\n";
        if (delivered != nullptr)
        {
            text += "    " + typeName(input->type) + " " + inputName + ";\n";
            text += std::string("    ") + inputName + "." + delivered->name + " = " + delivered->name + ";\n";
        }
        text += std::string("    ") + (hasResult ? "return " : "") + entry.name + "(" + inputName;
    }
    bool first = mStage == SHADER_STAGE_COMPUTE;
    auto argument = [&](const std::string& value) {
        text += (first ? "" : ",") + std::string("\n    ") + value;
        first = false;
    };
    for (const ConstantBufferLayout& layout : getConstantBuffers())
        if (layout.kind == ConstantBufferLayout::KIND_CONSTANT_BUFFER)
            argument(layout.name);
    for (const ShaderResource& resource : resources)
    {
        bool structured = resource.type != nullptr && resource.type->kind == QsTType::KIND_TEXTURE &&
                          resource.type->getDimension() == QsTType::TEXTURE_STRUCTURED_BUFFER;
        std::string value;
        if (structured)
            value = (resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE ? "METAL_RWBUFFER_" : "METAL_BUFFER_") +
                    resource.name;
        else if (isBindlessResource(resource))
            value = "METAL_ARGBUFFER_" + resource.name;
        else if (resource.kind == SHADER_RESOURCE_SYSTEM_VALUE)
            value = "SysVar_" + resource.name;
        else
            value = resource.name;
        if (resource.kind == SHADER_RESOURCE_SYSTEM_VALUE && resource.semantic != nullptr &&
            resource.semantic->type[0] != '\0')
        {
            std::string cast;
            if (writeMetalCast(cast, resource.semantic->type, resource.typeText.c_str(), value.c_str()))
                value = cast;
            else
                value = "/* WARNING: writeMetalCast did not work here */" + value;
        }
        argument(value);
    }
    if (mStage == SHADER_STAGE_COMPUTE)
    {
        argument("SysVar_subGroupSize");
        argument("SysVar_subGroupInvocation");
    }
    text += ");\n}\n\n";
    out.getBuffer().append(text);
}
