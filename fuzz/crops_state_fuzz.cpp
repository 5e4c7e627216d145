// The field-crops growth-state file: any bytes as the XML text (index, crop timers, the
// Base64 LZMA mask payload and its cell count) loaded into an updater over a small field,
// then a few frames of growth, which must keep the scan inside the cells.
#include "base/xml/DomXMLFile.h"
#include "tests/support/CropsStateFixture.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static cropsstate::Field* field = new cropsstate::Field();
    DomXMLFile xml;
    if (!xml.loadFromMemory(reinterpret_cast<const char*>(data), size, "crops.xml", false, false))
        return 0;
    FieldCropsUpdater& updater = *field->updater;
    updater.loadStateFromXML(xml);
    const uint32_t cells = updater.getNumCells();
    for (int frame = 0; frame < 4; ++frame) {
        updater.update(50.0f);
        if (updater.getCurrentCellIndex() >= cells)
            std::abort();
    }
    for (uint32_t t = 0; t <= updater.getMaxCropType(); ++t) {
        if (updater.getCropType(t).numCellsDone > cells)
            std::abort();
    }
    return 0;
}
