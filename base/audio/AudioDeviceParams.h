#pragma once

#include <cstdint>

struct AudioDeviceParams
{
    // 0 asks for the device's default.
    uint32_t numOutputChannels = 0;
};
