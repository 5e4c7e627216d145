#pragma once

#include <cstdint>

// What the application asks of its render window (from the profile settings).
struct RenderWindowDesc
{
    uint32_t colorBits = 32; // 16 or 32
    uint8_t srgb = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t hdrOutput = 0;
    uint8_t fullscreen = 0;
    // Not read by any window.
    uint8_t vsync = 0;
    uint8_t adaptiveVsync = 0;
    uint32_t refreshRate = 60;
};
