/*
 * Turns the store into a BDM byte image and back, with file access as a thin layer on each side.
 * Saving recompresses the chunks, adds up the record sizes, fills one buffer and hands it to the
 * atomic file writer. Loading reads the whole file into memory and parses it there: the header is
 * checked against this store's channels, then the records become chunks in a table kept aside. The
 * store's own table is replaced only after the last record has passed.
 */
#include "base/io/ByteReader.h"
#include "base/io/FileAccessMode.h"
#include "base/io/FileManager.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/io/NativeFile.h"
#include "base/log/LogManager.h"
#include "engine/densitymap/ChunkedBitSquare.h"

#include <bit>
#include <vector>

namespace
{
// Low byte first on any host, so the magic 0x46444D21 lies in the file as 21 4D 44 46.
void putLE32(uint8_t* at, uint32_t value)
{
    for (uint32_t k = 0; k < 4; ++k)
        at[k] = uint8_t(value >> (8 * k));
}

// Must agree byte for byte with what writeBdm emits, as its buffer is sized from this sum. A
// uniform chunk takes 2 + 2 = 4 bytes, a two-bit one with three palette entries 2 + 6 + 256 = 264,
// a raw one of 7 bits 2 + 896 = 898.
uint32_t recordSize(const ChunkedBitSquareChunk* chunk)
{
    return ChunkedBitSquare::Bdm::RecordHeaderSize + 2u * chunk->paletteCount +
           ChunkedBitSquare::Bdm::DataBytesPerEntryBit * chunk->bitsPerEntry;
}

// Chunks made while parsing, freed unless handed over.
struct ChunkList
{
    std::vector<ChunkedBitSquareChunk*> chunks;
    ~ChunkList()
    {
        for (ChunkedBitSquareChunk* chunk : chunks)
            ChunkedBitSquareChunk::destroy(chunk);
    }
};

void reportCorrupted(uint64_t read, uint32_t length)
{
    LogManager::getInstance().printError("BDM file is corrupted (read %u bytes should be %u\n", uint32_t(read), length);
}

// One record of a range of rangeBits bits, or null (nothing read past what is left).
ChunkedBitSquareChunk* readRecord(ByteReader& reader, uint32_t rangeBits)
{
    uint8_t bitsPerEntry = 0;
    uint8_t paletteCount = 0;
    if (!reader.fits(1, ChunkedBitSquare::Bdm::RecordHeaderSize))
        return nullptr;
    reader.u8(bitsPerEntry);
    reader.u8(paletteCount);
    // The range width decides what the bits mean: 2 is raw in a two-channel range and a palette
    // index in a wider one.
    const bool raw = bitsPerEntry == rangeBits;
    if (!raw && !(bitsPerEntry < rangeBits && bitsPerEntry <= ChunkedBitSquare::Bdm::MaxIndexBits))
        return nullptr;
    // A raw record has no palette; otherwise 0, 1 or 2 index bits allow up to 1, 2 or 4 entries,
    // which also keeps the loop below inside palette[4].
    if (raw ? paletteCount != 0 : paletteCount == 0 || paletteCount > (1u << bitsPerEntry))
        return nullptr;
    const uint64_t dataBytes = uint64_t(ChunkedBitSquare::Bdm::DataBytesPerEntryBit) * bitsPerEntry;
    // The palette is checked first so that the subtraction cannot wrap. No chunk exists yet, so a
    // refusal has nothing to free, and the reads below need no checks of their own.
    if (!reader.fits(paletteCount, 2) || reader.left() - 2u * paletteCount < dataBytes)
        return nullptr;
    uint16_t palette[4] = {};
    for (uint32_t k = 0; k < paletteCount; ++k)
        reader.u16(palette[k]);
    ChunkedBitSquareChunk* chunk = ChunkedBitSquareChunk::create(bitsPerEntry, rangeBits, palette, paletteCount);
    if (dataBytes > 0)
        std::memcpy(chunk->bytes(), reader.take(dataBytes), dataBytes);
    return chunk;
}
} // namespace

std::unique_ptr<uint8_t[]> ChunkedBitSquare::writeBdm(uint32_t& length, bool recompress)
{
    length = 0;
    if (m_chunks == nullptr)
        return nullptr;
    const uint32_t count = m_numChunks * m_numCompressionRanges;
    // Recompression changes the store itself: chunks may be replaced, which makes pointers taken
    // earlier stale.
    if (recompress) {
        for (uint32_t k = 0; k < count; ++k)
            m_chunks[k] = ChunkedBitSquareChunk::optimize(m_chunks[k]);
        m_compactCursor = 0;
    }
    // The count byte and the m - 1 first channels add m bytes to the fixed eight: ten bytes for
    // two ranges.
    uint64_t total = Bdm::HeaderSize + m_numCompressionRanges;
    for (uint32_t k = 0; k < count; ++k)
        total += recordSize(m_chunks[k]);
    auto buffer = std::make_unique<uint8_t[]>(total);
    uint8_t* out = buffer.get();
    putLE32(out, Bdm::Magic);
    out[4] = uint8_t(m_chunkShift);
    out[5] = uint8_t(Bdm::ChunkSizeExponent);
    out[6] = uint8_t(Bdm::MaxIndexBits);
    out[7] = uint8_t(m_numChannels);
    out[8] = uint8_t(m_numCompressionRanges);
    out += Bdm::HeaderSize + 1;
    // Range 0 starts at channel 0 by construction, so its start is not stored; readBdm leaves
    // fileFirst[0] at 0.
    for (uint32_t r = 1; r < m_numCompressionRanges; ++r)
        *out++ = uint8_t(m_ranges[r].firstChannel);
    for (uint32_t k = 0; k < count; ++k) {
        const ChunkedBitSquareChunk* chunk = m_chunks[k];
        *out++ = chunk->bitsPerEntry;
        *out++ = chunk->paletteCount;
        for (uint32_t e = 0; e < chunk->paletteCount; ++e) {
            *out++ = uint8_t(chunk->palette[e]);
            *out++ = uint8_t(chunk->palette[e] >> 8);
        }
        const uint32_t dataBytes = Bdm::DataBytesPerEntryBit * chunk->bitsPerEntry;
        std::memcpy(out, chunk->bytes(), dataBytes);
        out += dataBytes;
    }
    length = uint32_t(total);
    return buffer;
}

bool ChunkedBitSquare::saveToFile(const char* path)
{
    uint32_t length = 0;
    const std::unique_ptr<uint8_t[]> buffer = writeBdm(length, true);
    return buffer != nullptr && writeBdmBuffer(path, buffer.get(), length);
}

bool ChunkedBitSquare::writeBdmBuffer(const char* path, const uint8_t* buffer, uint32_t length)
{
    if (path == nullptr || buffer == nullptr)
        return false;
    bool opened = false;
    int32_t written = 0;
    // The lambda reports through opened and written, which pick and fill the message afterwards.
    // If the data was written in full but a later step failed, the second message shows equal
    // counts.
    const bool saved = FileUtil::writeFileAtomically(path, [&](const char* temporaryPath) {
        NativeFile file;
        opened = file.open(temporaryPath, FileAccessMode::Write);
        if (!opened)
            return false;
        written = file.write(buffer, length);
        return written == int32_t(length);
    });
    if (!opened)
        LogManager::getInstance().printError("Error: Failed to open BDM file '%s' for writing.\n", path);
    else if (!saved)
        LogManager::getInstance().printError("Error: Failed to write BDM file data to '%s'. Written %d vs %u bytes.\n",
                                             path, written, length);
    return saved;
}

bool ChunkedBitSquare::loadFromFile(const char* path)
{
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Read));
    if (!file || !file->isOpen()) {
        LogManager::getInstance().printInfo("BDM file cannot be opened\n");
        return false;
    }
    const int64_t size = file->getSize();
    std::vector<uint8_t> data;
    if (size >= 0 && size <= int64_t(UINT32_MAX) - 1)
        data.resize(size_t(size));
    // A size out of bounds left data empty and is refused here before the read. An empty file
    // passes and fails later on its signature.
    if (size < 0 || size > int64_t(UINT32_MAX) - 1 ||
        (size > 0 && file->read(data.data(), uint32_t(size)) != int32_t(size))) {
        LogManager::getInstance().printInfo("BDM file cannot be read\n");
        return false;
    }
    file.reset();
    return readBdm(data.data(), uint32_t(data.size()));
}

// Two paths share the record loop: when the file's ranges match the store's, records become its
// chunks directly; otherwise each position is decoded to whole texels and encoded anew in the
// store's ranges.
bool ChunkedBitSquare::readBdm(const uint8_t* data, uint32_t length)
{
    LogManager& log = LogManager::getInstance();
    ByteReader reader(data, length);
    uint32_t magic = 0;
    if (!reader.u32(magic) || magic != Bdm::Magic) {
        log.printError("Error: BDM file has bad signature\n");
        return false;
    }
    uint8_t sizeExponent = 0, chunkSizeExponent = 0, maxIndexBits = 0, numChannels = 0, m = 0;
    if (!reader.u8(sizeExponent) || !reader.u8(chunkSizeExponent) || !reader.u8(maxIndexBits) ||
        !reader.u8(numChannels) || !reader.u8(m)) {
        reportCorrupted(reader.position(), length);
        return false;
    }
    if (chunkSizeExponent != Bdm::ChunkSizeExponent) {
        log.printError("Error: BDM file has wrong chunk size (%u should be %u) \n", chunkSizeExponent,
                       Bdm::ChunkSizeExponent);
        return false;
    }
    if (maxIndexBits > Bdm::MaxIndexBits) {
        log.printError("Error: BDM file has bad max bpp (%u should be %u) \n", maxIndexBits, Bdm::MaxIndexBits);
        return false;
    }
    if (numChannels != m_numChannels) {
        log.printError("Error: BDM file has wrong number of channels (%u should be %u)\n", numChannels, m_numChannels);
        return false;
    }
    // A count equal to the store's is valid already; any other must be 1 to 6 and no more than the
    // channels, which keeps the fileFirst indices in bounds.
    if (m != m_numCompressionRanges && (m < 1 || m > std::min<uint32_t>(numChannels, MaxCompressionRanges))) {
        log.printError("Error: BDM file has invalid number of compression ranges (%u)\n", m);
        return false;
    }
    bool converting = false;
    if (m != m_numCompressionRanges) {
        log.printWarning("Warning: BDM file has wrong number of compression ranges (%u  should be %u). Converting "
                         "format.\n",
                         m, m_numCompressionRanges);
        converting = true;
    }
    // The extra element holds the end of the last range, so range k is fileFirst[k + 1] -
    // fileFirst[k] channels wide, the last one included.
    uint32_t fileFirst[MaxCompressionRanges + 1] = {};
    for (uint32_t k = 1; k < m; ++k) {
        uint8_t first = 0;
        if (!reader.u8(first)) {
            reportCorrupted(reader.position(), length);
            return false;
        }
        fileFirst[k] = first;
        // An equal count with another split converts too; only the first difference is logged.
        if (!converting && first != m_ranges[k].firstChannel) {
            log.printWarning("Warning: BDM file has wrong compression channel %u (%u should be %u)\n", k - 1, first,
                             m_ranges[k].firstChannel);
            converting = true;
        }
    }
    fileFirst[m] = numChannels;
    // The file's ranges must split its channels; the side must be one a store holds; every
    // record takes two bytes at least.
    bool sound = sizeExponent <= Bdm::MaxSizeExponent;
    // Strictly rising starts give each range at least one channel: starts 0, 7, 7 would leave
    // range 1 empty.
    for (uint32_t k = 1; k < m; ++k)
        sound = sound && fileFirst[k] > fileFirst[k - 1] && fileFirst[k] < numChannels;
    // Exponent 6 means 64 x 64 = 4096 chunks. Asking for two bytes per record ties the table below
    // to the file's length, so a short file cannot claim a huge one.
    const uint64_t numChunks = sound ? 1ull << (2 * sizeExponent) : 0;
    if (!sound || !reader.fits(numChunks * m, Bdm::RecordHeaderSize)) {
        reportCorrupted(reader.position(), length);
        return false;
    }

    // made owns the new chunks and scratch the file's chunks of one position, so the early return
    // below frees them all.
    ChunkList made;
    made.chunks.assign(size_t(numChunks) * m_numCompressionRanges, nullptr);
    ChunkList scratch;
    scratch.chunks.assign(m, nullptr);
    uint32_t fileMask[MaxCompressionRanges] = {};
    for (uint32_t k = 0; k < m; ++k)
        fileMask[k] = (1u << (fileFirst[k + 1] - fileFirst[k])) - 1;
    uint32_t texels[ChunkedBitSquareChunk::NumTexels];
    for (uint64_t p = 0; p < numChunks; ++p) {
        for (uint32_t k = 0; k < m; ++k) {
            ChunkedBitSquareChunk* chunk = readRecord(reader, fileFirst[k + 1] - fileFirst[k]);
            if (chunk == nullptr) {
                reportCorrupted(reader.position(), length);
                return false;
            }
            if (converting)
                scratch.chunks[k] = chunk;
            else
                made.chunks[p * m + k] = chunk;
        }
        if (!converting)
            continue;
        // A file split at channel 7 whose records hold 5 and 3 gives 5 | 3 << 7 = 389.
        for (uint32_t i = 0; i < ChunkedBitSquareChunk::NumTexels; ++i) {
            uint32_t value = 0;
            for (uint32_t k = 0; k < m; ++k) {
                const ChunkedBitSquareChunk* c = scratch.chunks[k];
                value |= c->read(c, i, 0, fileMask[k]) << fileFirst[k];
            }
            texels[i] = value;
        }
        for (uint32_t r = 0; r < m_numCompressionRanges; ++r) {
            const Range range = m_ranges[r];
            const uint32_t rangeBits = uint32_t(std::popcount(range.mask));
            uint16_t values[5];
            uint32_t count = 0;
            for (uint32_t i = 0; i < ChunkedBitSquareChunk::NumTexels && count < 5; ++i) {
                const uint16_t v = uint16_t((texels[i] >> range.firstChannel) & range.mask);
                uint32_t e = 0;
                while (e < count && values[e] != v)
                    ++e;
                if (e == count)
                    values[count++] = v;
            }
            // Here four values do get two index bits; create turns that into raw when the range
            // has no more than two bits.
            const uint32_t indexBits = count == 1 ? 0 : count == 2 ? 1 : count <= 4 ? 2 : rangeBits;
            ChunkedBitSquareChunk* chunk =
                ChunkedBitSquareChunk::create(indexBits, rangeBits, values, count > 4 ? 4 : count);
            for (uint32_t i = 0; i < ChunkedBitSquareChunk::NumTexels; ++i)
                chunk = chunk->write(chunk, i, 0, range.mask, (texels[i] >> range.firstChannel) & range.mask);
            made.chunks[p * m_numCompressionRanges + r] = chunk;
        }
        // The nulls prevent a second free should a record of the next position be refused.
        for (ChunkedBitSquareChunk*& chunk : scratch.chunks) {
            ChunkedBitSquareChunk::destroy(chunk);
            chunk = nullptr;
        }
    }

    if (reader.left() > 0)
        log.printWarning("Warning: BDM file is too large\n");
    // clear needs the old geometry to count the old entries, so it comes before setGeometry. With
    // exponent 6 the shift becomes 11 and the side 2048.
    clear();
    setGeometry(sizeExponent + ChunkSideShift);
    m_chunks = new ChunkedBitSquareChunk*[made.chunks.size()];
    std::copy(made.chunks.begin(), made.chunks.end(), m_chunks);
    // The store owns the chunks now; dropping the pointers keeps made's destructor from freeing
    // them.
    made.chunks.clear();
    return true;
}
