// The fifteen directives of the text preprocessor.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/3d/shader/Preprocessor.h"
#include "base/3d/shader/StringArithmetic.h"

namespace preprocessor_directive_detail
{
std::string rangeText(Preprocessor& pp, uint32_t start, uint32_t end)
{
    return end > start ? std::string(pp.bytesAt(start), end - start) : std::string();
}

// The expression of "if", "elif", "eval" and "line": both arguments when there are two.
void expressionRange(uint32_t start1, uint32_t end1, uint32_t end2, uint32_t numArgs, uint32_t& start,
                     uint32_t& end)
{
    start = start1;
    end = numArgs == 2 ? end2 : (numArgs == 1 ? end1 : start1);
}

// True when a body uses a numbered argument reference ("#1" to "#9"); a user quote hides the byte
// after it.
bool usesNumberedReference(const std::string& body, const PreprocessorMode& user)
{
    const std::string& reference = user.argumentReference;
    if (reference.empty())
        return false;
    for (size_t i = 0; i < body.size(); ++i)
    {
        if (user.quoteCharacter != 0 && body[i] == user.quoteCharacter)
        {
            ++i;
            continue;
        }
        if (body.compare(i, reference.size(), reference) == 0 && i + reference.size() < body.size())
        {
            char digit = body[i + reference.size()];
            if (digit >= '1' && digit <= '9')
                return true;
        }
    }
    return false;
}

// Fills the kind and parameter names of a definition from a call form. False (after the error)
// when a parameter is not an identifier; the names read so far are kept.
bool readParameters(Preprocessor& pp, MacroDefinition& definition, uint32_t numParams, const uint32_t* paramStarts,
                    const uint32_t* paramEnds, const char* errorText)
{
    if (numParams == 0)
    {
        definition.kind = usesNumberedReference(definition.body, pp.getUserMode())
                              ? MacroDefinition::KIND_NUMBERED_ARGUMENTS
                              : MacroDefinition::KIND_NO_ARGUMENTS;
        return true;
    }
    uint32_t firstStart = paramStarts[0];
    uint32_t firstEnd = paramEnds[0];
    pp.trimRange(firstStart, firstEnd);
    if (numParams == 1 && firstStart == firstEnd)
    {
        definition.kind = MacroDefinition::KIND_NUMBERED_ARGUMENTS;
        return true;
    }
    for (uint32_t i = 0; i < numParams; ++i)
    {
        uint32_t start = paramStarts[i];
        uint32_t end = paramEnds[i];
        pp.trimRange(start, end);
        if (!pp.isSingleIdentifier(start, end))
        {
            definition.kind = int32_t(definition.parameterNames.size());
            pp.reportError(errorText);
            return false;
        }
        definition.parameterNames.push_back(rangeText(pp, start, end));
    }
    definition.kind = int32_t(numParams);
    return true;
}

// Stores a definition read by a define-like directive, with the kind and parameter names of its
// call form; false (after the error) when a parameter is not an identifier.
bool storeDefinition(Preprocessor& pp, std::unique_ptr<MacroDefinition> definition, uint32_t numParams,
                     const uint32_t* paramStarts, const uint32_t* paramEnds, const char* errorText)
{
    definition->definedInComment = pp.isInputInComment();
    bool ok = readParameters(pp, *definition, numParams, paramStarts, paramEnds, errorText);
    pp.defineMacro(std::move(definition));
    return ok;
}

// Trims the argument of a directive that takes one identifier; false (after the error) when it is
// not a single identifier. A second argument is ignored with a warning.
bool readIdentifierArgument(Preprocessor& pp, uint32_t& start1, uint32_t& end1, uint32_t numArgs,
                            const char* extraWarning, const char* identifierError)
{
    if (numArgs == 2)
        pp.reportWarning(extraWarning);
    pp.trimRange(start1, end1);
    if (!pp.isSingleIdentifier(start1, end1))
    {
        pp.reportError(identifierError);
        return false;
    }
    return true;
}

// Makes the innermost condition active when the expression of "if" or "elif" evaluates to 1 or more.
void setConditionFromExpression(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t end2, uint32_t numArgs)
{
    uint32_t start = 0;
    uint32_t end = 0;
    expressionRange(start1, end1, end2, numArgs, start, end);
    pp.setCondition(pp.evaluateCondition(start, end) >= 1 ? 0 : 1);
}

// The name range of a define-like directive: the identifier of a call form, else the trimmed
// first argument.
void definitionName(Preprocessor& pp, uint32_t& start, uint32_t& end, uint32_t numParams)
{
    pp.trimRange(start, end);
    if (numParams > 0)
        end = pp.identifierEnd(start);
}

class Define : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t start2, uint32_t end2, uint32_t numArgs,
                 uint32_t numParams, const uint32_t* paramStarts, const uint32_t* paramEnds) const override
    {
        if (pp.isSkipping())
            return true;
        definitionName(pp, start1, end1, numParams);
        if (!pp.isSingleIdentifier(start1, end1))
        {
            pp.reportError("#define requires an identifier");
            return false;
        }
        auto definition = std::make_unique<MacroDefinition>();
        definition->name = rangeText(pp, start1, end1);
        pp.undefineMacro(definition->name.data(), uint32_t(definition->name.size()));
        if (numArgs == 2)
            pp.copyRaw(start2, end2, 0, definition->body);
        return storeDefinition(pp, std::move(definition), numParams, paramStarts, paramEnds,
                               "#define with named args needs identifiers as arg names");
    }
    uint32_t argumentClass() const override { return 2; }
};

class Defeval : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t start2, uint32_t end2, uint32_t numArgs,
                 uint32_t numParams, const uint32_t* paramStarts, const uint32_t* paramEnds) const override
    {
        if (pp.isSkipping())
            return true;
        definitionName(pp, start1, end1, numParams);
        if (!pp.isSingleIdentifier(start1, end1))
            pp.reportError("#defeval requires an identifier");
        auto definition = std::make_unique<MacroDefinition>();
        definition->name = rangeText(pp, start1, end1);
        if (numArgs == 2)
            pp.processText(pp.bytesAt(start2), end2 - start2, false, 0, definition->body, false);
        if (definition->body == "#undefeval")
            return true;
        pp.undefineMacro(definition->name.data(), uint32_t(definition->name.size()));
        return storeDefinition(pp, std::move(definition), numParams, paramStarts, paramEnds,
                               "#defeval with named args needs identifiers as arg names");
    }
    uint32_t argumentClass() const override { return 2; }
};

class Undef : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t, uint32_t, uint32_t numArgs, uint32_t,
                 const uint32_t*, const uint32_t*) const override
    {
        if (pp.isSkipping())
            return true;
        if (!readIdentifierArgument(pp, start1, end1, numArgs, "extra argument to #undef ignored",
                                    "#undef requires an identififier"))
            return false;
        pp.undefineMacro(pp.bytesAt(start1), end1 - start1);
        return true;
    }
    uint32_t argumentClass() const override { return 1; }
};

class IfdefBase : public PreprocessorMetaMacro
{
public:
    IfdefBase(bool negate, const char* extraWarning, const char* identifierError)
        : mNegate(negate), mExtraWarning(extraWarning), mIdentifierError(identifierError)
    {
    }
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t, uint32_t, uint32_t numArgs, uint32_t,
                 const uint32_t*, const uint32_t*) const override
    {
        pp.pushCondition();
        if (pp.isSkipping())
            return true;
        if (!readIdentifierArgument(pp, start1, end1, numArgs, mExtraWarning, mIdentifierError))
            return false;
        bool defined = pp.findMacro(pp.bytesAt(start1), end1 - start1) != nullptr;
        pp.setCondition(defined != mNegate ? 0 : 1);
        return true;
    }
    uint32_t argumentClass() const override { return 1; }

private:
    bool mNegate;
    const char* mExtraWarning;
    const char* mIdentifierError;
};

class Ifdef : public IfdefBase
{
public:
    Ifdef() : IfdefBase(false, "extra argument to #ifdef ignored", "#ifdef requires an identififier") {}
};

class Ifndef : public IfdefBase
{
public:
    Ifndef() : IfdefBase(true, "extra argument to #ifndef ignored", "#ifndef requires an identififier") {}
};

class Endif : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t numArgs, uint32_t,
                 const uint32_t*, const uint32_t*) const override
    {
        if (!pp.isSkipping() && numArgs > 0)
            pp.reportWarning("extra argument to #endif ignored");
        pp.popCondition();
        return true;
    }
    uint32_t argumentClass() const override { return 0; }
};

class Else : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t numArgs, uint32_t,
                 const uint32_t*, const uint32_t*) const override
    {
        if (!pp.isSkipping() && numArgs > 0)
            pp.reportWarning("extra argument to #else ignored");
        uint32_t depth = pp.getConditionDepth();
        if (depth == 0 || pp.getCondition(depth - 1) != 0)
            return true;
        int32_t slot = pp.getCondition(depth);
        if (slot == 0)
            pp.setCondition(1);
        else if (slot == 1)
            pp.setCondition(0);
        return true;
    }
    uint32_t argumentClass() const override { return 0; }
};

class If : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t, uint32_t end2, uint32_t numArgs,
                 uint32_t, const uint32_t*, const uint32_t*) const override
    {
        pp.pushCondition();
        if (pp.isSkipping())
            return true;
        setConditionFromExpression(pp, start1, end1, end2, numArgs);
        return true;
    }
    uint32_t argumentClass() const override { return 1; }
};

class Elif : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t, uint32_t end2, uint32_t numArgs,
                 uint32_t, const uint32_t*, const uint32_t*) const override
    {
        uint32_t depth = pp.getConditionDepth();
        if (depth == 0)
        {
            pp.reportError("#elif without #if");
            return false;
        }
        if (pp.getCondition(depth - 1) != 0)
            return true;
        if (pp.getCondition(depth) != 1)
        {
            pp.setCondition(2);
            return true;
        }
        // Active while the expression is expanded, so its macros produce text.
        pp.setCondition(0);
        setConditionFromExpression(pp, start1, end1, end2, numArgs);
        return true;
    }
    uint32_t argumentClass() const override { return 1; }
};

class Eval : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t, uint32_t end2, uint32_t numArgs,
                 uint32_t, const uint32_t*, const uint32_t*) const override
    {
        uint32_t start = 0;
        uint32_t end = 0;
        expressionRange(start1, end1, end2, numArgs, start, end);
        std::string expanded;
        if (end > start)
            pp.processText(pp.bytesAt(start), end - start, false, 0, expanded, false);
        int32_t value = 0;
        if (evaluateStringArithmetic(expanded.data(), 0, uint32_t(expanded.size()), value))
        {
            char text[16];
            int length = std::snprintf(text, sizeof(text), "%d", value);
            if (!pp.isSkipping())
                pp.writeOutput(text, uint32_t(length));
            return true;
        }
        std::string again;
        pp.processText(expanded.data(), uint32_t(expanded.size()), false, 0, again, false);
        if (!pp.isSkipping())
            pp.writeOutput(again.data(), uint32_t(again.size()));
        return true;
    }
    uint32_t argumentClass() const override { return 1; }
};

class For : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t start2, uint32_t end2, uint32_t numArgs,
                 uint32_t, const uint32_t*, const uint32_t*) const override
    {
        if (numArgs < 2)
        {
            pp.reportError("#for needs 2 parameters");
            return false;
        }
        if (pp.isSkipping())
            return true;
        std::string variable;
        int32_t first = 0;
        int32_t last = 0;
        int32_t step = 1;
        if (!readControl(pp, start1, end1, variable, first, last, step))
        {
            pp.reportError("#for invalid param format");
            return false;
        }
        if (pp.findMacro(variable.data(), uint32_t(variable.size())) != nullptr)
        {
            pp.undefineMacro(variable.data(), uint32_t(variable.size()));
            pp.reportWarning("#for loop variable already defined");
        }
        const PreprocessorMode& meta = pp.getMetaMode();
        // 64-bit counter: the loop ends when the value leaves the 32-bit range, so a bound at the
        // limit of the range cannot make it run forever.
        for (int64_t value = first; step > 0 ? value <= last : value >= last; value += step)
        {
            if (value < INT32_MIN || value > INT32_MAX || pp.hasFailed())
                break;
            auto definition = std::make_unique<MacroDefinition>();
            definition->name = variable;
            definition->kind = MacroDefinition::KIND_NUMBERED_ARGUMENTS;
            char text[16];
            std::snprintf(text, sizeof(text), "%d", int32_t(value));
            definition->body = text;
            pp.defineMacro(std::move(definition));

            std::string body;
            pp.processText(pp.bytesAt(start2), end2 - start2, false, 0, body, true);
            if (!body.empty() && meta.openBrackets.find(body.front()) != std::string::npos)
            {
                body.erase(0, 1);
                if (!body.empty() && meta.closeBrackets.find(body.back()) != std::string::npos)
                    body.pop_back();
            }
            pp.syncOutputToInputLine();
            if (!pp.isSkipping())
                pp.writeOutput(body.data(), uint32_t(body.size()));
            pp.undefineMacro(variable.data(), uint32_t(variable.size()));
        }
        return true;
    }
    uint32_t argumentClass() const override { return 1; }

private:
    static std::string trimmed(const std::string& text, const char* blanks)
    {
        size_t first = text.find_first_not_of(blanks);
        if (first == std::string::npos)
            return std::string();
        size_t last = text.find_last_not_of(blanks);
        return text.substr(first, last - first + 1);
    }

    static bool evaluateExpanded(Preprocessor& pp, const std::string& text, int32_t& value)
    {
        std::string expanded;
        pp.processText(text.data(), uint32_t(text.size()), false, 0, expanded, false);
        return evaluateStringArithmetic(expanded.data(), 0, uint32_t(expanded.size()), value);
    }

    static bool readControl(Preprocessor& pp, uint32_t start, uint32_t end, std::string& variable, int32_t& first,
                            int32_t& last, int32_t& step)
    {
        pp.trimRange(start, end);
        std::string control;
        if (end > start)
            pp.processText(pp.bytesAt(start), end - start, false, 0, control, false);
        const PreprocessorMode& meta = pp.getMetaMode();
        if (!control.empty() && meta.openBrackets.find(control.front()) != std::string::npos)
        {
            if (control.size() < 2 || meta.closeBrackets.find(control.back()) == std::string::npos)
                return false;
            control = control.substr(1, control.size() - 2);
        }
        size_t equals = control.find('=');
        if (equals == std::string::npos)
            return false;
        size_t comma = control.find(',', equals + 1);
        if (comma == std::string::npos)
            return false;
        variable = trimmed(control.substr(0, equals), " \t\r\n");
        if (variable.empty())
            return false;
        size_t secondComma = control.find(',', comma + 1);
        std::string startText = control.substr(equals + 1, comma - equals - 1);
        std::string endText = control.substr(comma + 1, secondComma == std::string::npos ? std::string::npos
                                                                                      : secondComma - comma - 1);
        if (!evaluateExpanded(pp, startText, first) || !evaluateExpanded(pp, endText, last))
            return false;
        step = 1;
        if (secondComma != std::string::npos)
        {
            std::string stepText = control.substr(secondComma + 1);
            if (!evaluateStringArithmetic(stepText.data(), 0, uint32_t(stepText.size()), step) || step == 0)
                return false;
        }
        return true;
    }
};

class Line : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t start2, uint32_t end2, uint32_t numArgs,
                 uint32_t, const uint32_t*, const uint32_t*) const override
    {
        std::string fileName;
        bool rename = numArgs == 2;
        uint32_t start = start1;
        uint32_t end = end1;
        if (rename)
        {
            pp.trimRange(start1, end1);
            fileName = rangeText(pp, start1, end1);
            if (!fileName.empty() && fileName.front() == '"')
                fileName.erase(0, 1);
            if (!fileName.empty() && fileName.back() == '"')
                fileName.pop_back();
            start = start2;
            end = end2;
        }
        // A level of its own, active, so that "line" also works inside skipped blocks.
        uint32_t depth = pp.getConditionDepth();
        int32_t slot = pp.getCondition(depth);
        pp.pushCondition();
        pp.setCondition(0);
        int32_t value = pp.evaluateCondition(start, end);
        pp.setConditionDepth(depth);
        pp.setCondition(slot);
        if (rename)
            pp.setInputName(fileName);
        pp.setInputLine(value > 0 ? uint32_t(value) - 1 : 0);
        return true;
    }
    uint32_t argumentClass() const override { return 2; }
};

class PushLine : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*,
                 const uint32_t*) const override
    {
        pp.pushLine();
        return true;
    }
    uint32_t argumentClass() const override { return 0; }
};

class PopLine : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*,
                 const uint32_t*) const override
    {
        if (pp.popLine())
            return true;
        pp.reportError("#popline is mismatched");
        return false;
    }
    uint32_t argumentClass() const override { return 0; }
};

class Include : public PreprocessorMetaMacro
{
public:
    bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t, uint32_t, uint32_t, uint32_t,
                 const uint32_t*, const uint32_t*) const override
    {
        if (pp.isSkipping())
            return true;
        pp.trimRange(start1, end1);
        std::string path = rangeText(pp, start1, end1);
        bool quoted = false;
        if (!path.empty() && path.front() == '"')
        {
            quoted = true;
            path.erase(0, 1);
            if (!path.empty() && path.back() == '"')
                path.pop_back();
        }
        else if (!path.empty() && path.front() == '<')
        {
            path.erase(0, 1);
            if (!path.empty() && path.back() == '>')
                path.pop_back();
        }
        std::string text;
        std::string resolvedName;
        const IncludeCallback& callback = pp.getIncludeCallback();
        if (!callback || !callback(path.c_str(), quoted, pp.getInputName().c_str(), text, resolvedName))
        {
            char message[512];
            std::snprintf(message, sizeof(message), "#include file not found: %s", path.c_str());
            pp.reportError(message);
            return false;
        }
        std::string clean;
        clean.reserve(text.size());
        for (char c : text)
            if (c != '\r')
                clean += c;
        pp.writeOutput("\n", 1);
        pp.processIncluded(clean.data(), uint32_t(clean.size()), resolvedName.empty() ? path.c_str()
                                                                                    : resolvedName.c_str());
        return true;
    }
    uint32_t argumentClass() const override { return 1; }
};

const Define DEFINE;
const Undef UNDEF;
const Ifdef IFDEF;
const Ifndef IFNDEF;
const Endif ENDIF;
const Else ELSE;
const Defeval DEFEVAL;
const Eval EVAL;
const If IF;
const Elif ELIF;
const For FOR;
const Line LINE;
const PushLine PUSHLINE;
const PopLine POPLINE;
const Include INCLUDE;

const PreprocessorDirectiveEntry DIRECTIVES[] = {
    {"define", &DEFINE}, {"undef", &UNDEF},   {"ifdef", &IFDEF}, {"ifndef", &IFNDEF},     {"endif", &ENDIF},
    {"else", &ELSE},     {"defeval", &DEFEVAL}, {"eval", &EVAL},   {"if", &IF},           {"elif", &ELIF},
    {"for", &FOR},       {"line", &LINE},     {"pushline", &PUSHLINE}, {"popline", &POPLINE}, {"include", &INCLUDE},
};
}

const PreprocessorDirectiveEntry* getPreprocessorDirectives(uint32_t& count)
{
    count = uint32_t(sizeof(preprocessor_directive_detail::DIRECTIVES) /
                     sizeof(preprocessor_directive_detail::DIRECTIVES[0]));
    return preprocessor_directive_detail::DIRECTIVES;
}
