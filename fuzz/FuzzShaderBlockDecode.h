#pragma once

// A shader archive block read by `load`, then an entry decoded with the table. After the
// block: a 2-byte output size, then the entry's bytes.

#include "base/io/ByteReader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Table, typename Load> int fuzzShaderBlockDecode(const uint8_t* data, size_t size, Load load)
{
    ByteReader reader(data, size);
    Table table;
    uint16_t outputSize = 0;
    if (!load(table, reader) || !reader.u16(outputSize))
        return 0;
    const uint32_t inputSize = uint32_t(reader.left());
    const uint8_t* input = reader.take(inputSize);
    // A guard byte behind the output must survive every decode.
    std::vector<uint8_t> out(size_t(outputSize) + 1, 0xA5);
    table.decode(input, inputSize, out.data(), outputSize);
    if (out[outputSize] != 0xA5)
        __builtin_trap();
    return 0;
}
