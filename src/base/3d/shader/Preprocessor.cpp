#include "base/3d/shader/Preprocessor.h"

#include <cstdio>
#include <cstring>

#include "base/3d/shader/ChunkedBuffer.h"
#include "base/3d/shader/StringArithmetic.h"
#include "base/io/File.h"
#include "base/misc/Log.h"

namespace preprocessor_detail
{
const char INTERNAL_STRING_NAME[] = "internal string";
const char FAILED_TEXT[] = "Preprocessor failed, check log";

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t';
}
bool isWhitespace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}
bool isLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
// Identifier bytes: digits, letters, "_" and every byte from 128 up.
bool isIdentifierByte(unsigned char c)
{
    return isLetter(c) || isDigit(c) || c == '_' || c >= 128;
}
bool isLiteralPatternByte(unsigned char c)
{
    return (c & 0x60) != 0;
}

// Hash of the name tables: start with the first byte; per further byte, the terminator included,
// xorshift and mix in the byte.
uint32_t hashName(const char* name, uint32_t length)
{
    uint32_t h = length == 0 ? 0 : (unsigned char)name[0];
    for (uint32_t i = 1; i <= length; ++i)
    {
        uint32_t byte = i < length ? (unsigned char)name[i] : 0;
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        h ^= byte;
    }
    return h;
}

// A pattern made of classes 1 to 4 and literal blanks and newlines only.
bool isBlankPattern(const std::string& pattern)
{
    for (unsigned char c : pattern)
    {
        bool blankClass = c >= 1 && c <= 4;
        if (!blankClass && c != ' ' && c != '\t' && c != '\n')
            return false;
    }
    return true;
}
}

bool CharSet::build(const char* pattern)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(pattern);
    for (uint32_t i = 0; s[i] != 0; ++i)
    {
        unsigned char c = s[i];
        if (c & 0x80)
        {
            if (!preprocessor_detail::isLiteralPatternByte(c))
            {
                Log::getInstance().printWarning("Warning: Negated special sequences not allowed in charset specifications.\n");
                return false;
            }
        }
        if (c == '\t' || c == '\n')
        {
            add(c);
            continue;
        }
        if (preprocessor_detail::isLiteralPatternByte(c))
        {
            if (s[i + 1] == '-' && s[i + 2] >= 0x20 && s[i + 2] >= c)
            {
                for (uint32_t v = c; v <= s[i + 2]; ++v)
                    add((unsigned char)v);
                i += 2;
            }
            else
                add(c);
            continue;
        }
        switch (c)
        {
        case 1: add(' '); add('\t'); break;
        case 3: add(' '); add('\t'); add('\n'); break;
        case 5:
        case 6:
            for (unsigned char v = 'a'; v <= 'z'; ++v)
                add(v);
            for (unsigned char v = 'A'; v <= 'Z'; ++v)
                add(v);
            if (c == 6)
            {
                add(' ');
                add('\t');
                add('\n');
            }
            break;
        case 7:
            for (unsigned char v = '0'; v <= '9'; ++v)
                add(v);
            break;
        case 2:
        case 4:
        case 8:
        case 11:
        case 12:
            Log::getInstance().printWarning("Warning: Special sequence not allowed in charset specifications.\n");
            return false;
        default: break; // 13 to 31 are skipped
        }
    }
    return true;
}

struct Preprocessor::Output
{
    ChunkedBuffer* buffer = nullptr;
    std::string fileName;
    uint32_t line = 1;
    bool emitLineMarkers = false;
    bool padLines = false;
    bool atLineStart = true;

    void write(const char* bytes, uint32_t count)
    {
        if (count == 0)
            return;
        buffer->append(bytes, count);
        for (uint32_t i = 0; i < count; ++i)
            if (bytes[i] == '\n')
                ++line;
        atLineStart = bytes[count - 1] == '\n';
    }

    void writeMarker(const std::string& name, uint32_t target)
    {
        if (!atLineStart)
            write("\n", 1);
        char marker[64];
        std::string text = "#line \"" + name + "\" ";
        std::snprintf(marker, sizeof(marker), "%u\n", target);
        text += marker;
        write(text.data(), uint32_t(text.size()));
    }

    void syncLine(const std::string& name, uint32_t target)
    {
        bool sameName = name == fileName;
        if (emitLineMarkers)
        {
            if (sameName && line <= target)
            {
                while (line < target)
                    write("\n", 1);
            }
            else
                writeMarker(name, target);
        }
        else if (padLines && sameName)
        {
            while (line < target)
                write("\n", 1);
        }
        if (!sameName)
            fileName = name;
        line = target;
    }
};

struct Preprocessor::Input
{
    std::string storage; // owned copy of the text, when copied
    const char* text = nullptr;
    uint32_t length = 0;
    uint32_t position = 0;
    bool atLineStart = true;
    std::string name;
    uint32_t syncLine = 1;
    uint32_t messageLine = 1;
    uint32_t messageCounted = 0; // offset up to which newlines were counted into messageLine
    bool ended = false;
    bool inComment = false;
    uint32_t context = 2;
    bool referencesEnabled = false;
    const std::vector<std::string>* arguments = nullptr;
    const std::vector<std::string>* parameterNames = nullptr;
    Output* output = nullptr;

    void setCopy(const char* bytes, uint32_t count)
    {
        storage.assign(bytes, count);
        text = storage.data();
        length = count;
        position = 0;
        ended = count == 0 || text[0] == '\0';
    }
};

// Reads the whole file, dropping carriage returns. A failed read ends the text there, as a zero
// byte read in its place would.
void Preprocessor::readInputFile(File& file, Input& input)
{
    input.storage.clear();
    char chunk[4096];
    for (;;)
    {
        uint32_t got = file.read(chunk, sizeof(chunk));
        if (got == 0 || got == File::IO_ERROR)
            break;
        for (uint32_t i = 0; i < got; ++i)
            if (chunk[i] != '\r')
                input.storage += chunk[i];
    }
    input.text = input.storage.data();
    input.length = uint32_t(input.storage.size());
}

struct Preprocessor::NameEntry
{
    std::string name;
    uint32_t hash;
    std::unique_ptr<MacroDefinition> definition;
};

struct Preprocessor::DirectiveArgs
{
    uint32_t count = 0;
    uint32_t start1 = 0, end1 = 0, start2 = 0, end2 = 0;
    std::vector<std::pair<uint32_t, uint32_t>> params;
    uint32_t end = 0; // the directive without its closing newline
    bool malformed = false;
};

Preprocessor::Preprocessor(const PreprocessorOptions& options)
    : mArena(ARENA_BLOCK_BYTES)
    , mArenaScope(&mArena)
    , mUserMode(options.userMode)
    , mMetaMode(options.metaMode)
    , mComments(options.comments)
    , mOperatorChars(options.operatorChars)
    , mBracketChars(options.bracketChars)
    , mIdentifierChars(options.identifierChars)
    , mIncludeCallback(options.includeCallback)
    , mWarnings(options.warnings)
    , mKeepComments(options.keepComments)
{
    mTopOutput = std::make_unique<Output>();
    mTopOutput->buffer = options.output;
    mTopOutput->fileName = options.outputName;
    mTopOutput->emitLineMarkers = options.emitLineMarkers;
    mTopOutput->padLines = options.padLines;

    mTopInput = std::make_unique<Input>();
    mTopInput->name = options.inputName;
    mTopInput->output = mTopOutput.get();
    if (options.inputFile != nullptr)
        readInputFile(*options.inputFile, *mTopInput);
    else
    {
        mTopInput->text = options.inputText;
        mTopInput->length = options.inputText != nullptr ? options.inputLength : 0;
    }
    mTopInput->ended = mTopInput->length == 0 || mTopInput->text[0] == '\0';
    mInput = mTopInput.get();

    uint32_t count = 0;
    const PreprocessorDirectiveEntry* directives = getPreprocessorDirectives(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* name = directives[i].name;
        bool lineOnly = std::strcmp(name, "line") == 0 || std::strcmp(name, "pushline") == 0 ||
                        std::strcmp(name, "popline") == 0 || std::strcmp(name, "include") == 0;
        if (options.directiveSet == 0 || (options.directiveSet == 1 && lineOnly))
            mDirectives.emplace_back(name, directives[i].handler);
    }

    if ((options.inputFile == nullptr && options.inputText == nullptr) || options.output == nullptr)
        reportError("no input data set");
}

Preprocessor::~Preprocessor()
{
    mMacros.clear();
    mTopInput.reset();
    mArena.freeAll();
}

bool Preprocessor::run()
{
    if (mInput->text == nullptr || mInput->output->buffer == nullptr)
        return false;
    while (!mInput->ended && !mFailed)
        parseStep();
    if (mFailed)
    {
        mInput->output->buffer->append(preprocessor_detail::FAILED_TEXT, sizeof(preprocessor_detail::FAILED_TEXT) - 1);
        return false;
    }
    return true;
}

bool Preprocessor::runNested(Input& input)
{
    if (mNesting >= MAX_INPUT_NESTING)
    {
        reportError("macro or include nesting too deep");
        return false;
    }
    Input* caller = mInput;
    ++mNesting;
    mInput = &input;
    bool ok = run();
    mInput = caller;
    --mNesting;
    return ok;
}

// ---- reading

void Preprocessor::countMessageLines(uint32_t offset)
{
    Input& in = *mInput;
    uint32_t available = in.length - in.position;
    uint32_t limit = offset < available ? offset : available;
    for (uint32_t i = in.messageCounted; i < limit; ++i)
        if (in.text[in.position + i] == '\n')
            ++in.messageLine;
    in.messageCounted = offset;
}

unsigned char Preprocessor::charAt(uint32_t offset)
{
    Input& in = *mInput;
    if (offset > in.messageCounted)
        countMessageLines(offset);
    if (uint64_t(in.position) + offset >= in.length)
        return 0;
    return (unsigned char)in.text[in.position + offset];
}

bool Preprocessor::isAvailable(uint32_t offset)
{
    Input& in = *mInput;
    return uint64_t(in.position) + offset < in.length;
}

const char* Preprocessor::bytesAt(uint32_t offset)
{
    return mInput->text + mInput->position + offset;
}

void Preprocessor::consume(uint32_t count)
{
    Input& in = *mInput;
    uint32_t remaining = in.length - in.position;
    if (count > remaining)
        count = remaining;
    for (uint32_t i = 0; i < count; ++i)
        if (in.text[in.position + i] == '\n')
            ++in.syncLine;
    if (count != 0)
        in.atLineStart = in.text[in.position + count - 1] == '\n';
    in.position += count;
    in.messageLine = in.syncLine;
    in.messageCounted = 0;
    if (in.position >= in.length || in.text[in.position] == '\0')
        in.ended = true;
    in.output->syncLine(in.name, in.syncLine);
}

uint32_t Preprocessor::identifierEnd(uint32_t offset)
{
    char quote = mUserMode.quoteCharacter;
    uint32_t pos = offset;
    while (isAvailable(pos))
    {
        unsigned char c = charAt(pos);
        if (quote != 0 && c == (unsigned char)quote)
        {
            if (!isAvailable(pos + 1))
                return pos + 1;
            unsigned char quoted = charAt(pos + 1);
            pos += 2;
            if (!preprocessor_detail::isIdentifierByte(quoted))
                return pos;
            continue;
        }
        if (!preprocessor_detail::isIdentifierByte(c))
            break;
        ++pos;
    }
    return pos;
}

bool Preprocessor::matchClass(unsigned char code, uint32_t& offset, bool lastInPattern)
{
    using namespace preprocessor_detail;
    switch (code)
    {
    case 1:
    case 3:
    {
        auto accepts = code == 1 ? isBlank : isWhitespace;
        if (!isAvailable(offset) || !accepts(charAt(offset)))
            return false;
        while (isAvailable(offset) && accepts(charAt(offset)))
            ++offset;
        return true;
    }
    case 2:
    case 4:
    {
        auto accepts = code == 2 ? isBlank : isWhitespace;
        while (isAvailable(offset) && accepts(charAt(offset)))
            ++offset;
        return true;
    }
    case 10:
        if (isAvailable(offset) && charAt(offset) == '\n')
        {
            ++offset;
            return true;
        }
        if (offset == 0 && mInput->atLineStart)
            return true;
        return lastInPattern && !isAvailable(offset);
    default: break;
    }
    if (code >= 13)
        return true;
    if (!isAvailable(offset))
        return false;
    unsigned char c = charAt(offset);
    bool ok = false;
    switch (code)
    {
    case 5: ok = isLetter(c); break;
    case 6: ok = isLetter(c) || isWhitespace(c); break;
    case 7: ok = isDigit(c); break;
    case 8: ok = mIdentifierChars.contains(c); break;
    case 9: ok = c == '\t'; break;
    case 11: ok = mOperatorChars.contains(c); break;
    case 12: ok = mOperatorChars.contains(c) || mBracketChars.contains(c); break;
    default: break;
    }
    if (ok)
        ++offset;
    return ok;
}

bool Preprocessor::match(const char* pattern, uint32_t& offset)
{
    uint32_t pos = offset;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
    for (; *p != 0; ++p)
    {
        unsigned char b = *p;
        if (preprocessor_detail::isLiteralPatternByte(b))
        {
            if (!isAvailable(pos) || charAt(pos) != b)
                return false;
            ++pos;
            continue;
        }
        bool last = p[1] == 0;
        if (b & 0x80)
        {
            // The negated class consumes what the class examined, at least one byte.
            uint32_t probe = pos;
            if (matchClass(b & 0x7F, probe, last))
                return false;
            if (!isAvailable(pos))
                return false;
            pos = probe > pos ? probe : pos + 1;
            continue;
        }
        if (!matchClass(b, pos, last))
            return false;
    }
    offset = pos;
    return true;
}

// ---- comments

const CommentSpec* Preprocessor::matchComment(uint32_t offset, uint32_t context, uint32_t& afterStart)
{
    if (mInput->inComment)
        return nullptr;
    unsigned char first = charAt(offset);
    for (const CommentSpec& commentSpec : mComments)
    {
        if (commentSpec.flags[context] == CommentSpec::NOT_RECOGNISED || commentSpec.start.empty())
            continue;
        // Most positions start no comment: a literal first byte rules them out at once.
        unsigned char head = (unsigned char)commentSpec.start[0];
        if (preprocessor_detail::isLiteralPatternByte(head) && head != first)
            continue;
        uint32_t o = offset;
        if (match(commentSpec.start.c_str(), o) && o > offset)
        {
            afterStart = o;
            return &commentSpec;
        }
    }
    return nullptr;
}

void Preprocessor::findCommentEnd(const CommentSpec& commentSpec, uint32_t flags, uint32_t n, uint32_t& contentEnd,
                                  uint32_t& end, bool report)
{
    contentEnd = end = n;
    if (commentSpec.end.empty())
        return;
    char userQuote = mUserMode.quoteCharacter;
    uint32_t off = n;
    for (;;)
    {
        uint32_t o = off;
        if (match(commentSpec.end.c_str(), o))
        {
            contentEnd = off;
            end = o;
            if (end > contentEnd)
            {
                unsigned char last = charAt(end - 1);
                if (preprocessor_detail::isWhitespace(last))
                    --end; // a closing newline stays in the input
            }
            return;
        }
        if (!isAvailable(off))
        {
            if (report)
                reportError("input ended while scanning a comment/string");
            contentEnd = end = off;
            return;
        }
        unsigned char c = charAt(off);
        if (commentSpec.warningCharacter != 0 && c == (unsigned char)commentSpec.warningCharacter)
        {
            if (report)
                reportWarning("possible comment/string termination problem");
            contentEnd = end = off;
            return;
        }
        bool quoted = (commentSpec.quoteCharacter != 0 && c == (unsigned char)commentSpec.quoteCharacter) ||
                      ((flags & CommentSpec::PROCESS_CONTENTS) && userQuote != 0 && c == (unsigned char)userQuote);
        off += quoted ? 2 : 1;
    }
}

bool Preprocessor::isDroppedComment(uint32_t offset, uint32_t context, uint32_t& end)
{
    uint32_t n = 0;
    const CommentSpec* commentSpec = matchComment(offset, context, n);
    if (commentSpec == nullptr)
        return false;
    uint32_t flags = commentSpec->flags[context];
    if (flags & (CommentSpec::KEEP_CONTENTS | CommentSpec::KEEP_DELIMITERS))
        return false;
    uint32_t contentEnd = 0;
    findCommentEnd(*commentSpec, flags, n, contentEnd, end, false);
    return true;
}

bool Preprocessor::parseComment()
{
    Input& in = *mInput;
    uint32_t n = 0;
    const CommentSpec* commentSpec = matchComment(0, in.context, n);
    if (commentSpec == nullptr)
        return false;
    uint32_t flags = commentSpec->flags[in.context];
    uint32_t contentEnd = 0;
    uint32_t end = 0;
    findCommentEnd(*commentSpec, flags, n, contentEnd, end, true);
    if (!isSkipping())
    {
        if (flags == 0)
        {
            if (mKeepComments)
                writeOutput(bytesAt(0), end);
        }
        else
        {
            if (flags & CommentSpec::KEEP_DELIMITERS)
                writeOutput(bytesAt(0), n);
            if (flags & CommentSpec::PROCESS_CONTENTS)
            {
                std::string processed;
                bool wasInComment = in.inComment;
                in.inComment = true;
                processText(bytesAt(n), contentEnd - n, false, in.context, processed, false);
                in.inComment = wasInComment;
                if (flags & CommentSpec::KEEP_CONTENTS)
                    writeOutput(processed.data(), uint32_t(processed.size()));
            }
            else if (flags & CommentSpec::KEEP_CONTENTS)
                writeOutput(bytesAt(n), contentEnd - n);
            if (flags & CommentSpec::KEEP_DELIMITERS)
                writeOutput(bytesAt(contentEnd), end - contentEnd);
        }
    }
    consume(end);
    return true;
}

// ---- main step

void Preprocessor::parseStep()
{
    if (!isAvailable(0))
    {
        mInput->ended = true;
        return;
    }
    if (parseComment())
        return;
    if (parseDirective())
        return;
    if (parseMacroCall())
        return;
    if (parseReference())
        return;
    parseText();
}

bool Preprocessor::parseReference()
{
    Input& in = *mInput;
    const std::string& reference = mUserMode.argumentReference;
    if (!in.referencesEnabled || reference.empty())
        return false;
    uint32_t length = uint32_t(reference.size());
    for (uint32_t i = 0; i < length; ++i)
        if (!isAvailable(i) || charAt(i) != (unsigned char)reference[i])
            return false;
    unsigned char digit = charAt(length);
    if (digit < '1' || digit > '9')
        return false;
    uint32_t k = uint32_t(digit - '0');
    if (!isSkipping() && in.arguments != nullptr && in.arguments->size() >= k)
    {
        const std::string& argument = (*in.arguments)[k - 1];
        writeOutput(argument.data(), uint32_t(argument.size()));
    }
    consume(length + 1);
    return true;
}

void Preprocessor::writeWithoutQuotes(const char* bytes, uint32_t count)
{
    char quote = mUserMode.quoteCharacter;
    if (quote == 0 || std::memchr(bytes, quote, count) == nullptr)
    {
        writeOutput(bytes, count);
        return;
    }
    std::string text;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (bytes[i] == quote)
        {
            if (i + 1 < count)
                text += bytes[++i];
            continue;
        }
        text += bytes[i];
    }
    writeOutput(text.data(), uint32_t(text.size()));
}

void Preprocessor::parseText()
{
    uint32_t end = identifierEnd(0);
    if (end == 0)
        end = 1;
    if (!isSkipping())
        writeWithoutQuotes(bytesAt(0), end);
    consume(end);
}

// ---- directives

uint32_t Preprocessor::endAfterMatch(uint32_t matchStart, uint32_t matchEnd)
{
    if (matchEnd > matchStart && preprocessor_detail::isWhitespace(charAt(matchEnd - 1)))
        return matchEnd - 1;
    return matchEnd;
}

bool Preprocessor::isBlankRange(uint32_t start, uint32_t end)
{
    uint32_t pos = start;
    while (pos < end)
    {
        uint32_t commentEnd = 0;
        if (isDroppedComment(pos, 0, commentEnd))
        {
            pos = commentEnd > pos ? commentEnd : pos + 1;
            continue;
        }
        if (!preprocessor_detail::isWhitespace(charAt(pos)))
            return false;
        ++pos;
    }
    return true;
}

Preprocessor::CallScan Preprocessor::scanMacroCall(uint32_t offset, std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                                                   uint32_t& end, const PreprocessorMode& mode, uint32_t context)
{
    uint32_t off = offset;
    uint32_t argStart = off;
    int32_t depth = 0;
    for (;;)
    {
        if (!isAvailable(off))
            return CallScan::Unfinished;
        uint32_t commentStart = 0;
        if (const CommentSpec* commentSpec = matchComment(off, context, commentStart))
        {
            uint32_t contentEnd = 0;
            uint32_t commentEnd = 0;
            findCommentEnd(*commentSpec, commentSpec->flags[context], commentStart, contentEnd, commentEnd, false);
            off = commentEnd > off ? commentEnd : off + 1;
            continue;
        }
        if (depth == 0)
        {
            uint32_t o = off;
            if (match(mode.argumentSeparator.c_str(), o) && o > off)
            {
                ranges.emplace_back(argStart, off);
                if (ranges.size() >= MAX_MACRO_ARGUMENTS)
                {
                    reportError("too many macro parameters");
                    return CallScan::TooMany;
                }
                argStart = off = o;
                continue;
            }
            o = off;
            if (match(mode.argumentEnd.c_str(), o) && o > off)
            {
                ranges.emplace_back(argStart, off);
                end = o;
                return CallScan::Complete;
            }
        }
        unsigned char c = charAt(off);
        if (mode.quoteCharacter != 0 && c == (unsigned char)mode.quoteCharacter)
        {
            off += 2;
            continue;
        }
        if (mode.openBrackets.find(char(c)) != std::string::npos)
            ++depth;
        else if (depth > 0 && mode.closeBrackets.find(char(c)) != std::string::npos)
            --depth;
        ++off;
    }
}

bool Preprocessor::splitDirectiveArgs(uint32_t nameEnd, bool defineLike, DirectiveArgs& args)
{
    const PreprocessorMode& meta = mMetaMode;
    // The directive ends after the matched terminator [matchStart, matchEnd), never before it.
    auto endAfter = [&](uint32_t matchStart, uint32_t matchEnd) {
        uint32_t end = endAfterMatch(matchStart, matchEnd);
        args.end = end < matchStart ? matchStart : end;
    };
    // Steps over one comment, bracket or word of an argument, tracking the bracket depth.
    auto stepOverArgumentPart = [&](uint32_t& off, int32_t& depth) {
        uint32_t commentEnd = 0;
        if (isDroppedComment(off, 0, commentEnd))
        {
            off = commentEnd > off ? commentEnd : off + 1;
            return;
        }
        unsigned char c = charAt(off);
        if (meta.openBrackets.find(char(c)) != std::string::npos)
            ++depth, ++off;
        else if (meta.closeBrackets.find(char(c)) != std::string::npos)
        {
            if (depth > 0)
                --depth;
            ++off;
        }
        else
        {
            uint32_t e = identifierEnd(off);
            off = e > off ? e : off + 1;
        }
    };
    uint32_t o = nameEnd;
    if (!match(meta.argumentStart.c_str(), o))
    {
        uint32_t e = nameEnd;
        if (!match(meta.macroEnd.c_str(), e))
            return false;
        args.count = 0;
        endAfter(nameEnd, e);
        return true;
    }
    uint32_t argStart = o;
    args.start1 = argStart;
    uint32_t secondStart = 0;

    uint32_t nameChunkEnd = identifierEnd(argStart);
    uint32_t callOpen = nameChunkEnd;
    if (defineLike && nameChunkEnd > argStart && match(mUserMode.argumentStart.c_str(), callOpen) &&
        callOpen > nameChunkEnd)
    {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        uint32_t callEnd = 0;
        CallScan scan = scanMacroCall(callOpen, ranges, callEnd, mUserMode, 0);
        if (scan == CallScan::TooMany)
        {
            args.malformed = true;
            args.end = callOpen;
            return true;
        }
        if (scan == CallScan::Unfinished)
        {
            reportError("unfinished macro argument");
            args.malformed = true;
            args.end = mInput->length - mInput->position;
            return true;
        }
        args.params = std::move(ranges);
        args.end1 = callEnd;
        uint32_t q = callEnd;
        if (match(meta.argumentSeparator.c_str(), q))
        {
            secondStart = q;
        }
        else
        {
            q = callEnd;
            if (match(meta.argumentEnd.c_str(), q))
            {
                args.count = 1;
                endAfter(callEnd, q);
                return true;
            }
            if (!meta.argumentEnd.empty())
            {
                reportError("#define/#defeval requires an identifier or a single macro call");
                args.malformed = true;
                args.end = callEnd;
                return true;
            }
            args.count = 1;
            args.end = callEnd;
            return true;
        }
    }
    else
    {
        uint32_t off = argStart;
        int32_t depth = 0;
        for (;;)
        {
            if (depth == 0)
            {
                uint32_t q = off;
                if (match(meta.argumentSeparator.c_str(), q) && q > off)
                {
                    args.end1 = off;
                    secondStart = q;
                    break;
                }
                q = off;
                if (match(meta.argumentEnd.c_str(), q))
                {
                    args.end1 = off;
                    args.count = 1;
                    endAfter(off, q);
                    return true;
                }
            }
            if (!isAvailable(off))
            {
                reportError("unfinished macro argument");
                args.end1 = args.end = off;
                args.count = 1;
                return true;
            }
            stepOverArgumentPart(off, depth);
        }
    }

    // The second argument runs to the argument end at depth 0; separators do not split it.
    args.start2 = secondStart;
    args.count = 2;
    uint32_t off = secondStart;
    int32_t depth = 0;
    for (;;)
    {
        if (depth == 0)
        {
            uint32_t q = off;
            if (match(meta.argumentEnd.c_str(), q))
            {
                args.end2 = off;
                endAfter(off, q);
                return true;
            }
        }
        if (!isAvailable(off))
        {
            reportError("unfinished macro");
            args.end2 = args.end = off;
            return true;
        }
        stepOverArgumentPart(off, depth);
    }
}

bool Preprocessor::parseDirective()
{
    uint32_t o = 0;
    if (mMetaMode.macroStart.empty() || !match(mMetaMode.macroStart.c_str(), o))
        return false;
    uint32_t nameStart = o;
    uint32_t nameEnd = identifierEnd(nameStart);
    if (nameEnd == nameStart)
        return false;
    const PreprocessorMetaMacro* handler = nullptr;
    uint32_t nameLength = nameEnd - nameStart;
    std::string name(bytesAt(nameStart), nameLength);
    for (const auto& entry : mDirectives)
        if (entry.first == name)
            handler = entry.second;
    // Unknown names are no directives: the text, "#" included, goes through as text.
    if (handler == nullptr)
        return false;

    bool defineLike = name == "define" || name == "defeval";
    DirectiveArgs args;
    if (!splitDirectiveArgs(nameEnd, defineLike, args))
        return false;
    if (args.malformed)
    {
        consume(args.end);
        return true;
    }

    if (args.count == 2 && preprocessor_detail::isBlankPattern(mMetaMode.argumentSeparator) &&
        isBlankRange(args.start2, args.end2))
        args.count = 1;
    if (args.count == 1 && args.params.empty() && preprocessor_detail::isBlankPattern(mMetaMode.argumentStart) &&
        isBlankRange(args.start1, args.end1))
        args.count = 0;

    uint32_t shift = 0;
    if (charAt(0) == '\n')
    {
        consume(1);
        shift = 1;
    }
    auto back = [shift](uint32_t v) { return v >= shift ? v - shift : 0; };
    std::vector<uint32_t> paramStarts;
    std::vector<uint32_t> paramEnds;
    for (const auto& range : args.params)
    {
        paramStarts.push_back(back(range.first));
        paramEnds.push_back(back(range.second));
    }

    if (handler->argumentClass() != 0 && args.count == 0)
        reportError("missing argument in meta macro");
    handler->execute(*this, back(args.start1), back(args.end1), back(args.start2), back(args.end2), args.count,
                     uint32_t(args.params.size()), paramStarts.data(), paramEnds.data());
    consume(back(args.end));
    return true;
}

// ---- macro calls

bool Preprocessor::parseMacroCall()
{
    Input& in = *mInput;
    uint32_t s = 0;
    if (!match(mUserMode.macroStart.c_str(), s))
        return false;
    uint32_t e = identifierEnd(s);
    if (e == s)
        return false;
    const char* name = bytesAt(s);
    uint32_t nameLength = e - s;

    const MacroDefinition* definition = findMacro(name, nameLength);
    uint32_t open = e;
    bool hasList = !mUserMode.argumentStart.empty() && match(mUserMode.argumentStart.c_str(), open) && open > e;
    if (definition != nullptr && definition->kind == MacroDefinition::KIND_NO_ARGUMENTS)
        hasList = false;

    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    uint32_t callEnd = e;
    if (hasList)
    {
        CallScan scan = scanMacroCall(open, ranges, callEnd, mUserMode, 1);
        if (scan == CallScan::TooMany)
        {
            consume(e);
            return true;
        }
        if (scan == CallScan::Unfinished)
            callEnd = e; // keeps the arguments a separator closed
    }

    if (!hasList && in.parameterNames != nullptr)
    {
        for (size_t k = 0; k < in.parameterNames->size(); ++k)
        {
            const std::string& parameter = (*in.parameterNames)[k];
            if (parameter.size() != nameLength || std::memcmp(parameter.data(), name, nameLength) != 0)
                continue;
            if (!isSkipping() && in.arguments != nullptr && k < in.arguments->size())
            {
                const std::string& argument = (*in.arguments)[k];
                writeOutput(argument.data(), uint32_t(argument.size()));
            }
            consume(e);
            return true;
        }
    }

    if (definition == nullptr)
        return false;

    if (definition->kind == MacroDefinition::KIND_DEFINED_OPERATOR)
    {
        if (!hasList || ranges.size() != 1)
            return false;
        std::string raw;
        copyRaw(ranges[0].first, ranges[0].second, 1, raw);
        size_t first = raw.find_first_not_of(" \t\n");
        size_t last = raw.find_last_not_of(" \t\n");
        std::string target = first == std::string::npos ? std::string() : raw.substr(first, last - first + 1);
        bool defined = findMacro(target.data(), uint32_t(target.size())) != nullptr;
        if (!isSkipping())
            writeOutput(defined ? "1" : "0", 1);
        consume(callEnd);
        return true;
    }

    if (definition->body.empty())
    {
        consume(callEnd);
        return true;
    }

    std::vector<std::string> arguments(ranges.size());
    for (size_t i = 0; i < ranges.size(); ++i)
        processText(bytesAt(ranges[i].first), ranges[i].second - ranges[i].first, false, 1, arguments[i], false);

    // The definition may be replaced while its body runs; the body runs from a copy.
    Input body;
    body.setCopy(definition->body.data(), uint32_t(definition->body.size()));
    std::vector<std::string> parameterNames;
    if (definition->kind > 0)
        parameterNames = definition->parameterNames;
    body.name = in.name;
    body.syncLine = in.syncLine;
    body.messageLine = in.messageLine;
    body.arguments = &arguments;
    body.referencesEnabled = true;
    body.parameterNames = definition->kind > 0 ? &parameterNames : nullptr;
    body.inComment = definition->definedInComment;
    body.context = 0;
    body.output = in.output;
    body.atLineStart = true;
    runNested(body);
    consume(callEnd);
    return true;
}

// ---- helpers for the directives

void Preprocessor::copyRaw(uint32_t start, uint32_t end, uint32_t context, std::string& out)
{
    out.clear();
    char quote = mUserMode.quoteCharacter;
    uint32_t pos = start;
    while (pos < end)
    {
        uint32_t n = 0;
        if (const CommentSpec* commentSpec = matchComment(pos, context, n))
        {
            uint32_t flags = commentSpec->flags[context];
            uint32_t contentEnd = 0;
            uint32_t commentEnd = 0;
            findCommentEnd(*commentSpec, flags, n, contentEnd, commentEnd, false);
            if (commentEnd > end)
                commentEnd = end;
            if (commentEnd <= pos)
                commentEnd = pos + 1;
            if (flags & (CommentSpec::KEEP_CONTENTS | CommentSpec::KEEP_DELIMITERS))
                out.append(bytesAt(pos), commentEnd - pos);
            pos = commentEnd;
            continue;
        }
        unsigned char c = charAt(pos);
        if (quote != 0 && c == (unsigned char)quote && pos + 1 < end)
        {
            out.append(bytesAt(pos), 2);
            pos += 2;
            continue;
        }
        out += char(c);
        ++pos;
    }
}

void Preprocessor::trimRange(uint32_t& start, uint32_t& end)
{
    while (start < end && preprocessor_detail::isWhitespace(charAt(start)))
        ++start;
    while (end > start && preprocessor_detail::isWhitespace(charAt(end - 1)))
        --end;
}

bool Preprocessor::isSingleIdentifier(uint32_t start, uint32_t end)
{
    return end > start && identifierEnd(start) == end;
}

void Preprocessor::processText(const char* text, uint32_t length, bool atLineStart, uint32_t context,
                               std::string& out, bool padLines)
{
    out.clear();
    if (length == 0)
        return;
    Input& caller = *mInput;
    ChunkedBuffer buffer;
    Output output;
    output.buffer = &buffer;
    output.fileName = preprocessor_detail::INTERNAL_STRING_NAME;
    output.padLines = padLines;
    Input input;
    input.setCopy(text, length);
    input.name = preprocessor_detail::INTERNAL_STRING_NAME;
    input.syncLine = 1;
    input.messageLine = caller.messageLine;
    input.arguments = caller.arguments;
    input.parameterNames = caller.parameterNames;
    input.inComment = caller.inComment;
    input.referencesEnabled = caller.referencesEnabled;
    input.context = context;
    input.atLineStart = atLineStart;
    input.output = &output;
    runNested(input);
    buffer.moveToString(out);
}

void Preprocessor::processIncluded(const char* text, uint32_t length, const char* name)
{
    Input& caller = *mInput;
    Input input;
    input.setCopy(text, length);
    input.name = name;
    input.arguments = caller.arguments;
    input.parameterNames = caller.parameterNames;
    input.inComment = caller.inComment;
    input.referencesEnabled = caller.referencesEnabled;
    input.context = caller.context;
    input.output = caller.output;
    input.output->syncLine(input.name, 1);
    runNested(input);
}

int32_t Preprocessor::evaluateCondition(uint32_t start, uint32_t end)
{
    static const char DEFINED[] = "defined";
    const uint32_t definedLength = sizeof(DEFINED) - 1;
    // After an error every nested run gives up at once; evaluating its leftovers would only add
    // a second, misleading message.
    if (mFailed)
        return 0;
    bool installed = false;
    if (findMacro(DEFINED, definedLength) != nullptr)
        reportWarning("macro defined() already defined");
    else
    {
        auto definition = std::make_unique<MacroDefinition>();
        definition->name = DEFINED;
        definition->kind = MacroDefinition::KIND_DEFINED_OPERATOR;
        defineMacro(std::move(definition));
        installed = true;
    }
    std::string expanded;
    if (end > start)
        processText(bytesAt(start), end - start, false, 0, expanded, false);
    if (installed)
        undefineMacro(DEFINED, definedLength);
    int32_t value = 0;
    if (mFailed)
        return 0;
    if (evaluateStringArithmetic(expanded.data(), 0, uint32_t(expanded.size()), value))
        return value;
    std::string message = "failed to compute arithmetic evalulation: " + expanded;
    reportError(message.c_str());
    return 0;
}

const MacroDefinition* Preprocessor::findMacro(const char* name, uint32_t length) const
{
    uint32_t hash = preprocessor_detail::hashName(name, length);
    for (const NameEntry& entry : mMacros)
        if (entry.hash == hash && entry.name.size() == length && std::memcmp(entry.name.data(), name, length) == 0)
            return entry.definition.get();
    return nullptr;
}

void Preprocessor::defineMacro(std::unique_ptr<MacroDefinition> definition)
{
    const std::string& name = definition->name;
    uint32_t hash = preprocessor_detail::hashName(name.data(), uint32_t(name.size()));
    for (NameEntry& entry : mMacros)
    {
        if (entry.hash == hash && entry.name == name)
        {
            char message[512];
            std::snprintf(message, sizeof(message), "marco %s already defined", name.c_str());
            reportWarning(message);
            entry.definition = std::move(definition);
            return;
        }
    }
    mMacros.push_back(NameEntry{name, hash, std::move(definition)});
}

void Preprocessor::undefineMacro(const char* name, uint32_t length)
{
    uint32_t hash = preprocessor_detail::hashName(name, length);
    for (size_t i = 0; i < mMacros.size(); ++i)
    {
        NameEntry& entry = mMacros[i];
        if (entry.hash == hash && entry.name.size() == length && std::memcmp(entry.name.data(), name, length) == 0)
        {
            mMacros.erase(mMacros.begin() + long(i));
            return;
        }
    }
}

void Preprocessor::pushCondition()
{
    if (mConditionDepth + 1 >= MAX_CONDITION_DEPTH)
    {
        reportError("too many nested #ifs");
        mConditionDepth = MAX_CONDITION_DEPTH - 1;
        mConditions[mConditionDepth] = mConditions[mConditionDepth - 1];
        return;
    }
    ++mConditionDepth;
    mConditions[mConditionDepth] = mConditions[mConditionDepth - 1];
}

void Preprocessor::popCondition()
{
    if (mConditionDepth == 0)
    {
        reportError("#endif without #if");
        return;
    }
    --mConditionDepth;
}

void Preprocessor::reportError(const char* message)
{
    Log::getInstance().printError("Error: %s(%u). %s.\n", mInput->name.c_str(), mInput->messageLine, message);
    mFailed = true;
}

void Preprocessor::reportWarning(const char* message)
{
    if (mWarnings)
        Log::getInstance().printWarning("Warning: %s(%u). %s.\n", mInput->name.c_str(), mInput->messageLine, message);
}

const std::string& Preprocessor::getInputName() const
{
    return mInput->name;
}

void Preprocessor::setInputName(const std::string& name)
{
    mInput->name = name;
}

uint32_t Preprocessor::getInputLine() const
{
    return mInput->syncLine;
}

void Preprocessor::setInputLine(uint32_t line)
{
    mInput->syncLine = line;
    mInput->messageLine = line;
    mInput->messageCounted = 0;
}

bool Preprocessor::isInputInComment() const
{
    return mInput->inComment;
}

void Preprocessor::pushLine()
{
    mLineStack.emplace_back(mInput->name, mInput->syncLine);
}

bool Preprocessor::popLine()
{
    if (mLineStack.empty())
        return false;
    mInput->name = mLineStack.back().first;
    uint32_t line = mLineStack.back().second;
    setInputLine(line > 0 ? line - 1 : 0);
    mLineStack.pop_back();
    return true;
}

void Preprocessor::writeOutput(const char* bytes, uint32_t count)
{
    mInput->output->write(bytes, count);
}

void Preprocessor::syncOutputToInputLine()
{
    Output& output = *mInput->output;
    output.syncLine(output.fileName, mInput->syncLine);
}
