/*
 * Maps mode words from scripts to the numbers stored for them, by a linear search through one
 * table. An entry counts only for its own setting, so a word may mean different things in
 * different settings. The setting also decides whether case matters.
 */
#include "engine/script/DensityMapScriptWords.h"

#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapFilter.h"

#include <strings.h>

#include <cstring>

namespace DensityMapScriptWords
{
namespace
{
// Several words may share a value, but a word should appear once per setting, because the first
// match wins. "equal" stands under both compare modes with separate values, and "none" there means
// that the comparison always passes.
const Entry Words[] = {
    {TypeCompareMode, "equal", DensityMapFilter::TypeCompareEqual},
    {TypeCompareMode, "equals", DensityMapFilter::TypeCompareEqual},
    {TypeCompareMode, "notequal", DensityMapFilter::TypeCompareNotEqual},
    {TypeCompareMode, "true", DensityMapFilter::TypeCompareAlways},
    {TypeCompareMode, "pass", DensityMapFilter::TypeCompareAlways},
    {TypeCompareMode, "always", DensityMapFilter::TypeCompareAlways},
    {TypeCompareMode, "none", DensityMapFilter::TypeCompareAlways},
    {ValueCompareMode, "true", ValueAlways},
    {ValueCompareMode, "pass", ValueAlways},
    {ValueCompareMode, "always", ValueAlways},
    {ValueCompareMode, "none", ValueAlways},
    {ValueCompareMode, "greater", ValueGreater},
    {ValueCompareMode, "between", ValueBetween},
    {ValueCompareMode, "equal", ValueEqual},
    {ValueCompareMode, "equals", ValueEqual},
    {PolygonRoundingMode, "inclusive", DensityMap::RoundingInclusive},
    {PolygonRoundingMode, "conservative", DensityMap::RoundingInclusive},
    {PolygonRoundingMode, "nearest", DensityMap::RoundingNearest},
    {PolygonRoundingMode, "nearest-expand", DensityMap::RoundingNearestExpand},
    {NewTypeIndexMode, "update", NewTypeUpdate},
    {NewTypeIndexMode, "keep", NewTypeKeep},
    {NewTypeIndexMode, "zero", NewTypeZero},
};

// A new setting is matched exactly unless it is added here.
bool ignoresCase(Setting setting)
{
    return setting == TypeCompareMode || setting == ValueCompareMode;
}
} // namespace

bool find(Setting setting, const char* word, uint32_t& value)
{
    if (word == nullptr)
        return false;
    for (const Entry& entry : Words) {
        if (entry.setting != setting)
            continue;
        const bool same = ignoresCase(setting) ? strcasecmp(entry.word, word) == 0 : strcmp(entry.word, word) == 0;
        if (same) {
            // Written only on a match, so a caller can preset its default in value.
            value = entry.value;
            return true;
        }
    }
    return false;
}
} // namespace DensityMapScriptWords
