#include "base/io/DomXMLFile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include <tinyxml2.h>

#include "base/io/File.h"
#include "base/io/FileError.h"
#include "base/io/FileManager.h"
#include "base/io/FileSystemUtil.h"
#include "base/io/NativeFile.h"
#include "base/io/TinyXMLPrinter.h"
#include "base/misc/Log.h"

namespace dom_xml_file_detail
{
// Element names compare without regard to letter case over their whole length.
bool nameEquals(const char* elementName, const char* step, size_t length)
{
    return elementName != nullptr && strncasecmp(elementName, step, length) == 0 && elementName[length] == '\0';
}

tinyxml2::XMLText* firstTextChild(tinyxml2::XMLElement* element)
{
    for (tinyxml2::XMLNode* node = element->FirstChild(); node != nullptr; node = node->NextSibling())
    {
        if (tinyxml2::XMLText* text = node->ToText())
            return text;
    }
    return nullptr;
}

// Whitespace-collapsing documents drop text that is only whitespace, but text made of references to
// whitespace ("&#x20;") is collapsed only when read: it stayed as an empty text node, printed as
// "<r></r>", which prints as "<r/>" once loaded again. Such nodes are removed after the parse, so a
// loaded document prints the same on every save and reads like its literal-whitespace form.
void removeEmptyTextNodes(tinyxml2::XMLDocument& document)
{
    std::vector<tinyxml2::XMLNode*> pending{&document};
    while (!pending.empty())
    {
        tinyxml2::XMLNode* node = pending.back();
        pending.pop_back();
        for (tinyxml2::XMLNode* child = node->FirstChild(); child != nullptr;)
        {
            tinyxml2::XMLNode* next = child->NextSibling();
            const tinyxml2::XMLText* text = child->ToText();
            if (text != nullptr && !text->CData() && (text->Value() == nullptr || text->Value()[0] == '\0'))
                node->DeleteChild(child);
            else if (child->FirstChild() != nullptr)
                pending.push_back(child);
            child = next;
        }
    }
}

// The length of the construct starting at text[i] inside which "&" is no reference (comment, CDATA
// section, processing instruction or declaration, the last read up to its first ">" as tinyxml2
// reads it); 0 when none starts there. An unterminated construct runs to the end.
size_t skipLiteralMarkup(const char* text, size_t length, size_t i)
{
    struct Construct
    {
        const char* open;
        const char* close;
    };
    static const Construct kConstructs[] = {
        {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}, {"<!", ">"}};
    for (const Construct& construct : kConstructs)
    {
        const size_t openLength = std::strlen(construct.open);
        if (length - i < openLength || std::memcmp(text + i, construct.open, openLength) != 0)
            continue;
        const size_t closeLength = std::strlen(construct.close);
        for (size_t j = i + openLength; j + closeLength <= length; ++j)
        {
            if (std::memcmp(text + j, construct.close, closeLength) == 0)
                return j + closeLength - i;
        }
        return length - i;
    }
    return 0;
}

// The length of the character reference at text[i] ("&#" first) when it is well-formed and names a
// character: decimal digits or "x" and hexadecimal digits, then ";", the value a Unicode scalar
// value other than 0. 0 otherwise.
size_t readCharacterReference(const char* text, size_t length, size_t i)
{
    size_t j = i + 2;
    uint32_t base = 10;
    if (j < length && text[j] == 'x')
    {
        base = 16;
        ++j;
    }
    const size_t digitsStart = j;
    uint32_t value = 0;
    for (; j < length; ++j)
    {
        const char c = text[j];
        uint32_t digit = 16;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (base == 16 && (c | 0x20) >= 'a' && (c | 0x20) <= 'f')
            digit = uint32_t((c | 0x20) - 'a') + 10;
        if (digit >= base)
            break;
        // Past the last code point the value only has to stay out of range.
        value = value > 0x10FFFF ? value : value * base + digit;
    }
    if (j == digitsStart || j >= length || text[j] != ';')
        return 0;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return j + 1 - i;
}

// tinyxml2 decodes character references only when a value is read, and a malformed one ("&#;",
// "&#xZZ;", a code point beyond Unicode) then quietly becomes nothing or stays as text, so a load and
// save lose it without a word. The text is checked before the parse instead: false with the line
// and the reference's text when one does not name a character.
bool findMalformedReference(const char* text, size_t length, uint32_t& line, std::string& reference)
{
    line = 1;
    for (size_t i = 0; i < length;)
    {
        if (text[i] == '<')
        {
            const size_t skipped = skipLiteralMarkup(text, length, i);
            if (skipped != 0)
            {
                for (size_t k = i; k < i + skipped; ++k)
                    line += text[k] == '\n' ? 1 : 0;
                i += skipped;
                continue;
            }
        }
        else if (text[i] == '&' && i + 1 < length && text[i + 1] == '#' && readCharacterReference(text, length, i) == 0)
        {
            size_t end = i + 2;
            while (end < length && end - i < 16 && text[end] != ';' && text[end] != '<' && text[end] != '"' &&
                   text[end] != '\'' && text[end] != '\n')
                ++end;
            if (end < length && text[end] == ';')
                ++end;
            reference.assign(text + i, end - i);
            return true;
        }
        line += text[i] == '\n' ? 1 : 0;
        ++i;
    }
    return false;
}

// atoi's reading: leading blanks, a sign, digits up to the first other character.
int64_t readIndex(const char* text, size_t length)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9')
    {
        if (value < INT32_MAX)
            value = value * 10 + (text[i] - '0');
        ++i;
    }
    return negative ? -value : value;
}
}

DomXMLFile::DomXMLFile() = default;

DomXMLFile::~DomXMLFile()
{
    delete mDocument;
}

void DomXMLFile::clearCache()
{
    mStepCache.clear();
    mStepCache.freeStorage();
}

bool DomXMLFile::loadFile(const char* path, bool reportErrors)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, NativeFile::MODE_READ, false));
    if (!file)
    {
        if (reportErrors)
            Log::getInstance().printError("Error: Failed to open xml file '%s'.\n", path != nullptr ? path : "");
        return mLoaded;
    }
    const int64_t size = file->getSize();
    if (size <= 0)
    {
        if (reportErrors)
            Log::getInstance().printError("Error: Trying to open empty xml file '%s'.\n", path);
        return mLoaded;
    }
    if (size >= static_cast<int64_t>(UINT32_MAX))
        return mLoaded;
    const uint32_t length = static_cast<uint32_t>(size);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[length]);
    if (!buffer || file->read(buffer.get(), length) != length)
        return mLoaded;
    mFileName = path;
    loadFromMemory(buffer.get(), length, path, true);
    return mLoaded;
}

bool DomXMLFile::loadFromMemory(const char* text, uint32_t length, const char* name, bool reportErrors)
{
    clearCache();
    delete mDocument;
    mDocument = new tinyxml2::XMLDocument(true, tinyxml2::COLLAPSE_WHITESPACE);
    mUsesCrLf = false;
    for (uint32_t i = 1; i < length; ++i)
    {
        if (text[i - 1] == '\r' && text[i] == '\n')
        {
            mUsesCrLf = true;
            break;
        }
    }
    uint32_t referenceLine = 0;
    std::string reference;
    const bool malformedReference =
        text != nullptr && dom_xml_file_detail::findMalformedReference(text, length, referenceLine, reference);
    if (text != nullptr && !malformedReference && mDocument->Parse(text, length) == tinyxml2::XML_SUCCESS)
    {
        dom_xml_file_detail::removeEmptyTextNodes(*mDocument);
        mLoaded = true;
        return true;
    }
    mLoaded = false;
    if (reportErrors)
    {
        const char* label = name != nullptr ? name : "";
        if (malformedReference)
        {
            Log::getInstance().printError("Error: %s. Malformed character reference '%s' at line %u.\n", label,
                                          reference.c_str(), referenceLine);
        }
        else if (text == nullptr || mDocument->ErrorID() == tinyxml2::XML_ERROR_EMPTY_DOCUMENT)
        {
            Log::getInstance().printError("Error: %s. XML_ERROR_EMPTY_DOCUMENT.\n", label);
        }
        else
        {
            const char* error = mDocument->ErrorStr();
            Log::getInstance().printError("Error: %s. %s.\n", label, error != nullptr ? error : "");
        }
    }
    delete mDocument;
    mDocument = nullptr;
    return false;
}

bool DomXMLFile::create(const char* fileName, const char* rootName)
{
    clearCache();
    delete mDocument;
    mDocument = new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE);
    mDocument->InsertEndChild(mDocument->NewDeclaration("xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\""));
    mDocument->InsertEndChild(mDocument->NewElement(rootName != nullptr ? rootName : ""));
    mFileName = fileName != nullptr ? fileName : "";
    mLoaded = true;
    return true;
}

const char* DomXMLFile::getRootElementName() const
{
    if (mDocument == nullptr)
        return nullptr;
    const tinyxml2::XMLElement* root = mDocument->FirstChildElement();
    return root != nullptr ? root->Name() : nullptr;
}

tinyxml2::XMLElement* DomXMLFile::findNode(const char* path, bool create, const char** attribute,
                                           bool* lastStepWasWildcard)
{
    if (mDocument == nullptr || path == nullptr)
        return nullptr;
    tinyxml2::XMLElement* current = nullptr;
    uint32_t stepIndex = 0;
    const char* p = path;
    for (;;)
    {
        const char* stepEnd = p;
        while (*stepEnd != '\0' && *stepEnd != '.' && *stepEnd != '#')
            ++stepEnd;
        const size_t stepLength = static_cast<size_t>(stepEnd - p);
        bool isWildcard = false;

        if (stepIndex == 0)
        {
            // The root is compared as the step stands: it takes no index and is never created.
            tinyxml2::XMLElement* root = mDocument->FirstChildElement();
            if (root == nullptr || !dom_xml_file_detail::nameEquals(root->Name(), p, stepLength))
                return nullptr;
            if (mStepCache.empty())
                mStepCache.pushBack({root, 0, false});
            current = root;
        }
        else
        {
            const char* name = p;
            size_t nameLength = stepLength;
            int64_t index = 0;
            if (stepLength > 0 && p[stepLength - 1] == ')')
            {
                const char* open = nullptr;
                for (const char* q = stepEnd - 1; q > p; --q)
                {
                    if (q[-1] == '(')
                    {
                        open = q - 1;
                        break;
                    }
                }
                if (open != nullptr)
                {
                    index = dom_xml_file_detail::readIndex(open + 1, static_cast<size_t>(stepEnd - 1 - (open + 1)));
                    nameLength = static_cast<size_t>(open - p);
                }
            }
            if (index < 0 || nameLength == 0)
                return nullptr;
            const uint32_t i = static_cast<uint32_t>(index);
            isWildcard = nameLength == 1 && name[0] == '*';

            tinyxml2::XMLElement* start = current->FirstChildElement();
            uint32_t remaining = i;
            bool backward = false;
            bool keepEntry = false;
            if (stepIndex < mStepCache.size())
            {
                const CachedStep& entry = mStepCache[stepIndex];
                if (entry.isWildcard == isWildcard &&
                    (isWildcard || dom_xml_file_detail::nameEquals(entry.element->Name(), name, nameLength)))
                {
                    const uint32_t d = entry.index > i ? entry.index - i : i - entry.index;
                    keepEntry = d == 0;
                    if (d < i)
                    {
                        if (entry.index < i)
                        {
                            start = entry.element->NextSiblingElement();
                            remaining = d - 1;
                        }
                        else if (entry.index > i)
                        {
                            start = entry.element->PreviousSiblingElement();
                            backward = true;
                            remaining = d - 1;
                        }
                        else
                        {
                            start = entry.element;
                            remaining = 0;
                        }
                    }
                }
            }

            tinyxml2::XMLElement* found = nullptr;
            for (tinyxml2::XMLElement* e = start; e != nullptr;
                 e = backward ? e->PreviousSiblingElement() : e->NextSiblingElement())
            {
                if (isWildcard || dom_xml_file_detail::nameEquals(e->Name(), name, nameLength))
                {
                    if (remaining == 0)
                    {
                        found = e;
                        break;
                    }
                    --remaining;
                }
            }
            if (found == nullptr)
            {
                if (!create || isWildcard)
                    return nullptr;
                const std::string elementName(name, nameLength);
                for (uint64_t n = 0; n <= remaining; ++n)
                    found = current->InsertNewChildElement(elementName.c_str());
            }
            current = found;
            if (!keepEntry)
            {
                const CachedStep step{found, i, isWildcard};
                if (mStepCache.size() == stepIndex)
                {
                    mStepCache.pushBack(step);
                }
                else
                {
                    mStepCache[stepIndex] = step;
                    mStepCache.setSize(stepIndex + 1);
                }
            }
        }

        if (*stepEnd == '#')
        {
            if (attribute != nullptr)
                *attribute = stepEnd + 1;
            if (lastStepWasWildcard != nullptr)
                *lastStepWasWildcard = isWildcard;
            return current;
        }
        if (*stepEnd == '\0')
        {
            if (attribute != nullptr)
                *attribute = nullptr;
            if (lastStepWasWildcard != nullptr)
                *lastStepWasWildcard = isWildcard;
            return current;
        }
        p = stepEnd + 1;
        ++stepIndex;
    }
}

const char* DomXMLFile::getValue(const char* path, bool emptyIfMissing)
{
    if (!mLoaded || path == nullptr)
        return nullptr;
    const char* attribute = nullptr;
    tinyxml2::XMLElement* element = findNode(path, false, &attribute, nullptr);
    if (element == nullptr)
        return nullptr;
    if (attribute != nullptr)
        return element->Attribute(attribute);
    if (tinyxml2::XMLText* text = dom_xml_file_detail::firstTextChild(element))
        return text->Value();
    return emptyIfMissing ? "" : nullptr;
}

void DomXMLFile::setValue(const char* path, const char* value)
{
    if (!mLoaded || path == nullptr || value == nullptr)
        return;
    const char* attribute = nullptr;
    tinyxml2::XMLElement* element = findNode(path, true, &attribute, nullptr);
    if (element == nullptr)
        return;
    if (attribute != nullptr)
    {
        element->SetAttribute(attribute, value);
        return;
    }
    if (tinyxml2::XMLText* text = dom_xml_file_detail::firstTextChild(element))
        text->SetValue(value);
    else
        element->InsertEndChild(mDocument->NewText(value));
}

void DomXMLFile::addComment(const char* path, const char* text)
{
    if (!mLoaded || path == nullptr || text == nullptr)
        return;
    tinyxml2::XMLElement* element = findNode(path, true, nullptr, nullptr);
    if (element != nullptr)
        element->InsertEndChild(mDocument->NewComment(text));
}

bool DomXMLFile::hasProperty(const char* path, bool* elementFound)
{
    if (!mLoaded)
    {
        if (elementFound != nullptr)
            *elementFound = false;
        return false;
    }
    const char* attribute = nullptr;
    tinyxml2::XMLElement* element = findNode(path, false, &attribute, nullptr);
    if (elementFound != nullptr)
        *elementFound = element != nullptr;
    if (element == nullptr)
        return false;
    return attribute == nullptr || element->FindAttribute(attribute) != nullptr;
}

bool DomXMLFile::removeProperty(const char* path)
{
    if (!mLoaded)
        return false;
    const char* attribute = nullptr;
    tinyxml2::XMLElement* element = findNode(path, false, &attribute, nullptr);
    if (element == nullptr)
        return false;
    if (attribute != nullptr)
    {
        if (element->Attribute(attribute) == nullptr)
            return false;
        element->DeleteAttribute(attribute);
        return true;
    }
    clearCache();
    tinyxml2::XMLNode* parent = element->Parent();
    if (parent != nullptr)
        parent->DeleteChild(element);
    else
        mDocument->DeleteNode(element);
    return true;
}

bool DomXMLFile::save()
{
    if (mFileName.empty())
        return false;
    return saveFile(mFileName.c_str());
}

bool DomXMLFile::printToString(std::string& out) const
{
    if (!mLoaded || mDocument == nullptr)
        return false;
    TinyXMLPrinter printer(mUsesCrLf);
    mDocument->Accept(&printer);
    out.swap(printer.getText());
    return true;
}

bool DomXMLFile::saveFile(const char* path)
{
    std::string text;
    if (path == nullptr || !printToString(text))
        return false;
    if (text.size() >= UINT32_MAX)
        return false;
    FileManager& manager = FileManager::getInstance();
    FileError::clear();

    // The loaders decide where the path lives; the file is then replaced as a whole. Opening it
    // for writing here would truncate it before the new text is safely on disk.
    std::string target;
    bool created = false;
    {
        std::unique_ptr<File> existing(manager.openFile(path, NativeFile::MODE_READ, false));
        if (auto* native = dynamic_cast<NativeFile*>(existing.get()))
            target = native->getPath();
    }
    if (target.empty())
    {
        std::unique_ptr<File> fresh(manager.openFile(path, NativeFile::MODE_APPEND, false));
        if (auto* native = dynamic_cast<NativeFile*>(fresh.get()))
        {
            target = native->getPath();
            created = true;
        }
        else if (fresh)
        {
            // A loader that serves no disk file (a remote file server) takes the text directly.
            fresh.reset(manager.openFile(path, NativeFile::MODE_WRITE, false));
            const uint32_t size = static_cast<uint32_t>(text.size());
            if (fresh && fresh->write(text.data(), size) == size && fresh->close())
                return true;
            Log::getInstance().printError("Error: Failed to save xml file '%s'.%s\n", path,
                                          FileError::suffix(" ").c_str());
            return false;
        }
    }
    if (target.empty())
    {
        Log::getInstance().printError("Error: Failed to save xml file '%s'.%s\n", path, FileError::suffix(" ").c_str());
        return false;
    }
    if (!writeFile(target.c_str(), text.data(), static_cast<uint32_t>(text.size())))
    {
        if (created)
            deleteFile(target.c_str());
        Log::getInstance().printError("Error: Failed to save xml file '%s'.%s\n", path, FileError::suffix(" ").c_str());
        return false;
    }
    return true;
}

uint32_t DomXMLFile::getNumChildElements(const char* path)
{
    if (!mLoaded)
        return 0;
    tinyxml2::XMLElement* element = findNode(path, false, nullptr, nullptr);
    if (element == nullptr)
        return 0;
    uint32_t count = 0;
    for (tinyxml2::XMLElement* e = element->FirstChildElement(); e != nullptr; e = e->NextSiblingElement())
        ++count;
    return count;
}

uint32_t DomXMLFile::getNumElements(const char* path)
{
    if (!mLoaded)
        return 0;
    bool wildcard = false;
    tinyxml2::XMLElement* element = findNode(path, false, nullptr, &wildcard);
    if (element == nullptr)
        return 0;
    uint32_t count = 1;
    for (tinyxml2::XMLElement* e = element->NextSiblingElement(); e != nullptr; e = e->NextSiblingElement())
    {
        if (wildcard || std::strcmp(e->Name(), element->Name()) == 0)
            ++count;
    }
    return count;
}
