// The shader archive's Markov-Huffman tree block, then a CT_MARKOV_HUFFMAN entry decoded
// with it.
#include "FuzzShaderBlockDecode.h"

#include "base/shader/SymbolCodeTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzShaderBlockDecode<SymbolCodeTable>(
        data, size, [](SymbolCodeTable& table, ByteReader& reader) { return table.load(reader); });
}
