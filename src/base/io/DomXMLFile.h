#pragma once
// The engine's XML document: a whole file held as a tinyxml2 document whose values are read and
// written through short paths.
//
// Path grammar: steps separated by ".", optionally followed by "#" and an attribute name. Step 0
// names the root element (compared without regard to letter case, no index). Each further step
// is name or name(i): the i-th child element of that name counted from 0; "*" matches any element.
// Element names compare without regard to letter case, attribute names exactly. Setting a value or
// adding a comment creates missing elements (the root excepted).
//
// A document is used by one thread at a time: even reading moves the step cache.
#include <cstdint>
#include <string>

#include "base/io/Properties.h"
#include "base/misc/SmallVector.h"

namespace tinyxml2
{
class XMLDocument;
class XMLElement;
}

class DomXMLFile : public AttributedProperties
{
public:
    DomXMLFile();
    ~DomXMLFile() override;
    DomXMLFile(const DomXMLFile&) = delete;
    DomXMLFile& operator=(const DomXMLFile&) = delete;

    // Reads the file through the FileManager. A file that cannot be read leaves any earlier
    // document; parse errors are always reported. Returns whether a document is loaded.
    bool loadFile(const char* path, bool reportErrors);
    // The text need not be NUL-terminated; name is used in messages.
    bool loadFromMemory(const char* text, uint32_t length, const char* name, bool reportErrors);
    // A new document with the declaration and an empty root element; nothing is written yet.
    bool create(const char* fileName, const char* rootName);

    const char* getRootElementName() const;
    // The element at path, created when asked. attribute receives the text after "#" or null,
    // lastStepWasWildcard whether the last step was "*"; neither is written when nothing is found.
    tinyxml2::XMLElement* findNode(const char* path, bool create, const char** attribute, bool* lastStepWasWildcard);

    const char* getValue(const char* path, bool emptyIfMissing) override;
    void setValue(const char* path, const char* value) override;
    void addComment(const char* path, const char* text) override;
    bool hasProperty(const char* path, bool* elementFound) override;
    bool removeProperty(const char* path) override;
    bool save() override;

    // Replaces the file as one transaction (temporary file, flush, rename); a failed write leaves
    // the previous file as it was, logs and returns false.
    bool saveFile(const char* path);
    // The text saveFile writes: byte-order mark, four-blank indentation, the loaded line ends.
    bool printToString(std::string& out) const;

    uint32_t getNumChildElements(const char* path);
    // 1 plus the later siblings of the same exact name (of any name after a "*" step).
    uint32_t getNumElements(const char* path);

    bool isLoaded() const { return mLoaded; }
    const std::string& getFileName() const { return mFileName; }
    bool usesCrLf() const { return mUsesCrLf; }
    // The line ends of later saves (a load sets it from the text it read).
    void setUsesCrLf(bool useCrLf) { mUsesCrLf = useCrLf; }
    tinyxml2::XMLDocument* getDocument() { return mDocument; }

    struct CachedStep
    {
        tinyxml2::XMLElement* element;
        uint32_t index;
        bool isWildcard;
    };

private:
    void clearCache();

    bool mLoaded = false;
    std::string mFileName;
    tinyxml2::XMLDocument* mDocument = nullptr;
    bool mUsesCrLf = false;
    SmallVector<CachedStep, 8> mStepCache;
};
