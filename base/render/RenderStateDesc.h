#pragma once

#include <cstdint>

// Blend factors: 0 One, 1 Zero, 2 DestinationColor, 3 SourceColor, 4 OneMinusDestinationColor,
// 5 OneMinusSourceColor, 6 DestinationAlpha, 7 SourceAlpha, 8 OneMinusDestinationAlpha,
// 9 OneMinusSourceAlpha. (One, Zero, One, Zero) is blending off.
struct BlendStateDesc
{
    uint32_t srcColor = 0;
    uint32_t dstColor = 1;
    uint32_t srcAlpha = 0;
    uint32_t dstAlpha = 1;
    uint8_t writeRed = 1;
    uint8_t writeGreen = 1;
    uint8_t writeBlue = 1;
    uint8_t writeAlpha = 1;
};

struct RasterizerStateDesc
{
    uint32_t fill = 1;     // 0 wireframe, any other solid
    uint32_t cullMode = 0; // 0 none, 1 front faces, 2 back faces
    double depthBias = 0.0; // in steps of the depth buffer
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    uint8_t depthClip0 = 1;
    uint8_t depthClip1 = 1;
    uint32_t depthFormat = 0; // PixelFormat of the depth buffer
};

// Compare functions: 1 Always, 2 Less, 3 LessEqual, 4 Equal, 5 NotEqual, 6 GreaterEqual,
// 7 Greater, 0 and above 7 Never.
struct DepthStencilStateDesc
{
    uint8_t depthWrite = 1;
    uint32_t depthCompare = 3;
};
