#pragma once

#include "base/2d/ImageData.h"

#include <cstddef>
#include <cstdint>

// The owning holder of a decoded image that textures, fonts, overlays and terrain maps keep.
// Empty (no data) until a load or assign succeeds; data it owns is released with it or
// replaced by the next assign. Not copyable: it owns a raw array.
class Image
{
public:
    Image() = default;
    // Loads the file through ImageUtil::loadImage; the extra byte and word are kept only when
    // asked for. On failure the image holds no data.
    Image(const char* path, uint32_t flipRequest, uint32_t levelsToSkip, bool keepExtras);
    // The same from memory; the path names the source in messages and for the DDS and
    // texture-file name rules.
    Image(const char* path, const uint8_t* buffer, size_t size, uint32_t flipRequest, uint32_t levelsToSkip,
          bool keepExtras);
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image();

    // Releases owned data and takes over the record's data and description; the record's data
    // pointer is cleared so that it cannot be released twice.
    void assign(ImageData& record, bool keepExtras);
    bool isValid() const { return m_data != nullptr; }
    // Equal descriptions; pixels, ownership and the raw-format-accepted byte are not compared.
    bool operator==(const Image& other) const;

    bool m_ownsData = false;
    uint32_t m_lastMipLevel = 0;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint32_t m_depth = 0;
    uint32_t m_numChannels = 0;
    uint32_t m_numLayers = 0;
    uint8_t* m_data = nullptr;
    uint32_t m_dataSize = 0;
    uint8_t m_hasStoredMips = 0;
    uint8_t m_rawFormatAccepted = 0;
    uint8_t m_extraByte = 0;
    uint32_t m_extraWord = 0;
    ImageFormat m_imageFormat = ImageFormat::UNKNOWN;
    ImageComponentType m_componentType = ImageComponentType::UNKNOWN;
    ImageKind m_kind = ImageKind::Plain;

private:
    void release();
};
