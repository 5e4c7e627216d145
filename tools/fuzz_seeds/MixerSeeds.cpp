#include "tools/fuzz_seeds/FuzzSeeds.h"

#include <string>

namespace fuzzseeds
{
namespace
{
// Command bytes of mixer_commands_fuzz: the opcode, then its operands.
std::string commands(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}
} // namespace

void writeMixerSeeds(Corpus& corpus)
{
    const std::string target = "mixer_commands_fuzz";
    // Play a sine at volume 1, pan 0, mix 2048 frames.
    corpus.add(target, "play_and_mix", commands({0, 0, 6, 5, 0, 14, 0x00, 0x08}));
    // A 3D voice, the listener turned, NaN position and speed, mixes around them.
    corpus.add(target, "3d_with_nan",
               commands({1, 1, 10, 5, 5, 5, 5, 5, 6, 13, 14, 0x00, 0x04, 6, 0, 0, 0, 0, 5, 0, 1, 13, 14, 0xff, 0x0f}));
    // A fading stop over infinities and 1e30, a quiet limit of 0, then 300.
    corpus.add(target, "fade_stop_limits",
               commands({0, 2, 6, 5, 0, 3, 0, 6, 6, 15, 0, 0, 14, 0x00, 0x02, 15, 0x2c, 0x01, 4, 0, 3, 14, 0x10, 0x00}));
    // Stereo blocks looping, a filter parameter, global volume 4 and a start delay.
    corpus.add(target, "stereo_filter_delay",
               commands({0, 3, 12, 5, 0, 0, 1, 6, 5, 0, 11, 0, 0, 6, 17, 12, 19, 0, 0x10, 0x00, 14, 0x00, 0x10}));
}
} // namespace fuzzseeds
