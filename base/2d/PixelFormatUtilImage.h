#pragma once

#include "base/3d/PixelFormatUtil.h"

class Image;

namespace PixelFormatUtil
{
// getTextureFormat with the image's channel count, image format and component type.
PixelFormat getTextureFormatForImage(const Image& image, bool warnRaw, const char* name);
} // namespace PixelFormatUtil
