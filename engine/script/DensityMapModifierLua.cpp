/*
 * Runs one operation at a time on a channel range of a density map for scripts. A reset binds the
 * object to a map and derives the default filter, written type and rounding mode; setters then
 * change the area and the modes. An execute method that takes filters sorts them through
 * collectFilters, turns the stored area into a scan with makeScan and hands both to
 * DensityMapModifier. The area is kept as fractions of the map, so world coordinates are converted
 * on the way in and out. The map is a raw pointer, so the object listens for its deletion.
 */
#include "engine/script/DensityMapModifierLua.h"

#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptClassObject.h"
#include "engine/densitymap/DensityMapModifier.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/DensityMapFilterLua.h"
#include "engine/script/DensityMapScriptSource.h"
#include "engine/script/DensityMapScriptWords.h"
#include "engine/script/WorldScriptUtil.h"
#include "engine/terrain/DensityMapUtil.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <cstring>

namespace
{
constexpr const char* Prefix = DensityMapModifierLua::ClassName;

// A missing word is shown as empty text, because a null pointer must not reach %s.
const char* shown(const char* word)
{
    return word != nullptr ? word : "";
}

void reportNoTerrain()
{
    DensityMapScriptSource::reportError(
        Prefix, "DensityMapModifier: can't translate from world coords without a terrain object.\n");
}

// A filter argument: the object of a live DensityMapFilter instance, else null.
const DensityMapFilterLua* filterObject(const Value& value)
{
    // The class name is what makes the cast below valid. The null tests run first, since strcmp
    // needs a string.
    if (value.m_type != Value::ClassType || value.instance == nullptr || value.instance->object == nullptr ||
        value.instance->className == nullptr || strcmp(value.instance->className, DensityMapFilterLua::ClassName) != 0)
        return nullptr;
    return static_cast<const DensityMapFilterLua*>(value.instance->object);
}

void reportCollectFailure(const char* format, const char* name)
{
    LogManager::getInstance().printError(format, name);
    if (LuaScriptSystem* scripts = LuaScriptSystem::getInstance())
        scripts->printCallstack(name);
}

// Fills the slots from 0 in list order; the count an execute method returns has to equal the
// length of its list.
void setResults(MethodInvocation& invocation, std::initializer_list<int32_t> results)
{
    int32_t i = 0;
    for (int32_t result : results)
        invocation.ret[i++].setInt(result);
}
} // namespace

DensityMapModifierLua::DensityMapModifierLua()
{
    defaultFilter.typeCompareMode = DensityMapFilter::TypeCompareAlways;
}

DensityMapModifierLua::~DensityMapModifierLua()
{
    // The map holds a pointer to this object, which must leave the list before it dies. After the
    // map's own end the member is null and there is nothing to leave.
    if (densityMap != nullptr)
        densityMap->removeDeletedListener(this);
}

void DensityMapModifierLua::onDensityMapDeleted(DensityMap*)
{
    densityMap = nullptr;
    // The default filter names the same map and has to lose it too, or an execute without a
    // supplied filter would use a dead map.
    defaultFilter.densityMap = nullptr;
}

bool DensityMapModifierLua::resetDensityMapAndChannels(const Value& entityId, const Value& firstValue,
                                                       const Value& numValue)
{
    using namespace DensityMapScriptSource;
    uint32_t id = 0;
    readChannel(entityId, id);
    const Source found = find(id);
    // Both refusals return before the first member is written, which is what leaves the object
    // unchanged.
    if (found.kind == Missing) {
        reportError(Prefix, "DensityMapModifier: invalid entity id %u.\n", id);
        return false;
    }
    if (found.kind == OtherEntity) {
        reportError(Prefix, "DensityMapModifier: invalid entity type %u.\n", id);
        return false;
    }
    uint32_t first = 0;
    uint32_t number = 0;
    readChannelRange(Prefix, found, firstValue, numValue, first, number);

    const bool layer = found.kind == DetailLayer;
    // A detail layer of type 3 gives a default filter that accepts type 3 alone, and type 3 is
    // what gets written. A layer index of -1 means no type test: the filter accepts each type, and
    // newTypeIndex becomes -1, the value of the keep mode. A bit-vector map has no layer type and
    // uses 0.
    const int32_t t = layer ? found.typeIndex : 0;
    DensityMapFilter filter;
    filter.densityMap = found.map;
    if (layer && t != -1) {
        filter.typeCompareMode = DensityMapFilter::TypeCompareEqual;
        filter.typeIndex = uint32_t(t);
    } else {
        filter.typeCompareMode = DensityMapFilter::TypeCompareAlways;
        filter.typeIndex = 0;
    }
    // Scripts count channels from the layer's own start: offset 4 and first channel 2 give map
    // channel 6.
    filter.firstChannel = found.channelOffset + first;
    filter.numChannels = number;

    // Leaving before joining keeps one registration even when the new map is the old one.
    if (densityMap != nullptr)
        densityMap->removeDeletedListener(this);
    densityMap = found.map;
    densityMap->addDeletedListener(this);
    defaultFilter = filter;
    // A reset also discards the rounding mode, type mode and shift set earlier.
    polygonRoundingMode = densityMap->getPolygonRoundingMode();
    newTypeIndex = t;
    layerTypeIndex = uint32_t(t);
    returnValueShift = 0;
    firstChannel = filter.firstChannel;
    numChannels = number;
    channelOffset = found.channelOffset;
    // With 0 for a bit-vector map, getTerrain finds nothing and world coordinates are refused.
    terrainLayerId = layer ? id : 0;
    return true;
}

const BaseTerrain* DensityMapModifierLua::getTerrain() const
{
    if (terrainLayerId == 0)
        return nullptr;
    Entity* entity = EntityManager::getInstance().findEntity(terrainLayerId);
    if (entity == nullptr || !entity->isOfClass(EntityClassId::TerrainDetailTransform))
        return nullptr;
    const auto* layer = dynamic_cast<const TerrainDetailTransformGroup*>(entity);
    if (layer == nullptr || layer->getTerrain() == nullptr)
        return nullptr;
    return &layer->getTerrain()->getTerrain();
}

bool DensityMapModifierLua::setParallelogramWorldCoords(float startX, float startZ, float widthX, float widthZ,
                                                        float heightX, float heightZ, const char* layout)
{
    const BaseTerrain* terrain = getTerrain();
    if (terrain == nullptr) {
        reportNoTerrain();
        return false;
    }
    // Points become vectors in place before the conversion: with the width corner given as a
    // point, start x 10 and corner x 30 leave a width of 20. The start is then converted as a
    // position and the two sides as vectors.
    DensityMapScriptSource::cornersToVectors(layout, startX, startZ, widthX, widthZ, heightX, heightZ);
    DensityMapParallelogram& p = parallelogram;
    DensityMapUtil::worldToUV(terrain, &p.startX, &p.startY, startX, startZ);
    DensityMapUtil::worldVectorToUV(terrain, &p.widthX, &p.widthY, widthX, widthZ);
    DensityMapUtil::worldVectorToUV(terrain, &p.heightX, &p.heightY, heightX, heightZ);
    return true;
}

bool DensityMapModifierLua::getParallelogramWorldCoords(float out[6])
{
    const BaseTerrain* terrain = getTerrain();
    if (terrain == nullptr) {
        reportNoTerrain();
        return false;
    }
    const DensityMapParallelogram& p = parallelogram;
    DensityMapUtil::uvToWorld(terrain, &out[0], &out[1], p.startX, p.startY);
    DensityMapUtil::uvVectorToWorld(terrain, &out[2], &out[3], p.widthX, p.widthY);
    DensityMapUtil::uvVectorToWorld(terrain, &out[4], &out[5], p.heightX, p.heightY);
    return true;
}

void DensityMapModifierLua::setPolygonRoundingMode(const char* word)
{
    LogManager& log = LogManager::getInstance();
    // In vertex mode each word is refused with a warning, even a known one, and the mode stays.
    if (polygonRoundingMode == DensityMap::RoundingVertexOperations) {
        log.printWarning("DensityMapModifier: density map is configured for vertex operations; no rounding type "
                         "options are available.\n");
        log.printInfo("DensityMapModifier: vertex operations always use round-to-nearest mode.\n");
        DensityMapScriptSource::reportCallerSite(Prefix, true);
        return;
    }
    uint32_t mode = 0;
    if (!DensityMapScriptWords::find(DensityMapScriptWords::PolygonRoundingMode, word, mode)) {
        DensityMapScriptSource::reportError(Prefix, "DensityMapModifier: invalid polygon rounding mode '%s'.\n",
                                            shown(word));
        return;
    }
    polygonRoundingMode = mode;
}

void DensityMapModifierLua::setNewTypeIndexMode(const char* word)
{
    using namespace DensityMapScriptWords;
    uint32_t mode = 0;
    if (!find(NewTypeIndexMode, word, mode)) {
        DensityMapScriptSource::reportError(Prefix, "DensityMapModifier: invalid new type index mode '%s'.\n",
                                            shown(word));
        return;
    }
    // With a layer type of 3, update stores 3, keep stores -1 and any other mode 0. layerTypeIndex
    // holds on to the layer's type, so update works again after the other modes; a layer index of
    // -1 survives the trip through unsigned and back.
    if (mode == NewTypeUpdate)
        newTypeIndex = int32_t(layerTypeIndex);
    else if (mode == NewTypeKeep)
        newTypeIndex = -1;
    else
        newTypeIndex = 0;
}

bool DensityMapModifierLua::collectFilters(const MethodInvocation& invocation, int32_t first, const char* name,
                                           const DensityMapFilter*& mainFilter, const DensityMapFilter*& mask,
                                           const DensityMapFilter*& mask2) const
{
    constexpr const char* NotAFilter = "Error: Supplied object to '%s' is not a valid DensityMapFilter.\n";
    // The results point into the script's filter objects or at this object's default filter, so a
    // caller that needs them after the call has to copy the filters.
    mainFilter = nullptr;
    mask = nullptr;
    mask2 = nullptr;
    const int32_t end = first + 3 < MethodInvocation::MaxArgs ? first + 3 : MethodInvocation::MaxArgs;
    // The first pass looks for the main filter alone, because it may stand behind a mask: given A
    // on another map and then B on the target range, B is main and A becomes the mask. The first
    // empty slot ends the list.
    for (int32_t i = first; i < end; ++i) {
        const Value& value = invocation.arg[i];
        if (value.m_type == Value::VoidType)
            break;
        const DensityMapFilterLua* object = filterObject(value);
        if (object == nullptr) {
            reportCollectFailure(NotAFilter, name);
            return false;
        }
        const DensityMapFilter& f = object->filter;
        // Without the null test, a filter and a modifier that have both lost their map could
        // match.
        if (f.densityMap != nullptr && f.densityMap == densityMap && f.firstChannel == firstChannel &&
            f.numChannels == numChannels) {
            mainFilter = &f;
            break;
        }
    }
    if (mainFilter == nullptr)
        mainFilter = &defaultFilter;
    // The second pass hands the other filters to the masks. It checks the arguments again, since
    // the first pass stopped at its match and may not have seen the later ones. With no main
    // filter among them, a third distinct filter finds no slot and is refused.
    for (int32_t i = first; i < end; ++i) {
        const Value& value = invocation.arg[i];
        if (value.m_type == Value::VoidType)
            break;
        const DensityMapFilterLua* object = filterObject(value);
        if (object == nullptr) {
            reportCollectFailure(NotAFilter, name);
            return false;
        }
        const DensityMapFilter* f = &object->filter;
        // Compared by address: the same object given twice counts once, while two objects with
        // equal settings take two slots.
        if (f == mainFilter || f == mask || f == mask2)
            continue;
        if (mask == nullptr) {
            mask = f;
        } else if (mask2 == nullptr) {
            mask2 = f;
        } else {
            reportCollectFailure("Error: Filter setup for '%s' is too complex.\n", name);
            return false;
        }
    }
    return true;
}

DensityMapParallelogramScan DensityMapModifierLua::makeScan() const
{
    DensityMapParallelogramScan scan;
    if (densityMap == nullptr)
        return scan;
    const uint32_t width = densityMap->getWidth();
    const uint32_t height = densityMap->getHeight();
    const auto w = float(width);
    const auto h = float(height);
    const DensityMapParallelogram& p = parallelogram;
    // Fractions become texels: a start of 0.25 on a map 1024 wide is column 256.
    DensityMapParallelogram::initScan(scan, width, height, polygonRoundingMode, p.startX * w, p.startY * h,
                                      p.widthX * w, p.widthY * h, p.heightX * w, p.heightY * h);
    return scan;
}

int32_t DensityMapModifierLua::executeGet(MethodInvocation& invocation) const
{
    const DensityMapFilter* filter = nullptr;
    const DensityMapFilter* mask = nullptr;
    const DensityMapFilter* mask2 = nullptr;
    if (!collectFilters(invocation, 0, "DensityMapModifier:executeGet", filter, mask, mask2))
        return 0;
    DensityMapParallelogramScan scan = makeScan();
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    const uint32_t sum =
        DensityMapModifier::executeGet(scan, filter, mask, mask2, returnValueShift, &numPixels, &numPassedPixels);
    setResults(invocation, {int32_t(sum), int32_t(numPassedPixels), int32_t(numPixels)});
    return 3;
}

int32_t DensityMapModifierLua::executeSet(MethodInvocation& invocation) const
{
    uint32_t value = 0;
    DensityMapScriptSource::readChannel(invocation.arg[0], value);
    const DensityMapFilter* filter = nullptr;
    const DensityMapFilter* mask = nullptr;
    const DensityMapFilter* mask2 = nullptr;
    if (!collectFilters(invocation, 1, "DensityMapModifier:executeSet", filter, mask, mask2))
        return 0;
    DensityMapParallelogramScan scan = makeScan();
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    const uint32_t sum = DensityMapModifier::executeSet(scan, filter, mask, mask2, value, newTypeIndex,
                                                        returnValueShift, &numPixels, &numPassedPixels);
    setResults(invocation, {int32_t(sum), int32_t(numPassedPixels), int32_t(numPixels)});
    return 3;
}

int32_t DensityMapModifierLua::executeAdd(MethodInvocation& invocation) const
{
    // The delta is read signed, as it may lower the stored values; the net change is reported
    // between passed and pixels.
    const int32_t delta = WorldScriptUtil::readInt(invocation.arg[0], 0);
    const DensityMapFilter* filter = nullptr;
    const DensityMapFilter* mask = nullptr;
    const DensityMapFilter* mask2 = nullptr;
    if (!collectFilters(invocation, 1, "DensityMapModifier:executeAdd", filter, mask, mask2))
        return 0;
    DensityMapParallelogramScan scan = makeScan();
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    int32_t netChange = 0;
    const uint32_t sum = DensityMapModifier::executeAdd(scan, filter, mask, mask2, delta, newTypeIndex,
                                                        returnValueShift, &numPixels, &numPassedPixels, &netChange);
    setResults(invocation, {int32_t(sum), int32_t(numPassedPixels), netChange, int32_t(numPixels)});
    return 4;
}

int32_t DensityMapModifierLua::executeSetType(MethodInvocation& invocation) const
{
    const DensityMapFilter* filter = nullptr;
    const DensityMapFilter* mask = nullptr;
    const DensityMapFilter* mask2 = nullptr;
    if (!collectFilters(invocation, 0, "DensityMapModifier:executeSetType", filter, mask, mask2))
        return 0;
    DensityMapParallelogramScan scan = makeScan();
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    DensityMapModifier::executeSetType(scan, filter, mask, mask2, newTypeIndex, &numPixels, &numPassedPixels);
    setResults(invocation, {int32_t(numPassedPixels), int32_t(numPixels)});
    return 2;
}

uint32_t DensityMapModifierLua::executeGetArea() const
{
    DensityMapParallelogramScan scan = makeScan();
    uint32_t count = 0;
    for (uint32_t row = scan.firstRow; row < scan.endRow; ++row) {
        DensityMapParallelogram::getRowRange(scan, row);
        // Ranges are half open: rows covering 2 to 6 and 3 to 5 count 4 + 2 = 6. An empty row is
        // skipped, because the unsigned difference could wrap.
        if (scan.rowEndColumn > scan.rowFirstColumn)
            count += scan.rowEndColumn - scan.rowFirstColumn;
    }
    return count;
}
