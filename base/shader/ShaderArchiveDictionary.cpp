/*
 * Expands token streams against a block of shared byte strings, while reading and writing go
 * straight to that block. An empty dictionary still decodes pure literals but refuses every
 * reference. When decoding fails, the output may already be partly written.
 */
#include "base/shader/ShaderArchiveDictionary.h"

#include <cstring>

bool ShaderArchiveDictionary::read(ByteReader& reader)
{
    return m_block.read(reader);
}

bool ShaderArchiveDictionary::write(File& file, uint32_t& storedBytes, uint32_t& rawBytes) const
{
    return m_block.write(file, storedBytes, rawBytes);
}

bool ShaderArchiveDictionary::decode(const uint8_t* input, uint32_t inputSize, uint8_t* output,
                                     uint32_t outputSize) const
{
    const uint64_t dataSize = m_block.data.size();
    uint32_t in = 0;
    uint32_t out = 0;
    while (in < inputSize) {
        const uint8_t token = input[in];
        const uint8_t* source = nullptr;
        uint32_t length = 0;
        if (token >= 128) {
            length = token - 127u;
            if (length > inputSize - in - 1)
                return false;
            source = input + in + 1;
            in += 1 + length;
        } else {
            if (inputSize - in < 3)
                return false;
            // The bytes 0x23, 5, 1 give index 1 * 65536 + 1 * 256 + 5 = 65797 and length 3 + 4 =
            // 7.
            const uint32_t index = ((token >> 5) & 3u) * 65536u + input[in + 2] * 256u + input[in + 1];
            length = (token & 31u) + 4;
            if (index >= m_block.offsets.size())
                return false;
            const uint64_t offset = m_block.offsets[index];
            // The offset is tested first so that the subtraction cannot wrap.
            if (offset > dataSize || length > dataSize - offset)
                return false;
            source = m_block.data.data() + offset;
            in += 3;
        }
        // out never passes outputSize, so the difference is the room left.
        if (length > outputSize - out)
            return false;
        std::memcpy(output + out, source, length);
        out += length;
    }
    return out == outputSize;
}
