#pragma once
// The scanner of QiSL: turns the preprocessed text of one compile into the tokens the parser
// reads. It reads the text from the parse context in memory, follows the line directives the
// preprocessor wrote, tells type names from other names through the symbol table, and reports
// lexical errors through the context. All its state is in the object, so compiles on several
// threads each scan with their own.
#include <cstdint>
#include <string>

#include "base/3d/shader/FullType.h"
#include "base/3d/shadercompiler/AstOp.h"

class AST_Node;
class QsTFunction;
class QsTSymbol;
class ShaderParseContext;
struct QsTType;

// Variables declared for a struct's name carry this flag: the scanner returns their name as a
// type name.
constexpr uint16_t QISL_VARIABLE_USER_TYPE = 0x1;

// A parameter as the declaration productions build it; the type lives in the arena.
struct QislParameterValue
{
    const char* name;
    const char* semantic;
    FullType* type;
};

// The members of a struct while its declaration is read, in order (arena nodes).
struct QislMemberList
{
    const char* name;
    const char* semantic;
    FullType type;
    QislMemberList* next;
};

// The one record of the scanner's tokens and of the parser's grammar symbols. The scanner writes
// the location, the scalar fields, the symbol and the built-in type; the productions use the rest.
// Plain data: the parser copies records freely.
struct QislTokenValue
{
    SourceLocation location;
    uint8_t boolValue;
    float floatValue;
    int32_t intValue;
    const char* text; // arena text of names, strings and semantics
    QsTSymbol* symbol;
    FullType type;
    AST_Node* node;
    AST_Node* node2; // an else branch; a for loop's increment
    AstOp op;
    QsTFunction* function;
    QislParameterValue parameter;
    uint32_t qualifiers;
    QislMemberList* members;
    QislMemberList* membersTail;
    const char* memberName;
    const char* memberSemantic;
    uint32_t arraySize;
    uint8_t hasBrackets;
};

class QislScanner
{
public:
    explicit QislScanner(ShaderParseContext& context) : mContext(context) {}
    QislScanner(const QislScanner&) = delete;
    QislScanner& operator=(const QislScanner&) = delete;

    // The next token's code (the parser's token numbers, 0 at the end), its value written into
    // value. After a lexical error, which is reported, the answer is 0 from then on.
    int nextToken(QislTokenValue* value);
    // The text of the token last returned, as syntax errors quote it; empty at the end.
    std::string lastTokenText() const;

private:
    enum class Start
    {
        Normal,
        MemberName,
    };

    int scanNormal(QislTokenValue* value);
    int scanMemberName(QislTokenValue* value);
    int scanName(QislTokenValue* value, uint32_t length);
    int scanNumber(QislTokenValue* value);
    int scanOperator(QislTokenValue* value);
    bool skipBlockComment();
    void handleLineDirective();
    int reportLexicalError(const char* message, const char* text, uint32_t length);
    int reportUnknownCharacter();
    void setTokenLocation(QislTokenValue* value) const;
    const char* keepText(uint32_t start, uint32_t length) const;

    int peek(uint32_t offset = 0) const;
    bool atEnd() const;

    ShaderParseContext& mContext;
    Start mStart = Start::Normal;
    bool mFinished = false;
    uint32_t mTokenStart = 0;
    uint32_t mTokenLength = 0;
};
