// Fuzz target of the XML document: any bytes as a settings file. The document is parsed, walked
// through a handful of paths (reading, creating, counting, removing) and printed. A document with a
// root element and no text outside it must read back from its printed text, and printing that again
// must give the same text (tinyxml2 also accepts some malformed inputs, such as text beside the root
// element; those need not read back).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <tinyxml2.h>

#include "base/io/DomXMLFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu)
        return 0;
    DomXMLFile file;
    if (!file.loadFromMemory(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size), "fuzz", false))
        return 0;
    const char* root = file.getRootElementName();
    const std::string base = root != nullptr ? root : "r";
    const char* const paths[] = {"", ".a", ".a.b(2)#x", ".*(1)", ".a.*(3).c", ".a.b(1)", ".x(5).v", ".x(4).v"};
    for (const char* suffix : paths)
    {
        const std::string path = base + suffix;
        file.getValue(path.c_str(), true);
        file.getNumElements(path.c_str());
        file.getNumChildElements(path.c_str());
        bool found = false;
        file.hasProperty(path.c_str(), &found);
    }
    file.setValue((base + ".a.b(2)#x").c_str(), "1\x01<&>\"");
    file.addComment((base + ".a").c_str(), "note");
    file.removeProperty((base + ".a.b(0)").c_str());
    std::string text;
    if (file.printToString(text))
    {
        DomXMLFile again;
        const bool read = again.loadFromMemory(text.data(), static_cast<uint32_t>(text.size()), "printed", false);
        bool wellFormed = file.getRootElementName() != nullptr;
        for (const tinyxml2::XMLNode* node = file.getDocument()->FirstChild(); node != nullptr; node = node->NextSibling())
            wellFormed = wellFormed && node->ToText() == nullptr;
        if (!read && wellFormed)
            std::abort();
        std::string second;
        if (read && again.printToString(second) && second != text)
            std::abort();
    }
    return 0;
}
