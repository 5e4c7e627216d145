// Ambient sound files come with the game and its mods. The input is the ambient XML file, in a
// folder beside two Ogg files its entries may name (relative, or absolute behind "$"); it is
// loaded, run through fifty ambient passes of assorted flags and frame times, and unloaded.
// No ambient sample may outlive the unload.
#include "FuzzMemoryFile.h"
#include "FuzzSamplePath.h"
#include "base/io/FileUtilWholeFile.h"
#include "base/os/FileUtil.h"
#include "engine/entity/EntityManager.h"
#include "engine/sound/SoundPlayer.h"

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Fixed, so that seeds can name its files behind "$".
const char* const Folder = "/tmp/braxen-ambient-fuzz";

SoundPlayer& player()
{
    static SoundPlayer* made = [] {
        serveNativePaths();
        soundSetup();
        mkdir(Folder, 0700);
        for (const char* name : {"/mono.ogg", "/stereo.ogg"})
            FileUtil::copyFile((std::string(FUZZ_CORPUS_DIR) + "/ogg_open_fuzz" + name).c_str(),
                               (std::string(Folder) + name).c_str(), FileUtil::CopyOverwrite);
        return new SoundPlayer("fuzz", "", "", "", "", "", "", 0);
    }();
    return *made;
}

uint32_t countAmbientSamples()
{
    std::vector<Entity*> entities;
    EntityManager::getInstance().collectEntities(entities);
    uint32_t count = 0;
    for (Entity* entity : entities)
        count += std::strcmp(entity->getName(), "AmbientSound") == 0 ? 1 : 0;
    return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SoundPlayer& sounds = player();
    const std::string path = std::string(Folder) + "/ambient.xml";
    if (!FileUtil::writeFileAtomically(path.c_str(), [data, size](const char* temporary) {
            return FileUtil::writeFile(temporary, data, uint32_t(size));
        }))
        return 0;
    sounds.loadAmbientSound(path.c_str(), uint32_t(size % 4));
    // Most loads end within a few milliseconds; the passes run either way.
    for (int i = 0; i < 200; ++i) {
        bool finished = true;
        for (uint32_t k = 0; k < sounds.getNumAmbientSamples() && finished; ++k)
            finished = sounds.getAmbientSample(k).loadFinished.load();
        if (finished)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const float times[] = {16.0f, 250.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), -1.0f, 1e30f, 2500.0f};
    const uint32_t seed = size > 0 ? data[size / 2] : 0;
    for (uint32_t pass = 0; pass < 50; ++pass) {
        if (pass == 30)
            sounds.setEnableAmbientSound(false);
        if (pass == 40)
            sounds.setEnableAmbientSound(true);
        const uint32_t flags = (pass / 5) % 2 == 0 ? (seed ^ pass) : ~(seed * 2654435761u + pass);
        sounds.updateAmbientSound(flags, times[pass % 7]);
        for (uint32_t k = 0; k < sounds.getNumAmbientSamples(); ++k)
            if (std::isnan(sounds.getAmbientSample(k).fade))
                __builtin_trap();
    }
    sounds.unloadAmbientSound();
    if (sounds.getNumAmbientSamples() != 0 || countAmbientSamples() != 0)
        __builtin_trap();
    return 0;
}
