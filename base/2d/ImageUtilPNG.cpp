/*
 * Turns PNG bytes held in memory into an ImageData record, and a record into a PNG file. loadPNG
 * and savePNG own what has a lifetime (libpng's structures, the buffers, the file) and leave the
 * actual reading and writing to decode and encode. Those two set libpng's jump target first;
 * reportError logs the message and jumps back there, they return false, and their caller cleans
 * up. Input comes through a cursor over the caller's buffer, output goes into a
 * CompressedFileOutput whose failure state is asked for once at the end.
 */
#include "base/2d/ImageUtilPNG.h"

#include "base/io/CompressedFileOutput.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"
#include "base/3d/PixelFormatUtil.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

namespace
{
// libpng takes any 1.6 release for the release the engine was written against.
constexpr const char* LibraryVersion = "1.6.34";
// Deflate cannot expand one stored byte into more than 1032 (a 258-byte match in two bits).
constexpr uint64_t MaxInflateRatio = 1032;
// libpng's own default; Debian's build leaves the size of a chunk's buffer unbounded.
constexpr png_alloc_size_t MaxChunkBytes = 8000000;

const char* nameOf(const char* path) { return path != nullptr ? path : ""; }

// The cursor behind libpng's read callback. It borrows the buffer, and position must never pass
// size, or the subtraction in readFromMemory would wrap.
struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t position;
};

// What a load has allocated, outside the frame that libpng's errors jump back to.
struct Decoding
{
    // Handed to the record when decode succeeds, deleted by loadPNG otherwise.
    uint8_t* pixels = nullptr;
    // One pointer per image row into pixels, needed only while libpng reads, so it is deleted on
    // success and failure alike.
    png_bytep* rows = nullptr;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length)
{
    MemoryReader* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Comparing with what is left avoids the overflow that position + length could have. With size
    // 100 and position 90, a request for 10 bytes is served and one for 12 is an error; png_error
    // does not return, so the copy is never reached.
    if (length > reader->size - reader->position)
        png_error(png, "Read past the end of the data");
    memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

void writeToOutput(png_structp png, png_bytep data, png_size_t length)
{
    CompressedFileOutput* output = static_cast<CompressedFileOutput*>(png_get_io_ptr(png));
    // libpng hands over whole chunks; a length past 4 GB goes in pieces.
    for (png_size_t done = 0; done < length;) {
        // Pieces are at most 1 GiB, so the cast to 32 bits loses nothing: 2.5 GiB goes out as 1, 1
        // and 0.5.
        const auto piece = static_cast<uint32_t>(std::min<png_size_t>(length - done, 0x40000000u));
        // A failed write is not reported to libpng here; savePNG learns of it from hasFailed().
        output->write(data + done, piece);
        done += piece;
    }
}

void flushOutput(png_structp png) { static_cast<CompressedFileOutput*>(png_get_io_ptr(png))->flush(); }

// libpng's own texts, through the log.
void reportError(png_structp png, png_const_charp message)
{
    LogManager::getInstance().printError("libpng error: %s\n", message);
    // libpng requires that an error handler does not return. The jump skips destructors, so decode
    // and encode must not hold locals that need one.
    png_longjmp(png, 1);
}

void reportWarning(png_structp, png_const_charp message)
{
    LogManager::getInstance().printWarning("libpng warning: %s\n", message);
}

// Exhausted memory has to come back as null, because a C++ exception must not travel through
// libpng's C frames.
png_voidp allocate(png_structp, png_alloc_size_t size) { return new (std::nothrow) uint8_t[size]; }

void release(png_structp, png_voidp block) { delete[] static_cast<uint8_t*>(block); }

// Every libpng call of a load; false after a libpng error or a refused size. Nothing in this
// frame needs cleaning up when libpng jumps back into it.
bool decode(png_structp png, png_infop info, const char* path, size_t size, ImageData& record, Decoding& decoding)
{
    // Has to precede the other libpng calls of this function, since an error needs a place to
    // land. Locals changed after setjmp are indeterminate after a jump, which is why the allocated
    // pointers are kept in the caller's Decoding.
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    // Belongs with the reader's start position of 8 in loadPNG: the signature is already checked
    // and passed over, so libpng must not look for it again.
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, ImageUtil::MaxPNGDimension, ImageUtil::MaxPNGDimension);
    png_set_chunk_malloc_max(png, MaxChunkBytes);
    // Only the pixels matter: every chunk but the header, palette, transparency and image data
    // is skipped unread, so no text or profile can make libpng allocate or inflate anything.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    const uint32_t fileDepth = png_get_bit_depth(png, info);
    const uint32_t colorType = png_get_color_type(png, info);
    // The image stream inflates to a filter byte and the packed samples per row; no file of
    // this size can hold more.
    const uint64_t packedRow = (uint64_t(width) * png_get_channels(png, info) * fileDepth + 7) / 8;
    // A palette image 10 pixels wide at one bit packs into (10 + 7) / 8 = 2 bytes, 3 with the
    // filter byte, so 1000 rows need 3000 bytes. Interlacing can only add to that. The test comes
    // before the pixels are allocated, so a tiny file cannot claim a huge buffer.
    const uint64_t streamBytes = uint64_t(height) * (1 + packedRow);
    if (streamBytes > MaxInflateRatio * size) {
        LogManager::getInstance().printError("Error: Corrupt png file '%s' (size %ux%u).\n", nameOf(path), width,
                                             height);
        return false;
    }

    if (colorType == PNG_COLOR_TYPE_GRAY && fileDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Palette expansion also applies the palette's transparency, so the tRNS branch is needed only
    // for the other colour types.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    else if (png_get_valid(png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha(png);
    if (fileDepth < 8)
        png_set_packing(png);
    // PNG stores the high byte first; the swap turns a sample 0x1234 from 12 34 into 34 12.
    if (fileDepth == 16)
        png_set_swap(png);
    // Must be requested before png_read_update_info; png_read_image then runs all the passes of an
    // interlaced file.
    png_set_interlace_handling(png);
    // From here on the getters describe the transformed rows, so channels and depth are read
    // again: a one-bit palette file with transparency now reports 4 channels of 8 bits.
    png_read_update_info(png, info);

    const uint32_t channels = png_get_channels(png, info);
    const uint32_t depth = png_get_bit_depth(png, info);
    const uint64_t rowSize = uint64_t(channels) * width * depth / 8;
    const uint64_t dataSize = rowSize * height;
    // The buffer is sized by rowSize while libpng writes its own row length, so the two must
    // agree. The record's size field has 32 bits: 32768 x 32768 RGBA at 8 bits is exactly 2^32
    // bytes and is refused.
    if (channels < 1 || channels > 4 || (depth != 8 && depth != 16) || rowSize != png_get_rowbytes(png, info) ||
        dataSize > 0xFFFFFFFFull) {
        LogManager::getInstance().printError("Error: Unsupported png file '%s'.\n", nameOf(path));
        return false;
    }
    decoding.pixels = new (std::nothrow) uint8_t[dataSize];
    decoding.rows = new (std::nothrow) png_bytep[height];
    if (decoding.pixels == nullptr || decoding.rows == nullptr) {
        LogManager::getInstance().printError("Error: Corrupt png file '%s' (size %ux%u).\n", nameOf(path), width,
                                             height);
        return false;
    }
    // A flip costs no extra pass, as only the row pointers are reversed: with height 4, file row 0
    // lands in memory row 3.
    for (uint32_t i = 0; i < height; ++i)
        decoding.rows[i] = decoding.pixels + uint64_t(record.flipRequest != 0 ? height - 1 - i : i) * rowSize;
    png_read_image(png, decoding.rows);

    static const ImageFormat formats[] = {ImageFormat::R, ImageFormat::RGB, ImageFormat::RGB, ImageFormat::RGBA};
    record.width = width;
    record.height = height;
    record.numChannels = channels;
    record.imageFormat = formats[channels - 1];
    record.componentType = depth == 16 ? ImageComponentType::UNSIGNED_SHORT : ImageComponentType::UNSIGNED_BYTE;
    record.dataSize = static_cast<uint32_t>(dataSize);
    return true;
}

// Every libpng call of a save; false after a libpng error.
bool encode(png_structp png, png_infop info, const ImageData& record, int colorType, int depth, bool bgr,
            uint64_t rowSize)
{
    if (setjmp(png_jmpbuf(png)) != 0)
        return false;
    // An invalid header, such as a width of 0, raises a libpng error and so ends at the setjmp
    // above.
    png_set_IHDR(png, info, record.width, record.height, depth, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // png_text takes non-const char pointers, hence local arrays instead of literals.
    char generatedKey[] = "Generated by", generatedText[] = "BRAXEN";
    char authorKey[] = "Author's name", commentKey[] = "Author's comments", commentText[] = "BRAXEN Engine";
    char authorText[64];
    snprintf(authorText, sizeof(authorText), "%s", ImageUtil::PNGAuthorName);
    png_text texts[3] = {};
    char* const keys[] = {generatedKey, authorKey, commentKey};
    char* const values[] = {generatedText, authorText, commentText};
    for (int i = 0; i < 3; ++i) {
        texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[i].key = keys[i];
        texts[i].text = values[i];
        texts[i].text_length = strlen(values[i]);
    }
    // Has to come before png_write_info, which writes out the texts set so far.
    png_set_text(png, info, texts, 3);
    png_write_info(png, info);
    // These transforms concern the rows only, so they are set after the header is written and
    // before the first row.
    if (depth == 16)
        png_set_swap(png);
    if (bgr)
        png_set_bgr(png);
    for (uint32_t i = 0; i < record.height; ++i) {
        // The record is const and stays untouched; a bottom-up record is written by walking its
        // rows backwards.
        const uint32_t row = record.flipRequest == 1 ? record.height - 1 - i : i;
        png_write_row(png, record.data + uint64_t(row) * rowSize);
    }
    png_write_end(png, info);
    return true;
}
} // namespace

bool ImageUtil::isPNGFile(const uint8_t* data, size_t size)
{
    // The null and size tests must come first, because png_sig_cmp reads all 8 bytes.
    return data != nullptr && size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

bool ImageUtil::loadPNG(const char* path, const uint8_t* data, size_t size, ImageData& record)
{
    LogManager& log = LogManager::getInstance();
    if (!isPNGFile(data, size)) {
        log.printError("Error: Invalid png file '%s'.\n", nameOf(path));
        return false;
    }
    png_structp png =
        png_create_read_struct_2(LibraryVersion, nullptr, reportError, reportWarning, nullptr, allocate, release);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // Takes a null png as well, so both creation failures share this path.
        png_destroy_read_struct(&png, nullptr, nullptr);
        log.printError("Error: Failed to set up libpng for '%s'.\n", nameOf(path));
        return false;
    }
    // libpng keeps only a pointer to the reader, which therefore has to live until decode is done.
    MemoryReader reader = {data, size, 8};
    png_set_read_fn(png, &reader, readFromMemory);
    Decoding decoding;
    const bool decoded = decode(png, info, path, size, record, decoding);
    png_destroy_read_struct(&png, &info, nullptr);
    delete[] decoding.rows;
    if (!decoded) {
        delete[] decoding.pixels;
        record.data = nullptr;
        return false;
    }
    // Ownership of the pixels passes to the record here.
    record.data = decoding.pixels;
    record.kind = ImageKind::Plain;
    record.lastMipLevel = 0;
    record.hasStoredMips = 0;
    return true;
}

bool ImageUtil::savePNG(const char* path, const ImageData& record)
{
    LogManager& log = LogManager::getInstance();
    int colorType = 0;
    uint32_t channels = 0;
    bool bgr = false;
    switch (record.imageFormat) {
    case ImageFormat::R:
        colorType = PNG_COLOR_TYPE_GRAY;
        channels = 1;
        break;
    // The BGR cases only note the swap and then share the layout of their RGB twin; channels stays
    // 0 for formats that cannot be written.
    case ImageFormat::BGR: bgr = true; [[fallthrough]];
    case ImageFormat::RGB:
        colorType = PNG_COLOR_TYPE_RGB;
        channels = 3;
        break;
    case ImageFormat::BGRA: bgr = true; [[fallthrough]];
    case ImageFormat::RGBA:
        colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        channels = 4;
        break;
    default: break;
    }
    const int depth = record.componentType == ImageComponentType::UNSIGNED_BYTE    ? 8
                      : record.componentType == ImageComponentType::UNSIGNED_SHORT ? 16
                                                                                   : 0;
    // Rows are read as the colour type lays them out, so the record must hold exactly that.
    const uint64_t rowSize = uint64_t(depth / 8) * record.width * channels;
    // Checked before the file is opened, so a refused record touches no file. A 16-bit RGB record
    // 10 pixels wide has rows of 2 * 10 * 3 = 60 bytes and needs 60 * height bytes of data.
    if (channels == 0 || depth == 0 || record.numChannels != channels || record.data == nullptr ||
        rowSize * record.height > record.dataSize) {
        log.printError("Error: Can't save png file '%s'. Format %s with %u channels of type %s is not supported.\n",
                       nameOf(path), PixelFormatUtil::getImageFormatName(record.imageFormat), record.numChannels,
                       PixelFormatUtil::getComponentTypeName(record.componentType));
        return false;
    }
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Write));
    if (!file)
        return false;

    bool encoded = false;
    {
        CompressedFileOutput output(file.get());
        png_structp png =
            png_create_write_struct_2(LibraryVersion, nullptr, reportError, reportWarning, nullptr, allocate, release);
        png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
        if (info != nullptr) {
            png_set_write_fn(png, &output, writeToOutput, flushOutput);
            encoded = encode(png, info, record, colorType, depth, bgr, rowSize);
        }
        png_destroy_write_struct(&png, &info);
        // The output writes through a raw file pointer, so it is flushed before the file is
        // closed, and hasFailed() is asked last to include that flush.
        output.flush();
        file.reset();
        encoded = encoded && !output.hasFailed();
    }
    if (!encoded) {
        log.printError("PNG write failed\n");
        return false;
    }
    return true;
}
