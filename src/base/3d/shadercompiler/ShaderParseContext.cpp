#include "base/3d/shadercompiler/ShaderParseContext.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/TreeBuilding.h"

namespace shader_parse_context_detail
{
// Messages longer than this are cut.
constexpr size_t MESSAGE_BUFFER_SIZE = 400;

const char* orEmpty(const char* text)
{
    return text != nullptr ? text : "";
}

void appendLine(std::string& out, int32_t line)
{
    if (line <= 0)
    {
        out += "(?)";
        return;
    }
    out += "(";
    out += std::to_string(line);
    out += ")";
}

// Type texts grow in the thread's current arena; the context's arena serves when none is pushed.
std::string typeTextOf(ArenaAllocator& arena, const FullType& type)
{
    ArenaScope scope(&arena);
    SmallBuffer text = typeText(type.qualifiers, type.type);
    return std::string(text.c_str(), text.length());
}

bool isConcreteBase(uint32_t base)
{
    return base >= QsTType::BASE_FLOAT && base <= QsTType::BASE_BOOL;
}

// Scalar of a numeric or bool type.
bool isScalarCondition(const QsTType* type)
{
    return type != nullptr && type->kind == QsTType::KIND_SCALAR && isConcreteBase(type->base);
}

// 0 to 3 within one of the three letter sets, or -1; set receives the set's number.
int32_t swizzleLetter(char letter, int32_t& set)
{
    static const char* const SETS[3] = {"xyzw", "rgba", "stpq"};
    for (int32_t s = 0; s < 3; ++s)
    {
        for (int32_t i = 0; i < 4; ++i)
        {
            if (SETS[s][i] == letter)
            {
                set = s;
                return i;
            }
        }
    }
    return -1;
}

struct NumericTypeName
{
    const char* name;
    uint32_t base;
    bool hasMatrices;
};

// Longer names before their prefixes, so "int16_t" is not read as "int" and a rest.
const NumericTypeName NUMERIC_TYPE_NAMES[] = {
    {"int16_t", QsTType::BASE_INT16, false}, {"uint16_t", QsTType::BASE_UINT16, false},
    {"bool", QsTType::BASE_BOOL, false},     {"int", QsTType::BASE_INT, false},
    {"uint", QsTType::BASE_UINT, false},     {"float", QsTType::BASE_FLOAT, true},
    {"half", QsTType::BASE_HALF, true},
};

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The digit 1 to 4 at text, or 0.
uint32_t sizeDigit(char c)
{
    return c >= '1' && c <= '4' ? uint32_t(c - '0') : 0;
}
}

ShaderParseContext::ShaderParseContext(std::string& log, ArenaAllocator& nodeArena, SymbolTable& table,
                                       const char* sharedFolder, const char* otherFolderText)
    : symbolTable(table)
    , infoLog(log)
    , arena(nodeArena)
    , compiler(nodeArena.getOwner())
    , sharedShaderFolder(shader_parse_context_detail::orEmpty(sharedFolder))
    , otherFolder(shader_parse_context_detail::orEmpty(otherFolderText))
{
}

// --- Diagnostics ---------------------------------------------------------------------------------

std::string ShaderParseContext::diagnosticFileName(const char* file) const
{
    if (file == nullptr)
        return "<unknown file>";
    // Absolute names stay as they are: "/..." on this system, drive letters and "\\server" names
    // as written on Windows.
    bool absolute = file[0] == '/' || (file[0] != '\0' && file[1] == ':') || (file[0] == '\\' && file[1] == '\\');
    if (absolute)
        return file;
    if (strncasecmp(file, "shared/shader/", 14) == 0)
        return sharedShaderFolder + file;
    return otherFolder + file;
}

void ShaderParseContext::appendReportLine(const SourceLocation& location, const char* reason, const char* token,
                                          const char* message)
{
    using namespace shader_parse_context_detail;
    std::string line = diagnosticFileName(location.file);
    appendLine(line, location.line);
    line += ": Error: '";
    line += orEmpty(token);
    line += "' : ";
    line += orEmpty(reason);
    line += " ";
    line += orEmpty(message);
    line += "\n";
    infoLog += line;
    ++errorCount;
}

void ShaderParseContext::reportError(const SourceLocation& location, const char* reason, const char* token,
                                     const char* format, ...)
{
    char message[shader_parse_context_detail::MESSAGE_BUFFER_SIZE];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    appendReportLine(location, reason, token, message);
}

void ShaderParseContext::reportError(const SourceLocation& location, const char* reason, const char* token)
{
    appendReportLine(location, reason, token, "");
}

void ShaderParseContext::reportInternalError(const SourceLocation& location, const char* message)
{
    std::string line = location.file != nullptr ? location.file : "<unknown file>";
    shader_parse_context_detail::appendLine(line, location.line);
    line += ": INTERNAL ERROR: ";
    line += shader_parse_context_detail::orEmpty(message);
    line += "\n";
    infoLog += line;
}

void ShaderParseContext::reportAssignmentError(const SourceLocation& location, const char*, const FullType& target,
                                               const FullType& value)
{
    std::string valueText = shader_parse_context_detail::typeTextOf(arena, value);
    std::string targetText = shader_parse_context_detail::typeTextOf(arena, target);
    reportError(location, "", "assign", "cannot convert from '%s' to '%s'", valueText.c_str(), targetText.c_str());
}

void ShaderParseContext::reportUnaryOperandError(const SourceLocation& location, const char* operatorText,
                                                 const FullType& operand)
{
    const char* text = shader_parse_context_detail::orEmpty(operatorText);
    std::string operandText = shader_parse_context_detail::typeTextOf(arena, operand);
    reportError(location, " wrong operand type", text,
                "no operation '%s' exists that takes an operand of type %s (or there is no acceptable conversion)",
                text, operandText.c_str());
}

void ShaderParseContext::reportBinaryOperandError(const SourceLocation& location, const char* operatorText,
                                                  const FullType& left, const FullType& right)
{
    const char* text = shader_parse_context_detail::orEmpty(operatorText);
    std::string leftText = shader_parse_context_detail::typeTextOf(arena, left);
    std::string rightText = shader_parse_context_detail::typeTextOf(arena, right);
    reportError(location, " wrong operand types ", text,
                "no operation '%s' exists that takes a left-hand operand of type '%s' and a right operand of type "
                "'%s' (or there is no acceptable conversion)",
                text, leftText.c_str(), rightText.c_str());
}

AST_TypedNode* ShaderParseContext::binaryOperation(AstOp op, AST_TypedNode* left, AST_TypedNode* right,
                                                   const SourceLocation& location, const char* operatorText,
                                                   bool booleanResult)
{
    SourceLocation where = location;
    if (AST_TypedNode* node = BuildBinaryMath(op, left, right, where, *this))
        return node;
    // A missing operand was refused, and reported, where it was built; its report is not repeated.
    if (left != nullptr && right != nullptr)
    {
        reportBinaryOperandError(location, operatorText, left->type, right->type);
        setErrorFlag();
    }
    if (booleanResult)
    {
        AST_ConstantNode* falseValue =
            BuildConstant(scalarFullType(QsTType::BASE_BOOL, 0), location, *this);
        falseValue->setBoolComponent(0, false);
        return falseValue;
    }
    return left != nullptr ? left : right;
}

// --- Checks --------------------------------------------------------------------------------------

bool ShaderParseContext::checkLValue(const SourceLocation& location, const char* operatorText, AST_TypedNode* node)
{
    static const char* const L_VALUE_REQUIRED = " l-value required";
    if (node == nullptr)
        return true;
    AST_TypedNode* target = node;
    while (AST_BinaryNode* binary = target->asBinary())
    {
        if (binary->op != AstOp::IndexConstant && binary->op != AstOp::IndexDynamic && binary->op != AstOp::StructField)
            break;
        if (binary->left == nullptr)
            return true;
        target = binary->left;
    }
    if (AST_BinaryNode* binary = target->asBinary())
    {
        if (binary->op != AstOp::VectorSwizzle && binary->op != AstOp::MatrixSwizzle)
        {
            reportError(location, L_VALUE_REQUIRED, operatorText);
            return true;
        }
        if (checkLValue(location, operatorText, binary->left))
            return true;
        // Writing one component twice in one assignment has no defined result.
        bool seen[16] = {};
        AST_AggregateNode* list = binary->right != nullptr ? binary->right->asAggregate() : nullptr;
        for (uint32_t i = 0; list != nullptr && i < list->children.size(); ++i)
        {
            AST_ConstantNode* component = list->children[i] != nullptr ? list->children[i]->asConstant() : nullptr;
            if (component == nullptr || component->values.empty())
                continue;
            uint32_t index = component->values[0].asUint();
            if (index >= 16)
                continue;
            if (seen[index])
            {
                reportError(location, " l-value of swizzle cannot have duplicate components", operatorText);
                return true;
            }
            seen[index] = true;
        }
        return false;
    }

    const FullType& type = target->type;
    const QsTType* record = type.type;
    const char* problem = nullptr;
    if ((type.qualifiers & QUALIFIER_CONST) != 0)
        problem = "can't modify a const";
    else if ((type.qualifiers & QUALIFIER_ATTRIBUTE) != 0)
        problem = "can't modify an attribute";
    else if ((type.qualifiers & QUALIFIER_UNIFORM) != 0)
        problem = "can't modify a uniform";
    else if (record != nullptr && record->kind == QsTType::KIND_TEXTURE)
        problem = "can't modify a texture";
    else if (record != nullptr && record->kind == QsTType::KIND_SAMPLER)
        problem = "can't modify a sampler";
    else if (isVoidType(type))
        problem = "can't modify void";
    AST_SymbolNode* symbol = target->asSymbol();
    if (problem != nullptr)
    {
        if (symbol != nullptr)
            reportError(location, L_VALUE_REQUIRED, operatorText, "\"%s\" (%s)", symbol->name, problem);
        else
            reportError(location, L_VALUE_REQUIRED, operatorText, "(%s)", problem);
        return true;
    }
    if (symbol != nullptr)
        return false;
    reportError(location, L_VALUE_REQUIRED, operatorText);
    return true;
}

bool ShaderParseContext::checkConstantExpression(AST_TypedNode* node)
{
    if (node == nullptr)
        return true;
    if ((node->type.qualifiers & QUALIFIER_CONST) != 0)
        return false;
    reportError(node->location, "constant expression required", "");
    return true;
}

bool ShaderParseContext::checkScalarIndex(AST_TypedNode* node, const char*)
{
    if (node == nullptr)
        return true;
    if (node->type.type != nullptr && node->type.type->kind == QsTType::KIND_SCALAR)
        return false;
    reportError(node->location, "scalar expression required", "[]");
    return true;
}

bool ShaderParseContext::checkReservedName(const SourceLocation& location, const char* name)
{
    uint32_t levels = symbolTable.getLevelCount();
    if (levels == 1 || levels == 2 || name == nullptr)
        return false;
    size_t length = std::strlen(name);
    if (length >= 3 && std::strncmp(name, "gl_", 3) == 0)
    {
        reportError(location, "reserved built-in name", "gl_");
        return true;
    }
    if (length >= 5 && std::strncmp(name, "qisl_", 5) == 0)
    {
        reportError(location, "reserved built-in name", "qisl_");
        return true;
    }
    return false;
}

bool ShaderParseContext::checkNotVoid(const SourceLocation& location, const char* name, const FullType& type)
{
    if (!isVoidType(type))
        return false;
    reportError(location, "illegal use of type 'void'", name);
    return true;
}

bool ShaderParseContext::checkScalarBooleanCondition(const SourceLocation& location, AST_TypedNode* node)
{
    if (node == nullptr)
        return true;
    if (shader_parse_context_detail::isScalarCondition(node->type.type))
        return false;
    reportError(location,
                "scalar boolean expression expected (?: does not work across vectors - you must call vectorSelect "
                "now)",
                "");
    return true;
}

bool ShaderParseContext::checkBooleanCondition(const SourceLocation& location, const FullType& type)
{
    const QsTType* record = type.type;
    bool accepted = record != nullptr && shader_parse_context_detail::isConcreteBase(record->base) &&
                    (record->kind == QsTType::KIND_SCALAR ||
                     (record->kind == QsTType::KIND_VECTOR && record->getVectorSize() == 1));
    if (accepted)
        return false;
    reportError(location, "boolean expression expected", "");
    return true;
}

bool ShaderParseContext::evaluateArraySize(const SourceLocation& location, AST_TypedNode* node, uint32_t& outSize)
{
    AST_ConstantNode* constant = node != nullptr ? node->asConstant() : nullptr;
    uint32_t base = constant != nullptr ? basicTypeOf(constant->type) : BASIC_TYPE_NONE;
    if (constant == nullptr || constant->values.empty() || (base != QsTType::BASE_INT && base != QsTType::BASE_UINT))
    {
        reportError(location, "array size must be a constant int/uint expression", "");
        return true;
    }
    outSize = constant->values[0].asUint();
    return false;
}

bool ShaderParseContext::checkArrayElementType(const SourceLocation& location, const FullType& elementType)
{
    const QsTType* record = elementType.type;
    const char* problem = nullptr;
    if (record != nullptr && record->kind == QsTType::KIND_ARRAY)
        problem = "multidimentional arrays are not supported";
    else if (record != nullptr && record->kind == QsTType::KIND_POINTER)
        problem = "arrays of pointers are not supported";
    if (problem == nullptr)
        return false;
    std::string token = shader_parse_context_detail::typeTextOf(arena, elementType);
    reportError(location, problem, token.c_str());
    return true;
}

bool ShaderParseContext::checkPointerTarget(const SourceLocation& location, const FullType& pointerType)
{
    const QsTType* record = pointerType.type;
    if (record == nullptr || record->kind != QsTType::KIND_POINTER)
        return false;
    const QsTType* target = record->element;
    const char* problem = nullptr;
    if (target != nullptr && target->kind == QsTType::KIND_POINTER)
        problem = "pointers to pointers are not supported";
    else if (target == nullptr || (target->kind != QsTType::KIND_STRUCT && target->kind != QsTType::KIND_TEXTURE))
        problem = "only pointers to struct/texture are supported";
    if (problem == nullptr)
        return false;
    reportError(location, problem, "*");
    return true;
}

// --- Swizzles ------------------------------------------------------------------------------------

bool ShaderParseContext::parseVectorSwizzle(const char* field, uint32_t size, SwizzleSelection& out,
                                            const SourceLocation& location)
{
    static const char* const ILLEGAL = "illegal vector field selection";
    const char* text = shader_parse_context_detail::orEmpty(field);
    size_t length = std::strlen(text);
    // An empty selection would make a value of no components.
    if (length == 0 || length >= 5)
    {
        reportError(location, ILLEGAL, text);
        return false;
    }
    int32_t sets[4];
    for (size_t i = 0; i < length; ++i)
    {
        out.components[i] = shader_parse_context_detail::swizzleLetter(text[i], sets[i]);
        if (out.components[i] < 0)
        {
            reportError(location, ILLEGAL, text);
            return false;
        }
    }
    for (size_t i = 0; i < length; ++i)
    {
        if (uint32_t(out.components[i]) >= size)
        {
            reportError(location, "vector field selection out of range", text);
            return false;
        }
        if (i > 0 && sets[i] != sets[i - 1])
        {
            reportError(location, "illegal - vector component fields not from the same set", text);
            return false;
        }
    }
    out.count = uint32_t(length);
    return true;
}

bool ShaderParseContext::parseMatrixSwizzle(const char* field, uint32_t rowLength, uint32_t rowCount,
                                            SwizzleSelection& out, const SourceLocation& location)
{
    static const char* const ILLEGAL = "illegal matrix field selection";
    const char* text = shader_parse_context_detail::orEmpty(field);
    size_t length = std::strlen(text);
    if (length <= 2 || text[0] != '_')
    {
        reportError(location, ILLEGAL, text);
        return false;
    }
    // "_mRC" groups count from 0, "_RC" groups from 1.
    bool fromZero = text[1] == 'm';
    size_t groupLength = fromZero ? 4 : 3;
    char firstDigit = fromZero ? '0' : '1';
    if (length % groupLength != 0 || length > 4 * groupLength)
    {
        reportError(location, ILLEGAL, text);
        return false;
    }
    uint32_t count = uint32_t(length / groupLength);
    for (uint32_t g = 0; g < count; ++g)
    {
        const char* group = text + g * groupLength;
        const char* digits = group + groupLength - 2;
        bool wellFormed = group[0] == '_' && (!fromZero || group[1] == 'm') && digits[0] >= firstDigit &&
                          digits[0] <= firstDigit + 3 && digits[1] >= firstDigit && digits[1] <= firstDigit + 3;
        if (!wellFormed)
        {
            reportError(location, ILLEGAL, text);
            return false;
        }
        uint32_t row = uint32_t(digits[0] - firstDigit);
        uint32_t column = uint32_t(digits[1] - firstDigit);
        if (row >= rowCount || column >= rowLength)
        {
            reportError(location, "matrix field selection out of range", text);
            return false;
        }
        out.components[g] = int32_t(row * 4 + column);
    }
    out.count = count;
    return true;
}

// --- Type names ----------------------------------------------------------------------------------

FullType ShaderParseContext::scalarFullType(uint32_t basicType, uint32_t qualifiers) const
{
    FullType type;
    type.compiler = compiler;
    type.type = compiler != nullptr ? compiler->getScalarType(basicType) : nullptr;
    type.qualifiers = qualifiers;
    return type;
}

FullType ShaderParseContext::numericFullType(uint32_t basicType, uint32_t qualifiers, uint32_t size,
                                             uint32_t columns) const
{
    if (size == 1 && columns == 1)
        return scalarFullType(basicType, qualifiers);
    FullType type;
    type.compiler = compiler;
    type.qualifiers = qualifiers;
    if (compiler != nullptr)
        type.type = columns == 1 ? compiler->getVectorType(basicType, size)
                                 : compiler->getMatrixType(basicType, size, columns);
    return type;
}

bool ShaderParseContext::makeSamplerFullType(FullType& out, QislCompiler* store, uint32_t qualifiers, bool comparison)
{
    if (store == nullptr)
        return false;
    out = FullType();
    out.compiler = store;
    out.type = store->getSamplerType(comparison);
    out.qualifiers = qualifiers;
    return true;
}

bool ShaderParseContext::makeTextureFullType(FullType& out, QislCompiler* store, uint32_t qualifiers,
                                             uint32_t dimension, bool array, uint32_t variant)
{
    if (store == nullptr || dimension > QsTType::TEXTURE_FRAME_BUFFER)
        return false;
    if (array && (dimension == QsTType::TEXTURE_3D || dimension > QsTType::TEXTURE_CUBE))
        return false;
    if (variant != QsTType::DEPTH_KIND_COLOUR && dimension != QsTType::TEXTURE_2D &&
        dimension != QsTType::TEXTURE_2D_MS)
        return false;
    TextureAccess access;
    access.read = 1;
    access.write = 0;
    access.array = array ? 1 : 0;
    access.depthKind = uint8_t(variant);
    out = FullType();
    out.compiler = store;
    out.type = store->getTextureType(dimension, access, nullptr);
    out.qualifiers = qualifiers;
    return true;
}

bool ShaderParseContext::parseTypeName(const char* text, FullType& out, bool& outTemplated)
{
    using namespace shader_parse_context_detail;
    outTemplated = false;
    if (text == nullptr || compiler == nullptr)
        return false;
    for (const NumericTypeName& entry : NUMERIC_TYPE_NAMES)
    {
        if (!startsWith(text, entry.name))
            continue;
        const char* rest = text + std::strlen(entry.name);
        if (rest[0] == '\0')
        {
            out = scalarFullType(entry.base, 0);
            return true;
        }
        uint32_t first = sizeDigit(rest[0]);
        if (first == 0)
            return false;
        const QsTType* type = nullptr;
        if (rest[1] == '\0')
        {
            // A digit always makes a vector: "float1" has one component but is no scalar.
            type = compiler->getVectorType(entry.base, first);
        }
        else
        {
            uint32_t second = entry.hasMatrices && rest[1] == 'x' ? sizeDigit(rest[2]) : 0;
            if (second == 0 || rest[3] != '\0')
                return false;
            if (first == 1)
                type = compiler->getVectorType(entry.base, second);
            else if (second == 1)
                type = compiler->getVectorType(entry.base, first);
            else
                type = compiler->getMatrixType(entry.base, second, first);
        }
        out = FullType();
        out.compiler = compiler;
        out.type = type;
        return true;
    }

    if (std::strcmp(text, "sampler") == 0 || std::strcmp(text, "samplerCmp") == 0)
        return makeSamplerFullType(out, compiler, 0, text[7] != '\0');
    if (std::strcmp(text, "structBuffer") == 0 || std::strcmp(text, "frameBuffer") == 0)
    {
        uint32_t dimension = text[0] == 's' ? QsTType::TEXTURE_STRUCTURED_BUFFER : QsTType::TEXTURE_FRAME_BUFFER;
        outTemplated = makeTextureFullType(out, compiler, 0, dimension, false, 0);
        return outTemplated;
    }
    if (!startsWith(text, "texture"))
        return false;
    const char* rest = text + 7;
    static const struct
    {
        const char* name;
        uint32_t dimension;
    } DIMENSIONS[] = {{"1D", QsTType::TEXTURE_1D},     {"2D", QsTType::TEXTURE_2D},
                      {"3D", QsTType::TEXTURE_3D},     {"Cube", QsTType::TEXTURE_CUBE},
                      {"Buffer", QsTType::TEXTURE_BUFFER}};
    uint32_t dimension = 0;
    bool found = false;
    for (const auto& candidate : DIMENSIONS)
    {
        if (startsWith(rest, candidate.name))
        {
            dimension = candidate.dimension;
            rest += std::strlen(candidate.name);
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    uint32_t variant = QsTType::DEPTH_KIND_COLOUR;
    if (dimension == QsTType::TEXTURE_2D)
    {
        if (startsWith(rest, "MS"))
        {
            dimension = QsTType::TEXTURE_2D_MS;
            rest += 2;
        }
        else if (startsWith(rest, "Depth"))
        {
            variant = QsTType::DEPTH_KIND_DEPTH;
            rest += 5;
        }
        else if (startsWith(rest, "Shadow"))
        {
            variant = QsTType::DEPTH_KIND_SHADOW;
            rest += 6;
        }
    }
    bool array = false;
    if (startsWith(rest, "Array"))
    {
        array = true;
        rest += 5;
    }
    if (rest[0] != '\0')
        return false;
    outTemplated = makeTextureFullType(out, compiler, 0, dimension, array, variant);
    return outTemplated;
}

const char* ShaderParseContext::keepFileName(const char* name, size_t length)
{
    std::unique_ptr<char[]> copy(new char[length + 1]);
    std::memcpy(copy.get(), name, length);
    copy[length] = '\0';
    mFileNames.push_back(std::move(copy));
    return mFileNames.back().get();
}
