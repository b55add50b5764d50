#include "base/io/TinyXMLPrinter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace tiny_xml_printer_detail
{
// Control characters other than tab and line feed: written as character references, a raw one
// would make the file unreadable for the parser, and a raw carriage return would come back as a
// line feed.
const char* const CONTROL_REFERENCES[32] = {
    "&#x0;",  "&#x1;",  "&#x2;",  "&#x3;",  "&#x4;",  "&#x5;",  "&#x6;",  "&#x7;",  "&#x8;",  nullptr, nullptr,
    "&#xB;",  "&#xC;",  "&#xD;",  "&#xE;",  "&#xF;",  "&#x10;", "&#x11;", "&#x12;", "&#x13;", "&#x14;", "&#x15;",
    "&#x16;", "&#x17;", "&#x18;", "&#x19;", "&#x1A;", "&#x1B;", "&#x1C;", "&#x1D;", "&#x1E;", "&#x1F;"};

void addControlReferences(const char** table)
{
    for (int i = 1; i < 32; ++i)
    {
        if (CONTROL_REFERENCES[i] != nullptr)
            table[i] = CONTROL_REFERENCES[i];
    }
}
}

int XMLPrinter::printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0)
    {
        const size_t start = mBuffer.size();
        mBuffer.resize(start + static_cast<size_t>(length) + 1);
        vsnprintf(&mBuffer[start], static_cast<size_t>(length) + 1, format, args);
        mBuffer.resize(start + static_cast<size_t>(length));
    }
    va_end(args);
    return length;
}

void XMLPrinter::printString(const char* text, const char* const* table)
{
    if (text == nullptr)
        return;
    if (table == nullptr)
    {
        mBuffer.append(text);
        return;
    }
    const char* run = text;
    const char* p = text;
    for (; *p != '\0'; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 64 && table[c] != nullptr)
        {
            mBuffer.append(run, static_cast<size_t>(p - run));
            mBuffer.append(table[c]);
            run = p + 1;
        }
    }
    mBuffer.append(run, static_cast<size_t>(p - run));
}

void XMLPrinter::pushDeclaration(const char* text)
{
    closePendingTag();
    if (mTextDepth < 0 && !mFirstElement && !mCompactMode)
    {
        writeLineEnd();
        writeIndent();
    }
    mFirstElement = false;
    printf("<?%s?>", text != nullptr ? text : "");
}

void XMLPrinter::writeIndent()
{
    if (mCompactMode)
        return;
    mBuffer.append(static_cast<size_t>(mDepth > 0 ? mDepth : 0) * 4, ' ');
}

void XMLPrinter::closePendingTag()
{
    if (mElementJustOpened)
    {
        mBuffer.push_back('>');
        mElementJustOpened = false;
    }
}

TinyXMLPrinter::TinyXMLPrinter(bool useCrLf) : mPrinter(useCrLf)
{
    // By byte value: 34 double quote, 38 ampersand, 39 apostrophe, 60 less-than, 10 line feed.
    mAttributeEscapes[34] = "&quot;";
    mAttributeEscapes[38] = "&amp;";
    mAttributeEscapes[39] = "&apos;";
    mAttributeEscapes[60] = "&lt;";
    mTextEscapes[38] = "&amp;";
    mTextEscapes[60] = "&lt;";
    tiny_xml_printer_detail::addControlReferences(mAttributeEscapes);
    tiny_xml_printer_detail::addControlReferences(mTextEscapes);
    if (useCrLf)
    {
        mAttributeEscapes[10] = "\r\n";
        mTextEscapes[10] = "\r\n";
    }
    mLineEndEscapes[10] = "\r\n";
}

bool TinyXMLPrinter::VisitEnter(const tinyxml2::XMLDocument& document)
{
    mPrinter.mProcessEntities = document.ProcessEntities();
    if (document.HasBOM() || mWriteByteOrderMark)
        mPrinter.write("\xEF\xBB\xBF", 3);
    return true;
}

bool TinyXMLPrinter::VisitExit(const tinyxml2::XMLDocument&)
{
    return true;
}

bool TinyXMLPrinter::VisitEnter(const tinyxml2::XMLElement& element, const tinyxml2::XMLAttribute* attribute)
{
    XMLPrinter& p = mPrinter;
    p.closePendingTag();
    p.mStack.push_back(element.Name());
    if (p.mTextDepth < 0 && !p.mFirstElement)
        p.writeLineEnd();
    p.writeIndent();
    // Names and values are appended directly: formatting every tag costs a third of the printing.
    p.write("<", 1);
    p.write(element.Name(), std::strlen(element.Name()));
    ++p.mDepth;
    p.mElementJustOpened = true;
    p.mFirstElement = false;
    const char* const* table = nullptr;
    if (p.mProcessEntities)
        table = mAttributeEscapes;
    else if (p.mUseCrLf)
        table = mLineEndEscapes;
    for (; attribute != nullptr; attribute = attribute->Next())
    {
        p.write(" ", 1);
        p.write(attribute->Name(), std::strlen(attribute->Name()));
        p.write("=\"", 2);
        p.printString(attribute->Value(), table);
        p.write("\"", 1);
    }
    return true;
}

bool TinyXMLPrinter::VisitExit(const tinyxml2::XMLElement&)
{
    XMLPrinter& p = mPrinter;
    --p.mDepth;
    const char* name = p.mStack.empty() ? "" : p.mStack.back();
    if (!p.mStack.empty())
        p.mStack.pop_back();
    if (p.mElementJustOpened)
    {
        p.write("/>", 2);
    }
    else
    {
        if (p.mTextDepth < 0)
        {
            p.writeLineEnd();
            p.writeIndent();
        }
        p.write("</", 2);
        p.write(name, std::strlen(name));
        p.write(">", 1);
    }
    if (p.mTextDepth == p.mDepth)
        p.mTextDepth = -1;
    if (p.mDepth == 0)
        p.writeLineEnd();
    p.mElementJustOpened = false;
    return true;
}

bool TinyXMLPrinter::Visit(const tinyxml2::XMLText& text)
{
    XMLPrinter& p = mPrinter;
    p.mTextDepth = p.mDepth - 1;
    p.closePendingTag();
    if (text.CData())
    {
        p.write("<![CDATA[", 9);
        p.printString(text.Value(), p.mUseCrLf ? mLineEndEscapes : nullptr);
        p.write("]]>", 3);
        return true;
    }
    const char* const* table = nullptr;
    if (p.mProcessEntities)
        table = mTextEscapes;
    else if (p.mUseCrLf)
        table = mLineEndEscapes;
    p.printString(text.Value(), table);
    return true;
}

void TinyXMLPrinter::beginMarkup()
{
    XMLPrinter& p = mPrinter;
    p.closePendingTag();
    if (p.mTextDepth < 0 && !p.mFirstElement && !p.mCompactMode)
    {
        p.writeLineEnd();
        p.writeIndent();
    }
    p.mFirstElement = false;
}

bool TinyXMLPrinter::Visit(const tinyxml2::XMLComment& comment)
{
    if (mSkipComments)
        return true;
    beginMarkup();
    mPrinter.printf("<!--%s-->", comment.Value());
    return true;
}

bool TinyXMLPrinter::Visit(const tinyxml2::XMLUnknown& unknown)
{
    beginMarkup();
    mPrinter.printf("<!%s>", unknown.Value());
    return true;
}

bool TinyXMLPrinter::Visit(const tinyxml2::XMLDeclaration& declaration)
{
    mPrinter.pushDeclaration(declaration.Value());
    return true;
}
