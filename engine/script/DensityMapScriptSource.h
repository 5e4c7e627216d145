#pragma once

#include "base/log/LogManager.h"

#include <cstdint>

class DensityMap;
class Entity;
struct Value;

// What the density-map filter and modifier objects share: the entities a map may come from,
// the reading of their channel arguments, and their report lines, each error or default
// followed by the "<class>: called from <site>" line.
namespace DensityMapScriptSource
{
enum Kind : uint32_t
{
    Missing = 0,
    DetailLayer = 1,
    BitVectorMap = 2,
    OtherEntity = 3,
};

struct Source
{
    Kind kind = Missing;
    Entity* entity = nullptr;
    DensityMap* map = nullptr;
    // Script channel numbers count from here.
    uint32_t channelOffset = 0;
    // The channels a range starting at the offset may cover.
    uint32_t availableChannels = 0;
    // -1 for none; always -1 for bit-vector maps.
    int32_t typeIndex = -1;
};

// A terrain detail layer (class 8) before a bit-vector map entity (class 41); an entity of
// either class without a map counts as another entity.
Source find(uint32_t entityId);

// A channel argument: an integer as its 32 bits, a float or double truncated into 0 ..
// 2^32 - 1 (NaN gives 0); false for anything else.
bool readChannel(const Value& value, uint32_t& out);

// The first channel and count relative to the offset, defaults logged at info level, then
// cut to the map.
void readChannelRange(const char* className, const Source& source, const Value& firstValue,
                      const Value& numValue, uint32_t& first, uint32_t& number);

// The line, then "<className>: called from <site>\n", at error or info level.
void reportError(const char* className, const char* format, ...) ENGINE_PRINTF_FORMAT(2, 3);
void reportInfo(const char* className, const char* format, ...) ENGINE_PRINTF_FORMAT(2, 3);
void reportCallerSite(const char* className, bool info);

// The area setters' layout word: a 'p' or 'P' at place 1 or 2 gives that corner as a point,
// which becomes a vector from the start.
void cornersToVectors(const char* layout, float startX, float startY, float& widthX, float& widthY,
                      float& heightX, float& heightY);
} // namespace DensityMapScriptSource
