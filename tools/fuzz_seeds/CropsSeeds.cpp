/*
 * Saves the state of one crops updater to XML at three moments and adds each file to the corpus.
 * The saves share that updater, so each holds what the earlier steps left behind, and reordering
 * them changes the seeds.
 */
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "tests/support/CropsStateFixture.h"

#include <string>

namespace fuzzseeds
{
void writeCropsSeeds(Corpus& corpus)
{
    const std::string target = "crops_state_fuzz";
    cropsstate::Field field;
    FieldCropsUpdater& updater = *field.updater;
    // Fresh, part-way through a cycle, and with another crop's period.
    const auto save = [&](const char* name) {
        const std::string path = corpus.scratchPath(name);
        if (!updater.saveStateToFile(path.c_str()))
            corpus.fail(std::string("saving ") + name);
        corpus.add(target, name, corpus.scratchFile(name));
    };
    save("fresh.xml");
    // Set before the update, so that it bears on that step.
    updater.setMaxNumCellsPerFrame(5);
    updater.update(100.0f);
    save("partway.xml");
    updater.setGrowthStateTime(1, 400.0f);
    updater.update(30.0f);
    save("periods.xml");
}
} // namespace fuzzseeds
