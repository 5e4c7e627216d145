#pragma once

#include <cstdint>

// Physics messages by level: 0 error, 1 and 3 warning, 2 info. A level prints when its bit
// is set in the mask; levels above 3 never print.
namespace Bt2PhysicsLog
{
void print(uint32_t mask, uint32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
}
