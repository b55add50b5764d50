#include "base/3d/shadercompiler/QislScanner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/QislGrammar.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"

namespace qisl_scanner_detail
{
struct Keyword
{
    const char* text;
    int token;
};

// Words that are tokens of their own in the normal state.
const Keyword KEYWORDS[] = {
    {"const", QISL_TOKEN_CONST_QUAL},
    {"static", QISL_TOKEN_STATIC_QUAL},
    {"autoclear", QISL_TOKEN_AUTOCLEAR_QUAL},
    {"uniform", QISL_TOKEN_UNIFORM},
    {"nointerp", QISL_TOKEN_NOINTERP_QUAL},
    {"nopersp", QISL_TOKEN_NOPERSP_QUAL},
    {"centroid", QISL_TOKEN_CENTROID_QUAL},
    {"groupshared", QISL_TOKEN_GROUPSHARED_QUAL},
    {"perwave", QISL_TOKEN_PERWAVE_QUAL},
    {"globallycoherent", QISL_TOKEN_GLOBALLYCOHERENT_QUAL},
    {"break", QISL_TOKEN_BREAK},
    {"continue", QISL_TOKEN_CONTINUE},
    {"do", QISL_TOKEN_DO},
    {"for", QISL_TOKEN_FOR},
    {"while", QISL_TOKEN_WHILE},
    {"if", QISL_TOKEN_IF},
    {"else", QISL_TOKEN_ELSE},
    {"in", QISL_TOKEN_IN_QUAL},
    {"out", QISL_TOKEN_OUT_QUAL},
    {"inout", QISL_TOKEN_INOUT_QUAL},
    {"void", QISL_TOKEN_VOID_TYPE},
    {"string", QISL_TOKEN_STRING_TYPE},
    {"true", QISL_TOKEN_BOOLCONSTANT},
    {"false", QISL_TOKEN_BOOLCONSTANT},
    {"discard", QISL_TOKEN_DISCARD},
    {"return", QISL_TOKEN_RETURN},
    {"register", QISL_TOKEN_REGISTER},
    {"struct", QISL_TOKEN_STRUCT},
    {"AnyType", QISL_TOKEN_ANYTYPE},
    {"AnyFloatN", QISL_TOKEN_ANYFLOATN},
    {"AnyIntN", QISL_TOKEN_ANYINTN},
    {"AnyUintN", QISL_TOKEN_ANYUINTN},
    {"QS_SYSTEM_THREADS_PER_GROUP", QISL_TOKEN_QS_SYSTEM_THREADS_PER_GROUP},
    {"impure", QISL_TOKEN_IMPURE_KEYWORD},
    {"inline", QISL_TOKEN_INLINE_KEYWORD},
    {"redefine", QISL_TOKEN_REDEFINE_KEYWORD},
    {"assimilated", QISL_TOKEN_ASSIMILATED_KEYWORD},
};

// Words of C-like languages that QiSL keeps from programs.
const char* const RESERVED_WORDS[] = {
    "asm",       "class",    "union",     "enum",    "typedef",  "template",      "this",   "packed", "goto",
    "switch",    "default",  "volatile",  "public",  "extern",   "external",      "interface", "long", "short",
    "double",    "unsigned", "sampler3DRect", "sizeof", "cast",  "namespace",     "using",
};

struct Operator
{
    const char* text;
    int token;
};

// Longest first, so the first that matches is the longest match.
const Operator OPERATORS[] = {
    {"<<=", QISL_TOKEN_LEFT_ASSIGN},  {">>=", QISL_TOKEN_RIGHT_ASSIGN}, {"::", QISL_TOKEN_COLON_COLON},
    {"+=", QISL_TOKEN_ADD_ASSIGN},    {"-=", QISL_TOKEN_SUB_ASSIGN},    {"*=", QISL_TOKEN_MUL_ASSIGN},
    {"/=", QISL_TOKEN_DIV_ASSIGN},    {"%=", QISL_TOKEN_MOD_ASSIGN},    {"&=", QISL_TOKEN_AND_ASSIGN},
    {"^=", QISL_TOKEN_XOR_ASSIGN},    {"|=", QISL_TOKEN_OR_ASSIGN},     {"++", QISL_TOKEN_INC_OP},
    {"--", QISL_TOKEN_DEC_OP},        {"&&", QISL_TOKEN_AND_OP},        {"||", QISL_TOKEN_OR_OP},
    {"^^", QISL_TOKEN_XOR_OP},        {"<=", QISL_TOKEN_LE_OP},         {">=", QISL_TOKEN_GE_OP},
    {"==", QISL_TOKEN_EQ_OP},         {"!=", QISL_TOKEN_NE_OP},         {"<<", QISL_TOKEN_LEFT_OP},
    {">>", QISL_TOKEN_RIGHT_OP},      {";", QISL_TOKEN_SEMICOLON},      {"{", QISL_TOKEN_LEFT_BRACE},
    {"}", QISL_TOKEN_RIGHT_BRACE},    {",", QISL_TOKEN_COMMA},          {":", QISL_TOKEN_COLON},
    {"=", QISL_TOKEN_EQUAL},          {"(", QISL_TOKEN_LEFT_PAREN},     {")", QISL_TOKEN_RIGHT_PAREN},
    {"[", QISL_TOKEN_LEFT_BRACKET},   {"]", QISL_TOKEN_RIGHT_BRACKET},  {".", QISL_TOKEN_DOT},
    {"!", QISL_TOKEN_BANG},           {"-", QISL_TOKEN_DASH},           {"~", QISL_TOKEN_TILDE},
    {"+", QISL_TOKEN_PLUS},           {"*", QISL_TOKEN_STAR},           {"/", QISL_TOKEN_SLASH},
    {"%", QISL_TOKEN_PERCENT},        {"<", QISL_TOKEN_LEFT_ANGLE},     {">", QISL_TOKEN_RIGHT_ANGLE},
    {"|", QISL_TOKEN_VERTICAL_BAR},   {"^", QISL_TOKEN_CARET},          {"&", QISL_TOKEN_AMPERSAND},
    {"?", QISL_TOKEN_QUESTION},
};

bool isLetter(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}
bool isNameChar(int c)
{
    return isLetter(c) || isDigit(c);
}
bool isHexDigit(int c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}
bool isFloatSuffix(int c)
{
    return c == 'f' || c == 'F' || c == 'h' || c == 'H';
}

// The 32-bit value of the digits, in base; characters that are no digit of the base (a suffix)
// are passed over. Overflow wraps.
uint32_t parseIntegerDigits(const char* text, uint32_t length, uint32_t base)
{
    uint32_t value = 0;
    for (uint32_t i = 0; i < length; ++i)
    {
        char c = text[i];
        uint32_t digit = 99;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'z')
            digit = uint32_t(c - 'a') + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = uint32_t(c - 'A') + 10;
        if (digit < base)
            value = value * base + digit;
    }
    return value;
}

// A number's form, matched at the start of the text: how long it is and what it is.
enum class NumberKind
{
    None,
    Float,
    Integer,
    InvalidBinary,
    InvalidQuaternary,
    InvalidOctal,
};

struct NumberMatch
{
    uint32_t length = 0;
    NumberKind kind = NumberKind::None;
    uint32_t base = 10;
    uint32_t digitsStart = 0; // where the digits begin after a prefix
    bool isUnsigned = false;
};
}

int QislScanner::peek(uint32_t offset) const
{
    uint64_t position = uint64_t(mContext.readPosition) + offset;
    if (position >= mContext.sourceLength)
        return -1;
    return static_cast<unsigned char>(mContext.sourceText[position]);
}

bool QislScanner::atEnd() const
{
    return mContext.readPosition >= mContext.sourceLength;
}

void QislScanner::setTokenLocation(QislTokenValue* value) const
{
    value->location = mContext.currentLocation;
}

const char* QislScanner::keepText(uint32_t start, uint32_t length) const
{
    char* text = static_cast<char*>(mContext.arena.allocate(length + 1));
    std::memcpy(text, mContext.sourceText + start, length);
    text[length] = '\0';
    return text;
}

int QislScanner::reportLexicalError(const char* message, const char* text, uint32_t length)
{
    std::string token(text, length);
    mContext.reportError(mContext.currentLocation, message, token.c_str());
    mContext.setErrorFlag();
    mFinished = true;
    return 0;
}

// A byte no token begins with stops the scan: it is reported with its file and line, and the
// compile fails, so nothing after it can be lost without a word.
int QislScanner::reportUnknownCharacter()
{
    int c = peek();
    char text[8];
    if (c > 32 && c < 127)
        std::snprintf(text, sizeof(text), "%c", c);
    else
        std::snprintf(text, sizeof(text), "\\x%02X", unsigned(c));
    mContext.reportError(mContext.currentLocation, "unknown character", text);
    mContext.setErrorFlag();
    mFinished = true;
    return 0;
}

int QislScanner::nextToken(QislTokenValue* value)
{
    mTokenLength = 0;
    if (mFinished || mContext.sourceText == nullptr)
        return 0;
    int token = mStart == Start::MemberName ? scanMemberName(value) : scanNormal(value);
    if (token == 0)
        mFinished = true;
    return token;
}

std::string QislScanner::lastTokenText() const
{
    if (mTokenLength == 0 || mContext.sourceText == nullptr || mTokenStart + uint64_t(mTokenLength) > mContext.sourceLength)
        return std::string();
    return std::string(mContext.sourceText + mTokenStart, mTokenLength);
}

int QislScanner::scanMemberName(QislTokenValue* value)
{
    using namespace qisl_scanner_detail;
    for (;;)
    {
        int c = peek();
        if (c < 0)
            return 0;
        if (isBlank(c))
        {
            ++mContext.readPosition;
            continue;
        }
        if (c == '\n')
        {
            // Counted like every other line end, so later lines keep their numbers.
            ++mContext.readPosition;
            ++mContext.currentLocation.line;
            continue;
        }
        if (!isLetter(c))
            return reportUnknownCharacter();
        uint32_t start = mContext.readPosition;
        uint32_t length = 1;
        while (isNameChar(peek(length)))
            ++length;
        mContext.readPosition += length;
        mTokenStart = start;
        mTokenLength = length;
        setTokenLocation(value);
        value->text = keepText(start, length);
        mStart = Start::Normal;
        return QISL_TOKEN_FIELD_SELECTION;
    }
}

bool QislScanner::skipBlockComment()
{
    // The opening "/*" is consumed.
    for (;;)
    {
        int c = peek();
        if (c < 0)
            return false;
        ++mContext.readPosition;
        if (c == '\n')
            ++mContext.currentLocation.line;
        else if (c == '*' && peek() == '/')
        {
            ++mContext.readPosition;
            return true;
        }
    }
}

void QislScanner::handleLineDirective()
{
    // "#line" is consumed. Accepted: a quoted file name and a line number, or a line number alone.
    auto skippable = [](int c) { return c >= 0 && c != '\n' && (c <= 32 || c >= 127); };
    auto finishLine = [this](bool applied) {
        while (peek() >= 0 && peek() != '\n')
            ++mContext.readPosition;
        if (peek() == '\n')
        {
            ++mContext.readPosition;
            // A directive that changed nothing leaves its own line counted like any other.
            if (!applied)
                ++mContext.currentLocation.line;
        }
    };

    while (skippable(peek()))
        ++mContext.readPosition;
    const char* fileName = nullptr;
    uint32_t fileNameLength = 0;
    if (peek() == '"')
    {
        ++mContext.readPosition;
        uint32_t start = mContext.readPosition;
        while (peek() >= 0 && peek() != '"' && peek() != '\n')
            ++mContext.readPosition;
        if (peek() != '"')
            return finishLine(false);
        fileName = mContext.sourceText + start;
        fileNameLength = mContext.readPosition - start;
        ++mContext.readPosition;
        while (skippable(peek()))
            ++mContext.readPosition;
    }
    if (!qisl_scanner_detail::isDigit(peek()))
        return finishLine(false);
    uint64_t number = 0;
    while (qisl_scanner_detail::isDigit(peek()))
    {
        number = (number * 10 + uint64_t(peek() - '0')) & 0xFFFFFFFFu;
        ++mContext.readPosition;
    }
    if (mContext.lineDirectiveMode != 0)
    {
        ++mContext.currentLocation.line;
    }
    else
    {
        if (fileName != nullptr)
        {
            const char* current = mContext.currentLocation.file;
            if (current == nullptr || std::strlen(current) != fileNameLength ||
                std::memcmp(current, fileName, fileNameLength) != 0)
                mContext.currentLocation.file = mContext.keepFileName(fileName, fileNameLength);
        }
        mContext.currentLocation.line = int32_t(uint32_t(number));
    }
    finishLine(true);
}

int QislScanner::scanName(QislTokenValue* value, uint32_t length)
{
    using namespace qisl_scanner_detail;
    uint32_t start = mContext.readPosition;
    const char* begin = mContext.sourceText + start;
    mContext.readPosition += length;
    mTokenStart = start;
    mTokenLength = length;

    for (const Keyword& keyword : KEYWORDS)
    {
        if (std::strlen(keyword.text) != length || std::memcmp(keyword.text, begin, length) != 0)
            continue;
        setTokenLocation(value);
        switch (keyword.token)
        {
        case QISL_TOKEN_VOID_TYPE:
        case QISL_TOKEN_STRING_TYPE:
        case QISL_TOKEN_REGISTER:
            mContext.afterTypeName = 1;
            break;
        case QISL_TOKEN_BOOLCONSTANT:
            value->boolValue = begin[0] == 't';
            break;
        case QISL_TOKEN_QS_SYSTEM_THREADS_PER_GROUP:
            value->text = keepText(start, length);
            break;
        default:
            break;
        }
        return keyword.token;
    }
    for (const char* word : RESERVED_WORDS)
    {
        if (std::strlen(word) == length && std::memcmp(word, begin, length) == 0)
        {
            mContext.readPosition = start;
            return reportLexicalError("Reserved word.", begin, length);
        }
    }
    if (length == 8 && std::memcmp(begin, "noinline", 8) == 0)
        return -1;

    setTokenLocation(value);
    const char* text = keepText(start, length);
    value->text = text;
    QsTSymbol* symbol = mContext.symbolTable.find(text);
    value->symbol = symbol;
    if (mContext.afterTypeName == 0 && symbol != nullptr && symbol->isVariable() &&
        (static_cast<QsTVariable*>(symbol)->flags & QISL_VARIABLE_USER_TYPE) != 0)
    {
        mContext.afterTypeName = 1;
        return QISL_TOKEN_TYPE_NAME;
    }
    FullType builtin;
    bool templated = false;
    if (mContext.parseTypeName(text, builtin, templated))
    {
        value->type = builtin;
        return templated ? QISL_TOKEN_EXPLICIT_TYPE_TEMPLATED : QISL_TOKEN_EXPLICIT_TYPE;
    }
    return QISL_TOKEN_IDENTIFIER;
}

int QislScanner::scanNumber(QislTokenValue* value)
{
    using namespace qisl_scanner_detail;
    uint32_t start = mContext.readPosition;
    const char* s = mContext.sourceText + start;
    uint32_t available = mContext.sourceLength - start;
    auto at = [&](uint32_t i) -> int { return i < available ? static_cast<unsigned char>(s[i]) : -1; };
    auto digitsFrom = [&](uint32_t i, auto accept) {
        while (accept(at(i)))
            ++i;
        return i;
    };
    auto exponentEnd = [&](uint32_t i) -> uint32_t {
        // An exponent at i: its end, or i when there is none.
        if (at(i) != 'e' && at(i) != 'E')
            return i;
        uint32_t j = i + 1;
        if (at(j) == '+' || at(j) == '-')
            ++j;
        uint32_t end = digitsFrom(j, isDigit);
        return end > j ? end : i;
    };

    NumberMatch best;
    auto offer = [&](uint32_t length, NumberKind kind, uint32_t base, uint32_t digitsStart) {
        // Earlier forms win on equal length.
        if (length > best.length)
        {
            best.length = length;
            best.kind = kind;
            best.base = base;
            best.digitsStart = digitsStart;
        }
    };

    // Floating-point forms.
    uint32_t intEnd = digitsFrom(0, isDigit);
    if (intEnd > 0)
    {
        uint32_t e = exponentEnd(intEnd);
        if (e > intEnd)
            offer(isFloatSuffix(at(e)) ? e + 1 : e, NumberKind::Float, 10, 0);
        if (at(intEnd) == '.')
        {
            uint32_t fracEnd = digitsFrom(intEnd + 1, isDigit);
            uint32_t end = exponentEnd(fracEnd);
            offer(isFloatSuffix(at(end)) ? end + 1 : end, NumberKind::Float, 10, 0);
        }
    }
    else if (at(0) == '.')
    {
        uint32_t fracEnd = digitsFrom(1, isDigit);
        if (fracEnd > 1)
        {
            uint32_t end = exponentEnd(fracEnd);
            offer(isFloatSuffix(at(end)) ? end + 1 : end, NumberKind::Float, 10, 0);
        }
    }
    if (intEnd > 0 && isFloatSuffix(at(intEnd)))
        offer(intEnd + 1, NumberKind::Float, 10, 0);

    // Integer forms, each with an optional unsigned suffix.
    auto offerInteger = [&](uint32_t end, NumberKind kind, uint32_t base, uint32_t digitsStart) {
        bool suffix = at(end) == 'u' || at(end) == 'U';
        uint32_t length = suffix ? end + 1 : end;
        if (length > best.length)
        {
            offer(length, kind, base, digitsStart);
            best.isUnsigned = suffix;
        }
    };
    if (at(0) == '0')
    {
        int p = at(1);
        if (p == 'x' || p == 'X')
        {
            uint32_t end = digitsFrom(2, isHexDigit);
            if (end > 2)
                offerInteger(end, NumberKind::Integer, 16, 2);
        }
        auto prefixed = [&](int lower, int upper, uint32_t base, NumberKind invalid) {
            if (p != lower && p != upper)
                return;
            uint32_t valid = digitsFrom(2, [base](int c) { return c >= '0' && c < int('0' + base); });
            if (valid > 2)
                offerInteger(valid, NumberKind::Integer, base, 2);
            uint32_t any = digitsFrom(2, isDigit);
            if (any > valid)
                offerInteger(any, invalid, base, 2);
        };
        prefixed('b', 'B', 2, NumberKind::InvalidBinary);
        prefixed('q', 'Q', 4, NumberKind::InvalidQuaternary);
        uint32_t octal = digitsFrom(1, [](int c) { return c >= '0' && c <= '7'; });
        if (octal > 1)
            offerInteger(octal, NumberKind::Integer, 8, 1);
        if (intEnd > octal && intEnd > 1)
            offerInteger(intEnd, NumberKind::InvalidOctal, 8, 1);
        prefixed('o', 'O', 8, NumberKind::InvalidOctal);
    }
    if (intEnd > 0)
        offerInteger(intEnd, NumberKind::Integer, 10, 0);

    if (best.length == 0)
        return 0;
    mTokenStart = start;
    mTokenLength = best.length;
    setTokenLocation(value);
    switch (best.kind)
    {
    case NumberKind::Float:
    {
        // Decimal whatever the process locale says; the suffix ends the conversion.
        double number = 0.0;
        std::from_chars_result result = std::from_chars(s, s + best.length, number);
        if (result.ec == std::errc::result_out_of_range)
        {
            // Too large becomes infinity, too small zero, as a decimal conversion rounds them.
            const char* exponent = std::find_if(s, s + best.length, [](char c) { return c == 'e' || c == 'E'; });
            bool tiny = exponent + 1 < s + best.length && exponent[1] == '-';
            if (exponent == s + best.length)
                tiny = std::all_of(s, std::find(s, s + best.length, '.'), [](char c) { return c == '0'; });
            number = tiny ? 0.0 : HUGE_VAL;
        }
        value->floatValue = static_cast<float>(number);
        mContext.readPosition += best.length;
        return QISL_TOKEN_FLOATCONSTANT;
    }
    case NumberKind::Integer:
        value->intValue =
            int32_t(parseIntegerDigits(s + best.digitsStart, best.length - best.digitsStart, best.base));
        mContext.readPosition += best.length;
        return best.isUnsigned ? QISL_TOKEN_UINTCONSTANT : QISL_TOKEN_INTCONSTANT;
    case NumberKind::InvalidBinary:
        return reportLexicalError("Invalid Binary number.", s, best.length);
    case NumberKind::InvalidQuaternary:
        return reportLexicalError("Invalid Quaternary number.", s, best.length);
    case NumberKind::InvalidOctal:
        return reportLexicalError("Invalid Octal number.", s, best.length);
    case NumberKind::None:
        break;
    }
    return 0;
}

int QislScanner::scanOperator(QislTokenValue* value)
{
    using namespace qisl_scanner_detail;
    for (const Operator& op : OPERATORS)
    {
        uint32_t length = uint32_t(std::strlen(op.text));
        uint32_t i = 0;
        while (i < length && peek(i) == static_cast<unsigned char>(op.text[i]))
            ++i;
        if (i != length)
            continue;
        mTokenStart = mContext.readPosition;
        mTokenLength = length;
        mContext.readPosition += length;
        switch (op.token)
        {
        case QISL_TOKEN_SEMICOLON:
        case QISL_TOKEN_LEFT_BRACE:
        case QISL_TOKEN_EQUAL:
        case QISL_TOKEN_LEFT_ANGLE:
            mContext.afterTypeName = 0;
            break;
        case QISL_TOKEN_COMMA:
            if (mContext.insideParentheses != 0)
                mContext.afterTypeName = 0;
            break;
        case QISL_TOKEN_LEFT_PAREN:
            mContext.afterTypeName = 0;
            mContext.insideParentheses = 1;
            break;
        case QISL_TOKEN_RIGHT_PAREN:
            mContext.insideParentheses = 0;
            break;
        case QISL_TOKEN_DOT:
            // The dot's record keeps what the previous token wrote.
            mStart = Start::MemberName;
            return op.token;
        default:
            break;
        }
        setTokenLocation(value);
        return op.token;
    }
    return 0;
}

int QislScanner::scanNormal(QislTokenValue* value)
{
    using namespace qisl_scanner_detail;
    for (;;)
    {
        int c = peek();
        if (c < 0)
            return 0;
        if (c == '\n')
        {
            ++mContext.readPosition;
            ++mContext.currentLocation.line;
            continue;
        }
        if (isBlank(c))
        {
            ++mContext.readPosition;
            continue;
        }
        if (c == '/' && peek(1) == '/')
        {
            // A comment on the last line needs no line end of its own.
            while (peek() >= 0 && peek() != '\n')
                ++mContext.readPosition;
            if (peek() == '\n')
            {
                ++mContext.readPosition;
                ++mContext.currentLocation.line;
            }
            continue;
        }
        if (c == '/' && peek(1) == '*')
        {
            mContext.readPosition += 2;
            if (!skipBlockComment())
                return reportLexicalError("End of shader found before end of comment.", "", 0);
            continue;
        }
        if (c == '#')
        {
            if (peek(1) == 'l' && peek(2) == 'i' && peek(3) == 'n' && peek(4) == 'e')
            {
                mContext.readPosition += 5;
                handleLineDirective();
                continue;
            }
            return reportUnknownCharacter();
        }
        if (isLetter(c))
        {
            uint32_t length = 1;
            while (isNameChar(peek(length)))
                ++length;
            int token = scanName(value, length);
            if (token < 0)
                continue; // a word that is skipped
            return token;
        }
        if (isDigit(c) || (c == '.' && isDigit(peek(1))))
        {
            int token = scanNumber(value);
            if (token != 0 || mFinished)
                return token;
        }
        if (c == '"')
        {
            uint32_t start = mContext.readPosition;
            // ""text"" is native code; "text" a string. Neither has escapes.
            uint32_t length = 0;
            if (peek(1) == '"')
            {
                uint32_t i = 2;
                while (peek(i) >= 0 && peek(i) != '"')
                    ++i;
                if (peek(i) == '"' && peek(i + 1) == '"')
                    length = i + 2;
            }
            int token = QISL_TOKEN_ASM_STRING;
            if (length == 0)
            {
                token = QISL_TOKEN_STRINGCONSTANT;
                uint32_t i = 1;
                while (peek(i) >= 0 && peek(i) != '"')
                    ++i;
                if (peek(i) != '"')
                    return reportUnknownCharacter();
                length = i + 1;
            }
            setTokenLocation(value);
            value->text = keepText(start, length);
            // Line ends inside the text still count, so later tokens keep their lines.
            for (uint32_t i = 0; i < length; ++i)
            {
                if (mContext.sourceText[start + i] == '\n')
                    ++mContext.currentLocation.line;
            }
            mTokenStart = start;
            mTokenLength = length;
            mContext.readPosition += length;
            return token;
        }
        int token = scanOperator(value);
        if (token != 0)
            return token;
        return reportUnknownCharacter();
    }
}
