#pragma once

// What every image reader owes its caller, checked after each fuzz input.

#include "base/2d/ImageData.h"

#include <cstdint>
#include <cstdlib>

// A failed load leaves no data; a good one leaves data whose bytes are all readable (the
// sanitizer watches the reads). The data is released afterwards.
inline void checkLoadedImage(bool loaded, ImageData& record)
{
    if (loaded != (record.data != nullptr))
        abort();
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < record.dataSize; i += 61)
        sum = sum + record.data[i];
    if (record.dataSize > 0)
        sum = sum + record.data[record.dataSize - 1];
    delete[] record.data;
    record.data = nullptr;
}
