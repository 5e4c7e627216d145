#pragma once

#include <cstddef>
#include <cstdint>

// The lights of one view and their light-environment word.
class LightList
{
public:
    // Writes the readable description of the low 32 bits of a light-environment word at
    // buffer (size bytes, cut but always terminated); answers the position of its NUL.
    static char* printLightEnvironment(uint32_t attributes, char* buffer, size_t size);
};
