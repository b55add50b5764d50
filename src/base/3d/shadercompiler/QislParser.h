#pragma once
// The QiSL parser: checks the scanner's tokens against the grammar (QislGrammar.y) and runs the
// action of every production it reduces, which builds the syntax tree in the parse context.
#include <string>

class QislScanner;
class ShaderParseContext;

class QislParser
{
public:
    // 0 when the text was accepted, 1 when the parse was abandoned (a syntax error or an action
    // that cannot go on), 2 when the parser's stacks would outgrow 10000 entries. Whether the
    // compile succeeded also depends on the context's error flag and count.
    static int parse(QislScanner& scanner, ShaderParseContext& context);
    // Reports "syntax error" at the context's location with the current token's text and the
    // parser's message, and sets the error flag.
    static void syntaxError(QislScanner& scanner, ShaderParseContext& context, const char* message);
    // The process-wide trace switch: when not 0, every parse writes its steps to standard error.
    static void setTrace(int enabled);
    static int getTrace();
};

// Runs a whole parse of text in context: the text, its length, read position 0 and line 1 go
// into the context, a scanner is made for it and the parser runs. An empty or null text succeeds
// without parsing. True when the parser accepted the text and the context holds no error.
bool parseShaderSource(const char* text, size_t length, ShaderParseContext& context);
inline bool parseShaderSource(const std::string& text, ShaderParseContext& context)
{
    return parseShaderSource(text.c_str(), text.size(), context);
}
