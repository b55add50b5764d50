#pragma once
// Configurable macro processor run over every shading-language source before it is parsed. The
// syntax of directives ("meta macros") and of ordinary macro calls ("user macros"), the comment
// and string delimiters and the character sets come from a configuration record; the shader
// system fills it with one fixed configuration (ShaderPreprocessor). The output carries "#line"
// markers and blank lines so that the parser reports errors at the right file and line.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/3d/shader/ArenaAllocator.h"

class ChunkedBuffer;
class File;
class Preprocessor;

// Class bytes of pattern strings. A pattern byte with bit 5 or 6 set is a literal; 1 to 12 are
// classes, and a class byte with bit 7 set is the negated class.
namespace PreprocessorPattern
{
constexpr char BLANKS = 1;              // one blank, then any further blanks
constexpr char OPTIONAL_BLANKS = 2;     // zero or more blanks
constexpr char WHITESPACE = 3;          // one whitespace character, then any further
constexpr char OPTIONAL_WHITESPACE = 4; // zero or more whitespace characters
constexpr char LETTER = 5;
constexpr char LETTER_OR_WHITESPACE = 6;
constexpr char DIGIT = 7;
constexpr char IDENTIFIER_CHAR = 8;
constexpr char TAB = 9;
constexpr char NEWLINE = 10; // a newline; the start of an input at a line start; the end of input when last
constexpr char OPERATOR = 11;
constexpr char OPERATOR_OR_BRACKET = 12;
constexpr char NEGATED = char(0x80);
}

// 256 bits, one per byte value.
struct CharSet
{
    uint32_t bits[8] = {};

    bool contains(unsigned char c) const { return (bits[c >> 5] >> (c & 31)) & 1u; }
    void add(unsigned char c) { bits[c >> 5] |= 1u << (c & 31); }
    // Adds the characters of a pattern string: literal bytes, ranges "a-z", a literal tab or
    // newline, and the classes 1, 3, 5, 6 and 7. Other classes stop the build with a warning
    // (false).
    bool build(const char* pattern);
};

struct PreprocessorMode
{
    std::string macroStart;
    std::string macroEnd;
    std::string argumentStart;
    std::string argumentSeparator;
    std::string argumentEnd;
    std::string argumentReference; // literal text that introduces "#1" to "#9"
    char quoteCharacter = 0;
    std::string openBrackets;
    std::string closeBrackets;
};

// Comment or string delimiters. Flag words, one per context (0 directive arguments and
// definitions, 1 macro arguments, 2 plain text): bit 1 keep the contents, bit 2 keep the
// delimiters, bit 4 process the contents; a word of exactly 1 means "not recognised here".
struct CommentSpec
{
    static constexpr uint32_t KEEP_CONTENTS = 1;
    static constexpr uint32_t KEEP_DELIMITERS = 2;
    static constexpr uint32_t PROCESS_CONTENTS = 4;
    static constexpr uint32_t NOT_RECOGNISED = 1;

    std::string start;
    std::string end;
    char quoteCharacter = 0;
    char warningCharacter = 0;
    uint32_t flags[3] = {};
};

// Finds an included file: path without quotes or angle brackets, whether the quoted form was
// used, the name of the including input. True with the file's text and, when the callback
// resolved the path to another name, that name; false when not found. The included text runs
// under the resolved name, so its own relative includes and its markers name the real file.
using IncludeCallback = std::function<bool(const char* path, bool quoted, const char* includerName, std::string& text,
                                           std::string& resolvedName)>;

struct PreprocessorOptions
{
    // When set the input is read from this file (carriage returns dropped) instead of the text.
    File* inputFile = nullptr;
    std::string inputName;
    const char* inputText = nullptr; // not copied; must outlive the run
    uint32_t inputLength = 0;
    ChunkedBuffer* output = nullptr;
    std::string outputName;
    PreprocessorMode userMode;
    PreprocessorMode metaMode;
    CharSet operatorChars;
    CharSet bracketChars;
    CharSet identifierChars;
    std::vector<CommentSpec> comments;
    bool emitLineMarkers = true;
    bool padLines = true;
    bool warnings = false;
    bool keepComments = false;
    // 0 all fifteen directives; 1 only "line", "pushline", "popline" and "include"; other values none.
    uint32_t directiveSet = 0;
    IncludeCallback includeCallback;
};

// A directive handler. One stateless instance of each kind serves every preprocessor.
class PreprocessorMetaMacro
{
public:
    // Ranges are offsets from the current input position; paramStarts/paramEnds hold the named
    // parameters of a define-like directive's call form (numParams of them).
    virtual bool execute(Preprocessor& pp, uint32_t start1, uint32_t end1, uint32_t start2, uint32_t end2,
                         uint32_t numArgs, uint32_t numParams, const uint32_t* paramStarts,
                         const uint32_t* paramEnds) const = 0;
    // 0 arguments optional; otherwise "missing argument in meta macro" when none is given.
    virtual uint32_t argumentClass() const = 0;
    virtual ~PreprocessorMetaMacro() = default;
};

// The directives in registration order.
struct PreprocessorDirectiveEntry
{
    const char* name;
    const PreprocessorMetaMacro* handler;
};
const PreprocessorDirectiveEntry* getPreprocessorDirectives(uint32_t& count);

struct MacroDefinition
{
    static constexpr int32_t KIND_DEFINED_OPERATOR = -2;
    static constexpr int32_t KIND_NO_ARGUMENTS = -1;
    static constexpr int32_t KIND_NUMBERED_ARGUMENTS = 0;

    std::string name;
    std::string body;
    int32_t kind = KIND_NO_ARGUMENTS; // > 0: that many named parameters
    std::vector<std::string> parameterNames;
    bool definedInComment = false;
};

class Preprocessor
{
public:
    static constexpr uint32_t MAX_CONDITION_DEPTH = 50;
    static constexpr uint32_t MAX_MACRO_ARGUMENTS = 100;
    // Bound of nested inputs (macro bodies, included texts, expanded strings), so that a macro or
    // an include that reaches itself fails the run instead of exhausting the stack.
    static constexpr uint32_t MAX_INPUT_NESTING = 64;
    static constexpr uint32_t ARENA_BLOCK_BYTES = 64 * 1024;

    explicit Preprocessor(const PreprocessorOptions& options);
    ~Preprocessor();
    Preprocessor(const Preprocessor&) = delete;
    Preprocessor& operator=(const Preprocessor&) = delete;

    // Processes the whole input. On failure "Preprocessor failed, check log" is appended to the
    // output and false returned.
    bool run();

    // Reading the current input; offsets are relative to its position.
    unsigned char charAt(uint32_t offset);
    bool isAvailable(uint32_t offset);
    uint32_t identifierEnd(uint32_t offset);
    bool match(const char* pattern, uint32_t& offset);
    void consume(uint32_t count);
    const char* bytesAt(uint32_t offset);
    // The range without the comments of that context that are dropped; a user quote keeps the
    // byte after it.
    void copyRaw(uint32_t start, uint32_t end, uint32_t context, std::string& out);
    void trimRange(uint32_t& start, uint32_t& end);
    bool isSingleIdentifier(uint32_t start, uint32_t end);

    // Runs a text as a nested input into a string.
    void processText(const char* text, uint32_t length, bool atLineStart, uint32_t context, std::string& out,
                     bool padLines);
    // Runs an included text into the current output under its path as name.
    void processIncluded(const char* text, uint32_t length, const char* name);
    int32_t evaluateCondition(uint32_t start, uint32_t end);

    void defineMacro(std::unique_ptr<MacroDefinition> definition);
    void undefineMacro(const char* name, uint32_t length);
    const MacroDefinition* findMacro(const char* name, uint32_t length) const;

    void pushCondition();
    void popCondition();
    bool isSkipping() const { return mConditions[mConditionDepth] != 0; }
    uint32_t getConditionDepth() const { return mConditionDepth; }
    int32_t getCondition(uint32_t depth) const { return mConditions[depth]; }
    void setCondition(int32_t value) { mConditions[mConditionDepth] = value; }
    void setConditionDepth(uint32_t depth) { mConditionDepth = depth; }

    // Messages "Error: name(line). text.\n" and "Warning: ..." with the current input's name and
    // line. Errors fail the run; warnings appear only when enabled.
    void reportError(const char* message);
    void reportWarning(const char* message);
    bool hasFailed() const { return mFailed; }

    // State of the current input and output used by the directives.
    const std::string& getInputName() const;
    void setInputName(const std::string& name);
    uint32_t getInputLine() const;
    void setInputLine(uint32_t line);
    bool isInputInComment() const;
    void pushLine();
    bool popLine();
    void writeOutput(const char* bytes, uint32_t count);
    // Synchronises the output to the current input's line, keeping the output's file name.
    void syncOutputToInputLine();
    const PreprocessorMode& getUserMode() const { return mUserMode; }
    const PreprocessorMode& getMetaMode() const { return mMetaMode; }
    const IncludeCallback& getIncludeCallback() const { return mIncludeCallback; }

private:
    struct Output;
    struct Input;
    struct NameEntry;
    struct DirectiveArgs;

    static void readInputFile(File& file, Input& input);
    void parseStep();
    bool parseComment();
    bool parseDirective();
    bool splitDirectiveArgs(uint32_t nameEnd, bool defineLike, DirectiveArgs& args);
    bool parseMacroCall();
    bool parseReference();
    void parseText();

    const CommentSpec* matchComment(uint32_t offset, uint32_t context, uint32_t& afterStart);
    // Finds the end of a comment whose start ends at n: contents end at contentEnd, the whole
    // comment at end. Reports its problems only when asked.
    void findCommentEnd(const CommentSpec& commentSpec, uint32_t flags, uint32_t n, uint32_t& contentEnd, uint32_t& end,
                        bool report);
    bool isDroppedComment(uint32_t offset, uint32_t context, uint32_t& end);
    bool isBlankRange(uint32_t start, uint32_t end);
    uint32_t endAfterMatch(uint32_t matchStart, uint32_t matchEnd);
    enum class CallScan { Complete, Unfinished, TooMany };
    CallScan scanMacroCall(uint32_t offset, std::vector<std::pair<uint32_t, uint32_t>>& ranges, uint32_t& end,
                           const PreprocessorMode& mode, uint32_t context);
    bool matchClass(unsigned char code, uint32_t& offset, bool lastInPattern);
    void writeWithoutQuotes(const char* bytes, uint32_t count);
    bool runNested(Input& input);
    void countMessageLines(uint32_t offset);

    ArenaAllocator mArena;
    ArenaScope mArenaScope;
    std::vector<std::pair<std::string, const PreprocessorMetaMacro*>> mDirectives;
    std::vector<NameEntry> mMacros;
    PreprocessorMode mUserMode;
    PreprocessorMode mMetaMode;
    std::vector<CommentSpec> mComments;
    CharSet mOperatorChars;
    CharSet mBracketChars;
    CharSet mIdentifierChars;
    std::unique_ptr<Output> mTopOutput;
    std::unique_ptr<Input> mTopInput;
    Input* mInput = nullptr;
    IncludeCallback mIncludeCallback;
    std::vector<std::pair<std::string, uint32_t>> mLineStack;
    bool mWarnings;
    int32_t mConditions[MAX_CONDITION_DEPTH] = {};
    uint32_t mConditionDepth = 0;
    bool mKeepComments;
    bool mFailed = false;
    uint32_t mNesting = 0;
};
