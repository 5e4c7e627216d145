// XML documents come from settings, mods and scripts. The first line of the input is a
// property path, the rest a document; a document that is XML (one root element, no text
// outside it) must save to text that loads again.
#include "base/xml/DomXMLFile.h"

#include <tinyxml2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// tinyxml2 also takes text beside the root, which no printer can make well-formed.
bool isSingleRooted(const char* text, size_t length)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text, length) != tinyxml2::XML_SUCCESS)
        return false;
    int elements = 0;
    for (const tinyxml2::XMLNode* node = document.FirstChild(); node != nullptr; node = node->NextSibling()) {
        if (node->ToText() != nullptr)
            return false;
        elements += node->ToElement() != nullptr;
    }
    return elements == 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const void* newline = memchr(bytes, '\n', size);
    const size_t pathLength = newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - bytes) : 0;
    const std::string path(bytes, pathLength);
    const char* text = bytes + (newline != nullptr ? pathLength + 1 : 0);
    const size_t textLength = size - static_cast<size_t>(text - bytes);

    DomXMLFile xml;
    if (!xml.loadFromMemory(text, textLength, "fuzz", false, size % 2 == 0))
        return 0;
    xml.getValue(path.c_str(), true);
    xml.hasProperty(path.c_str());
    xml.getNumElements(path.c_str());
    xml.getNumChildren(path.c_str());
    xml.getAttributeString(path.c_str(), path.c_str(), "a", nullptr);
    xml.setValue(path.c_str(), "v&<\"'\n");
    if (size % 3 == 0)
        xml.removeProperty(path.c_str());

    char* saved = nullptr;
    if (!xml.saveToMemory(saved))
        abort();
    DomXMLFile again;
    const bool reloaded = xml.getRootName() == nullptr || !isSingleRooted(text, textLength) ||
                          again.loadFromMemory(saved, strlen(saved), "again", false, true);
    delete[] saved;
    if (!reloaded)
        abort();
    return 0;
}
