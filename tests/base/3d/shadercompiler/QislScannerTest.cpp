// The QiSL scanner: the token table, number forms, strings, comments, line counting and line
// directives, type-name classification and the refusal of bytes and words it does not accept.
#include <cmath>
#include <string>
#include <vector>

#include "TreeFixture.h"
#include "base/3d/shadercompiler/QislGrammar.h"
#include "base/3d/shadercompiler/QislScanner.h"

namespace
{
struct Token
{
    int code;
    QislTokenValue value;
};

class QislScannerTest : public TreeFixture
{
protected:
    std::vector<Token> scan(const std::string& text)
    {
        mText = text;
        mContext.sourceText = mText.c_str();
        mContext.sourceLength = uint32_t(mText.size());
        mContext.readPosition = 0;
        mContext.currentLocation = SourceLocation{nullptr, 1};
        QislScanner scanner(mContext);
        std::vector<Token> tokens;
        QislTokenValue value{};
        for (int guard = 0; guard < 10000; ++guard)
        {
            int code = scanner.nextToken(&value);
            if (code == 0)
                break;
            tokens.push_back({code, value});
        }
        return tokens;
    }
    std::vector<int> codes(const std::string& text)
    {
        std::vector<int> out;
        for (const Token& token : scan(text))
            out.push_back(token.code);
        return out;
    }

    std::string mText;
};

TEST_F(QislScannerTest, TokenCodesFollowTheDeclaredOrder)
{
    EXPECT_EQ(QISL_TOKEN_CONST_QUAL, 258);
    EXPECT_EQ(QISL_TOKEN_IDENTIFIER, 300);
    EXPECT_EQ(QISL_TOKEN_ASSIMILATED_KEYWORD, 356);
}

TEST_F(QislScannerTest, KeywordsAndOperators)
{
    struct Case
    {
        const char* text;
        int code;
    } cases[] = {
        {"const", QISL_TOKEN_CONST_QUAL},       {"static", QISL_TOKEN_STATIC_QUAL},
        {"autoclear", QISL_TOKEN_AUTOCLEAR_QUAL}, {"uniform", QISL_TOKEN_UNIFORM},
        {"nointerp", QISL_TOKEN_NOINTERP_QUAL}, {"nopersp", QISL_TOKEN_NOPERSP_QUAL},
        {"centroid", QISL_TOKEN_CENTROID_QUAL}, {"groupshared", QISL_TOKEN_GROUPSHARED_QUAL},
        {"perwave", QISL_TOKEN_PERWAVE_QUAL},   {"globallycoherent", QISL_TOKEN_GLOBALLYCOHERENT_QUAL},
        {"break", QISL_TOKEN_BREAK},            {"continue", QISL_TOKEN_CONTINUE},
        {"do", QISL_TOKEN_DO},                  {"for", QISL_TOKEN_FOR},
        {"while", QISL_TOKEN_WHILE},            {"if", QISL_TOKEN_IF},
        {"else", QISL_TOKEN_ELSE},              {"in", QISL_TOKEN_IN_QUAL},
        {"out", QISL_TOKEN_OUT_QUAL},           {"inout", QISL_TOKEN_INOUT_QUAL},
        {"void", QISL_TOKEN_VOID_TYPE},         {"string", QISL_TOKEN_STRING_TYPE},
        {"true", QISL_TOKEN_BOOLCONSTANT},      {"discard", QISL_TOKEN_DISCARD},
        {"return", QISL_TOKEN_RETURN},          {"register", QISL_TOKEN_REGISTER},
        {"struct", QISL_TOKEN_STRUCT},          {"AnyType", QISL_TOKEN_ANYTYPE},
        {"AnyFloatN", QISL_TOKEN_ANYFLOATN},    {"AnyIntN", QISL_TOKEN_ANYINTN},
        {"AnyUintN", QISL_TOKEN_ANYUINTN},      {"impure", QISL_TOKEN_IMPURE_KEYWORD},
        {"inline", QISL_TOKEN_INLINE_KEYWORD},  {"redefine", QISL_TOKEN_REDEFINE_KEYWORD},
        {"assimilated", QISL_TOKEN_ASSIMILATED_KEYWORD},
        {"QS_SYSTEM_THREADS_PER_GROUP", QISL_TOKEN_QS_SYSTEM_THREADS_PER_GROUP},
        {"constant", QISL_TOKEN_IDENTIFIER},    {"::", QISL_TOKEN_COLON_COLON},
        {"<<=", QISL_TOKEN_LEFT_ASSIGN},        {">>=", QISL_TOKEN_RIGHT_ASSIGN},
        {"^^", QISL_TOKEN_XOR_OP},              {"^=", QISL_TOKEN_XOR_ASSIGN},
        {"<=", QISL_TOKEN_LE_OP},               {"<<", QISL_TOKEN_LEFT_OP},
        {"&&", QISL_TOKEN_AND_OP},              {"&", QISL_TOKEN_AMPERSAND},
        {"?", QISL_TOKEN_QUESTION},             {"~", QISL_TOKEN_TILDE},
        {"%=", QISL_TOKEN_MOD_ASSIGN},          {"|", QISL_TOKEN_VERTICAL_BAR},
        {"float3", QISL_TOKEN_EXPLICIT_TYPE},   {"texture2D", QISL_TOKEN_EXPLICIT_TYPE_TEMPLATED},
    };
    for (const Case& c : cases)
    {
        std::vector<int> got = codes(c.text);
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_EQ(got[0], c.code) << c.text;
    }
    EXPECT_EQ(mLog, "");
}

TEST_F(QislScannerTest, NumberForms)
{
    struct Case
    {
        const char* text;
        int code;
        int32_t value;
    } cases[] = {
        {"0", QISL_TOKEN_INTCONSTANT, 0},           {"00", QISL_TOKEN_INTCONSTANT, 0},
        {"017", QISL_TOKEN_INTCONSTANT, 15},        {"0o17", QISL_TOKEN_INTCONSTANT, 15},
        {"0q123", QISL_TOKEN_INTCONSTANT, 27},      {"0b101", QISL_TOKEN_INTCONSTANT, 5},
        {"0x1Fu", QISL_TOKEN_UINTCONSTANT, 31},     {"0XffU", QISL_TOKEN_UINTCONSTANT, 255},
        {"123", QISL_TOKEN_INTCONSTANT, 123},       {"7u", QISL_TOKEN_UINTCONSTANT, 7},
        {"4294967296", QISL_TOKEN_INTCONSTANT, 0},  {"4294967295u", QISL_TOKEN_UINTCONSTANT, -1},
    };
    for (const Case& c : cases)
    {
        std::vector<Token> got = scan(c.text);
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_EQ(got[0].code, c.code) << c.text;
        EXPECT_EQ(got[0].value.intValue, c.value) << c.text;
    }
    struct FloatCase
    {
        const char* text;
        float value;
    } floats[] = {{"1e5", 1e5f}, {"1.", 1.0f}, {"1.5", 1.5f}, {"1.e3", 1000.0f}, {".5", 0.5f},
                  {"1f", 1.0f}, {"2.5H", 2.5f}, {"1.0h", 1.0f}, {"3E-2f", 0.03f}, {"0.1", 0.1f}};
    for (const FloatCase& c : floats)
    {
        std::vector<Token> got = scan(c.text);
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_EQ(got[0].code, QISL_TOKEN_FLOATCONSTANT) << c.text;
        EXPECT_EQ(got[0].value.floatValue, c.value) << c.text;
    }
    std::vector<Token> huge = scan("1e999");
    ASSERT_EQ(huge.size(), 1u);
    EXPECT_TRUE(std::isinf(huge[0].value.floatValue));
    EXPECT_EQ(mLog, "");
}

TEST_F(QislScannerTest, LongestMatchSplitsNumbersFromNames)
{
    using V = std::vector<int>;
    EXPECT_EQ(codes("1.0lf"), (V{QISL_TOKEN_FLOATCONSTANT, QISL_TOKEN_IDENTIFIER}));
    EXPECT_EQ(codes("1e"), (V{QISL_TOKEN_INTCONSTANT, QISL_TOKEN_IDENTIFIER}));
    EXPECT_EQ(codes(".e2"), (V{QISL_TOKEN_DOT, QISL_TOKEN_FIELD_SELECTION}));
    EXPECT_EQ(codes("1.0hf"), (V{QISL_TOKEN_FLOATCONSTANT, QISL_TOKEN_IDENTIFIER}));
    EXPECT_EQ(codes("0x"), (V{QISL_TOKEN_INTCONSTANT, QISL_TOKEN_IDENTIFIER}));
    // Keywords are not recognised after a dot.
    std::vector<Token> member = scan("v.if");
    ASSERT_EQ(member.size(), 3u);
    EXPECT_EQ(member[2].code, QISL_TOKEN_FIELD_SELECTION);
    EXPECT_STREQ(member[2].value.text, "if");
}

TEST_F(QislScannerTest, MalformedNumbersAreErrors)
{
    struct Case
    {
        const char* text;
        const char* message;
    } cases[] = {{"09", "Invalid Octal number."},
                 {"0o8", "Invalid Octal number."},
                 {"0b102", "Invalid Binary number."},
                 {"0q4", "Invalid Quaternary number."}};
    for (const Case& c : cases)
    {
        mLog.clear();
        mContext.errorFlag = 0;
        EXPECT_TRUE(scan(std::string("int a = ") + c.text + ";").size() == 3u) << c.text;
        EXPECT_NE(mLog.find(c.message), std::string::npos) << c.text << ": " << mLog;
        EXPECT_EQ(mContext.errorFlag, 1) << c.text;
    }
}

TEST_F(QislScannerTest, StringsAndNativeCode)
{
    std::vector<Token> three = scan("\"\"\"abc\"\"\"");
    ASSERT_EQ(three.size(), 3u);
    EXPECT_STREQ(three[0].value.text, "\"\"");
    EXPECT_STREQ(three[1].value.text, "\"abc\"");
    EXPECT_STREQ(three[2].value.text, "\"\"");
    for (const Token& t : three)
        EXPECT_EQ(t.code, QISL_TOKEN_STRINGCONSTANT);

    std::vector<Token> native = scan("\"\"line 1\nline 2\"\" x");
    ASSERT_EQ(native.size(), 2u);
    EXPECT_EQ(native[0].code, QISL_TOKEN_ASM_STRING);
    EXPECT_STREQ(native[0].value.text, "\"\"line 1\nline 2\"\"");
    EXPECT_EQ(native[0].value.location.line, 1);
    EXPECT_EQ(native[1].value.location.line, 2);
}

TEST_F(QislScannerTest, LinesAreCountedThroughCommentsStringsAndDirectives)
{
    std::vector<Token> tokens = scan("a\n/* one\ntwo */ b // c\n\"x\ny\" d\n#line \"lib/f.qsl\" 7\ne\n#line 20\nf");
    ASSERT_EQ(tokens.size(), 6u);
    EXPECT_EQ(tokens[0].value.location.line, 1);
    EXPECT_EQ(tokens[1].value.location.line, 3);
    EXPECT_EQ(tokens[2].value.location.line, 4);
    EXPECT_EQ(tokens[3].value.location.line, 5);
    EXPECT_EQ(tokens[4].value.location.line, 7);
    EXPECT_STREQ(tokens[4].value.location.file, "lib/f.qsl");
    EXPECT_EQ(tokens[5].value.location.line, 20);
    EXPECT_STREQ(tokens[5].value.location.file, "lib/f.qsl");
    EXPECT_EQ(tokens[4].value.location.file, tokens[5].value.location.file);

    // A newline right after a dot counts like any other.
    std::vector<Token> member = scan("v.\nx y");
    ASSERT_EQ(member.size(), 4u);
    EXPECT_EQ(member[3].value.location.line, 2);

    // A comment that ends the text needs no line end.
    EXPECT_EQ(codes("a // end"), std::vector<int>{QISL_TOKEN_IDENTIFIER});

    // In line-directive mode the number is ignored and the directive's own line counted.
    mContext.lineDirectiveMode = 1;
    std::vector<Token> kept = scan("a\n#line 50\nb");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].value.location.line, 3);
    mContext.lineDirectiveMode = 0;

    // Directives that hold no number change nothing.
    std::vector<Token> ignored = scan("#linex 5\n#line \"f\" q\nz");
    ASSERT_EQ(ignored.size(), 1u);
    EXPECT_EQ(ignored[0].value.location.line, 3);
    EXPECT_EQ(ignored[0].value.location.file, nullptr);
}

TEST_F(QislScannerTest, UnterminatedCommentIsAnError)
{
    EXPECT_EQ(codes("a /* open\n"), std::vector<int>{QISL_TOKEN_IDENTIFIER});
    EXPECT_NE(mLog.find("End of shader found before end of comment."), std::string::npos) << mLog;
    EXPECT_EQ(mContext.errorFlag, 1);
}

TEST_F(QislScannerTest, ReservedWordsAreRefusedAndNoinlineSkipped)
{
    EXPECT_EQ(codes("noinline float f"), (std::vector<int>{QISL_TOKEN_EXPLICIT_TYPE, QISL_TOKEN_IDENTIFIER}));
    EXPECT_EQ(mLog, "");
    EXPECT_EQ(codes("a sampler3DRect b"), std::vector<int>{QISL_TOKEN_IDENTIFIER});
    EXPECT_NE(mLog.find("'sampler3DRect' : Reserved word."), std::string::npos) << mLog;
    EXPECT_EQ(mContext.errorFlag, 1);
}

TEST_F(QislScannerTest, UnknownBytesAreReportedWithFileAndLine)
{
    const char* texts[] = {"#line \"m.qsl\" 4\nint a;\nint $b;", "#line \"m.qsl\" 4\nint a;\nint \xC3\xA4;",
                           "#line \"m.qsl\" 4\nint a;\nint #pragma", "#line \"m.qsl\" 4\nint a;\nint \"open"};
    for (const char* text : texts)
    {
        mLog.clear();
        mContext.errorFlag = 0;
        std::vector<int> got = codes(text);
        EXPECT_EQ(got.size(), 4u) << text;
        EXPECT_NE(mLog.find("m.qsl(5): Error:"), std::string::npos) << mLog;
        EXPECT_NE(mLog.find("unknown character"), std::string::npos) << mLog;
        EXPECT_EQ(mContext.errorFlag, 1) << text;
    }
    // A zero byte inside the text is no end of it.
    mLog.clear();
    std::string withZero("a\0b", 3);
    EXPECT_EQ(codes(withZero).size(), 1u);
    EXPECT_NE(mLog.find("'\\x00' : unknown character"), std::string::npos) << mLog;
}

TEST_F(QislScannerTest, StructNamesAreTypeNamesExceptRightAfterOne)
{
    FullType type = full(structType("S", {{"x", scalar(F)}}));
    QsTVariable* variable = newInArena<QsTVariable>(mArena, "S", type, mArena, QISL_VARIABLE_USER_TYPE);
    ASSERT_TRUE(mTable.insert(variable));
    std::vector<Token> tokens = scan("S S; S");
    ASSERT_EQ(tokens.size(), 4u);
    EXPECT_EQ(tokens[0].code, QISL_TOKEN_TYPE_NAME);
    EXPECT_EQ(tokens[0].value.symbol, variable);
    EXPECT_EQ(tokens[1].code, QISL_TOKEN_IDENTIFIER);
    EXPECT_EQ(tokens[3].code, QISL_TOKEN_TYPE_NAME);
}
}
