// Any 16 bytes as a stored material shader key (the nearest hash of a reported key comes from
// the user's shader cache): its description and its defines stay inside the 2048 characters
// callers give, and every line is one of the known kinds.
#include "engine/material/MaterialShaderKey.h"
#include "engine/render/MaterialShaderManager.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < MaterialShaderKey::ByteSize)
        return 0;
    const MaterialShaderKey key = MaterialShaderKey::fromBytes(data);
    char description[MaterialShaderManager::DescriptionSize];
    std::memset(description, 'x', sizeof(description));
    MaterialShaderManager::describeKey(key, description, sizeof(description));
    const size_t length = strnlen(description, sizeof(description));
    if (length >= sizeof(description) || length + 1 == sizeof(description))
        std::abort();
    if (std::strncmp(description, "Material attributes ", 20) != 0 || description[length - 1] != '\n')
        std::abort();

    std::string source;
    MaterialShaderManager::appendVariantDefines(source, key);
    if (source.size() >= MaterialShaderManager::DescriptionSize || source.back() != '\n')
        std::abort();
    // Every line after the hash comment is a define.
    for (size_t at = source.find('\n'); at + 1 < source.size(); at = source.find('\n', at + 1))
        if (source.compare(at + 1, 8, "#define ") != 0)
            std::abort();
    uint8_t bytes[MaterialShaderKey::ByteSize];
    key.toBytes(bytes);
    if (std::memcmp(bytes, data, sizeof(bytes)) != 0)
        std::abort();
    return 0;
}
