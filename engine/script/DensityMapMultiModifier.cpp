/*
 * Queues set and add operations from several modifiers and runs those on the same map in one
 * dispatch. addExecute copies a modifier's settings into an entry for its map, and the entries are
 * grouped by terrain. execute sorts an entry's operations into lists by type index, keeps the
 * lists until the entry changes, dispatches them over the entry's scan and adds up the counters.
 * The update methods replace the scans alone, so a queue can run again on another area. Maps are
 * raw pointers watched for deletion.
 */
#include "engine/script/DensityMapMultiModifier.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"
#include "base/scripting/lua/MethodInvocation.h"
#include "base/scripting/lua/ScriptClassObject.h"
#include "engine/entity/EntityManager.h"
#include "engine/script/DensityMapModifierLua.h"
#include "engine/script/DensityMapScriptSource.h"
#include "engine/script/WorldScriptUtil.h"
#include "engine/terrain/DensityMapUtil.h"
#include "engine/terrain/TerrainDetailTransformGroup.h"
#include "engine/terrain/TerrainTransformGroup.h"

#include <algorithm>
#include <cstring>

namespace
{
// A shift by 32 is undefined, so full width is a case of its own; 4 channels give 15 and 0 give 0.
uint32_t lowMask(uint32_t n)
{
    return n >= 32 ? 0xffffffffu : (1u << n) - 1;
}

// Takes fractions of the map and scales them by its size, with the entry's own rounding mode. The
// target must not be null.
void scanOf(DensityMapMultiModifierEntry& entry, float startX, float startY, float widthX, float widthY,
            float heightX, float heightY)
{
    const uint32_t width = entry.densityMap->getWidth();
    const uint32_t height = entry.densityMap->getHeight();
    const auto w = float(width);
    const auto h = float(height);
    entry.scan = DensityMapParallelogramScan();
    DensityMapParallelogram::initScan(entry.scan, width, height, entry.polygonRoundingMode, startX * w, startY * h,
                                      widthX * w, widthY * h, heightX * w, heightY * h);
}

const BaseTerrain* terrainOfLayer(uint32_t layerId)
{
    if (layerId == 0)
        return nullptr;
    Entity* entity = EntityManager::getInstance().findEntity(layerId);
    if (entity == nullptr || !entity->isOfClass(EntityClassId::TerrainDetailTransform))
        return nullptr;
    const auto* layer = dynamic_cast<const TerrainDetailTransformGroup*>(entity);
    if (layer == nullptr || layer->getTerrain() == nullptr)
        return nullptr;
    return &layer->getTerrain()->getTerrain();
}

// The lists outlive a run, so without this a second execute would start from the counters of the
// first.
void resetCounters(DensityMapMultiOperationList* lists, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) {
        for (DensityMapMultiOperation& op : lists[k]) {
            op.sum = 0;
            op.numPixels = 0;
            op.numPassedPixels = 0;
            op.netChange = 0;
            op.filter.changed = 0;
            op.filter.typeChanged = 0;
            op.filter.changedTypesMask = 0;
        }
    }
}
} // namespace

DensityMapMultiModifier::~DensityMapMultiModifier()
{
    clear();
}

void DensityMapMultiModifier::clear()
{
    for (DensityMap* map : m_watched)
        map->removeDeletedListener(this);
    m_watched.clear();
    m_groups.clear();
}

void DensityMapMultiModifier::watch(DensityMap* map)
{
    // A map can be target or mask of several entries but is joined once, to match the single
    // removal in clear.
    if (std::find(m_watched.begin(), m_watched.end(), map) != m_watched.end())
        return;
    map->addDeletedListener(this);
    m_watched.push_back(map);
}

void DensityMapMultiModifier::onDensityMapDeleted(DensityMap* map)
{
    // An entry that loses its target or a mask fails from now on; its operations' filters
    // may point at the lost map, so none of them runs again.
    for (DensityMapMultiModifierGroup& group : m_groups) {
        for (DensityMapMultiModifierEntry& entry : group.entries) {
            if (entry.densityMap == map || entry.maskMap == map || entry.mask2Map == map) {
                // The entry stays in its group with no target and no lists; execute still
                // dispatches it, and the update methods pass it over.
                entry.densityMap = nullptr;
                entry.maskMap = nullptr;
                entry.mask2Map = nullptr;
                entry.chunkedTypeLists.reset();
                entry.bitVectorTypeLists.reset();
                entry.numTypeLists = 0;
                entry.operations.clear();
            }
        }
    }
    map->removeDeletedListener(this);
    m_watched.erase(std::remove(m_watched.begin(), m_watched.end(), map), m_watched.end());
}

// Slot 0 holds the value or delta, slot 1 the modifier, and the filters start at slot 2. The
// checks return before the queue is touched. What is queued is a copy of the modifier's settings,
// so changing the modifier or its filters afterwards has no effect on it.
bool DensityMapMultiModifier::addExecute(int32_t delta, uint32_t value, const char* name,
                                         const MethodInvocation& invocation)
{
    const Value& argument = invocation.arg[1];
    if (argument.m_type != Value::ClassType || argument.instance == nullptr || argument.instance->object == nullptr ||
        argument.instance->className == nullptr ||
        strcmp(argument.instance->className, DensityMapModifierLua::ClassName) != 0) {
        LogManager::getInstance().printError("Error: Supplied object to '%s' is not a valid DensityMapModifier.\n",
                                             name);
        if (LuaScriptSystem* scripts = LuaScriptSystem::getInstance())
            scripts->printCallstack(name);
        return false;
    }
    const auto* modifier = static_cast<const DensityMapModifierLua*>(argument.instance->object);
    const DensityMapFilter* filter = nullptr;
    const DensityMapFilter* mask = nullptr;
    const DensityMapFilter* mask2 = nullptr;
    if (!modifier->collectFilters(invocation, 2, name, filter, mask, mask2))
        return false;
    DensityMap* map = modifier->densityMap;
    if (map == nullptr) {
        LogManager::getInstance().printError("DensityMapModifier: filter has NULL density map.\n");
        return false;
    }

    const BaseTerrain* terrain = modifier->getTerrain();
    // Modifiers without a terrain share the group with the null key. The layer id is kept beside
    // the pointer so that the terrain can be found again later.
    auto group = std::find_if(m_groups.begin(), m_groups.end(),
                              [&](const DensityMapMultiModifierGroup& g) { return g.terrain == terrain; });
    if (group == m_groups.end()) {
        m_groups.emplace_back();
        group = m_groups.end() - 1;
        group->terrain = terrain;
        group->terrainLayerId = modifier->terrainLayerId;
    }
    // A group has one entry per map, and the first modifier sets its area and rounding; later ones
    // for that map add just their operation and mask maps.
    auto entry = std::find_if(group->entries.begin(), group->entries.end(),
                              [&](const DensityMapMultiModifierEntry& e) { return e.densityMap == map; });
    if (entry != group->entries.end()) {
        // The lists were built without the operation about to be added, so they are dropped and
        // rebuilt by the next execute.
        entry->chunkedTypeLists.reset();
        entry->bitVectorTypeLists.reset();
        entry->numTypeLists = 0;
    } else {
        group->entries.emplace_back();
        entry = group->entries.end() - 1;
        entry->densityMap = map;
        entry->polygonRoundingMode = modifier->polygonRoundingMode;
        const DensityMapParallelogram& p = modifier->parallelogram;
        scanOf(*entry, p.startX, p.startY, p.widthX, p.widthY, p.heightX, p.heightY);
        watch(map);
    }

    DensityMapMultiModifierOperation op;
    op.value = value;
    op.delta = delta;
    op.newTypeIndex = modifier->newTypeIndex;
    op.returnValueShift = modifier->returnValueShift;
    op.filter = clipChannelsToMap(*filter);
    // A mask on the target map needs no slot. Other maps share two slots across the operations of
    // the entry: if earlier masks used maps A and B, a mask on C is dropped with a warning and the
    // operation is still queued without it.
    for (auto [given, slot] : {std::pair{mask, &op.mask}, std::pair{mask2, &op.mask2}}) {
        if (given == nullptr || given->densityMap == nullptr)
            continue;
        DensityMap* m = given->densityMap;
        if (m != map) {
            if (entry->maskMap == nullptr || entry->maskMap == m) {
                entry->maskMap = m;
            } else if (entry->mask2Map == nullptr || entry->mask2Map == m) {
                entry->mask2Map = m;
            } else {
                LogManager::getInstance().printWarning(
                    "Warning: Setting too many different density maps as filters in '%s'. Additional filter is "
                    "ignored.\n",
                    name);
                continue;
            }
            watch(m);
        }
        *slot = clipChannelsToMap(*given);
    }
    entry->operations.push_back(op);
    return true;
}

void DensityMapMultiModifier::addExecuteSet(const MethodInvocation& invocation)
{
    uint32_t value = 0;
    DensityMapScriptSource::readChannel(invocation.arg[0], value);
    addExecute(0, value, "DensityMapMultiModifier:addExecuteSet", invocation);
}

void DensityMapMultiModifier::addExecuteAdd(const MethodInvocation& invocation)
{
    const int32_t delta = WorldScriptUtil::readInt(invocation.arg[0], 0);
    // Adding 0 would change nothing, so it is not queued, and the modifier argument is not
    // checked.
    if (delta == 0)
        return;
    addExecute(delta, 0, "DensityMapMultiModifier:addExecuteAdd", invocation);
}

int32_t DensityMapMultiModifier::execute(MethodInvocation& invocation)
{
    const Value& flag = invocation.arg[0];
    const bool clearFlag = flag.m_type == Value::BoolType ? flag.b != 0 : WorldScriptUtil::readInt(flag, 0) != 0;
    const Totals totals = execute(clearFlag);
    invocation.ret[0].setInt(totals.sum);
    invocation.ret[1].setInt(totals.numPassedPixels);
    invocation.ret[2].setInt(totals.numPixels);
    invocation.ret[3].setInt(totals.maxPixels);
    return 4;
}

// Makes one list for each type index up to the highest one tested, plus one more. If that highest
// index is 3, count is 5: lists 0 to 3, and list 4 for the types from 4 up, which no operation
// tells apart.
std::unique_ptr<DensityMapMultiOperationList[]> DensityMapMultiModifier::buildTypeLists(
    DensityMapMultiModifierEntry& entry)
{
    const DensityMap* map = entry.densityMap;
    // Held in 64 bits, as are the counts below, so that adding 2 to 0xffffffff does not wrap.
    const uint64_t typeIndexMask = lowMask(map->getNumTypeIndexChannels());
    uint64_t count = 2;
    for (const DensityMapMultiModifierOperation& op : entry.operations) {
        if (op.filter.typeCompareMode != DensityMapFilter::TypeCompareAlways)
            count = std::max(count, uint64_t(op.filter.typeIndex) + 2);
    }
    // No texel has a type above the mask, so more lists would only be unreachable.
    count = std::min(count, typeIndexMask + 2);
    entry.numTypeLists = uint32_t(count);
    auto lists = std::make_unique<DensityMapMultiOperationList[]>(size_t(count));
    for (const DensityMapMultiModifierOperation& op : entry.operations) {
        DensityMapMultiOperation copy;
        copy.delta = op.delta;
        copy.newTypeIndex = op.newTypeIndex;
        copy.returnValueShift = op.returnValueShift;
        copy.filter = makeFilterState(op.filter);
        copy.value = op.value & copy.filter.channelMask;
        // -1 means keep the type and must not be masked, or with a mask of 15 it would become type
        // 15.
        if (copy.newTypeIndex != -1)
            copy.newTypeIndex = int32_t(uint32_t(copy.newTypeIndex) & copy.filter.typeIndexMask);
        copy.mask = op.mask;
        copy.mask2 = op.mask2;
        const uint32_t mode = op.filter.typeCompareMode;
        const uint64_t t = op.filter.typeIndex;
        for (uint64_t k = 0; k < count; ++k) {
            // With five lists, an equal test on 3 joins list 3, the opposite test joins the other
            // four, and an operation without a type test joins all five. Each copy has counters of
            // its own, which execute adds up.
            const bool joins = mode == DensityMapFilter::TypeCompareAlways ||
                               (mode == DensityMapFilter::TypeCompareEqual ? k == t : k != t);
            if (joins)
                lists[k].push_back(copy);
        }
    }
    return lists;
}

DensityMapMultiModifier::Totals DensityMapMultiModifier::execute(bool clearFlag)
{
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t d = 0;
    for (DensityMapMultiModifierGroup& group : m_groups) {
        for (DensityMapMultiModifierEntry& entry : group.entries) {
            uint32_t ok = 0;
            std::unique_ptr<DensityMapMultiOperationList[]>* used = nullptr;
            DensityMap* map = entry.densityMap;
            if (map == nullptr) {
                // A lost target is dispatched as well; the cast merely gives the null store a
                // type.
                ok = executeDispatch(nullptr, static_cast<ChunkedBitSquare*>(nullptr), entry.scan, 0, nullptr,
                                     nullptr, nullptr);
            } else {
                // The pointer leads to the entry's own cache, so lists built here stay for the
                // next run. Which of the two caches is used depends on whether the map has a
                // store.
                used = map->getStore() != nullptr ? &entry.chunkedTypeLists : &entry.bitVectorTypeLists;
                if (*used == nullptr)
                    *used = buildTypeLists(entry);
                resetCounters(used->get(), entry.numTypeLists);
                if (map->getStore() != nullptr)
                    ok = executeDispatch(map, map->getStore(), entry.scan, entry.numTypeLists, used->get(),
                                         entry.maskMap, entry.mask2Map);
                else
                    ok = executeDispatch(map, map->getBitVector(), entry.scan, entry.numTypeLists, used->get(),
                                         entry.maskMap, entry.mask2Map);
            }
            uint32_t v = 0;
            // An entry without a target has numTypeLists 0, so used is not followed while null. A
            // failed dispatch adds nothing to the totals.
            if (ok != 0 && entry.numTypeLists != 0) {
                const DensityMapMultiOperationList* lists = used->get();
                for (uint32_t k = 0; k < entry.numTypeLists; ++k) {
                    for (const DensityMapMultiOperation& op : lists[k]) {
                        a += op.sum;
                        b += op.numPassedPixels;
                    }
                    // Pixels are taken from one operation and not added up, since the operations
                    // of an entry share one scan. Two entries with 100 and 400 pixels give a total
                    // of 500 and a maximum of 400.
                    if (!lists[k].empty())
                        v = lists[k].back().numPixels;
                }
            }
            c += v;
            d = std::max(d, v);
            if (clearFlag && used != nullptr)
                used->reset();
        }
    }
    // Has to wait until the loops are done, as it destroys the groups they walk.
    if (clearFlag)
        clear();
    return Totals{int32_t(a), int32_t(b), int32_t(c), int32_t(d)};
}

void DensityMapMultiModifier::updateParallelogramWorldCoords(float startX, float startZ, float widthX, float widthZ,
                                                             float heightX, float heightZ, const char* layout)
{
    // Done once before the loops, because it changes the arguments in place; converting again
    // would subtract the start twice.
    DensityMapScriptSource::cornersToVectors(layout, startX, startZ, widthX, widthZ, heightX, heightZ);
    for (DensityMapMultiModifierGroup& group : m_groups) {
        if (group.terrain == nullptr)
            continue;
        // group.terrain serves as key and null test; the terrain used is found anew from the layer
        // id. When the layer is gone, the entries keep their earlier area.
        const BaseTerrain* terrain = terrainOfLayer(group.terrainLayerId);
        if (terrain == nullptr)
            continue;
        DensityMapParallelogram p;
        DensityMapUtil::worldToUV(terrain, &p.startX, &p.startY, startX, startZ);
        DensityMapUtil::worldVectorToUV(terrain, &p.widthX, &p.widthY, widthX, widthZ);
        DensityMapUtil::worldVectorToUV(terrain, &p.heightX, &p.heightY, heightX, heightZ);
        for (DensityMapMultiModifierEntry& entry : group.entries)
            if (entry.densityMap != nullptr)
                scanOf(entry, p.startX, p.startY, p.widthX, p.widthY, p.heightX, p.heightY);
    }
}

void DensityMapMultiModifier::updateParallelogramDensityMapCoords(float startX, float startY, float widthX,
                                                                  float widthY, float heightX, float heightY,
                                                                  const char* layout)
{
    DensityMapScriptSource::cornersToVectors(layout, startX, startY, widthX, widthY, heightX, heightY);
    for (DensityMapMultiModifierGroup& group : m_groups) {
        for (DensityMapMultiModifierEntry& entry : group.entries) {
            if (entry.densityMap == nullptr)
                continue;
            const auto w = float(entry.densityMap->getWidth());
            const auto h = float(entry.densityMap->getHeight());
            // Texel positions are divided by each map's own size, which scanOf multiplies back:
            // column 256 is 0.25 on a map 1024 wide and 0.5 on one 512 wide. The same numbers thus
            // cover a different share of each map.
            scanOf(entry, startX / w, startY / h, widthX / w, widthY / h, heightX / w, heightY / h);
        }
    }
}

void DensityMapMultiModifier::updateParallelogramUVCoords(float startX, float startY, float widthX, float widthY,
                                                          float heightX, float heightY, const char* layout)
{
    DensityMapScriptSource::cornersToVectors(layout, startX, startY, widthX, widthY, heightX, heightY);
    // Fractions need no terrain, so groups without one are updated as well.
    for (DensityMapMultiModifierGroup& group : m_groups)
        for (DensityMapMultiModifierEntry& entry : group.entries)
            if (entry.densityMap != nullptr)
                scanOf(entry, startX, startY, widthX, widthY, heightX, heightY);
}
