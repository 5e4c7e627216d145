/*
 * Produces an all-zero back-buffer image and the size it takes, computed from the window's width
 * and height.
 */
#include "base/render/NullRenderWindow.h"

#include "base/3d/PixelFormatUtil.h"

#include <cstring>

bool NullRenderWindow::readBackBuffer(void* destination, uint32_t, uint32_t pixelFormat)
{
    if (destination == nullptr)
        return false;
    // The destination must have room for getBackBufferSize of the same format; a default window in
    // PF_BYTE_RGBA32 writes 4 bytes.
    memset(destination, 0, getBackBufferSize(pixelFormat));
    return true;
}

uint32_t NullRenderWindow::getBackBufferSize(uint32_t pixelFormat) const
{
    const PixelFormat format = pixelFormat == PF_UNKNOWN ? PF_BYTE_RGBA32 : static_cast<PixelFormat>(pixelFormat);
    return PixelFormatUtil::getMemorySize(getWidth(), getHeight(), 1, format);
}

uint32_t NullRenderWindow::getBackBufferFormat() const { return PF_BYTE_RGB24; }

void NullRenderWindow::getRefreshRate(uint32_t& numerator, uint32_t& denominator) const
{
    numerator = 60;
    denominator = 1;
}
