#pragma once
// Turns a tinyxml2 document back into text for saving: four blanks of indentation per level, the
// line ends of the file the document came from, a UTF-8 byte-order mark and the escapes XML needs.
// tinyxml2's own printer chooses neither the line ends nor the mark, so the text is built here.
#include <cstdint>
#include <string>
#include <vector>

#include <tinyxml2.h>

// The growing output text and the state of the indentation.
class XMLPrinter
{
public:
    explicit XMLPrinter(bool useCrLf) : mUseCrLf(useCrLf) {}
    virtual ~XMLPrinter() = default;

    // Appends the formatted text; returns its length.
    int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Appends the text, replacing every byte below 64 that has an entry in the table.
    void printString(const char* text, const char* const* table);
    void pushDeclaration(const char* text);

    void write(const char* text, size_t length) { mBuffer.append(text, length); }
    void writeLineEnd() { mBuffer.append(mUseCrLf ? "\r\n" : "\n"); }
    void writeIndent();
    // Writes the ">" of an opening tag still waiting for it.
    void closePendingTag();

    const std::string& getBuffer() const { return mBuffer; }
    std::string& getBuffer() { return mBuffer; }

    bool mFirstElement = true;
    int32_t mDepth = 0;
    int32_t mTextDepth = -1;
    bool mProcessEntities = true;
    bool mCompactMode = false;
    bool mElementJustOpened = false;
    bool mUseCrLf;
    std::vector<const char*> mStack;

private:
    std::string mBuffer;
};

class TinyXMLPrinter : public tinyxml2::XMLVisitor
{
public:
    explicit TinyXMLPrinter(bool useCrLf);

    bool VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* firstAttribute) override;
    bool VisitEnter(const tinyxml2::XMLDocument& document) override;
    bool VisitExit(const tinyxml2::XMLElement& element) override;
    bool VisitExit(const tinyxml2::XMLDocument& document) override;
    bool Visit(const tinyxml2::XMLUnknown& unknown) override;
    bool Visit(const tinyxml2::XMLComment& comment) override;
    bool Visit(const tinyxml2::XMLText& text) override;
    bool Visit(const tinyxml2::XMLDeclaration& declaration) override;

    // The printed text (byte-order mark first, no terminating NUL).
    const std::string& getText() const { return mPrinter.getBuffer(); }
    std::string& getText() { return mPrinter.getBuffer(); }

private:
    // Comments, unknown nodes and declarations start a new line the same way.
    void beginMarkup();

    XMLPrinter mPrinter;
    const char* mAttributeEscapes[64] = {};
    const char* mTextEscapes[64] = {};
    const char* mLineEndEscapes[64] = {};
    bool mWriteByteOrderMark = true;
    bool mSkipComments = false;
};
