/*
 * Turns a decoded record into an object that owns its pixels. Both constructors put the flip
 * request into a fresh record, let ImageUtil fill it and pass it to assign only when loading
 * succeeded; assign and the destructor share release, which is the one place here where the array
 * is freed.
 */
#include "base/2d/Image.h"

#include "base/2d/ImageUtilCodecs.h"

Image::Image(const char* path, uint32_t flipRequest, uint32_t levelsToSkip, bool keepExtras)
{
    ImageData record;
    record.flipRequest = flipRequest;
    if (ImageUtil::loadImage(path, record, levelsToSkip))
        assign(record, keepExtras);
}

Image::Image(const char* path, const uint8_t* buffer, size_t size, uint32_t flipRequest, uint32_t levelsToSkip,
             bool keepExtras)
{
    ImageData record;
    record.flipRequest = flipRequest;
    if (ImageUtil::loadImageFromMemory(path, buffer, size, record, levelsToSkip))
        assign(record, keepExtras);
}

Image::~Image()
{
    release();
}

void Image::release()
{
    if (m_ownsData)
        delete[] m_data;
    // Clearing both members makes a second call harmless; the size and format fields keep their
    // old values, so isValid looks at the pointer alone.
    m_data = nullptr;
    m_ownsData = false;
}

void Image::assign(ImageData& record, bool keepExtras)
{
    // Runs before m_data is overwritten, so the record must not bring the array this image already
    // owns.
    release();
    m_ownsData = true;
    m_lastMipLevel = record.lastMipLevel;
    m_width = record.width;
    m_height = record.height;
    m_depth = record.depth;
    m_numChannels = record.numChannels;
    m_numLayers = record.numLayers;
    m_data = record.data;
    m_dataSize = record.dataSize;
    m_hasStoredMips = record.hasStoredMips;
    m_rawFormatAccepted = record.rawFormatAccepted;
    m_extraByte = keepExtras ? record.extraByte : 0;
    m_extraWord = keepExtras ? record.extraWord : 0;
    m_imageFormat = record.imageFormat;
    m_componentType = record.componentType;
    m_kind = record.kind;
    record.data = nullptr;
}

bool Image::operator==(const Image& other) const
{
    return m_width == other.m_width && m_height == other.m_height && m_depth == other.m_depth &&
           m_numLayers == other.m_numLayers && m_lastMipLevel == other.m_lastMipLevel &&
           m_numChannels == other.m_numChannels && m_componentType == other.m_componentType &&
           m_kind == other.m_kind && m_dataSize == other.m_dataSize && m_imageFormat == other.m_imageFormat &&
           m_hasStoredMips == other.m_hasStoredMips && m_extraByte == other.m_extraByte &&
           m_extraWord == other.m_extraWord;
}
