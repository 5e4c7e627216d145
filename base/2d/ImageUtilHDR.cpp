/*
 * Converts between Radiance RGBE files and images of three floats per pixel. Loading finds the
 * size line, weighs the announced size against the bytes at hand, turns each scanline into
 * four-byte pixels and expands those into a float buffer that is handed to the record. Saving goes
 * the other way: a row of floats is packed to RGBE, then its four channels are coded one after the
 * other. Both directions choose between run-length and flat scanlines by the same width test, so
 * they have to change together. A load writes to the record only after every scanline has been
 * decoded.
 */
#include "base/2d/ImageUtilHDR.h"

#include "base/io/File.h"
#include "base/io/FileManager.h"
#include "base/log/LogManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace
{
// Widths outside these two limits are stored flat. The scanline header keeps the width in 15 bits,
// hence 32767.
constexpr uint32_t MinRunLengthWidth = 8;
constexpr uint32_t MaxRunLengthWidth = 32767;
constexpr uint32_t MinRun = 4;
// A count byte above 128 announces a run of that count minus 128, so 255 gives the longest run,
// 127. Counts 1 to 128 announce as many literal bytes.
constexpr uint32_t MaxRun = 127;
constexpr uint32_t MaxLiteral = 128;
// The largest value an RGBE pixel holds (exponent byte 255 and mantissa 255).
const float MaxRGBEValue = ldexpf(255.0f / 256.0f, 127);

const char* nameOf(const char* path) { return path != nullptr ? path : ""; }

void reportCorrupt(const char* path)
{
    LogManager::getInstance().printError("Error: Corrupt hdr image file '%s'.\n", nameOf(path));
}

bool usesRunLength(uint64_t width) { return width >= MinRunLengthWidth && width <= MaxRunLengthWidth; }

// The decimal number at `position` (after optional blanks); `position` ends on the first
// byte that is not a digit. A missing number and numbers past 32 bits are refused.
bool parseNumber(std::string_view text, size_t& position, uint32_t& value)
{
    while (position < text.size() && text[position] == ' ')
        ++position;
    // Tells a missing number from a 0: if no digit follows, the position is still here at the end
    // and the result is false.
    const size_t start = position;
    uint64_t number = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        number = number * 10 + static_cast<uint64_t>(text[position] - '0');
        // Tested after each digit, so the 64-bit sum stays near ten times the limit at most and
        // cannot wrap. The caller's value is untouched on this exit.
        if (number > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<uint32_t>(number);
    return position > start;
}

// Pixels are three native floats at any byte address.
void rgbeToFloats(const uint8_t* rgbe, uint8_t* out)
{
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    // Exponent byte 0 marks black, whatever the mantissas hold.
    if (rgbe[3] != 0) {
        // The exponent is biased by 128 and the mantissas count 256ths, together 136. The bytes
        // 128, 64, 0, 129 give f = 2^-7 and so the pixel 1.0, 0.5, 0.0.
        const float f = ldexpf(1.0f, static_cast<int>(rgbe[3]) - 136);
        rgb[0] = rgbe[0] * f;
        rgb[1] = rgbe[1] * f;
        rgb[2] = rgbe[2] * f;
    }
    memcpy(out, rgb, sizeof(rgb));
}

// Negative and NaN components become 0, and values past the format's range its largest, so
// that every byte stays in range.
float representable(float value) { return value > 0.0f ? std::min(value, MaxRGBEValue) : 0.0f; }

void floatsToRGBE(const uint8_t* pixel, uint8_t* rgbe)
{
    float in[3];
    memcpy(in, pixel, sizeof(in));
    const float r = representable(in[0]), g = representable(in[1]), b = representable(in[2]);
    const float v = std::max(r, std::max(g, b));
    // Nearly black pixels become four zero bytes. From 1e-32 upwards the exponent is at least
    // -106, so the exponent byte below is at least 22 and cannot be mistaken for the black marker.
    if (v < 1e-32f) {
        rgbe[0] = rgbe[1] = rgbe[2] = rgbe[3] = 0;
        return;
    }
    int exponent = 0;
    // All three components share the exponent of the largest. For 1.0, 0.5, 0.0 frexpf gives 0.5
    // with exponent 1, the scale is 128, and the bytes are 128, 64, 0, 129. Fractions are cut off,
    // not rounded.
    const float scale = frexpf(v, &exponent) * 256.0f / v;
    rgbe[0] = static_cast<uint8_t>(r * scale);
    rgbe[1] = static_cast<uint8_t>(g * scale);
    rgbe[2] = static_cast<uint8_t>(b * scale);
    rgbe[3] = static_cast<uint8_t>(exponent + 128);
}

// Decodes the four channel sequences of one run-length scanline into `scanline` (width
// quadruplets). `position` advances over what was read.
bool decodeRunLengthScanline(const uint8_t* data, size_t size, size_t& position, uint32_t width, uint8_t* scanline)
{
    // The position never passes the size, here and in the tests below, so the subtraction cannot
    // wrap.
    if (size - position < 4)
        return false;
    const uint8_t* header = data + position;
    // The header is 2, 2 and the width with its high byte first: 1000 is stored as 2, 2, 3, 232. A
    // header that disagrees with the size line fails the load.
    if (header[0] != 2 || header[1] != 2 || (header[2] & 0x80) != 0 || (uint32_t(header[2]) << 8 | header[3]) != width)
        return false;
    position += 4;
    // The file holds all first bytes of the row, then all second bytes and so on; each sequence is
    // spread over every fourth byte of the scanline. A packet must end within its own channel,
    // which the tests against width - x ensure.
    for (uint32_t channel = 0; channel < 4; ++channel) {
        uint32_t x = 0;
        while (x < width) {
            if (position >= size)
                return false;
            uint32_t count = data[position++];
            // A count of 131 repeats the next byte three times; 128 itself is still a literal
            // count.
            if (count > 128) {
                count -= 128;
                if (count > width - x || position >= size)
                    return false;
                const uint8_t value = data[position++];
                for (uint32_t i = 0; i < count; ++i)
                    scanline[(x + i) * 4 + channel] = value;
            } else {
                // A zero count would advance no pixel, so it is refused as corrupt.
                if (count == 0 || count > width - x || count > size - position)
                    return false;
                for (uint32_t i = 0; i < count; ++i)
                    scanline[(x + i) * 4 + channel] = data[position + i];
                position += count;
            }
            x += count;
        }
    }
    return true;
}

// One channel sequence as run and literal packets: runs of at least four equal bytes become
// run packets, a run of two or three just before them as well, everything else literals.
void encodeChannel(const uint8_t* bytes, uint32_t stride, uint32_t count, std::vector<uint8_t>& out)
{
    // The channel is read in place from interleaved pixels: the stride is the distance between two
    // bytes of the same channel.
    const auto at = [&](uint32_t i) { return bytes[i * stride]; };
    uint32_t current = 0;
    while (current < count) {
        uint32_t begin = current;
        uint32_t run = 0;
        uint32_t previousRun = 0;
        // Hops from run to run until one is long enough or the channel ends. Afterwards `begin` is
        // the start of the long run, or `count` with a run of 1, and the bytes from `current` up
        // to it still have to be written.
        while (run < MinRun && begin < count) {
            begin += run;
            previousRun = run;
            run = 1;
            while (begin + run < count && run < MaxRun && at(begin) == at(begin + run))
                ++run;
        }
        // Applies only if the short run makes up all of the pending bytes. 5 5 9 9 9 9 9 becomes
        // 130 5 133 9, while in 7 5 5 9 9 9 9 the first three bytes go out as one literal packet.
        if (previousRun > 1 && previousRun == begin - current) {
            out.push_back(static_cast<uint8_t>(128 + previousRun));
            out.push_back(at(current));
            current = begin;
        }
        while (current < begin) {
            const uint32_t literal = std::min(begin - current, MaxLiteral);
            out.push_back(static_cast<uint8_t>(literal));
            for (uint32_t i = 0; i < literal; ++i)
                out.push_back(at(current + i));
            current += literal;
        }
        // `current` has reached `begin` by now. A run is cut at 127, so 200 equal bytes take two
        // packets, with counts 255 and 201.
        if (run >= MinRun) {
            out.push_back(static_cast<uint8_t>(128 + run));
            out.push_back(at(begin));
            current += run;
        }
    }
}
} // namespace

bool ImageUtil::isHDRFile(const uint8_t* data, size_t size)
{
    if (data == nullptr)
        return false;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (text.find("#?RADIANCE") == std::string_view::npos && text.find("#?RGBE") == std::string_view::npos)
        return false;
    // The tags must come in this order; a file that names its columns first is not recognised.
    const size_t y = text.find("-Y ");
    return y != std::string_view::npos && text.find("+X ", y + 3) != std::string_view::npos;
}

bool ImageUtil::loadHDR(const char* path, const uint8_t* data, size_t size, ImageData& record)
{
    LogManager& log = LogManager::getInstance();
    const std::string_view text(reinterpret_cast<const char*>(data), data != nullptr ? size : 0);
    size_t position = text.find("-Y ");
    uint32_t height = 0;
    uint32_t width = 0;
    // Stepping over the three tag characters puts the position on the number. In "-Y 512 +X 768"
    // the height is read first, then the search for the width goes on from the byte after 512.
    bool sized = position != std::string_view::npos && parseNumber(text, position += 3, height);
    if (sized) {
        position = text.find("+X ", position);
        sized = position != std::string_view::npos && parseNumber(text, position += 3, width);
    }
    if (!sized) {
        log.printError("Error: Invalid hdr file '%s' (no size line)\n", nameOf(path));
        return false;
    }
    // The pixels start after the byte that ends the width (the line end).
    position = std::min(position + 1, text.size());

    // Bounded before anything is allocated: every scanline needs bytes in the file (four per
    // pixel when flat; its header and at least two per 127 values of each channel when run-
    // length coded), and the record's size field takes 32 bits.
    const uint64_t pixels = uint64_t(width) * height;
    const uint64_t available = size - position;
    // A width of 1000 needs at least 8 runs per channel, so 4 + 4 * 2 * 8 = 68 bytes per scanline.
    const uint64_t scanlineMinimum = usesRunLength(width) ? 4 + 4 * 2 * ((uint64_t(width) + MaxRun - 1) / MaxRun)
                                                          : uint64_t(width) * 4;
    if (pixels * 12 > 0xFFFFFFFFull || scanlineMinimum * height > available) {
        reportCorrupt(path);
        return false;
    }

    // Owned by this function until the record takes it at the end, so each failing exit before
    // that has to delete it.
    uint8_t* pixelData = new (std::nothrow) uint8_t[pixels * 12];
    // Only run-length scanlines are staged; their width is at most 32767.
    const bool staged = usesRunLength(width) && pixels != 0;
    std::unique_ptr<uint8_t[]> scanline(staged ? new (std::nothrow) uint8_t[uint64_t(width) * 4] : nullptr);
    if (pixelData == nullptr || (staged && !scanline)) {
        delete[] pixelData;
        reportCorrupt(path);
        return false;
    }
    // An image without pixels has no scanlines to read, however many rows it announces.
    for (uint32_t y = 0; y < height && pixels != 0; ++y) {
        const uint8_t* rgbe = data + position;
        if (usesRunLength(width)) {
            if (!decodeRunLengthScanline(data, size, position, width, scanline.get())) {
                delete[] pixelData;
                reportCorrupt(path);
                return false;
            }
            rgbe = scanline.get();
        } else {
            position += uint64_t(width) * 4; // within the data: checked above
        }
        // With a flip, file row 0 lands in the last row of the buffer, so no second pass is
        // needed.
        const uint32_t row = record.flipRequest != 0 ? height - 1 - y : y;
        uint8_t* out = pixelData + uint64_t(row) * width * 12;
        for (uint32_t x = 0; x < width; ++x)
            rgbeToFloats(rgbe + x * 4, out + x * 12);
    }

    record.kind = ImageKind::Plain;
    record.width = width;
    record.height = height;
    record.depth = 1;
    record.numLayers = 1;
    record.lastMipLevel = 0;
    record.numChannels = 3;
    record.imageFormat = ImageFormat::RGB;
    record.componentType = ImageComponentType::SIGNED_FLOAT;
    record.hasStoredMips = 0;
    record.data = pixelData;
    record.dataSize = static_cast<uint32_t>(pixels * 12);
    return true;
}

bool ImageUtil::saveHDR(const char* path, const ImageData& record)
{
    LogManager& log = LogManager::getInstance();
    const uint64_t width = record.width;
    const uint64_t height = record.height;
    // The size test guards the row reads below, which assume 12 bytes per pixel without padding.
    // An empty image may come without data.
    if (record.imageFormat != ImageFormat::RGB || record.componentType != ImageComponentType::SIGNED_FLOAT ||
        (record.data == nullptr && width * height != 0) || width * height * 12 > record.dataSize) {
        log.printError("Error: Can't save hdr file '%s'. Only RGB float images are supported.\n", nameOf(path));
        return false;
    }
    std::unique_ptr<File> file(FileManager::getInstance().openFile(path, FileAccessMode::Write));
    if (!file)
        return false;

    char header[256];
    const int length = snprintf(header, sizeof(header),
                                "#?RADIANCE\n#Made with BRAXEN Engine\nFORMAT=32-bit_rle_rgbe\n\n-Y %u +X %u\n",
                                record.height, record.width);
    bool written = length > 0 && file->write(header, static_cast<uint32_t>(length)) == length;

    std::vector<uint8_t> rgbe(width * 4);
    std::vector<uint8_t> out;
    // Room for the scanline header, the pixels and the literal counts, reserved once and reused
    // for each row.
    out.reserve(width * 4 + 4 + 4 * ((width + MaxLiteral - 1) / MaxLiteral));
    for (uint64_t y = 0; y < height && written; ++y) {
        const uint64_t row = record.flipRequest == 1 ? height - 1 - y : y;
        const uint8_t* in = record.data + row * width * 12;
        for (uint64_t x = 0; x < width; ++x)
            floatsToRGBE(in + x * 12, rgbe.data() + x * 4);
        out.clear();
        if (usesRunLength(width)) {
            out.insert(out.end(), {2, 2, static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width & 0xFF)});
            for (uint32_t channel = 0; channel < 4; ++channel)
                encodeChannel(rgbe.data() + channel, 4, static_cast<uint32_t>(width), out);
        } else {
            out = rgbe;
        }
        // A row of width 0 yields no bytes and counts as written. A short write ends the loop and
        // is reported below.
        written = out.empty() || file->write(out.data(), static_cast<uint32_t>(out.size())) == int32_t(out.size());
    }
    if (!written) {
        log.printError("Error: Failed to write hdr file '%s'.\n", nameOf(path));
        return false;
    }
    return true;
}
