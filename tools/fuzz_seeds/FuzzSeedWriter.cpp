// Writes the fuzz targets' seed corpora into fuzz/corpus/ of the source tree:
//
//     build/test/tools/fuzz_seed_writer [SOURCE_DIR]
//
// Files it writes are replaced; other files (crash inputs kept with their mends) stay. The
// outside tools must be installed (./build.sh test installs them); the corpora are committed,
// so fuzzing needs none of them.
#include "tools/fuzz_seeds/FuzzSeeds.h"

#include "base/io/FileManager.h"
#include "base/io/NativeFileLoader.h"
#include "base/log/LogManager.h"
#include "base/log/StdOutLogSink.h"
#include "tests/support/TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fuzzseeds
{
void Corpus::add(const std::string& target, const std::string& name, const std::string& bytes)
{
    // Reports and returns instead of throwing, so one bad seed does not stop the writers after it.
    if (bytes.empty()) {
        fail(target + "/" + name + " came out empty");
        return;
    }
    const std::filesystem::path folder = std::filesystem::path(m_root) / target;
    std::error_code ec;
    // The error code overload keeps this from throwing. The code is not examined, because a folder
    // that could not be made shows up as a failed write just below.
    std::filesystem::create_directories(folder, ec);
    if (!test::writeFile((folder / name).string(), bytes)) {
        fail("could not write " + (folder / name).string());
        return;
    }
    ++m_count;
}

bool Corpus::run(const std::string& command)
{
    // The && keeps the command from starting in the wrong folder when cd fails. Output is
    // discarded, so the message below names the command as the only clue to what went wrong.
    const std::string inScratch = "cd '" + m_scratch + "' && " + command + " > /dev/null 2>&1";
    if (std::system(inScratch.c_str()) != 0) {
        fail("command failed: " + command);
        return false;
    }
    return true;
}

std::string Corpus::make(const Made& made) { return run(made.command) ? scratchFile(made.name) : std::string(); }

void Corpus::addMade(const std::string& target, std::initializer_list<Made> made)
{
    for (const Made& m : made) {
        const std::string bytes = make(m);
        // A failed command was already reported by run(); passing its empty result to add() would
        // report it a second time.
        if (!bytes.empty())
            add(target, m.name, bytes);
    }
}

std::string Corpus::scratchPath(const std::string& name) const { return m_scratch + "/" + name; }

std::string Corpus::scratchFile(const std::string& name) const { return test::readFile(scratchPath(name)); }

// Nothing sets m_ok back to true, so one failure is enough to make main return 1, even though the
// remaining seeds are still written.
void Corpus::fail(const std::string& why)
{
    std::fprintf(stderr, "fuzz_seed_writer: %s\n", why.c_str());
    m_ok = false;
}
} // namespace fuzzseeds

int main(int argc, char** argv)
{
    const std::string source = argc > 1 ? argv[1] : ENGINE_SOURCE_DIR;
    // add() creates missing folders, so without this check a mistyped source path would grow a new
    // corpus tree. Exit code 2 marks this case, apart from 1 for failed seeds.
    if (!std::filesystem::is_directory(source + "/fuzz")) {
        std::fprintf(stderr, "fuzz_seed_writer: '%s' has no fuzz folder\n", source.c_str());
        return 2;
    }
    // Static, so the pointer handed to the log manager stays valid while main's locals are
    // destroyed.
    static StdOutLogSink sink;
    LogManager::getInstance().addLogSink(&sink);
    FileManager::getInstance().addLoader(new NativeFileLoader("", "", 10));

    test::TempDir scratch;
    fuzzseeds::Corpus corpus(source);
    // Must come before the writers: with no scratch path, scratchPath("a") would yield "/a". All
    // writers share this one folder, so a file name used twice refers to the same file.
    corpus.setScratch(scratch.path());
    fuzzseeds::writeMediaSeeds(corpus);
    fuzzseeds::writeArchiveSeeds(corpus);
    fuzzseeds::writeSceneSeeds(corpus);
    fuzzseeds::writeDebuggerSeeds(corpus);
    fuzzseeds::writeTextSeeds(corpus);
    fuzzseeds::writeShaderSeeds(corpus);
    fuzzseeds::writeTerrainSeeds(corpus);
    fuzzseeds::writeDensityMapSeeds(corpus);
    fuzzseeds::writeDensityMapScanSeeds(corpus);
    fuzzseeds::writeDensityMapObjectsSeeds(corpus);
    fuzzseeds::writeMixerSeeds(corpus);
    fuzzseeds::writeCollisionSeeds(corpus);
    fuzzseeds::writePhysicsQuerySeeds(corpus);
    fuzzseeds::writeCropsSeeds(corpus);
    fuzzseeds::writeTerrainCollisionMapSeeds(corpus);
    fuzzseeds::writeHeapSeeds(corpus);
    fuzzseeds::writeDetailUpdaterSeeds(corpus);
    fuzzseeds::writeTerrainDeformationSeeds(corpus);
    fuzzseeds::writeVideoSeeds(corpus);
    fuzzseeds::writeSaveBundleSeeds(corpus);
    std::printf("fuzz_seed_writer: %d seeds written to %s/fuzz/corpus\n", corpus.count(), source.c_str());
    return corpus.ok() ? 0 : 1;
}
