/*
 * Turns script arguments into density-map sources, channel ranges and area vectors, and writes the
 * matching log lines. find resolves an entity id to a map and its channel window, and
 * readChannelRange then uses that window for defaults and clamping. Defaults and errors go through
 * reportInfo and reportError, which add the caller's site as a second line.
 */
#include "engine/script/DensityMapScriptSource.h"

#include "base/scripting/lua/Value.h"
#include "engine/densitymap/DensityMap.h"
#include "engine/densitymap/DensityMapEntity.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/Entity.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/WorldScriptUtil.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"

#include <cstdarg>
#include <cstring>

namespace DensityMapScriptSource
{
Source find(uint32_t entityId)
{
    Source source;
    Entity* entity = EntityManager::getInstance().findEntity(entityId);
    if (entity == nullptr)
        return source;
    // Set before the class tests, so an early return still tells an existing entity without a
    // usable map from a missing one.
    source.entity = entity;
    source.kind = OtherEntity;
    if (entity->isOfClass(EntityClassId::TerrainDetailTransform)) {
        auto* layer = dynamic_cast<TerrainDetailTransformGroup*>(entity);
        if (layer == nullptr || layer->getDensityMap() == nullptr)
            return source;
        source.kind = DetailLayer;
        source.map = layer->getDensityMap();
        source.channelOffset = layer->getDensityMapChannelOffset();
        source.availableChannels = layer->getNumDensityMapChannels();
        source.typeIndex = layer->getDensityMapTypeIndex();
        return source;
    }
    if (entity->isOfClass(EntityClassId::BitVectorMap)) {
        auto* owner = dynamic_cast<DensityMapEntity*>(entity);
        if (owner == nullptr || owner->getDensityMap() == nullptr)
            return source;
        DensityMap* map = owner->getDensityMap();
        source.kind = BitVectorMap;
        source.map = map;
        // Type index channels come first in the map and are skipped: with 10 channels, 3 of them
        // for the type index, script channel 0 is map channel 3 and 7 are available.
        source.channelOffset = map->getNumTypeIndexChannels();
        const uint32_t n = map->getNumChannels();
        // The comparison keeps the unsigned subtraction from wrapping when the type index uses up
        // the whole map.
        source.availableChannels = n > source.channelOffset ? n - source.channelOffset : 0;
    }
    return source;
}

bool readChannel(const Value& value, uint32_t& out)
{
    switch (value.m_type) {
    case Value::IntType:
    case Value::UIntType:
    case Value::FloatType:
    case Value::DoubleType:
        out = WorldScriptUtil::readMask(value, 0);
        return true;
    default:
        return false;
    }
}

void readChannelRange(const char* className, const Source& source, const Value& firstValue,
                      const Value& numValue, uint32_t& first, uint32_t& number)
{
    if (!readChannel(firstValue, first)) {
        first = 0;
        reportInfo(className, "%s: defaulting first channel to %u\n", className, first);
    }
    if (!readChannel(numValue, number)) {
        // Needs the settled first channel: with 10 available and first 4 the default is 6, and a
        // first channel at or past the end gives 0.
        number = source.availableChannels > first ? source.availableChannels - first : 0;
        reportInfo(className, "%s: defaulting num channels to %u\n", className, number);
    }
    // Given values and defaults alike pass through the clamp, so callers get the range as adjusted
    // to the map.
    DensityMapModifier::clampChannelRange(source.map, first, number, source.channelOffset, className);
}

void reportCallerSite(const char* className, bool info)
{
    LogManager& log = LogManager::getInstance();
    const std::string site = DensityMapModifier::getCallerSite();
    if (info)
        log.printInfo("%s: called from %s\n", className, site.c_str());
    else
        log.printError("%s: called from %s\n", className, site.c_str());
}

void reportError(const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // className is not added to this line; a caller who wants it there puts it in the format, as
    // readChannelRange does.
    LogManager::getInstance().vprintError(format, args);
    va_end(args);
    reportCallerSite(className, false);
}

void reportInfo(const char* className, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogManager::getInstance().vprintInfo(format, args);
    va_end(args);
    reportCallerSite(className, true);
}
// Place 0, the start, is not looked at. With start (10, 20) and layout "ppv", a width corner of
// (15, 20) becomes the vector (5, 0) and the height stays as given; a null layout changes nothing.
void cornersToVectors(const char* layout, float startX, float startY, float& widthX, float& widthY,
                      float& heightX, float& heightY)
{
    const auto isPoint = [layout](size_t index) {
        // The length test comes before the indexing, so a short word is never read past its end.
        return layout != nullptr && strlen(layout) > index && (layout[index] == 'p' || layout[index] == 'P');
    };
    if (isPoint(1)) {
        widthX -= startX;
        widthY -= startY;
    }
    if (isPoint(2)) {
        heightX -= startX;
        heightY -= startY;
    }
}
} // namespace DensityMapScriptSource
