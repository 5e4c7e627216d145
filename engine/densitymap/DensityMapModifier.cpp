#include "engine/densitymap/DensityMapModifier.h"

DensityMapModifier::~DensityMapModifier()
{
    if (densityMap != nullptr)
        densityMap->removeDeletedListener(this);
}

void DensityMapModifier::setDensityMap(DensityMap* map)
{
    if (densityMap != nullptr)
        densityMap->removeDeletedListener(this);
    chunkedStorage = map->getStore();
    bitVectorStorage = map->getBitVector();
    numTypeIndexChannels = map->getNumTypeIndexChannels();
    width = map->getWidth();
    height = map->getHeight();
    numChannels = map->getNumChannels();
    densityMap = map;
    map->addDeletedListener(this);
}

void DensityMapModifier::onDensityMapDeleted(DensityMap*)
{
    densityMap = nullptr;
    chunkedStorage = nullptr;
    bitVectorStorage = nullptr;
}

namespace
{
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
