#pragma once

#include <cstddef>
#include <cstdint>

// The engine's 64-bit CRC: reflected, right-shifting constant 0x800000000000001B (the
// polynomial 0xD800000000000001), register started at all ones and never inverted at the
// end. Data checks, mesh keys and particle keys all use it, so they share one table.
namespace HashUtil
{
constexpr uint64_t Crc64Constant = 0x800000000000001Bull;
constexpr uint64_t Crc64Initial = ~0ull;
constexpr uint32_t Crc64TableSize = 256;

// Builds the shared table on the first call, exactly once even when threads call
// together; later calls return at once.
void initCrc64Table();
// The 256 entries; filled only once initCrc64Table has returned.
const uint64_t* getCrc64Table();
// Folds the bytes into a running register, building the table first when needed. Start
// with Crc64Initial; the register after the last byte is the CRC.
uint64_t updateCrc64(uint64_t crc, const void* data, size_t length);
} // namespace HashUtil
