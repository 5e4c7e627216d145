// The text readers take bytes from every XML file, scene file and script argument.
#include "base/string/StringUtil.h"

#include <cstdint>
#include <string>
#include <vector>

// Runs one input through a series of StringUtil readers and checks no results. The copy into a
// string adds the terminating zero that the raw input lacks; the pointer-only calls get no length,
// while split gets the whole text. The input's size picks the flags.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* c = text.c_str();

    float f;
    StringUtil::parseFloat(c, f);
    float floats[4];
    StringUtil::parseFloatList(c, floats, 4, ',');
    uint8_t bytes[3];
    StringUtil::parseUInt8List(c, bytes, 3, ' ');
    std::vector<std::string> parts;
    StringUtil::split(text, ",", parts, true, size % 2 == 0);
    StringUtil::splitQuoted(c, " ", '"', false, parts);

    // Null and 0 stand if the decoder sets neither, and delete[] accepts null.
    uint8_t* decoded = nullptr;
    int32_t decodedLength = 0;
    StringUtil::base64Decode(c, size % 3 == 0, decoded, decodedLength);
    char* encoded = nullptr;
    StringUtil::base64Encode(decoded, static_cast<uint32_t>(decodedLength), size % 3 == 0, encoded);
    delete[] decoded;
    delete[] encoded;
    delete[] StringUtil::urlEncode(c);
    StringUtil::parseVersion(c);
    return 0;
}
