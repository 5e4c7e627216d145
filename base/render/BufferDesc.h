#pragma once

#include <cstdint>

// What createVertexBuffer and createIndexBuffer are given.
struct BufferDesc
{
    // Usage bits.
    static constexpr uint32_t UsageStatic = 0x1;
    static constexpr uint32_t UsageDynamic = 0x8;
    // Index formats: 1 is 32-bit, anything else 16-bit.
    static constexpr uint32_t IndexFormat32 = 1;

    const void* initialData = nullptr;
    uint32_t size = 0;
    uint32_t usage = 0;
    uint32_t indexFormat = 0;
    const char* debugName = nullptr;
};

// What createConstantBuffer is given.
struct ConstantBufferDesc
{
    uint32_t size = 0;
    const void* initialData = nullptr;
    uint32_t usage = 0;
};
