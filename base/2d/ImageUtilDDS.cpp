/*
 * Reads DDS files into image records and writes records back as DDS. Loading checks the magic,
 * maps the header to a layout through the format table or the channel masks, bounds the announced
 * sizes, drops the requested top levels and only then allocates and copies, flipping each level if
 * needed. Saving builds the headers from the record and streams them ahead of the pixels.
 * parseDDSHeader and fillDDSHeader mirror each other, so a change to a flag or format choice in
 * one has to be matched in the other.
 */
#include "base/2d/ImageUtilDDS.h"

#include "base/2d/DDSFormat.h"
#include "base/2d/ImageUtil.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

namespace
{
constexpr size_t HeaderBytes = 128;     // magic and header
constexpr size_t HeaderDX10Bytes = 148; // with the extension header

constexpr uint32_t PixelFormatAlphaPixels = 0x1;
constexpr uint32_t PixelFormatFourCC = 0x4;
constexpr uint32_t PixelFormatRGB = 0x40;
constexpr uint32_t CapsComplex = 0x8;
constexpr uint32_t CapsTexture = 0x1000;
constexpr uint32_t CapsMipMap = 0x400000;
constexpr uint32_t Caps2CubeMap = 0x200;
constexpr uint32_t Caps2CubeMapAllFaces = 0xFE00;
constexpr uint32_t Caps2Volume = 0x200000;
// Header flags: caps, height, width, pixel format and mip-map count are always set.
constexpr uint32_t FlagsCaps = 0x1;
constexpr uint32_t FlagsHeight = 0x2;
constexpr uint32_t FlagsWidth = 0x4;
constexpr uint32_t FlagsPixelFormat = 0x1000;
constexpr uint32_t FlagsMipMapCount = 0x20000;
constexpr uint32_t FlagsLinearSize = 0x80000;
constexpr uint32_t FlagsDepth = 0x800000;
constexpr uint32_t FlagsAlways = FlagsCaps | FlagsHeight | FlagsWidth | FlagsPixelFormat | FlagsMipMapCount;
constexpr uint32_t HeaderSize = 124;
constexpr uint32_t PixelFormatSize = 32;
// Reserved word 2 of a tagged file.
constexpr uint32_t TagNoFlip = 0x1;
constexpr uint32_t TagRawFormatAccepted = 0x2;
// The extension header's resource dimension and misc flag.
constexpr uint32_t DimensionTexture2D = 3;
constexpr uint32_t DimensionTexture3D = 4;
constexpr uint32_t MiscTextureCube = 0x4;

const char* nameOf(const char* path) { return path != nullptr ? path : ""; }

// Bit index of the lowest set bit; an empty mask counts as bit 31.
uint32_t lowestBit(uint32_t mask) { return mask == 0 ? 31 : static_cast<uint32_t>(std::countr_zero(mask)); }

void setFormat(ImageData& record, ImageFormat format, uint32_t channels, ImageComponentType type)
{
    record.imageFormat = format;
    record.numChannels = channels;
    record.componentType = type;
}

bool setFromTable(DDSFormat::Header header, uint32_t code, ImageData& record)
{
    const DDSFormat* row = DDSFormat::findForReading(header, code);
    if (row == nullptr)
        return false;
    setFormat(record, row->imageFormat, row->numChannels, row->componentType);
    return true;
}

bool mapFourCC(const DDSHeader& header, const DDSHeaderDX10& dx10, ImageData& record, const char* path)
{
    LogManager& log = LogManager::getInstance();
    if (header.fourCC == DDSFourCC::DX10) {
        // Only a Plain image becomes an Array, so cubes and volumes keep their kind and an
        // arraySize of 0 or 1 changes nothing.
        if (record.kind == ImageKind::Plain && dx10.arraySize >= 2) {
            record.kind = ImageKind::Array;
            record.numLayers = dx10.arraySize;
        }
        if (!setFromTable(DDSFormat::Header::DX10, dx10.dxgiFormat, record)) {
            log.printError("Error: '%s' has an invalid dx10 format.\n", nameOf(path));
            return false;
        }
        return true;
    }
    if (!setFromTable(DDSFormat::Header::Legacy, header.fourCC, record)) {
        log.printError("Error: '%s' has an invalid dxt format, only BC1, BC2 BC3, BC4 and BC5 are support.\n",
                       nameOf(path));
        return false;
    }
    return true;
}

// Derives an uncompressed byte layout from the flags: RGB with alpha means four channels, RGB
// alone three, alpha alone two, neither one. The bit count must then agree, at 32, 24, 16 and 8.
// The format may already be set in the record when false is returned, so the result decides
// whether it counts.
bool mapMasks(const DDSHeader& header, ImageData& record, const char* path)
{
    using IF = ImageFormat;
    using CT = ImageComponentType;
    LogManager& log = LogManager::getInstance();
    const char* name = nameOf(path);
    const uint32_t flags = header.pixelFormatFlags;
    const uint32_t bits = header.rgbBitCount;
    // A red mask of 0xFF and a blue mask of 0xFF0000 compare as 0 < 16, which means RGB order;
    // swapped masks give BGR order, and so do two empty ones.
    const bool redFirst = lowestBit(header.redMask) < lowestBit(header.blueMask);

    if ((flags & PixelFormatRGB) != 0 && (flags & PixelFormatAlphaPixels) != 0) {
        setFormat(record, redFirst ? IF::RGBA : IF::BGRA, 4, CT::UNSIGNED_BYTE);
        if (bits == 16) {
            if (std::popcount(header.alphaMask) == 1)
                log.printError("Error: '%s' has unsupported pixel format DDS_A1R5G5B5.\n", name);
            else
                log.printError("Error: '%s' has unsupported pixel format DDS_A4R4G4B4.\n", name);
            return false;
        }
        if (bits != 32) {
            log.printError("Error: '%s' has unsupported pixel format (unknown format).\n", name);
            return false;
        }
        // A 32-bit pixel must have eight alpha bits; a 10-10-10-2 layout has the same total size
        // but would be misread as bytes.
        if (std::popcount(header.alphaMask) != 8) {
            log.printError("Error: '%s' has unsupported pixel format DDS_A2R10G10B10.\n", name);
            return false;
        }
        return true;
    }
    if ((flags & PixelFormatRGB) != 0) {
        setFormat(record, redFirst ? IF::RGB : IF::BGR, 3, CT::UNSIGNED_BYTE);
        if (bits == 16) {
            log.printError("Error: '%s' has unsupported pixel format DDS_R5G6B5.\n", name);
            return false;
        }
        if (bits == 32) {
            log.printError("Error: '%s' has unsupported pixel format DDS_X8R8G8B8.\n", name);
            return false;
        }
        if (bits != 24) {
            log.printError("Error: '%s' has unsupported pixel format (Unknow RGB format).\n", name);
            return false;
        }
        return true;
    }
    if ((flags & PixelFormatAlphaPixels) != 0) {
        if (bits != 16) {
            log.printError("Error: '%s' has unsupported 2 channel pixel format.\n", name);
            return false;
        }
        setFormat(record, IF::RG, 2, CT::UNSIGNED_BYTE);
        return true;
    }
    if (bits != 8) {
        log.printError("Error: '%s' has unsupported 1 channel pixel format.\n", name);
        return false;
    }
    setFormat(record, IF::R, 1, CT::UNSIGNED_BYTE);
    return true;
}

uint32_t faceCount(const ImageData& record) { return record.kind == ImageKind::Cube ? 6 : 1; }

// Sum of the level sizes from the record's top level down to its last mip level.
uint64_t chainSize(const ImageData& record)
{
    // Needs lastMipLevel below 32, since a larger shift of a 32-bit value is undefined;
    // withinLimits ensures that before loadDDS comes here. A 4x4 BC1 image with three levels gives
    // 8 + 8 + 8 = 24 bytes.
    uint64_t total = 0;
    for (uint32_t level = 0; level <= record.lastMipLevel; ++level)
        total += ImageUtil::getTypeMemorySize64(std::max(1u, record.width >> level),
                                                std::max(1u, record.height >> level),
                                                std::max(1u, record.depth >> level), record.imageFormat,
                                                record.componentType);
    return total;
}

// Everything a file announces is bounded before any size is summed.
bool withinLimits(const ImageData& record)
{
    if (record.width == 0 || record.height == 0 || record.width > ImageUtil::MaxDDSDimension ||
        record.height > ImageUtil::MaxDDSDimension)
        return false;
    if (record.depth == 0 || record.depth > ImageUtil::MaxDDSDepth)
        return false;
    if (record.numLayers == 0 || record.numLayers > ImageUtil::MaxDDSLayers)
        return false;
    uint32_t largest = std::max(record.width, record.height);
    if (record.kind == ImageKind::Volume)
        largest = std::max(largest, record.depth);
    // A largest side of 256 has bit width 9 and allows levels 0 to 8; 1000 has width 10 and allows
    // 0 to 9. Depth adds levels only for volumes.
    const uint32_t maxLevels = static_cast<uint32_t>(std::bit_width(largest)); // log2 + 1
    return record.lastMipLevel < maxLevels;
}

} // namespace

bool ImageUtil::isDDSFile(const uint8_t* data, size_t size)
{
    // The minimum length covers the whole header, so loadDDS can copy it without a further check.
    return data != nullptr && size >= HeaderBytes && memcmp(data, "DDS ", 4) == 0;
}

// Fills the description only and reads no pixels. The record is written as the header is read, so
// after a false result it may be partly filled. numLayers, and depth for anything but a volume,
// keep the caller's values unless the file states an array.
bool ImageUtil::parseDDSHeader(const DDSHeader& header, const DDSHeaderDX10& dx10, ImageData& record,
                               const char* path)
{
    record.hasStoredMips = 1;
    // The file counts levels and the record stores the last index, so 9 becomes 8. A zero count,
    // or a count without the mip-map cap, means a single level.
    record.lastMipLevel = (header.caps & CapsMipMap) != 0 && header.mipMapCount != 0 ? header.mipMapCount - 1 : 0;
    record.width = header.width;
    record.height = header.height;
    record.kind =
        (header.caps2 & Caps2CubeMap) != 0 && (header.caps & CapsComplex) != 0 ? ImageKind::Cube : ImageKind::Plain;
    if ((header.caps2 & Caps2Volume) != 0 && header.depth != 0) {
        record.kind = ImageKind::Volume;
        record.depth = header.depth;
    }

    // Comes after the kind is settled, because mapFourCC uses it to decide about arrays.
    const bool mapped = (header.pixelFormatFlags & PixelFormatFourCC) != 0 ? mapFourCC(header, dx10, record, path)
                                                                           : mapMasks(header, record, path);
    if (!mapped)
        return false;
    if (header.reserved[0] == DDSEngineTag && (header.reserved[2] & TagRawFormatAccepted) != 0)
        record.rawFormatAccepted = 1;
    return true;
}

bool ImageUtil::loadDDS(const char* path, const uint8_t* data, size_t size, ImageData& record,
                        uint32_t levelsToSkip)
{
    LogManager& log = LogManager::getInstance();
    if (!isDDSFile(data, size)) {
        log.printError("Error: Invalid dds file '%s'\n", nameOf(path));
        return false;
    }
    DDSHeader header;
    memcpy(&header, data + 4, sizeof(header));
    DDSHeaderDX10 dx10 = {};
    size_t offset = HeaderBytes;
    if ((header.pixelFormatFlags & PixelFormatFourCC) != 0 && header.fourCC == DDSFourCC::DX10) {
        // isDDSFile has established only 128 bytes, and the extension ends at 148.
        if (size < HeaderDX10Bytes) {
            log.printError("Error: Invalid dx10 dds file '%s'\n", nameOf(path));
            return false;
        }
        memcpy(&dx10, data + HeaderBytes, sizeof(dx10));
        offset = HeaderDX10Bytes;
    }

    if (!parseDDSHeader(header, dx10, record, path))
        return false;
    // Has to precede every shift and sum below, as those take the header's numbers at face value.
    if (!withinLimits(record)) {
        log.printError("Error: Corrupt dds image file '%s'.\n", nameOf(path));
        return false;
    }

    const bool tagged = header.reserved[0] == DDSEngineTag;
    uint32_t skip = levelsToSkip;
    if (tagged) {
        // Levels recorded in word 1 are taken off the request, so asking for 2 with 1 recorded
        // skips 1; the comparison keeps the unsigned subtraction from wrapping.
        if (header.reserved[1] <= skip)
            skip -= header.reserved[1];
    } else if (skip > 0 && path != nullptr) {
        // High-resolution variants ("rockH.dds") keep one level more.
        const size_t length = strlen(path);
        // Five from the end is the character before a four-character extension: "rockH.dds" has
        // length 9 and index 4 is the H. The length test keeps the index in range.
        if (length > 5 && path[length - 5] == 'H')
            --skip;
    }
    skip = std::min(skip, record.lastMipLevel);

    // Dropped levels of a volume hold all their slices, so the depth halves with them.
    const bool volume = record.kind == ImageKind::Volume;
    uint64_t skipped = 0;
    // Sums the bytes dropped per surface while shrinking the record to its new top level. A
    // 256x256 BC1 image with nine levels and a skip of 2 drops 32768 + 8192 = 40960 bytes and
    // becomes 64x64 with lastMipLevel 6.
    for (uint32_t level = 0; level < skip; ++level) {
        skipped += getTypeMemorySize64(record.width, record.height, volume ? record.depth : 1, record.imageFormat,
                                       record.componentType);
        record.width = std::max(1u, record.width >> 1);
        record.height = std::max(1u, record.height >> 1);
        if (volume)
            record.depth = std::max(1u, record.depth >> 1);
        --record.lastMipLevel;
    }

    // The limits keep every product below 2^63; the record's size field takes 32 bits.
    const uint64_t surfaces = uint64_t(faceCount(record)) * record.numLayers;
    const uint64_t keptPerSurface = chainSize(record);
    const uint64_t kept = keptPerSurface * surfaces;
    // Each surface stores its dropped levels next to its kept ones, so both parts are multiplied.
    // Checking against the file size before allocating keeps a small file from claiming a huge
    // array; surplus bytes at the end are accepted.
    const uint64_t needed = offset + (skipped + keptPerSurface) * surfaces;
    if (kept > 0xFFFFFFFFull || needed > size) {
        log.printError("Error: Corrupt dds image file '%s'.\n", nameOf(path));
        return false;
    }

    uint8_t* pixels = new (std::nothrow) uint8_t[kept];
    if (pixels == nullptr) {
        log.printError("Error: Corrupt dds image file '%s'.\n", nameOf(path));
        return false;
    }

    // Plain images and arrays flip when flipRequest is 1; cubes and volumes do the reverse and
    // flip unless it is 1. The no-flip tag below overrides both.
    bool flip = (record.flipRequest == 1) != (record.kind == ImageKind::Cube || volume);
    if (tagged && (header.reserved[2] & TagNoFlip) != 0)
        flip = false;
    if (tagged && (header.reserved[2] & TagRawFormatAccepted) != 0)
        record.rawFormatAccepted = 1;

    uint64_t source = offset;
    uint64_t target = 0;
    for (uint64_t surface = 0; surface < surfaces; ++surface) {
        // The dropped levels lie at the start of every surface, so the skip is repeated for each
        // one.
        source += skipped;
        for (uint32_t level = 0; level <= record.lastMipLevel; ++level) {
            const uint32_t w = std::max(1u, record.width >> level);
            const uint32_t h = std::max(1u, record.height >> level);
            const uint32_t d = std::max(1u, record.depth >> level);
            const uint64_t levelSize = getTypeMemorySize64(w, h, d, record.imageFormat, record.componentType);
            // The array is not in the record yet, so it must be freed here.
            if (source + levelSize > size || target + levelSize > kept) {
                delete[] pixels;
                log.printError("Error: Corrupt dds image file '%s'.\n", nameOf(path));
                return false;
            }
            memcpy(pixels + target, data + source, levelSize);
            if (flip)
                flipVertical(pixels + target, static_cast<uint32_t>(levelSize), w, h, d, record.imageFormat);
            source += levelSize;
            target += levelSize;
        }
    }

    // Set only on success; from here the caller owns the array and releases it with delete[].
    record.data = pixels;
    record.dataSize = static_cast<uint32_t>(kept);
    return true;
}

// Chooses one of three descriptions: the DX10 extension, a legacy four-character code, or channel
// masks for three and four byte channels. False means none of them fits the record, and the
// headers may then be half filled.
bool ImageUtil::fillDDSHeader(const ImageData& record, DDSHeader& header, DDSHeaderDX10& dx10, bool& needsDX10)
{
    using IF = ImageFormat;
    using CT = ImageComponentType;
    header = {};
    dx10 = {};
    needsDX10 = false;

    const IF format = record.imageFormat;
    const bool blocks = format >= IF::BC1 && format <= IF::BC6;
    // Layouts with no DDS description here: written under another label they would read
    // back as different pixels.
    const bool describable = blocks || format == IF::UNKNOWN || format == IF::R || format == IF::RG ||
                             format == IF::RGB || format == IF::BGR || format == IF::RGBA || format == IF::BGRA;
    if (!describable)
        return false;

    if (record.kind == ImageKind::Array) {
        // A single layer would read back as Plain, because the reader needs an arraySize of at
        // least 2.
        if (record.numLayers < 2)
            return false;
        needsDX10 = true;
    }
    // The mask path accepts only three or four channels; small byte layouts go by DXGI number, R
    // as 61 and RG as 49. Unsigned BC4 and BC5 records with their one and two channels take this
    // way too.
    if (record.componentType == CT::UNSIGNED_BYTE && record.numChannels <= 2)
        needsDX10 = true;
    if (format == IF::BC6)
        needsDX10 = true;

    header.size = HeaderSize;
    header.height = record.height;
    header.width = record.width;
    header.caps = CapsTexture;
    header.pixelFormatSize = PixelFormatSize;
    if (record.rawFormatAccepted != 0) {
        // Word 1 stays 0, so a later load takes nothing off its skip request; being tagged, the
        // file also escapes the "H" name rule.
        header.reserved[0] = DDSEngineTag;
        header.reserved[2] = TagRawFormatAccepted;
    }
    header.mipMapCount = record.lastMipLevel + 1;
    if (record.lastMipLevel > 0)
        header.caps |= CapsMipMap;
    header.flags = FlagsAlways;
    if (blocks) {
        const uint32_t blockBytes = (format == IF::BC1 || format == IF::BC4 || format == IF::BC4S) ? 8 : 16;
        header.flags |= FlagsLinearSize;
        header.pitchOrLinearSize = (record.width / 4) * blockBytes * (record.height / 4);
    }
    if (record.kind == ImageKind::Cube) {
        // parseDDSHeader recognises a cube only when this cap accompanies the cube-map bit.
        header.caps |= CapsComplex;
        header.caps2 = Caps2CubeMapAllFaces;
    }
    if (record.kind == ImageKind::Volume) {
        // Without the depth a volume would read back as its first slice.
        header.flags |= FlagsDepth;
        header.depth = record.depth;
        header.caps |= CapsComplex;
        header.caps2 = Caps2Volume;
    }

    if (needsDX10) {
        const DDSFormat* row = DDSFormat::findForWriting(DDSFormat::Header::DX10, record);
        if (row == nullptr)
            return false;
        header.pixelFormatFlags = PixelFormatFourCC;
        header.fourCC = DDSFourCC::DX10;
        dx10.dxgiFormat = row->code;
        dx10.resourceDimension = record.kind == ImageKind::Volume ? DimensionTexture3D : DimensionTexture2D;
        dx10.miscFlag = record.kind == ImageKind::Cube ? MiscTextureCube : 0;
        dx10.arraySize = record.numLayers;
        dx10.miscFlags2 = 0;
        return true;
    }
    // Floats, halves and signed types have no mask description. Three float channels find no row
    // and are refused.
    if (record.componentType != CT::UNSIGNED_BYTE || blocks) {
        const DDSFormat* row = DDSFormat::findForWriting(DDSFormat::Header::Legacy, record);
        if (row == nullptr)
            return false;
        header.pixelFormatFlags = PixelFormatFourCC;
        header.fourCC = row->code;
        return true;
    }

    const uint32_t ch = record.numChannels;
    if (ch != 3 && ch != 4)
        return false;
    // BGR and BGRA keep their byte order through the masks.
    const bool blueFirst = format == IF::BGR || format == IF::BGRA;
    header.pixelFormatFlags = ch == 3 ? PixelFormatRGB : PixelFormatRGB | PixelFormatAlphaPixels;
    header.rgbBitCount = ch * 8;
    // These masks read back through mapMasks: BGRA puts red at bit 16 and blue at bit 0, and the
    // alpha mask has the eight bits demanded there.
    header.redMask = blueFirst ? 0xFF0000 : 0xFF;
    header.greenMask = 0xFF00;
    header.blueMask = blueFirst ? 0xFF : 0xFF0000;
    header.alphaMask = ch == 4 ? 0xFF000000 : 0;
    return true;
}

bool ImageUtil::saveDDS(const char* path, const ImageData& record)
{
    if (path == nullptr)
        return false;
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Write));
    if (!file)
        return false;

    DDSHeader header;
    DDSHeaderDX10 dx10;
    bool needsDX10 = false;
    // A record without its pixels would give a file that does not hold what its header says.
    const bool described = fillDDSHeader(record, header, dx10, needsDX10) &&
                           (record.data != nullptr || record.dataSize == 0);
    bool written = described;
    if (described) {
        // In pieces, so that no count passes the stream's signed 32-bit result; a short write
        // is a failure, not a saved file.
        const auto put = [&](const void* bytes, uint32_t count) {
            const uint8_t* p = static_cast<const uint8_t*>(bytes);
            // The flag also acts as a gate: after one short write the remaining pieces and later
            // calls do nothing. A count of 40 MiB goes out as 16, 16 and 8.
            while (written && count > 0) {
                const uint32_t piece = std::min<uint32_t>(count, 1u << 24);
                written = file->write(p, piece) == static_cast<int32_t>(piece);
                p += piece;
                count -= piece;
            }
        };
        put("DDS ", 4);
        put(&header, sizeof(header));
        if (needsDX10)
            put(&dx10, sizeof(dx10));
        put(record.data, record.dataSize);
    }
    return written;
}
