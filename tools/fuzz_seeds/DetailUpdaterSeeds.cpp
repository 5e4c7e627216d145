#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "tests/support/DetailUpdaterFixture.h"

#include <string>

namespace fuzzseeds
{
void writeDetailUpdaterSeeds(Corpus& corpus)
{
    const std::string target = "detail_updater_state_fuzz";
    detailupdater::Layer layer;
    if (!layer.ok)
        corpus.fail("making the detail layer");
    TerrainDetailUpdaterDesc desc;
    desc.numChannels = 3;
    desc.maxValue = 7;
    desc.deltaValue = 1;
    desc.updateCycleTime = 1000.0f;
    TerrainDetailUpdater& updater = layer.makeUpdater(desc);
    const auto save = [&](const char* name) {
        const std::string path = corpus.scratchPath(name);
        if (!layer.updater->saveStateToFile(path.c_str()))
            corpus.fail(std::string("saving ") + name);
        corpus.add(target, name, corpus.scratchFile(name));
    };
    // Waiting, part-way through a pass, and with another cycle time.
    save("waiting.xml");
    updater.update(999.0f);
    updater.update(40.0f);
    save("partway.xml");
    updater.setUpdateCycleTime(250.0f);
    updater.update(16.0f);
    save("cycle.xml");
    // As the terrain script suite saves it: a fresh updater whose cycle time was set to 0.
    layer.makeUpdater(desc).setUpdateCycleTime(0.0f);
    save("zero_cycle.xml");
}
} // namespace fuzzseeds
