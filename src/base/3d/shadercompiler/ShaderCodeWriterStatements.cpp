// The block writer: statements, operands, operators and calls of a finalised program, and the
// header and closing of the function it belongs to.
#include <cstdio>
#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTStruct.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shadercompiler/IrInterpreter.h"
#include "base/3d/shadercompiler/ShaderCodeWriter.h"
#include "base/misc/Log.h"

namespace
{
struct StatementReplacement
{
    const char* name;
    uint32_t argumentCount;
    const char* pattern;
};

const StatementReplacement HLSL_CALL_REPLACEMENTS[] = {
    {"atomicAddUint", 3, "InterlockedAdd(%0[%1], %2)"}, {"atomicAddInt", 3, "InterlockedAdd(%0[%1], %2)"},
    {"atomicOrUint", 3, "InterlockedOr(%0[%1], %2)"},   {"atomicOrInt", 3, "InterlockedOr(%0[%1], %2)"},
    {"atomicMaxUint", 3, "InterlockedMax(%0[%1], %2)"}, {"atomicMaxInt", 3, "InterlockedMax(%0[%1], %2)"},
    {"atomicMinUint", 3, "InterlockedMin(%0[%1], %2)"}, {"atomicMinInt", 3, "InterlockedMin(%0[%1], %2)"},
    {"ddx", 1, "ddx_fine(%0)"},                         {"ddy", 1, "ddy_fine(%0)"},
    // Element access of structured buffers is written in place, as on Metal: HLSL compilers for
    // Vulkan refuse a writable structured buffer passed to a function.
    {"structBufferFetch", 2, "%0[%1]"},                 {"structBufferWrite", 3, "%0[%1] = %2"},
};

const StatementReplacement PSSL_CALL_REPLACEMENTS[] = {
    {"atomicAddUint", 3, "AtomicAdd(%0[%1], %2)"}, {"atomicAddInt", 3, "AtomicAdd(%0[%1], %2)"},
    {"atomicOrUint", 3, "AtomicOr(%0[%1], %2)"},   {"atomicOrInt", 3, "AtomicOr(%0[%1], %2)"},
    {"atomicMaxUint", 3, "AtomicMax(%0[%1], %2)"}, {"atomicMaxInt", 3, "AtomicMax(%0[%1], %2)"},
    {"atomicMinUint", 3, "AtomicMin(%0[%1], %2)"}, {"atomicMinInt", 3, "AtomicMin(%0[%1], %2)"},
    {"ddx", 1, "ddx_fine(%0)"},                    {"ddy", 1, "ddy_fine(%0)"},
};

const StatementReplacement METAL_CALL_REPLACEMENTS[] = {
    {"structBufferFetch", 2, "%0[%1]"},
    {"structBufferWrite", 3, "%0[%1] = %2"},
    {"atomicAddUint", 3, "atomic_fetch_add_explicit((threadgroup atomic_uint *)&%0[%1], %2, memory_order_relaxed)"},
    {"atomicAddInt", 3, "atomic_fetch_add_explicit((threadgroup atomic_int *)&%0[%1], %2, memory_order_relaxed)"},
    {"atomicOrUint", 3, "atomic_fetch_or_explicit((threadgroup atomic_uint *)&%0[%1], %2, memory_order_relaxed)"},
    {"atomicOrInt", 3, "atomic_fetch_or_explicit((threadgroup atomic_int *)&%0[%1], %2, memory_order_relaxed)"},
    {"atomicMaxUint", 3, "atomic_fetch_max_explicit((threadgroup atomic_uint *)&%0[%1], %2, memory_order_relaxed)"},
    {"atomicMaxInt", 3, "atomic_fetch_max_explicit((threadgroup atomic_int *)&%0[%1], %2, memory_order_relaxed)"},
    {"atomicMinUint", 3, "atomic_fetch_min_explicit((threadgroup atomic_uint *)&%0[%1], %2, memory_order_relaxed)"},
    {"atomicMinInt", 3, "atomic_fetch_min_explicit((threadgroup atomic_int *)&%0[%1], %2, memory_order_relaxed)"},
    {"ddx", 1, "dfdx(%0)"},
    {"ddy", 1, "dfdy(%0)"},
    {"getSubGroupSize", 0, "SysVar_subGroupSize"},
    {"getSubGroupInvocation", 0, "SysVar_subGroupInvocation"},
};

const StatementReplacement* findCallReplacement(uint32_t target, const char* name)
{
    const StatementReplacement* table = nullptr;
    size_t count = 0;
    if (isHlslTarget(target))
    {
        table = HLSL_CALL_REPLACEMENTS;
        count = sizeof(HLSL_CALL_REPLACEMENTS) / sizeof(HLSL_CALL_REPLACEMENTS[0]);
    }
    else if (isPsslTarget(target))
    {
        table = PSSL_CALL_REPLACEMENTS;
        count = sizeof(PSSL_CALL_REPLACEMENTS) / sizeof(PSSL_CALL_REPLACEMENTS[0]);
    }
    else if (isMetalTarget(target))
    {
        table = METAL_CALL_REPLACEMENTS;
        count = sizeof(METAL_CALL_REPLACEMENTS) / sizeof(METAL_CALL_REPLACEMENTS[0]);
    }
    for (size_t i = 0; i < count; ++i)
        if (std::strcmp(table[i].name, name) == 0)
            return &table[i];
    return nullptr;
}

struct IntrinsicName
{
    uint32_t opcode;
    const char* name;
    uint32_t argumentCount;
};

const IntrinsicName STATEMENT_INTRINSICS[] = {
    {IR_MIN, "min", 2},
    {IR_MAX, "max", 2},
    {IR_SATURATE, "saturate", 1},
    {IR_CLAMP, "clamp", 3},
    {IR_FLOOR, "floor", 1},
    {IR_CEIL, "ceil", 1},
    {IR_ROUND, "round", 1},
    {IR_RADIANS, "radians", 1},
    {IR_DEGREES, "degrees", 1},
    {IR_SIN, "sin", 1},
    {IR_COS, "cos", 1},
    {IR_TAN, "tan", 1},
    {IR_ASIN, "asin", 1},
    {IR_ACOS, "acos", 1},
    {IR_ATAN, "atan", 1},
    {IR_ATAN2, "atan2", 2},
    {IR_POW, "pow", 2},
    {IR_EXP, "exp", 1},
    {IR_LOG, "log", 1},
    {IR_EXP2, "exp2", 1},
    {IR_LOG2, "log2", 1},
    {IR_LOG10, "log10", 1},
    {IR_SQRT, "sqrt", 1},
    {IR_RSQRT, "rsqrt", 1},
    {IR_ABS, "abs", 1},
    {IR_SIGN, "sign", 1},
    {IR_FRAC, "frac", 1},
    {IR_TRUNC, "trunc", 1},
    {IR_MODf, "fmod", 2},
    {IR_MODh, "fmod", 2},
    {IR_FMOD, "fmod", 2},
    {IR_INTBITSTOFLOAT, "intBitsToFloat", 1},
    {IR_UINTBITSTOFLOAT, "uintBitsToFloat", 1},
    {IR_FLOATBITSTOINT, "floatBitsToInt", 1},
    {IR_FLOATBITSTOUINT, "floatBitsToUint", 1},
    {IR_FINDLSB, "findLSB", 1},
    {IR_FINDMSB, "findMSB", 1},
    {IR_BITCOUNT, "bitCount", 1},
};

const IntrinsicName* findStatementIntrinsic(uint32_t opcode)
{
    for (const IntrinsicName& entry : STATEMENT_INTRINSICS)
        if (entry.opcode == opcode)
            return &entry;
    return nullptr;
}

// The infix operator of a two-operand opcode; null for every other opcode.
const char* binaryOperatorText(uint32_t opcode)
{
    switch (opcode)
    {
    case IR_ADDf: case IR_ADDh: case IR_ADDi: case IR_ADDu: case IR_ADDj: case IR_ADDv:
        return " + ";
    case IR_SUBf: case IR_SUBh: case IR_SUBi: case IR_SUBu: case IR_SUBj: case IR_SUBv:
        return " - ";
    case IR_MULf: case IR_MULh: case IR_MULi: case IR_MULu: case IR_MULj: case IR_MULv:
        return " * ";
    case IR_DIVf: case IR_DIVh: case IR_DIVi: case IR_DIVu: case IR_DIVj: case IR_DIVv:
        return " / ";
    case IR_MODi: case IR_MODu: case IR_MODj: case IR_MODv:
        return " % ";
    case IR_ANDi: case IR_ANDu: case IR_ANDj: case IR_ANDv:
        return " & ";
    case IR_ORi: case IR_ORu: case IR_ORj: case IR_ORv:
        return " | ";
    case IR_XORi: case IR_XORu: case IR_XORj: case IR_XORv: case IR_XORb:
        return " ^ ";
    case IR_SHLi: case IR_SHLu: case IR_SHLj: case IR_SHLv:
        return " << ";
    case IR_SHRi: case IR_SHRu: case IR_SHRj: case IR_SHRv:
        return " >> ";
    case IR_ANDb:
        return " && ";
    case IR_ORb:
        return " || ";
    default:
        break;
    }
    if (opcode >= IR_CMPEQf && opcode <= IR_CMPGEb)
    {
        static const char* const COMPARISONS[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
        return COMPARISONS[(opcode - IR_CMPEQf) % 6];
    }
    return nullptr;
}

bool isSetColourOutput(uint32_t opcode) { return opcode >= IR_SETCOLOROUTPUT && opcode <= IR_SETCOLOROUTPUTU32; }

bool statementGivesOutput(uint32_t qualifiers)
{
    uint32_t direction = qualifiers & QUALIFIER_DIRECTION_MASK;
    return direction == QUALIFIER_DIRECTION_OUT || direction == QUALIFIER_DIRECTION_INOUT;
}

} // namespace

const QsTType* ShaderCodeWriter::registerType(uint32_t reg) const
{
    const IrRegisterInfo* info = mFunction->registers.find(reg);
    return info != nullptr ? info->type : nullptr;
}

std::string ShaderCodeWriter::writeOperand(uint32_t operand, const QsTType* expected) const
{
    const IrValue& value = mFunction->getValue(operand);
    if (value.kind == IRV_NONE || value.kind == IRV_UNINIT)
        return "$$ERROR$$";
    uint32_t expectedKind = 0;
    if (expected != nullptr && expected->isNumeric())
        expectedKind = expected->base;
    std::string text;
    switch (value.kind)
    {
    case IRV_FLOAT:
    case IRV_INT:
    case IRV_UINT:
    case IRV_BOOL:
    case IRV_NAME:
    case IRV_SWIZZLE:
        formatValueForSource(value, text, expectedKind, mTarget);
        break;
    case IRV_SYMBOL:
    {
        const char* name = value.payload.symbol != nullptr ? value.payload.symbol->name : "";
        const QsTType* referenced = expected != nullptr ? expected : value.type;
        if (referenced != nullptr && referenced->kind == QsTType::KIND_REFERENCE)
            referenced = referenced->element;
        if (referenced != nullptr && referenced->kind == QsTType::KIND_TEXTURE && mTarget == SHADER_TARGET_PSSL_PS5)
            return std::string("g_pSRT->m_pSrtResources->m_") + (referenced->isWritable() ? "rwtexture" : "texture") +
                   "_" + name;
        if (referenced != nullptr && referenced->kind == QsTType::KIND_SAMPLER && mTarget == SHADER_TARGET_PSSL_PS5)
            return std::string("g_pSRT->m_pSrtResources->m_sampler_") + name;
        if (referenced != nullptr && referenced->kind == QsTType::KIND_ARRAY && referenced->getArraySize() == 0 &&
            referenced->element != nullptr && referenced->element->kind == QsTType::KIND_TEXTURE)
        {
            if (isMetalTarget(mTarget))
                return std::string("METAL_ARGBUFFER_") + name;
            if (mTarget == SHADER_TARGET_PSSL_PS5)
                return std::string("$g_pSRT->m_pSrtResources->m_bindlessArray_") + name;
        }
        return name;
    }
    default:
        return "";
    }
    // A vector or matrix constant is one scalar widened to its type.
    if ((value.kind == IRV_FLOAT || value.kind == IRV_INT || value.kind == IRV_UINT || value.kind == IRV_BOOL) &&
        value.type != nullptr && (value.type->kind == QsTType::KIND_VECTOR || value.type->kind == QsTType::KIND_MATRIX))
    {
        if (isHlslTarget(mTarget))
            text = "((" + typeName(value.type) + ")" + text + ")";
        else
            text = typeName(value.type) + "(" + text + ")";
    }
    return text;
}

std::string ShaderCodeWriter::sourceText(uint32_t operand, const QsTType* expected, const BlockContext& bc) const
{
    if (irIsValue(operand))
        return writeOperand(operand, expected);
    const std::vector<RegisterText>& registers = *bc.registers;
    if (operand >= registers.size() || registers[operand].text.empty())
        return "<<ERROR>>";
    return registers[operand].text;
}

namespace
{
void writeZeroInitText(const std::string& target, const QsTType* type, CodeWriter& body, uint32_t dialect)
{
    if (type == nullptr)
        return;
    if (type->kind == QsTType::KIND_ARRAY)
    {
        for (uint32_t i = 0; i < type->getArraySize(); ++i)
            writeZeroInitText(target + "[" + std::to_string(i) + "]", type->element, body, dialect);
        return;
    }
    if (!type->isNumeric())
        return;
    const char* zero = "0.0";
    switch (type->base)
    {
    case QsTType::BASE_INT:
    case QsTType::BASE_INT16:
        zero = "0";
        break;
    case QsTType::BASE_UINT:
    case QsTType::BASE_UINT16:
        zero = "0U";
        break;
    case QsTType::BASE_BOOL:
        zero = "false";
        break;
    default:
        break;
    }
    if (type->kind == QsTType::KIND_SCALAR)
    {
        body.print("%s = %s;\n", target.c_str(), zero);
        return;
    }
    SmallBuffer name = QsTType::getTargetName(type, dialect, false);
    if (dialect == DIALECT_METAL)
        body.print("%s = %s(%s);\n", target.c_str(), name.c_str(), zero);
    else
        body.print("%s = ((%s)%s);\n", target.c_str(), name.c_str(), zero);
}

void assignArrayOrValueText(const std::string& target, const std::string& value, const QsTType* type, CodeWriter& body,
                            uint32_t dialect)
{
    // An initialiser list cannot be assigned to an array that already exists: each element is
    // assigned from its line of the list (one element per line, each ending in its separator),
    // and elements the list leaves out become zero.
    if (type != nullptr && type->kind == QsTType::KIND_ARRAY && !value.empty() && value[0] == '{')
    {
        uint32_t size = type->getArraySize();
        uint32_t lines = 0;
        size_t start = 1;
        for (size_t end = value.find('\n', start); end != std::string::npos; end = value.find('\n', start))
        {
            size_t first = value.find_first_not_of(" \t", start);
            if (first == std::string::npos || first > end)
                first = end;
            if (lines < size && end > first)
                body.print("%s[%u] = %.*s;\n", target.c_str(), lines, int(end - first - 1), value.c_str() + first);
            ++lines;
            start = end + 1;
        }
        for (uint32_t i = lines; i < size; ++i)
            writeZeroInitText(target + "[" + std::to_string(i) + "]", type->element, body, dialect);
        return;
    }
    if (type != nullptr && type->kind == QsTType::KIND_ARRAY && dialect == DIALECT_METAL)
    {
        for (uint32_t i = 0; i < type->getArraySize(); ++i)
            body.print("%s[%u] = %s[%u];\n", target.c_str(), i, value.c_str(), i);
        return;
    }
    body.print("%s = %s;\n", target.c_str(), value.c_str());
}
} // namespace

void ShaderCodeWriter::assignRegister(std::vector<RegisterText>& registers, uint32_t reg, const char* value,
                                      bool inlineValue, CodeWriter& body, CodeWriter& declarations, bool zeroInit)
{
    if (irIsValue(reg))
        return;
    if (reg >= registers.size())
        registers.resize(reg + 1);
    RegisterText& entry = registers[reg];
    const QsTType* type = registerType(reg);
    uint32_t dialect = targetDialect(mTarget);
    if (type != nullptr && (type->kind == QsTType::KIND_REFERENCE || type->kind == QsTType::KIND_TEXTURE ||
                            type->kind == QsTType::KIND_SAMPLER))
    {
        // A resource without a text is printed as a marker that the platform compiler refuses.
        std::string text = value != nullptr ? value : "??WTF??";
        // A bindless element of the resource table is built as a value of its type.
        if (!text.empty() && text[0] == '$')
            text = typeName(type) + "(" + text.substr(1) + ")";
        entry.text = text;
        entry.type = type;
        return;
    }
    if (!entry.text.empty())
    {
        if (value != nullptr)
            assignArrayOrValueText(entry.text, value, type, body, dialect);
        else if (zeroInit)
            writeZeroInitText(entry.text, type, body, dialect);
        return;
    }
    if (inlineValue && value != nullptr)
    {
        entry.text = value;
        entry.type = type;
        return;
    }
    const IrRegisterInfo* info = mFunction->registers.find(reg);
    std::string wanted = info != nullptr && info->name != nullptr ? info->name : "";
    if (!wanted.empty() && wanted[0] == '$')
        wanted.erase(0, 1);
    if (wanted.empty())
        wanted = "tmp" + std::to_string(reg);
    entry.text = mNames.makeUnique(wanted.c_str()).c_str();
    entry.type = type;
    if (type == nullptr || type->kind == QsTType::KIND_POINTER)
        return;
    SmallBuffer declaration = QsTType::getTargetDeclaration(type, entry.text.c_str(), dialect);
    bool inlineDeclarations = mTarget == 2 || mTarget == 4 || mTarget == 6;
    if (!inlineDeclarations)
    {
        if (type->kind == QsTType::KIND_ARRAY && value != nullptr)
        {
            body.print("%s = %s;\n", declaration.c_str(), value);
            return;
        }
        declarations.print("%s;\n", declaration.c_str());
        if (value != nullptr)
            body.print("%s = %s;\n", entry.text.c_str(), value);
        else if (zeroInit)
            writeZeroInitText(entry.text, type, body, dialect);
        return;
    }
    if (value != nullptr)
    {
        body.print("%s = %s;\n", declaration.c_str(), value);
        return;
    }
    body.print("%s;\n", declaration.c_str());
    if (zeroInit)
        writeZeroInitText(entry.text, type, body, dialect);
}

void ShaderCodeWriter::writeBlock(const IrFunction& block, std::vector<RegisterText>& registers, const char* printedName,
                                  const char* outputName, CodeWriter& body, CodeWriter& declarations,
                                  const char* returnSemantic, const ShaderResourceList& resources)
{
    BlockContext bc;
    bc.registers = &registers;
    bc.printedName = printedName;
    bc.outputName = outputName;
    bc.isEntry = isEntryName(mFunction->name);
    bc.body = &body;
    bc.declarations = &declarations;
    bc.returnSemantic = returnSemantic != nullptr ? returnSemantic : "";
    bc.resources = &resources;
    writeBlockInner(block, bc, false);
}

void ShaderCodeWriter::writeBlockInner(const IrFunction& block, BlockContext& bc, bool nested)
{
    bool outerArrayConstructor = bc.arrayConstructor;
    bc.arrayConstructor = false;
    CodeWriter& body = *bc.body;
    std::vector<RegisterText>& registers = *bc.registers;
    const QsTType* boolType = mContext.compiler != nullptr ? mContext.compiler->getScalarType(QsTType::BASE_BOOL) : nullptr;
    for (const uint32_t* instruction : block.instructions)
    {
        uint32_t opcode = instruction[0];
        const uint32_t* dests = irDests(instruction);
        const uint32_t* sources = irSources(instruction);
        uint32_t sourceCount = irSourceCount(instruction);
        switch (opcode)
        {
        case IR_INPUT:
            if (!nested)
                writeHeader(instruction, bc);
            break;
        case IR_RETURN:
            if (!nested)
                writeClosing(instruction, bc);
            break;
        case IR_COND:
        {
            if (sourceCount < 2)
                break;
            body.print("if (%s) {\n", sourceText(sources[0], boolType, bc).c_str());
            body.indent(4);
            if (const IrFunction* thenSection = block.sectionAt(sources[1]))
                writeBlockInner(*thenSection, bc, true);
            const IrFunction* elseSection = sourceCount > 2 ? block.sectionAt(sources[2]) : nullptr;
            if (elseSection != nullptr)
            {
                body.indent(-4);
                body.print("} else {\n");
                body.indent(4);
                writeBlockInner(*elseSection, bc, true);
            }
            body.indent(-4);
            body.print("}\n");
            break;
        }
        case IR_LOOP:
        {
            if (sourceCount < 2)
                break;
            body.print("while (%s) {\n", sourceText(sources[0], boolType, bc).c_str());
            body.indent(4);
            if (const IrFunction* loopBody = block.sectionAt(sources[1]))
                writeBlockInner(*loopBody, bc, true);
            body.indent(-4);
            body.print("}\n");
            break;
        }
        case IR_GLOBALREF:
        case IR_LDSREF:
        {
            if (irDestCount(instruction) == 0 || sourceCount == 0)
                break;
            uint32_t reg = dests[0];
            if (irIsValue(reg))
                break;
            if (reg >= registers.size())
                registers.resize(reg + 1);
            const QsTType* declared = registerType(reg);
            bool isBuffer = irIsValue(sources[0]) && mFunction->getValue(sources[0]).kind == IRV_NAME;
            registers[reg].text = isBuffer ? std::string("$cb") : sourceText(sources[0], declared, bc);
            registers[reg].type = declared;
            break;
        }
        case IR_LOAD:
        case IR_EXTRACT:
        {
            if (irDestCount(instruction) == 0 || sourceCount == 0)
                break;
            const QsTType* reached = nullptr;
            std::string path = writeAccessPath(*this, registers, instruction, 0, reached);
            assignRegister(registers, dests[0], path.c_str(), false, body, *bc.declarations, false);
            break;
        }
        case IR_STORE:
        case IR_INSERT:
        {
            if (sourceCount < 2)
                break;
            const QsTType* reached = nullptr;
            std::string path = writeAccessPath(*this, registers, instruction, 1, reached);
            if (reached != nullptr && reached->kind == QsTType::KIND_REFERENCE)
                reached = reached->element;
            body.print("%s = %s;\n", path.c_str(), sourceText(sources[0], reached, bc).c_str());
            break;
        }
        case IR_RESTRICT:
        {
            if (irDestCount(instruction) == 0 || sourceCount == 0)
                break;
            const QsTType* destType = registerType(dests[0]);
            std::string value;
            if (isMetalTarget(mTarget))
            {
                std::string from = sourceText(sources[0], nullptr, bc);
                const QsTType* sourceType = irIsValue(sources[0]) ? mFunction->getValue(sources[0]).type
                                                                  : registerType(sources[0]);
                if (destType != nullptr && sourceType != nullptr && destType->kind == QsTType::KIND_SCALAR)
                    value = from + (sourceType->kind == QsTType::KIND_MATRIX ? ".xx" : ".x");
                else if (destType != nullptr && destType->kind == QsTType::KIND_VECTOR)
                    value = from + "." + std::string("xyzw", destType->getVectorSize() > 4 ? 4 : destType->getVectorSize());
                else if (destType != nullptr && sourceType != nullptr && destType->kind == QsTType::KIND_MATRIX)
                {
                    value = typeName(destType) + "(";
                    for (uint32_t row = 0; row < destType->getRows(); ++row)
                    {
                        if (row > 0)
                            value += ",";
                        value += from + "[" + std::to_string(row) + "]";
                        if (destType->getColumns() < sourceType->getColumns())
                            value += "." + std::string("xyzw", destType->getColumns());
                    }
                    value += ")";
                }
            }
            else
                value = "(" + typeName(destType) + ")" + sourceText(sources[0], nullptr, bc);
            assignRegister(registers, dests[0], value.c_str(), false, body, *bc.declarations, false);
            break;
        }
        case IR_CONSTRUCT:
            writeConstruct(instruction, bc);
            break;
        case IR_BROADCAST:
        {
            if (irDestCount(instruction) == 0 || sourceCount == 0)
                break;
            const QsTType* destType = registerType(dests[0]);
            uint32_t count = 1;
            if (destType != nullptr && destType->kind == QsTType::KIND_VECTOR)
                count = destType->getVectorSize();
            else if (destType != nullptr && destType->kind == QsTType::KIND_MATRIX)
                count = destType->getRows() * destType->getColumns();
            std::string item = sourceText(sources[0], nullptr, bc);
            std::string value = typeName(destType) + "(";
            for (uint32_t i = 0; i < count; ++i)
                value += (i > 0 ? ", " : "") + item;
            value += ")";
            bool inlineValue = bc.arrayConstructor && irIsValue(sources[0]);
            assignRegister(registers, dests[0], value.c_str(), inlineValue, body, *bc.declarations, false);
            break;
        }
        case IR_ZEROINIT:
            if (irDestCount(instruction) > 0)
                assignRegister(registers, dests[0], nullptr, false, body, *bc.declarations, false);
            break;
        case IR_FNCALL:
        case IR_FNCALL_SFX:
            writeCall(instruction, bc);
            break;
        case IR_BEGINARRAYCTOR:
            bc.arrayConstructor = true;
            break;
        case IR_ENDARRAYCTOR:
            bc.arrayConstructor = false;
            break;
        case IR_SETDEPTHOUTPUT:
        case IR_SETDEPTHGREATEREQOUTPUT:
        case IR_SETDEPTHLESSEQOUTPUT:
        case IR_SETSAMPLEMASKOUTPUT:
        {
            if (sourceCount == 0)
                break;
            bool mask = opcode == IR_SETSAMPLEMASKOUTPUT;
            const QsTType* expected = mContext.compiler != nullptr
                                          ? mContext.compiler->getScalarType(mask ? QsTType::BASE_UINT : QsTType::BASE_FLOAT)
                                          : nullptr;
            std::string value = sourceText(sources[0], expected, bc);
            const char* target = mask ? "QS_SAMPLE_MASK_OUTPUT" : "QS_DEPTH_OUTPUT";
            body.print(isMetalTarget(mTarget) ? "_QSSC_FS_OUTPUT.%s = %s;\n" : "%s = %s;\n", target, value.c_str());
            break;
        }
        case IR_DEBUGSHADERCOMPILER:
        {
            std::string description;
            if (sourceCount > 0)
            {
                uint32_t operand = sources[0];
                const QsTType* type = nullptr;
                if (irIsValue(operand))
                {
                    description = writeOperand(operand, mFunction->getValue(operand).type);
                    type = mFunction->getValue(operand).type;
                }
                else
                {
                    if (operand < registers.size() && !registers[operand].text.empty())
                        description = registers[operand].text;
                    else
                    {
                        const IrRegisterInfo* info = mFunction->registers.find(operand);
                        description = "R" + std::to_string(operand);
                        if (info != nullptr && info->name != nullptr && info->name[0] != '\0')
                            description += std::string("(") + info->name + ")";
                    }
                    type = registerType(operand);
                }
                if (type != nullptr)
                    description = QsTType::getTargetDeclaration(type, description.c_str(), targetDialect(mTarget)).c_str();
            }
            body.print("/* user called debugShaderCompiler(%s) here */\n", description.c_str());
            break;
        }
        default:
            if (isSetColourOutput(opcode))
            {
                if (sourceCount < 2)
                    break;
                uint32_t index = irIsValue(sources[0]) ? mFunction->getValue(sources[0]).payload.u : 0;
                if (isPsslTarget(mTarget))
                {
                    const char* format = opcode == IR_SETCOLOROUTPUT     ? "FMT_FP16_ABGR"
                                         : opcode == IR_SETCOLOROUTPUTS16 ? "FMT_SINT16_ABGR"
                                         : opcode == IR_SETCOLOROUTPUTU16 ? "FMT_UINT16_ABGR"
                                                                          : "FMT_32_ABGR";
                    body.print("#pragma PSSL_target_output_format (target %u %s)\n", index, format);
                }
                const QsTType* float4 = mContext.compiler != nullptr
                                            ? mContext.compiler->getVectorType(QsTType::BASE_FLOAT, 4)
                                            : nullptr;
                std::string value = sourceText(sources[1], float4, bc);
                body.print(isMetalTarget(mTarget) ? "_QSSC_FS_OUTPUT.QS_COLOR_OUTPUT_%u = %s;\n"
                                                  : "QS_COLOR_OUTPUT_%u = %s;\n",
                           index, value.c_str());
                break;
            }
            if (opcode >= IR_MOV && opcode < IR_OPCODE_COUNT)
                writeOperation(instruction, bc);
            // Everything else (markers, structuring leftovers) has no written form.
            break;
        }
    }
    bc.arrayConstructor = outerArrayConstructor;
}

void ShaderCodeWriter::writeOperation(const uint32_t* instruction, BlockContext& bc)
{
    uint32_t opcode = instruction[0];
    if (irDestCount(instruction) == 0)
        return;
    uint32_t dest = irDests(instruction)[0];
    const uint32_t* sources = irSources(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    std::vector<RegisterText>& registers = *bc.registers;
    if (opcode == IR_MOV && sourceCount > 0 && irIsValue(sources[0]))
    {
        uint32_t kind = mFunction->getValue(sources[0]).kind;
        bool empty = dest >= registers.size() || registers[dest].text.empty();
        if ((kind == IRV_NONE || kind == IRV_UNINIT) && empty)
        {
            assignRegister(registers, dest, nullptr, false, *bc.body, *bc.declarations, true);
            return;
        }
        // An undefined value may be anything, so a register that has one keeps what it holds;
        // written out it would be a marker text the target compiler rejects.
        if (kind == IRV_NONE || kind == IRV_UNINIT)
            return;
    }
    std::string operands[3];
    for (uint32_t i = 0; i < sourceCount && i < 3; ++i)
    {
        const QsTType* own = irIsValue(sources[i]) ? mFunction->getValue(sources[i]).type : nullptr;
        operands[i] = sourceText(sources[i], own, bc);
    }
    const std::string& a = operands[0];
    const std::string& b = operands[1];
    const std::string& c = operands[2];
    std::string expression;
    if (opcode == IR_MOV)
        expression = a;
    else if (opcode >= IR_NEGf && opcode <= IR_NEGv)
        expression = "-" + a;
    else if (opcode >= IR_NOTi && opcode <= IR_NOTv)
        expression = "~" + a;
    else if (opcode == IR_NOTb)
        expression = "!" + a;
    else if (opcode >= IR_CVTF2H && opcode <= IR_CVTB2V)
        expression = "(" + typeName(registerType(dest)) + ")" + a;
    else if (const char* infix = binaryOperatorText(opcode))
        expression = a + infix + b;
    else if (opcode == IR_SELECT)
        expression = a + " ? " + b + " : " + c;
    else if (const IntrinsicName* intrinsic = findStatementIntrinsic(opcode))
    {
        expression = std::string(intrinsic->name) + "(" + a;
        if (intrinsic->argumentCount > 1)
            expression += ", " + b;
        if (intrinsic->argumentCount > 2)
            expression += ", " + c;
        expression += ")";
    }
    else
        return; // ISCONST: folded away before a program is written; nothing to write for it
    expression = "(" + expression + ")";
    assignRegister(registers, dest, expression.c_str(), false, *bc.body, *bc.declarations, false);
}

void ShaderCodeWriter::writeConstruct(const uint32_t* instruction, BlockContext& bc)
{
    if (irDestCount(instruction) == 0)
        return;
    uint32_t dest = irDests(instruction)[0];
    const uint32_t* sources = irSources(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    const QsTType* type = registerType(dest);
    std::vector<std::string> items;
    bool allConstant = true;
    for (uint32_t i = 0; i < sourceCount; ++i)
    {
        const QsTType* own = irIsValue(sources[i]) ? mFunction->getValue(sources[i]).type : nullptr;
        items.push_back(sourceText(sources[i], own, bc));
        allConstant = allConstant && irIsValue(sources[i]);
    }
    std::string value;
    if (type != nullptr && type->kind == QsTType::KIND_ARRAY)
    {
        // One element per line, so that an assignment to an existing array can take it apart.
        value = "{ ";
        for (const std::string& item : items)
            value += item + ",\n";
        value += "}";
        assignRegister(*bc.registers, dest, value.c_str(), false, *bc.body, *bc.declarations, false);
        return;
    }
    if (isMetalTarget(mTarget) && type != nullptr && type->kind == QsTType::KIND_MATRIX &&
        items.size() == size_t(type->getRows()) * type->getColumns())
    {
        std::string row = typeName(mContext.compiler->getVectorType(type->base, type->getColumns()));
        value = typeName(type);
        for (uint32_t r = 0; r < type->getRows(); ++r)
        {
            value += r == 0 ? "(" : ", ";
            value += row + "(";
            for (uint32_t column = 0; column < type->getColumns(); ++column)
                value += (column > 0 ? ", " : "") + items[r * type->getColumns() + column];
            value += ")";
        }
        value += ")";
    }
    else
    {
        value = typeName(type) + "(";
        for (size_t i = 0; i < items.size(); ++i)
            value += (i > 0 ? ", " : "") + items[i];
        value += ")";
    }
    bool inlineValue = bc.arrayConstructor && allConstant;
    assignRegister(*bc.registers, dest, value.c_str(), inlineValue, *bc.body, *bc.declarations, false);
}

void ShaderCodeWriter::writeCall(const uint32_t* instruction, BlockContext& bc)
{
    const uint32_t* sources = irSources(instruction);
    const uint32_t* dests = irDests(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    uint32_t destCount = irDestCount(instruction);
    if (sourceCount == 0 || !irIsValue(sources[0]))
        return;
    const IrValue& callee = mFunction->getValue(sources[0]);
    // The code generator spells "discard" as a call of that name; dropping it drew every
    // fragment that should have been killed.
    if (callee.kind == IRV_NAME && callee.payload.text != nullptr && std::strcmp(callee.payload.text, "discard") == 0)
    {
        bc.body->print(isMetalTarget(mTarget) ? "discard_fragment();\n" : "discard;\n");
        return;
    }
    if (callee.kind != IRV_SYMBOL || callee.payload.symbol == nullptr || !callee.payload.symbol->isFunction())
        return;
    const QsTFunction* function = static_cast<const QsTFunction*>(callee.payload.symbol);
    std::vector<RegisterText>& registers = *bc.registers;
    const QsTType* returnType = function->returnType.type;
    bool hasResult = returnType != nullptr &&
                     !(returnType->kind == QsTType::KIND_SCALAR && returnType->base == QsTType::BASE_VOID);
    uint32_t nextSource = 1;
    uint32_t nextDest = hasResult ? 1 : 0;
    std::vector<std::string> arguments;
    for (uint32_t i = 0; i < function->getParameterCount(); ++i)
    {
        const QsTParameter& parameter = function->getParameter(i);
        uint32_t direction = parameter.type.qualifiers & QUALIFIER_DIRECTION_MASK;
        if (direction == QUALIFIER_DIRECTION_OUT)
        {
            if (nextDest >= destCount)
            {
                arguments.push_back("<<ERROR>>");
                continue;
            }
            uint32_t reg = dests[nextDest++];
            if (irIsValue(reg))
            {
                // Nothing reads this result, but the call still needs a variable to write it to.
                std::string name = mNames.makeUnique("unused").c_str();
                bc.body->print("%s;\n", QsTType::getTargetDeclaration(parameter.type.type, name.c_str(),
                                                                     targetDialect(mTarget)).c_str());
                arguments.push_back(name);
                continue;
            }
            if (reg >= registers.size() || registers[reg].text.empty())
                assignRegister(registers, reg, nullptr, false, *bc.body, *bc.declarations, false);
            arguments.push_back(registers[reg].text);
            continue;
        }
        if (nextSource >= sourceCount)
        {
            arguments.push_back("<<ERROR>>");
            continue;
        }
        uint32_t operand = sources[nextSource++];
        if (direction == QUALIFIER_DIRECTION_INOUT)
        {
            ++nextDest;
            arguments.push_back(sourceText(operand, parameter.type.type, bc));
            continue;
        }
        arguments.push_back(sourceText(operand, parameter.type.type, bc));
    }
    const char* name = function->hasBody() ? function->getUniqueName() : function->name;
    std::string call;
    if (const StatementReplacement* replacement = findCallReplacement(mTarget, name))
    {
        if (arguments.size() != replacement->argumentCount)
        {
            Log::getInstance().printError("Error: function replacement for %s has wrong number of parameters\n", name);
            arguments.resize(replacement->argumentCount);
        }
        for (const char* p = replacement->pattern; *p != '\0'; ++p)
        {
            if (p[0] == '%' && p[1] >= '0' && p[1] <= '9')
            {
                uint32_t n = uint32_t(p[1] - '0');
                if (n < arguments.size())
                    call += arguments[n];
                ++p;
                continue;
            }
            call += *p;
        }
    }
    else
    {
        // A function written in the target language is called by the name its instance was
        // written under: the unique name carries its parameter types, templates included.
        std::string printed = name;
        const IrProgram* native = function->hasBody() && mContext.compiler != nullptr
                                      ? mContext.compiler->findNamedFunction<IrProgram>(function->getUniqueName())
                                      : nullptr;
        if (native != nullptr && native->externalName != nullptr && native->externalName[0] != '\0')
            printed = native->outputName != nullptr && native->outputName[0] != '\0' ? native->outputName : native->name;
        call = printed + "(";
        for (size_t i = 0; i < arguments.size(); ++i)
            call += (i > 0 ? ", " : "") + arguments[i];
        call += ")";
    }
    if (hasResult && destCount > 0)
        assignRegister(registers, dests[0], call.c_str(), false, *bc.body, *bc.declarations, false);
    else
        bc.body->print("%s;\n", call.c_str());
}

void ShaderCodeWriter::writeHeader(const uint32_t* instruction, BlockContext& bc)
{
    const IrProgram& function = *mFunction;
    bool metal = isMetalTarget(mTarget);
    const ShaderResourceList& resources = *bc.resources;
    std::string head;
    if (bc.isEntry)
    {
        if (isHlslTarget(mTarget))
        {
            if (mStage == SHADER_STAGE_COMPUTE)
                head += "[numthreads(" + std::to_string(threadGroupSize[0]) + ", " + std::to_string(threadGroupSize[1]) +
                        ", " + std::to_string(threadGroupSize[2]) + ")]\n";
            if (mTarget == SHADER_TARGET_HLSL_DX12)
                head += "[RootSignature(RootSig)]\n";
            if (mStage == SHADER_STAGE_FRAGMENT)
                for (const ShaderResource& resource : resources)
                    if (resource.kind == SHADER_RESOURCE_WRITABLE_TEXTURE &&
                        resource.name.find("_earlydepthstencil") != std::string::npos)
                    {
                        head += "[earlydepthstencil]\n";
                        break;
                    }
        }
        else if (isPsslTarget(mTarget) && mStage == SHADER_STAGE_COMPUTE)
            head += "[NUM_THREADS(" + std::to_string(threadGroupSize[0]) + ", " + std::to_string(threadGroupSize[1]) +
                    ", " + std::to_string(threadGroupSize[2]) + ")]\n";
        else if (metal && mStage == SHADER_STAGE_COMPUTE)
            head += "// METAL_numThreads " + std::to_string(threadGroupSize[0]) + " " +
                    std::to_string(threadGroupSize[1]) + " " + std::to_string(threadGroupSize[2]) + "\n";
    }

    uint32_t parameterCount = function.interface.size();
    uint32_t first = 0;
    if (metal && parameterCount > 0)
        head += "static ";
    if (parameterCount > 0 && function.interface[0].name != nullptr && function.interface[0].name[0] == '$')
    {
        head += typeName(function.interface[0].type) + " " + bc.printedName + "(";
        first = 1;
    }
    else if (metal && bc.isEntry && mStage == SHADER_STAGE_FRAGMENT)
        head += std::string("QSSC_FS_OUTPUT ") + bc.printedName + "(";
    else
        head += std::string("void ") + bc.printedName + "(";

    std::vector<RegisterText>& registers = *bc.registers;
    const uint32_t* inputs = irDests(instruction);
    uint32_t inputCount = irDestCount(instruction);
    uint32_t nextInput = 0;
    bool anything = false;
    bool danglingSeparator = false;
    mParameterNames.assign(parameterCount, std::string());
    for (uint32_t i = first; i < parameterCount; ++i)
    {
        const IrInterfaceEntry& parameter = function.interface[i];
        const SystemSemanticRow* row = findSystemSemantic(mTarget, parameter.semantic);
        // A parameter named like a reserved word, a global or a resource is renamed as every
        // variable is; Metal system values keep their names, which the entry wrapper passes.
        std::string uniqueName = parameter.name != nullptr ? parameter.name : "";
        if (!(metal && row != nullptr && row->metalAttribute != 0))
            uniqueName = mNames.makeUnique(uniqueName.c_str()).c_str();
        mParameterNames[i] = uniqueName;
        const char* name = mParameterNames[i].c_str();
        if (i > first)
        {
            head += ", ";
            danglingSeparator = true;
        }
        bool leftOut = false;
        if (metal)
            for (const ShaderResource& resource : resources)
                if (resource.kind == SHADER_RESOURCE_SYSTEM_VALUE && resource.name == name)
                    leftOut = true;
        if (!leftOut)
        {
            head += std::string(metal ? "" : parameterDirectionText(parameter.qualifiers)) + " " + typeName(parameter.type) +
                    " " + name;
            if (bc.isEntry && row != nullptr)
                head += std::string(" : ") + row->semantic;
            anything = true;
            danglingSeparator = false;
        }
        if ((parameter.qualifiers & QUALIFIER_DIRECTION_MASK) != QUALIFIER_DIRECTION_OUT && nextInput < inputCount)
        {
            uint32_t reg = inputs[nextInput++];
            // An input nothing reads has lost its register.
            if (irIsValue(reg))
                continue;
            if (reg >= registers.size())
                registers.resize(reg + 1);
            std::string text = name;
            if (metal && row != nullptr && row->metalAttribute != 0)
                text = std::string("SysVar_") + name;
            registers[reg].text = text;
            registers[reg].type = parameter.type;
        }
    }
    if (metal)
    {
        CodeWriter parameters;
        writeMetalResourceParameters(parameters, resources, false, anything && !danglingSeparator);
        std::string text;
        parameters.getBuffer().moveToString(text);
        head += text;
    }
    else
    {
        const char* family = isHlslTarget(mTarget) ? "SV" : "S";
        auto separate = [&]() {
            if (anything)
                head += ", ";
            anything = true;
        };
        for (uint32_t i = 0; i < 4; ++i)
        {
            if (!colourOutputUsed[i])
                continue;
            separate();
            uint32_t op = colourOutputOpcode[i];
            const char* type = op == IR_SETCOLOROUTPUTS16 || op == IR_SETCOLOROUTPUTS32   ? "int4"
                               : op == IR_SETCOLOROUTPUTU16 || op == IR_SETCOLOROUTPUTU32 ? "uint4"
                                                                                          : "float4";
            head += std::string("out ") + type + " QS_COLOR_OUTPUT_" + std::to_string(i) +
                    (isHlslTarget(mTarget) ? " : SV_Target" : " : S_TARGET_OUTPUT") + std::to_string(i);
        }
        bool hlsl = isHlslTarget(mTarget);
        if (depthUsed)
        {
            separate();
            head += hlsl ? "out float QS_DEPTH_OUTPUT : SV_Depth" : "out float QS_DEPTH_OUTPUT : S_DEPTH_OUTPUT";
        }
        if (depthGreaterEqualUsed)
        {
            separate();
            head += hlsl ? "out float QS_DEPTH_OUTPUT : SV_DepthGreaterEqual"
                         : "out float QS_DEPTH_OUTPUT : S_DEPTH_GE_OUTPUT";
        }
        if (depthLessEqualUsed)
        {
            separate();
            head += hlsl ? "out float QS_DEPTH_OUTPUT : SV_DepthLessEqual" : "out float QS_DEPTH_OUTPUT : S_DEPTH_LE_OUTPUT";
        }
        if (sampleMaskUsed)
        {
            separate();
            head += std::string("out unsigned int QS_SAMPLE_MASK_OUTPUT : ") + family + (hlsl ? "_Coverage" : "_COVERAGE");
        }
    }
    if (bc.returnSemantic[0] != '\0' && !metal)
        head += std::string(") : ") + bc.returnSemantic + "\n{\n";
    else
        head += ") \n{\n";
    bc.declarations->getBuffer().append(head);
    bc.declarations->indent(4);
    if (metal && bc.isEntry && mStage == SHADER_STAGE_FRAGMENT)
        bc.declarations->print("QSSC_FS_OUTPUT _QSSC_FS_OUTPUT;\n");
}

void ShaderCodeWriter::writeClosing(const uint32_t* instruction, BlockContext& bc)
{
    const IrProgram& function = *mFunction;
    const uint32_t* sources = irSources(instruction);
    uint32_t sourceCount = irSourceCount(instruction);
    uint32_t next = 0;
    std::string returnText;
    for (uint32_t i = 0; i < function.interface.size(); ++i)
    {
        const IrInterfaceEntry& parameter = function.interface[i];
        if (!statementGivesOutput(parameter.qualifiers))
            continue;
        if (next >= sourceCount)
            break;
        std::string value = sourceText(sources[next++], parameter.type, bc);
        const char* name = parameter.name != nullptr ? parameter.name : "";
        if (name[0] != '$' && i < mParameterNames.size() && !mParameterNames[i].empty())
            name = mParameterNames[i].c_str();
        if (name[0] == '$')
            returnText = "return " + value;
        else if (value != name)
            bc.body->print("%s = %s;\n", name, value.c_str());
    }
    if (!returnText.empty())
        bc.body->print("%s;\n", returnText.c_str());
    else if (isMetalTarget(mTarget) && bc.isEntry && mStage == SHADER_STAGE_FRAGMENT)
        bc.body->print("return _QSSC_FS_OUTPUT;\n");
    bc.body->indent(-4);
    bc.body->print("}\n\n");
}
