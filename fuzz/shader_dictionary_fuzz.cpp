// The shader archive's dictionary block, then a CT_DICT entry decoded with it.
#include "FuzzShaderBlockDecode.h"

#include "base/shader/ShaderArchiveDictionary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzShaderBlockDecode<ShaderArchiveDictionary>(
        data, size, [](ShaderArchiveDictionary& table, ByteReader& reader) { return table.read(reader); });
}
