#pragma once
// The state one QiSL compile shares between the scanner, the parser's actions and the tree
// builders: the symbol table, the diagnostics text with its error count, the arena and type store,
// the root of the tree, and the scanner's position. Besides holding that state it writes the
// diagnostics, checks l-values, indices, conditions and names, parses the type names and swizzles
// the scanner and the dot operator meet, and makes the instances of generic functions.
//
// The checks answer true when they reported an error, and correct what they can so the parse goes
// on and finds more errors; a report never stops the parse.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/3d/shader/ArenaAllocator.h"
#include "base/3d/shader/FullType.h"
#include "base/3d/shadercompiler/AstOp.h"

class AST_Node;
class AST_TypedNode;
class QislCompiler;
class QsTFunction;
class SymbolTable;

// The components a swizzle selects, in order: 0 to 3 for a vector, row x 4 + column for a matrix.
struct SwizzleSelection
{
    int32_t components[4] = {0, 0, 0, 0};
    uint32_t count = 0;
};

class ShaderParseContext
{
public:
    // The type store is the arena's owner. The folders prefix relative file names in diagnostics:
    // the shared one names beginning with "shared/shader/", the other one the rest; null is empty.
    ShaderParseContext(std::string& log, ArenaAllocator& nodeArena, SymbolTable& table,
                       const char* sharedFolder, const char* otherFolderText);
    ShaderParseContext(const ShaderParseContext&) = delete;
    ShaderParseContext& operator=(const ShaderParseContext&) = delete;

    // --- Diagnostics ---
    // Appends "file(line): Error: 'token' : reason message" and a line feed to the info log and
    // counts one error; the error flag is left alone. The message is cut at 400 characters.
    void reportError(const SourceLocation& location, const char* reason, const char* token, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    // The same line with an empty message.
    void reportError(const SourceLocation& location, const char* reason, const char* token);
    // "file(line): INTERNAL ERROR: message": a fault of the compiler, not of the program; the file
    // name is printed as the location has it, and no error is counted.
    void reportInternalError(const SourceLocation& location, const char* message);
    void setErrorFlag() { errorFlag = 1; }

    void reportAssignmentError(const SourceLocation& location, const char* operatorText, const FullType& target,
                               const FullType& value);
    void reportUnaryOperandError(const SourceLocation& location, const char* operatorText, const FullType& operand);
    void reportBinaryOperandError(const SourceLocation& location, const char* operatorText, const FullType& left,
                                  const FullType& right);

    // A binary operator of the source. When the operands do not fit, the error is reported, the
    // error flag set, and the parse goes on with a false constant (for comparisons and logical
    // operators, booleanResult) or with the left operand.
    AST_TypedNode* binaryOperation(AstOp op, AST_TypedNode* left, AST_TypedNode* right,
                                   const SourceLocation& location, const char* operatorText, bool booleanResult);

    // --- Checks; true when an error was reported ---
    bool checkLValue(const SourceLocation& location, const char* operatorText, AST_TypedNode* node);
    bool checkConstantExpression(AST_TypedNode* node);
    bool checkScalarIndex(AST_TypedNode* node, const char* text);
    // Names beginning with "gl_" or "qisl_" are kept for the system, except in the standard
    // library's declarations, which are parsed with one or two scopes.
    bool checkReservedName(const SourceLocation& location, const char* name);
    bool checkNotVoid(const SourceLocation& location, const char* name, const FullType& type);
    // The condition of ?:, if, while, for and do-while written as an expression.
    bool checkScalarBooleanCondition(const SourceLocation& location, AST_TypedNode* node);
    // A condition that declares a variable, checked on the declared type.
    bool checkBooleanCondition(const SourceLocation& location, const FullType& type);
    bool evaluateArraySize(const SourceLocation& location, AST_TypedNode* node, uint32_t& outSize);
    bool checkArrayElementType(const SourceLocation& location, const FullType& elementType);
    bool checkPointerTarget(const SourceLocation& location, const FullType& pointerType);

    // --- Swizzles and type names; true when valid ---
    // "xyzw", "rgba" or "stpq", up to four letters of one set, each below size.
    bool parseVectorSwizzle(const char* field, uint32_t size, SwizzleSelection& out, const SourceLocation& location);
    // "_m00_m11" (from 0) or "_11_22" (from 1), up to four groups, rows below rowCount and columns
    // below rowLength.
    bool parseMatrixSwizzle(const char* field, uint32_t rowLength, uint32_t rowCount, SwizzleSelection& out,
                            const SourceLocation& location);
    // The built-in type a name stands for ("float3", "half4x4", "sampler", "texture2DArray", ...);
    // templated is set for texture and buffer names, which take an element type.
    bool parseTypeName(const char* text, FullType& out, bool& outTemplated);

    FullType scalarFullType(uint32_t basicType, uint32_t qualifiers) const;
    // (1, 1) a scalar, (n, 1) a vector of n, otherwise a matrix of columns rows of size entries.
    FullType numericFullType(uint32_t basicType, uint32_t qualifiers, uint32_t size, uint32_t columns) const;
    static bool makeSamplerFullType(FullType& out, QislCompiler* store, uint32_t qualifiers, bool comparison);
    // Read-only texture or buffer type of the dimension code (QsTType::TEXTURE_*); false for an
    // array of a 3D texture or a buffer, and for a depth kind on anything but 2D textures.
    static bool makeTextureFullType(FullType& out, QislCompiler* store, uint32_t qualifiers, uint32_t dimension,
                                    bool array, uint32_t variant);

    // --- Generic functions ---
    // The instance of the generic function for the bound type: an existing function of the
    // instance's mangled name, an earlier instance, or a new one whose body is copied with the
    // bound type and which joins the symbol table's instance level.
    QsTFunction* instantiateGenericFunction(QsTFunction& generic, const QsTType* boundType);
    // The name a call to the function of that mangled name takes in a body copied for the bound
    // type: the instance's when the function is generic, else the name itself (an arena copy).
    const char* instantiatedFunctionName(const char* mangledName, const QsTType* boundType);

    // A copy of the first length bytes of a file name met in a line directive, kept as long as the
    // context, so every token of the file can point at it.
    const char* keepFileName(const char* name, size_t length);

    // The file name as diagnostics print it: relative names get their folder prefix.
    std::string diagnosticFileName(const char* file) const;

    SymbolTable& symbolTable;
    std::string& infoLog;
    AST_Node* root = nullptr;
    uint8_t errorFlag = 0;
    int32_t errorCount = 0;
    int32_t loopDepth = 0;
    // The return type of the function being defined, and whether a return with a value was seen.
    FullType* currentReturnType = nullptr;
    uint8_t returnedValue = 0;
    ArenaAllocator& arena;
    QislCompiler* compiler;
    std::string sharedShaderFolder;
    std::string otherFolder;

    // The scanner's state: the text with its length and read position, the location every token
    // gets, the line-directive mode, and two bytes of the scanner's context.
    const char* sourceText = nullptr;
    uint32_t sourceLength = 0;
    uint32_t readPosition = 0;
    SourceLocation currentLocation;
    uint8_t lineDirectiveMode = 0;
    uint8_t afterTypeName = 0;
    uint8_t insideParentheses = 0;

private:
    void appendReportLine(const SourceLocation& location, const char* reason, const char* token, const char* message);

    std::vector<std::unique_ptr<char[]>> mFileNames;
};
