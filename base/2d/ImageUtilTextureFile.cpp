/*
 * Loads and saves the engine's own texture container: a magic and version, a fixed header, then
 * the mip levels of each surface in turn, largest first. Loading goes through
 * parseTextureFileHeader, which validates the header, fills the record and settles how many top
 * levels to drop; loadTextureFile then sizes the payload, inflates it if needed and copies the
 * kept levels. Saving picks a row of FormatRows, whose index is stored in the file and whose plain
 * flag decides between zlib and raw storage. Both directions depend on that table keeping its
 * order.
 */
#include "base/2d/ImageUtilTextureFile.h"

#include "base/2d/ImageUtil.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/io/FileReadUtil.h"
#include "base/io/ZlibUtil.h"
#include "base/log/LogManager.h"
#include "base/string/StringUtil.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace
{
using IF = ImageFormat;
using CT = ImageComponentType;

constexpr char Magic[4] = {'B', 'X', '2', 'D'};
constexpr uint32_t Version = 4;
// Header sizes count from the start of the file, including the 8 bytes of magic and version.
constexpr size_t HeaderBytes = 60;
constexpr size_t HeaderBytesVersion3 = 56;
// Deflate cannot expand one stored byte into more than 1032 (a 258-byte match in two bits).
constexpr uint64_t MaxInflateRatio = 1032;

// What a stored format index means: loading takes the format and default type from it, saving also
// matches the channel count.
struct FormatRow
{
    IF format;
    // Used when the file stores component type 0.
    CT defaultType;
    uint32_t channels; // 0: any channel count when saving
    bool plain;        // stored zlib-compressed and flippable; the others are stored raw
};

constexpr CT UB = CT::UNSIGNED_BYTE;

// Indexed by the file's format index; the values are stored in files.
constexpr FormatRow FormatRows[] = {
    {IF::UNKNOWN, CT::UNKNOWN, 0, false},
    {IF::R, UB, 1, true},
    {IF::RG, UB, 2, true},
    {IF::RGB, UB, 3, true},
    {IF::BGR, UB, 3, true},
    {IF::RGBA, UB, 4, true},
    {IF::BGRA, UB, 4, true},
    {IF::R5G6B5, UB, 3, true},
    {IF::R4G4B4A4, UB, 4, true},
    {IF::R5G5B5A1, UB, 4, true},
    {IF::PVRTC1_2BPP_RGB, UB, 3, false},
    {IF::PVRTC1_2BPP_RGBA, UB, 4, false},
    {IF::PVRTC1_4BPP_RGB, UB, 3, false},
    {IF::PVRTC1_4BPP_RGBA, UB, 4, false},
    {IF::EAC_R, UB, 1, false},
    {IF::EAC_R_S, UB, 1, false},
    {IF::EAC_RG, UB, 2, false},
    {IF::EAC_RG_S, UB, 2, false},
    {IF::ETC2_RGB, UB, 3, false},
    {IF::ETC2_RGBA, UB, 4, false},
    {IF::ASTC4x4, UB, 0, false},
    {IF::ASTC5x4, UB, 0, false},
    {IF::ASTC5x5, UB, 0, false},
    {IF::ASTC6x5, UB, 0, false},
    {IF::ASTC6x6, UB, 0, false},
    {IF::ASTC8x6, UB, 0, false},
    {IF::ASTC10x5, UB, 0, false},
    {IF::ASTC10x6, UB, 0, false},
    {IF::ASTC8x8, UB, 0, false},
    {IF::ASTC10x8, UB, 0, false},
    {IF::ASTC10x10, UB, 0, false},
    {IF::ASTC12x10, UB, 0, false},
    {IF::ASTC12x12, UB, 0, false},
    {IF::R11G11B10, CT::UNSIGNED_FLOAT, 3, true},
    {IF::BC1, UB, 3, true},
    {IF::BC2, UB, 4, true},
    {IF::BC3, UB, 4, true},
    {IF::BC4, UB, 1, true},
    {IF::BC4S, UB, 1, true},
    {IF::BC5, UB, 2, true},
    {IF::BC5S, UB, 2, true},
};
constexpr uint32_t FormatCount = sizeof(FormatRows) / sizeof(FormatRows[0]);
// Catches a row added or dropped by accident; new rows belong at the end, since an insertion would
// change the meaning of the indices after it.
static_assert(FormatCount == 41);

const char* nameOf(const char* path) { return path != nullptr ? path : ""; }

void reportCorrupt(const char* path)
{
    LogManager::getInstance().printError("Error: Corrupt texture file '%s'.\n", nameOf(path));
}

// The side of a mip level, never below 1: 5 at level 1 is 2, and 4 at level 3 is 1. The test
// against 32 is there because shifting a 32-bit value that far is undefined.
uint32_t shifted(uint32_t size, uint32_t levels) { return std::max(1u, levels < 32 ? size >> levels : 0u); }

// Takes the sides of level 0 separately from the record, so that loadTextureFile can measure both
// the file's original levels and the record's reduced ones in the same format.
uint64_t levelSize(uint32_t width, uint32_t height, uint32_t depth, uint32_t level, const ImageData& record)
{
    return ImageUtil::getTypeMemorySize64(shifted(width, level), shifted(height, level), shifted(depth, level),
                                          record.imageFormat, record.componentType);
}

// The row a record is saved under; 0 when none fits.
uint32_t findFormatRow(const ImageData& record)
{
    // Without a format the channel count picks R, RG, RGB or RGBA, so a four-channel record of
    // unknown format reads back as RGBA.
    if (record.imageFormat == IF::UNKNOWN) {
        switch (record.numChannels) {
        case 1: return 1;
        case 2: return 2;
        case 3: return 3;
        case 4: return 5;
        default: return 0;
        }
    }
    // Starts at 1 because row 0 stands for no match.
    for (uint32_t index = 1; index < FormatCount; ++index) {
        const FormatRow& row = FormatRows[index];
        if (row.format == record.imageFormat && (row.channels == 0 || row.channels == record.numChannels))
            return index;
    }
    return 0;
}

bool writeAll(File& file, const void* data, uint32_t size)
{
    // A short write counts as a failure. Size 0 succeeds without a call, which lets an empty
    // payload pass with a null pointer.
    return size == 0 || file.write(data, size) == static_cast<int32_t>(size);
}
} // namespace

bool ImageUtil::isTextureFile(const uint8_t* data, size_t size)
{
    // 56 bytes is the shorter of the two headers, that of version 3; loadTextureFile checks the
    // longer one once it knows the version.
    return data != nullptr && size > 55 && memcmp(data, Magic, sizeof(Magic)) == 0;
}

bool ImageUtil::hasTextureFileExtension(const char* path)
{
    return StringUtil::endsWithNoCase(path, ".pvr") || StringUtil::endsWithNoCase(path, ".etc") ||
           StringUtil::endsWithNoCase(path, ".ast") || StringUtil::endsWithNoCase(path, ".dxt");
}

bool ImageUtil::parseTextureFileHeader(const TextureFileHeader& header, ImageData& record, const char* path,
                                       uint32_t& levelsToSkip)
{
    LogManager& log = LogManager::getInstance();
    // Both values come from the file, so they are bounded before one indexes the table and the
    // other is cast to the enum.
    if (header.formatIndex >= FormatCount || header.componentType >= static_cast<uint32_t>(CT::Count)) {
        reportCorrupt(path);
        return false;
    }
    const FormatRow& row = FormatRows[header.formatIndex];
    // The record is filled while checks are still to come, so a false return can leave it partly
    // overwritten.
    record.width = header.width;
    record.height = header.height;
    record.lastMipLevel = header.lastMipLevel;
    record.hasStoredMips = 1;
    record.componentType = header.componentType != 0 ? static_cast<CT>(header.componentType) : row.defaultType;
    record.imageFormat = row.format;
    // A cube is one layer of six surfaces here, whatever layer count the header stores;
    // loadTextureFile multiplies by 6 through the kind.
    if ((header.flags & TextureFileFlagCube) != 0) {
        record.kind = ImageKind::Cube;
        record.numLayers = 1;
    } else {
        record.numLayers = header.numLayers;
        record.kind = header.numLayers > 1 ? ImageKind::Array : ImageKind::Plain;
    }
    record.numChannels = header.numChannels;
    if (header.numChannels == 0 || header.numChannels > 4) {
        log.printError("Error: Failed to load image (texture format not recognized)\n");
        return false;
    }
    // Raw formats cannot be turned row by row, so the request is refused before any payload work.
    if (header.flip == 1 && !row.plain) {
        log.printError("Error: Failed to load image (vertical flipping for compressed texture not supported)\n");
        return false;
    }

    // Everything a file announces is bounded before any size is summed.
    const uint32_t largest = std::max(record.width, record.height);
    // A chain down to 1 x 1 has bit_width(largest) levels: for 256 x 64 that is 9, so lastMipLevel
    // may be at most 8.
    if (record.width == 0 || record.height == 0 || largest > MaxTextureFileDimension || record.numLayers == 0 ||
        record.numLayers > MaxTextureFileLayers || record.depth > MaxTextureFileDimension ||
        header.depth > MaxTextureFileDimension ||
        record.lastMipLevel >= static_cast<uint32_t>(std::bit_width(largest))) {
        reportCorrupt(path);
        return false;
    }

    // High-resolution variants ("rockH.ast", or the flag) keep one level more.
    uint32_t skip = levelsToSkip;
    if (skip > 0) {
        // The dot > path test keeps dot[-1] inside the string when the path begins with its only
        // dot. With two levels to skip, "rockH.ast" skips one and "rock.ast" skips two.
        const char* dot = path != nullptr ? strrchr(path, '.') : nullptr;
        if ((header.flags & TextureFileFlagHighResolution) != 0 || (dot != nullptr && dot > path && dot[-1] == 'H'))
            --skip;
    }
    // At least the smallest stored level always remains. Skipping 2 levels of a 256 x 256 file
    // with lastMipLevel 8 gives a 64 x 64 record with lastMipLevel 6.
    skip = std::min(skip, record.lastMipLevel);
    if (skip > 0) {
        record.width = shifted(record.width, skip);
        record.height = shifted(record.height, skip);
        record.depth = shifted(record.depth, skip);
        record.lastMipLevel -= skip;
    }
    // Tells the caller how many levels were really dropped, which it needs to find the kept data
    // in the payload.
    levelsToSkip = skip;
    return true;
}

bool ImageUtil::loadTextureFile(const char* path, const uint8_t* data, size_t size, ImageData& record,
                                uint32_t levelsToSkip)
{
    LogManager& log = LogManager::getInstance();
    if (!isTextureFile(data, size)) {
        log.printError("Error: Invalid texture file '%s' (header ID mismatch)\n", nameOf(path));
        return false;
    }
    const uint32_t version = FileReadUtil::getUInt32LE(data + 4);
    // The size test below must pass before the header is copied, as isTextureFile vouches for 56
    // bytes only.
    const size_t headerBytes = version == 3 ? HeaderBytesVersion3 : HeaderBytes;
    if (size < headerBytes) {
        log.printError("Error: Invalid texture file '%s' (header ID mismatch)\n", nameOf(path));
        return false;
    }
    if (!hasTextureFileExtension(path)) {
        log.printError("Error: Failed to load image (file suffix not recognized)\n");
        return false;
    }

    TextureFileHeader header = {};
    if (version == 3) {
        // Up to the flip flag as in version 4; then the zlib flag and the plain size.
        memcpy(&header, data + 8, 40);
        header.zlib = data[48];
        memcpy(&header.plainSize, data + 52, 4);
    } else {
        memcpy(&header, data + 8, sizeof(header));
    }

    uint32_t skip = levelsToSkip;
    if (!parseTextureFileHeader(header, record, path, skip))
        return false;

    // Every layer of an array and every face of a cube carries its own full mip chain.
    const uint64_t surfaces = uint64_t(record.kind == ImageKind::Cube ? 6 : 1) * record.numLayers;
    uint64_t keptPerSurface = 0;
    for (uint32_t level = 0; level <= record.lastMipLevel; ++level)
        keptPerSurface += levelSize(record.width, record.height, record.depth, level, record);
    uint64_t skippedPerSurface = 0;
    // Measured from the header's sides, because the record's are already reduced by the skip.
    for (uint32_t level = 0; level < skip; ++level)
        skippedPerSurface += levelSize(header.width, header.height, header.depth, level, record);
    // The limits keep every product far below 2^64; the record's size field takes 32 bits.
    const uint64_t kept = keptPerSurface * surfaces;
    // The payload must cover the skipped levels too, though only the kept ones are allocated. A
    // cube of 4 x 4 faces with 3 levels at four bytes a pixel has 64 + 16 + 4 = 84 bytes per face;
    // skipping one level needs 504 bytes and keeps 120.
    const uint64_t needed = (skippedPerSurface + keptPerSurface) * surfaces;
    const uint64_t stored = size - headerBytes;
    if (keptPerSurface == 0 || kept > 0xFFFFFFFFull || header.payloadSize > stored) {
        reportCorrupt(path);
        return false;
    }

    const uint8_t* source = data + headerBytes;
    uint64_t sourceSize = header.payloadSize;
    std::unique_ptr<uint8_t[]> inflated;
    if (header.zlib != 0) {
        // The announced size is tested before it is allocated: too small could not fill the
        // levels, and too large cannot come from so few stored bytes. A payload of 100 bytes may
        // announce at most 103200.
        if (header.plainSize < needed || header.plainSize > MaxInflateRatio * header.payloadSize) {
            reportCorrupt(path);
            return false;
        }
        inflated.reset(new (std::nothrow) uint8_t[header.plainSize]);
        uint32_t produced = 0;
        // The inflated amount is tested again, since the header's figure is only a claim. Bytes
        // beyond needed are tolerated and ignored.
        if (!inflated ||
            !ZlibUtil::uncompress(source, header.payloadSize, inflated.get(), header.plainSize, produced) ||
            produced < needed) {
            log.printError("Error: Corrupt texture file '%s' (the payload does not inflate).\n", nameOf(path));
            return false;
        }
        source = inflated.get();
        sourceSize = produced;
    }
    // Guards the copies below for raw payloads; inflated ones have passed the same test already.
    if (needed > sourceSize) {
        reportCorrupt(path);
        return false;
    }

    // No failure return follows this allocation, so a raw pointer is enough until the record takes
    // it over.
    uint8_t* pixels = new (std::nothrow) uint8_t[kept];
    if (pixels == nullptr) {
        reportCorrupt(path);
        return false;
    }
    uint64_t from = 0;
    uint64_t to = 0;
    for (uint64_t surface = 0; surface < surfaces; ++surface) {
        // Each surface begins with its own dropped levels, so the source offset jumps once per
        // surface while the target stays packed.
        from += skippedPerSurface;
        for (uint32_t level = 0; level <= record.lastMipLevel; ++level) {
            const uint64_t bytes = levelSize(record.width, record.height, record.depth, level, record);
            memcpy(pixels + to, source + from, bytes);
            // Each level is turned in its own copy, because the source may be the caller's const
            // buffer.
            if (header.flip == 1)
                flipVertical(pixels + to, static_cast<uint32_t>(bytes), shifted(record.width, level),
                             shifted(record.height, level), shifted(record.depth, level), record.imageFormat);
            from += bytes;
            to += bytes;
        }
    }
    record.data = pixels;
    record.dataSize = static_cast<uint32_t>(kept);
    return true;
}

bool ImageUtil::saveTextureFile(const char* path, const ImageData& record, bool highResolution)
{
    LogManager& log = LogManager::getInstance();
    if (!hasTextureFileExtension(path)) {
        log.printError("Error: Failed to save image (texture format not recognized)\n");
        return false;
    }
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Write));
    if (!file)
        return false;

    const uint32_t index = findFormatRow(record);
    const FormatRow& row = FormatRows[index];
    // The file keeps no depth: a volume would read back as its first slices.
    if (index == 0 || (record.kind == ImageKind::Volume && record.depth > 1)) {
        log.printError("Error: Failed to save image (texture format not supported)\n");
        return false;
    }
    // The rows are stored as they are; the flag makes loadTextureFile turn them. Any request above
    // 1 is stored as 0.
    const uint32_t flip = record.flipRequest <= 1 ? record.flipRequest : 0;
    // The reader refuses to flip raw rows, so such a file could never be loaded.
    if (flip == 1 && !row.plain) {
        log.printError("Error: Failed to save image (vertical flipping for compressed texture not supported)\n");
        return false;
    }
    if (record.data == nullptr && record.dataSize != 0) {
        log.printError("Error: Failed to save image '%s' (no pixel data)\n", nameOf(path));
        return false;
    }

    const uint8_t* payload = record.data;
    uint32_t payloadSize = record.dataSize;
    uint8_t* compressed = nullptr;
    if (row.plain) {
        // Replaces payloadSize with the compressed size; the plain size is still taken from the
        // record for the header.
        if (!ZlibUtil::compress(record.data, record.dataSize, compressed, payloadSize)) {
            log.printError("Error: Failed to save image '%s' (compression failed)\n", nameOf(path));
            return false;
        }
        payload = compressed;
    }
    // Frees the compressed block on every later return. It stays empty for raw formats, whose
    // payload is still the record's own data.
    const std::unique_ptr<uint8_t[]> compressedOwner(compressed);

    // Written as one block and copied back the same way by the version 4 path of loadTextureFile,
    // so its layout is the file format.
    TextureFileHeader header = {};
    header.payloadSize = payloadSize;
    header.width = record.width;
    header.height = record.height;
    header.depth = 1;
    header.numChannels = record.numChannels;
    header.lastMipLevel = record.lastMipLevel;
    header.numLayers = record.kind == ImageKind::Cube ? 6 : record.numLayers;
    header.flags = (record.kind == ImageKind::Cube ? TextureFileFlagCube : 0) |
                   (highResolution ? TextureFileFlagHighResolution : 0);
    header.formatIndex = index;
    header.flip = flip;
    const uint32_t type = static_cast<uint32_t>(record.componentType);
    // A type outside 1 to 8 becomes 0, which makes the loader fall back to the row's default type.
    header.componentType = type >= 1 && type <= 8 ? type : 0;
    header.zlib = row.plain ? 1 : 0;
    // The loader sizes its inflate buffer by this, so it has to be the size before compression.
    header.plainSize = record.dataSize;

    // The order is the file's layout, and the first failed write stops the rest.
    if (!writeAll(*file, Magic, sizeof(Magic)) || !writeAll(*file, &Version, sizeof(Version)) ||
        !writeAll(*file, &header, sizeof(header)) || !writeAll(*file, payload, payloadSize)) {
        log.printError("Error: Failed to save image '%s' (write failed)\n", nameOf(path));
        return false;
    }
    return true;
}
