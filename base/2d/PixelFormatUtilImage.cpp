/*
 * Picks a texture format from an image's own description by forwarding to getTextureFormat.
 */
#include "base/2d/PixelFormatUtilImage.h"

#include "base/2d/Image.h"

PixelFormat PixelFormatUtil::getTextureFormatForImage(const Image& image, bool warnRaw, const char* name)
{
    return getTextureFormat(image.m_numChannels, image.m_imageFormat, image.m_componentType, warnRaw, name);
}
