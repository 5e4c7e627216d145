// The terrain detail updater's state file: any bytes as the XML text (cycle time, time left,
// cell index and carried cells) loaded into an updater over a small layer, then a few frames,
// which must keep the pass inside the layer's cells.
#include "base/xml/DomXMLFile.h"
#include "tests/support/DetailUpdaterFixture.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static detailupdater::Layer* layer = [] {
        auto* made = new detailupdater::Layer();
        TerrainDetailUpdaterDesc desc;
        desc.numChannels = 3;
        desc.maxValue = 7;
        desc.deltaValue = 1;
        desc.updateCycleTime = 1000.0f;
        made->makeUpdater(desc);
        return made;
    }();
    DomXMLFile xml;
    if (!xml.loadFromMemory(reinterpret_cast<const char*>(data), size, "detail.xml", false, false))
        return 0;
    TerrainDetailUpdater& updater = *layer->updater;
    updater.loadStateFromXML(xml);
    const int32_t cells = int32_t(updater.getCellsPerSide() * updater.getCellsPerSide());
    for (float dt : {0.0f, 16.0f, 500.0f, 2000.0f}) {
        updater.update(dt);
        if (updater.getCurrentUpdateIndex() < -1 || updater.getCurrentUpdateIndex() >= cells)
            std::abort();
    }
    return 0;
}
