// The binary animation-file reader over arbitrary bytes, with a few nodes to bind to.

#include "engine/scene/AnimationFileReader.h"
#include "engine/scene/TransformGroup.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TransformGroup nodes[4] = {TransformGroup("a"), TransformGroup("b"), TransformGroup("c"), TransformGroup("d")};
    AnimationFileReader::read(data, size, "fuzz.anim",
                              [&nodes](uint32_t id) { return id < 4 ? &nodes[id] : nullptr; });
    return 0;
}
