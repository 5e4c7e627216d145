/*
 * Loads and saves JPEG images through libjpeg, with memory as the source and a File as the
 * destination. libjpeg reports fatal errors by a callback that must not return, so here it jumps
 * back into `decode` or `encode`, which hold the library calls that can fail. What has to be
 * released afterwards is owned by `loadJPEG` and `saveJPEG`, outside the frames that are jumped
 * over. These two set up the error record first, run the inner function, and then destroy the
 * libjpeg object whatever the result. The staging buffers come from libjpeg's own pools and go
 * with that object.
 */
#include "base/2d/ImageUtilJPEG.h"

#include "base/2d/ImageUtil.h"
#include "base/3d/PixelFormatUtil.h"
#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"

// libjpeg's header needs the standard I/O types first.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

// The layout of libjpeg's structs depends on this version, so a different header stops the build
// here instead of failing when a codec object is created.
static_assert(JPEG_LIB_VERSION == 62, "the engine drives the libjpeg release 62 interface");

namespace
{
constexpr size_t StagingBytes = 4096;

const char* nameOf(const char* path) { return path != nullptr ? path : ""; }

// libjpeg's error record with the text of a fatal error and the way back to the caller.
struct ErrorManager
{
    // Has to stay the first member: the callbacks get a pointer to it and cast it back to the
    // whole record.
    jpeg_error_mgr pub;
    char text[JMSG_LENGTH_MAX];
    // Filled by `decode` and `encode` and valid only while that function is running. A libjpeg
    // call that can raise an error must therefore not be made outside them.
    jmp_buf jump;
};

void exitOnError(j_common_ptr info)
{
    ErrorManager* error = reinterpret_cast<ErrorManager*>(info->err);
    (*info->err->format_message)(info, error->text);
    // libjpeg does not expect this callback to return. The text was formatted before the jump
    // because the receiving side only prints it.
    longjmp(error->jump, 1);
}

// The warnings libjpeg chooses to show.
void showMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    LogManager::getInstance().printError("Error: libjpeg %s.\n", text);
}

void setUpErrors(ErrorManager& error)
{
    // Fills the whole callback table, so the two replacements have to come after it.
    jpeg_std_error(&error.pub);
    error.pub.error_exit = exitOnError;
    error.pub.output_message = showMessage;
    error.text[0] = '\0';
}

// Called by libjpeg as it makes progress. Each scan of a progressive file can cost work on the
// whole image, so the file's dimensions alone do not bound the decoding time.
void checkScanCount(j_common_ptr info)
{
    // The scan number exists only in the decompression struct, so the kind of object is tested
    // before the cast.
    if (!info->is_decompressor ||
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= ImageUtil::MaxJPEGScans)
        return;
    ErrorManager* error = reinterpret_cast<ErrorManager*>(info->err);
    snprintf(error->text, sizeof(error->text), "Scan count exceeds %d", ImageUtil::MaxJPEGScans);
    // Takes the same way out as a libjpeg error, with a text of its own.
    longjmp(error->jump, 1);
}

// The bytes of a file held in memory, offered in pieces of a staging buffer. At the end an
// end-of-image marker is offered and the read suspends, so that a cut file stops the decoder.
struct MemorySource
{
    // First member, as the callbacks cast from it to the whole source.
    jpeg_source_mgr pub;
    JOCTET* buffer;
    boolean startOfFile;
    const uint8_t* data;
    size_t size;
    // Counts the data bytes already copied to the staging buffer or skipped. What libjpeg has yet
    // to read is its buffered bytes plus size - position.
    size_t position;
};

void initSource(j_decompress_ptr info) { reinterpret_cast<MemorySource*>(info->src)->startOfFile = TRUE; }

// Copies the next piece, at most 4096 bytes: 10000 bytes of data arrive as 4096, 4096 and 1808.
// FALSE makes libjpeg suspend, which its callers in `decode` see as a header, start or scanline
// call that did not finish.
boolean fillInputBuffer(j_decompress_ptr info)
{
    MemorySource* source = reinterpret_cast<MemorySource*>(info->src);
    const size_t count = std::min(StagingBytes, source->size - source->position);
    if (count == 0) {
        // Data without a single byte gets no marker, so reading its header just suspends.
        if (!source->startOfFile) {
            source->buffer[0] = 0xFF;
            source->buffer[1] = JPEG_EOI;
            source->pub.next_input_byte = source->buffer;
            source->pub.bytes_in_buffer = 2;
        }
        return FALSE;
    }
    memcpy(source->buffer, source->data + source->position, count);
    source->position += count;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = count;
    source->startOfFile = FALSE;
    return TRUE;
}

void skipInputData(j_decompress_ptr info, long count)
{
    MemorySource* source = reinterpret_cast<MemorySource*>(info->src);
    if (count <= 0)
        return;
    const size_t skip = static_cast<size_t>(count);
    // The skip ends within the staged bytes, so moving the read pointer is enough.
    if (skip <= source->pub.bytes_in_buffer) {
        source->pub.next_input_byte += skip;
        source->pub.bytes_in_buffer -= skip;
        return;
    }
    // Past the offered bytes: straight on in the data, stopping at its end.
    const size_t rest = skip - source->pub.bytes_in_buffer;
    // An empty buffer makes libjpeg ask for more, and the next fill starts at the moved position.
    // With 100 bytes staged, a skip of 300 moves it on by 200.
    source->pub.bytes_in_buffer = 0;
    source->position += std::min(rest, source->size - source->position);
}

// Nothing to release: the source and its buffer belong to libjpeg's pool and the data to the
// caller.
void termSource(j_decompress_ptr) {}

void setUpMemorySource(j_decompress_ptr info, const uint8_t* data, size_t size)
{
    // The permanent pool lives until the object is destroyed, so the source lasts through the
    // whole load.
    MemorySource* source = static_cast<MemorySource*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(MemorySource)));
    source->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, StagingBytes));
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    // Starting empty makes the first read call `fillInputBuffer`.
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    source->startOfFile = TRUE;
    source->data = data;
    source->size = size;
    source->position = 0;
    info->src = &source->pub;
}

// Hands the buffer to the File whole each time it fills, and the filled part at the end; a
// File that takes less is a fatal error of the save.
struct FileDestination
{
    jpeg_destination_mgr pub;
    JOCTET* buffer;
    File* file;
};

void initDestination(j_compress_ptr info)
{
    FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
    // The image pool is released when the compression finishes or is destroyed; the last bytes are
    // written by `termDestination` before that.
    destination->buffer = static_cast<JOCTET*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, StagingBytes));
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = StagingBytes;
}

boolean emptyOutputBuffer(j_compress_ptr info)
{
    FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
    // libjpeg calls this only with a full buffer and does not keep the free count up to date for
    // it, so the whole buffer is written regardless of that field.
    if (destination->file->write(destination->buffer, StagingBytes) != static_cast<int32_t>(StagingBytes))
        ERREXIT(info, JERR_FILE_WRITE);
    destination->pub.next_output_byte = destination->buffer;
    destination->pub.free_in_buffer = StagingBytes;
    return TRUE;
}

void termDestination(j_compress_ptr info)
{
    FileDestination* destination = reinterpret_cast<FileDestination*>(info->dest);
    // With 3000 bytes still free, 1096 are left to write. The result is 0 when the last full
    // buffer has just been handed over.
    const size_t count = StagingBytes - destination->pub.free_in_buffer;
    if (count > 0 &&
        destination->file->write(destination->buffer, static_cast<uint32_t>(count)) != static_cast<int32_t>(count))
        ERREXIT(info, JERR_FILE_WRITE);
}

void setUpFileDestination(j_compress_ptr info, File* file)
{
    FileDestination* destination = static_cast<FileDestination*>(
        (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(FileDestination)));
    destination->pub.init_destination = initDestination;
    destination->pub.empty_output_buffer = emptyOutputBuffer;
    destination->pub.term_destination = termDestination;
    destination->file = file;
    info->dest = &destination->pub;
}

// A decode with everything that must survive libjpeg's jump back.
struct Decoding
{
    jpeg_decompress_struct info;
    ErrorManager error;
    jpeg_progress_mgr progress;
    // Kept here rather than in a local of `decode`, because a local changed after setjmp has no
    // dependable value after the jump. `loadJPEG` frees it on failure and passes it to the record
    // on success.
    uint8_t* pixels = nullptr;
    uint32_t dataSize = 0;
};

// Every libjpeg call of a load; false after a fatal error, a suspended read (the data ended)
// or a refused size. Nothing in this frame needs cleaning up when libjpeg jumps back into it.
bool decode(Decoding& d, const char* path, const uint8_t* data, size_t size, ImageData& record)
{
    LogManager& log = LogManager::getInstance();
    // Returns 0 on the direct call and 1 when an error callback jumps back. It has to come before
    // the first libjpeg call, since even creating the object can raise an error.
    if (setjmp(d.error.jump) != 0) {
        log.printError("Error: libjpeg %s.\n", d.error.text);
        return false;
    }
    // Clears the struct except for the error pointer and creates the memory manager, so the memory
    // limit, progress monitor and source can only be set after it.
    jpeg_CreateDecompress(&d.info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    d.info.mem->max_memory_to_use = ImageUtil::MaxJPEGMemory;
    d.progress.progress_monitor = checkScanCount;
    d.info.progress = &d.progress;
    setUpMemorySource(&d.info, data, size);

    // TRUE demands an image, so a file holding only tables raises a fatal error, and the remaining
    // other result is a suspended read.
    if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) {
        log.printError("Error: Truncated jpeg file '%s'.\n", nameOf(path));
        return false;
    }
    const uint64_t pixels = uint64_t(d.info.image_width) * d.info.image_height;
    // Tested before the decompressor starts, because starting it can allocate coefficient storage
    // for the whole image. The pixel count is also held against the file's size in bytes.
    if (d.info.data_precision != 8 || d.info.image_width > ImageUtil::MaxJPEGDimension ||
        d.info.image_height > ImageUtil::MaxJPEGDimension || pixels > ImageUtil::MaxJPEGPixelsPerByte * size) {
        log.printError("Error: Unsupported jpeg file '%s' (%ux%u, %d bits).\n", nameOf(path), d.info.image_width,
                       d.info.image_height, d.info.data_precision);
        return false;
    }
    if (!jpeg_start_decompress(&d.info)) {
        log.printError("Error: Truncated jpeg file '%s'.\n", nameOf(path));
        return false;
    }

    const uint32_t width = d.info.output_width;
    const uint32_t height = d.info.output_height;
    const uint32_t channels = static_cast<uint32_t>(d.info.output_components);
    const uint64_t rowSize = uint64_t(width) * channels;
    const uint64_t dataSize = rowSize * height;
    if (channels < 1 || channels > 4 || dataSize > 0xFFFFFFFFull) {
        log.printError("Error: Unsupported jpeg file '%s' (%u components).\n", nameOf(path), channels);
        return false;
    }
    d.pixels = new (std::nothrow) uint8_t[dataSize];
    if (d.pixels == nullptr) {
        log.printError("Error: Unsupported jpeg file '%s' (%ux%u).\n", nameOf(path), width, height);
        return false;
    }
    d.dataSize = static_cast<uint32_t>(dataSize);
    // The loop below can stop early when the data ends, and the flip still goes over all rows, so
    // they need defined content.
    memset(d.pixels, 0, dataSize);
    while (d.info.output_scanline < height) {
        // libjpeg advances `output_scanline` itself, so the target row follows from it without a
        // counter.
        JSAMPROW row = d.pixels + uint64_t(d.info.output_scanline) * rowSize;
        if (jpeg_read_scanlines(&d.info, &row, 1) == 0)
            break;
    }

    // Indexed by the component count minus one: 1 gives R, 3 gives RGB and 4 gives RGBA.
    static const ImageFormat formats[] = {ImageFormat::R, ImageFormat::RGB, ImageFormat::RGB, ImageFormat::RGBA};
    record.width = width;
    record.height = height;
    record.numChannels = channels;
    record.imageFormat = formats[channels - 1];
    if (record.flipRequest != 0)
        ImageUtil::flipVertical(d.pixels, d.dataSize, width, height, 1, record.imageFormat);
    // Raises the fatal error of a file whose lines ran out.
    jpeg_finish_decompress(&d.info);
    return true;
}

// Every libjpeg call of a save; false after a fatal error.
bool encode(jpeg_compress_struct& info, ErrorManager& error, File* file, const ImageData& record, uint8_t* row)
{
    if (setjmp(error.jump) != 0) {
        LogManager::getInstance().printError("Error: libjpeg %s.\n", error.text);
        return false;
    }
    jpeg_CreateCompress(&info, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    setUpFileDestination(&info, file);
    // Has to be set before `jpeg_set_defaults`, which derives the file's colour space from it.
    info.in_color_space = record.numChannels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    info.input_components = static_cast<int>(record.numChannels);
    jpeg_set_defaults(&info);
    info.image_width = record.width;
    info.image_height = record.height;
    info.data_precision = 8;
    info.input_gamma = 1.0;
    // Comes after the defaults, which set a quality of their own.
    jpeg_set_quality(&info, 100, FALSE);
    jpeg_start_compress(&info, TRUE);

    // Samples of 16 bits keep only their upper byte, without rounding: 0x12FF becomes 0x12. Byte
    // samples go to libjpeg straight from the record.
    const bool wide = record.componentType == ImageComponentType::UNSIGNED_SHORT;
    const uint64_t samples = uint64_t(record.width) * record.numChannels;
    while (info.next_scanline < info.image_height) {
        const uint8_t* source = record.data + uint64_t(info.next_scanline) * samples * (wide ? 2 : 1);
        // libjpeg's interface takes non-const rows but only reads them when compressing.
        JSAMPROW rowPointer = const_cast<JSAMPROW>(source);
        if (wide) {
            // The high byte of each little-endian sample.
            for (uint64_t i = 0; i < samples; ++i)
                row[i] = source[2 * i + 1];
            rowPointer = row;
        }
        jpeg_write_scanlines(&info, &rowPointer, 1);
    }
    jpeg_finish_compress(&info);
    return true;
}
} // namespace

bool ImageUtil::isJPEGFile(const uint8_t* data, size_t size)
{
    // The last comparison reads up to offset 15 + 9 = 24, so more than 25 bytes are sure to cover
    // it.
    if (data == nullptr || size <= 25)
        return false;
    // The start marker may sit up to 15 bytes into the data. The name of the first segment follows
    // its two marker bytes and two length bytes, hence offset 6. The first JFIF or Exif marker
    // found decides the result, even if its name does not match.
    for (size_t o = 0; o < 16; ++o) {
        if (data[o] != 0xFF || data[o + 1] != 0xD8 || data[o + 2] != 0xFF)
            continue;
        if (data[o + 3] == 0xE0)
            return memcmp(data + o + 6, "JFIF", 4) == 0;
        if (data[o + 3] == 0xE1)
            return memcmp(data + o + 6, "Exif", 4) == 0;
    }
    return false;
}

bool ImageUtil::loadJPEG(const char* path, const uint8_t* data, size_t size, ImageData& record)
{
    std::unique_ptr<Decoding> d(new (std::nothrow) Decoding());
    if (!d || data == nullptr) {
        LogManager::getInstance().printError("Error: Invalid jpeg file '%s'.\n", nameOf(path));
        return false;
    }
    // Object creation keeps this pointer and may already report through it, so it is set before
    // `decode` runs.
    d->info.err = &d->error.pub;
    setUpErrors(d->error);
    const bool decoded = decode(*d, path, data, size, record);
    // Needed after failures too, as it frees the pools holding the source and its staging buffer.
    // The pixels are not in a pool and stay valid.
    jpeg_destroy_decompress(&d->info);
    if (!decoded) {
        delete[] d->pixels;
        record.data = nullptr;
        return false;
    }
    record.data = d->pixels;
    record.dataSize = d->dataSize;
    record.componentType = ImageComponentType::UNSIGNED_BYTE;
    record.kind = ImageKind::Plain;
    record.lastMipLevel = 0;
    record.hasStoredMips = 0;
    return true;
}

bool ImageUtil::saveJPEG(const char* path, const ImageData& record)
{
    LogManager& log = LogManager::getInstance();
    const bool byteSamples = record.componentType == ImageComponentType::UNSIGNED_BYTE;
    const bool wide = record.componentType == ImageComponentType::UNSIGNED_SHORT;
    // Only one and three channel formats are taken; 0 marks the others and is refused below.
    const uint32_t channels = record.imageFormat == ImageFormat::R ? 1 : record.imageFormat == ImageFormat::RGB ? 3 : 0;
    // Rows are read as the format lays them out, so the record must hold exactly that.
    const uint64_t dataSize = uint64_t(record.width) * record.height * channels * (wide ? 2 : 1);
    if (channels == 0 || (!byteSamples && !wide) || record.numChannels != channels || record.data == nullptr ||
        dataSize > record.dataSize) {
        log.printError("Error: Can't save jpeg file '%s'. Format %s with %u channels of type %s is not supported.\n",
                       nameOf(path), PixelFormatUtil::getImageFormatName(record.imageFormat), record.numChannels,
                       PixelFormatUtil::getComponentTypeName(record.componentType));
        return false;
    }
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Write));
    if (!file)
        return false;
    if (record.flipRequest == 1)
        flipVertical(record.data, static_cast<uint32_t>(dataSize), record.width, record.height, 1, record.imageFormat);

    // Allocated here and not in `encode`, because a jump out of libjpeg would pass over the
    // destructor of a local there.
    std::unique_ptr<uint8_t[]> row(wide ? new (std::nothrow) uint8_t[uint64_t(record.width) * channels] : nullptr);
    std::unique_ptr<jpeg_compress_struct> info(new (std::nothrow) jpeg_compress_struct());
    std::unique_ptr<ErrorManager> error(new (std::nothrow) ErrorManager());
    if (!info || !error || (wide && !row)) {
        log.printError("Error: Can't save jpeg file '%s' (out of memory).\n", nameOf(path));
        return false;
    }
    info->err = &error->pub;
    setUpErrors(*error);
    const bool encoded = encode(*info, *error, file.get(), record, row.get());
    // Releases libjpeg's pools after success and failure alike, while the error record it points
    // to still exists.
    jpeg_destroy_compress(info.get());
    return encoded;
}
