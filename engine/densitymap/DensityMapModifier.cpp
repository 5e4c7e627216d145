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
