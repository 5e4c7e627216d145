/*
 * Binds a modifier handle to a density map and runs plain reads and writes of parallelograms
 * through it. Binding caches the map's storage pointers and sizes in the handle and registers it
 * as a deletion listener, so that the pointers are dropped when the map goes. The parallelogram
 * calls turn their arguments into a filter that passes every texel and a scan in texel units, then
 * hand both to the execute kernels. A separate helper cuts channel ranges to a map and logs the
 * script location that asked for too much.
 */
#include "engine/densitymap/DensityMapModifier.h"

#include "base/log/LogManager.h"
#include "base/scripting/lua/LuaScriptSystem.h"

DensityMapModifier::~DensityMapModifier()
{
    if (densityMap != nullptr)
        densityMap->removeDeletedListener(this);
}

void DensityMapModifier::setDensityMap(DensityMap* map)
{
    // The old map is left before the new one is joined, so binding the same map again still leaves
    // one registration.
    if (densityMap != nullptr)
        densityMap->removeDeletedListener(this);
    if (map == nullptr) {
        // No map: a handle of no size, which every kernel reads as empty.
        onDensityMapDeleted(nullptr);
        numTypeIndexChannels = width = height = numChannels = 0;
        return;
    }
    // These are copies, taken once: the handle does not follow a later change of the map's storage
    // or size until it is bound again.
    chunkedStorage = map->getStore();
    bitVectorStorage = map->getBitVector();
    numTypeIndexChannels = map->getNumTypeIndexChannels();
    width = map->getWidth();
    height = map->getHeight();
    numChannels = map->getNumChannels();
    densityMap = map;
    map->addDeletedListener(this);
}

// Clearing the map pointer also keeps the destructor and the next setDensityMap from calling into
// a map that is gone. The sizes keep their last values here, which is why unbinding zeroes them
// itself.
void DensityMapModifier::onDensityMapDeleted(DensityMap*)
{
    densityMap = nullptr;
    chunkedStorage = nullptr;
    bitVectorStorage = nullptr;
}

namespace
{
// The value limits and bit tests stay at their defaults, which accept any value of up to 16
// channels, so only the type comparison has to be switched off.
DensityMapFilter unfilteredRange(DensityMap* map, uint32_t firstChannel, uint32_t numChannels)
{
    DensityMapFilter filter;
    filter.densityMap = map;
    filter.typeCompareMode = DensityMapFilter::TypeCompareAlways;
    filter.firstChannel = firstChannel;
    filter.numChannels = numChannels;
    return filter;
}

DensityMapParallelogramScan scanOf(const DensityMapOldOperations& handle, const DensityMapParallelogram& p)
{
    DensityMapParallelogramScan scan;
    // The parallelogram is given in fractions of the map: a startX of 0.5 on a map 1024 wide
    // becomes 512. The two side vectors are scaled the same way, x by width and y by height.
    const auto w = float(handle.width);
    const auto h = float(handle.height);
    DensityMapParallelogram::initScan(scan, handle.width, handle.height, handle.polygonRoundingMode, p.startX * w,
                                      p.startY * h, p.widthX * w, p.widthY * h, p.heightX * w, p.heightY * h);
    return scan;
}
} // namespace

uint32_t DensityMapOldOperations::getParallelogram(const DensityMapParallelogram& parallelogram,
                                                   uint32_t firstChannel, uint32_t numChannels)
{
    const DensityMapFilter filter = unfilteredRange(densityMap, firstChannel, numChannels);
    DensityMapParallelogramScan scan = scanOf(*this, parallelogram);
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    return executeGet(scan, &filter, nullptr, nullptr, 0, &numPixels, &numPassedPixels);
}

uint32_t DensityMapOldOperations::setParallelogram(const DensityMapParallelogram& parallelogram,
                                                   uint32_t firstChannel, uint32_t numChannels, uint32_t value)
{
    const DensityMapFilter filter = unfilteredRange(densityMap, firstChannel, numChannels);
    DensityMapParallelogramScan scan = scanOf(*this, parallelogram);
    uint32_t numPixels = 0;
    uint32_t numPassedPixels = 0;
    return executeSet(scan, &filter, nullptr, nullptr, value, -1, 0, &numPixels, &numPassedPixels);
}

std::string DensityMapModifier::getCallerSite()
{
    LuaScriptSystem* scripts = LuaScriptSystem::getInstance();
    if (scripts == nullptr)
        return "Unknown caller site";
    return scripts->getCallerSite(nullptr);
}

void DensityMapModifier::clampChannelRange(const DensityMap* map, uint32_t& firstChannel, uint32_t& numChannels,
                                           uint32_t channelOffset, const char* callerName)
{
    LogManager& log = LogManager::getInstance();
    // The sums are taken in 64 bits, so that huge arguments cannot wrap around and pass as in
    // range.
    const uint64_t n = map->getNumChannels();
    const uint64_t offset = channelOffset;
    const char* mapName = map->getName().c_str();
    if (offset + firstChannel >= n) {
        log.printError("%s: firstChannel is beyond range for %u-channel DensityMap %s\n", callerName, uint32_t(n),
                       mapName);
        log.printError("%s: firstChannel = %u, numChannels = %u, channelOffset = %u\n", callerName, firstChannel,
                       numChannels, channelOffset);
        log.printError("%s: called from %s\n", callerName, getCallerSite().c_str());
        // The result stays relative to the offset. With 8 channels, offset 4 and firstChannel 6,
        // it becomes 4, the end of the map, and the next test then cuts any nonzero numChannels to
        // 0.
        firstChannel = uint32_t(n > offset ? n - offset : 0);
    }
    if (offset + firstChannel + numChannels > n) {
        log.printError("%s: numChannels is beyond range for %u-channel DensityMap %s\n", callerName, uint32_t(n),
                       mapName);
        log.printError("%s: firstChannel = %u, numChannels = %u, channelOffset = %u\n", callerName, firstChannel,
                       numChannels, channelOffset);
        log.printError("%s: called from %s\n", callerName, getCallerSite().c_str());
        // With 8 channels, offset 4, firstChannel 2 and numChannels 4, the end is 6 and 2 channels
        // remain. An offset past the last channel leaves 0 instead of a wrapped difference.
        const uint64_t end = offset + firstChannel;
        numChannels = uint32_t(n > end ? n - end : 0);
    }
}
