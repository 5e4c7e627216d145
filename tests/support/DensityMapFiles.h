#pragma once

// Small density-map files, written byte by byte from the format tables so that tests of
// the loaders need no writer of the engine.

#include "base/2d/ImageData.h"
#include "base/2d/ImageUtilPNG.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test
{
// A BDM file of side x side texels (a power of two, 32 or more), every texel value, with
// the compression ranges starting at 0 and at the given first channels.
inline std::string uniformBdm(uint32_t side, uint32_t numChannels, const std::vector<uint32_t>& firsts, uint32_t value)
{
    uint32_t shift = 0;
    while ((32u << shift) < side)
        ++shift;
    std::string bytes = "!MDF";
    bytes += char(shift);
    bytes += char(5);
    bytes += char(2);
    bytes += char(numChannels);
    bytes += char(firsts.size() + 1);
    for (uint32_t first : firsts)
        bytes += char(first);
    const uint32_t numChunks = 1u << (2 * shift);
    for (uint32_t p = 0; p < numChunks; ++p) {
        for (size_t r = 0; r <= firsts.size(); ++r) {
            const uint32_t first = r == 0 ? 0 : firsts[r - 1];
            const uint32_t end = r < firsts.size() ? firsts[r] : numChannels;
            const uint32_t v = (value >> first) & ((1u << (end - first)) - 1);
            bytes += char(0);
            bytes += char(1);
            bytes += char(v & 0xff);
            bytes += char(v >> 8);
        }
    }
    return bytes;
}

// A brle file of width x height texels, every one value (one-byte values below 9 channels).
inline std::string uniformBrle(uint32_t width, uint32_t height, uint32_t numChannels, uint32_t value)
{
    const uint32_t bytesPerValue = (numChannels + 7) / 8;
    const uint32_t maxCount = bytesPerValue == 2 ? 0xFFFF : 0xFF;
    std::vector<uint32_t> codes;
    const uint64_t numValues = uint64_t(width) * height;
    if (numValues > 0)
        codes.push_back(value);
    if (numValues > 1) {
        codes.push_back(value);
        uint64_t left = numValues - 2;
        while (left >= maxCount) {
            codes.push_back(maxCount);
            left -= maxCount;
        }
        codes.push_back(uint32_t(left));
    }
    std::string run;
    for (uint32_t code : codes) {
        run += char(code & 0xff);
        if (bytesPerValue == 2)
            run += char(code >> 8);
    }
    auto le32 = [](std::string& out, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out += char((v >> (8 * k)) & 0xff);
    };
    std::string bytes = "BRLE";
    bytes += char(1);
    le32(bytes, width);
    le32(bytes, height);
    le32(bytes, bytesPerValue);
    le32(bytes, uint32_t(run.size()));
    return bytes + run;
}
// A brle file of width x height texels of numChannels bits, the values row by row (runs
// coded as the reader expects: a repeated literal, then counts).
inline std::string brle(uint32_t width, uint32_t height, uint32_t numChannels, const std::vector<uint32_t>& values)
{
    const uint32_t bytesPerValue = (numChannels + 7) / 8;
    const uint32_t maxCount = bytesPerValue == 2 ? 0xFFFF : 0xFF;
    std::string run;
    const auto put = [&](uint32_t code) {
        run += char(code & 0xff);
        if (bytesPerValue == 2)
            run += char(code >> 8);
    };
    for (size_t i = 0; i < values.size();) {
        size_t n = 1;
        while (i + n < values.size() && values[i + n] == values[i])
            ++n;
        put(values[i]);
        if (n >= 2) {
            put(values[i]);
            uint64_t left = n - 2;
            for (; left >= maxCount; left -= maxCount)
                put(maxCount);
            put(uint32_t(left));
        }
        i += n;
    }
    auto le32 = [](std::string& out, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            out += char((v >> (8 * k)) & 0xff);
    };
    std::string bytes = "BRLE";
    bytes += char(1);
    le32(bytes, width);
    le32(bytes, height);
    le32(bytes, bytesPerValue);
    le32(bytes, uint32_t(run.size()));
    return bytes + run;
}

// An 8-bit grey PNG of width x height pixels, every one value.
inline bool writeGreyPng(const std::string& path, uint32_t width, uint32_t height, uint8_t value)
{
    std::vector<uint8_t> pixels(size_t(width) * height, value);
    ImageData record;
    record.width = width;
    record.height = height;
    record.numChannels = 1;
    record.imageFormat = ImageFormat::R;
    record.componentType = ImageComponentType::UNSIGNED_BYTE;
    record.data = pixels.data();
    record.dataSize = uint32_t(pixels.size());
    return ImageUtil::savePNG(path.c_str(), record);
}
} // namespace test
