#include "tools/fuzz_seeds/FuzzSeeds.h"

namespace fuzzseeds
{
// The python3 writer of the density-map files makes the seeds, each behind the three layout
// bytes of the targets: uniform, palette and raw chunks, a converting file, one- and
// two-byte brle files.
void writeDensityMapSeeds(Corpus& corpus)
{
    const std::string script = corpus.source() + "/tests/engine/densitymap/density_map_files.py";
    if (!corpus.run("python3 '" + script + "' seeds ."))
        return;
    for (const char* name : {"uniform.bdm", "palette_and_raw.bdm", "raw.bdm", "converting.bdm"})
        corpus.add("bdm_reader_fuzz", name, corpus.scratchFile(name));
    for (const char* name : {"one_byte.brle", "two_byte.brle", "chunked.brle"})
        corpus.add("brle_reader_fuzz", name, corpus.scratchFile(name));
}
} // namespace fuzzseeds
