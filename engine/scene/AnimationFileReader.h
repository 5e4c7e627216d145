#pragma once

#include <cstdint>
#include <functional>
#include <string>

class TransformGroup;

// Reads a binary animation file (animation sets of clips of keyframe tracks) into character
// sets bound to the transform groups the tracks animate. The file is outside data: every
// count and length is checked against the bytes left, and a corrupt file keeps the sets
// read before the fault.
class AnimationFileReader
{
public:
    static constexpr uint32_t MinVersion = 4;
    static constexpr uint32_t MaxVersion = 6;
    static constexpr uint32_t FirstCurrentVersion = 6;

    // The transform group of a scene-file node id, or null.
    using NodeLookup = std::function<TransformGroup*(uint32_t nodeId)>;

    // The work of an Animation element: opens directory + fileName through the file manager.
    static bool loadFile(const std::string& directory, const char* fileName, const NodeLookup& lookup);
    // False for an unsupported version or a corrupt file; returns the number of sets bound
    // through setsBound.
    static bool read(const uint8_t* data, uint64_t size, const char* name, const NodeLookup& lookup,
                     uint32_t* setsBound = nullptr);
};
