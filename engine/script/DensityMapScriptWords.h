#pragma once

#include <cstdint>

// The words that the density-map filter and modifier objects accept for their modes, in one
// table. Compare modes match without regard to case; rounding and new-type words exactly.
namespace DensityMapScriptWords
{
enum Setting : uint32_t
{
    TypeCompareMode = 0,
    ValueCompareMode = 1,
    PolygonRoundingMode = 2,
    NewTypeIndexMode = 3,
};

// The stored values of the value compare and new type index words.
enum ValueCompare : uint32_t
{
    ValueAlways = 0,
    ValueGreater = 1,
    ValueBetween = 2,
    ValueEqual = 3,
};
enum NewTypeIndex : uint32_t
{
    NewTypeUpdate = 0,
    NewTypeKeep = 1,
    NewTypeZero = 2,
};

struct Entry
{
    Setting setting;
    const char* word;
    uint32_t value;
};

// False, value untouched, for a null word or one the setting does not know.
bool find(Setting setting, const char* word, uint32_t& value);
} // namespace DensityMapScriptWords
