#include "base/3d/shadercompiler/QislParser.h"

#include <cstdint>
#include <limits>

#include "base/3d/shadercompiler/QislGrammar.h"
#include "base/3d/shadercompiler/QislScanner.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"

int QislParser::parse(QislScanner& scanner, ShaderParseContext& context)
{
    return qislparse(scanner, context);
}

void QislParser::syntaxError(QislScanner& scanner, ShaderParseContext& context, const char* message)
{
    std::string token = scanner.lastTokenText();
    context.reportError(context.currentLocation, "syntax error", token.c_str(), "%s", message);
    context.setErrorFlag();
}

void QislParser::setTrace(int enabled)
{
    qisldebug = enabled;
}

int QislParser::getTrace()
{
    return qisldebug;
}

bool parseShaderSource(const char* text, size_t length, ShaderParseContext& context)
{
    if (text == nullptr || length == 0)
        return true;
    if (length > std::numeric_limits<uint32_t>::max())
    {
        context.reportError(context.currentLocation, "shader text is too long", "");
        context.setErrorFlag();
        return false;
    }
    context.sourceText = text;
    context.sourceLength = uint32_t(length);
    context.readPosition = 0;
    context.currentLocation = SourceLocation{nullptr, 1};
    QislScanner scanner(context);
    int result = QislParser::parse(scanner, context);
    context.sourceText = nullptr;
    context.sourceLength = 0;
    context.readPosition = 0;
    return result == 0 && context.errorFlag == 0 && context.errorCount <= 0;
}
