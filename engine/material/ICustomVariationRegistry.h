#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Where custom shaders register their variations. Each registered variation gets the 32-bit
// custom material id that materials put into their attribute words, equal for equal
// variations, so that their materials share programs. Scene rendering implements it and
// installs it in the MaterialManager, as it does the texture source.
class ICustomVariationRegistry
{
public:
    // (position name, code) pairs in file order.
    using CodeInjections = std::vector<std::pair<std::string, std::string>>;
    // Texture or parameter name to its index in the variation.
    using IndexMap = std::map<std::string, uint32_t>;

    virtual ~ICustomVariationRegistry() = default;
    // The id (never 0), or 0 after an error when another variation holds that id.
    virtual uint32_t registerCustomVariation(const CodeInjections& injections, const std::string& code,
                                             const IndexMap& textureIndices, const IndexMap& parameterIndices,
                                             const char* fileName) = 0;
    // Drops one reference; the last one forgets the variation. Unknown ids are ignored.
    virtual void unregisterCustomVariation(uint32_t id) = 0;
};
