/*
 * Holds a density map filter that scripts configure, and keeps its map pointer valid by listening
 * for the map's deletion. A reset picks the map and channels, either from a modifier object or
 * from an entity id, and replaces the whole filter. The two compare setters then adjust that
 * filter in place, so they have to be called after a reset for their settings to last. Bad input
 * is reported through DensityMapScriptSource.
 */
#include "engine/script/DensityMapFilterLua.h"

#include "base/scripting/lua/ScriptClassObject.h"
#include "base/scripting/lua/Value.h"
#include "engine/entity/Entity.h"
#include "engine/script/DensityMapModifierLua.h"
#include "engine/script/DensityMapScriptSource.h"
#include "engine/script/DensityMapScriptWords.h"
#include "engine/script/WorldScriptUtil.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* Prefix = DensityMapFilterLua::ClassName;

// A null word must not reach the %s of the error messages.
const char* shown(const char* word)
{
    return word != nullptr ? word : "";
}
} // namespace

DensityMapFilterLua::DensityMapFilterLua()
{
    filter.typeCompareMode = DensityMapFilter::TypeCompareAlways;
}

// The map would otherwise notify a destroyed object when it is deleted later.
DensityMapFilterLua::~DensityMapFilterLua()
{
    if (filter.densityMap != nullptr)
        filter.densityMap->removeDeletedListener(this);
}

// Clearing the pointer also keeps the destructor and the next assign from calling into the deleted
// map.
void DensityMapFilterLua::onDensityMapDeleted(DensityMap*)
{
    filter.densityMap = nullptr;
}

// Keeps the rule that this object is registered with exactly the map the filter points to. The old
// map must be released before the copy overwrites its pointer.
void DensityMapFilterLua::assign(const DensityMapFilter& newFilter, uint32_t newChannelOffset)
{
    if (filter.densityMap != nullptr)
        filter.densityMap->removeDeletedListener(this);
    filter = newFilter;
    if (filter.densityMap != nullptr)
        filter.densityMap->addDeletedListener(this);
    channelOffset = newChannelOffset;
}

// On failure it returns false and leaves the previous filter untouched, as assign is reached only
// after the checks have passed.
bool DensityMapFilterLua::resetDensityMapAndChannels(const Value& source, const Value& firstChannel,
                                                     const Value& numChannels)
{
    using namespace DensityMapScriptSource;
    if (source.m_type == Value::ClassType) {
        const ScriptClassObject* instance = source.instance;
        // The class name is what justifies the cast further down, so it is compared before the
        // object pointer is used.
        if (instance == nullptr || instance->className == nullptr ||
            strcmp(instance->className, DensityMapModifierLua::ClassName) != 0) {
            reportError(Prefix, "Error: Supplied object to DensityMapFilter is not a DensityMapModifier.\n");
            return false;
        }
        if (instance->object == nullptr) {
            reportError(Prefix, "Error: Supplied object to DensityMapFilter is NULL.\n");
            return false;
        }
        const auto* modifier = static_cast<const DensityMapModifierLua*>(instance->object);
        // A modifier brings its own channels, so firstChannel and numChannels are ignored on this
        // path.
        assign(modifier->defaultFilter, modifier->channelOffset);
        return true;
    }
    uint32_t id = 0;
    if (!readChannel(source, id)) {
        reportError(Prefix, "Error: Invalid object parameter in DensityMapFilter.\n");
        return false;
    }
    const Source found = find(id);
    if (found.kind == Missing) {
        reportError(Prefix, "Error: DensityMapFilter with invalid entity id %u.\n", id);
        return false;
    }
    if (found.kind == OtherEntity) {
        reportError(Prefix, "Error: DensityMapFilter has invalid entity '%s'.\n", found.entity->getName());
        return false;
    }
    uint32_t first = 0;
    uint32_t number = 0;
    readChannelRange(Prefix, found, firstChannel, numChannels, first, number);
    DensityMapFilter next;
    next.densityMap = found.map;
    // A type index of -1 means the layer is not tied to one type, so types are not compared. An
    // index of 3 makes the filter accept only type 3.
    if (found.kind == DetailLayer && found.typeIndex != -1) {
        next.typeCompareMode = DensityMapFilter::TypeCompareEqual;
        next.typeIndex = uint32_t(found.typeIndex);
    } else {
        next.typeCompareMode = DensityMapFilter::TypeCompareAlways;
        next.typeIndex = 0;
    }
    // The script counts channels from the start of its source, the filter from the start of the
    // map: offset 4 and first channel 2 give 6.
    next.firstChannel = found.channelOffset + first;
    next.numChannels = number;
    assign(next, found.channelOffset);
    return true;
}

// An unknown word is reported and leaves the current mode in force, unlike the value compare
// below, which falls back to accepting every value.
void DensityMapFilterLua::setTypeIndexCompareMode(const char* word)
{
    uint32_t mode = 0;
    if (!DensityMapScriptWords::find(DensityMapScriptWords::TypeCompareMode, word, mode)) {
        DensityMapScriptSource::reportError(Prefix, "DensityMapFilter: invalid type compare mode '%s'.\n",
                                            shown(word));
        return;
    }
    filter.typeCompareMode = mode;
}

// Reduces each mode to a range with both ends included: equal to 5 becomes 5 to 5, greater than 5
// becomes 6 to 0x7fffffff.
void DensityMapFilterLua::setValueCompareParams(const char* word, int32_t value1, const Value& value2,
                                                const Value& mustHaveBits, const Value& mustNotHaveBits)
{
    using namespace DensityMapScriptWords;
    uint32_t mode = ValueAlways;
    if (!find(ValueCompareMode, word, mode)) {
        DensityMapScriptSource::reportError(Prefix, "DensityMapFilter: invalid value compare mode '%s'.\n",
                                            shown(word));
        mode = ValueAlways;
    }
    switch (mode) {
    case ValueGreater:
        // Saturates: no value lies above the largest one anyway.
        filter.minValue = value1 < INT32_MAX ? value1 + 1 : INT32_MAX;
        filter.maxValue = 0x7fffffff;
        break;
    case ValueBetween: {
        // Starts at the largest value, so that the range is open upwards unless value2 supplies a
        // bound.
        uint32_t upper = 0x7fffffff;
        DensityMapScriptSource::readChannel(value2, upper);
        filter.minValue = value1;
        filter.maxValue = int32_t(upper);
        break;
    }
    case ValueEqual:
        filter.minValue = value1;
        filter.maxValue = value1;
        break;
    default:
        filter.minValue = 0;
        filter.maxValue = 0x7fffffff;
        break;
    }
    // A mask that cannot be read becomes 0 and demands nothing, so each call also drops the masks
    // of the call before.
    uint32_t bits = 0;
    filter.mustHaveBits = DensityMapScriptSource::readChannel(mustHaveBits, bits) ? bits : 0;
    bits = 0;
    filter.mustNotHaveBits = DensityMapScriptSource::readChannel(mustNotHaveBits, bits) ? bits : 0;
}
