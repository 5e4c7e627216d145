/*
 * Converts between a BitVector of packed texel values and the run-length coded density-map file.
 * Writing picks values out through BitAccess, codes them and puts the header in last; reading
 * checks the header, sizes a new vector and decodes into it. There ValueSource delivers the coded
 * values, decodeValues expands the runs, and BitStreamWriter or BitAccess stores them, depending
 * on whether the values lie without gaps. encode and decodeValues must agree on when a count
 * follows a literal and when it chains, as the data carries no markers for either.
 */
#include "base/io/RLEUtil.h"

#include "base/io/BufferedFileReader.h"
#include "base/io/ByteReader.h"
#include "base/io/CompressedFileOutput.h"
#include "base/io/FileAccessMode.h"
#include "base/io/FileManager.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/NativeFile.h"
#include "base/misc/BitVector.h"
#include "base/os/AssertUtil.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// Bits [position, position + bits) of the vector, bits at most 16. One 32-bit access when
// the four bytes lie inside one page and inside the storage.
class BitAccess
{
public:
    explicit BitAccess(const BitVector& bits)
        : m_pages(bits.getPages()), m_storageBytes(BitVector::storageBytes(bits.getNumBits(), bits.hasSpareBytes()))
    {
    }

    uint32_t read(uint64_t position, uint32_t bits) const
    {
        const uint64_t byte = position >> 3;
        const uint32_t inPage = uint32_t(byte & BitVector::PageByteMask);
        uint32_t word = 0;
        if (inPage <= BitVector::PageSize - 4 && byte + 4 <= m_storageBytes) {
            std::memcpy(&word, m_pages[byte >> 16] + inPage, sizeof(word));
        } else {
            // Up to 16 bits starting at bit 7 of a byte end within 23 bits, so three bytes suffice
            // where a 32-bit access would leave the page or the storage. The page is looked up
            // again for each byte.
            for (uint32_t k = 0; k < 3 && byte + k < m_storageBytes; ++k) {
                const uint64_t b = byte + k;
                word |= uint32_t(m_pages[b >> 16][b & BitVector::PageByteMask]) << (8 * k);
            }
        }
        return (word >> (position & 7)) & ((1u << bits) - 1);
    }

    void write(uint64_t position, uint32_t bits, uint32_t value) const
    {
        const uint64_t byte = position >> 3;
        const uint32_t inPage = uint32_t(byte & BitVector::PageByteMask);
        const uint32_t shift = uint32_t(position & 7);
        // Position 13 with 4 bits gives shift 5 and mask 0x1E0: the top 3 bits of byte 1 and the
        // lowest bit of byte 2. Bits outside the mask keep their values.
        const uint32_t mask = ((1u << bits) - 1) << shift;
        const uint32_t shifted = (value << shift) & mask;
        if (inPage <= BitVector::PageSize - 4 && byte + 4 <= m_storageBytes) {
            uint8_t* at = m_pages[byte >> 16] + inPage;
            uint32_t word;
            std::memcpy(&word, at, sizeof(word));
            word = (word & ~mask) | shifted;
            std::memcpy(at, &word, sizeof(word));
            return;
        }
        for (uint32_t k = 0; k < 3 && byte + k < m_storageBytes; ++k) {
            const uint64_t b = byte + k;
            uint8_t& target = m_pages[b >> 16][b & BitVector::PageByteMask];
            target = uint8_t((target & ~(mask >> (8 * k))) | (shifted >> (8 * k)));
        }
    }

private:
    uint8_t* const* m_pages;
    uint64_t m_storageBytes;
};

// Values written one after another from bit 0 on, gathered in a register and stored 32 bits
// at a time: the stores fall on multiples of 4 bytes, so none crosses a 64 KB page.
class BitStreamWriter
{
public:
    BitStreamWriter(BitVector& bits, uint32_t valueBits)
        : m_pages(bits.getPages()), m_dataBytes(BitVector::dataBytes(bits.getNumBits())), m_valueBits(valueBits)
    {
    }

    // The value must have no bits above valueBits, or it would run into the next one. At most 31
    // bits are waiting beforehand, so up to 16 more fit the 64-bit register. With 5-bit values the
    // seventh brings the count to 35: 32 are stored and 3 stay.
    void put(uint32_t value)
    {
        m_gathered |= uint64_t(value) << m_count;
        m_count += m_valueBits;
        if (m_count >= 32) {
            const uint32_t word = uint32_t(m_gathered);
            // Not checked against m_dataBytes: the vector must have room for the values put.
            std::memcpy(m_pages[m_byte >> 16] + (m_byte & BitVector::PageByteMask), &word, sizeof(word));
            m_byte += 4;
            m_gathered >>= 32;
            m_count -= 32;
        }
    }

    // The bits still gathered go into their bytes; the bits after them keep theirs.
    void finish()
    {
        // With 11 bits left, 8 fill one byte and 3 go into the next under mask 7.
        for (uint32_t k = 0; m_count > 0 && m_byte + k < m_dataBytes; ++k) {
            const uint32_t bits = m_count < 8 ? m_count : 8;
            const uint64_t b = m_byte + k;
            uint8_t& target = m_pages[b >> 16][b & BitVector::PageByteMask];
            const uint8_t mask = uint8_t((1u << bits) - 1);
            target = uint8_t((target & ~mask) | (m_gathered & mask));
            m_gathered >>= 8;
            m_count -= bits;
        }
    }

private:
    uint8_t* const* m_pages;
    uint64_t m_dataBytes;
    uint32_t m_valueBits;
    uint64_t m_gathered = 0;
    uint32_t m_count = 0;
    uint64_t m_byte = 0;
};

// The run data's values, read ahead a block at a time and never past runDataLength.
class ValueSource
{
public:
    ValueSource(File& reader, uint32_t length, uint32_t bytesPerValue)
        : m_reader(reader), m_left(length), m_bytesPerValue(bytesPerValue)
    {
    }

    // False once fewer bytes than one value remain, also when the data ends inside a value.
    bool next(uint32_t& value)
    {
        if (m_end - m_position < m_bytesPerValue && !refill())
            return false;
        value = m_block[m_position];
        if (m_bytesPerValue == 2)
            value |= uint32_t(m_block[m_position + 1]) << 8;
        m_position += m_bytesPerValue;
        return true;
    }

private:
    bool refill()
    {
        // A value cut by the block's end moves to its front.
        const uint32_t kept = m_end - m_position;
        std::memmove(m_block, m_block + m_position, kept);
        m_position = 0;
        m_end = kept;
        const uint32_t want = std::min<uint32_t>(m_left, RLEUtil::ReadBufferSize - kept);
        if (want > 0) {
            const int32_t got = m_reader.read(m_block + kept, want);
            if (got > 0) {
                m_end += uint32_t(got);
                m_left -= uint32_t(got);
            }
            // A short read or an error ends the source: bytes that did arrive are still served,
            // but no further read is tried.
            if (got != int32_t(want))
                m_left = 0;
        }
        return m_end >= m_bytesPerValue;
    }

    File& m_reader;
    uint32_t m_left;
    uint32_t m_bytesPerValue;
    uint8_t m_block[RLEUtil::ReadBufferSize];
    uint32_t m_position = 0;
    uint32_t m_end = 0;
};

void putLE32(uint8_t* at, uint32_t value)
{
    for (uint32_t k = 0; k < 4; ++k)
        at[k] = uint8_t(value >> (8 * k));
}
} // namespace

uint32_t RLEUtil::encode(const BitVector& bitVector, uint32_t numValues, uint32_t bitStride, uint32_t valueBits,
                         File* file, bool* failed)
{
    if (failed != nullptr)
        *failed = false;
    if (valueBits > 16 || numValues == 0 || bitVector.isEmpty())
        return 0;
    const bool twoBytes = valueBits > 8;
    // The largest count is reserved as the sign that another count follows.
    const uint32_t maxCount = twoBytes ? 0xFFFF : 0xFF;
    const BitAccess bits(bitVector);
    CompressedFileOutput out(file);
    auto put = [&](uint32_t value) {
        out.writeChar(uint8_t(value));
        if (twoBytes)
            out.writeChar(uint8_t(value >> 8));
    };
    auto valueAt = [&](uint32_t j) { return bits.read(uint64_t(j) * bitStride, valueBits); };

    // The values 5, 5, 5, 5, 7 are coded as 5, 5, 2, 7: the first 5 here, the second as a literal
    // that equals it, then the count of two further copies and the next literal.
    uint32_t previous = valueAt(0);
    put(previous);
    uint32_t j = 1;
    while (j < numValues) {
        const uint32_t value = valueAt(j);
        put(value);
        ++j;
        if (value != previous) {
            previous = value;
            continue;
        }
        uint32_t count;
        // A run that ends exactly at the limit needs a closing count of 0: with one-byte values,
        // 257 equal ones give two literals, 255 and 0.
        do {
            count = 0;
            while (j < numValues && count < maxCount && valueAt(j) == value) {
                ++count;
                ++j;
            }
            put(count);
        } while (count == maxCount);
        // The literal after a count becomes the new previous one, matching the decoder, which also
        // starts afresh there.
        if (j < numValues) {
            previous = valueAt(j);
            put(previous);
            ++j;
        }
    }
    // Flushing comes first, so that a failure of the last bytes still shows in hasFailed.
    out.flush();
    if (failed != nullptr)
        *failed = out.hasFailed();
    return out.getByteCount();
}

bool RLEUtil::writeFile(const char* path, const BitVector& bitVector, uint32_t width, uint32_t height,
                        uint32_t numChannels)
{
    // The sizes must be the vector's: the encoder reads width x height values of it.
    if (path == nullptr || uint64_t(width) * height * numChannels > bitVector.getNumBits())
        return false;
    return FileUtil::writeFileAtomically(path, [&](const char* temporaryPath) {
        NativeFile file;
        // Leaves room for the header, whose run data length is known only after encoding.
        if (!file.open(temporaryPath, FileAccessMode::Write) || !file.seek(HeaderSize))
            return false;
        bool failed = false;
        const uint32_t length = encode(bitVector, width * height, numChannels, numChannels, &file, &failed);
        uint8_t header[HeaderSize];
        std::memcpy(header, Magic, sizeof(Magic));
        header[OffsetVersion] = uint8_t(Version);
        putLE32(header + OffsetWidth, width);
        putLE32(header + OffsetHeight, height);
        // 1 to 8 channels give 1 and 9 to 16 give 2, the same choice encode makes.
        putLE32(header + OffsetBytesPerValue, (numChannels + 7) / 8);
        putLE32(header + OffsetRunDataLength, length);
        return !failed && file.seek(0) && file.write(header, HeaderSize) == int32_t(HeaderSize);
    });
}

namespace
{
// The decoder over any way of storing value j.
template <typename Store>
void decodeValues(ValueSource& source, uint32_t bytesPerValue, uint32_t valueBits, uint32_t numValues, Store store)
{
    const uint32_t maxCount = bytesPerValue == 2 ? 0xFFFF : 0xFF;
    const uint32_t mask = (1u << valueBits) - 1;
    uint32_t j = 0;
    bool havePrevious = false;
    uint32_t previous = 0;
    uint32_t value;
    while (j < numValues && source.next(value)) {
        store(j, value & mask);
        ++j;
        // A literal equal to the one before it is stored like any other and then announces a
        // count. The comparison uses the whole coded value, while storing keeps only its low
        // valueBits.
        if (!havePrevious || value != previous) {
            havePrevious = true;
            previous = value;
            continue;
        }
        // Summed in 64 bits so that a long chain cannot wrap; one-byte counts 255, 255, 88 stand
        // for 598 further copies.
        uint64_t count = 0;
        uint32_t part;
        do {
            // Data that ends inside a count drops that run's further copies; its two literals are
            // already stored.
            if (!source.next(part))
                return;
            count += part;
        } while (part == maxCount);
        // Runs past the last texel are cut there.
        const uint32_t copies = uint32_t(std::min<uint64_t>(count, numValues - j));
        for (uint32_t k = 0; k < copies; ++k)
            store(j + k, value & mask);
        j += copies;
        // Without this, a literal equal to the finished run's value would be taken as a repeat and
        // the next value as a count.
        havePrevious = false;
    }
}
} // namespace

void RLEUtil::decode(File& reader, uint32_t runDataLength, uint32_t bytesPerValue, uint32_t bitStride,
                     uint32_t valueBits, uint32_t numValues, BitVector& bitVector)
{
    auto source = std::make_unique<ValueSource>(reader, runDataLength, bytesPerValue);
    if (bitStride == valueBits && valueBits > 0) {
        // Texels follow each other without gaps: one stream of bits.
        BitStreamWriter writer(bitVector, valueBits);
        // The index can be ignored because decodeValues stores j = 0, 1, 2 and so on without gaps.
        decodeValues(*source, bytesPerValue, valueBits, numValues, [&writer](uint32_t, uint32_t v) { writer.put(v); });
        // Without this, the last bits short of a full 32 would stay in the register.
        writer.finish();
        return;
    }
    const BitAccess bits(bitVector);
    decodeValues(*source, bytesPerValue, valueBits, numValues, [&](uint32_t j, uint32_t v) {
        bits.write(uint64_t(j) * bitStride, valueBits, v);
    });
}

bool RLEUtil::readFile(const char* path, BitVector*& bitVector, uint32_t numChannels, uint32_t& width,
                       uint32_t& height, uint32_t& bytesPerValue)
{
    // Cleared first, so that each refusal below leaves the caller with null.
    bitVector = nullptr;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (!file || !file->isOpen() || file->getSize() < int64_t(HeaderSize))
        return false;
    auto buffer = std::make_unique<uint8_t[]>(ReadBufferSize);
    BufferedFileReader reader(file.get(), buffer.get(), ReadBufferSize, false);
    uint8_t header[HeaderSize];
    if (reader.read(header, HeaderSize) != int32_t(HeaderSize) || std::memcmp(header, Magic, sizeof(Magic)) != 0)
        return false;
    ByteReader fields(header, HeaderSize);
    uint8_t version = 0;
    uint32_t runDataLength = 0;
    fields.skip(OffsetVersion);
    fields.u8(version);
    fields.u32(width);
    fields.u32(height);
    fields.u32(bytesPerValue);
    fields.u32(runDataLength);
    if (version != Version)
        return false;
    // Sized in 64 bits: the header's fields are the file's, and their product may wrap.
    const uint64_t numValues = uint64_t(width) * height;
    const uint64_t numBits = numValues * numChannels;
    // 16384 x 16384 texels of 16 channels make 4294967296 bits, one more than MaxBits.
    if (numChannels == 0 || numChannels > 16 || numBits > MaxBits)
        return false;
    if (bytesPerValue != 1 && bytesPerValue != 2) {
        // An all-zero map taken as loaded would be saved over the data.
        AssertUtil::printFailure("Error",
                                 "RLEUtil: decoding to BitVector is only supported with input char width 1 or 2",
                                 nullptr, "base/misc/RLEUtil", 151);
        return false;
    }
    auto bits = std::make_unique<BitVector>(uint32_t(numBits), true, 0);
    // A map without texels may be empty, but one that asked for bits and has none cannot be
    // filled.
    if (numBits > 0 && bits->isEmpty())
        return false;
    // decode reports no result: run data that ends early leaves the remaining texels zero, and the
    // map still counts as read.
    decode(reader, runDataLength, bytesPerValue, numChannels, numChannels, uint32_t(numValues), *bits);
    bitVector = bits.release();
    return true;
}
