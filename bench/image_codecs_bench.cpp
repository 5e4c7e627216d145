// Image decoding through the engine against libpng, libjpeg and zlib called directly on the
// same files: the engine's own work (memory source, limits, row setup) should cost next to
// nothing beside the library's.
#include "base/2d/ImageUtilJPEG.h"
#include "base/2d/ImageUtilPNG.h"
#include "base/2d/ImageUtilTextureFile.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t Width = 1024;
constexpr uint32_t Height = 1024;

// A picture with smooth areas and some noise, compressing about like a photo or a texture.
const std::vector<uint8_t>& picture()
{
    static const std::vector<uint8_t> pixels = [] {
        // The generator has a fixed seed and its sequence is set by the C++ standard, so every run
        // encodes the same picture.
        std::mt19937 rng(1);
        std::vector<uint8_t> p(Width * Height * 3);
        // Each channel is a gradient of its own slope plus noise of 0 to 15, and the cast wraps at
        // 256. At x = y = 1023 the third channel is (3069 + 2046) / 8 = 639, stored as 127 when
        // the noise is 0.
        for (uint32_t y = 0; y < Height; ++y)
            for (uint32_t x = 0; x < Width; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    p[(y * Width + x) * 3 + c] = static_cast<uint8_t>((x * (c + 1) + y * 2) / 8 + rng() % 16);
        return p;
    }();
    return pixels;
}

void appendToString(png_structp png, png_bytep data, png_size_t length)
{
    // libpng hands back the pointer given to png_set_write_fn, here the output string, so the file
    // grows in memory as chunks are produced.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

const std::string& pngFile()
{
    static const std::string file = [] {
        std::string out;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &out, appendToString, nullptr);
        png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Rows are packed without padding, Width * 3 = 3072 bytes each, the layout all the
        // decoders' output buffers use too.
        for (uint32_t y = 0; y < Height; ++y)
            png_write_row(png, picture().data() + y * Width * 3);
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        return out;
    }();
    return file;
}

const std::string& jpegFile()
{
    static const std::string file = [] {
        jpeg_compress_struct info;
        jpeg_error_mgr error;
        // The error manager has to be in place before jpeg_create_compress, which already reports
        // through it.
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // Starting from a null pointer and size 0 makes libjpeg allocate the buffer and enlarge it
        // as needed; releasing it is then the caller's job.
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = Width;
        info.image_height = Height;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // The defaults depend on the input colour space, so that is set first. They also reset the
        // quantisation tables, so the quality has to come after them.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop. The
        // const_cast is there because the library's row type is not const; compression only reads
        // the rows.
        while (info.next_scanline < Height) {
            JSAMPROW row = const_cast<JSAMPROW>(picture().data() + info.next_scanline * Width * 3);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        // The pointer and size are final only once jpeg_finish_compress has flushed the data, so
        // the copy comes after it, and the malloc'ed buffer is freed after the copy.
        std::string bytes(reinterpret_cast<char*>(out), size);
        free(out);
        return bytes;
    }();
    return file;
}

// An RGB texture file: the header, then the pixels as one zlib stream.
const std::string& textureFile()
{
    static const std::string file = [] {
        // compressBound gives the worst-case size, so compress2 cannot run out of room. length
        // goes in as the capacity and comes out as the bytes used, hence the resize before the
        // payload size is recorded.
        uLongf length = compressBound(picture().size());
        std::string payload(length, '\0');
        compress2(reinterpret_cast<Bytef*>(payload.data()), &length, picture().data(), picture().size(), 9);
        payload.resize(length);
        TextureFileHeader header = {};
        // payloadSize is the compressed length and plainSize the decoded one, 1024 * 1024 * 3 =
        // 3145728 bytes.
        header.payloadSize = static_cast<uint32_t>(payload.size());
        header.width = Width;
        header.height = Height;
        header.depth = 1;
        header.numChannels = 3;
        header.numLayers = 1;
        header.formatIndex = 3;
        header.zlib = 1;
        header.plainSize = static_cast<uint32_t>(picture().size());
        const uint32_t version = 4;
        // The tag and the version take 4 bytes each ahead of the header. The zlib benchmark finds
        // the stream at byte 60, which leaves 52 for the header; a change to the header's size
        // must move that offset as well.
        std::string bytes = "BX2D";
        bytes.append(reinterpret_cast<const char*>(&version), 4);
        bytes.append(reinterpret_cast<const char*>(&header), sizeof(header));
        return bytes + payload;
    }();
    return file;
}

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A read position in an encoded file. libpng asks for its input in many small pieces, so the
// position has to survive from one callback to the next.
struct Reader
{
    const std::string* file;
    size_t position;
};

void readFromString(png_structp png, png_bytep out, png_size_t length)
{
    Reader* reader = static_cast<Reader*>(png_get_io_ptr(png));
    memcpy(out, reader->file->data() + reader->position, length);
    reader->position += length;
}

void BM_PNGDecodeEngine(benchmark::State& state)
{
    for (auto _ : state) {
        ImageData record;
        if (!ImageUtil::loadPNG("bench.png", bytesOf(pngFile()), pngFile().size(), record))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(record.data);
        // The decoder leaves the pixel array to the caller, who frees it with delete[]. A new
        // array per pass means its allocation is part of the engine's time, while the direct
        // library loops reuse one vector.
        delete[] record.data;
    }
    // Throughput counts decoded pixels and not compressed input, so the rates of the three formats
    // can be compared with each other.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
}
BENCHMARK(BM_PNGDecodeEngine)->Unit(benchmark::kMillisecond);

void BM_PNGDecodeLibpng(benchmark::State& state)
{
    std::vector<uint8_t> pixels(picture().size());
    std::vector<png_bytep> rows(Height);
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // The reader starts at 0 in each pass, because the previous decode left its position
        // further into the file.
        Reader reader = {&pngFile(), 0};
        png_set_read_fn(png, &reader, readFromString);
        png_read_info(png, info);
        // png_read_image wants one pointer per row. They are filled inside the loop so that this
        // row setup is timed, as part of a complete decode.
        for (uint32_t y = 0; y < Height; ++y)
            rows[y] = pixels.data() + y * Width * 3;
        png_read_image(png, rows.data());
        png_destroy_read_struct(&png, &info, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
}
BENCHMARK(BM_PNGDecodeLibpng)->Unit(benchmark::kMillisecond);

void BM_JPEGDecodeEngine(benchmark::State& state)
{
    for (auto _ : state) {
        ImageData record;
        if (!ImageUtil::loadJPEG("bench.jpg", bytesOf(jpegFile()), jpegFile().size(), record))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(record.data);
        delete[] record.data;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
}
BENCHMARK(BM_JPEGDecodeEngine)->Unit(benchmark::kMillisecond);

void BM_JPEGDecodeLibjpeg(benchmark::State& state)
{
    std::vector<uint8_t> pixels(picture().size());
    for (auto _ : state) {
        jpeg_decompress_struct info;
        jpeg_error_mgr error;
        // As on the encoding side, the error manager must be set before the decompressor is
        // created.
        info.err = jpeg_std_error(&error);
        jpeg_create_decompress(&info);
        jpeg_mem_src(&info, bytesOf(jpegFile()), jpegFile().size());
        jpeg_read_header(&info, TRUE);
        jpeg_start_decompress(&info);
        // jpeg_read_scanlines advances output_scanline. The file was made from RGB with default
        // settings, so libjpeg returns three bytes per pixel and each row fills exactly 3072 bytes
        // of the buffer.
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = pixels.data() + info.output_scanline * Width * 3;
            jpeg_read_scanlines(&info, &row, 1);
        }
        // Called only after the loop has read every row, as libjpeg requires for a normal finish.
        jpeg_finish_decompress(&info);
        jpeg_destroy_decompress(&info);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
}
BENCHMARK(BM_JPEGDecodeLibjpeg)->Unit(benchmark::kMillisecond);

void BM_TextureFileDecodeEngine(benchmark::State& state)
{
    for (auto _ : state) {
        ImageData record;
        if (!ImageUtil::loadTextureFile("bench.ast", bytesOf(textureFile()), textureFile().size(), record, 0))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(record.data);
        delete[] record.data;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
}
BENCHMARK(BM_TextureFileDecodeEngine)->Unit(benchmark::kMillisecond);

void BM_TextureFileDecodeZlib(benchmark::State& state)
{
    std::vector<uint8_t> pixels(picture().size());
    const std::string& file = textureFile();
    for (auto _ : state) {
        // Set again in each pass because uncompress reads it as the room available and overwrites
        // it with the bytes produced.
        uLongf length = pixels.size();
        // Skips the tag, version and header that textureFile puts before the stream, so only the
        // inflating itself is measured.
        uncompress(pixels.data(), &length, bytesOf(file) + 60, file.size() - 60);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(picture().size()));
}
BENCHMARK(BM_TextureFileDecodeZlib)->Unit(benchmark::kMillisecond);
} // namespace
