#pragma once

#include <cstdint>

// The numbers of the shader archive file ("RAHS"): a 32-byte header, the capability text,
// three tables of fixed records and the data area behind them. Little-endian, unpadded.
namespace ShaderArchiveFormat
{
constexpr uint8_t Magic[4] = {'R', 'A', 'H', 'S'};
constexpr uint32_t Version = 7;
// Same layout; its header has no scratch-memory field and keeps the block flags at 24.
constexpr uint32_t PreviousVersion = 6;

constexpr uint32_t HeaderSize = 32;
constexpr uint32_t MagicOffset = 0;
constexpr uint32_t VersionOffset = 4;
constexpr uint32_t HeaderSizeOffset = 8;
constexpr uint32_t NumLayoutSetsOffset = 12;
constexpr uint32_t NumStagesOffset = 16;
constexpr uint32_t NumProgramsOffset = 20;
constexpr uint32_t ScratchMemoryOffset = 24;
constexpr uint32_t DictionaryFlagOffset = 28;
constexpr uint32_t TreeFlagOffset = 29;
constexpr uint32_t PreviousDictionaryFlagOffset = 24;
constexpr uint32_t PreviousTreeFlagOffset = 25;
// The capability text is padded with zero bytes to a multiple of this.
constexpr uint32_t CapabilityAlignment = 16;

constexpr uint32_t LayoutSetRecordSize = 24; // stored size, layer count, digest
constexpr uint32_t StageRecordSize = 32;     // stored size, layer count, source digests, digest, names
constexpr uint32_t ProgramRecordSize = 16;   // vertex, fragment, layout set, id count
constexpr uint32_t LayerRecordSize = 5;      // type byte, size after undoing the layer
constexpr uint32_t DigestSize = 16;

constexpr uint32_t MaxLayers = 2;
constexpr uint32_t MaxIdLength = 254;
constexpr uint32_t MaxLayouts = 255;
// No payload, dictionary or code tree of a real archive comes near this; a damaged size
// above it is refused before anything is allocated.
constexpr uint32_t MaxRawSize = 64u << 20;
} // namespace ShaderArchiveFormat

// How one layer of a stored archive payload was encoded.
enum ShaderArchiveCompression : uint8_t
{
    CT_LZMA = 0,           // LZMAUtil buffer: 5 property bytes, then the stream
    CT_DICT = 1,           // literal runs and references into the archive's dictionary
    CT_MARKOV_HUFFMAN = 2, // one Huffman code tree per context of preceding bytes
};
